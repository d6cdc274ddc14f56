/*
 * Gathers errors one by one into an optional and checks the combined text, the entry order and the
 * conversion to a status. An empty optional means success, so gathering starts from an empty one
 * and ends with `ErrorOrNil`.
 */
#include "base/multi_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace base {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOk;

// Requires an error that carries a `MultiError` detail, since the detail is dereferenced without a
// check.
std::vector<std::string> entries(const Error& e) {
  std::vector<std::string> texts;
  for (const Error& entry : e.detail<MultiError>()->Errors()) texts.push_back(entry.message());
  return texts;
}

TEST(MultiError, NothingGatheredIsSuccess) {
  std::optional<Error> errors;
  AppendError(errors, Ok());
  EXPECT_FALSE(errors.has_value());
  EXPECT_THAT(ErrorOrNil(errors), IsOk());
}

TEST(MultiError, TextCountsAndListsTheErrors) {
  std::optional<Error> errors;
  AppendError(errors, Error("first"));
  // Even a lone error is shown in list form, with the singular heading. Reading the status leaves
  // `errors` usable for further appends.
  EXPECT_THAT(ErrorOrNil(errors), ErrorIs("1 error occurred:\n\t* first\n\n"));

  AppendError(errors, Status(Fail("second")));
  AppendError(errors, Error("third"));
  EXPECT_THAT(ErrorOrNil(errors),
              ErrorIs("3 errors occurred:\n\t* first\n\t* second\n\t* third\n\n"));
}

TEST(MultiError, CombinedErrorsSpliceFlat) {
  std::optional<Error> inner;
  AppendError(inner, Error("b"));
  AppendError(inner, Error("c"));

  // A plain error already there becomes the first entry.
  std::optional<Error> outer = Error("a");
  AppendError(outer, *inner);
  EXPECT_THAT(entries(*outer), testing::ElementsAre("a", "b", "c"));
  EXPECT_EQ(outer->message(), "3 errors occurred:\n\t* a\n\t* b\n\t* c\n\n");

  // And appending a combined error to a combined one adds its entries.
  AppendError(outer, *inner);
  // Repeated entries are kept, and `inner` is still intact after its first append.
  EXPECT_THAT(entries(*outer), testing::ElementsAre("a", "b", "c", "b", "c"));
}

}  // namespace
}  // namespace base
