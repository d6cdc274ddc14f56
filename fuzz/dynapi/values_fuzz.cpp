// A record's value as a user writes it, through the client both ways: created at an API that
// keeps the record data as it was sent, then read back.
//
// Input layout: byte 0 picks the record type (one of SupportedRecordTypes, modulo their number);
// the rest is the value.
//
// What must hold whatever the value:
//  - the check and the request agree: a value that CheckRecordValue accepts is sent, and one of
//    a type split into fields that it refuses is not (no request at all);
//  - an accepted value reads back, as the same data: the very text for the types sent as they
//    stand, and for the types split into fields a value that SameRecordData calls the same
//    (both ways round);
//  - the value read back is sent as the same record data, and is accepted too.
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "common/fuzz_target.h"
#include "dynapi/convenient_client.h"
#include "dynapi/record.h"
#include "dynapi/record_types.h"

namespace {

using Json = nlohmann::ordered_json;

// The types whose values are sent as they stand, or read leniently (MX).
bool sentAsWritten(std::string_view type) {
  for (std::string_view t : {"A", "AAAA", "ALIAS", "CNAME", "NS", "SOA", "SPF", "TXT", "MX"}) {
    if (t == type) return true;
  }
  return false;
}

class NullWriter final : public platform::Writer {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

// Answers a login, keeps the record data of every create, and reads the last one back.
class KeepingTransport final : public dynapi::Transport {
 public:
  explicit KeepingTransport(std::string type) : type_(std::move(type)) {}

  base::Result<dynapi::HttpResponse> RoundTrip(const dynapi::HttpRequest& request) override {
    dynapi::HttpResponse answer;
    answer.status_code = 200;
    answer.status = "200 OK";
    Json data = Json::object();
    if (request.method == "POST" && request.url.ends_with("/Session")) {
      data = {{"token", "tok"}};
    } else if (request.method == "POST") {
      ++creates_;
      rdata_ = Json::parse(request.body.value_or("{}")).at("rdata");
      data = {{"record_id", 42}};
    } else if (request.method == "GET") {
      data = {{"fqdn", "www.example.com"}, {"record_id", 42}, {"record_type", type_}, {"ttl", 300},
              {"zone", "example.com"},     {"rdata", rdata_}};
    }
    answer.body = Json{{"status", "success"}, {"data", data}, {"msgs", Json::array()}}.dump();
    answer.content_length = static_cast<int64_t>(answer.body.size());
    return answer;
  }

  int creates() const { return creates_; }
  const Json& rdata() const { return rdata_; }

 private:
  const std::string type_;
  int creates_ = 0;
  Json rdata_ = Json::object();
};

class NoSleeper final : public dynapi::Sleeper {
 public:
  void Sleep(std::chrono::milliseconds) override {}
};

struct Client {
  explicit Client(std::string type) : transport(std::make_shared<KeepingTransport>(type)) {
    static helper::logging::PlainLogger log(std::make_shared<NullWriter>());
    dynapi::ClientOptions options;
    options.base_url = "https://dyn.test/REST";
    options.transport = transport;
    options.sleeper = std::make_shared<NoSleeper>();
    options.log = &log;
    options.output = &output;
    client.emplace("acme", std::move(options));
    if (!client->Login("user", "secret")) fuzz_support::Fail("the scripted login failed");
  }

  std::shared_ptr<KeepingTransport> transport;
  std::ostringstream output;
  std::optional<dynapi::ConvenientClient> client;
};

dynapi::Record recordOf(std::string_view type, std::string_view value) {
  return dynapi::Record{.ID = "",
                        .Zone = "example.com",
                        .Name = "www",
                        .Value = std::string(value),
                        .Type = std::string(type),
                        .FQDN = "",
                        .TTL = ""};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto types = dynapi::SupportedRecordTypes();
  const std::string type(types[data[0] % types.size()]);
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);

  Client c(type);
  const bool accepted = dynapi::CheckRecordValue(type, value).has_value();
  dynapi::Record record = recordOf(type, value);
  const bool created = c.client->CreateRecord(record).has_value();
  if (accepted && !created) fuzz_support::Fail("an accepted value was not sent", value);
  if (!accepted && !sentAsWritten(type) && c.transport->creates() > 0) {
    fuzz_support::Fail("a refused value was sent", value);
  }
  if (!accepted) return 0;

  const Json sent = c.transport->rdata();
  dynapi::Record read{.ID = "42",
                      .Zone = "example.com",
                      .Name = "",
                      .Value = "",
                      .Type = type,
                      .FQDN = "www.example.com",
                      .TTL = ""};
  if (auto got = c.client->GetRecord(read); !got) {
    fuzz_support::Fail("an accepted value did not read back", got.error().message());
  }
  if (type != "MX") {
    const bool same = read.Value == value ||
                      (!sentAsWritten(type) && dynapi::SameRecordData(type, value, read.Value) &&
                       dynapi::SameRecordData(type, read.Value, value));
    if (!same) fuzz_support::Fail("the value read back is other data", read.Value);
  }
  if (!dynapi::CheckRecordValue(type, read.Value)) {
    fuzz_support::Fail("the value read back is refused", read.Value);
  }
  dynapi::Record again = recordOf(type, read.Value);
  if (!c.client->CreateRecord(again) || c.transport->rdata() != sent) {
    fuzz_support::Fail("the value read back is sent as other data", read.Value);
  }
  return 0;
}
