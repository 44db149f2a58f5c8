#include "suppliers/supplier_ledger.h"

#include <QSet>
#include <algorithm>

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "suppliers/purchase_local_data_source.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_names.h"

namespace pos {

namespace {

// A grouped cell: none reads as 0 (SUM of no value); anything but a whole
// number means a row the row reader would refuse (SUM turns real as soon as
// one value is not an integer).
qint64 wholeOrThrow(const QVariant& v) {
  if (v.isNull()) return 0;
  if (v.typeId() != QMetaType::LongLong) throw MessageException(QStringLiteral("Purchase: an amount is not whole"));
  return v.toLongLong();
}

std::optional<QString> textOrThrow(const QVariant& v, const char* column) {
  if (v.isNull()) return std::nullopt;
  if (v.typeId() != QMetaType::QString)
    throw MessageException(QStringLiteral("Purchase: %1 is not text").arg(QLatin1String(column)));
  return v.toString();
}

QString placeholders(qsizetype n) {
  QStringList marks;
  marks.reserve(n);
  for (qsizetype i = 0; i < n; ++i) marks << QStringLiteral("?");
  return marks.join(QLatin1Char(','));
}

}  // namespace

QHash<QString, qint64> supplierBalancesOf(const SupplierLedgers& ledgers) {
  QHash<QString, qint64> out;
  out.reserve(ledgers.size());
  for (auto it = ledgers.cbegin(); it != ledgers.cend(); ++it) out.insert(it.key(), it->balance);
  return out;
}

void SupplierLedgerSource::ensureIndexes(AppDatabase& db) {
  if (!db.isOpen() || db.inTransaction()) return;
  try {
    // One supplier's rows newest first, and whether each is a deleted
    // payment, from the index alone; only the rows shown are read whole.
    db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS \"idx_purchase_owner_supplier_time\" ON \"Purchase\" "
        "(\"createdById\", \"supplierName\", \"createdAt\", \"kind\", \"totalAmount\")"));
    // The grouped sums read kind and amounts from the index alone.
    db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS \"idx_purchase_owner_supplier\" ON \"Purchase\" "
        "(\"createdById\", \"supplierName\", \"kind\", \"totalAmount\", \"paidAmount\")"));
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Supplier indexes: ") + QString::fromUtf8(e.what()));
  }
}

SupplierLedgers SupplierLedgerSource::ledgersOrThrow(AppDatabase& db, const QString& ownerId) {
  // Grouped by the stored name and kind, the row rules are applied below on
  // the few groups. SUM skips none: a missing total adds 0, and a missing
  // paid amount counts as paid in full (the total).
  static const QString sql = QStringLiteral(
      "SELECT \"supplierName\" AS name, kind, COUNT(*) AS n, COUNT(NULLIF(\"totalAmount\", 0)) AS nonzero, "
      "SUM(\"totalAmount\") AS total, SUM(COALESCE(\"paidAmount\", \"totalAmount\")) AS paid FROM \"Purchase\" "
      "WHERE \"createdById\" = ? GROUP BY \"supplierName\", kind");
  SupplierLedgers out;
  for (const RowMap& row : db.select(sql, {ownerId})) {
    const auto stored = textOrThrow(row.value(QStringLiteral("name")), "supplierName");
    const auto kind = textOrThrow(row.value(QStringLiteral("kind")), "kind");
    const qint64 total = wholeOrThrow(row.value(QStringLiteral("total")));
    const qint64 paid = wholeOrThrow(row.value(QStringLiteral("paid")));
    const qint64 rows = row.value(QStringLiteral("n")).toLongLong();
    const QString key = normalizedSupplierName(stored);
    if (key.isEmpty()) continue;
    const bool payment = kind == purchase_kind::kPayment;
    const bool isReturn = kind == purchase_kind::kReturn;
    SupplierLedger& l = out[key];
    l.balance += payment || isReturn ? -total : total - paid;
    l.movementCount += payment ? row.value(QStringLiteral("nonzero")).toLongLong() : rows;
    if (!payment && !isReturn) l.purchaseCount += rows;
    l.purchasesTotal += payment ? 0 : (isReturn ? -total : total);
    if (!l.storedNames.contains(*stored)) l.storedNames.append(*stored);
  }
  for (SupplierLedger& l : out) l.storedNames.sort();
  return out;
}

