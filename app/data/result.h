#pragma once
// Result of every repository and use-case call: Success holds the value,
// Failure holds the caught error. Repositories never let an exception escape.

#include <exception>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include <QString>

#include "data/app_exception.h"

namespace pos {

// The error a Failure carries: a typed error (its kind, with the class and
// kind names that logs, stored rows and peers see) or a plain message such
// as "failed". Code tests the kind (is, kindOf), never the texts; the
// message is detail for the log.
struct Error {
  QString className;                      // e.g. "LocalUserException"; empty for a plain message
  QString kind;                           // the kind's name, e.g. "lastOwner"
  QString message;                        // detail text, or the plain message
  const ErrorKindTable* table = nullptr;  // the kind's table; none for a plain message
  int code = -1;                          // the kind's value in its enum

  template <ErrorKindEnum E>
  static Error of(E kind, const QString& message = {}) {
    const ErrorKindTable& t = errorKindTable(kind);
    return Error{QString::fromLatin1(t.className), t.nameOf(static_cast<int>(kind)), message, &t,
                 static_cast<int>(kind)};
  }
  static Error fromMessage(const QString& message) { return Error{{}, {}, message}; }
  static Error fromException(const AppException& e) {
    return Error{e.className(), e.kindName(), e.detail(), e.kindTable(), e.kindCode()};
  }
  // Turns whatever was thrown into an Error; call inside a catch block.
  static Error fromCurrentException();

  bool isTyped() const { return !className.isEmpty(); }
  template <ErrorKindEnum E>
  bool is(E k) const {
    return table == &errorKindTable(k) && code == static_cast<int>(k);
  }
  // The kind when it is one of E's; none for any other error.
  template <ErrorKindEnum E>
  std::optional<E> kindOf() const {
    if (table != &errorKindTable(E{})) return std::nullopt;
    return static_cast<E>(code);
  }
  // The text key of the kind's own sentence; none when it has none.
  std::optional<QString> textKey() const {
    const QString key = table ? table->keyOf(code) : QString();
    if (key.isEmpty()) return std::nullopt;
    return key;
  }
  // "ClassName(kind)" for typed errors, the message otherwise. For the log.
  QString toString() const;
  bool operator==(const Error&) const = default;
};

// A Failure's error thrown again, kind and texts kept (one reader or layer
// nesting another).
class ErrorException : public AppException {
 public:
  explicit ErrorException(const Error& e) : AppException(e.className, e.kind, e.message, e.table, e.code) {}
};

// An error known by its texts only (a stored row, a peer's answer) read into
// its kind: the table among `tables` whose class name matches, the kind of
// that name. The texts are kept as they stand; an unknown one stays untyped
// by kind (none of the tables).
Error errorFromNames(const QString& className, const QString& kind, const QString& message,
                     std::initializer_list<const ErrorKindTable*> tables);

// The refusal of an action that needs a signed-in account.
enum class AccessError { unauthenticated };
const ErrorKindTable& errorKindTable(AccessError);

struct Unit {
  bool operator==(const Unit&) const = default;
};

template <typename T>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(Error error) { return Result(std::in_place_index<1>, std::move(error)); }
  static Result failure(const QString& message) { return failure(Error::fromMessage(message)); }

  bool isSuccess() const { return value_.index() == 0; }
  bool isFailure() const { return !isSuccess(); }
  // The value of a Success; throws std::logic_error on a Failure.
  const T& data() const {
    if (!isSuccess()) throw std::logic_error("Result::data() on a Failure");
    return std::get<0>(value_);
  }
  T& data() {
    if (!isSuccess()) throw std::logic_error("Result::data() on a Failure");
    return std::get<0>(value_);
  }
  std::optional<T> dataOrNone() const {
    if (isSuccess()) return std::get<0>(value_);
    return std::nullopt;
  }
  T valueOr(T fallback) const { return isSuccess() ? std::get<0>(value_) : std::move(fallback); }
  // The error of a Failure; throws std::logic_error on a Success.
  const Error& error() const {
    if (isSuccess()) throw std::logic_error("Result::error() on a Success");
    return std::get<1>(value_);
  }

 private:
  template <std::size_t I, typename V>
  Result(std::in_place_index_t<I> tag, V&& v) : value_(tag, std::forward<V>(v)) {}
  std::variant<T, Error> value_;
};

template <typename T>
Result<T> Success(T value) {
  return Result<T>::success(std::move(value));
}
inline Result<Unit> Success() { return Result<Unit>::success(Unit{}); }
// Failure(...) converts to any Result<T>.
struct FailureValue {
  Error error;
  template <typename T>
  operator Result<T>() const {  // NOLINT(google-explicit-constructor)
    return Result<T>::failure(error);
  }
};
inline FailureValue Failure(Error error) { return FailureValue{std::move(error)}; }
inline FailureValue Failure(const QString& message) { return FailureValue{Error::fromMessage(message)}; }

// Runs fn and turns any exception into a Failure. fn returns T (or Result<T>).
template <typename Fn>
auto guarded(Fn&& fn) -> Result<std::decay_t<decltype(fn())>> {
  using T = std::decay_t<decltype(fn())>;
  try {
    return Result<T>::success(fn());
  } catch (...) {
    return Result<T>::failure(Error::fromCurrentException());
  }
}

}  // namespace pos
