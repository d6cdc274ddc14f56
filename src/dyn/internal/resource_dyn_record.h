// dyn_record: one DNS record in a Dyn zone, identified by its Dyn record identifier.
//
// Changing its zone, name or type replaces the record; its value and time to live are updated in
// place. Every change publishes the zone. Create, read, update and delete hold one process-wide
// lock for their work against the API, so at most one of them talks to Dyn at a time; create and
// update release it before they read the record back. Import takes no lock.
//
// Two differences of form are no change: an empty name against a state holding the zone's name
// (how an apex record reads back), and, for CNAME, NS and MX records, a value with and without
// its trailing dot.
#pragma once

#include "helper/schema/resource.h"

namespace dyn::internal {

// The resource type; its functions expect the provider's meta value (provider.h).
helper::schema::Resource resourceDynRecord();

}  // namespace dyn::internal
