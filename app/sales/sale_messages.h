#pragma once
// What a failed sale, wholesale sale or return says to the user: the
// sentence of the failure's kind (a refusal of the sale flows, the sign-in a
// sale needs, a local user's refusal, ...), else the translated "failed".
// The error's own text goes to the log only.

#include <QString>

#include "data/result.h"

namespace pos {

enum class SaleError {
  customerAccountFailed,  // the customer's account could not be updated: nothing was saved
  saleReturnTooMuch,      // more than is left to return (another device returned meanwhile)
  noSellPermission,
  noPermission,         // returning a sale is not allowed to this seller
  wholesaleCannotSave,  // the wholesale invoice is not complete
  saleReturnEmpty,
  saleReturnOfReturn,
  saleReturnNothingLeft,
  notReady,  // the flow's services are missing: "failed"
};
// Names as logs read them ("noSellPermission", "failed", ...); sentences of the same keys.
const ErrorKindTable& errorKindTable(SaleError);
QString saleErrorName(SaleError kind);

class SaleException : public AppException {
 public:
  SaleException(SaleError kind, const QString& detail = {}) : AppException(kind, detail), kind_(kind) {}
  SaleError kind() const { return kind_; }

 private:
  SaleError kind_;
};

// The user's text for a failure, in the interface language.
QString saleFailureText(const Error& error);

}  // namespace pos
