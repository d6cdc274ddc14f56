/*
 * Turns the command line into an Arguments value and checks it without touching the network.
 * ParseArguments runs a Parser once over the arguments: Parse collects the positional ones and
 * passes the others to option, and both move the same index forward. CheckTypes is a separate,
 * later step because it needs the list of types the provider manages. Types are stored in upper
 * case and the zone in lower case, so later comparisons can be exact.
 */
#include "dyn-export/internal/arguments.h"

#include <algorithm>

#include "base/format.h"

namespace dyn_export::internal {
namespace {

constexpr std::string_view kUsage =
    R"(usage: dyn-export ZONE [options]

Reads every record of the Dyn zone ZONE and writes, for each one that the provider manages, a
dyn_record resource and the identifier to import it by, so that after the imports a plan shows
no change. Without --out, the resources go to standard output, each with its import identifier
in the comment above it.

options:
  --out DIR                 write records.vn, imports.txt and export.json into DIR (made when
                            missing); they take the place of earlier ones only when the whole
                            export succeeded
  --name-style short|fqdn   name the resources after the record's name in the zone (www_a, the
                            default) or after its full name (www_example_com_a)
  --include-types LIST      export only records of these types (comma-separated: A,AAAA,MX)
  --exclude-types LIST      export no records of these types
  --quiet                   no progress and no summary: warnings and errors only
  --verbose                 trace every request sent to Dyn on standard error
  --version                 print the version
  --help                    show this text

environment:
  DYN_CUSTOMER_NAME, DYN_USERNAME, DYN_PASSWORD   the Dyn login (required)
  DYN_API_URL, DYN_API_CA_FILE, SSL_CERT_FILE, HTTPS_PROXY, NO_PROXY, DYN_API_CONNECT_TIMEOUT,
  DYN_API_STALL_TIMEOUT, DYN_API_RATE_LIMIT_WAIT, DYN_API_MAX_REQUESTS_PER_MINUTE, VN_LOG
                                                  as the provider reads them

Records that dyn_record does not manage (the zone's SOA record, Dyn's own nameservers, types it
cannot express) are listed in comments, not exported. Exit status: 0 when the zone was exported,
1 when it was not, 2 for a usage error.
)";

// Plain ASCII conversions that don't depend on the locale and, unlike std::tolower, are defined
// for negative char values.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Strips spaces only, not tabs. The result is a view into the caller's text.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "A, mx" as {"A", "MX"}; fails when the list names no type.
base::Result<std::vector<std::string>> typeList(std::string_view option, std::string_view list) {
  std::vector<std::string> types;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = trimmed(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    // Skips empty items, so "A,,mx," gives A and MX, while " , " leaves nothing and fails below.
    // Duplicates are kept; they make no difference to Selects.
    if (item.empty()) continue;
    std::string type(item);
    std::transform(type.begin(), type.end(), type.begin(), upper);
    types.push_back(std::move(type));
  }
  if (types.empty()) return base::Failf("%s wants a comma-separated list of record types", option);
  return types;
}

// Good for one Parse, since next_ isn't reset.
class Parser {
 public:
  explicit Parser(std::span<const std::string_view> args) : args_(args) {}

  base::Result<Arguments> Parse() {
    Arguments parsed;
    std::vector<std::string_view> positional;
    while (next_ < args_.size()) {
      std::string_view arg = args_[next_++];
      if (arg == "--") {
        // next_ already points past the "--", so everything after it becomes positional, even text
        // that starts with a dash.
        positional.insert(positional.end(), args_.begin() + static_cast<ptrdiff_t>(next_),
                          args_.end());
        break;
      }
      // A lone "-" counts as a positional argument, not as an option.
      if (!arg.starts_with("-") || arg == "-") {
        positional.push_back(arg);
        continue;
      }
      RETURN_IF_ERROR(option(arg, parsed));
    }
    // Comes before the zone checks, so that --help and --version work without a zone. Options are
    // still read to the end, so a bad one fails even beside --help.
    if (parsed.help || parsed.version) return parsed;
    if (positional.empty()) return base::Fail("no zone given");
    if (positional.size() > 1) {
      return base::Failf("one zone at a time: %q and %q given", positional[0], positional[1]);
    }
    std::string_view zone = positional[0];
    // "Example.COM." becomes "example.com" after this and the lowering below, and "." alone
    // becomes empty and is refused. The message quotes the argument as typed.
    if (zone.ends_with('.')) zone.remove_suffix(1);
    if (zone.empty()) return base::Failf("%q is no zone name", positional[0]);
    // Names are the same in any case; Dyn writes them in lower case.
    parsed.zone = std::string(zone);
    std::transform(parsed.zone.begin(), parsed.zone.end(), parsed.zone.begin(), lower);
    return parsed;
  }

