#pragma once
// Sale returns: what of a sale may still be returned, the checks, the return
// Transaction (kind "return", negative quantities and totals) and the state
// holder of the return screen. Saving re-counts the earlier returns and takes
// the return number inside the write transaction, and writes the refund to
// the customer's account in that same transaction: the return is stored
// whole with its refund, or not at all. UI thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <optional>

#include "data/checked_amount.h"
#include "data/entities/transaction.h"
#include "data/entities/user.h"
#include "sales/sales_services.h"

namespace pos {

enum class SaleRefundMode { cash, account };
// "SaleRefundMode.cash"
QString saleRefundModeText(SaleRefundMode mode);

// "17|unit|250": product id, sale unit name, unit price.
QString returnLineKey(const OrderedProduct& line);

struct ReturnableLine {
  OrderedProduct line;  // the sale's first line with this key
  qint64 sold = 0;
  qint64 returned = 0;  // by earlier returns, positive
  // sold − returned, at least 0 (0 when the difference leaves 64 bits).
  qint64 returnable() const { return qMax<qint64>(0, checkedDifference(sold, returned).value_or(0)); }
  QString key() const { return returnLineKey(line); }
  bool operator==(const ReturnableLine&) const = default;
};

using ReturnQuantities = QHash<QString, qint64>;

QList<ReturnableLine> returnableLines(const Transaction& sale, const QList<Transaction>& earlierReturns);
// None, "saleReturnTooMuch" or "saleReturnEmpty".
std::optional<QString> validateReturnQuantities(const QList<ReturnableLine>& lines, const ReturnQuantities& quantities);
// Σ price × quantity of the chosen quantities; none past the 64-bit range.
std::optional<qint64> returnTotal(const QList<ReturnableLine>& lines, const ReturnQuantities& quantities);
bool hasReturnableLeft(const QList<ReturnableLine>& lines);
// The return of the chosen quantities; a cash refund pays -total back, a
// refund to the account pays nothing (the account is credited). Throws
// AmountException when the total leaves 64 bits.
Transaction buildSaleReturnTransaction(const QString& now, const User& account, const QList<ReturnableLine>& lines,
                                       SaleRefundMode mode, const ReturnQuantities& quantities, const QString& reason,
                                       const std::optional<QString>& returnNumber, const Transaction& sale);

// Why the return page cannot go on; the page shows the kind's text.
enum class SaleReturnProblem { failed, notFound, returnOfReturn, tooMuch };
// The translation key of the problem ("failed", "notFound", "saleReturnOfReturn", "saleReturnTooMuch").
QString saleReturnProblemKey(SaleReturnProblem problem);

struct SaleReturnState {
  std::optional<Transaction> source;
  QList<ReturnableLine> lines;
  ReturnQuantities quantities;
  SaleRefundMode refundMode = SaleRefundMode::cash;
  std::optional<qint64> customerDebt;
  bool loading = true;
  bool busy = false;
  std::optional<SaleReturnProblem> error;
  std::optional<Transaction> savedReturn;

  bool canConfirm() const;
  bool operator==(const SaleReturnState&) const = default;
};

class SaleReturnController : public QObject {
  Q_OBJECT
 public:
  // The load of the sale starts right away.
  SaleReturnController(SalesServices services, qint64 saleId, QObject* parent = nullptr);

  qint64 saleId() const { return saleId_; }
  const SaleReturnState& state() const { return state_; }

  void load();
  void setReturnQuantity(const QString& lineKey, qint64 quantity);
  void returnAll();
  void setRefundMode(SaleRefundMode mode);
  // The stored return, or a failure: "failed", "noPermission",
  // "saleReturnTooMuch", "saleReturnEmpty", AmountError::valueTooLarge, or
  // the error.
  Result<Transaction> save(const QString& reason);

 signals:
  void changed();

 private:
  void setState(SaleReturnState next);

  SalesServices services_;
  qint64 saleId_;
  SaleReturnState state_;
};

// What the return screen shows for a failed save: "saleReturn…" keys and
// sale errors translated, anything else the translated "failed".
QString saleReturnFailureText(const Error& error);

}  // namespace pos
