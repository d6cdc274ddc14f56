// The descriptions a host shows for each setting and attribute are the words of the user
// documentation: the argument table of docs/index.md and the argument and attribute lists of
// docs/resources/record.md, read as plain text (code quotes dropped).
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dyn/provider.h"
#include "testing/fakes.h"

namespace dyn {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string plain(std::string text) {
  std::erase(text, '`');
  return text;
}

// The lines of the section of `markdown` under the heading `heading`, up to the next heading.
std::vector<std::string> section(const std::string& markdown, std::string_view heading) {
  std::vector<std::string> lines;
  std::istringstream in(markdown);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) {
      inside = line == heading;
    } else if (inside) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The words of each item "- `name` (...): text" of a list, continued on the lines indented
// under it until a nested item or a blank line.
std::map<std::string, std::string> listItems(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> items;
  std::string* current = nullptr;
  for (const std::string& line : lines) {
    if (line.starts_with("- `")) {
      const size_t name_end = line.find('`', 3);
      const size_t text_start = line.find(": ", name_end);
      current = &items[line.substr(3, name_end - 3)];
      *current = line.substr(text_start + 2);
    } else if (current != nullptr && line.starts_with("  ") && !line.starts_with("  - ")) {
      *current += " " + line.substr(2);
    } else {
      current = nullptr;
    }
  }
  for (auto& [name, text] : items) text = plain(text);
  return items;
}

// The third cell of each row "| `name` | ... | text |" of a table.
std::map<std::string, std::string> tableDescriptions(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> rows;
  for (const std::string& line : lines) {
    if (!line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) {
      cells.push_back(cell.substr(1, cell.size() - 2));
    }
    rows[plain(cells[0])] = plain(cells[2]);
  }
  return rows;
}

std::map<std::string, std::string> schemaDescriptions(const configs::configschema::Block& block) {
  std::map<std::string, std::string> descriptions;
  for (const auto& [name, attribute] : block.Attributes())
    descriptions[name] = attribute.Description;
  return descriptions;
}

class DescriptionsTest : public ::testing::Test {
 protected:
  const fs::path source_ = VN_SOURCE_DIR;
  testing_vn::MapEnvironment env_;
  std::shared_ptr<helper::schema::Provider> provider_ = dyn::Provider(env_);
};

TEST_F(DescriptionsTest, ProviderSettingsSayWhatTheArgumentTableSays) {
  const auto documented =
      tableDescriptions(section(readFile(source_ / "docs/index.md"), "## Argument reference"));
  const auto described = schemaDescriptions(helper::schema::CoreConfigSchema(provider_->Schema));
  EXPECT_EQ(described, documented);
  for (const auto& [name, text] : described) EXPECT_FALSE(text.empty()) << name;
}

TEST_F(DescriptionsTest, RecordAttributesSayWhatTheResourcePageSays) {
  const std::string page = readFile(source_ / "docs/resources/record.md");
  auto documented = listItems(section(page, "## Argument reference"));
  documented.merge(listItems(section(page, "## Attribute reference")));
  const auto described =
      schemaDescriptions(provider_->ResourcesMap.at("dyn_record").CoreConfigSchema());
  EXPECT_EQ(described, documented);
  for (const auto& [name, text] : described) EXPECT_FALSE(text.empty()) << name;
}

}  // namespace
}  // namespace dyn
