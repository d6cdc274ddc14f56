// Reading an answer of the Dyn API into the client's JSON tree: an object of many keys and a
// listing of many record paths, each by the client's reader (ParseJSON) and, as the baseline,
// by the JSON library's own parser into the same ordered tree. The library's parser finds each
// new key of an ordered object by a linear search and copies the members as the object grows,
// so its time grows with the square of the keys; the client's grows with n log n.
#include <string>

#include <benchmark/benchmark.h>

#include "dynapi/json_fields.h"

namespace {

std::string objectOfKeys(int64_t keys) {
  std::string text = R"({"status":"success","data":{)";
  for (int64_t i = 0; i < keys; ++i) {
    if (i > 0) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}}";
}

std::string listingOf(int64_t records) {
  std::string text = R"({"status":"success","data":[)";
  for (int64_t i = 0; i < records; ++i) {
    if (i > 0) text += ',';
    text += "\"/REST/ARecord/example.com/www.example.com/" + std::to_string(i) + "\"";
  }
  return text + "]}";
}

template <std::string (*Text)(int64_t)>
void BM_ClientReader(benchmark::State& state) {
  const std::string text = Text(state.range(0));
  for (auto _ : state) {
    auto tree = dynapi::ParseJSON(text);
    if (!tree) state.SkipWithError(tree.error().message().c_str());
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

template <std::string (*Text)(int64_t)>
void BM_LibraryParser(benchmark::State& state) {
  const std::string text = Text(state.range(0));
  for (auto _ : state) {
    auto tree = dynapi::Json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ClientReader<objectOfKeys>)->Arg(1000)->Arg(10000)->Arg(40000);
BENCHMARK(BM_LibraryParser<objectOfKeys>)->Arg(1000)->Arg(10000)->Arg(40000);
BENCHMARK(BM_ClientReader<listingOf>)->Arg(1000)->Arg(40000);
BENCHMARK(BM_LibraryParser<listingOf>)->Arg(1000)->Arg(40000);

}  // namespace

BENCHMARK_MAIN();
