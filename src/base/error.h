// Error values and the Result type through which failures cross module boundaries.
//
// A failure is returned, never thrown: functions that can fail return `Result<T>` (or `Status`
// when there is no value), and callers pass errors on with RETURN_IF_ERROR / ASSIGN_OR_RETURN.
// An `Error` carries one fixed message, already formatted, and optionally a typed detail (for
// example the value path of a value error) that a caller can ask for with `detail<T>()`.
//
// What is a programming error rather than a failure (an impossible declaration, a value the
// framework wrote itself and cannot read back) throws `ProgrammingError` instead; only the
// protocol method boundary catches it, and turns it into an error diagnostic.
#pragma once

#include <expected>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace base {

// Extra, typed information an error may carry. Implementations are immutable.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::shared_ptr<const ErrorDetail> detail)
      : message_(std::move(message)), detail_(std::move(detail)) {}

  const std::string& message() const { return message_; }

  // The detail if it is a `T`, otherwise null.
  template <class T>
  const T* detail() const {
    return dynamic_cast<const T*>(detail_.get());
  }
  const std::shared_ptr<const ErrorDetail>& detail_ptr() const { return detail_; }

  friend bool operator==(const Error& a, const Error& b) { return a.message_ == b.message_; }

 private:
  std::string message_;
  std::shared_ptr<const ErrorDetail> detail_;
};

// A value or the error that kept it from being made. It is `std::expected<T, Error>` with
// `[[nodiscard]]`, which libstdc++ 12 does not put on `std::expected`: a dropped Result is a
// dropped error, so the compiler warns about it (and CI builds treat the warning as an error).
// Where a call's failure truly does not matter, say so with `(void)` and a comment.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  using std::expected<T, Error>::operator=;
};

// The result of an operation that yields nothing but may fail.
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

inline Status Ok() { return {}; }

// Thrown for programming errors only (see the file comment). Carries the message the operation
// aborts with.
class ProgrammingError : public std::logic_error {
 public:
  explicit ProgrammingError(const std::string& message) : std::logic_error(message) {}
};

[[noreturn]] inline void ThrowProgrammingError(const std::string& message) {
  throw ProgrammingError(message);
}

}  // namespace base

#define VN_CONCAT_INNER(a, b) a##b
#define VN_CONCAT(a, b) VN_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result or Status) from the enclosing function, if it failed.
#define RETURN_IF_ERROR(expr)                                            \
  do {                                                                   \
    auto&& vn_result_ = (expr);                                          \
    if (!vn_result_) return ::base::Fail(std::move(vn_result_).error()); \
  } while (0)

// Evaluates `expr` (a Result<T>); on failure returns its error, otherwise assigns or declares
// `lhs` from the value: ASSIGN_OR_RETURN(auto value, Parse(text));
#define ASSIGN_OR_RETURN(lhs, expr) \
  VN_ASSIGN_OR_RETURN_IMPL(VN_CONCAT(vn_result_, __LINE__), lhs, expr)
// `tmp` is a name and `lhs` a declaration: neither can take parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VN_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)         \
  auto tmp = (expr);                                     \
  if (!tmp) return ::base::Fail(std::move(tmp).error()); \
  lhs = std::move(*tmp)
// NOLINTEND(bugprone-macro-parentheses)
