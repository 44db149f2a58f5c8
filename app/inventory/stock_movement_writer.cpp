/*
 * Records a stock change as one row of the StockMovement table. writeOpening fills the input for a
 * product's first stock and hands it, with the current actor, to writeStockMovement, which builds
 * the entity, turns it into a column map and inserts that map. Both give back what was written, or
 * none for a quantity of zero.
 */
#include "inventory/stock_movement_writer.h"

#include "data/db/app_database.h"

namespace pos {

std::optional<StockMovement> writeStockMovement(AppDatabase& db, const StockMovementInput& m,
                                                const std::optional<ActorStamp>& actor) {
  // A product opened with stock 0 therefore gets no opening row, and callers must accept an empty
  // result.
  if (m.quantity == 0) return std::nullopt;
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
  if (actor) {
    movement.userId = actor->userId;
    movement.userName = actor->userName;
    movement.deviceId = actor->deviceId;
    movement.deviceName = actor->deviceName;
  }
  const StockMovementModel model = StockMovementModel::fromEntity(movement);
  const RowMap row = model.toMapWithUploaded(false);
  QStringList columns;
  QStringList marks;
  QVariantList args;
  // Column, mark and value are appended in the same pass, so the nth placeholder binds the nth
  // column's value.
  for (const auto& [key, value] : row) {
    columns << QLatin1Char('"') + key + QLatin1Char('"');
    marks << QStringLiteral("?");
    args << value;
  }
  db.run(QStringLiteral("INSERT INTO \"StockMovement\" (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u',')),
         args);
  // Rebuilt from the model and not read back from the table, so anything the database fills in
  // during the insert is not in it.
  return StockMovement::fromModel(model);
}

std::optional<StockMovement> StockMovementLocalDataSource::writeOpening(qint64 productId, const QString& productName,
                                                                        qint64 stock, const QString& ownerId) {
  // The opening runs from 0 up to the stock: 12 pieces give quantity 12, before 0, after 12, with
  // the product itself as the reference.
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
  return writeStockMovement(db_, m, currentActor());
}

}  // namespace pos
