#include "dynapi/record.h"

namespace dynapi {

void GoFormat(std::string& out, const Record& r, const base::FormatSpec& spec) {
  if (spec.verb == 'T') {
    base::AppendPadded(out, GoTypeName(r), spec);
  } else if (spec.verb == 'v' && spec.sharp) {
    out +=
        base::Sprintf("dynapi.Record{ID:%q, Zone:%q, Name:%q, Value:%q, Type:%q, FQDN:%q, TTL:%q}",
                      r.ID, r.Zone, r.Name, r.Value, r.Type, r.FQDN, r.TTL);
  } else {
    const std::string plain = base::Sprintf("{%s %s %s %s %s %s %s}", r.ID, r.Zone, r.Name, r.Value,
                                            r.Type, r.FQDN, r.TTL);
    if (spec.verb == 'v') {
      out += plain;
    } else {
      base::FormatBadVerb(out, spec, GoTypeName(r), plain);
    }
  }
}

std::string GoTypeName(const Record&) { return "dynapi.Record"; }

}  // namespace dynapi
