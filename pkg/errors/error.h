// Errors travel as values beside results, up to the handler that turns them into
// a reply. One type for the whole code base: tarvik::Error inside std::expected.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tarvik {

// What kind of failure an error is, so a handler can choose the reply without
// parsing the text. Most errors are Internal (HTTP 500 "99").
enum class ErrorKind {
  Internal,      // any failure of the system or the database
  Invalid,       // a rule of the service refused the request (HTTP 400 "02")
  NotFound,      // the named record does not exist
  Unauthorized,  // login refused or no live session (HTTP 401)
  Forbidden,     // the session's role may not do this (HTTP 403)
  Conflict,      // the record exists already / the job is running
  Cancelled,     // stopped by the user
};

// An error message, optionally wrapping the error that caused it (%w).
// Copies are cheap and share the cause chain; an Error is immutable.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Internal)
      : message_(std::move(message)), kind_(kind) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), kind_(cause.kind_), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // The full text, the causes' texts included where the format carried them.
  const std::string& Message() const { return message_; }
  ErrorKind Kind() const { return kind_; }
  // The wrapped error, or null.
  const Error* Cause() const { return cause_.get(); }
  // True when this error or one of its causes has the kind.
  bool Is(ErrorKind kind) const;

  Error WithKind(ErrorKind kind) const {
    Error e = *this;
    e.kind_ = kind;
    return e;
  }

  // The database server's error number of this error or the nearest cause that
  // has one; 0 when none does. Callers test numbers, never message text.
  unsigned ServerCode() const;
  Error WithServerCode(unsigned code) const {
    Error e = *this;
    e.server_code_ = code;
    return e;
  }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::Internal;
  unsigned server_code_ = 0;
  std::shared_ptr<const Error> cause_;
};

// A value or the error that took its place. It is std::expected marked
// [[nodiscard]]: libstdc++ 12's expected carries no such mark, so a dropped
// failure (a statement that failed and was never counted) compiled silently.
// Deriving keeps every use of expected as it was (its constructors, `return {}`,
// `return std::unexpected(...)`, comparisons, passing as a std::expected) and
// covers each new function at once, which marking declarations one by one
// would not. A drop that is meant is written `(void)` with a comment why.
// gnu::warn_unused does the same for a variable that holds one and is never
// read, which the compiler otherwise passes over for a class type.
template <class T>
class [[nodiscard, gnu::warn_unused]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  constexpr Result() = default;
  // An inherited constructor never takes the base itself, so these two do.
  constexpr Result(const Base& other) : Base(other) {}
  constexpr Result(Base && other) : Base(std::move(other)) {}
};
using Status = Result<void>;

[[nodiscard]] inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::Internal) {
  return std::unexpected(Error(std::move(message), kind));
}
[[nodiscard]] inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace tarvik
