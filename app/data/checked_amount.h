#pragma once
// The one arithmetic of money and quantities (qint64 whole units): sums,
// differences and products that refuse past the 64-bit range instead of
// wrapping. The optional forms give none (and take none through, so a chain
// of them refuses once); the ...OrThrow forms throw
// AmountException(valueTooLarge), which a repository's guarded() turns into
// a Failure that writes nothing. A person reads the kind as "valueTooLarge".
// Pure functions: any thread.
//
//   AmountTotal total;
//   for (const auto& line : lines) total.addProduct(line.price, line.quantity);
//   if (!total.value()) return Failure(Error::of(AmountError::valueTooLarge));

#include <QtGlobal>
#include <optional>

#include "data/app_exception.h"

namespace pos {

enum class AmountError { valueTooLarge };
const ErrorKindTable& errorKindTable(AmountError);

class AmountException : public AppException {
 public:
  explicit AmountException(const QString& detail = {}) : AppException(AmountError::valueTooLarge, detail) {}
};

// a + b, a − b, a × b; none when an input is none or the result does not fit.
inline std::optional<qint64> checkedSum(std::optional<qint64> a, std::optional<qint64> b) {
  qint64 out = 0;
  if (!a || !b || __builtin_add_overflow(*a, *b, &out)) return std::nullopt;
  return out;
}
inline std::optional<qint64> checkedDifference(std::optional<qint64> a, std::optional<qint64> b) {
  qint64 out = 0;
  if (!a || !b || __builtin_sub_overflow(*a, *b, &out)) return std::nullopt;
  return out;
}
inline std::optional<qint64> checkedProduct(std::optional<qint64> a, std::optional<qint64> b) {
  qint64 out = 0;
  if (!a || !b || __builtin_mul_overflow(*a, *b, &out)) return std::nullopt;
  return out;
}
// −a; none for the smallest value, whose opposite does not exist.
inline std::optional<qint64> checkedNegation(std::optional<qint64> a) { return checkedDifference(0, a); }

// The value, or AmountException(valueTooLarge) with `what` as the log's detail.
inline qint64 amountOrThrow(std::optional<qint64> v, const char* what = "") {
  if (!v) throw AmountException(QString::fromLatin1(what));
  return *v;
}
inline qint64 sumOrThrow(qint64 a, qint64 b, const char* what = "sum") { return amountOrThrow(checkedSum(a, b), what); }
inline qint64 differenceOrThrow(qint64 a, qint64 b, const char* what = "difference") {
  return amountOrThrow(checkedDifference(a, b), what);
}
inline qint64 productOrThrow(qint64 a, qint64 b, const char* what = "product") {
  return amountOrThrow(checkedProduct(a, b), what);
}

// total += v when the sum fits; else false, total unchanged.
inline bool addInto(qint64& total, qint64 v) {
  const std::optional<qint64> sum = checkedSum(total, v);
  if (!sum) return false;
  total = *sum;
  return true;
}

// A running total that stays refused once a term or the sum left the range.
class AmountTotal {
 public:
  AmountTotal& add(std::optional<qint64> v) {
    value_ = checkedSum(value_, v);
    return *this;
  }
  AmountTotal& subtract(std::optional<qint64> v) {
    value_ = checkedDifference(value_, v);
    return *this;
  }
  // Adds a × b (a line's price × quantity).
  AmountTotal& addProduct(std::optional<qint64> a, std::optional<qint64> b) { return add(checkedProduct(a, b)); }
  std::optional<qint64> value() const { return value_; }
  bool fits() const { return value_.has_value(); }

 private:
  std::optional<qint64> value_ = 0;
};

}  // namespace pos
