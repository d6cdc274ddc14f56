/*
 * Carries a zone's records from the listing to the sink and words the lines that report the
 * outcome. ZoneExport sorts the listing, decides from a record's type whether it needs a read, and
 * reads and writes those records one by one. A record that is dealt with adds to one counter
 * besides listed, and SummaryLine and InexpressibleLine turn the counters into text. The sink gets
 * Begin once the listing has succeeded, then the records, then End; an error returns at once and
 * skips the rest.
 */
#include "dyn-export/internal/exporter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/format.h"
#include "dyn-export/internal/export_order.h"
#include "dyn-export/internal/resource_names.h"
#include "dynapi/record_types.h"
#include "dynapi/transport.h"
#include "dynapi/zone_listing.h"

namespace dyn_export::internal {
namespace {

constexpr std::string_view kSOA = "SOA";
constexpr std::string_view kNS = "NS";
// The domain of Dyn's own nameservers, which every zone has at its apex and which the API does
// not let a client change or remove.
constexpr std::string_view kDynNameserverDomain = "dynect.net";

// Changes ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Needs a record that has been read, because the host is in Value. The dot required before the
// suffix makes "ns1.dynect.net." match, once its final dot is gone, but not "notdynect.net"; the
// size test keeps that index in range.
bool isDynNameserver(const dynapi::Record& record) {
  if (record.Type != kNS || record.FQDN != record.Zone) return false;
  std::string host = record.Value;
  std::transform(host.begin(), host.end(), host.begin(), lower);
  if (host.ends_with('.')) host.pop_back();
  return host == kDynNameserverDomain ||
         (host.size() > kDynNameserverDomain.size() && host.ends_with(kDynNameserverDomain) &&
          host[host.size() - kDynNameserverDomain.size() - 1] == '.');
}

// What happens to a listed record before it is read.
enum class Fate { kNotSelected, kSOA, kInexpressible, kRead };

// Selection is tested first, so an SOA record whose type is not selected counts as not selected
// and never reaches the sink. SOA comes before the test for supported types so that it gets its
// own reason. Run calls this for the progress total and take calls it again, so the answer must
// rest on what the listing holds.
Fate fateOf(const dynapi::Record& listed, const Arguments& arguments) {
  if (!arguments.Selects(listed.Type)) return Fate::kNotSelected;
  if (listed.Type == kSOA) return Fate::kSOA;
  if (!dynapi::IsSupportedRecordType(listed.Type)) return Fate::kInexpressible;
  return Fate::kRead;
}

// Serves a single Run, since counts_ adds up over the object's life. It holds references, so the
// client, arguments, sink and progress must outlive it.
class ZoneExport {
 public:
  ZoneExport(const dynapi::ConvenientClient& client, const Arguments& arguments, ExportSink& sink,
             Progress& progress)
      : client_(client),
        arguments_(arguments),
        sink_(sink),
        progress_(progress),
        namer_(arguments.zone, arguments.name_style) {}

  base::Result<ExportCounts> Run() {
    ASSIGN_OR_RETURN(std::vector<dynapi::Record> listed, list());
    counts_.listed = listed.size();
    // Sorting comes before names are given, so the sequence of calls to namer_ follows the order
    // of the export and not that of the listing.
    std::sort(listed.begin(), listed.end(), ExportsBefore);
    RETURN_IF_ERROR(sink_.Begin(arguments_.zone));
    // Counts just the records that will be read, to match the one Read() call that readAndWrite
    // makes for each.
    progress_.Start(static_cast<size_t>(std::count_if(
        listed.begin(), listed.end(),
        [&](const dynapi::Record& r) { return fateOf(r, arguments_) == Fate::kRead; })));
    // Each record is moved out, so the elements of listed hold nothing to rely on after this loop.
    // An error here returns without calling End on the sink.
    for (dynapi::Record& record : listed) RETURN_IF_ERROR(take(std::move(record)));
    RETURN_IF_ERROR(sink_.End());
    return counts_;
  }

 private:
  base::Result<std::vector<dynapi::Record>> list() {
    auto listed = dynapi::ListZoneRecords(client_, arguments_.zone);
    if (listed) return listed;
    // A missing zone gets a message of its own with the customer's name; other failures keep the
    // client's error text.
    if (dynapi::IsNotFound(listed.error())) {
      return base::Failf("Dyn has no zone %s for customer %s", arguments_.zone,
                         client_.CustomerName());
    }
    return base::Failf("cannot list the zone %s: %s", arguments_.zone, listed.error());
  }

  base::Status take(dynapi::Record record) {
    switch (fateOf(record, arguments_)) {
      case Fate::kNotSelected:
        ++counts_.not_selected;
        return base::Ok();
      case Fate::kSOA:
        ++counts_.soa;
        return sink_.LeftOut({std::move(record), "the zone's SOA record, which Dyn keeps itself"});
      case Fate::kInexpressible:
        // Counted before the move in the next statement, which may leave record.Type empty.
        ++counts_.inexpressible[record.Type];
        return sink_.LeftOut({std::move(record), "a type that dyn_record cannot express"});
      case Fate::kRead:
        break;
    }
    return readAndWrite(std::move(record));
  }

