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

#include "sync/cloud/upload_local_data_sources.h"
#include "cloud/upload_remote_data_sources.h"

namespace pos {

class AppDatabase;

// The three upload runs of one store account; each gives the rows uploaded.
class CloudUploads {
 public:
  static constexpr int kPageSize = kUploadPageSize;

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
