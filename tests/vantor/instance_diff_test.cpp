/*
 * Applies hand-built diffs to flat prior states under one shared schema and compares the planned
 * flat map, then covers the diff's flags, accessors, locking and element counting. Test data flows
 * from Entry rows through diffOf into an InstanceDiff, whose Apply takes the prior map and the
 * schema and yields a new map or a conflict error. Expected maps go through withEmptyBlocks, since
 * results carry a count for blocks even when there are none.
 */
#include "vantor/instance_diff.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "testing/matchers.h"

namespace vantor {
namespace {

using configs::configschema::Attribute;
using configs::configschema::Block;
using configs::configschema::NestedBlock;
using ::testing_vn::ErrorIs;
using ::testing_vn::IsOkAndHolds;
using values::DataType;

// Text that marks a value as not yet known, used both in prior states and in expected results.
const std::string U(UnknownVariableValue);

// Optional is the inverse of required, while computed is independent: attr(type, false, true), as
// used for id, is both optional and computed.
Attribute attr(DataType type, bool required = false, bool computed = false) {
  Attribute a;
  a.Type = std::move(type);
  a.Required = required;
  a.Optional = !required;
  a.Computed = computed;
  return a;
}

// A record-like schema with a list block whose elements hold a set of objects, and a set block.
Block schema() {
  const DataType opt = DataType::Object({{"k", DataType::String()}});
  // The set of objects sits inside a list block here, so its keys nest as rule.0.opts.5.k, with a
  // list index first and a set key after it.
  const Block rule({{"port", attr(DataType::Number())}, {"opts", attr(DataType::Set(opt))}}, {});
  const Block group({{"n", attr(DataType::String())}}, {});
  return Block(
      {
          {"id", attr(DataType::String(), false, true)},
          {"name", attr(DataType::String(), true)},
          {"weight", attr(DataType::Number(), true)},
          {"ttl", attr(DataType::Number())},
          {"tags", attr(DataType::Map(DataType::String()))},
          {"names", attr(DataType::List(DataType::String()))},
          {"pairs", attr(DataType::Set(opt))},
      },
      {{"rule", NestedBlock(rule, configs::configschema::NestingList)},
       {"group", NestedBlock(group, configs::configschema::NestingSet)}});
}

// Rows fill this by position, so the field order matters: {"ttl", "5", "", false, true} is a
// removal, and {"id", "", "", true} a value that is still to be computed.
struct Entry {
  std::string key;
  std::string Old;
  std::string New;
  bool computed = false;
  bool removed = false;
};

// Gives each entry its own attribute diff and leaves the destroy and taint flags at their
// defaults, so tests set those on the result.
std::unique_ptr<InstanceDiff> diffOf(const std::vector<Entry>& entries) {
  auto d = std::make_unique<InstanceDiff>();
  for (const Entry& e : entries) {
    auto a = std::make_shared<ResourceAttrDiff>();
    a->Old = e.Old;
    a->New = e.New;
    a->NewComputed = e.computed;
    a->NewRemoved = e.removed;
    d->Attributes.emplace(e.key, std::move(a));
  }
  return d;
}

// The counts every result carries for blocks (and the set of objects, applied as a block) that
// the case does not mention.
Flatmap withEmptyBlocks(Flatmap m) {
  // try_emplace leaves an existing count alone, so a case that expects "rule.#" to be "1" or
  // unknown keeps it. That also makes a second call on the same map harmless.
  m.try_emplace("rule.#", "0");
  m.try_emplace("group.#", "0");
  m.try_emplace("pairs.#", "0");
  return m;
}

TEST(InstanceDiffApply, PlansTheFlatState) {
  const struct {
    const char* name;
    // Set elements are keyed by a number that is not a position, such as 11 in group.11.n, while
    // list elements use their index.
    Flatmap prior;
    // Old must agree with the prior value unless one of the two is unknown. A diff may name only
    // the count: lowering rule.# from 3 to 1 drops rule.1 and rule.2 without entries for them.
    std::vector<Entry> diff;
    // Absent values differ by type: with no prior and no diff, the required string name becomes
    // "", but the required number weight gets no key. A list of strings is filled up to its count,
    // so names.# of 3 with entries 0 and 2 gains names.1 as "". An unknown count replaces the
    // elements, leaving just the count key. For a set block with a diff, elements named and not
    // removed remain: 11 stays, 22 goes and 33 arrives, so the count is still 2.
    Flatmap want;
  } kCases[] = {
      {"new instance",
       {},
       {{"name", "", "www"}, {"ttl", "", "300"}, {"id", "", "", true}},
       withEmptyBlocks({{"id", U}, {"name", "www"}, {"ttl", "300"}})},
      {"id is always the prior one",
       {{"id", "abc"}, {"name", "www"}, {"weight", "1"}},
       {{"id", "abc", "zzz"}},
       withEmptyBlocks({{"id", "abc"}, {"name", "www"}, {"weight", "1"}})},
      {"a computed id is unknown even with a prior one",
       {{"id", "abc"}, {"name", "www"}},
       {{"id", "abc", "", true}},
       {{"id", U}, {"name", "www"}}},
      {"a new instance has an unknown id and an empty required string",
       {},
       {},
       withEmptyBlocks({{"id", U}, {"name", ""}})},
      {"unknown prior value does not conflict",
       {{"id", "x"}, {"name", U}},
       {{"name", "b", "c"}},
       withEmptyBlocks({{"id", "x"}, {"name", "c"}})},
      {"removed and emptied attributes",
       {{"id", "x"}, {"ttl", "5"}},
       {{"ttl", "5", "", false, true}, {"name", "", ""}},
       withEmptyBlocks({{"id", "x"}, {"name", ""}})},
      {"list block shrinks to its count",
       {{"id", "x"},
        {"name", "n"},
        {"rule.#", "3"},
        {"rule.0.port", "1"},
        {"rule.1.port", "2"},
        {"rule.2.port", "3"}},
       {{"rule.#", "3", "1"}},
       {{"id", "x"},
        {"name", "n"},
        {"rule.#", "1"},
        {"rule.0.port", "1"},
        {"rule.0.opts.#", "0"},
        {"group.#", "0"}}},
      {"set block keeps the elements the diff names",
       {{"id", "x"}, {"name", "n"}, {"group.#", "2"}, {"group.11.n", "a"}, {"group.22.n", "b"}},
       {{"group.#", "2", "2"},
        {"group.11.n", "a", "a"},
        {"group.22.n", "b", "", false, true},
        {"group.33.n", "", "c"}},
       {{"id", "x"},
        {"name", "n"},
        {"rule.#", "0"},
        {"group.#", "2"},
        {"group.11.n", "a"},
        {"group.33.n", "c"}}},
      {"set block removed",
       {{"id", "x"}, {"name", "n"}, {"group.#", "1"}, {"group.11.n", "a"}},
       {{"group.#", "1", "0"}, {"group.11.n", "a", "", false, true}},
       {{"id", "x"}, {"name", "n"}, {"rule.#", "0"}, {"group.#", "0"}}},
      {"set block without a diff is kept",
       {{"id", "x"}, {"name", "n"}, {"group.#", "1"}, {"group.11.n", "a"}},
       {},
       {{"id", "x"}, {"name", "n"}, {"rule.#", "0"}, {"group.#", "1"}, {"group.11.n", "a"}}},
      {"block count not yet known",
       {{"id", "x"}, {"name", "n"}},
       {{"rule.#", "", "", true}},
       {{"id", "x"}, {"name", "n"}, {"rule.#", U}, {"group.#", "0"}}},
      {"map gains a key with a dot",
       {{"id", "x"}, {"name", "n"}, {"tags.%", "1"}, {"tags.a", "x"}},
       {{"tags.%", "1", "2"}, {"tags.b.c", "", "y"}},
       withEmptyBlocks(
           {{"id", "x"}, {"name", "n"}, {"tags.%", "2"}, {"tags.a", "x"}, {"tags.b.c", "y"}})},
      {"map emptied",
       {{"id", "x"}, {"name", "n"}, {"tags.%", "1"}, {"tags.a", "x"}},
       {{"tags.%", "1", "0"}, {"tags.a", "x", "", false, true}},
       withEmptyBlocks({{"id", "x"}, {"name", "n"}, {"tags.%", "0"}})},
      {"list of strings gets its empty elements back",
       {{"id", "x"}, {"name", "n"}},
       {{"names.#", "", "3"}, {"names.0", "", "a"}, {"names.2", "", "c"}},
       withEmptyBlocks({{"id", "x"},
                        {"name", "n"},
                        {"names.#", "3"},
                        {"names.0", "a"},
                        {"names.1", ""},
                        {"names.2", "c"}})},
      {"list shrinks",
       {{"id", "x"}, {"name", "n"}, {"names.#", "2"}, {"names.0", "a"}, {"names.1", "b"}},
       {{"names.#", "2", "1"}},
       withEmptyBlocks({{"id", "x"}, {"name", "n"}, {"names.#", "1"}, {"names.0", "a"}})},
      {"list not yet known",
       {{"id", "x"}, {"name", "n"}, {"names.#", "1"}, {"names.0", "a"}},
       {{"names.#", "1", "", true}},
       withEmptyBlocks({{"id", "x"}, {"name", "n"}, {"names.#", U}})},
      {"set of objects attribute",
       {{"id", "x"}, {"name", "n"}, {"pairs.#", "1"}, {"pairs.7.k", "a"}},
       {{"pairs.#", "1", "2"}, {"pairs.7.k", "a", "a"}, {"pairs.8.k", "", "b"}},
       withEmptyBlocks(
           {{"id", "x"}, {"name", "n"}, {"pairs.#", "2"}, {"pairs.7.k", "a"}, {"pairs.8.k", "b"}})},
      {"set of objects inside a list block keeps its keys",
       {{"id", "x"},
        {"name", "n"},
        {"rule.#", "1"},
        {"rule.0.port", "1"},
        {"rule.0.opts.#", "1"},
        {"rule.0.opts.5.k", "v"}},
       {},
       {{"id", "x"},
        {"name", "n"},
        {"rule.#", "1"},
        {"rule.0.port", "1"},
        {"rule.0.opts.#", "1"},
        {"rule.0.opts.5.k", "v"},
        {"group.#", "0"}}},
  };
  const Block block = schema();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto got = diffOf(c.diff)->Apply(&c.prior, block);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    // Wrapping every expectation again supplies counts to cases that spell out their map by hand,
    // such as the one with a computed id, which lists no counts at all.
    EXPECT_EQ(*got, withEmptyBlocks(c.want)) << base::Sprintf("%v", *got);
  }
}

TEST(InstanceDiffApply, DestroyFlagsGiveAnEmptyState) {
  const Flatmap prior = {{"id", "x"}, {"name", "n"}};
  // The diff also renames n to m, which shows that a destroy flag wins over attribute changes.
  auto d = diffOf({{"name", "n", "m"}});
  d->DestroyTainted = true;
  EXPECT_THAT(d->Apply(&prior, schema()), IsOkAndHolds(Flatmap{}));
  // Cleared first so that Destroy is tested on its own.
  d->DestroyTainted = false;
  d->Destroy = true;
  EXPECT_THAT(d->Apply(&prior, schema()), IsOkAndHolds(Flatmap{}));
}

TEST(InstanceDiffApply, NullPriorIsEmpty) {
  // A null prior plans like a new instance: the id is unknown and name comes from the diff.
  EXPECT_THAT(diffOf({{"name", "", "a"}})->Apply(nullptr, schema()),
              IsOkAndHolds(withEmptyBlocks({{"id", U}, {"name", "a"}})));
}

TEST(InstanceDiffApply, ReportsConflictsWithThePriorValue) {
  const Flatmap prior = {{"id", "x"}, {"name", "a"}, {"rule.#", "1"}, {"rule.0.port", "1"}};
  EXPECT_THAT(
      diffOf({{"name", "b", "c"}})->Apply(&prior, schema()),
      ErrorIs("diff apply conflict for name: diff expects \"b\", but prior value has \"a\""));
  // The message names the attribute by its last part, port, and not by the full key rule.0.port.
  EXPECT_THAT(
      diffOf({{"rule.0.port", "2", "3"}})->Apply(&prior, schema()),
      ErrorIs("diff apply conflict for port: diff expects \"2\", but prior value has \"1\""));
  // An unknown Old value matches whatever the prior holds, so "a" causes no conflict.
  EXPECT_THAT(diffOf({{"name", U, "c"}})->Apply(&prior, schema()), testing_vn::IsOk());
}

TEST(InstanceDiff, EmptyAndRequiresNew) {
  // The static forms accept null: a missing diff is empty and requires nothing new.
  EXPECT_TRUE(InstanceDiff::Empty(nullptr));
  EXPECT_FALSE(InstanceDiff::RequiresNew(nullptr));
  auto d = diffOf({});
  EXPECT_TRUE(d->Empty());
  // Destroying a deposed object makes the diff non-empty but does not ask for a replacement,
  // whereas tainting below does.
  d->SetDestroyDeposed(true);
  EXPECT_FALSE(d->Empty());
  EXPECT_FALSE(d->RequiresNew());
  d->SetDestroyDeposed(false);
  d->SetTainted(true);
  EXPECT_TRUE(d->RequiresNew());
  d->SetTainted(false);

  auto a = std::make_shared<ResourceAttrDiff>();
  d->SetAttribute("zone", a);
  EXPECT_FALSE(d->Empty());
  EXPECT_FALSE(d->RequiresNew());
  // The diff stores the pointer and not a copy, so a change made through a after SetAttribute is
  // seen by RequiresNew. CopyAttributes likewise copies the map but shares the attribute diffs.
  a->RequiresNew = true;
  EXPECT_TRUE(d->RequiresNew());
  EXPECT_EQ(d->GetAttribute("zone"), a);
  EXPECT_EQ(d->GetAttribute("name"), nullptr);
  EXPECT_EQ(d->CopyAttributes().at("zone"), a);
  d->DelAttribute("zone");
  EXPECT_EQ(d->GetAttributesLen(), 0u);
}

TEST(InstanceDiff, AccessorsMayRunConcurrently) {
  InstanceDiff d;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run.
    threads.emplace_back([&d, t] {
      for (int i = 0; i < 200; ++i) {
        // Thread and step together make each key unique, so 4 threads with 200 steps must leave
        // exactly 800 attributes; a lost insert would lower the count.
        d.SetAttribute(base::Sprintf("k%d.%d", t, i), std::make_shared<ResourceAttrDiff>());
        (void)d.RequiresNew();
        d.SetDestroy(i % 2 == 0);
      }
    });
  }
  // Joining first ensures that the count is read after the last insert.
  for (auto& th : threads) th.join();
  EXPECT_EQ(d.GetAttributesLen(), 800u);
}

