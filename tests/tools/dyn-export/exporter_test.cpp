// The export loop over a scripted API: which records are read, in which order, and what each
// becomes.
#include "dyn-export/internal/exporter.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "dynapi/fakes.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace dyn_export::internal {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

// What the export handed to its sink, one line a call.
class RecordingSink final : public ExportSink {
 public:
  base::Status Begin(const std::string& zone) override { return add("begin " + zone); }
  base::Status Exported(const ExportedRecord& e) override {
    return add(base::Sprintf("%s = %s %q ttl %s", e.Address(), e.ImportID(), e.record.Value,
                             e.record.TTL));
  }
  // Prints only what the listing already tells, and the reason, since a record may be left out
  // without having been read.
  base::Status LeftOut(const LeftOutRecord& l) override {
    return add(base::Sprintf("left out %s %s %s: %s", l.record.Type, l.record.FQDN, l.record.ID,
                             l.reason));
  }
  base::Status End() override { return add("end"); }

  std::vector<std::string> calls;

 private:
  // Reports success for every call, so the sink itself never ends an export. Calls of all kinds go
  // into one sequence, so tests check their order too.
  base::Status add(std::string call) {
    calls.push_back(std::move(call));
    return base::Ok();
  }
};

// Logs a client in over a fake transport and runs exports against it. Answers are used up in the
// order they are pushed, so a test queues the listing first and then one answer for each record
// the export will read, in the order of the export.
class ExporterTest : public ::testing::Test {
 protected:
  ExporterTest() : log_(std::make_shared<testing_vn::NullWriter>()) {
    dynapi::ClientOptions options;
    options.base_url = "https://dyn.test/REST";
    options.transport = transport_;
    options.log = &log_;
    client_ = std::make_unique<dynapi::ConvenientClient>("acme", std::move(options));
    transport_->PushAnswer("200 OK", R"({"status":"success","data":{"token":"tok"}})");
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor. The login answer has to be queued before this call.
    EXPECT_THAT(client_->Login("user", "secret"), IsOk());
    // Drops the login request, so that Requests() starts with the listing.
    transport_->ClearRequests();
    arguments_.zone = "example.com";
  }

  void AnswerListing(const std::vector<std::string>& paths) {
    std::string data;
    for (const std::string& p : paths) data += (data.empty() ? "" : ",") + base::Quote(p);
    transport_->PushAnswer("200 OK", R"({"status":"success","data":[)" + data + "]}");
  }
  // rdata goes in as raw JSON, so it must be a complete object, while fqdn and type are quoted
  // here. The answer has record_id 1 for every record; the identifiers that tests expect, such as
  // the 3 in NS/example.com/example.com/3, therefore come from the listing.
  void AnswerRecord(std::string_view type, std::string_view fqdn, std::string_view rdata) {
    transport_->PushAnswer(
        "200 OK", base::Sprintf(R"({"status":"success","data":{"zone":"example.com","fqdn":%q,)"
                                R"("record_type":%q,"ttl":300,"record_id":1,"rdata":%s}})",
                                fqdn, type, rdata));
  }
  // "GET <path below the base URL>" of each request sent.
  std::vector<std::string> Requests() const {
    std::vector<std::string> sent;
    for (const auto& r : transport_->requests()) {
      // Cuts the base URL off by its length, without comparing it; substr throws if a URL is
      // shorter than that.
      sent.push_back(r.method + " " + r.url.substr(std::string("https://dyn.test/REST/").size()));
    }
    return sent;
  }

  // Each call makes its own Progress, but the sink, the error text and the transport belong to the
  // fixture, so a second export in one test adds to what the first recorded. Quiet mode leaves
  // only notes in err_.
  base::Result<ExportCounts> Export() {
    Progress progress(ProgressMode::kQuiet, err_, arguments_.zone);
    return ExportZone(*client_, arguments_, sink_, progress);
  }

