// dyn-export run in-process against the emulator, as a user runs it: what it writes, what it
// asks of Dyn, and how it fails.
#include "dyn-export/dyn_export.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/cancellation.h"
#include "dyn-emulator/emulator.h"
#include "testing/broken_pipes.h"
#include "testing/fakes.h"

namespace dyn_export {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// What one call of Run left behind: the exit status, compared with constants such as kExported and
// kFailed, and the text of the two output streams.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Gives each test an emulator of its own with one account and one empty zone, an environment that
// points dyn-export at it, and a folder path for its output. Tests fill the zone through Add, call
// Run, then look at the Outcome, the folder and the requests the emulator logged.
class DynExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = dyn_emulator::Emulator::Start();
    // A fatal failure here keeps the test body from running, so the tests can use emulator_
    // without checking it.
    ASSERT_TRUE(started.has_value()) << started.error().message();
    emulator_ = std::move(*started);
    emulator_->AddUser("acme", "alice", "s3cret");
    emulator_->AddZone("example.com");
    env_ = testing_vn::MapEnvironment{{"DYN_API_URL", emulator_->BaseURL()},
                                      {"DYN_API_CA_FILE", emulator_->CAFile()},
                                      {"DYN_CUSTOMER_NAME", "acme"},
                                      {"DYN_USERNAME", "alice"},
                                      {"DYN_PASSWORD", "s3cret"}};
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() /
           ("dyn-export-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Only clears what an earlier process with the same id may have left. The folder is not
    // created, so a test that passes it to --out without WriteEarlierExport also shows that the
    // export makes it.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The emulator numbers records in the order they are added, and the expected texts contain those
  // ids. A failed assertion leaves only this helper; the test itself goes on.
  void Add(const std::string& fqdn, const std::string& type, const nlohmann::json& rdata,
           int64_t ttl = 3600) {
    auto added = emulator_->AddRecord("example.com", fqdn, type, rdata, ttl);
    ASSERT_TRUE(added.has_value()) << added.error().message();
  }
  // A small zone of the usual kinds: Dyn's nameserver, two records at one name, a wildcard.
  void AddSmallZone() {
    // The order of these calls fixes the ids: NS 1, the two A records 2 and 3, MX 4, CNAME 5.
    // Moving or inserting a line changes the import identifiers and request paths that the tests
    // expect.
    Add("example.com", "NS", {{"nsdname", "ns1.p01.dynect.net"}}, 86400);
    Add("www.example.com", "A", {{"address", "192.0.2.1"}});
    Add("www.example.com", "A", {{"address", "192.0.2.2"}});
    Add("example.com", "MX", {{"preference", 10}, {"exchange", "mail.example.com."}});
    Add("*.example.com", "CNAME", {{"cname", "www.example.com."}}, 300);
  }

  // Calls Main in this process with the current env_, so a test changes the environment by editing
  // env_ between runs. Passing `terminal` as true turns on the progress line, and `stop` lets
  // another thread interrupt the run.
  Outcome Run(std::vector<std::string_view> args, bool terminal = false,
              std::shared_ptr<const dynapi::StopSignal> stop = nullptr) {
    std::ostringstream out;
    auto err = std::make_shared<testing_vn::StringWriter>();
    // Without this, Requests() would also list what earlier runs in the same test had sent.
    emulator_->ClearRequests();
    const int status = Main(args, env_, Console{&out, err, terminal}, std::move(stop));
    return {status, out.str(), err->contents()};
  }

  // "METHOD target" of each request the emulator saw during the last run.
  std::vector<std::string> Requests() const {
    std::vector<std::string> sent;
    for (const auto& r : emulator_->Requests()) sent.push_back(r.method + " " + r.target);
    return sent;
  }

  // Reads in binary mode so that comparisons see the exact bytes. A file that cannot be opened
  // reads as an empty string, not as an error.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The directory is listed in no particular order, so compare the result with
  // UnorderedElementsAre. The iterator throws if the folder does not exist.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }
  // A folder that holds an earlier export, which a failed one must leave alone.
  void WriteEarlierExport() {
    fs::create_directories(dir_);
    // These are the names a successful export writes, so a failed one that touched its targets
    // would show. Opening a file truncates it, which makes the helper fit for repeated use in a
    // loop.
    for (const char* name : {"records.vn", "imports.txt", "export.json"}) {
      std::ofstream(dir_ / name) << "earlier";
    }
  }
  void ExpectEarlierExportKept() {
    // The list must match exactly, so a temporary file left behind fails the test just as a
    // missing file does.
    EXPECT_THAT(Entries(), UnorderedElementsAre("records.vn", "imports.txt", "export.json"));
    EXPECT_EQ(Read(dir_ / "records.vn"), "earlier");
  }

  std::unique_ptr<dyn_emulator::Emulator> emulator_;
  // Starts with a working login; tests override single variables to provoke failures.
  testing_vn::MapEnvironment env_;
  fs::path dir_;
};

TEST_F(DynExportTest, WritesEachRecordAsTheResourceThatDescribesIt) {
  AddSmallZone();
  const Outcome run = Run({"example.com"});
  ASSERT_EQ(run.status, kExported) << run.err;
  // The order is by name with the apex first, then by type, then by id, and not the order of
  // adding: MX with id 4 comes before NS with id 1. The value joins the record's fields, so
  // preference 10 and its exchange become "10 mail.example.com.". Apex records have no `name`
  // line, and the second A record at www gets the suffix _2 to keep resource names unique.
  EXPECT_EQ(
      run.out,
      R"(# The records of the Dyn zone example.com as dyn_record resources, written by dyn-export.
# Import each one by the identifier in its comment; a plan then shows no change.

# example.com, id 4 (import MX/example.com/example.com/4)
resource "dyn_record" "apex_mx" {
  zone  = "example.com"
  type  = "MX"
  value = "10 mail.example.com."
  ttl   = "3600"
}

# Left out: example.com, id 1, NS ns1.p01.dynect.net: one of Dyn's own nameservers, which Dyn keeps.

# Left out: example.com, id 900000001, SOA: the zone's SOA record, which Dyn keeps itself.

# *.example.com, id 5 (import CNAME/example.com/*.example.com/5)
resource "dyn_record" "wildcard_cname" {
  zone  = "example.com"
  name  = "*"
  type  = "CNAME"
  value = "www.example.com."
  ttl   = "300"
}

# www.example.com, id 2 (import A/example.com/www.example.com/2)
resource "dyn_record" "www_a" {
  zone  = "example.com"
  name  = "www"
  type  = "A"
  value = "192.0.2.1"
  ttl   = "3600"
}

# www.example.com, id 3 (import A/example.com/www.example.com/3)
resource "dyn_record" "www_a_2" {
  zone  = "example.com"
  name  = "www"
  type  = "A"
  value = "192.0.2.2"
  ttl   = "3600"
}
)");
  // Five records were added and one of them is Dyn's nameserver, which leaves 4. The SOA record
  // came with the zone. The elapsed time varies, so the match stops before it.
  EXPECT_THAT(run.err, StartsWith("dyn-export: example.com: 4 records exported in "));
  EXPECT_THAT(run.err, HasSubstr("; left out: 1 SOA record, 1 of Dyn's nameservers\n"));
  // The login, the listing, one read for each record but the SOA, and the logout.
  EXPECT_THAT(Requests(), ElementsAre("POST /REST/Session", "GET /REST/AllRecord/example.com",
                                      "GET /REST/MXRecord/example.com/example.com/4",
                                      "GET /REST/NSRecord/example.com/example.com/1",
                                      "GET /REST/CNAMERecord/example.com/*.example.com/5",
                                      "GET /REST/ARecord/example.com/www.example.com/2",
                                      "GET /REST/ARecord/example.com/www.example.com/3",
                                      "DELETE /REST/Session"));
}

TEST_F(DynExportTest, IntoAFolderItWritesTheResourcesTheirImportsAndTheirData) {
  AddSmallZone();
  // NS is selected here, yet its record is still left out because it belongs to Dyn. Selecting a
  // type does not override that rule.
  const Outcome run = Run({"example.com", "--out", dir_.string(), "--include-types", "a,ns"});
  ASSERT_EQ(run.status, kExported) << run.err;
  EXPECT_THAT(run.out, IsEmpty());
  EXPECT_THAT(Entries(), UnorderedElementsAre("records.vn", "imports.txt", "export.json"));
  EXPECT_EQ(Read(dir_ / "imports.txt"),
            "dyn_record.www_a A/example.com/www.example.com/2\n"
            "dyn_record.www_a_2 A/example.com/www.example.com/3\n");
  // "left_out" names the nameserver but not the records of types that were not selected; those
  // appear only as a number in the summary.
  EXPECT_EQ(Read(dir_ / "export.json"), R"({
  "zone": "example.com",
  "records": [
    {"address":"dyn_record.www_a","id":"2","import_id":"A/example.com/www.example.com/2","fqdn":"www.example.com","attributes":{"zone":"example.com","name":"www","type":"A","value":"192.0.2.1","ttl":"3600"}},
    {"address":"dyn_record.www_a_2","id":"3","import_id":"A/example.com/www.example.com/3","fqdn":"www.example.com","attributes":{"zone":"example.com","name":"www","type":"A","value":"192.0.2.2","ttl":"3600"}}
  ],
  "left_out": [
    {"id":"1","fqdn":"example.com","type":"NS","value":"ns1.p01.dynect.net","reason":"one of Dyn's own nameservers, which Dyn keeps"}
  ]
}
)");
  EXPECT_THAT(Read(dir_ / "records.vn"), HasSubstr("resource \"dyn_record\" \"www_a_2\" {"));
  EXPECT_THAT(Read(dir_ / "records.vn"), Not(HasSubstr("apex_mx")));
  // Types not selected are not read.
  EXPECT_THAT(Requests(), Not(Contains(HasSubstr("MXRecord"))));
  // The zone holds six records with its SOA: two A records exported, one nameserver left out, and
  // MX, CNAME and SOA not selected, which makes the 3.
  EXPECT_THAT(run.err, HasSubstr("left out: 1 of Dyn's nameservers, 3 of types not selected"));
}

