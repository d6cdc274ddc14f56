// Provider: the Dyn provider. It declares the three settings of a Dyn login (each also taken
// from the environment), offers the one resource type "dyn_record", and, when the host configures
// it, logs a Dyn client in and hands it to every record operation as the provider's meta value.
// The client gives up once the host stops the provider.
//
//   plugin::Serve({.NewProvider = [] { return dyn::Provider(); }, ...});
#pragma once

#include <memory>

#include "helper/schema/provider.h"
#include "platform/platform.h"

namespace dyn {

// The settings.
inline constexpr std::string_view kEnvCustomerName = "DYN_CUSTOMER_NAME";
inline constexpr std::string_view kEnvUsername = "DYN_USERNAME";
inline constexpr std::string_view kEnvPassword = "DYN_PASSWORD";

// A provider whose environment defaults, API settings and log level come from `env`, which must
// outlive it. Its meta value, once configured, is a std::shared_ptr<const
// dynapi::ConvenientClient>.
std::shared_ptr<helper::schema::Provider> Provider(
    const platform::Environment& env = platform::ProcessEnvironment());

}  // namespace dyn
