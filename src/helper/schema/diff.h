// The diff engine: an instance's prior state against its configuration, attribute by attribute
// as the schema map describes them, giving the planned change (vantor::InstanceDiff): one entry
// per changed flat-map key, with values not known yet, removals and replacement marks. A
// resource's custom diff function may then adjust it (helper/schema/resource_diff.h).
//
// Every computation works on objects of its own and only reads the schema map, so any number of
// diffs may run at once over one schema map. Failures are returned; the first one ends the
// diff. A source that cannot be read is a programming error (base::ProgrammingError).
#pragma once

#include <any>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "helper/schema/internal/resource_differ.h"
#include "helper/schema/resource_diff.h"
#include "helper/schema/schema.h"
#include "vantor/instance_diff.h"
#include "vantor/instance_state.h"
#include "vantor/resource_config.h"

namespace helper::schema {

// The change from `state` (null: a new instance) to `config` under `m`; null when nothing
// changes. A tainted state is destroyed and created again, without the custom diff. With
// `handleRequiresNew`, a change that forces replacement makes the whole diff that of a new
// instance, with the prior values as `Old` and `RequiresNew` only where replacement is forced.
// `meta` goes to `customize` unchanged. Fails with the first error of an attribute or of
// `customize`.
base::Result<std::unique_ptr<vantor::InstanceDiff>> Diff(
    const SchemaMap& m, const vantor::InstanceState* state, const vantor::ResourceConfig& config,
    const CustomizeDiffFunc& customize, const std::any& meta, bool handleRequiresNew);

// The steps of Diff. Each records the entries of one attribute `key` (a dotted key) into
// `result`; `all` (inside a set element) records every key of the value, changed or not. A null
// entry means "no change here" and replaces what an earlier step recorded for its key.

// One attribute of any type, with the schema's DiffSuppressFunc applied when `differ` is a
// ResourceData. Fails with "%s: unknown type %#v" for a type no diff knows.
base::Status diff(std::string_view key, const Schema& schema, vantor::AttrDiffMap& result,
                  internal::resourceDiffer& differ, bool all);
// Bools, ints, floats and strings, compared as their strings.
base::Status diffString(std::string_view key, const Schema& schema, vantor::AttrDiffMap& result,
                        internal::resourceDiffer& differ, bool all);
base::Status diffList(std::string_view key, const Schema& schema, vantor::AttrDiffMap& result,
                      internal::resourceDiffer& differ, bool all);
base::Status diffMap(std::string_view key, const Schema& schema, vantor::AttrDiffMap& result,
                     internal::resourceDiffer& differ, bool all);
base::Status diffSet(std::string_view key, const Schema& schema, vantor::AttrDiffMap& result,
                     internal::resourceDiffer& differ, bool all);

// Completes the entry `d` of an attribute of schema `s`: bool spellings, computed values,
// replacement and sensitivity. Null for a computed attribute that keeps its prior value (unless
// `customized`: a custom diff function set it).
std::shared_ptr<vantor::ResourceAttrDiff> finalizeDiff(const Schema& s,
                                                       std::shared_ptr<vantor::ResourceAttrDiff> d,
                                                       bool customized);

}  // namespace helper::schema