TEST_F(DynExportTest, AnUnchangedZoneExportsToTheSameBytes) {
  AddSmallZone();
  // Each run logs in anew, so nothing that belongs to a session or to the clock may reach the
  // output. Only standard output is compared, because the summary on standard error contains the
  // elapsed time.
  const Outcome first = Run({"example.com", "--name-style", "fqdn"});
  const Outcome second = Run({"example.com", "--name-style", "fqdn"});
  ASSERT_EQ(first.status, kExported) << first.err;
  EXPECT_EQ(first.out, second.out);
  // The fqdn style builds the name from the full domain name with its dots turned into
  // underscores, then adds the type and the number.
  EXPECT_THAT(first.out, HasSubstr(R"("www_example_com_a_2")"));
}

TEST_F(DynExportTest, AFailureIsOneLineWithStatusOneAndLeavesTheFolderAsItWas) {
  AddSmallZone();
  // `env` holds only the variables that differ from the working environment, and `err` is the
  // whole of standard error, final newline included, so any extra output fails the case.
  struct Case {
    std::string what;
    std::map<std::string, std::string> env;
    std::string zone = "example.com";
    std::string err;
  };
  // The first case sets the login variables to empty strings, which count as not set. The others
  // fail at the login, at the lookup of the zone, and on the URL's scheme.
  const Case cases[] = {
      {"no login",
       {{"DYN_USERNAME", ""}, {"DYN_PASSWORD", ""}},
       "example.com",
       "dyn-export: no Dyn login: set DYN_USERNAME (the Dyn user name) and DYN_PASSWORD (that "
       "user's password) in the environment\n"},
      {"a refused login",
       {{"DYN_PASSWORD", "wrong"}},
       "example.com",
       "dyn-export: cannot log in to Dyn as alice of customer acme: Dyn answered 401 "
       "Unauthorized: login: Credentials you entered did not match those in our database. "
       "Please try again\n"},
      {"a zone Dyn does not have",
       {},
       "example.org",
       "dyn-export: Dyn has no zone example.org for customer acme\n"},
      {"an API URL that is not https",
       {{"DYN_API_URL", "http://127.0.0.1:1/REST"}},
       "example.com",
       "dyn-export: cannot log in to Dyn as alice of customer acme: The Dyn API URL "
       "\"http://127.0.0.1:1/REST\" is not an https:// URL; the client refuses to send "
       "credentials in the clear\n"},
  };
  const testing_vn::MapEnvironment base = env_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts again from the working environment, or the wrong password of one case would spoil
    // those after it.
    env_ = base;
    for (const auto& [name, value] : c.env) env_.Set(name, value);
    // Laid down afresh for each case, so that a folder damaged by one case does not fail the next.
    WriteEarlierExport();
    const Outcome run = Run({c.zone, "--out", dir_.string()});
    EXPECT_EQ(run.status, kFailed);
    EXPECT_EQ(run.err, c.err);
    ExpectEarlierExportKept();
  }
}

