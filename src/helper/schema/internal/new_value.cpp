#include "helper/schema/internal/new_value.h"

namespace helper::schema::internal {

bool childAddrOf(std::string_view child, std::string_view parent) {
  if (!child.starts_with(parent)) return false;
  return child.size() == parent.size() || child[parent.size()] == '.';
}

base::Status newValueWriter::WriteField(const Address& address, const vantor::Value& value,
                                        bool computed) {
  if (!value.IsAbsent() && computed) return base::Fail("Non-nil value with computed set");
  RETURN_IF_ERROR(writer_.WriteField(address, value));
  base::MutexLock lock(lock_);
  if (computed) computedKeys_[joinAddress(address)] = true;
  return base::Ok();
}

std::map<std::string, bool, std::less<>> newValueWriter::ComputedKeysMap() const {
  base::MutexLock lock(lock_);
  return computedKeys_;
}

bool newValueWriter::isComputedUnder(std::string_view key) const {
  base::MutexLock lock(lock_);
  for (const auto& [computed, on] : computedKeys_) {
    if (on && childAddrOf(key, computed)) return true;
  }
  return false;
}

base::Result<FieldReadResult> newValueReader::ReadField(const FieldAddress& address) {
  ASSIGN_OR_RETURN(FieldReadResult v, reader_.ReadField(address));
  return markComputed(address.Segments(), std::move(v));
}

FieldReadResult newValueReader::markComputed(const Address& address, FieldReadResult v) const {
  std::string buffer;
  const std::string_view key = flatKey(address, buffer);
  if (writer_->isComputedUnder(key)) {
    if (key.ends_with(".#")) v.Exists = false;
    v.Computed = true;
  }
  return v;
}

}  // namespace helper::schema::internal
