/*
 * Works out supplier figures from purchase rows already in memory, keeping no state between calls.
 * Rows belong to a supplier by normalised name, so spellings that normalise alike share one
 * balance and one movement list. The per-row effects are summed into a map by name, which is then
 * looked up for a single supplier, and the sign of a balance picks its text key.
 */
#include "suppliers/supplier_balance.h"

#include <algorithm>
#include <utility>

#include "data/row_keys.h"
#include "suppliers/supplier_names.h"

namespace pos {

// ledgersOrThrow applies the same rule to grouped sums, so a change here must be made there too,
// or the two balances differ.
qint64 purchaseRowBalanceEffect(const Purchase& row) {
  if (isPaymentRow(row) || isReturnRow(row)) return -row.totalAmount;
  // A total of 100 with 30 paid adds 70; with no paid amount it adds 0.
  return row.totalAmount - row.paidAmount.value_or(row.totalAmount);
}

QHash<QString, qint64> supplierBalancesByName(const QList<Purchase>& rows) {
  QHash<QString, qint64> out;
  for (const auto& row : rows) {
    const QString name = normalizedSupplierName(row.supplierName);
    if (name.isEmpty()) continue;
    out[name] += purchaseRowBalanceEffect(row);
  }
  return out;
}

qint64 supplierBalanceOf(const QHash<QString, qint64>& balances, const QString& name) {
  // The map must be keyed by normalised names, since only the looked-up name is normalised here.
  return balances.value(normalizedSupplierName(name), 0);
}

qint64 signedPurchaseAmount(const Purchase& row) {
  if (isPaymentRow(row)) return 0;
  return isReturnRow(row) ? -row.totalAmount : row.totalAmount;
}

QList<Purchase> purchasesWithoutPayments(const QList<Purchase>& rows) {
  QList<Purchase> out;
  out.reserve(rows.size());
  for (const auto& r : rows)
    if (!isPaymentRow(r)) out.append(r);
  return out;
}

QList<Purchase> purchasesWithoutPayments(QList<Purchase>&& rows) {
  // The caller's list is filtered and then moved from, so its contents must not be relied on
  // afterwards.
  rows.removeIf([](const Purchase& r) { return isPaymentRow(r); });
  return std::move(rows);
}

bool isLaterTimestamp(const std::optional<QString>& first, const std::optional<QString>& second) {
  return newerSide(first, second, UntimedRow::localLoses) == NewerSide::remote;
}

QList<Purchase> supplierMovements(const QList<Purchase>& rows, const QString& supplierName) {
  const QString key = normalizedSupplierName(supplierName);
  QList<Purchase> out;
  if (key.isEmpty()) return out;
  for (const auto& r : rows) {
    if (normalizedSupplierName(r.supplierName) != key) continue;
    if (isPaymentRow(r) && r.totalAmount == 0) continue;
    out.append(r);
  }
  // Compares text, not parsed times; rows with equal createdAt keep their input order.
  std::stable_sort(out.begin(), out.end(), [](const Purchase& a, const Purchase& b) {
    return a.createdAt.value_or(QString()) > b.createdAt.value_or(QString());
  });
  return out;
}

QList<qint64> supplierProductIds(const QList<Purchase>& rows, const QString& supplierName) {
  const QString key = normalizedSupplierName(supplierName);
  QHash<qint64, qint64> pieces;
  QHash<qint64, QString> lastBought;
  if (key.isEmpty()) return {};
  for (const auto& r : rows) {
    if (isReturnRow(r) || isPaymentRow(r) || normalizedSupplierName(r.supplierName) != key) continue;
    for (const auto& l : r.lines) {
      pieces[l.productId] += l.quantity;
      const QString when = r.createdAt.value_or(QString());
      if (when > lastBought.value(l.productId)) lastBought[l.productId] = when;
    }
  }
  QList<qint64> ids = pieces.keys();
  // Hash keys come in no fixed order, so the final tie on id keeps the result repeatable.
  std::sort(ids.begin(), ids.end(), [&](qint64 a, qint64 b) {
    if (pieces[a] != pieces[b]) return pieces[a] > pieces[b];
    if (lastBought[a] != lastBought[b]) return lastBought[a] > lastBought[b];
    return a < b;
  });
  return ids;
}

QString supplierBalanceKey(qint64 balance) {
  if (balance == 0) return QStringLiteral("supplierSettled");
  return balance < 0 ? QStringLiteral("supplierOwesYou") : QStringLiteral("youOweSupplier");
}

}  // namespace pos