TEST_F(DynExportTest, AReadThatFailsHalfwayWritesNothing) {
  AddSmallZone();
  dyn_emulator::FaultBehaviour fault;
  fault.match.endpoint = dyn_emulator::Endpoint::kRecordRead;
  // The path is a pattern that picks out the A record with id 3. Its read comes last in the
  // request order, after the other four have succeeded, so the export already holds most of its
  // data when it fails.
  fault.match.path = "/REST/ARecord/.*/3";
  fault.status = 503;
  fault.body = "try later";
  // Checked so that a fault the emulator did not accept is reported here and not as a puzzling
  // success of the export.
  ASSERT_TRUE(emulator_->AddFault(fault).has_value());
  WriteEarlierExport();
  const Outcome run = Run({"example.com", "--out", dir_.string()});
  EXPECT_EQ(run.status, kFailed);
  EXPECT_EQ(run.err,
            "dyn-export: cannot read the A record www.example.com (id 3): server responded with "
            "503 Service Unavailable: try later\n");
  ExpectEarlierExportKept();
  EXPECT_EQ(Requests().back(), "DELETE /REST/Session");  // logged out all the same
}

TEST_F(DynExportTest, AnInterruptEndsTheExportAtOnceAndWritesNothing) {
  AddSmallZone();
  dyn_emulator::FaultBehaviour stall;
  // No path is given, so the stall applies to record reads in general, while the login, the
  // listing and the logout are still answered.
  stall.match.endpoint = dyn_emulator::Endpoint::kRecordRead;
  stall.kind = dyn_emulator::FaultKind::kStall;
  stall.stall = std::chrono::seconds(30);
  ASSERT_TRUE(emulator_->AddFault(stall).has_value());
  // The thread and the signal given to Run share this one object: cancelling it in the thread is
  // what the running export notices.
  auto cancellation = std::make_shared<base::Cancellation>();
  auto stop = std::make_shared<dynapi::CancellationSignal>(cancellation);
  std::thread interrupt([cancellation] {
    // The delay gives the export time to log in and get stuck in a read. A cancellation before the
    // login would leave no session for the last check to see ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancellation->Cancel();
  });
  WriteEarlierExport();
  const Outcome run = Run({"example.com", "--out", dir_.string()}, false, stop);
  // The thread must be joined before it goes out of scope, since destroying a joinable std::thread
  // ends the process. Keep fatal assertions, which return early, out of the lines between its
  // start and this one.
  interrupt.join();
  EXPECT_EQ(run.status, kInterrupted);
  EXPECT_EQ(run.err, "dyn-export: interrupted; nothing was written\n");
  ExpectEarlierExportKept();
  EXPECT_EQ(Requests().back(), "DELETE /REST/Session");  // the session ended all the same
}

