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

QList<LaterIndex> SupplierLedgerSource::indexes() {
  return {
      // One supplier's rows newest first, and whether each is a deleted
      // payment, from the index alone; only the rows shown are read whole.
      laterIndex("idx_purchase_owner_supplier_time", "Purchase",
                 "(\"createdById\", \"supplierName\", \"createdAt\", \"kind\", \"totalAmount\")"),
      // The grouped sums read kind and amounts from the index alone.
      laterIndex("idx_purchase_owner_supplier", "Purchase",
                 "(\"createdById\", \"supplierName\", \"kind\", \"totalAmount\", \"paidAmount\")"),
  };
}

void SupplierLedgerSource::ensureIndexes(AppDatabase& db) {
  if (!db.isOpen() || db.inTransaction()) return;
  makeSmallIndexes(db, indexes());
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

namespace {

const QString kNotADeletedPayment =
    QStringLiteral("NOT (kind IS 'payment' AND COALESCE(\"totalAmount\", 0) = 0)");

QList<Purchase> purchasesOf(QList<PurchaseModel> models) {
  QList<Purchase> out;
  out.reserve(models.size());
  for (PurchaseModel& m : models) out.append(Purchase::fromModel(std::move(m)));
  return out;
}

// The newest `limit` ids of one stored name from the supplier index alone.
// Named, because the planner without statistics may walk the time index
// instead and read the whole table for a rare supplier.
QList<RowMap> newestOfName(AppDatabase& db, const QString& ownerId, const QString& name, int limit, bool named) {
  const QString sql =
      QStringLiteral("SELECT id, \"createdAt\" AS at FROM \"Purchase\" %1 WHERE \"createdById\" = ? AND "
                     "\"supplierName\" = ? AND %2 ORDER BY \"createdAt\" DESC, id DESC LIMIT ?")
          .arg(named ? QStringLiteral("INDEXED BY \"idx_purchase_owner_supplier_time\"") : QString(),
               kNotADeletedPayment);
  return db.select(sql, {ownerId, name, qint64(limit)});
}

}  // namespace

QList<Purchase> SupplierLedgerSource::movementsOrThrow(AppDatabase& db, const QString& ownerId,
                                                       const QStringList& storedNames, std::optional<int> limit) {
  if (storedNames.isEmpty()) return {};
  if (!limit) {
    // Ties by id, as the whole list orders them; a NULL time sorts last.
    const QString sql = QStringLiteral(
                            "SELECT * FROM \"Purchase\" WHERE \"createdById\" = ? AND \"supplierName\" IN (%1) AND "
                            "%2 ORDER BY \"createdAt\" DESC, id DESC")
                            .arg(placeholders(storedNames.size()), kNotADeletedPayment);
    QVariantList args{ownerId};
    for (const QString& name : storedNames) args << name;
    return purchasesOf(PurchaseLocalDataSource::readRowsOrThrow(db, sql, args));
  }
  const int wanted = std::max(0, *limit);
  if (wanted == 0) return {};
  // Each name's newest rows straight from the index, merged here in the
  // statement's own order (texts by their bytes, none last, then id).
  struct Candidate {
    bool dated = false;
    QByteArray at;
    qint64 id = 0;
  };
  QList<Candidate> candidates;
  for (const QString& name : storedNames) {
    QList<RowMap> rows;
    try {
      rows = newestOfName(db, ownerId, name, wanted, true);
    } catch (const std::exception&) {
      rows = newestOfName(db, ownerId, name, wanted, false);  // the index is missing: slower, as right
    }
    for (const RowMap& r : rows) {
      const QVariant at = r.value(QStringLiteral("at"));
      candidates.append({!at.isNull(), at.isNull() ? QByteArray() : at.toString().toUtf8(),
                         r.value(QStringLiteral("id")).toLongLong()});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.dated != b.dated) return a.dated;
    if (a.at != b.at) return a.at > b.at;
    return a.id > b.id;
  });
  if (candidates.size() > wanted) candidates.resize(wanted);
  QVariantList ids;
  for (const Candidate& c : candidates) ids << c.id;
  const QString sql = QStringLiteral("SELECT * FROM \"Purchase\" WHERE id IN (%1) ORDER BY \"createdAt\" DESC, id DESC")
                          .arg(placeholders(ids.size()));
  return purchasesOf(PurchaseLocalDataSource::readRowsOrThrow(db, sql, ids));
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
  return purchasesOf(PurchaseLocalDataSource::readRowsOrThrow(db, sql, args));
}

}  // namespace pos
