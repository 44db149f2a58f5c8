/*
 * Each method builds its statement, binds the values and runs the work inside guarded, so the
 * caller gets a Result either way. Reads turn the row maps into models through unwrapRecord;
 * writes go the other way through toMap. A failure is logged on its way out by logged, except in
 * purchasesTotal, whose failure reaches the caller unlogged.
 */
#include "customers/customers_local_data_source.h"

#include "customers/customer_sql.h"
#include "data/db/app_database.h"
#include "data/db/row_delete.h"
#include "data/entities/record_reader.h"
#include "data/platform/log.h"

namespace pos {
namespace {
const QString kTable = QStringLiteral("Customer");

// Hands the result back unchanged, so it can wrap any guarded call; a success writes nothing.
template <typename T>
Result<T> logged(const char* what, Result<T> r) {
  if (r.isFailure())
    logError(QStringLiteral("CustomersLocalDataSource.") + QLatin1String(what) + QStringLiteral(": ") +
             r.error().toString());
  return r;
}

// No row is skipped or reordered: the list follows the query's order, one model for each row.
QList<CustomerModel> readCustomers(const QList<RowMap>& rows) {
  QList<CustomerModel> out;
  out.reserve(rows.size());
  for (const RowMap& row : rows) out.append(unwrapRecord(CustomerModel::fromMap(row)));
  return out;
}
}  // namespace

// A column name cannot be bound as a value, so it goes into the SQL text only if it is on the
// list. "name" with "DESC" gives "name" DESC, "id" DESC; an unknown column falls back to
// createdAt, and anything but exactly "DESC", even "desc", sorts ascending.
QString customerOrderClause(const QString& orderColumn, const QString& direction) {
  static const QStringList known = {QStringLiteral("createdAt"), QStringLiteral("updatedAt"), QStringLiteral("name"),
                                    QStringLiteral("id"),        QStringLiteral("phone"),     QStringLiteral("email")};
  const QString column = known.contains(orderColumn) ? orderColumn : QStringLiteral("createdAt");
  const QString dir = direction == QLatin1String("DESC") ? QStringLiteral("DESC") : QStringLiteral("ASC");
  QString clause = QLatin1Char('"') + column + QStringLiteral("\" ") + dir;
  if (column != QLatin1String("id")) clause += QStringLiteral(", \"id\" ") + dir;
  return clause;
}

Result<QList<CustomerModel>> CustomersLocalDataSource::getPage(const QString& ownerId,
                                                               const std::optional<QString>& searchText, int limit,
                                                               std::optional<int> offset, const QString& orderColumn,
                                                               const QString& direction) {
  return logged(
      "getPage", guarded([&] {
        // No search text and a blank one both end up empty here and add no condition.
        const QString text = searchText.value_or(QString()).trimmed();
        QString sql = QStringLiteral("SELECT * FROM \"Customer\" WHERE \"createdById\" = ?");
        QVariantList args{ownerId};
        if (!text.isEmpty()) {
          const QString pattern = customer_sql::likePattern(text);
          // The parentheses keep the ORs under the owner condition; without them a phone match
          // would bring in other owners' rows. SQLite's LIKE has no escape character unless ESCAPE
          // names one.
          sql +=
              QStringLiteral(" AND (name LIKE ? ESCAPE '\\' OR phone LIKE ? ESCAPE '\\' OR email LIKE ? ESCAPE '\\')");
          args << pattern << pattern << pattern;
        }
        sql += QStringLiteral(" ORDER BY ") + customerOrderClause(orderColumn, direction) + QStringLiteral(" LIMIT ?");
        // Arguments are appended in the order of their question marks: owner, three patterns if
        // searching, limit, then offset.
        args << qint64(limit);
        if (offset) {
          sql += QStringLiteral(" OFFSET ?");
          args << qint64(*offset);
        }
        return readCustomers(db_.select(sql, args));
      }));
}

Result<std::optional<CustomerModel>> CustomersLocalDataSource::getById(qint64 id) {
  return logged("getById", guarded([&]() -> std::optional<CustomerModel> {
                  const auto row =
                      db_.selectOne(QStringLiteral("SELECT * FROM \"Customer\" WHERE id = ? LIMIT 1"), {id});
                  if (!row) return std::nullopt;
                  return unwrapRecord(CustomerModel::fromMap(*row));
                }));
}

// A row already holding this id is replaced, not refused. The id returned is the model's own, so
// it must be set beforehand.
Result<qint64> CustomersLocalDataSource::insert(const CustomerModel& row) {
  return logged("insert", guarded([&] {
                  customer_sql::insertRow(db_, kTable, row.toMap(), true);
                  return row.id;
                }));
}

Result<Unit> CustomersLocalDataSource::update(const CustomerModel& row) {
  return logged("update", guarded([&] {
                  // The count of changed rows is dropped, so success does not say that the id was
                  // found.
                  customer_sql::updateRow(db_, kTable, row.toMap(), QStringLiteral("id"));
                  return Unit{};
                }));
}

Result<Unit> CustomersLocalDataSource::remove(qint64 id) {
  return logged("delete", guarded([&] {
                  deleteRowById(db_, kTable, id);
                  return Unit{};
                }));
}

// Reads all of the owner's rows without a limit, in id order.
Result<QList<CustomerModel>> CustomersLocalDataSource::getByUser(const QString& ownerId) {
  return logged("getByUser", guarded([&] {
                  return readCustomers(db_.select(
                      QStringLiteral("SELECT * FROM \"Customer\" WHERE \"createdById\" = ? ORDER BY id"), {ownerId}));
                }));
}

Result<qint64> CustomersLocalDataSource::purchasesTotal(const QString& storeAccountId) {
  return guarded([&] {
    // SUM raises "integer overflow" instead of wrapping.
    const auto row = db_.selectOne(QStringLiteral("SELECT SUM(\"totalAmount\") AS total FROM \"Transaction\" "
                                                  "WHERE \"createdById\" = ? AND \"customerId\" IS NOT NULL"),
                                   {storeAccountId});
    // SUM over no rows is NULL, which reads as 0 here.
    return row ? row->value(QStringLiteral("total")).toLongLong() : qint64(0);
  });
}

}  // namespace pos
