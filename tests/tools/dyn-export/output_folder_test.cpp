/*
 * Exercises writing a set of files so that none appears before all are finished. Open makes the
 * folder, Create gives a stream into a staging folder inside it, and Commit moves the files into
 * place; a folder destroyed without Commit leaves the earlier files as they were. The tests work
 * on real directories below a root that each test has to itself.
 */
#include "dyn-export/internal/output_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace dyn_export::internal {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this suite that run at the same time do not
    // share a folder.
    root_ =
        fs::temp_directory_path() /
        ("dyn-export-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run may have left. The root then does not exist, so a test that needs
    // it before Open must create it.
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::vector<std::string> entries(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The temporary stream is destroyed, and so flushed and closed, at the end of the statement,
  // before the next step looks at the file.
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path root_;
};

TEST_F(OutputFolderTest, FilesAppearOnlyWhenCommittedAndReplaceEarlierOnes) {
  const fs::path dir = root_ / "a" / "b";
  auto folder = OutputFolder::Open(dir);
  ASSERT_THAT(folder, IsOk());
  write(dir / "records.vn", "earlier");
  auto records = (*folder)->Create("records.vn");
  auto imports = (*folder)->Create("imports.txt");
  ASSERT_THAT(records, IsOk());
  ASSERT_THAT(imports, IsOk());
  **records << "new records";
  **imports << "new imports";
  // Before the commit the folder holds the earlier file and the staging folder, nothing new.
  EXPECT_EQ(read(dir / "records.vn"), "earlier");
  EXPECT_THAT(entries(dir), UnorderedElementsAre("records.vn", StartsWith(".dyn-export-")));

  ASSERT_THAT((*folder)->Commit(), IsOk());
  // Destroys the folder object, after which the staging folder must be gone as well.
  folder->reset();
  EXPECT_THAT(entries(dir), UnorderedElementsAre("records.vn", "imports.txt"));
  EXPECT_EQ(read(dir / "records.vn"), "new records");
  EXPECT_EQ(read(dir / "imports.txt"), "new imports");
  EXPECT_EQ((fs::status(dir / "imports.txt").permissions() & fs::perms::others_read),
            fs::perms::others_read);
}

TEST_F(OutputFolderTest, AFolderNeverCommittedIsLeftAsItWas) {
  fs::create_directories(root_);
  write(root_ / "records.vn", "earlier");
  {
    auto folder = OutputFolder::Open(root_);
    ASSERT_THAT(folder, IsOk());
    auto records = (*folder)->Create("records.vn");
    ASSERT_THAT(records, IsOk());
    **records << "half an export";
  }
  EXPECT_THAT(entries(root_), UnorderedElementsAre("records.vn"));
  EXPECT_EQ(read(root_ / "records.vn"), "earlier");
}

TEST_F(OutputFolderTest, AFolderThatCannotBeMadeIsAnError) {
  fs::create_directories(root_);
  write(root_ / "file", "");
  // Here a plain file stands where a parent folder is needed; in the second case the path itself
  // is a plain file.
  EXPECT_THAT(OutputFolder::Open(root_ / "file" / "sub"),
              ErrorIs(StartsWith("cannot make the folder " + (root_ / "file" / "sub").string())));
  EXPECT_THAT(OutputFolder::Open(root_ / "file"),
              ErrorIs(StartsWith("cannot make the folder " + (root_ / "file").string())));
}

TEST_F(OutputFolderTest, AFileThatCannotTakeTheNewOnesPlaceFailsTheCommit) {
  auto folder = OutputFolder::Open(root_);
  ASSERT_THAT(folder, IsOk());
  // A folder with something in it takes the file's name, and a rename cannot put a file over a
  // folder.
  fs::create_directories(root_ / "records.vn" / "in-the-way");
  auto records = (*folder)->Create("records.vn");
  ASSERT_THAT(records, IsOk());
  EXPECT_THAT(
      (*folder)->Commit(),
      ErrorIs(StartsWith("cannot move " + (root_ / "records.vn").string() + " into place")));
}

}  // namespace
}  // namespace dyn_export::internal
