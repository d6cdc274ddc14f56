// The readable transcript of provider calls: each exchange printed as its request and its answer,
// one field a line, values decoded (against the block the exchange was read with) and shown by
// ValueText, diagnostics with severity, summary, detail and attribute path.
//
//       request
//         type_name            "dyn_record"
//         prior_state          null
//         ...
//       answer
//         planned_state        {
//                                id   = (unknown)
//                                ...
//                              }
//         requires_replace     id
//         diagnostics          none
//
// Pure functions of the exchange; thread-safe.
#pragma once

#include <string>

#include "devhost/provider_client.h"
#include "devhost/provider_schemas.h"
#include "plugin/convert/diagnostics.h"

namespace devhost {

std::string ExchangeText(const GetSchemaAnswer& exchange);
std::string ExchangeText(const PrepareProviderConfigAnswer& exchange);
std::string ExchangeText(const ValidateResourceTypeConfigAnswer& exchange);
std::string ExchangeText(const ValidateDataSourceConfigAnswer& exchange);
std::string ExchangeText(const UpgradeResourceStateAnswer& exchange);
std::string ExchangeText(const ConfigureAnswer& exchange);
std::string ExchangeText(const ReadResourceAnswer& exchange);
std::string ExchangeText(const PlanResourceChangeAnswer& exchange);
std::string ExchangeText(const ApplyResourceChangeAnswer& exchange);
std::string ExchangeText(const ImportResourceStateAnswer& exchange);
std::string ExchangeText(const ReadDataSourceAnswer& exchange);
std::string ExchangeText(const StopAnswer& exchange);

// "none", or one entry per diagnostic: "ERROR: summary", then the detail and "at <path>" on
// lines of their own when present.
std::string DiagnosticsText(const plugin::convert::Diagnostics& diagnostics);

// Every block of the schemas: the provider's, then each resource type and data source with its
// schema version, one attribute a line with its type and flags, nested blocks indented.
std::string SchemasText(const ProviderSchemas& schemas);

}  // namespace devhost
