// The include directions of src/ against the table in docs/architecture.md, and the rule that no
// folder includes another folder's internal/ headers. Reads the source tree named by
// VN_SOURCE_DIR, which the build sets.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

using Table = std::map<std::string, std::set<std::string>>;  // unit -> units it may include

const fs::path kSourceDir = VN_SOURCE_DIR;

// A file that cannot be opened reads as empty text rather than failing here, so a missing table
// document surfaces later as a table with no rows, which the size and emptiness assertions catch.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows of the table: "| `unit` | `a`, `b` |".
Table readTable(const std::string& doc) {
  Table table;
  // Matches lines of exactly two cells whose first cell is one backquoted name. The heading row
  // and the dashes below it have no backquotes there and are skipped, as is a row with a third
  // cell, because the second cell may not contain a bar.
  const std::regex row(R"(^\| `([^`]+)` \|([^|]*)\|\s*$)");
  const std::regex name("`([^`]+)`");
  std::istringstream lines(doc);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    // Indexing creates the row even when its second cell names nothing, so a unit that may include
    // no other still exists in the table and later lookups by `at` find it.
    std::set<std::string>& allowed = table[m[1].str()];
    // The cell is kept in a named string because the regex iterator points into it for the whole
    // loop; a temporary would be gone after the first step.
    const std::string cell = m[2].str();
    for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it) {
      allowed.insert((*it)[1].str());
    }
  }
  return table;
}

// The longest unit covering `path` (relative to src/): a folder prefix, or the file's own stem.
std::string unitOf(const Table& table, const std::string& path) {
  // Without its extension a path can match a row for a single header and source pair:
  // "base/format.h" and "base/format.cpp" both become "base/format".
  const std::string stem = fs::path(path).replace_extension().string();
  std::string best;
  for (const auto& [unit, allowed] : table) {
    // The added slash keeps a unit from claiming a folder that merely starts with the same
    // letters, so "base" does not cover "basement/x.h".
    const bool covers = stem == unit || path.starts_with(unit + "/");
    // With rows "a" and "a/b", the path "a/b/c.h" goes to "a/b". Two covering units of equal
    // length would be the same name, so ties cannot occur. If nothing covers the path the result
    // stays empty, which callers treat as a violation.
    if (covers && unit.size() > best.size()) best = unit;
  }
  return best;
}

// The project's includes of `text` ("..." only), in order.
std::vector<std::string> includesOf(const std::string& text) {
  constexpr std::string_view kDirective = "#include \"";
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A directive counts only at the very start of a line and with a single space before the
    // quote. Preprocessor conditions are not evaluated, so includes in inactive branches are
    // listed too.
    if (!line.starts_with(kDirective)) continue;
    const size_t end = line.find('"', kDirective.size());
    if (end != std::string::npos) {
      out.push_back(line.substr(kDirective.size(), end - kDirective.size()));
    }
  }
  return out;
}

std::vector<fs::path> sourcesUnder(const fs::path& root) {
  std::vector<fs::path> out;
  // The directory iterator throws on a missing root, so a folder that does not exist must be
  // answered here with no files.
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& p = entry.path();
    if (entry.is_regular_file() && (p.extension() == ".h" || p.extension() == ".cpp")) {
      out.push_back(p);
    }
  }
  return out;
}

TEST(ArchitectureTest, TheTableIsReadable) {
  const Table table = readTable(readFile(kSourceDir / "docs/architecture.md"));
  // The row pattern silently skips what it does not match, so a changed table layout would yield
  // few or no rows; the minimum and the one known row below detect that.
  ASSERT_GE(table.size(), 10u);
  EXPECT_THAT(table.at("platform"), ::testing::ElementsAre("base"));
  for (const auto& [unit, allowed] : table) {
    for (const std::string& other : allowed) {
      // "proto" is the target name given to generated protobuf headers and has no sources in a
      // unit of its own, so it needs no row.
      EXPECT_TRUE(other == "proto" || table.contains(other))
          << unit << " may include " << other << ", which has no row";
    }
  }
}

TEST(ArchitectureTest, IncludesFollowTheLayers) {
  const Table table = readTable(readFile(kSourceDir / "docs/architecture.md"));
  ASSERT_FALSE(table.empty());
  const fs::path src = kSourceDir / "src";
  std::vector<std::string> violations;
  for (const fs::path& file : sourcesUnder(src)) {
    const std::string path = fs::relative(file, src).string();
    const std::string unit = unitOf(table, path);
    if (unit.empty()) {
      violations.push_back(path + " belongs to no unit of the table");
      continue;
    }
    for (const std::string& include : includesOf(readFile(file))) {
      std::string target;
      // A bare name is accepted only for generated protobuf headers, which count as the unit
      // "proto". Even a header in the same folder has to be included by its path.
      if (include.find('/') == std::string::npos) {
        if (!include.ends_with(".pb.h")) {
          violations.push_back(path + " includes \"" + include + "\" by bare name");
          continue;
        }
        target = "proto";
      } else {
        target = unitOf(table, include);
      }
      if (target.empty()) {
        // Includes within one unit are always allowed, so rows need not list themselves. The
        // lookup by `at` cannot throw, since `unit` was taken from the table's own keys.
        violations.push_back(path + " includes \"" + include + "\", of no unit of the table");
      } else if (target != unit && !table.at(unit).contains(target)) {
        violations.push_back(path + " (" + unit + ") includes \"" + include + "\" (" + target +
                             ")");
      }
    }
  }
  EXPECT_THAT(violations, ::testing::IsEmpty());
}

// `path` relative to the root its includes are written against: src/, tools/, or the tests'
// mirror of either.
std::string includeRelative(const std::string& path) {
  // "tests/tools/" has to be tried before "tests/": otherwise "tests/tools/x.cpp" would become
  // "tools/x.cpp" instead of "x.cpp". Paths under other roots, such as bench/, are returned whole.
  for (std::string_view root : {"src/", "tools/", "tests/tools/", "tests/"}) {
    if (path.starts_with(root)) return path.substr(root.size());
  }
  return path;
}

// Whether `path` may include the internal headers of the folder `owner` ("helper/schema/"): the
// folder itself and its tests may, and so may its benchmarks, whose folder under bench/ is the
// folder's path without slashes (bench/helperschema measures helper/schema).
bool mayIncludeInternalOf(const std::string& path, const std::string& owner) {
  if (includeRelative(path).starts_with(owner)) return true;
  std::string bench_folder = "bench/";
  for (char c : owner) {
    if (c != '/') bench_folder += c;
  }
  return path.starts_with(bench_folder + "/");
}

TEST(ArchitectureTest, OnlyAFolderAndItsTestsIncludeItsInternalHeaders) {
  std::vector<std::string> violations;
  for (std::string_view root : {"src", "tools", "tests", "bench", "fuzz"}) {
    for (const fs::path& file : sourcesUnder(kSourceDir / root)) {
      const std::string path = fs::relative(file, kSourceDir).string();
      for (const std::string& include : includesOf(readFile(file))) {
        const size_t internal = include.find("/internal/");
        if (internal == std::string::npos) continue;
        const std::string owner = include.substr(0, internal + 1);
        if (!mayIncludeInternalOf(path, owner)) {
          violations.push_back(path + " includes \"" + include + "\"");
        }
      }
    }
  }
  EXPECT_THAT(violations, ::testing::IsEmpty());
}

}  // namespace
