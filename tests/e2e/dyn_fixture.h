// The real plug-in against a dyn-emulator, driven as a host drives it: launched with the
// emulator's settings in its environment, its schema fetched and the provider configured (the
// Dyn login), then dyn_record instances planned, applied, read and imported through the devhost
// client. Each test launches one plug-in and one emulator (a second or so); tests gather the
// cases of one call so that they share them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devhost/provider_client.h"
#include "dyn-emulator/emulator.h"
#include "e2e/plugin_fixture.h"
#include "plugin/convert/diagnostics.h"
#include "testing/broken_pipes.h"
#include "values/data_value.h"
#include "values/printers.h"

namespace e2e {

// The emulator's user and zone.
inline constexpr std::string_view kCustomer = "acme";
inline constexpr std::string_view kUser = "alice";
inline constexpr std::string_view kPassword = "s3cret";
inline constexpr std::string_view kZone = "example.com";
inline constexpr std::string_view kRecord = "dyn_record";

// A dyn_record instance as the host keeps it between calls.
struct Instance {
  values::DataValue state;
  std::string private_data;
};

class DynE2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Launches a plug-in against the emulator and fetches its schema, as a host's run begins.
  void LaunchPlugin();
  // The provider configured from the environment: the Dyn login.
  devhost::ConfigureAnswer ConfigureProvider();
  // Ends the plug-in as a host's run ends, expecting a clean exit.
  void ShutdownPlugin();

  // The dyn_record block and values of it written as JSON (attributes left out are null).
  const configs::configschema::Block& RecordBlock() const;
  values::DataValue Record(std::string_view json) const;
  values::DataValue Null() const;
  // A record's configuration in the zone.
  values::DataValue RecordConfig(std::string_view name, std::string_view type,
                                 std::string_view value) const;
  // The bytes of `value` as the host encodes it.
  std::string Msgpack(const values::DataValue& value) const;

  // The calls, as a host makes them; each fails the test when the call itself fails.
  devhost::PlanResourceChangeAnswer Plan(const Instance& prior, const values::DataValue& config);
  devhost::ApplyResourceChangeAnswer Apply(const Instance& prior,
                                           const devhost::PlanResourceChangeAnswer& plan,
                                           const values::DataValue& config);
  devhost::ReadResourceAnswer Read(const Instance& current);
  devhost::ImportResourceStateAnswer Import(std::string_view id);
  // A plan and its apply, both without errors: the instance made.
  Instance Create(const values::DataValue& config);
  // The zone's own SOA record, imported and read, then given the configuration `config` (an
  // update when its value differs): what a user does with the SOA, which comes with the zone.
  Instance TakeZonesSOA(const values::DataValue& config);
  // Imports the record `made` holds by type/zone/fqdn (with the read that follows) and by
  // type/zone/fqdn/id: each must give the state `made` has, which `config` then plans no change
  // of.
  void ExpectImportsBothWays(const Instance& made, const values::DataValue& config);
  // The plan and apply of a destroy, however it ends.
  devhost::ApplyResourceChangeAnswer Destroy(const Instance& instance);

  // "METHOD target" of each request the emulator saw since the last call; the log is emptied.
  std::vector<std::string> TakeRequests();
  // The records of the zone whose fqdn is `fqdn`.
  std::vector<dyn_emulator::StoredRecord> RecordsAt(std::string_view fqdn) const;

  // Added to the plug-in's environment at each launch, over the emulator's settings; set it
  // before SetUp or before a LaunchPlugin of the test's own.
  std::map<std::string, std::string> plugin_environment_;
  // How the emulator starts; set it before SetUp.
  dyn_emulator::Options emulator_options_;
  std::unique_ptr<dyn_emulator::Emulator> emulator_;
  std::unique_ptr<devhost::PluginProcess> plugin_;
  std::unique_ptr<devhost::PluginClient> client_;
  std::unique_ptr<devhost::ProviderClient> provider_;
};

// The diagnostics of an answer as (severity, summary) pairs' summaries, errors only.
std::vector<std::string> ErrorSummaries(const plugin::convert::Diagnostics& diagnostics);

}  // namespace e2e
