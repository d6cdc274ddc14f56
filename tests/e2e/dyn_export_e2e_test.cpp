// The round trip that dyn-export promises: a zone of every record type the provider supports,
// written by the real dyn-export executable, then each record imported through the real plug-in
// by the identifier in imports.txt, read, and its block from records.vn planned against the
// imported state. No record may plan a change.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "devhost/child_process.h"
#include "e2e/config_blocks.h"
#include "e2e/dyn_fixture.h"
#include "testing/record_values.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

std::string exportExecutable() {
  const char* dir = std::getenv("VN_BUILD_DIR");
  return std::string(dir == nullptr ? "." : dir) + "/tools/dyn-export/dyn-export";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

class DynExportE2eTest : public DynE2eTest {
 protected:
  void SetUp() override {
    DynE2eTest::SetUp();
    dir_ = fs::temp_directory_path() / ("dyn-export-e2e-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    DynE2eTest::TearDown();
  }

  void Add(const std::string& name, const std::string& type, const std::string& rdata,
           int64_t ttl) {
    const std::string fqdn = name.empty() ? std::string(kZone) : name + "." + std::string(kZone);
    auto added =
        emulator_->AddRecord(std::string(kZone), fqdn, type, nlohmann::json::parse(rdata), ttl);
    ASSERT_TRUE(added.has_value()) << type << " " << rdata << ": " << added.error().message();
    ++added_;
  }

  // Every value of every supported type, those of one type at one name (so that names hold
  // several records), CNAMEs each at a name of its own, and the usual records at the apex and at
  // one name of several types. Dyn's own nameserver is added too, and left out by the export.
  void AddZoneOfEveryType() {
    std::map<std::string, int> cnames;
    int64_t ttl = 60;
    for (const testing_vn::RecordValueCase& c : testing_vn::RecordValueCases()) {
      if (c.type == "SOA") continue;  // a zone has exactly one, which Dyn keeps
      const std::string name =
          c.type == "CNAME" ? "alias-" + std::to_string(++cnames[c.type]) : "t-" + lower(c.type);
      Add(name, c.type, c.rdata, ttl++);
      types_.insert(c.type);
    }
    Add("", "MX", R"({"preference":10,"exchange":"mail.example.com."})", 3600);
    Add("", "MX", R"({"preference":20,"exchange":"backup.example.net"})", 3600);
    Add("", "TXT", R"({"txtdata":"v=spf1 ${not-a-template} %{nor-this} -all"})", 300);
    Add("", "NS", R"({"nsdname":"ns1.example.net."})", 86400);
    Add("mixed", "A", R"({"address":"192.0.2.7"})", 300);
    Add("mixed", "AAAA", R"({"address":"2001:db8::7"})", 300);
    Add("mixed", "TXT", R"({"txtdata":"say \"hi\" \\ to\ta\nline ü"})", 300);
    Add("*.mixed", "A", R"({"address":"192.0.2.8"})", 300);
    Add("", "NS", R"({"nsdname":"ns1.p01.dynect.net"})", 86400);
    --added_;  // Dyn's own
  }

  // Runs the dyn-export executable into dir_ and returns its standard error.
  std::string RunExport() {
    devhost::SpawnOptions options;
    options.executable = exportExecutable();
    options.arguments = {std::string(kZone), "--out", dir_.string()};
    options.environment = {
        "DYN_API_URL=" + emulator_->BaseURL(), "DYN_API_CA_FILE=" + emulator_->CAFile(),
        "DYN_CUSTOMER_NAME=" + std::string(kCustomer), "DYN_USERNAME=" + std::string(kUser),
        "DYN_PASSWORD=" + std::string(kPassword)};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) {
        options.environment.push_back(std::string(name) + "=" + value);
      }
    }
    auto child = devhost::ChildProcess::Spawn(options);
    EXPECT_TRUE(child.has_value()) << child.error().message();
    if (!child) return "";
    const auto status = (*child)->WaitForExit(std::chrono::seconds(120));
    EXPECT_TRUE((*child)->WaitForOutputClosed(kTimeout));
    EXPECT_EQ(status, devhost::ExitStatus::Code(0)) << (*child)->StandardError();
    EXPECT_THAT((*child)->StandardOutput(), IsEmpty());
    return (*child)->StandardError();
  }

  // imports.txt: address -> import identifier.
  std::map<std::string, std::string> Imports() const {
    std::map<std::string, std::string> imports;
    std::istringstream lines(readFile(dir_ / "imports.txt"));
    for (std::string address, id; lines >> address >> id;) {
      EXPECT_TRUE(imports.emplace(address, id).second) << "imported twice: " << address;
    }
    return imports;
  }

  // What goes wrong for the record of `block` when the host adopts it; empty when nothing does.
  std::string Adopt(const ConfigBlock& block, const std::string& id) {
    const auto imported = Import(id);
    if (!ErrorSummaries(imported.diagnostics).empty() || imported.imported.size() != 1) {
      return "import " + id + ": " + ::testing::PrintToString(ErrorSummaries(imported.diagnostics));
    }
    const auto read = Read({*imported.imported[0].state.value, imported.imported[0].private_data});
    if (!read.new_state.ok() || !ErrorSummaries(read.diagnostics).empty()) {
      return "read " + id + ": " + ::testing::PrintToString(ErrorSummaries(read.diagnostics));
    }
    const Instance current{*read.new_state.value, read.response.private_()};
    const values::DataValue config = Record(AttributesJSON(block));
    auto validated = provider_->ValidateResourceTypeConfig(kRecord, config);
    if (!validated || validated->HasErrors()) {
      return "validate: " + (validated
                                 ? ::testing::PrintToString(ErrorSummaries(validated->diagnostics))
                                 : validated.error().message());
    }
    const auto plan = Plan(current, config);
    if (!ErrorSummaries(plan.diagnostics).empty()) {
      return "plan: " + ::testing::PrintToString(ErrorSummaries(plan.diagnostics));
    }
    if (plan.response.planned_state().msgpack() != Msgpack(current.state) ||
        !plan.requires_replace.empty()) {
      return "plans a change: " + ::testing::PrintToString(*plan.planned_state.value) +
             " against " + ::testing::PrintToString(current.state);
    }
    return "";
  }

  fs::path dir_;
  int added_ = 0;
  std::set<std::string> types_;
};