  base::Status readAndWrite(dynapi::Record record) {
    // Completes the listed record in place; the nameserver test and the sinks below use the Value
    // it brings.
    base::Status read = client_.GetRecord(record);
    // Comes before the result is looked at, so a record that has vanished still moves the progress
    // on and the total is reached.
    progress_.Read();
    // A record deleted between the listing and its read does not fail the export. It is noted and
    // counted, but the sink is not told, so it does not appear among the records left out in the
    // files.
    if (!read && dynapi::IsNotFound(read.error())) {
      ++counts_.vanished;
      progress_.Note(base::Sprintf(
          "dyn-export: warning: the %s record %s (id %s) was deleted while the zone was read; "
          "left out",
          record.Type, record.FQDN, record.ID));
      return base::Ok();
    }
    if (!read) {
      return base::Failf("cannot read the %s record %s (id %s): %s", record.Type, record.FQDN,
                         record.ID, read.error());
    }
    if (isDynNameserver(record)) {
      ++counts_.dyn_nameservers;
      return sink_.LeftOut({std::move(record), "one of Dyn's own nameservers, which Dyn keeps"});
    }
    // Braced initializers are evaluated from left to right, so Next sees FQDN and Type before the
    // record is moved; the order of the two members matters. A name is asked for only here, so
    // records left out use none up.
    ExportedRecord exported{namer_.Next(record.FQDN, record.Type), std::move(record)};
    ++counts_.exported;
    return sink_.Exported(exported);
  }

  const dynapi::ConvenientClient& client_;
  const Arguments& arguments_;
  ExportSink& sink_;
  Progress& progress_;
  ResourceNamer namer_;
  ExportCounts counts_;
};

// "1 SOA record", "2 records"...
std::string count(size_t n, std::string_view one, std::string_view many) {
  // Zero takes the plural, as in "0 records".
  return base::Sprintf("%d %s", n, n == 1 ? one : many);
}

}  // namespace

size_t ExportCounts::Inexpressible() const {
  size_t n = 0;
  for (const auto& [type, of_type] : inexpressible) n += of_type;
  return n;
}

base::Result<ExportCounts> ExportZone(const dynapi::ConvenientClient& client,
                                      const Arguments& arguments, ExportSink& sink,
                                      Progress& progress) {
  return ZoneExport(client, arguments, sink, progress).Run();
}

std::string SummaryLine(const std::string& zone, const ExportCounts& counts,
                        std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // Records whose read was answered, whether or not they were exported; those settled from the
  // listing cost no request and would inflate the rate. With 95 exported, 4 nameservers and 1
  // vanished in 2 s, the rate is 50.
  const size_t read = counts.exported + counts.dyn_nameservers + counts.vanished;
  std::string line = base::Sprintf("dyn-export: %s: %s exported in %.1f s", zone,
                                   count(counts.exported, "record", "records"), seconds);
  // Avoids a division by zero, and drops the rate when nothing was read.
  if (seconds > 0 && read > 0) {
    base::AppendSprintf(line, " (%d records read a second)",
                        std::llround(static_cast<double>(read) / seconds));
  }
  std::vector<std::string> left_out;
  if (counts.soa > 0) left_out.push_back(count(counts.soa, "SOA record", "SOA records"));
  if (counts.dyn_nameservers > 0) {
    left_out.push_back(
        count(counts.dyn_nameservers, "of Dyn's nameservers", "of Dyn's nameservers"));
  }
  if (counts.Inexpressible() > 0) {
    left_out.push_back(count(counts.Inexpressible(), "of a type dyn_record cannot express",
                             "of types dyn_record cannot express"));
  }
  if (counts.vanished > 0) {
    left_out.push_back(count(counts.vanished, "deleted while read", "deleted while read"));
  }
  if (counts.not_selected > 0) {
    left_out.push_back(
        count(counts.not_selected, "of a type not selected", "of types not selected"));
  }
  // The first part opens the clause and the others follow after commas; with no parts the line
  // ends as it stands.
  for (size_t i = 0; i < left_out.size(); ++i) {
    line += (i == 0 ? "; left out: " : ", ") + left_out[i];
  }
  return line;
}

std::string InexpressibleLine(const ExportCounts& counts) {
  const size_t total = counts.Inexpressible();
  if (total == 0) return "";
  std::string line = base::Sprintf(
      "dyn-export: warning: %s that dyn_record cannot express %s left out:",
      count(total, "record of a type", "records of types"), total == 1 ? "was" : "were");
  // Each entry adds a trailing comma and pop_back takes off the last one, so 2 LOC and 1 X end as
  // " 2 LOC, 1 X". The return on a zero total ensures that there is a comma to remove. The map
  // keeps the types sorted.
  for (const auto& [type, n] : counts.inexpressible) base::AppendSprintf(line, " %d %s,", n, type);
  line.pop_back();
  return line;
}

}  // namespace dyn_export::internal
