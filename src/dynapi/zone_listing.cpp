/*
 * Fetches the listing of a zone in one request and turns each path in it into a Record.
 * ListZoneRecords sends the request and passes every entry to ParseRecordPath, which cuts the path
 * into four segments and checks them all before it fills in a record. Names are compared without
 * regard to ASCII letter case, but records keep the spelling of the listing.
 */
#include "dynapi/zone_listing.h"

#include <algorithm>

#include "base/format.h"
#include "dynapi/internal/endpoint.h"
#include "dynapi/internal/record_blocks.h"

namespace dynapi {
namespace {

constexpr std::string_view kPathPrefix = "/REST/";
constexpr std::string_view kTypeSuffix = "Record";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  // The four-iterator form of equal also compares lengths, so neither name is read past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

bool plainText(std::string_view s) {
  // Without the cast, bytes above 0x7f could be negative and would be refused as control
  // characters.
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `fqdn` is `zone` or a name below it.
bool inZone(std::string_view fqdn, std::string_view zone) {
  if (sameName(fqdn, zone)) return true;
  return fqdn.size() > zone.size() + 1 && fqdn[fqdn.size() - zone.size() - 1] == '.' &&
         sameName(fqdn.substr(fqdn.size() - zone.size()), zone);
}

// The next segment of `rest` up to a "/", taken off it together with the "/".
std::string_view takeSegment(std::string_view& rest) {
  const size_t slash = rest.find('/');
  // With no slash left, the count is npos and the segment is all of the rest; an exhausted rest
  // yields empty segments.
  const std::string_view segment = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  return segment;
}

}  // namespace

std::optional<Record> ParseRecordPath(std::string_view path, std::string_view zone) {
  if (!path.starts_with(kPathPrefix)) return std::nullopt;
  std::string_view rest = path.substr(kPathPrefix.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const std::string_view resource = takeSegment(rest);
  const std::string_view listed_zone = takeSegment(rest);
  const std::string_view fqdn = takeSegment(rest);
  const std::string_view id = takeSegment(rest);
  // Text still in the rest means too many segments. Missing ones were read as empty, and an empty
  // identifier fails the digits test. A resource of just "Record" is refused because it would
  // leave an empty type.
  if (!rest.empty() || !resource.ends_with(kTypeSuffix) || resource.size() == kTypeSuffix.size() ||
      !plainText(resource) || !sameName(listed_zone, zone) || !digits(id) || !plainText(fqdn) ||
      !inZone(fqdn, zone)) {
    return std::nullopt;
  }
  Record record;
  // "ARecord" has 7 characters and the suffix 6, which leaves "A".
  record.Type = std::string(resource.substr(0, resource.size() - kTypeSuffix.size()));
  record.Zone = std::string(listed_zone);
  record.FQDN = std::string(fqdn);
  record.ID = std::string(id);
  return record;
}

base::Result<std::vector<Record>> ListZoneRecords(const ConvenientClient& client,
                                                  std::string_view zone) {
  ASSIGN_OR_RETURN(const std::string endpoint, internal::EndpointPath({"AllRecord", zone}));
  internal::AllRecordsResponse listing;
  RETURN_IF_ERROR(client.Do("GET", endpoint, nullptr, &listing));
  std::vector<Record> records;
  records.reserve(listing.Data.size());
  for (const std::string& path : listing.Data) {
    std::optional<Record> record = ParseRecordPath(path, zone);
    if (!record) {
      return base::Failf(
          "Dyn's listing of the zone %s holds %q, which is no path of a record in it", zone, path);
    }
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace dynapi
