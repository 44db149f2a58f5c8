/*
 * Records stock changes in the StockMovement table and reads them back by product. Local changes
 * go from a StockMovementInput through stockMovementOf to writeStockMovement, which inserts the
 * row and logs one line; writeOpening fills such an input for a product's first stock. Movements
 * from elsewhere enter through applyRemoteMovements, which works in one transaction, writes no log
 * line and stores its rows with the uploaded flag set to true, where local rows get false.
 */
#include "catalog/stock_movement_writer.h"

#include "data/db/app_database.h"
#include "data/db/row_sql.h"
#include "data/platform/log.h"

namespace pos {

// Gives for example "opening +5 «Tea» (0 → 5) by -". Negative quantities bring their own minus, so
// a sign is added only from 1 up. Missing stock values show as 0, and a missing or empty user as
// "-".
QString stockMovementLogLine(const StockMovement& m) {
  QString line = m.type + QLatin1Char(' ') + (m.quantity >= 1 ? QStringLiteral("+") : QString()) +
                 QString::number(m.quantity) + QStringLiteral(" \u00AB") + m.productName.value_or(QString()) +
                 QStringLiteral("\u00BB (") + QString::number(m.stockBefore.value_or(0)) + QStringLiteral(" \u2192 ") +
                 QString::number(m.stockAfter.value_or(0)) + QLatin1Char(')');
  if (m.refNumber && !m.refNumber->isEmpty()) line += QLatin1Char(' ') + *m.refNumber;
  const QString user = m.userName.value_or(QString());
  line += QStringLiteral(" by ") + (user.isEmpty() ? QStringLiteral("-") : user);
  return line;
}

namespace {
// The same INSERT as insertRowMap; an import writes thousands of rows with the
// same columns, so the statement's text is made once per column list.
void insertMovementRow(AppDatabase& db, const RowMap& row) {
  // One cached statement per thread, so no lock is needed. The text depends on the columns alone
  // and fits whichever database is passed in.
  thread_local QStringList lastColumns;
  thread_local QString lastSql;
  QStringList columns;
  QVariantList args;
  columns.reserve(row.size());
  args.reserve(row.size());
  // Columns and values are collected in the same pass, so each "?" meets the value of its column.
  for (const auto& [name, value] : row) {
    columns << name;
    args << value;
  }
  if (columns != lastColumns) {
    QStringList quoted, marks;
    for (const QString& name : columns) {
      quoted << quotedIdentifier(name);
      marks << QStringLiteral("?");
    }
    // A row that clashes with an existing key replaces it, unlike the plain INSERT in
    // applyRemoteMovements.
    lastSql = QStringLiteral("INSERT OR REPLACE INTO \"StockMovement\" (") + quoted.join(u',') +
              QStringLiteral(") VALUES (") + marks.join(u',') + QLatin1Char(')');
    lastColumns = columns;
  }
  db.run(lastSql, args);
}
}  // namespace

// Only builds the record; nothing is stored and a zero quantity is not refused here. Without an
// actor the user and device fields keep their defaults.
StockMovement stockMovementOf(const StockMovementInput& m, const std::optional<ActorStamp>& actor) {
  StockMovement movement;
  movement.createdById = m.ownerId;
  movement.productId = m.productId;
  movement.productName = m.productName;
  movement.type = m.type;
  movement.quantity = m.quantity;
  movement.stockBefore = m.stockBefore;
  movement.stockAfter = m.stockAfter;
  movement.refType = m.refType;
  movement.refId = m.refId;
  movement.refNumber = m.refNumber;
  movement.reason = m.reason;
  movement.createdAt = m.createdAt;
  if (actor) {
    movement.userId = actor->userId;
    movement.userName = actor->userName;
    movement.deviceId = actor->deviceId;
    movement.deviceName = actor->deviceName;
  }
  return movement;
}

std::optional<StockMovement> writeStockMovement(AppDatabase& db, const StockMovementInput& m,
                                                const std::optional<ActorStamp>& actor) {
  // No change means no row and no log line. Callers must expect an empty result that is not an
  // error.
  if (m.quantity == 0) return std::nullopt;
  StockMovement movement = stockMovementOf(m, actor);
  const StockMovementModel model = StockMovementModel::fromEntity(movement);
  insertMovementRow(db, model.toMapWithUploaded(false));
  // Logged after the insert, so an exception from the database leaves no line about a movement
  // that was not stored.
  writeLog(LogLevel::info, stockMovementLogLine(movement));
  return StockMovement::fromModel(model);
}

// Treats the whole stock as one change from 0: a stock of 12 gives quantity 12, before 0 and after
// 12. A stock of 0 writes nothing, because writeStockMovement returns early. The movement refers
// to the product itself, as there is no other document behind it.
std::optional<StockMovement> StockMovementLocalDataSource::writeOpening(qint64 productId, const QString& productName,
                                                                        qint64 stock, const QString& ownerId,
                                                                        const std::optional<QString>& at) {
  StockMovementInput m;
  m.productId = productId;
  m.productName = productName;
  m.quantity = stock;
  m.refId = productId;
  m.refType = QStringLiteral("product");
  m.stockBefore = 0;
  m.stockAfter = stock;
  m.ownerId = ownerId;
  m.type = QStringLiteral("opening");
  m.createdAt = at;
  return writeStockMovement(db_, m, currentActor());
}

Result<QList<StockMovement>> StockMovementLocalDataSource::listForProduct(qint64 productId, int limit, int offset) {
  // Newest first. The id settles the order of rows with the same createdAt, so pages taken by
  // limit and offset do not mix them up. A negative offset counts as 0, while limit is passed on
  // unchanged.
  return guarded([&] {
    const auto rows = db_.select(QStringLiteral("SELECT * FROM \"StockMovement\" WHERE \"productId\" = ? "
                                                "ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT ? OFFSET ?"),
                                 {productId, qint64(limit), qint64(std::max(0, offset))});
    QList<StockMovement> out;
    out.reserve(rows.size());
    for (const RowMap& r : rows) {
      auto model = StockMovementModel::fromMap(r);
      // One unreadable row ends the call with an error instead of leaving a gap in the list.
      if (model.isFailure()) throw MessageException(model.error().toString());
      out << StockMovement::fromModel(model.data());
    }
    return out;
  });
}

// Inserts come before deletes, so an id in both lists ends up deleted. The result adds the
// inserted rows and what the deletes report; skipped movements do not count.
Result<qint64> StockMovementLocalDataSource::applyRemoteMovements(const QList<qint64>& idsToDelete,
                                                                  const QList<StockMovementModel>& movements) {
  return guarded([&] {
    return db_.transaction([&]() -> qint64 {
      qint64 applied = 0;
      for (const StockMovementModel& m : movements) {
        // A movement already stored is left as it is, so receiving the same batch again adds no
        // duplicates. An id repeated within the batch is skipped too, since the query sees the row
        // just inserted.
        if (db_.selectOne(QStringLiteral("SELECT 1 FROM \"StockMovement\" WHERE \"id\" = ? LIMIT 1"), {m.id})) continue;
        const RowMap row = m.toMapWithUploaded(true);
        QStringList columns, marks;
        QVariantList args;
        for (const auto& [key, value] : row) {
          columns << QLatin1Char('"') + key + QLatin1Char('"');
          marks << QStringLiteral("?");
          args << value;
        }
        db_.run(
            QStringLiteral("INSERT INTO \"StockMovement\" (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u',')),
            args);
        ++applied;
      }
      for (qint64 id : idsToDelete)
        applied += db_.run(QStringLiteral("DELETE FROM \"StockMovement\" WHERE \"id\" = ?"), {id});
      return applied;
    });
  });
}

}  // namespace pos
