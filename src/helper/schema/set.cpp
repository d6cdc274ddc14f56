/*
 * Stores elements in a map keyed by their hash code and does its set algebra on those codes.
 * Adding goes through AddReturningCode, while Remove and Contains look up the plain code from
 * hash. Difference, Intersection and Union compare stored codes without hashing again, so both
 * sets need the same hash function for a meaningful result. The remaining methods adapt the set to
 * Value, which holds it as a shared payload.
 */
#include "helper/schema/set.h"

#include "helper/schema/schema.h"

namespace helper::schema {

Set::Set(SchemaSetFunc f, const std::vector<vantor::Value>& items) : F(std::move(f)) {
  for (const vantor::Value& item : items) Add(item);
}

const Set* Set::From(const vantor::Value& v) {
  if (!v.IsSet()) return nullptr;
  return dynamic_cast<const Set*>(&v.set());
}

// The sign is dropped, so hashes of -42 and 42 both give the code 42 and count as one element.
std::string Set::hash(const vantor::Value& item) const {
  const int64_t code = F ? F(item) : 0;
  // The magnitude as unsigned, so that the most negative code has one too.
  const uint64_t magnitude =
      code < 0 ? ~static_cast<uint64_t>(code) + 1 : static_cast<uint64_t>(code);
  return std::to_string(magnitude);
}

void Set::Add(const vantor::Value& item) { AddReturningCode(item, false); }

std::string Set::AddReturningCode(const vantor::Value& item, bool computed) {
  std::string code = hash(item);
  if (computed) {
    code = "~" + code;
    if (isProto5()) {
      // Unknown elements cannot be told apart by their hash yet, so each gets a code of its own.
      std::string candidate = code;
      // With ~12 and ~121 taken, the next unknown element of that hash gets ~122.
      for (int n = 1; m_.contains(candidate); ++n) candidate = code + std::to_string(n);
      code = std::move(candidate);
    }
  }
  // An element already under this code stays as it is; the returned code then leads to that
  // earlier one.
  m_.try_emplace(code, item);
  return code;
}

// Looks under the plain code, so an element stored with a ~ code is not found; Contains does the
// same.
void Set::Remove(const vantor::Value& item) {
  auto it = m_.find(hash(item));
  if (it != m_.end()) m_.erase(it);
}

bool Set::Contains(const vantor::Value& item) const { return m_.contains(hash(item)); }

std::vector<vantor::Value> Set::List() const {
  std::vector<vantor::Value> out;
  out.reserve(m_.size());
  for (const auto& [code, item] : m_) out.push_back(item);
  return out;
}

std::vector<std::string> Set::listCode() const {
  std::vector<std::string> out;
  out.reserve(m_.size());
  for (const auto& [code, item] : m_) out.push_back(code);
  return out;
}

Set Set::Difference(const Set& other) const {
  Set out(F);
  for (const auto& [code, item] : m_) {
    if (!other.m_.contains(code)) out.m_.emplace(code, item);
  }
  return out;
}

Set Set::Intersection(const Set& other) const {
  Set out(F);
  for (const auto& [code, item] : m_) {
    if (other.m_.contains(code)) out.m_.emplace(code, item);
  }
  return out;
}

Set Set::Union(const Set& other) const {
  Set out(F);
  out.m_ = m_;
  // Assigning, not just inserting, is what lets the other set's element win.
  for (const auto& [code, item] : other.m_) out.m_.insert_or_assign(code, item);
  return out;
}

bool Set::Equal(const vantor::Value& other) const {
  const Set* s = From(other);
  return s != nullptr && Equal(*s);
}

bool Set::HashEqual(const vantor::Value& other) const {
  const Set* s = From(other);
  return s != nullptr && HashEqual(*s);
}

bool Set::HashEqual(const Set& other) const {
  if (m_.size() != other.m_.size()) return false;
  auto a = m_.begin();
  // Both maps are sorted and of equal size here, so one end check covers both iterators.
  for (auto b = other.m_.begin(); b != other.m_.end(); ++a, ++b) {
    if (a->first != b->first) return false;
  }
  return true;
}

vantor::Value Set::ToValue() const {
  return vantor::Value::FromSet(std::make_shared<const Set>(*this));
}

bool Set::Equals(const vantor::SetPayload& other) const {
  const auto* s = dynamic_cast<const Set*>(&other);
  return s != nullptr && Equal(*s);
}

std::shared_ptr<const vantor::SetPayload> Set::Clone() const {
  auto copy = std::make_shared<Set>(F);
  // Codes are carried over rather than hashed again, which keeps the ~ marks that hash would not
  // produce.
  for (const auto& [code, item] : m_) copy->m_.emplace(code, item.DeepCopy());
  return copy;
}

void Set::Format(std::string& out, const base::FormatSpec& spec) const {
  out += "*Set(";
  if (spec.sharp) {
    out += "map[string]interface {}{";
  } else {
    out += "map[";
  }
  bool first = true;
  for (const auto& [code, item] : m_) {
    if (!first) out += spec.sharp ? ", " : " ";
    first = false;
    if (spec.sharp) {
      base::AppendQuoted(out, code);
    } else {
      out += code;
    }
    out += ':';
    GoFormat(out, item, spec);
  }
  out += spec.sharp ? "})" : "])";
}

}  // namespace helper::schema