TEST_F(DynExportTest, DynsRateLimitIsWaitedOutWithAWarningOrEndsTheExportInOneLine) {
  AddSmallZone();
  // Every third request of the account opens a second of 429s, with a Retry-After of a second.
  emulator_->SetRateLimit({.every = 3, .seconds = std::chrono::seconds(1), .retry_after = true});
  // An export of this zone takes eight requests, so the limit is sure to strike. The run must wait
  // and repeat the refused request, which the complete output then confirms.
  const Outcome waited = Run({"example.com"});
  EXPECT_EQ(waited.status, kExported) << waited.err;
  EXPECT_THAT(waited.err, HasSubstr("dyn-export: warning: Dyn answered 429 Too Many Requests to "));
  EXPECT_THAT(waited.err, HasSubstr("dyn-export: example.com: 4 records exported in "));
  EXPECT_THAT(waited.out, HasSubstr(R"(resource "dyn_record" "www_a_2" {)"));

  // With no time allowed for waiting, the first 429 is final and becomes the error of the step it
  // hit.
  env_.Set("DYN_API_RATE_LIMIT_WAIT", "0");
  emulator_->SetRateLimit({.every = 1, .seconds = std::chrono::seconds(30)});
  WriteEarlierExport();
  const Outcome refused = Run({"example.com", "--out", dir_.string()});
  EXPECT_EQ(refused.status, kFailed);
  // The message names the listing, so the login before it got through even with a limit that
  // strikes at every request.
  EXPECT_EQ(refused.err, "dyn-export: cannot list the zone example.com: too many requests\n");
  ExpectEarlierExportKept();
}

