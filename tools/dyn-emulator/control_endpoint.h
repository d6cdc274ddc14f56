// The emulator's control endpoints below "/_emulator/": the same seeding, behaviours and
// inspection as the Emulator class offers, for a dyn-emulator run as a separate process.
// The caller has already checked the control token.
//
//   POST   users        {"customer", "user", "password"}
//   POST   zones        {"zone"}
//   GET    zones/<zone> the zone's serial, pending changes, publish count, records (with every
//                        pending change) and published records (what the zone serves)
//   POST   records      {"zone", "fqdn", "type", "rdata", "ttl"}         -> {"id"}
//   POST   jobs         {"endpoint", "method", "path", "incomplete_polls", "fail", "messages",
//                        "absolute_location", "final_body", "times"}
//   POST   faults       {"endpoint", "method", "path", "kind", "status", "body", "empty_body",
//                        "times", "carry_out", "stall_ms"}
//   PUT    latency      {"ms", "method", "path"}
//   DELETE behaviours   removes jobs, faults and latency
//   GET    requests     the request log;  DELETE requests  empties it
//   DELETE sessions     makes every session token stale
//   PUT    sessions     {"idle_seconds", "max_requests", "max_seconds"}: when tokens go stale
//   PUT    rate-limit   {"every", "seconds", "retry_after"}: 429 for `seconds` after every
//                        `every` requests of one customer
//   POST   rate-limit   {"customer", "seconds"}: 429 to the customer's requests from now on
//   PUT    update-ids   {"new_ids"}: whether an update moves the record to a new identifier
//   GET    stats        {"accepted_connections", "requests"}
//
// "endpoint" names one of the endpoints the provider calls ("session", "record-create",
// "record-read", "record-update", "record-delete", "publish", "listing", "job"); "kind" is
// "status" (the default), "cut", "reset" or "stall" ("truncate_body": true also means "cut").
// "messages" is a list of {"INFO", "SOURCE", "ERR_CD", "LVL"} objects. Answers are JSON: the
// result, or {"error": text} with status 400 (bad input) or 404 (no such control endpoint).
#pragma once

#include <string>

#include "dyn-emulator/emulator.h"
#include "dyn-emulator/https_server.h"

namespace dyn_emulator {

HttpResponse ServeControl(Emulator& emulator, const std::string& method, const std::string& path,
                          const std::string& body);

}  // namespace dyn_emulator
