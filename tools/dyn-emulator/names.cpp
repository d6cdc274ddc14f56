// The names of the endpoints and fault kinds, as the command line and the control endpoint
// write them, and the endpoint a request goes to.
#include <algorithm>
#include <array>
#include <utility>

#include "dyn-emulator/emulator.h"
#include "dyn-emulator/https_server.h"

namespace dyn_emulator {
namespace {

// kAny is not listed, so it can't be asked for by name. The size has to match the entries: a
// larger one would leave pairs with an empty name, which EndpointNamed would match to empty text.
constexpr std::array<std::pair<std::string_view, Endpoint>, 8> kNames = {{
    {"session", Endpoint::kSession},
    {"record-create", Endpoint::kRecordCreate},
    {"record-read", Endpoint::kRecordRead},
    {"record-update", Endpoint::kRecordUpdate},
    {"record-delete", Endpoint::kRecordDelete},
    {"publish", Endpoint::kPublish},
    {"listing", Endpoint::kListing},
    {"job", Endpoint::kJob},
}};

// "<Type>Record", with a type of upper-case letters and digits ("AllRecord" is the listing).
bool isRecordHead(std::string_view head) {
  constexpr std::string_view kSuffix = "Record";
  // The `<=` rejects a bare "Record", which has no type. "ARecord" leaves "A" and passes, while
  // "AllRecord" fails on its lower-case letters.
  if (head.size() <= kSuffix.size() || !head.ends_with(kSuffix)) return false;
  const std::string_view type = head.substr(0, head.size() - kSuffix.size());
  return std::all_of(type.begin(), type.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

std::optional<Endpoint> EndpointNamed(std::string_view name) {
  for (const auto& [text, endpoint] : kNames) {
    if (text == name) return endpoint;
  }
  return std::nullopt;
}

// Sorts a request by its first segment, the number of segments and the method; whatever fits no
// rule is kAny. Methods compare without regard to case, segments exactly.
Endpoint EndpointOf(std::string_view method, std::string_view path) {
  constexpr std::string_view kApiPrefix = "/REST/";
  if (!path.starts_with(kApiPrefix)) return Endpoint::kAny;
  path.remove_prefix(kApiPrefix.size());
  const std::string_view head = path.substr(0, path.find('/'));
  const auto segments = 1 + std::count(path.begin(), path.end(), '/');
  auto is = [&](std::string_view m) { return EqualsIgnoreCase(method, m); };
  // Any method on the session counts, unlike the rules that follow.
  if (head == "Session" && segments == 1) return Endpoint::kSession;
  if (head == "Zone" && segments == 2 && is("PUT")) return Endpoint::kPublish;
  if (head == "AllRecord" && is("GET")) return Endpoint::kListing;
  if (head == "Job" && is("GET")) return Endpoint::kJob;
  if (!isRecordHead(head)) return Endpoint::kAny;
  if (segments == 3 && is("POST")) return Endpoint::kRecordCreate;
  if (segments != 4) return Endpoint::kAny;
  if (is("GET")) return Endpoint::kRecordRead;
  if (is("PUT")) return Endpoint::kRecordUpdate;
  if (is("DELETE")) return Endpoint::kRecordDelete;
  return Endpoint::kAny;
}

// Names are matched exactly; an unknown one gives nullopt, leaving the caller to report it.
std::optional<FaultKind> FaultKindNamed(std::string_view name) {
  if (name == "status") return FaultKind::kStatus;
  if (name == "cut") return FaultKind::kCutShort;
  if (name == "reset") return FaultKind::kReset;
  if (name == "stall") return FaultKind::kStall;
  return std::nullopt;
}

}  // namespace dyn_emulator