 private:
  // Handles one option, in the form "--out DIR" or "--out=DIR". For the first form it moves next_
  // past the value, so Parse doesn't see the value as a positional argument.
  base::Status option(std::string_view arg, Arguments& parsed) {
    std::optional<std::string_view> inline_value;
    // Splits at the first "=", so "--out=a=b" has the value "a=b". `arg` is cut down to the bare
    // name for the comparisons and error messages below.
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      inline_value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // Call it at most once per option, as it may consume an argument. "--out=" yields an empty
    // value and doesn't fall back on the next argument.
    auto value = [&]() -> base::Result<std::string_view> {
      if (inline_value) return *inline_value;
      if (next_ == args_.size()) return base::Failf("%s needs a value", arg);
      return args_[next_++];
    };
    // A new option with a value must be added here as well as to the chain below, or its "=" form
    // is refused.
    const bool takes_value = arg == "--out" || arg == "--name-style" || arg == "--include-types" ||
                             arg == "--exclude-types";
    if (inline_value && !takes_value) return base::Failf("%s takes no value", arg);

    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
    } else if (arg == "--version") {
      parsed.version = true;
    } else if (arg == "--quiet" || arg == "-q") {
      // Quiet and verbose share one field, so the later of the two on the command line wins.
      parsed.verbosity = Verbosity::kQuiet;
    } else if (arg == "--verbose" || arg == "-v") {
      parsed.verbosity = Verbosity::kVerbose;
    } else if (arg == "--out") {
      ASSIGN_OR_RETURN(const std::string_view dir, value());
      if (dir.empty()) return base::Fail("--out wants a folder");
      parsed.out_dir = std::string(dir);
    } else if (arg == "--name-style") {
      ASSIGN_OR_RETURN(const std::string_view style, value());
      if (style == "short") {
        parsed.name_style = NameStyle::kShort;
      } else if (style == "fqdn") {
        parsed.name_style = NameStyle::kFQDN;
      } else {
        return base::Failf("--name-style wants short or fqdn, not %q", style);
      }
    } else if (arg == "--include-types") {
      ASSIGN_OR_RETURN(const std::string_view list, value());
      // A repeated option replaces the earlier list and doesn't add to it.
      ASSIGN_OR_RETURN(parsed.include_types, typeList(arg, list));
    } else if (arg == "--exclude-types") {
      ASSIGN_OR_RETURN(const std::string_view list, value());
      ASSIGN_OR_RETURN(parsed.exclude_types, typeList(arg, list));
    } else {
      return base::Failf("unknown option %s", arg);
    }
    return base::Ok();
  }

  std::span<const std::string_view> args_;
  size_t next_ = 0;
};

bool contains(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

bool Arguments::Selects(std::string_view type) const {
  // An empty include list means all types. Exclusion is applied on top and wins: including A and
  // MX while excluding MX selects A, but neither MX nor TXT. `type` must be in upper case, like
  // the stored lists.
  if (!include_types.empty() && !contains(include_types, type)) return false;
  return !contains(exclude_types, type);
}

std::string_view Usage() { return kUsage; }

// The result holds its own copies of the texts, so it may outlive `args`.
base::Result<Arguments> ParseArguments(std::span<const std::string_view> args) {
  return Parser(args).Parse();
}

// Stops at the first type that isn't in `known` and lists the known ones in the error. The
// comparison is exact, so `known` has to be in upper case, as typeList leaves the user's types.
// Two empty lists pass.
base::Status CheckTypes(const Arguments& arguments, std::span<const std::string_view> known) {
  for (const auto* list : {&arguments.include_types, &arguments.exclude_types}) {
    for (const std::string& type : *list) {
      if (std::find(known.begin(), known.end(), type) != known.end()) continue;
      std::string names;
      for (const std::string_view k : known) names += (names.empty() ? "" : ", ") + std::string(k);
      return base::Failf("%s is no record type that dyn_record manages (%s)", type, names);
    }
  }
  return base::Ok();
}

}  // namespace dyn_export::internal