  std::shared_ptr<dynapi::testing::FakeTransport> transport_ =
      std::make_shared<dynapi::testing::FakeTransport>();
  // Declared before client_, which is given its address: members are destroyed in reverse order,
  // so the logger outlives the client.
  helper::logging::PlainLogger log_;
  std::unique_ptr<dynapi::ConvenientClient> client_;
  std::shared_ptr<testing_vn::StringWriter> err_ = std::make_shared<testing_vn::StringWriter>();
  Arguments arguments_;
  RecordingSink sink_;
};

// Seven records are listed out of order and five are read. SOA 1 and WKS 8 are settled by their
// type alone, while the apex NS records must be read, because only the nameserver's name tells
// whether it is one of Dyn's.
TEST_F(ExporterTest, ReadsOnlyWhatItExportsOrMustLookAtInTheOrderOfTheExport) {
  AnswerListing(
      {"/REST/ARecord/example.com/www.example.com/12", "/REST/WKSRecord/example.com/example.com/8",
       "/REST/ARecord/example.com/www.example.com/11", "/REST/NSRecord/example.com/example.com/3",
       "/REST/SOARecord/example.com/example.com/1", "/REST/NSRecord/example.com/example.com/2",
       "/REST/NSRecord/example.com/sub.example.com/4"});
  // In the order of the export: the apex (NS 2, NS 3), then sub, then www (11, 12).
  AnswerRecord("NS", "example.com", R"({"nsdname":"ns1.p01.DYNECT.net."})");
  // Not one of Dyn's nameservers, so it is exported, and as apex_ns without a number: the left-out
  // NS 2 takes no resource name.
  AnswerRecord("NS", "example.com", R"({"nsdname":"ns.example.net"})");
  AnswerRecord("NS", "sub.example.com", R"({"nsdname":"ns2.p02.dynect.net"})");
  AnswerRecord("A", "www.example.com", R"({"address":"192.0.2.11"})");
  AnswerRecord("A", "www.example.com", R"({"address":"192.0.2.12"})");

  auto counts = Export();
  ASSERT_THAT(counts, IsOk());
  EXPECT_THAT(
      sink_.calls,
      ElementsAre(
          "begin example.com",
          "left out NS example.com 2: one of Dyn's own nameservers, which Dyn keeps",
          R"(dyn_record.apex_ns = NS/example.com/example.com/3 "ns.example.net" ttl 300)",
          "left out SOA example.com 1: the zone's SOA record, which Dyn keeps itself",
          "left out WKS example.com 8: a type that dyn_record cannot express",
          // A delegation to Dyn's nameservers below the apex is the user's own.
          R"(dyn_record.sub_ns = NS/example.com/sub.example.com/4 "ns2.p02.dynect.net" ttl 300)",
          R"(dyn_record.www_a = A/example.com/www.example.com/11 "192.0.2.11" ttl 300)",
          R"(dyn_record.www_a_2 = A/example.com/www.example.com/12 "192.0.2.12" ttl 300)", "end"));
  EXPECT_THAT(Requests(),
              ElementsAre("GET AllRecord/example.com", "GET NSRecord/example.com/example.com/2",
                          "GET NSRecord/example.com/example.com/3",
                          "GET NSRecord/example.com/sub.example.com/4",
                          "GET ARecord/example.com/www.example.com/11",
                          "GET ARecord/example.com/www.example.com/12"));
  // Every listed record is accounted for: 4 exported + 1 SOA + 1 Dyn nameserver + 1 inexpressible
  // = 7.
  EXPECT_EQ(counts->listed, 7u);
  EXPECT_EQ(counts->exported, 4u);
  EXPECT_EQ(counts->soa, 1u);
  EXPECT_EQ(counts->dyn_nameservers, 1u);
  EXPECT_EQ(counts->Inexpressible(), 1u);
  EXPECT_EQ(InexpressibleLine(*counts),
            "dyn-export: warning: 1 record of a type that dyn_record cannot express was left "
            "out: 1 WKS");
}

