// The command line of dyn-export.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dyn-export/internal/resource_names.h"

namespace dyn_export::internal {

enum class Verbosity {
  kQuiet,    // warnings and errors only
  kNormal,   // progress (on a terminal) and a summary
  kVerbose,  // and the trace of every request sent to Dyn
};

struct Arguments {
  bool help = false;
  bool version = false;
  // The zone, in lower case and without a final dot.
  std::string zone;
  // Where the files go; standard output when unset.
  std::optional<std::string> out_dir;
  NameStyle name_style = NameStyle::kShort;
  // Record types in upper case, as written; an empty include list selects every type.
  std::vector<std::string> include_types;
  std::vector<std::string> exclude_types;
  Verbosity verbosity = Verbosity::kNormal;

  // Whether records of `type` are to be exported.
  bool Selects(std::string_view type) const;
};

// The usage text of --help.
std::string_view Usage();

// The arguments after the program's name. Fails with one line that says what is wrong ("no zone
// given", "unknown option --x", "--name-style wants short or fqdn, not "long""). Type names
// are not checked here: see CheckTypes.
base::Result<Arguments> ParseArguments(std::span<const std::string_view> args);

// Fails, naming the first of the types of --include-types and --exclude-types that is not in
// `known`, and listing those that are.
base::Status CheckTypes(const Arguments& arguments, std::span<const std::string_view> known);

}  // namespace dyn_export::internal
