/*
 * Pins how request paths are built from free text. PathSegment percent-encodes one segment or
 * refuses it; EndpointPath holds each segment to the same rules and joins the results with
 * slashes. Both answer a result, so a refused segment surfaces as an error and not as a path.
 */
#include "dynapi/internal/endpoint.h"

#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace dynapi {

using dynapi::internal::EndpointPath;
using dynapi::internal::PathSegment;
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;

TEST(PathSegmentTest, EncodesEverythingThatCouldLeaveTheSegment) {
  const struct {
    std::string_view value;
    std::string_view encoded;
  } kCases[] = {
      {"www.example.com", "www.example.com"},
      {"*.example.com", "*.example.com"},
      {"a-b_c~d!$&'()*+,;=", "a-b_c~d!$&'()*+,;="},
      {"", ""},
      {"a/b", "a%2Fb"},
      {"../ARecord", "..%2FARecord"},
      {"x?y#z", "x%3Fy%23z"},
      {"100%", "100%25"},
      {"two words\t\n", "two%20words%09%0A"},
      {"user@host:1", "user%40host%3A1"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"...", "..."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_THAT(PathSegment(c.value), IsOkAndHolds(std::string(c.encoded)));
  }
}

TEST(PathSegmentTest, DotSegmentsAreRefused) {
  EXPECT_THAT(PathSegment("."),
              ErrorIs(R"(Cannot use "." as a path segment of a Dyn API request)"));
  // One refused segment, here the third of four, fails the whole path.
  EXPECT_THAT(EndpointPath({"ARecord", "example.com", "..", "1"}),
              ErrorIs(R"(Cannot use ".." as a path segment of a Dyn API request)"));
}

TEST(EndpointPathTest, JoinsEncodedSegmentsKeepingEmptyOnes) {
  // The empty third segment keeps its slash, so "12" stays in fourth place.
  EXPECT_THAT(EndpointPath({"ARecord", "example.com", "", "12"}),
              IsOkAndHolds(std::string("ARecord/example.com//12")));
  // The inner slash is encoded before joining, so the path still has two segments.
  EXPECT_THAT(EndpointPath({"A/Record", "z"}), IsOkAndHolds(std::string("A%2FRecord/z")));
}

}  // namespace
}  // namespace dynapi
