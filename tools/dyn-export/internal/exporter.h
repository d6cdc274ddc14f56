// The export of one zone: list it, put its records in the order of the export, and read and
// write them one at a time, so that memory grows with the listing and not with the records.
//
// Requests: the listing, then one read for each record that is exported or has to be read to
// know that it is left out (NS records at the apex). The zone's SOA record, types that
// dyn_record cannot express and types not selected are known from the listing and not read.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "base/error.h"
#include "dyn-export/internal/arguments.h"
#include "dyn-export/internal/export_sink.h"
#include "dyn-export/internal/progress.h"
#include "dynapi/convenient_client.h"

namespace dyn_export::internal {

struct ExportCounts {
  size_t listed = 0;        // records in the zone's listing
  size_t not_selected = 0;  // of types that --include-types or --exclude-types leave out
  size_t exported = 0;
  size_t soa = 0;              // the zone's SOA record
  size_t dyn_nameservers = 0;  // NS records of Dyn's own nameservers at the apex
  // Records of types dyn_record cannot express, by type.
  std::map<std::string, size_t> inexpressible;
  // Records listed but gone when they were read.
  size_t vanished = 0;

  size_t Inexpressible() const;
};

// Exports `arguments.zone` through `client` (logged in) into `sink`, reporting to `progress`.
// Fails with one line naming what failed; what the sink took until then is the sink's to drop.
base::Result<ExportCounts> ExportZone(const dynapi::ConvenientClient& client,
                                      const Arguments& arguments, ExportSink& sink,
                                      Progress& progress);

// The line that ends an export: "dyn-export: example.com: 4990 records exported in 23.6 s
// (212 records/s); left out: 1 SOA record, 4 of Dyn's nameservers".
std::string SummaryLine(const std::string& zone, const ExportCounts& counts,
                        std::chrono::steady_clock::duration elapsed);

// The warning for records of types dyn_record cannot express, or "" when there are none:
// "dyn-export: warning: 3 records of types dyn_record cannot express were left out: 2 LOC, 1 X".
std::string InexpressibleLine(const ExportCounts& counts);

}  // namespace dyn_export::internal
