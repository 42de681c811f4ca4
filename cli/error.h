#pragma once
// Errors as values: one line of text, with the error it wraps kept as its cause.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

/// What a caller may need to tell apart without reading the text.
enum class errorKind {
  other,
  tokenNotForUs,       // a token that is not a compact JWE for this command's key agreement
  tokenUndecryptable,  // a token of the right form that this command's key does not open
  fileExists,          // a file that was to be created new is already there
};

struct error {
  std::string text;
  std::shared_ptr<const error> cause = nullptr;
  errorKind kind = errorKind::other;
};

/// The error whose text is `pattern` with `inner`'s text in place of "%w"; `inner` becomes the cause.
error wrap(std::string_view pattern, error inner);

/// A value or an error.
template <class T>
class [[nodiscard]] result {
 public:
  result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  result(error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const error& err() const { return std::get<1>(v_); }

 private:
  std::variant<T, error> v_;
};

template <>
class [[nodiscard]] result<void> {
 public:
  result() = default;
  result(error e) : e_(std::make_shared<error>(std::move(e))) {}

  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  const error& err() const { return *e_; }

 private:
  std::shared_ptr<error> e_;
};
