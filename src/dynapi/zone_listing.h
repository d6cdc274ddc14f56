// The records of a whole zone, as the API lists them: one request, "GET AllRecord/<zone>",
// whose answer names each record by its path, "/REST/<type>Record/<zone>/<fqdn>/<id>". The
// listing holds every record of the zone, the SOA record and Dyn's own nameservers included, as
// the session sees them (its unpublished changes too).
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "dynapi/convenient_client.h"
#include "dynapi/record.h"

namespace dynapi {

// Every record of `zone`, in the order listed, with Type, Zone, FQDN and ID filled in from its
// path (the rest empty: GetRecord reads it). A zone the API does not have fails with its 404
// error (IsNotFound), other failures of the request as Do gives them; an entry that is not the
// path of a record of the zone fails the whole listing, naming the entry.
base::Result<std::vector<Record>> ListZoneRecords(const ConvenientClient& client,
                                                  std::string_view zone);

// The record a path of the listing names, or nullopt for a path of another form: another
// prefix or zone, an empty or non-numeric identifier, a name outside the zone or holding
// blanks or control characters. A final "/" is allowed.
std::optional<Record> ParseRecordPath(std::string_view path, std::string_view zone);

}  // namespace dynapi
