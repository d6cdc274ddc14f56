// What a decoded value costs in memory, per element of a large list: the bytes held from the
// heap once DecodeMsgpack (or DecodeValueJSON) has returned, divided by the element count. A
// request of a few megabytes of one-byte elements (nils, small integers, empty strings) must not
// grow into gigabytes. The figure is the counter `heap_bytes_per_element`; the time is beside it.
//
// Memory is counted by replacing the global allocation functions of this program: every block
// is counted with the size the allocator really reserves for it (malloc_usable_size), so
// per-block overhead is in the figure.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "values/data_type.h"
#include "values/data_value.h"
#include "values/msgpack.h"
#include "values/value_json.h"

namespace {

std::atomic<int64_t> g_live_bytes{0};

void* countedAlloc(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_live_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void countedFree(void* p) {
  if (p == nullptr) return;
  g_live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return countedAlloc(size); }
void* operator new[](size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }

namespace {

using values::DataType;
using values::DataValue;

constexpr int64_t kElements = 1'000'000;

// An array32 header for `n` elements followed by `n` copies of `element`.
std::string msgpackArray(int64_t n, std::string_view element) {
  std::string out;
  out.reserve(5 + static_cast<size_t>(n) * element.size());
  out += '\xdd';
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
  for (int64_t i = 0; i < n; ++i) out += element;
  return out;
}

std::string jsonArray(int64_t n, std::string_view element) {
  std::string out = "[";
  for (int64_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += element;
  }
  out += ']';
  return out;
}

template <class Decode>
void measure(benchmark::State& state, const Decode& decode) {
  int64_t held = 0;
  for (auto _ : state) {
    const int64_t before = g_live_bytes.load();
    auto value = decode();
    held = g_live_bytes.load() - before;
    if (!value) state.SkipWithError(value.error().message().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.counters["heap_bytes_per_element"] =
      static_cast<double>(held) / static_cast<double>(kElements);
}

void BM_MsgpackList(benchmark::State& state, std::string_view element, const DataType& type) {
  const std::string bytes = msgpackArray(kElements, element);
  measure(state, [&] { return values::DecodeMsgpack(bytes, DataType::List(type)); });
}

void BM_JSONList(benchmark::State& state, std::string_view element, const DataType& type) {
  const std::string text = jsonArray(kElements, element);
  measure(state, [&] { return values::DecodeValueJSON(text, DataType::List(type)); });
}

const std::string_view kNil("\xc0", 1);
const std::string_view kUnknown("\xd4\x00\x00", 3);
const std::string_view kZero("\x00", 1);
const std::string_view kEmptyString("\xa0", 1);
// The shortest element that needs a node of its own.
const std::string_view kOneLetter(
    "\xa1"
    "a",
    2);

BENCHMARK_CAPTURE(BM_MsgpackList, nulls_of_string, kNil, DataType::String())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MsgpackList, nulls_of_list_of_string, kNil, DataType::List(DataType::String()))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MsgpackList, unknowns_of_string, kUnknown, DataType::String())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MsgpackList, zeros, kZero, DataType::Number())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MsgpackList, empty_strings, kEmptyString, DataType::String())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MsgpackList, one_letter_strings, kOneLetter, DataType::String())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JSONList, nulls_of_string, "null", DataType::String())
    ->Unit(benchmark::kMillisecond);

}  // namespace
