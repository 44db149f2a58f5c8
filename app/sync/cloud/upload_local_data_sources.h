#pragma once
// The local half of the uploads: the store account's rows with uploaded = 0
// (stock movements, cash counts, inventory counts with their lines), a page
// of at most kUploadPageSize rows by id, and their marking once the page went
// up. Inventory rows are marked only while their updatedAt is still the one
// read, so an edit made in between goes up again. The thread that owns the
// connection.

#include <QList>
#include <functional>

#include "data/entities/cash_count.h"
#include "data/entities/inventory_count.h"
#include "data/entities/inventory_line.h"
#include "data/entities/stock_movement.h"
#include "data/result.h"

namespace pos {

class AppDatabase;

inline constexpr int kUploadPageSize = 400;

class StockMovementLocalUploads {
 public:
  explicit StockMovementLocalUploads(AppDatabase& db) : db_(db) {}
  Result<QList<StockMovementModel>> pendingUploads(const QString& ownerId);
  Result<Unit> markUploaded(const QList<StockMovementModel>& page);

 private:
  AppDatabase& db_;
};

class CashCountLocalUploads {
 public:
  explicit CashCountLocalUploads(AppDatabase& db) : db_(db) {}
  Result<QList<CashCountModel>> pendingUploads(const QString& ownerId);
  Result<Unit> markUploaded(const QList<CashCountModel>& page);

 private:
  AppDatabase& db_;
};

struct InventoryUploadPage {
  QList<InventoryCountModel> counts;
  QList<InventoryLineModel> lines;
  int size() const { return static_cast<int>(counts.size() + lines.size()); }
};

class InventoryLocalUploads {
 public:
  explicit InventoryLocalUploads(AppDatabase& db) : db_(db) {}
  // Counts first (at most 400), then lines up to 400 rows in all.
  Result<InventoryUploadPage> pendingUploads(const QString& ownerId);
  Result<Unit> markUploaded(const InventoryUploadPage& page);
  // Called between the page read and its marking (tests: an edit in between).
  std::function<void()> beforeMark;

 private:
  AppDatabase& db_;
};

}  // namespace pos
