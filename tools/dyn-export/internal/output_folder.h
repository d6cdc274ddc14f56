// The files of an export, written so that a folder never holds a part of one: each file is
// written into a private staging folder inside the output folder, and only once every file is
// complete are they renamed into place, replacing the files of an earlier export. An export
// that fails (or is never committed) leaves the output folder as it was.
//
// Not thread-safe: one thread writes an export.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace dyn_export::internal {

class OutputFolder {
 public:
  // Makes `dir` (and the folders above it) when missing, and the staging folder in it. Fails
  // with the folder and the reason.
  static base::Result<std::unique_ptr<OutputFolder>> Open(const std::filesystem::path& dir);
  // Removes the staging folder with whatever is still in it.
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // A new file `name` in the staging folder, open for writing; it lives as long as the folder.
  base::Result<std::ostream*> Create(const std::string& name);
  // The path `name` will have once committed, for messages.
  std::string FinalPath(const std::string& name) const;
  // Closes every file, fails if one of them could not be written whole, and otherwise renames
  // them into the output folder in the order they were created.
  base::Status Commit();

 private:
  OutputFolder(std::filesystem::path dir, std::filesystem::path staging);

  struct File {
    std::string name;
    std::ofstream stream;
  };

  std::filesystem::path dir_;
  std::filesystem::path staging_;
  std::vector<std::unique_ptr<File>> files_;
};

}  // namespace dyn_export::internal
