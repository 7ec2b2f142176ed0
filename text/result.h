// A value or the reason there is none: how every library here reports a failure outside the numbered status
// texts of HttpRequest. [[nodiscard]], so that a result nobody looked at is a compiler warning.
//   Result<PageRange> range = ParsePages("2-10");
//   if (!range.ok()) return Fail(range.error().message());
//   Use(*range);
//   Status written = file.Append(text);        // Result<void>: success, or why not
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qh {

// A reason in words for a person (UTF-8): what failed and why, naming what it failed on.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
};

// Either a T or an E saying why there is no T. E defaults to Error; a library whose callers act on the kind
// of failure (the stage of an HTTP exchange, the step of a file operation) names a reason type of its own.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  // From a value, or anything that converts to one (a std::unique_ptr to a derived class, say).
  template <typename U = T>
  requires(std::convertible_to<U&&, T> && !std::same_as<std::remove_cvref_t<U>, Result> &&
           !std::same_as<std::remove_cvref_t<U>, E>) Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}        // NOLINT: implicit by design
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  // Returns whether there is a value.
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The reason; only when !ok().
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// Success, or the reason it failed.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The reason; only when !ok().
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

// Success or an Error.
using Status = Result<void>;

}  // namespace qh
