/*
 * Reads and writes customer movements and cached account rows through the app database. Each call
 * runs its SQL inside guarded, which turns what is thrown into a failed Result, and then passes
 * through loggedAccountRead, which logs a failure on its way out. Rows travel as RowMap and become
 * models through fromMap, or come from models through toMap. The two tables are written
 * separately: changing a movement does not touch the account's stored balance, so the caller has
 * to bring that up to date.
 */
#include "customers/customer_account_local_data_source.h"

#include "customers/customer_sql.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/db/row_delete.h"
#include "data/entities/record_reader.h"
#include "data/platform/log.h"

namespace pos {
namespace {
const QString kMovements = QStringLiteral("AccountMovement");
const QString kAccounts = QStringLiteral("CustomerAccount");

// Logs a failure under the method's name and passes the Result on unchanged, so the caller still
// has to handle it. Writes go through it as well as reads.
template <typename T>
Result<T> loggedAccountRead(const char* what, Result<T> r) {
  if (r.isFailure())
    logError(QStringLiteral("CustomerAccountLocalDataSource.") + QLatin1String(what) + QStringLiteral(": ") +
             r.error().toString());
  return r;
}

QList<AccountMovementModel> readMovements(const QList<RowMap>& rows) {
  QList<AccountMovementModel> out;
  out.reserve(rows.size());
  for (const RowMap& row : rows) out.append(unwrapRecord(AccountMovementModel::fromMap(row)));
  return out;
}
}  // namespace

Result<QList<AccountMovementModel>> CustomerAccountLocalDataSource::getMovements(qint64 customerId, int limit,
                                                                                 std::optional<int> offset) {
  return loggedAccountRead("getMovements", guarded([&] {
                             QString sql = QStringLiteral(
                                 "SELECT * FROM \"AccountMovement\" WHERE \"customerId\" = ? ORDER BY \"createdAt\" "
                                 "DESC, \"id\" DESC LIMIT ?");
                             QVariantList args{customerId, qint64(limit)};
                             // SQLite accepts OFFSET only after LIMIT, and its argument has to be
                             // appended last because the placeholders are bound by position.
                             if (offset) {
                               sql += QStringLiteral(" OFFSET ?");
                               args << qint64(*offset);
                             }
                             return readMovements(db_.select(sql, args));
                           }));
}

Result<QList<AccountMovementModel>> CustomerAccountLocalDataSource::getMovementsByUser(const QString& ownerId) {
  return loggedAccountRead(
      "getMovementsByUser", guarded([&] {
        return readMovements(db_.select(QStringLiteral("SELECT * FROM \"AccountMovement\" WHERE \"createdById\" = ? "
                                                       "ORDER BY \"createdAt\" DESC, \"id\" DESC"),
                                        {ownerId}));
      }));
}

// Lets SQLite do the adding, and answers with a successful but empty optional whenever that sum
// can't be relied on. A Failure is kept for real database errors, so a caller must tell the two
// apart.
Result<std::optional<AccountMovementTotals>> CustomerAccountLocalDataSource::movementTotals(const QString& ownerId) {
  return loggedAccountRead("movementTotals", guarded([&]() -> std::optional<AccountMovementTotals> {
    // "bound" sums every amount's size: while it fits, no running sum in any
    // order can leave the range, so these sums equal the saturating ones.
    static const QString sql = QStringLiteral(
        "SELECT \"customerId\" AS customer, SUM(CASE WHEN \"type\" = 'debit' THEN \"amount\" ELSE -\"amount\" END) "
        "AS balance, SUM(ABS(\"amount\")) AS bound, SUM(CASE WHEN \"transactionId\" IS NULL AND \"type\" = 'debit' "
        "THEN \"amount\" ELSE 0 END) AS takes, SUM(CASE WHEN \"transactionId\" IS NULL AND \"type\" = 'credit' "
        "THEN \"amount\" ELSE 0 END) AS gives, SUM(typeof(\"amount\") <> 'integer' OR typeof(\"customerId\") <> "
        "'integer') AS odd FROM \"AccountMovement\" WHERE \"createdById\" = ? AND \"type\" IN ('debit', 'credit') "
        "GROUP BY \"customerId\"");
    QList<RowMap> rows;
    try {
      rows = db_.select(sql, {ownerId});
    } catch (const DatabaseException& e) {
      // SQLite reports an overflowing integer SUM as a general error, which sends the caller to
      // the one-by-one way. Other kinds are thrown on and become a Failure.
      if (e.kind() != DatabaseError::error) throw;
      return std::nullopt;  // "integer overflow"
    }
    AccountMovementTotals totals;
    qint64 bound = 0;
    for (const RowMap& row : rows) {
      // Checked before any value is used, because toLongLong would quietly turn a fractional or
      // text amount into some whole number.
      if (row.value(QStringLiteral("odd")).toLongLong() != 0) return std::nullopt;
      // SQL bounds the sums of one customer only, while takes and gives run over all of them, so
      // the bounds are added up here with a check. Neither total can exceed the summed bound,
      // which is why the plain additions below can't overflow.
      if (!addInto(bound, row.value(QStringLiteral("bound")).toLongLong())) return std::nullopt;
      totals.balances.insert(row.value(QStringLiteral("customer")).toLongLong(),
                             row.value(QStringLiteral("balance")).toLongLong());
      totals.takes += row.value(QStringLiteral("takes")).toLongLong();
      totals.gives += row.value(QStringLiteral("gives")).toLongLong();
    }
    return totals;
  }));
}

Result<std::optional<AccountMovementModel>> CustomerAccountLocalDataSource::getMovement(qint64 id) {
  return loggedAccountRead("getMovement", guarded([&]() -> std::optional<AccountMovementModel> {
                             const auto row = db_.selectOne(
                                 QStringLiteral("SELECT * FROM \"AccountMovement\" WHERE id = ? LIMIT 1"), {id});
                             // A missing row is a success holding nothing, not a Failure.
                             if (!row) return std::nullopt;
                             return unwrapRecord(AccountMovementModel::fromMap(*row));
                           }));
}

Result<qint64> CustomerAccountLocalDataSource::insertMovement(const AccountMovementModel& row) {
  return loggedAccountRead("insertMovement", guarded([&] {
                             customer_sql::insertRow(db_, kMovements, row.toMap(), true);
                             // Gives back the id the model already carried; the caller chooses it
                             // before the insert.
                             return row.id;
                           }));
}

Result<Unit> CustomerAccountLocalDataSource::updateMovement(const AccountMovementModel& row) {
  return loggedAccountRead("updateMovement", guarded([&] {
                             customer_sql::updateRow(db_, kMovements, row.toMap(), QStringLiteral("id"));
                             return Unit{};
                           }));
}

Result<Unit> CustomerAccountLocalDataSource::deleteMovement(qint64 id) {
  return loggedAccountRead("deleteMovement", guarded([&] {
                             deleteRowById(db_, kMovements, id);
                             return Unit{};
                           }));
}

Result<std::optional<CustomerAccountModel>> CustomerAccountLocalDataSource::getAccount(qint64 customerId) {
  return loggedAccountRead("getAccount", guarded([&]() -> std::optional<CustomerAccountModel> {
                             const auto row = db_.selectOne(
                                 QStringLiteral("SELECT * FROM \"CustomerAccount\" WHERE \"customerId\" = ? LIMIT 1"),
                                 {customerId});
                             if (!row) return std::nullopt;
                             return unwrapRecord(CustomerAccountModel::fromMap(*row));
                           }));
}

Result<Unit> CustomerAccountLocalDataSource::insertAccount(const CustomerAccountModel& row) {
  return loggedAccountRead("insertAccount", guarded([&] {
                             customer_sql::insertRow(db_, kAccounts, row.toMap(), true);
                             return Unit{};
                           }));
}

Result<Unit> CustomerAccountLocalDataSource::upsert(const CustomerAccountModel& row) {
  return loggedAccountRead("upsert", guarded([&] {
                             const RowMap map = row.toMap();
                             // The update and the insert that may follow share one transaction, so
                             // no other writer can add the row between them. The map is made once,
                             // so both would write the same values.
                             db_.transaction([&] {
                               // A count of 0 means the customer has no account row yet, as on the
                               // first balance saved for them.
                               if (customer_sql::updateRow(db_, kAccounts, map, QStringLiteral("customerId")) == 0)
                                 customer_sql::insertRow(db_, kAccounts, map, true);
                             });
                             return Unit{};
                           }));
}

}  // namespace pos