TEST(CountFlatmapContainerValues, CountsDistinctElements) {
  // The stored count "9" is wrong on purpose, to show that elements are counted from the keys.
  // a.0.x and a.0.y share element 0 and a.1 adds another, giving 2, while ab.0 lies outside the
  // container.
  const Flatmap attrs = {{"a.#", "9"},  {"a.0.x", "1"}, {"a.0.y", "2"}, {"a.1", "3"},
                         {"ab.0", "4"}, {"m.%", "2"},   {"m.x.y", "1"}, {"m..z", "2"}};
  EXPECT_EQ(countFlatmapContainerValues("a.#", attrs), "2");
  // The count key itself is not an element; m.x.y and m..z are two, even though one has an empty
  // part after the prefix.
  EXPECT_EQ(countFlatmapContainerValues("m.%", attrs), "2");
  EXPECT_EQ(countFlatmapContainerValues("z.#", attrs), "0");
  // None of these ends in ".#" or ".%", so no container prefix can be taken from them.
  for (const char* bad : {"#", "a#", "a.x"}) {
    SCOPED_TRACE(bad);
    try {
      (void)countFlatmapContainerValues(bad, attrs);
      FAIL() << "no exception";
    } catch (const base::ProgrammingError& e) {
      EXPECT_EQ(std::string(e.what()), base::Sprintf("invalid index value %q", bad));
    }
  }
}

}  // namespace
}  // namespace vantor
