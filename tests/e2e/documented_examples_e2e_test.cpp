// The configuration that docs/ and examples/ show, read from those files and sent to the real
// plug-in: every provider block must be accepted as the provider's configuration, and every
// record must validate, plan, apply at the emulator and then plan no change.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/config_blocks.h"
#include "e2e/dyn_fixture.h"
#include "values/value_json.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

const fs::path kSourceDir = VN_SOURCE_DIR;
// The pages whose examples are checked, and the fence tag of their configuration.
constexpr std::string_view kPages[] = {"docs/index.md", "docs/resources/record.md"};
constexpr std::string_view kTag = "vn";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The blocks of one text; a text that does not parse fails the test, naming `where`.
std::vector<ConfigBlock> blocksOf(std::string_view text, const std::string& where) {
  auto blocks = ParseConfigBlocks(text);
  EXPECT_TRUE(blocks.has_value()) << where << ": " << blocks.error().message();
  return blocks ? std::move(*blocks) : std::vector<ConfigBlock>();
}

std::vector<ConfigBlock> documentedBlocks() {
  std::vector<ConfigBlock> all;
  for (std::string_view page : kPages) {
    auto fences = FencedBlocks(readFile(kSourceDir / page), kTag);
    EXPECT_TRUE(fences.has_value()) << page << ": " << fences.error().message();
    if (!fences) continue;
    for (size_t i = 0; i < fences->size(); ++i) {
      auto blocks =
          blocksOf((*fences)[i], std::string(page) + ", example " + std::to_string(i + 1));
      all.insert(all.end(), blocks.begin(), blocks.end());
    }
  }
  return all;
}

std::vector<ConfigBlock> exampleFileBlocks() {
  std::vector<ConfigBlock> all;
  for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "examples")) {
    if (entry.path().extension() != ".vn") continue;
    auto blocks = blocksOf(readFile(entry.path()), entry.path().string());
    all.insert(all.end(), blocks.begin(), blocks.end());
  }
  return all;
}

std::vector<ConfigBlock> ofKeyword(const std::vector<ConfigBlock>& blocks,
                                   std::string_view keyword) {
  std::vector<ConfigBlock> found;
  std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(found),
               [&](const ConfigBlock& b) { return b.keyword == keyword; });
  return found;
}

TEST(DocumentedExamplesTest, TheExamplesFolderHoldsWhatTheDocsShow) {
  std::vector<ConfigBlock> documented = documentedBlocks();
  std::vector<ConfigBlock> files = exampleFileBlocks();
  std::sort(documented.begin(), documented.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(documented, files);
  // Only the two block kinds a user of this provider writes.
  for (const ConfigBlock& block : documented) {
    EXPECT_TRUE((block.keyword == "provider" && block.labels == std::vector<std::string>{"dyn"}) ||
                (block.keyword == "resource" && block.labels.size() == 2))
        << ::testing::PrintToString(block);
  }
  EXPECT_THAT(ofKeyword(documented, "provider"), ::testing::SizeIs(::testing::Ge(1)));
  EXPECT_THAT(ofKeyword(documented, "resource"), ::testing::SizeIs(::testing::Ge(1)));
}

using DocumentedExamplesE2eTest = DynE2eTest;

TEST_F(DocumentedExamplesE2eTest, EveryProviderBlockIsTheProvidersConfiguration) {
  const auto& provider_type = provider_->schemas()->provider.ImpliedType();
  for (const ConfigBlock& block : ofKeyword(documentedBlocks(), "provider")) {
    SCOPED_TRACE(AttributesJSON(block));
    auto config = values::DecodeValueJSON(AttributesJSON(block), provider_type);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    auto prepared = provider_->PrepareProviderConfig(*config);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
    EXPECT_THAT(ErrorSummaries(prepared->diagnostics), IsEmpty());
    ASSERT_TRUE(prepared->prepared_config.ok()) << prepared->prepared_config.error;
    for (const auto& [name, value] : block.attributes) {
      EXPECT_EQ(prepared->prepared_config.value->GetAttribute(name).AsString(), value) << name;
    }
  }
}

// What a user sees of each record: it validates, its first plan creates what it says, the apply
// makes it at Dyn, the next plan of the same configuration is no change, and it imports both
// ways as what it is. A SOA record comes with its zone: the zone's own is imported and updated
// rather than made, and Dyn keeps it.
TEST_F(DocumentedExamplesE2eTest, EveryRecordValidatesAppliesAndThenPlansNoChange) {
  for (const ConfigBlock& block : ofKeyword(documentedBlocks(), "resource")) {
    SCOPED_TRACE(::testing::PrintToString(block));
    ASSERT_EQ(block.labels.size(), 2u);
    ASSERT_EQ(block.labels[0], kRecord);
    const values::DataValue config = Record(AttributesJSON(block));

    auto validated = provider_->ValidateResourceTypeConfig(kRecord, config);
    ASSERT_TRUE(validated.has_value()) << validated.error().message();
    EXPECT_THAT(ErrorSummaries(validated->diagnostics), IsEmpty());

    if (config.GetAttribute("type").AsString() == "SOA") {
      const Instance soa = TakeZonesSOA(config);
      ASSERT_FALSE(soa.state.IsNull());
      EXPECT_EQ(soa.state.GetAttribute("value").AsString(),
                config.GetAttribute("value").AsString());
      ExpectImportsBothWays(soa, config);
      continue;
    }

    const Instance none{Null(), ""};
    const auto plan = Plan(none, config);
    EXPECT_THAT(ErrorSummaries(plan.diagnostics), IsEmpty());
    ASSERT_TRUE(plan.planned_state.ok()) << plan.planned_state.error;
    for (const auto& [name, value] : block.attributes) {
      EXPECT_EQ(plan.planned_state.value->GetAttribute(name).AsString(), value) << name;
    }

    const auto applied = Apply(none, plan, config);
    EXPECT_THAT(ErrorSummaries(applied.diagnostics), IsEmpty());
    EXPECT_TRUE(applied.new_state.ok()) << applied.new_state.error;
    if (!applied.new_state.ok() || applied.new_state.value->IsNull()) continue;
    const Instance made{*applied.new_state.value, applied.response.private_()};

    const auto again = Plan(made, config);
    EXPECT_THAT(ErrorSummaries(again.diagnostics), IsEmpty());
    ASSERT_TRUE(again.planned_state.ok()) << again.planned_state.error;
    EXPECT_EQ(Msgpack(*again.planned_state.value), Msgpack(made.state));
    EXPECT_THAT(again.requires_replace, IsEmpty());
    ExpectImportsBothWays(made, config);

    EXPECT_THAT(ErrorSummaries(Destroy(made).diagnostics), IsEmpty());
  }
  EXPECT_THAT(emulator_->Records(std::string(kZone)), IsEmpty());
}

}  // namespace
}  // namespace e2e