TEST_F(DynExportE2eTest, AfterTheImportsAPlanOfTheExportedZoneShowsNoChange) {
  AddZoneOfEveryType();
  ASSERT_GE(added_, 50);
  const std::string err = RunExport();
  EXPECT_THAT(err, HasSubstr(base::Sprintf("%d records exported", added_)));
  EXPECT_THAT(err, HasSubstr("left out: 1 SOA record, 1 of Dyn's nameservers"));

  auto blocks = ParseConfigBlocks(readFile(dir_ / "records.vn"));
  ASSERT_TRUE(blocks.has_value()) << blocks.error().message();
  ASSERT_THAT(*blocks, SizeIs(added_));
  const std::map<std::string, std::string> imports = Imports();
  ASSERT_THAT(imports, SizeIs(added_));

  std::set<std::string> exported_types;
  std::vector<std::string> faults;
  for (const ConfigBlock& block : *blocks) {
    ASSERT_EQ(block.keyword, "resource");
    ASSERT_THAT(block.labels, SizeIs(2));
    const std::string address = block.labels[0] + "." + block.labels[1];
    const auto id = imports.find(address);
    if (id == imports.end()) {
      faults.push_back(address + ": not in imports.txt");
      continue;
    }
    for (const auto& [name, value] : block.attributes) {
      if (name == "type") exported_types.insert(value);
    }
    if (std::string fault = Adopt(block, id->second); !fault.empty()) {
      faults.push_back(address + ": " + fault);
    }
  }
  EXPECT_THAT(faults, IsEmpty());
  EXPECT_EQ(exported_types, types_) << "every supported type but SOA is exported";
}

}  // namespace
}  // namespace e2e
