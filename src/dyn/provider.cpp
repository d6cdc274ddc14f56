#include "dyn/provider.h"

#include <any>
#include <chrono>
#include <string>
#include <utility>

#include "dyn/internal/config.h"
#include "dyn/internal/resource_dyn_record.h"
#include "dynapi/convenient_client.h"
#include "helper/logging/plain_logger.h"
#include "helper/schema/meta.h"

using dyn::internal::Config;
using dyn::internal::resourceDynRecord;

namespace dyn {

using helper::schema::ResourceData;
using helper::schema::Schema;

namespace {

Schema setting(std::string_view env_name, std::string description,
               const platform::Environment& env) {
  Schema s;
  s.Type = helper::schema::TypeString;
  s.Required = true;
  s.DefaultFunc = helper::schema::EnvDefaultFunc(std::string(env_name), vantor::Value(), env);
  s.Description = std::move(description);
  return s;
}

// The logged-in client, as the provider's meta value.
base::Status providerConfigure(ResourceData& d, std::any& meta, const platform::Environment& env,
                               std::shared_ptr<const dynapi::StopSignal> stop) {
  const Config config{
      .CustomerName = d.Get("customer_name").string_value(),
      .Username = d.Get("username").string_value(),
      .Password = d.Get("password").string_value(),
  };
  ASSIGN_OR_RETURN(dynapi::ConvenientClient client, config.Client(env, std::move(stop)));
  meta = std::make_shared<const dynapi::ConvenientClient>(std::move(client));
  return base::Ok();
}

// Ends the Dyn session of the client in `meta`, if any: best effort, and given up after this
// long, so that a host's Stop, and the plug-in's end, wait at most a second for it.
constexpr std::chrono::milliseconds kEndSessionLimit{900};

void endSession(const std::any& meta) {
  auto client = helper::schema::MetaAs<dynapi::ConvenientClient>(meta);
  if (!client) return;  // never configured
  if (base::Status ended = (*client)->EndSession(kEndSessionLimit); !ended) {
    helper::logging::Printf("[WARN] Logging out of Dyn failed: %s", ended.error());
    return;
  }
  helper::logging::Printf("[INFO] Logged out of Dyn");
}

}  // namespace

std::shared_ptr<helper::schema::Provider> Provider(const platform::Environment& env) {
  auto p = std::make_shared<helper::schema::Provider>();
  p->Schema = {
      {"customer_name", setting(kEnvCustomerName, "A Dyn customer name.", env)},
      {"username", setting(kEnvUsername, "A Dyn username.", env)},
      {"password", setting(kEnvPassword, "The Dyn password.", env)},
  };
  // A secret: hosts keep it out of plans and diagnostics.
  p->Schema["password"].Sensitive = true;
  p->ResourcesMap = {{"dyn_record", resourceDynRecord()}};
  // The client waits on the stop context that is current when it is made (a reset for tests
  // makes a fresh one, and a configure after it a fresh client). The provider owns this
  // function, so it holds the provider weakly.
  std::weak_ptr<helper::schema::Provider> weak = p;
  // A stopped provider sends nothing more, so its session is ended at once.
  p->MetaStop = endSession;
  p->ConfigureFunc = [weak, &env](ResourceData& d, std::any& meta) -> base::Status {
    std::shared_ptr<const dynapi::StopSignal> stop;
    if (auto self = weak.lock())
      stop = std::make_shared<dynapi::CancellationSignal>(self->StopContext());
    return providerConfigure(d, meta, env, std::move(stop));
  };
  return p;
}

}  // namespace dyn
