// Private data: the opaque bytes the host stores beside an instance's state and hands back on
// the next call. They are the JSON encoding of the instance's meta map; between planning and
// applying they also carry, under "_new_extra_shim", the configuration values that attribute
// state functions saw when the change was planned, since the diff rebuilt at apply time no longer
// runs those functions.
//
// Pure functions; the diff passed in must not be used by another thread meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "vantor/instance_diff.h"
#include "vantor/value.h"

namespace helper::plugin {

// The member of planned private data that maps flat keys to NewExtra values.
inline constexpr std::string_view kNewExtraShimKey = "_new_extra_shim";

// The meta map that private bytes hold: empty bytes and the JSON null give an empty map. Read
// with the generic JSON reader, so every number is a float. Fails with the reader's message on
// malformed JSON, and with "private data is not a JSON object" for any other document.
base::Result<vantor::Value::Map> DecodePrivateData(std::string_view bytes);

// The JSON encoding of a meta map; an absent map is the JSON null.
std::string EncodePrivateData(const std::optional<vantor::Value::Map>& meta);

// The planned private data of `diff`: its meta map (empty when it has none) with the member
// "_new_extra_shim", an object from the flat key of every attribute diff that carries a NewExtra
// value to that value, encoded as JSON. The diff is not changed.
std::string PlannedPrivateData(const vantor::InstanceDiff& diff);

// Puts what planning kept in `private_data` (decoded planned private data) back into the diff
// rebuilt at apply time: every member (k, v) of "_new_extra_shim" sets NewExtra = v on the
// attribute diff for k, added as a new empty attribute diff when there is none; then the whole
// map, "_new_extra_shim" included, becomes the diff's meta map. Fails, leaving the diff as it was,
// with "\"_new_extra_shim\" in private data is not a JSON object" when that member is something
// else.
base::Status RestorePlannedPrivateData(vantor::Value::Map private_data, vantor::InstanceDiff& diff);

}  // namespace helper::plugin