Result<SupplierLedgers> SupplierLedgerSource::ledgers(const QString& ownerId) {
  auto r = guarded([&] { return ledgersOrThrow(db_, ownerId); });
  if (r.isFailure()) logError(QStringLiteral("SupplierLedgerSource.ledgers: ") + r.error().toString());
  return r;
}

QList<Purchase> SupplierLedgerSource::movementsOrThrow(AppDatabase& db, const QString& ownerId,
                                                       const QStringList& storedNames, std::optional<int> limit) {
  if (storedNames.isEmpty()) return {};
  // The ids come from the index in order; only those rows are read whole.
  // Ties by id, as the whole list orders them; a NULL time sorts last.
  const QString sql =
      QStringLiteral(
          "SELECT * FROM \"Purchase\" WHERE id IN (SELECT id FROM \"Purchase\" WHERE \"createdById\" = ? AND "
          "\"supplierName\" IN (%1) AND NOT (kind IS 'payment' AND COALESCE(\"totalAmount\", 0) = 0) ORDER BY "
          "\"createdAt\" DESC, id DESC LIMIT ?) ORDER BY \"createdAt\" DESC, id DESC")
          .arg(placeholders(storedNames.size()));
  QVariantList args{ownerId};
  for (const QString& name : storedNames) args << name;
  args << qint64(limit ? std::max(0, *limit) : -1);
  QList<Purchase> out;
  QList<PurchaseModel> models = PurchaseLocalDataSource::readRowsOrThrow(db, sql, args);
  out.reserve(models.size());
  for (PurchaseModel& m : models) out.append(Purchase::fromModel(std::move(m)));
  return out;
}

Result<QList<Purchase>> SupplierLedgerSource::movements(const QString& ownerId, const QStringList& storedNames,
                                                        std::optional<int> limit) {
  auto r = guarded([&] { return movementsOrThrow(db_, ownerId, storedNames, limit); });
  if (r.isFailure()) logError(QStringLiteral("SupplierLedgerSource.movements: ") + r.error().toString());
  return r;
}

QList<Purchase> SupplierLedgerSource::purchasesOfOrThrow(AppDatabase& db, const QString& ownerId,
                                                         const QString& name) {
  const QString key = normalizedSupplierName(name);
  if (key.isEmpty()) return {};
  QStringList stored;
  for (const RowMap& row :
       db.select(QStringLiteral("SELECT DISTINCT \"supplierName\" AS name FROM \"Purchase\" WHERE \"createdById\" = ?"),
                 {ownerId})) {
    const QVariant v = row.value(QStringLiteral("name"));
    if (v.typeId() == QMetaType::QString && normalizedSupplierName(v.toString()) == key) stored << v.toString();
  }
  if (stored.isEmpty()) return {};
  const QString sql = QStringLiteral(
                          "SELECT * FROM \"Purchase\" WHERE \"createdById\" = ? AND \"supplierName\" IN (%1) AND "
                          "kind IS NOT 'return' AND kind IS NOT 'payment' ORDER BY \"createdAt\" DESC, id DESC")
                          .arg(placeholders(stored.size()));
  QVariantList args{ownerId};
  for (const QString& s : stored) args << s;
  QList<Purchase> out;
  QList<PurchaseModel> models = PurchaseLocalDataSource::readRowsOrThrow(db, sql, args);
  out.reserve(models.size());
  for (PurchaseModel& m : models) out.append(Purchase::fromModel(std::move(m)));
  return out;
}

}  // namespace pos
