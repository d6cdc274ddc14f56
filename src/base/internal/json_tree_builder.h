// The SAX handler behind base::ParseJSONTree (json_tree.h): containers under construction sit
// on an explicit stack and are built once, when they close.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace base::internal {

// "JSON nesting exceeds the limit of <max_depth> levels".
std::string jsonNestingMessage(int max_depth);

// The message of a JSON library failure, without the library's bracketed error code
// ("[json.exception.parse_error.101] ").
std::string jsonErrorText(std::string_view what);

// A handler of the library's SAX interface; see the file comment.
template <class Json>
class JSONTreeBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  explicit JSONTreeBuilder(int max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Json()); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(true); }
  bool key(string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = jsonErrorText(e.what());
    return false;
  }

  Json& result() { return result_; }
  const std::string& error() const { return error_; }

 private:
  using Members = std::vector<std::pair<string_t, Json>>;

  struct Frame {
    bool object;
    Members members;
    std::vector<Json> items;
    string_t key;
  };

  bool put(Json value) {
    if (stack_.empty()) {
      result_ = std::move(value);
    } else if (Frame& top = stack_.back(); top.object) {
      top.members.emplace_back(std::move(top.key), std::move(value));
    } else {
      top.items.push_back(std::move(value));
    }
    return true;
  }

  bool open(bool object) {
    if (stack_.size() >= static_cast<size_t>(max_depth_)) {
      error_ = jsonNestingMessage(max_depth_);
      return false;
    }
    stack_.push_back(Frame{object, {}, {}, {}});
    return true;
  }

  bool close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!frame.object) {
      Json array = Json::array();
      array.template get_ref<typename Json::array_t&>() = std::move(frame.items);
      return put(std::move(array));
    }
    Json object = Json::object();
    insertMembers(object.template get_ref<typename Json::object_t&>(), frame.members);
    return put(std::move(object));
  }

  // An unordered object (a std::map): a later member of a key replaces the earlier.
  template <class Object>
  requires requires(Object& o, string_t k, Json v) {
    o.insert_or_assign(std::move(k), std::move(v));
  }
  static void insertMembers(Object& object, Members& members) {
    for (auto& [key, value] : members) object.insert_or_assign(std::move(key), std::move(value));
  }

  // An ordered object (a vector of members): a key stays where it came first, with the value it
  // came with last. Reserved whole, so the members are moved in once and never copied.
  template <class Object>
  static void insertMembers(Object& object, Members& members) {
    std::vector<bool> keep(members.size(), true);
    if (members.size() > 1) {
      std::vector<size_t> order(members.size());
      std::iota(order.begin(), order.end(), size_t{0});
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return members[a].first < members[b].first; });
      for (size_t run = 0; run < order.size();) {
        size_t end = run + 1;
        while (end < order.size() && members[order[end]].first == members[order[run]].first) {
          keep[order[end++]] = false;
        }
        if (end - run > 1) members[order[run]].second = std::move(members[order[end - 1]].second);
        run = end;
      }
    }
    object.reserve(static_cast<size_t>(std::count(keep.begin(), keep.end(), true)));
    for (size_t i = 0; i < members.size(); ++i) {
      if (keep[i]) object.emplace_back(std::move(members[i].first), std::move(members[i].second));
    }
  }

  int max_depth_;
  std::vector<Frame> stack_;
  Json result_;
  std::string error_;
};

}  // namespace base::internal