TEST_F(ExporterTest, TypesNotSelectedAreNeitherReadNorListed) {
  // A type that is not selected gives no LeftOut call either; the count is its only trace. Only
  // the TXT answer is queued, and reading the A record would use it up.
  arguments_.exclude_types = {"A"};
  AnswerListing({"/REST/ARecord/example.com/www.example.com/12",
                 "/REST/TXTRecord/example.com/example.com/5"});
  AnswerRecord("TXT", "example.com", R"({"txtdata":"hello"})");
  auto counts = Export();
  ASSERT_THAT(counts, IsOk());
  EXPECT_THAT(
      sink_.calls,
      ElementsAre("begin example.com",
                  R"(dyn_record.apex_txt = TXT/example.com/example.com/5 "hello" ttl 300)", "end"));
  EXPECT_THAT(Requests(),
              ElementsAre("GET AllRecord/example.com", "GET TXTRecord/example.com/example.com/5"));
  EXPECT_EQ(counts->not_selected, 1u);
}

TEST_F(ExporterTest, ARecordDeletedSinceTheListingIsLeftOutWithAWarning) {
  AnswerListing(
      {"/REST/ARecord/example.com/a.example.com/1", "/REST/ARecord/example.com/b.example.com/2"});
  // The order of the export puts a.example.com first, so this 404 is its answer. For a single
  // record it only causes a warning, and the loop goes on to b.example.com.
  transport_->PushAnswer("404 Not Found", R"({"status":"failure"})");
  AnswerRecord("A", "b.example.com", R"({"address":"192.0.2.2"})");
  auto counts = Export();
  ASSERT_THAT(counts, IsOk());
  EXPECT_EQ(counts->vanished, 1u);
  EXPECT_EQ(counts->exported, 1u);
  EXPECT_EQ(err_->contents(),
            "dyn-export: warning: the A record a.example.com (id 1) was deleted while the zone "
            "was read; left out\n");
}

TEST_F(ExporterTest, FailuresNameWhatFailed) {
  transport_->PushAnswer("404 Not Found", R"({"status":"failure"})");
  EXPECT_THAT(Export(), ErrorIs("Dyn has no zone example.com for customer acme"));

  transport_->PushAnswer("503 Service Unavailable", "down");
  EXPECT_THAT(Export(), ErrorIs("cannot list the zone example.com: server responded with 503 "
                                "Service Unavailable: down"));

  AnswerListing({"/REST/ARecord/example.com/a.example.com/1"});
  transport_->PushAnswer("500 Internal Server Error", "oops");
  EXPECT_THAT(Export(), ErrorIs("cannot read the A record a.example.com (id 1): server responded "
                                "with 500 Internal Server Error: oops"));
  // All three exports share this sink, so the single begin shows that the first two failed before
  // Begin, which waits for the listing.
  EXPECT_THAT(sink_.calls, ElementsAre("begin example.com"));  // no End: the export failed
}

TEST_F(ExporterTest, TheSummarySaysWhatWasExportedAndWhatLeftOut) {
  ExportCounts counts;
  counts.exported = 4990;
  counts.soa = 1;
  counts.dyn_nameservers = 4;
  counts.inexpressible = {{"WKS", 2}, {"HINFO", 1}};
  counts.not_selected = 7;
  // The rate counts reads, not exports: 4990 exported plus 4 nameservers, which are read to be
  // recognised, make 4994, and 4994 / 23.6 = 211.6 is shown as 212. The exported records alone
  // would give 211.4. The 3 inexpressible ones are 2 WKS + 1 HINFO.
  EXPECT_EQ(SummaryLine("example.com", counts, std::chrono::milliseconds(23600)),
            "dyn-export: example.com: 4990 records exported in 23.6 s (212 records read a "
            "second); left out: 1 SOA record, 4 of Dyn's nameservers, 3 of types dyn_record "
            "cannot express, 7 of types not selected");
  EXPECT_EQ(InexpressibleLine(counts),
            "dyn-export: warning: 3 records of types that dyn_record cannot express were left "
            "out: 1 HINFO, 2 WKS");
  // No time has passed and nothing was left out, so both the rate and the left-out part are
  // omitted; a rate would need a division by zero.
  EXPECT_EQ(SummaryLine("example.com", ExportCounts{}, {}),
            "dyn-export: example.com: 0 records exported in 0.0 s");
  EXPECT_THAT(InexpressibleLine(ExportCounts{}), IsEmpty());
}

}  // namespace
}  // namespace dyn_export::internal
