#pragma once
// An optional value that copies share: the value is made once, never changed
// in place, and every copy points at it. For a large record held by each of
// thousands of rows that is the same for most of them (the store's profile on
// every sale of a day's history): a row costs a pointer instead of a copy.
// Compares by value, as std::optional does. Copies may cross threads; the
// value itself is read-only.

#include <memory>
#include <optional>
#include <utility>

namespace pos {

template <typename T>
class SharedOptional {
 public:
  SharedOptional() = default;
  SharedOptional(std::nullopt_t) {}
  SharedOptional(T value) : value_(std::make_shared<const T>(std::move(value))) {}
  SharedOptional(const std::optional<T>& value) {
    if (value) value_ = std::make_shared<const T>(*value);
  }
  SharedOptional(std::optional<T>&& value) {
    if (value) value_ = std::make_shared<const T>(std::move(*value));
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  T value_or(T fallback) const { return value_ ? *value_ : std::move(fallback); }
  void reset() { value_.reset(); }
  // True when both copies point at the one value.
  bool sharesWith(const SharedOptional& other) const { return value_ && value_ == other.value_; }

  friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
    if (a.value_ == b.value_) return true;
    return a.value_ && b.value_ && *a.value_ == *b.value_;
  }
  friend bool operator==(const SharedOptional& a, std::nullopt_t) { return !a.value_; }

 private:
  std::shared_ptr<const T> value_;
};

}  // namespace pos
