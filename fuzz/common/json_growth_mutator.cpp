// A custom mutator for targets whose inputs carry JSON texts (the Dyn API's answers, request
// bodies to the emulator). libFuzzer's byte mutations grow an input a few bytes at a time, so
// from small seeds they never build what the readers must bound: nesting hundreds of levels
// deep, strings of kilobytes, arrays of thousands of elements. One mutation in six here inserts
// such a value whole instead, preferably as the first member of an object or array,
// sized around the limits the readers have (64 levels, 1 KiB quoted, 4 KiB excerpts) and up to
// what the input may hold; the others are libFuzzer's own.
//
// Linked into the libFuzzer builds of the targets only; the corpus replay has no mutator.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

using Random = std::minstd_rand;

size_t pick(Random& random, size_t bound) { return bound == 0 ? 0 : random() % bound; }

// A size near one of the interesting bounds (the readers' limits, and far beyond them), or a
// small one, at most `most`.
size_t interestingSize(Random& random, size_t most) {
  static constexpr size_t kBounds[] = {63,   64,   65,   127,  128,   256,  1023,
                                       1024, 1025, 4095, 4096, 10000, 60000};
  const size_t n = random() % 4 == 0
                       ? pick(random, std::min<size_t>(most, 4096) + 1)
                       : kBounds[pick(random, std::size(kBounds))] + pick(random, 3) - 1;
  return std::min(n, most);
}

std::string nesting(Random& random, size_t room) {
  const bool objects = random() % 2 == 0;
  // A level takes two bytes as brackets, six as an object with its key; objects alternate with
  // arrays.
  const size_t depth = interestingSize(random, (room - 1) / (objects ? 4 : 2));
  std::string out;
  for (size_t i = 0; i < depth; ++i) out += objects && i % 2 == 1 ? "{\"k\":" : "[";
  out += "1";
  for (size_t i = depth; i-- > 0;) out += objects && i % 2 == 1 ? "}" : "]";
  return out;
}

std::string longString(Random& random, size_t room) {
  static constexpr const char* kUnits[] = {"a", "/", "\\n", "\\u00e9", "\xc3\xa9", "\xff", " "};
  const std::string unit = kUnits[pick(random, std::size(kUnits))];
  const size_t count = interestingSize(random, (room - 2) / unit.size());
  std::string out = "\"";
  for (size_t i = 0; i < count; ++i) out += unit;
  return out + "\"";
}

std::string longArray(Random& random, size_t room) {
  static constexpr const char* kElements[] = {
      "0", "{}", "[]", "null", "\"ab\"", "\"/REST/ARecord/example.com/www.example.com/1\""};
  const std::string element = kElements[pick(random, std::size(kElements))];
  const size_t count = interestingSize(random, room / (element.size() + 1));
  std::string out = "[";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += element;
  }
  return out + "]";
}

// Where to insert, and what goes before and after the value there so that the text stays
// JSON: just after an opening brace as a first member, or after an opening bracket as a first
// element; failing those (or now and then) anywhere, as it is.
struct Insertion {
  size_t at;
  std::string_view before;
  std::string_view after;
};

Insertion insertionPoint(Random& random, const uint8_t* data, size_t size) {
  std::vector<size_t> points;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '{' || data[i] == '[') points.push_back(i + 1);
  }
  if (points.empty() || random() % 8 == 0) return {pick(random, size + 1), "", ""};
  const size_t at = points[pick(random, points.size())];
  if (data[at - 1] == '{') return {at, "\"g\":", ","};
  return {at, "", ","};
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  Random random(seed);
  if (random() % 6 != 0 || max_size <= size + 16) return LLVMFuzzerMutate(data, size, max_size);
  const size_t room = max_size - size;
  std::string value;
  switch (random() % 3) {
    case 0:
      value = nesting(random, room);
      break;
    case 1:
      value = longString(random, room);
      break;
    default:
      value = longArray(random, room);
      break;
  }
  const Insertion place = insertionPoint(random, data, size);
  value = std::string(place.before) + value + std::string(place.after);
  if (value.size() > room) return LLVMFuzzerMutate(data, size, max_size);
  std::memmove(data + place.at + value.size(), data + place.at, size - place.at);
  std::memcpy(data + place.at, value.data(), value.size());
  return size + value.size();
}
