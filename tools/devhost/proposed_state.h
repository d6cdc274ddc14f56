// The host's proposal of a resource instance's new state: what the configuration says, with the
// values that only the provider computes carried over from the prior state. It is what a host
// sends as `proposed_new_state` when it plans a change.
#pragma once

#include "configs/configschema/block.h"
#include "values/data_value.h"

namespace devhost {

// For each attribute of `block`: the configured value, unless it is null and the attribute is
// Computed, where the prior value stays. Nested single and group blocks, list blocks (element by
// element, by position) and map blocks (by key) are proposed the same way against the prior
// block of the same place; set blocks are taken from the configuration as they are. A null
// configuration proposes null (the instance is to be destroyed); an unknown one proposes itself.
// `prior` and `config` are values of the block's implied type; a null or unknown prior reads as
// an instance that has computed nothing yet. Pure and thread-safe.
values::DataValue ProposedNewState(const configs::configschema::Block& block,
                                   const values::DataValue& prior, const values::DataValue& config);

}  // namespace devhost
