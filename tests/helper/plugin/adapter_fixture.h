// The provider service over a provider of the tests' own: an "ex" notes service whose resource
// functions work on an in-memory store with switches for every failure the calls must survive.
//
//   ex_note    title (required, forces replacement; a note titled "unreadable" cannot be read),
//              body, size (optional and computed: the
//              body's length unless set), labels (a map that forces replacement), tags (a list),
//              checksum (kept through a state function), timeouts for create and update; a
//              custom diff refusing the title "forbidden"; importable ("pair:ID" also brings an
//              ex_label); schema version 0.
//   ex_label   text; schema version 2, with state upgraders at versions 0 and 1.
//   ex_legacy  text; schema version 1 and a legacy migration of flat states from version 0.
//   ex_lookup  a data source: query (required), tags, result (computed); a read timeout.
//
// Tests call the service's methods directly, as the gRPC runtime does, without a server.
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/mutex.h"
#include "helper/plugin/grpc_provider.h"
#include "helper/schema/provider.h"
#include "plugin/convert/diagnostics.h"
#include "testing/fakes.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "values/printers.h"
#include "vnplugin5.pb.h"

namespace plugin::convert {

// "ERROR "summary" (detail) at <path>", for readable failures.
inline void PrintTo(const HostDiagnostic& d, std::ostream* os) {
  *os << (d.severity == HostDiagnostic::Severity::kError     ? "ERROR"
          : d.severity == HostDiagnostic::Severity::kWarning ? "WARNING"
                                                             : "INVALID")
      << base::Sprintf(" %q", d.summary);
  if (!d.detail.empty()) *os << base::Sprintf(" (%s)", d.detail);
  if (d.attribute) *os << base::Sprintf(" at %#v", *d.attribute);
}

}  // namespace plugin::convert

namespace helper::plugin::testprov {

// The remote side of the ex service, and what the provider's functions saw of it.
struct Remote {
  struct Note {
    std::string title;
    std::string body;
  };

  base::Mutex mu;
  std::map<std::string, Note> notes GUARDED_BY(mu);
  int next_id GUARDED_BY(mu) = 1;
  // The checksum the last create or update was given.
  std::string seen_checksum GUARDED_BY(mu);
  // The endpoint the last configure was given.
  std::string configured_endpoint GUARDED_BY(mu);

  // Failure switches, set before a call.
  bool fail_create_without_id = false;
  bool fail_create_with_id = false;
  bool fail_update_half_way = false;
  bool fail_delete = false;

  // Called by every create before its work (to hold it, for one); set before the calls.
  std::function<void()> on_create;

  std::atomic<int> creates{0};
  std::atomic<int> deletes{0};
  std::atomic<int> lookups{0};
  std::atomic<int> configures{0};
  std::atomic<int> custom_diffs{0};
  std::atomic<int> state_funcs{0};
  // The versions the ex_label upgraders ran for, in order.
  std::vector<int> upgrades GUARDED_BY(mu);
};

// The provider over `remote`, which must outlive it; `env` gives EX_ENDPOINT, the default of the
// endpoint setting.
std::shared_ptr<helper::schema::Provider> ExProvider(Remote& remote,
                                                     const platform::Environment& env);

class AdapterTest : public ::testing::Test {
 protected:
  AdapterTest();

  // The implied types of the blocks the host sees.
  values::DataType ProviderType() const;
  values::DataType ResourceType(std::string_view name) const;
  values::DataType DataSourceType(std::string_view name) const;

  // A value written as JSON of `type` (attributes left out are null); fails the test when it does
  // not decode.
  static values::DataValue Value(std::string_view json, const values::DataType& type);
  // An ex_note value.
  values::DataValue Note(std::string_view json) const {
    return Value(json, ResourceType("ex_note"));
  }
  static values::DataValue Null(const values::DataType& type) {
    return values::DataValue::Null(type);
  }
  // The wire form, and back; Decoded fails the test for a value that does not decode.
  static vnplugin5::DynamicValue Encoded(const values::DataValue& value,
                                         const values::DataType& type);
  static values::DataValue Decoded(const vnplugin5::DynamicValue& value,
                                   const values::DataType& type);

  // The calls, as the host makes them.
  vnplugin5::PlanResourceChange::Response Plan(std::string_view type,
                                               const values::DataValue& prior,
                                               const values::DataValue& proposed,
                                               std::string_view prior_private = "");
  vnplugin5::ApplyResourceChange::Response Apply(std::string_view type,
                                                 const values::DataValue& prior,
                                                 const values::DataValue& planned,
                                                 std::string_view planned_private);
  // A plan and its apply; the test fails when either answers with an error.
  vnplugin5::ApplyResourceChange::Response PlanAndApply(const values::DataValue& prior,
                                                        const values::DataValue& proposed,
                                                        std::string_view prior_private = "");
  vnplugin5::ReadResource::Response Read(std::string_view type, const values::DataValue& current,
                                         std::string_view private_data = "");

  testing_vn::MapEnvironment env_{{"EX_ENDPOINT", "https://notes.example"}};
  Remote remote_;
  std::shared_ptr<helper::schema::Provider> provider_;
  GRPCProviderServer server_;
};

// The diagnostics of a response, host side.
template <class Response>
::plugin::convert::Diagnostics DiagnosticsOf(const Response& response) {
  return ::plugin::convert::ProtoToDiagnostics(response.diagnostics());
}

inline ::plugin::convert::HostDiagnostic Error(std::string summary) {
  return {::plugin::convert::HostDiagnostic::Severity::kError, std::move(summary), "",
          std::nullopt};
}
inline ::plugin::convert::HostDiagnostic Warning(std::string summary) {
  return {::plugin::convert::HostDiagnostic::Severity::kWarning, std::move(summary), "",
          std::nullopt};
}
inline ::plugin::convert::HostDiagnostic NullInList(values::ValuePath path) {
  return {::plugin::convert::HostDiagnostic::Severity::kError, "Null value found in list",
          "Null values are not allowed for this attribute value.", std::move(path)};
}

}  // namespace helper::plugin::testprov
