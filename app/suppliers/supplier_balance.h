#pragma once
// Suppliers have no account table: what the store owes a supplier (above 0)
// or the supplier owes the store (below 0) is computed from the Purchase rows
// that carry its name. A row without a kind counts as a purchase.

#include <QHash>
#include <QList>
#include <QString>

#include "data/entities/purchase.h"

namespace pos {

namespace purchase_kind {
inline const QString kPurchase = QStringLiteral("purchase");
inline const QString kReturn = QStringLiteral("return");
inline const QString kPayment = QStringLiteral("payment");
}  // namespace purchase_kind

inline bool isReturnRow(const Purchase& p) { return p.kind == purchase_kind::kReturn; }
inline bool isPaymentRow(const Purchase& p) { return p.kind == purchase_kind::kPayment; }

// Payment or return: -totalAmount; otherwise totalAmount - paidAmount, a
// missing paid amount counting as paid in full.
qint64 purchaseRowBalanceEffect(const Purchase& row);
// Normalised name -> balance; rows whose normalised name is empty are skipped.
QHash<QString, qint64> supplierBalancesByName(const QList<Purchase>& rows);
// The balance of one supplier name (0 when it has no rows).
qint64 supplierBalanceOf(const QHash<QString, qint64>& balances, const QString& name);
// A row's part of a purchases total: payment 0, return -total, else total.
qint64 signedPurchaseAmount(const Purchase& row);
QList<Purchase> purchasesWithoutPayments(const QList<Purchase>& rows);
// The same, the payments taken out of `rows` itself (no row copied).
QList<Purchase> purchasesWithoutPayments(QList<Purchase>&& rows);
// True when `second` parses and is strictly later than `first`, or `first`
// does not parse while `second` does.
bool isLaterTimestamp(const std::optional<QString>& first, const std::optional<QString>& second);
// The supplier's rows (deleted payments of amount 0 left out), newest first
// by createdAt text; rows without createdAt last.
QList<Purchase> supplierMovements(const QList<Purchase>& rows, const QString& supplierName);
// The products bought from the supplier (purchases only), most pieces first,
// then the most recently bought.
QList<qint64> supplierProductIds(const QList<Purchase>& rows, const QString& supplierName);
// "supplierSettled", "supplierOwesYou" or "youOweSupplier".
QString supplierBalanceKey(qint64 balance);

}  // namespace pos
