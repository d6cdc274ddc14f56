#include "dynapi/record.h"

namespace dynapi {

void GoFormat(std::string& out, const Record& r, const base::FormatSpec& options) {
  if (options.verb == 'T') {
    base::AppendPadded(out, GoTypeName(r), options);
  } else if (options.verb == 'v' && options.sharp) {
    base::AppendSprintf(
        out, "dynapi.Record{ID:%q, Zone:%q, Name:%q, Value:%q, Type:%q, FQDN:%q, TTL:%q}", r.ID,
        r.Zone, r.Name, r.Value, r.Type, r.FQDN, r.TTL);
  } else {
    // Built before the verb is known to be `v`, because the bad-verb branch needs the same text.
    const std::string plain = base::Sprintf("{%s %s %s %s %s %s %s}", r.ID, r.Zone, r.Name, r.Value,
                                            r.Type, r.FQDN, r.TTL);
    if (options.verb == 'v') {
      out += plain;
    } else {
      base::FormatBadVerb(out, options, GoTypeName(r), plain);
    }
  }
}

std::string GoTypeName(const Record&) { return "dynapi.Record"; }

}  // namespace dynapi
