#pragma once
// The one writer of stock movements: every operation that changes a
// product's stock records the change here, in the caller's transaction when
// it has one.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "data/entities/actor_stamp.h"
#include "data/entities/stock_movement.h"
#include "data/result.h"

namespace pos {

class AppDatabase;

struct StockMovementInput {
  qint64 productId = 0;
  QString productName;
  qint64 quantity = 0;  // signed change
  std::optional<qint64> refId;
  QString refType;  // "product", "transaction", "purchase", "inventory"
  qint64 stockAfter = 0;
  qint64 stockBefore = 0;
  QString ownerId;  // createdById
  QString type;     // "opening", "sale", "saleReturn", "purchase", ...
  std::optional<QString> refNumber;
  std::optional<QString> reason;
  std::optional<QString> createdAt;  // now, when missing
};

// The log line of a movement: sale -3 «Milk» (10 → 7) 0525-0012 by cashier1
QString stockMovementLogLine(const StockMovement& movement);

// The movement's row before it is stored: the input's columns and the
// actor's (none: left empty).
StockMovement stockMovementOf(const StockMovementInput& movement, const std::optional<ActorStamp>& actor);

// Inserts one StockMovement row (a new row id, the synced time, the actor
// columns) and returns it; writes nothing and returns none when the quantity
// is 0. Never changes stock: callers update the product first, in the same
// transaction. Replaces a row of the same id. Logs the movement's line.
// Throws DatabaseException (the caller's transaction then rolls back).
std::optional<StockMovement> writeStockMovement(AppDatabase& db, const StockMovementInput& movement,
                                                const std::optional<ActorStamp>& actor);

// The local access to table StockMovement that the product repository uses.
class StockMovementLocalDataSource {
 public:
  // `actor` gives the current device and local user at write time (may be empty).
  explicit StockMovementLocalDataSource(AppDatabase& db, std::function<std::optional<ActorStamp>()> actor = {})
      : db_(db), actor_(std::move(actor)) {}

  AppDatabase& database() const { return db_; }
  std::optional<ActorStamp> currentActor() const { return actor_ ? actor_() : std::nullopt; }

  // The opening movement of a new product: 0 -> stock, type "opening",
  // reference the product itself. None when the stock is 0.
  // `at` is the product's own creation time when one write makes many.
  std::optional<StockMovement> writeOpening(qint64 productId, const QString& productName, qint64 stock,
                                            const QString& ownerId, const std::optional<QString>& at = std::nullopt);

  // A page of the product's movements, newest first (equal times: the higher
  // id first). Product ids are unique across stores, so no owner filter.
  Result<QList<StockMovement>> listForProduct(qint64 productId, int limit, int offset);
  // Movements of other devices, in one transaction: an id already present is
  // skipped (a movement is written once, never updated); then the deletions.
  // The number of rows applied.
  Result<qint64> applyRemoteMovements(const QList<qint64>& idsToDelete, const QList<StockMovementModel>& movements);

 private:
  AppDatabase& db_;
  std::function<std::optional<ActorStamp>()> actor_;
};

}  // namespace pos
