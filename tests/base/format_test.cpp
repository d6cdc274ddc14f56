/*
 * Checks the Go-style formatter by comparing whole output strings for built-in kinds, containers,
 * quoting, errors and a custom type. `Point` joins in through its own `GoFormat` overload, which
 * the formatter calls with the parsed verb and flags. The last tests cover calls whose arguments
 * do not fit the format, and error values built from formatted text.
 */
#include "base/format.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

struct Point {
  int x = 0;
  int y = 0;
};

// Found by argument-dependent lookup, so it must live in the namespace of `Point`. It answers 'T'
// with the type name, the sharp flag with a source-like literal, and treats other verbs alike,
// appending to `out` instead of replacing it.
void GoFormat(std::string& out, const Point& p, const FormatSpec& spec) {
  if (spec.verb == 'T') {
    out += "main.Point";
  } else if (spec.sharp) {
    out += Sprintf("main.Point{X:%d, Y:%d}", p.x, p.y);
  } else {
    out += Sprintf("{%d %d}", p.x, p.y);
  }
}

TEST(SprintfTest, VerbsOfBuiltInKinds) {
  // The calls run while the array is built. Among the less obvious results, in "%05d" the sign
  // counts toward the width, so -42 gives "-0042", while "%.3d" asks for at least three digits. A
  // float under "%v" turns to exponent form at 1e-5 and at 1e6, but 0.0001 and 123456.7 stay
  // plain.
  const struct {
    std::string got;
    std::string want;
  } kCases[] = {
      {Sprintf("%s|%v|%q", "a b", "a b", "a b"), "a b|a b|\"a b\""},
      {Sprintf("%#v", std::string("x\"y")), "\"x\\\"y\""},
      {Sprintf("%d %v %x %X %05d %-4d|", 42, -7, 255, 255, -42, 3), "42 -7 ff FF -0042 3   |"},
      {Sprintf("%+d|% d|%.3d|%d", 5, 5, 5, INT64_MIN), "+5| 5|005|-9223372036854775808"},
      {Sprintf("%5q|%-5q|%#5v|%3s|", "a", "b", std::string("c"), "d"),
       "  \"a\"|\"b\"  |  \"c\"|  d|"},
      {Sprintf("%t %v", true, false), "true false"},
      {Sprintf("%T %T %T %T %T", 1, int64_t{1}, 1.5, "s", true), "int int64 float64 string bool"},
      {Sprintf("%v %v %v %v", 1.0, 0.5, 1e6, 123456.7), "1 0.5 1e+06 123456.7"},
      {Sprintf("%v %v", 1e-5, 0.0001), "1e-05 0.0001"},
      {Sprintf("%.2f %6.3f %e", 3.14159, 2.5, 1234.5), "3.14  2.500 1.234500e+03"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%v", nullptr), "<nil>"},
      {Sprintf("%s", Error("boom")), "boom"},
      {Sprintf("%q", Error("boom")), "\"boom\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want);
}

TEST(SprintfTest, QuoteEscapesLikeTheHostDoes) {
  EXPECT_EQ(Quote("tab\there\n"), "\"tab\\there\\n\"");
  EXPECT_EQ(Quote("back\\slash"), "\"back\\\\slash\"");
  EXPECT_EQ(Quote(std::string("\x01\x7f", 2)), "\"\\x01\\x7f\"");
  EXPECT_EQ(Quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");            // printable: kept
  EXPECT_EQ(Quote("\xc2\xa0"), "\"\\u00a0\"");                   // no-break space
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");                         // invalid byte
  EXPECT_EQ(Quote("\xf0\x9f\x98\x80"), "\"\xf0\x9f\x98\x80\"");  // emoji: symbol
  // The plus flag restricts quoting to ASCII, so the printable letter kept above is now written as
  // an escape.
  EXPECT_EQ(Sprintf("%+q", "caf\xc3\xa9"), "\"caf\\u00e9\"");
}

TEST(SprintfTest, ListsMapsAndCustomTypes) {
  const std::vector<std::string> levels = {"TRACE", "DEBUG"};
  EXPECT_EQ(Sprintf("%v", levels), "[TRACE DEBUG]");
  EXPECT_EQ(Sprintf("%+v", levels), "[TRACE DEBUG]");
  EXPECT_EQ(Sprintf("%q", levels), "[\"TRACE\" \"DEBUG\"]");
  EXPECT_EQ(Sprintf("%#v", levels), "[]string{\"TRACE\", \"DEBUG\"}");
  EXPECT_EQ(Sprintf("%T", levels), "[]string");
  // Inserted in descending order to show that the output follows the key order.
  const std::map<std::string, int> m = {{"b", 2}, {"a", 1}};
  EXPECT_EQ(Sprintf("%v", m), "map[a:1 b:2]");
  EXPECT_EQ(Sprintf("%v %#v %T", Point{1, 2}, Point{1, 2}, Point{}),
            "{1 2} main.Point{X:1, Y:2} main.Point");
}

TEST(SprintfTest, WrongCallsShowInTheText) {
  // A mismatch is reported inside the text and never thrown: a wrong type shows the verb, the type
  // and the value, and missing or surplus arguments get their own markers.
  EXPECT_EQ(Sprintf("%d", "x"), "%!d(string=x)");
  EXPECT_EQ(Sprintf("%s", 5), "%!s(int=5)");
  EXPECT_EQ(Sprintf("%s %s", "a"), "a %!s(MISSING)");
  EXPECT_EQ(Sprintf("%s", "a", 3), "a%!(EXTRA int=3)");
  EXPECT_EQ(Sprintf("trailing %"), "trailing %!(NOVERB)");
}

TEST(SprintfTest, ErrorfAndFailfCarryTheText) {
  EXPECT_EQ(Errorf("error registering %q: %s", "provider", Error("x")).message(),
            "error registering \"provider\": x");
  // The failure converts to a result of whatever value type the caller declares.
  const Result<int> r = Failf("bad %d", 3);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "bad 3");
}

}  // namespace
}  // namespace base