TEST_F(DynExportTest, VerboseTracesEachRequestAndQuietSaysNothingOnSuccess) {
  AddSmallZone();
  const Outcome verbose = Run({"example.com", "--verbose"});
  EXPECT_THAT(verbose.err, HasSubstr("Making GET request to \"" + emulator_->BaseURL() +
                                     "/AllRecord/example.com\""));
  EXPECT_THAT(verbose.err, HasSubstr("Making POST request to"));  // the login too
  // The login request carries the password, so the trace must show the request without giving that
  // away.
  EXPECT_THAT(verbose.err, Not(HasSubstr("s3cret")));

  const Outcome quiet = Run({"example.com", "--quiet"});
  EXPECT_EQ(quiet.status, kExported);
  // Quiet drops the summary line as well, not just the progress and the trace.
  EXPECT_THAT(quiet.err, IsEmpty());

  const Outcome normal = Run({"example.com"});
  // The default level stays between the two: it prints the summary but no request lines.
  EXPECT_THAT(normal.err, Not(HasSubstr("Making")));
}

TEST_F(DynExportTest, ATerminalSeesTheProgressLineReplacedByTheSummary) {
  AddSmallZone();
  const Outcome run = Run({"example.com"}, /*terminal=*/true);
  ASSERT_EQ(run.status, kExported);
  // The carriage return moves back to the start of the line so that each update overwrites the
  // last. The total is 5 because the nameserver is read before it is left out, whereas the SOA
  // record is not read at all.
  EXPECT_THAT(run.err, StartsWith("\rdyn-export: example.com: 0 of 5 records read"));
  EXPECT_THAT(run.err, HasSubstr("5 of 5 records read"));
  // The captured text keeps what a terminal would overwrite, so the summary is found after its own
  // carriage return. Only the summary needs the closing newline.
  EXPECT_THAT(run.err, AllOf(HasSubstr("\rdyn-export: example.com: 4 records exported in "),
                             ::testing::EndsWith("\n")));
}

TEST_F(DynExportTest, UsageErrorsPointToTheHelp) {
  // A is a known type and WKS is not, so the message must name WKS alone.
  const Outcome run = Run({"example.com", "--include-types", "A,WKS"});
  EXPECT_EQ(run.status, kUsageError);
  EXPECT_THAT(run.err, StartsWith("dyn-export: WKS is no record type that dyn_record manages ("));
  // Unlike the failures with status kFailed, a usage error adds a second line that points to the
  // help.
  EXPECT_THAT(run.err, ::testing::EndsWith(")\nTry 'dyn-export --help'.\n"));
  // The types are checked before the login, so a mistyped option costs no request to Dyn.
  EXPECT_THAT(Requests(), IsEmpty());

  const Outcome help = Run({"--help"});
  // Help counts as success and goes to standard output, not to standard error.
  EXPECT_EQ(help.status, kExported);
  EXPECT_THAT(help.out, StartsWith("usage: dyn-export ZONE [options]\n"));
}

}  // namespace
}  // namespace dyn_export
