/*
 * Combines errors into one Error whose text is rebuilt from all entries at each append.
 * AppendError flattens both sides through entriesOf, so an entry list never nests.
 */
#include "base/multi_error.h"

#include <memory>
#include <string>

#include "base/format.h"

namespace base {
namespace {

std::vector<Error> entriesOf(const Error& err) {
  if (const auto* multi = err.detail<MultiError>()) return multi->Errors();
  return {err};
}

std::string multiErrorText(const std::vector<Error>& errors) {
  if (errors.size() == 1) return Sprintf("1 error occurred:\n\t* %s\n\n", errors.front().message());
  std::string items;
  for (const Error& e : errors) {
    if (!items.empty()) items += "\n\t";
    items += "* ";
    items += e.message();
  }
  return Sprintf("%d errors occurred:\n\t%s\n\n", errors.size(), items);
}

}  // namespace

void AppendError(std::optional<Error>& into, const Error& err) {
  // Both sides are copied out before into.emplace replaces the old error, so err may refer to the
  // very error held in into.
  std::vector<Error> errors;
  if (into) errors = entriesOf(*into);
  for (Error& e : entriesOf(err)) errors.push_back(std::move(e));
  // The text must be made first, since the next statement moves errors away.
  std::string text = multiErrorText(errors);
  into.emplace(std::move(text), std::make_shared<const MultiError>(std::move(errors)));
}

void AppendError(std::optional<Error>& into, const Status& status) {
  if (!status) AppendError(into, status.error());
}

Status ErrorOrNil(const std::optional<Error>& errors) {
  if (errors) return Fail(*errors);
  return Ok();
}

}  // namespace base
