// Provider meta: the value a provider's configure function returns (for a provider of a remote
// API, its logged-in client), handed unchanged to every resource function as `const std::any&`.
// MetaAs reads it back as the type the provider stored, so resource functions never cast blindly:
//
//   ASSIGN_OR_RETURN(const Client* client, MetaAs<Client>(meta));
//
// Meta is shared by every call at once; what MetaAs gives is read-only.
#pragma once

#include <any>
#include <memory>
#include <typeinfo>

#include "base/error.h"

namespace helper::schema {

// The error of a meta value that is not a `wanted`: "provider meta is not set; the provider is
// not configured (wanted %s)" for an empty one, else "provider meta is %s, not %s".
base::Error metaTypeError(const std::type_info& held, bool empty, const std::type_info& wanted);

// The `T` that `meta` holds, directly or behind a std::shared_ptr<T> or std::shared_ptr<const T>.
// Fails with metaTypeError for an empty meta, another type or a null pointer.
template <class T>
base::Result<const T*> MetaAs(const std::any& meta) {
  if (const T* value = std::any_cast<T>(&meta)) return value;
  const T* pointee = nullptr;
  if (const auto* p = std::any_cast<std::shared_ptr<const T>>(&meta)) {
    pointee = p->get();
  } else if (const auto* q = std::any_cast<std::shared_ptr<T>>(&meta)) {
    pointee = q->get();
  }
  if (pointee != nullptr) return pointee;
  return base::Fail(metaTypeError(meta.type(), !meta.has_value(), typeid(T)));
}

}  // namespace helper::schema
