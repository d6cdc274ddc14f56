#include "dynapi/zone_listing.h"

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace dynapi {
namespace {

using ::testing::ElementsAre;
using testing::FakeTransport;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

TEST(ParseRecordPathTest, TakesTypeZoneNameAndIdentifierFromThePath) {
  const std::optional<Record> www =
      ParseRecordPath("/REST/ARecord/example.com/www.example.com/123", "example.com");
  ASSERT_TRUE(www.has_value());
  EXPECT_EQ(*www,
            (Record{.ID = "123", .Zone = "example.com", .Type = "A", .FQDN = "www.example.com"}));
  const std::optional<Record> apex =
      ParseRecordPath("/REST/SOARecord/Example.com/EXAMPLE.com/7/", "example.com");
  ASSERT_TRUE(apex.has_value());
  EXPECT_EQ(*apex,
            (Record{.ID = "7", .Zone = "Example.com", .Type = "SOA", .FQDN = "EXAMPLE.com"}));
  EXPECT_TRUE(ParseRecordPath("/REST/CNAMERecord/example.com/*.example.com/9", "example.com"));
}

TEST(ParseRecordPathTest, RefusesWhatIsNoRecordOfTheZone) {
  for (const std::string_view path : {
           "/REST/ARecord/example.com/www.example.com",       // no identifier
           "/REST/ARecord/example.com/www.example.com/12a",   // not a number
           "/REST/ARecord/example.com/www.example.com/1/2",   // one segment too many
           "/REST/ARecord/example.org/www.example.org/1",     // another zone
           "/REST/ARecord/example.com/www.example.org/1",     // a name outside the zone
           "/REST/ARecord/example.com/wwwexample.com/1",      // nor is this one inside it
           "/REST/ARecord/example.com/www\nx.example.com/1",  // a line end
           "/REST/ARecord/example.com/a b.example.com/1",     // a blank
           "/REST/Record/example.com/www.example.com/1",      // no type
           "/REST/A/example.com/www.example.com/1",           // not a record resource
           "REST/ARecord/example.com/www.example.com/1",      // another prefix
           "",
       }) {
    EXPECT_FALSE(ParseRecordPath(path, "example.com").has_value()) << path;
  }
}

class ZoneListingTest : public ::testing::Test {
 protected:
  ZoneListingTest() : log_(std::make_shared<testing_vn::NullWriter>()) {
    ClientOptions options;
    options.base_url = "https://dyn.test/REST";
    options.transport = transport_;
    options.log = &log_;
    client_ = std::make_unique<ConvenientClient>("acme", std::move(options));
    transport_->PushAnswer("200 OK", R"({"status":"success","data":{"token":"tok"}})");
    EXPECT_THAT(client_->Login("user", "secret"), IsOk());
    transport_->ClearRequests();
  }

  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  helper::logging::PlainLogger log_;
  std::unique_ptr<ConvenientClient> client_;
};

TEST_F(ZoneListingTest, ListsTheWholeZoneInOneRequest) {
  transport_->PushAnswer("200 OK", R"({"status":"success","data":[
      "/REST/SOARecord/example.com/example.com/1",
      "/REST/MXRecord/example.com/example.com/5",
      "/REST/ARecord/example.com/www.example.com/3"]})");
  auto listed = ListZoneRecords(*client_, "example.com");
  ASSERT_THAT(listed, IsOk());
  EXPECT_THAT(
      *listed,
      ElementsAre(
          Record{.ID = "1", .Zone = "example.com", .Type = "SOA", .FQDN = "example.com"},
          Record{.ID = "5", .Zone = "example.com", .Type = "MX", .FQDN = "example.com"},
          Record{.ID = "3", .Zone = "example.com", .Type = "A", .FQDN = "www.example.com"}));
  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method + " " + requests[0].url,
            "GET https://dyn.test/REST/AllRecord/example.com");
}

TEST_F(ZoneListingTest, AZoneDyn404sIsNotFoundAndABadEntryFailsTheListing) {
  transport_->PushAnswer("404 Not Found", R"({"status":"failure","msgs":[]})");
  auto missing = ListZoneRecords(*client_, "nope.example");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(IsNotFound(missing.error()));

  transport_->PushAnswer("200 OK",
                         R"({"status":"success","data":["/REST/ARecord/other.com/other.com/1"]})");
  EXPECT_THAT(
      ListZoneRecords(*client_, "example.com"),
      ErrorIs("Dyn's listing of the zone example.com holds "
              R"("/REST/ARecord/other.com/other.com/1", which is no path of a record in it)"));
  transport_->ClearRequests();
  EXPECT_THAT(ListZoneRecords(*client_, ".."),
              ErrorIs(R"(Cannot use ".." as a path segment of a Dyn API request)"));
  EXPECT_TRUE(transport_->requests().empty());
}

}  // namespace
}  // namespace dynapi
