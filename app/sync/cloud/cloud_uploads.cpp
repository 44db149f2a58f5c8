/*
 * Sends rows still flagged uploaded = 0 to the cloud, one page after another. The three public
 * methods differ only in the local source, remote source and marking they hand to run(), which
 * holds the loop. Reading, sending and marking follow in that order, so a page that fails to go up
 * keeps its flag and is read again by a later run.
 */
#include "sync/cloud/cloud_uploads.h"

#include "cloud/cloud_layout.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"

namespace pos {

namespace {

template <typename M>
qsizetype sizeOf(const QList<M>& page) {
  return page.size();
}
qsizetype sizeOf(const InventoryUploadPage& page) { return page.size(); }

}  // namespace

CloudUploads::CloudUploads(AppDatabase& db, CloudDocumentStore& store, std::function<bool()> isConnected)
    : isConnected_(std::move(isConnected)),
      movementLocal_(db),
      cashLocal_(db),
      inventoryLocal_(db),
      movementRemote_(store),
      cashRemote_(store),
      inventoryRemote_(store) {}

template <typename Read, typename Up, typename Mark>
Result<int> CloudUploads::run(const QString& what, Read&& read, Up&& upload, Mark&& mark) {
  if (!isConnected_ || !isConnected_()) return Success(0);
  int total = 0;
  // No offset is kept: marking the page is what moves the next read on. With 900 rows the pages
  // are 400, 400 and 100, and the short one ends the loop; with exactly 400, a second, empty read
  // ends it.
  for (;;) {
    auto page = read();
    if (page.isFailure()) return Failure(page.error());
    const int size = static_cast<int>(sizeOf(page.data()));
    if (size == 0) break;
    const auto sent = upload(page.data());
    if (sent.isFailure()) {
      writeLog(LogLevel::warning, what + QStringLiteral(" upload failed: ") + sent.error().toString());
      // Only a failure on the first page is reported as one. After a page of 400 went up, a
      // failing second page gives Success(400), and its rows wait for a later run.
      if (total < 1) return Failure(sent.error());
      return Success(total);
    }
    const auto marked = mark(page.data());
    if (marked.isFailure()) return Failure(marked.error());
    pageSizes_.append(size);
    total += size;
    if (size < kPageSize) break;
  }
  if (total > 0) writeLog(LogLevel::info, what + QStringLiteral(" uploaded: ") + QString::number(total));
  return Success(total);
}

Result<int> CloudUploads::uploadStockMovements(const QString& ownerId) {
  return run(
      QStringLiteral("Stock movements"), [&] { return movementLocal_.pendingUploads(ownerId); },
      [&](const QList<StockMovementModel>& p) { return movementRemote_.upload(p); },
      [&](const QList<StockMovementModel>& p) { return movementLocal_.markUploaded(p); });
}

Result<int> CloudUploads::uploadInventoryCounts(const QString& ownerId) {
  return run(
      QStringLiteral("Inventory counts"), [&] { return inventoryLocal_.pendingUploads(ownerId); },
      [&](const InventoryUploadPage& p) { return inventoryRemote_.upload(p.counts, p.lines); },
      [&](const InventoryUploadPage& p) { return inventoryLocal_.markUploaded(p); });
}

Result<int> CloudUploads::uploadCashCounts(const QString& ownerId) {
  return run(
      QStringLiteral("Cash counts"), [&] { return cashLocal_.pendingUploads(ownerId); },
      [&](const QList<CashCountModel>& p) { return cashRemote_.upload(p); },
      [&](const QList<CashCountModel>& p) { return cashLocal_.markUploaded(p); });
}

}  // namespace pos
