/*
 * Open makes a randomly named staging folder inside the target, Create opens streams in it, and
 * Commit closes them all before it renames the first. The destructor removes the staging folder
 * whether or not Commit ran, so files not renamed by then are lost.
 */
#include "dyn-export/internal/output_folder.h"

#include <random>
#include <system_error>

#include "base/format.h"

namespace dyn_export::internal {
namespace fs = std::filesystem;
namespace {

// A name no other export running into the same folder picks.
std::string stagingName() {
  std::random_device random;
  return base::Sprintf(".dyn-export-%08x%08x", random(), random());
}

}  // namespace

base::Result<std::unique_ptr<OutputFolder>> OutputFolder::Open(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return base::Failf("cannot make the folder %s: %s", dir.string(), error.message());
  if (!fs::is_directory(dir, error)) return base::Failf("%s is no folder", dir.string());
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path staging = dir / stagingName();
    // A name already taken returns false with no error set, so the loop tries another name; a real
    // error ends it at once.
    if (fs::create_directory(staging, error)) {
      return std::unique_ptr<OutputFolder>(new OutputFolder(dir, std::move(staging)));
    }
    if (error) {
      return base::Failf("cannot write into the folder %s: %s", dir.string(), error.message());
    }
  }
  return base::Failf("cannot make a staging folder in %s", dir.string());
}

OutputFolder::OutputFolder(fs::path dir, fs::path staging)
    : dir_(std::move(dir)), staging_(std::move(staging)) {}

OutputFolder::~OutputFolder() {
  files_.clear();  // closed before they are removed
  std::error_code ignored;
  fs::remove_all(staging_, ignored);
}

base::Result<std::ostream*> OutputFolder::Create(const std::string& name) {
  auto file = std::make_unique<File>();
  file->name = name;
  file->stream.open(staging_ / name, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file->stream) return base::Failf("cannot create %s", FinalPath(name));
  // The vector holds pointers, so when it grows the streams already handed out stay where they
  // are.
  files_.push_back(std::move(file));
  return &files_.back()->stream;
}

std::string OutputFolder::FinalPath(const std::string& name) const {
  return (dir_ / name).string();
}

base::Status OutputFolder::Commit() {
  for (const auto& file : files_) {
    file->stream.close();
    // A stream's failure state sticks and close() flushes what is buffered, so this one check also
    // catches earlier failed writes. It runs for every file before any rename.
    if (!file->stream) return base::Failf("cannot write %s", FinalPath(file->name));
  }
  for (const auto& file : files_) {
    std::error_code error;
    fs::rename(staging_ / file->name, dir_ / file->name, error);
    if (error) {
      return base::Failf("cannot move %s into place: %s", FinalPath(file->name), error.message());
    }
  }
  return base::Ok();
}

}  // namespace dyn_export::internal
