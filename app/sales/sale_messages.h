#pragma once
// What a failed sale, wholesale sale or return says to the user: failure
// keys ("noSellPermission", "Unauthenticated!", "wholesaleCannotSave",
// "saleReturnTooMuch", ...) are always translated, never shown raw; any
// other error reads as the translated "failed", ": " and its text.

#include <QString>

#include "data/result.h"

namespace pos {

inline const QString kSaleExceptionClass = QStringLiteral("SaleException");

enum class SaleError {
  customerAccountFailed,  // the customer's account could not be updated: nothing was saved
  saleReturnTooMuch,      // another device returned meanwhile
};
QString saleErrorName(SaleError kind);

class SaleException : public AppException {
 public:
  SaleException(SaleError kind, const QString& detail = {})
      : AppException(kSaleExceptionClass, saleErrorName(kind), detail), kind_(kind) {}
  SaleError kind() const { return kind_; }

 private:
  SaleError kind_;
};

// The failure keys of the sale flows that have a translation.
bool isSaleMessageKey(const QString& text);
// The user's text for a failure, in the interface language.
QString saleFailureText(const Error& error);

}  // namespace pos
