// The multi-error: several errors combined into one Error, in the order they were found. Its
// message lists them all:
//
//   1 error occurred:
//   	* first
//
//   2 errors occurred:
//   	* first
//   	* second
//
// (each item line starts with a tab, and the text ends with an empty line). The entries ride on
// the combined error as its detail (MultiError), so a combined error appended to another one
// adds its entries, never a nested list.
#pragma once

#include <optional>
#include <vector>

#include "base/error.h"

namespace base {

// The detail of a combined error: its entries, none of them combined itself.
class MultiError final : public ErrorDetail {
 public:
  explicit MultiError(std::vector<Error> errors) : errors_(std::move(errors)) {}
  const std::vector<Error>& Errors() const { return errors_; }

 private:
  std::vector<Error> errors_;
};

// Adds `err` to the combined error `into`. A combined `into` keeps its entries; any other error
// in `into` becomes the first entry; an empty `into` starts a new list. A combined `err` adds
// each of its entries.
void AppendError(std::optional<Error>& into, const Error& err);
// The same for a Status: a success adds nothing.
void AppendError(std::optional<Error>& into, const Status& status);

// Success when nothing was gathered, else the combined error.
Status ErrorOrNil(const std::optional<Error>& errors);

}  // namespace base
