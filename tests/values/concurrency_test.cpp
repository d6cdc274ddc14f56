// Values are shared between concurrent protocol calls without locks. These runs give the thread
// sanitizer something to look at: many threads reading, comparing, converting and building from
// the same values, and all of them seeing the same results.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"
#include "printers.h"
#include "values/convert.h"
#include "values/data_value.h"

namespace values {
namespace {

TEST(Concurrency, SharedValuesGiveTheSameResultsInEveryThread) {
  std::vector<DataValue> records;
  for (int i = 0; i < 64; ++i) {
    records.push_back(DataValue::Object(
        {{"name", DataValue::String("www" + std::to_string(i))},
         {"ttl", DataValue::NumberVal(*Number::Parse(std::to_string(i) + ".25"))},
         {"id", i % 3 == 0 ? DataValue::Unknown(DataType::String()) : DataValue::String("x")}}));
  }
  const DataValue list = DataValue::List(records);
  const DataType want = DataType::List(DataType::Object(
      {{"name", DataType::String()}, {"ttl", DataType::String()}, {"id", DataType::String()}}));
  const std::string expected_set = base::Sprintf("%#v", DataValue::Set(records));
  const std::string expected_converted = base::Sprintf("%#v", *ConvertValue(list, want));

  constexpr int kThreads = 8;
  std::vector<std::string> sets(kThreads), converted(kThreads);
  std::vector<int> unknown_equalities(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        sets[t] = base::Sprintf("%#v", DataValue::Set(records));
        converted[t] = base::Sprintf("%#v", *ConvertValue(list, want));
        unknown_equalities[t] = 0;
        for (const auto& record : records) {
          if (!record.Equals(record).IsKnown()) ++unknown_equalities[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(sets[t], expected_set);
    EXPECT_EQ(converted[t], expected_converted);
    EXPECT_EQ(unknown_equalities[t], 22);  // i = 0, 3, ..., 63
  }
}

}  // namespace
}  // namespace values
