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

namespace amount_detail {
// Every answer has its value written, an empty one too: an empty optional's
// unwritten value, inlined into a caller that reads the value only after
// checking it, is taken for uninitialized by GCC's analysis at -O1.
inline std::optional<qint64> answer(bool fits, qint64 value) {
  std::optional<qint64> out(value);
  if (!fits) out.reset();
  return out;
}
}  // namespace amount_detail

// a + b, a − b, a × b of two plain amounts; none when the result does not fit.
inline std::optional<qint64> checkedSum(qint64 a, qint64 b) {
  qint64 out = 0;
  const bool over = __builtin_add_overflow(a, b, &out);
  return amount_detail::answer(!over, out);
}
inline std::optional<qint64> checkedDifference(qint64 a, qint64 b) {
  qint64 out = 0;
  const bool over = __builtin_sub_overflow(a, b, &out);
  return amount_detail::answer(!over, out);
}
inline std::optional<qint64> checkedProduct(qint64 a, qint64 b) {
  qint64 out = 0;
  const bool over = __builtin_mul_overflow(a, b, &out);
  return amount_detail::answer(!over, out);
}
// −a; none for the smallest value, whose opposite does not exist.
inline std::optional<qint64> checkedNegation(qint64 a) { return checkedDifference(0, a); }

// The same where an input may be none already: none then too (a chain of
// them refuses once). Out of line: an optional handed from one inlined step
// to the next is what GCC's analysis at -O1 takes for uninitialized.
std::optional<qint64> checkedSum(std::optional<qint64> a, std::optional<qint64> b);
std::optional<qint64> checkedDifference(std::optional<qint64> a, std::optional<qint64> b);
std::optional<qint64> checkedProduct(std::optional<qint64> a, std::optional<qint64> b);
std::optional<qint64> checkedNegation(std::optional<qint64> a);

// The value, or AmountException(valueTooLarge) with `what` as the log's detail.
[[noreturn]] inline void throwAmountTooLarge(const char* what) { throw AmountException(QString::fromLatin1(what)); }
inline qint64 amountOrThrow(std::optional<qint64> v, const char* what = "") {
  if (!v) throwAmountTooLarge(what);
  return *v;
}
// The throwing forms of plain amounts check for overflow themselves.
inline qint64 sumOrThrow(qint64 a, qint64 b, const char* what = "sum") {
  qint64 out = 0;
  if (__builtin_add_overflow(a, b, &out)) throwAmountTooLarge(what);
  return out;
}
inline qint64 differenceOrThrow(qint64 a, qint64 b, const char* what = "difference") {
  qint64 out = 0;
  if (__builtin_sub_overflow(a, b, &out)) throwAmountTooLarge(what);
  return out;
}
inline qint64 productOrThrow(qint64 a, qint64 b, const char* what = "product") {
  qint64 out = 0;
  if (__builtin_mul_overflow(a, b, &out)) throwAmountTooLarge(what);
  return out;
}
inline qint64 negationOrThrow(qint64 a, const char* what = "negation") {
  qint64 out = 0;
  if (__builtin_sub_overflow(qint64(0), a, &out)) throwAmountTooLarge(what);
  return out;
}

// total += v when the sum fits; else false, total unchanged.
inline bool addInto(qint64& total, qint64 v) {
  qint64 out = 0;
  if (__builtin_add_overflow(total, v, &out)) return false;
  total = out;
  return true;
}

// A running total that stays refused once a term or the sum left the range.
class AmountTotal {
 public:
  AmountTotal& add(qint64 v) {
    qint64 sum = 0;
    if (!value_ || __builtin_add_overflow(*value_, v, &sum))
      value_.reset();
    else
      value_ = sum;
    return *this;
  }
  AmountTotal& subtract(qint64 v) {
    qint64 difference = 0;
    if (!value_ || __builtin_sub_overflow(*value_, v, &difference))
      value_.reset();
    else
      value_ = difference;
    return *this;
  }
  AmountTotal& addProduct(qint64 a, qint64 b) {
    qint64 product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
      value_.reset();
      return *this;
    }
    return add(product);
  }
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
