/*
 * Fills the login by walking one table that ties each variable to its description and to the field
 * it sets. The loop gathers the gaps before failing, so one message names them all.
 */
#include "dyn-export/internal/credentials.h"

#include <string_view>
#include <vector>

#include "base/format.h"

namespace dyn_export::internal {
namespace {

struct Setting {
  std::string_view variable;
  std::string_view meaning;
  // A pointer to member, so that the same loop can fill and test a different string for each row.
  std::string dynapi::Credentials::*field;
};

// The order of the rows is the order in which missing variables are named.
constexpr Setting kSettings[] = {
    {"DYN_CUSTOMER_NAME", "the Dyn customer name", &dynapi::Credentials::CustomerName},
    {"DYN_USERNAME", "the Dyn user name", &dynapi::Credentials::Username},
    {"DYN_PASSWORD", "that user's password", &dynapi::Credentials::Password},
};

}  // namespace

base::Result<dynapi::Credentials> CredentialsFromEnvironment(const platform::Environment& env) {
  dynapi::Credentials credentials;
  std::vector<std::string> missing;
  for (const Setting& setting : kSettings) {
    credentials.*setting.field = env.Get(setting.variable);
    if ((credentials.*setting.field).empty()) {
      missing.push_back(base::Sprintf("%s (%s)", setting.variable, setting.meaning));
    }
  }
  if (missing.empty()) return credentials;
  std::string list;
  for (size_t i = 0; i < missing.size(); ++i) {
    // Two missing settings read "A and B", three read "A, B and C".
    if (i > 0) list += i + 1 == missing.size() ? " and " : ", ";
    list += missing[i];
  }
  return base::Failf("no Dyn login: set %s in the environment", list);
}

}  // namespace dyn_export::internal
