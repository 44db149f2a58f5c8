/*
 * Deletes one row of a known table by its id and, where the host has a log context, leaves a
 * device-log entry telling what the row was. The entry's summary is taken from the row while it
 * still exists, so the read, the log call and the DELETE run in that order inside one transaction
 * call. The list of synced tables decides which deletions are logged; the others go without an
 * entry.
 */
#include "data/db/row_delete.h"

#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/db/schema.h"

namespace pos {

QStringList syncedEntityTables() {
  return {QStringLiteral("Transaction"),     QStringLiteral("Product"), QStringLiteral("Customer"),
          QStringLiteral("AccountMovement"), QStringLiteral("Expense"), QStringLiteral("Purchase")};
}

namespace {
// A number counts as text too: 0 reads as "0" and passes, while null and "" do not.
bool hasText(const QVariant& v) { return v.isValid() && !v.isNull() && !v.toString().isEmpty(); }
}  // namespace

QVariantMap activityRowSummary(AppDatabase& db, const QString& table, const RowMap& row) {
  QVariantMap out;
  if (table == QLatin1String("Transaction")) {
    const QVariant receipt = row.value(QStringLiteral("receiptNumber"));
    // With receiptNumber "" and id 12 the summary's number is 12, so the entry still points at a
    // sale.
    out.insert(QStringLiteral("number"), hasText(receipt) ? receipt : row.value(QStringLiteral("id")));
    out.insert(QStringLiteral("amount"), row.value(QStringLiteral("totalAmount")));
    out.insert(QStringLiteral("customer"), row.value(QStringLiteral("customerName")));
  } else if (table == QLatin1String("AccountMovement")) {
    out.insert(QStringLiteral("amount"), row.value(QStringLiteral("amount")));
    out.insert(QStringLiteral("type"), row.value(QStringLiteral("type")));
    // The movement holds only customerId, so the name is read from the customer's row; if that row
    // is gone, the summary carries a null customer.
    const auto customer = db.selectOne(QStringLiteral("SELECT name FROM \"Customer\" WHERE id = ? LIMIT 1"),
                                       {row.value(QStringLiteral("customerId"))});
    out.insert(QStringLiteral("customer"), customer ? customer->value(QStringLiteral("name")) : QVariant());
  } else if (table == QLatin1String("Expense")) {
    const QVariant category = row.value(QStringLiteral("category"));
    out.insert(QStringLiteral("amount"), row.value(QStringLiteral("amount")));
    out.insert(QStringLiteral("name"), hasText(category) ? category : row.value(QStringLiteral("notes")));
  } else if (table == QLatin1String("Purchase")) {
    out.insert(QStringLiteral("number"), row.value(QStringLiteral("purchaseNumber")));
    out.insert(QStringLiteral("amount"), row.value(QStringLiteral("totalAmount")));
    out.insert(QStringLiteral("name"), row.value(QStringLiteral("supplierName")));
  } else {
    // Product and Customer end here, as does a table without a branch of its own.
    out.insert(QStringLiteral("name"), row.value(QStringLiteral("name")));
  }
  return out;
}

void deleteRowById(AppDatabase& db, const QString& table, qint64 id) {
  // The table name is part of the statement, so only known tables pass.
  if (!businessTables().contains(table)) {
    throw DatabaseException(DatabaseError::error, QStringLiteral("Unknown table: ") + table);
  }
  // Quotes are needed because Transaction is an SQL keyword.
  const QString quoted = QLatin1Char('"') + table + QLatin1Char('"');
  db.transaction([&] {
    const auto context = hostLogContext(db);
    if (context && syncedEntityTables().contains(table)) {
      // An id without a row logs nothing, and the DELETE then matches nothing.
      const auto row =
          db.selectOne(QStringLiteral("SELECT * FROM ") + quoted + QStringLiteral(" WHERE id = ? LIMIT 1"), {id});
      if (row) {
        logDeviceAction(db, *context, QStringLiteral("delete"), table, QString::number(id),
                        activityRowSummary(db, table, *row));
      }
    }
    db.run(QStringLiteral("DELETE FROM ") + quoted + QStringLiteral(" WHERE id = ?"), {id});
  });
}

}  // namespace pos
