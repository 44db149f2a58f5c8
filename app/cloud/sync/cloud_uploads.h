#pragma once
// Uploads of the rows with uploaded = 0 of the store account: stock
// movements, inventory counts with their lines, cash counts. Pages of at most
// 400 rows by id; a page goes up whole, then is marked uploaded, and a full
// page asks for the next. Inventory rows are marked only while their
// updatedAt is still the one read, so an edit made in between goes up again.
// Offline nothing is read. UI thread only.

#include <QList>
#include <functional>
#include <utility>

#include "cloud/upload_remote_data_sources.h"

namespace pos {

class AppDatabase;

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

// The three upload runs of one store account; each gives the rows uploaded.
class CloudUploads {
 public:
  static constexpr int kPageSize = 400;

  CloudUploads(AppDatabase& db, CloudDocumentStore& store, std::function<bool()> isConnected);

  Result<int> uploadStockMovements(const QString& ownerId);
  Result<int> uploadInventoryCounts(const QString& ownerId);
  Result<int> uploadCashCounts(const QString& ownerId);

  InventoryLocalUploads& inventoryLocal() { return inventoryLocal_; }
  // The sizes of the pages uploaded so far (for the log and tests).
  const QList<int>& pageSizes() const { return pageSizes_; }

 private:
  template <typename Read, typename Up, typename Mark>
  Result<int> run(const QString& what, Read&& read, Up&& upload, Mark&& mark);

  std::function<bool()> isConnected_;
  StockMovementLocalUploads movementLocal_;
  CashCountLocalUploads cashLocal_;
  InventoryLocalUploads inventoryLocal_;
  StockMovementRemoteDataSource movementRemote_;
  CashCountRemoteDataSource cashRemote_;
  InventoryRemoteDataSource inventoryRemote_;
  QList<int> pageSizes_;
};

}  // namespace pos
