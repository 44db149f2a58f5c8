/*
 * Sends rows still at uploaded = 0 to the cloud page by page and marks them once they are there.
 * The three public uploads differ only in the log name and the callables they hand to run, which
 * loops over read, upload and mark. Marking has to come after the upload and before the next read:
 * it moves the next query on to further rows, and a stop in between leaves the rows to be sent
 * again rather than lost. Stock movements and cash counts are marked by id, inventory rows by id
 * and updatedAt.
 */
#include "cloud/sync/cloud_uploads.h"

#include "cloud/cloud_layout.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"

namespace pos {

namespace {

// A row that cannot be turned into its model throws here, so callers run this inside guarded and
// the whole page fails instead of going up short.
template <typename M>
QList<M> readModels(AppDatabase& db, const QString& sql, const QVariantList& args) {
  QList<M> out;
  for (const RowMap& row : db.select(sql, args)) out.append(unwrapCloud(M::fromMap(row)));
  return out;
}

// Marks all rows in one statement with a placeholder per id, so three ids give IN (?,?,?). Only
// the table name goes into the SQL text, since a name cannot be bound. An empty list runs no
// statement.
Result<Unit> markByIds(AppDatabase& db, const QString& table, const QList<qint64>& ids) {
  return guarded([&] {
    if (ids.isEmpty()) return Unit{};
    QStringList marks;
    QVariantList args;
    for (qint64 id : ids) {
      marks << QStringLiteral("?");
      args << id;
    }
    db.run(QStringLiteral("UPDATE \"%1\" SET uploaded = 1 WHERE id IN (%2)").arg(table, marks.join(QLatin1Char(','))),
           args);
    return Unit{};
  });
}

template <typename M>
qsizetype sizeOf(const QList<M>& page) {
  return page.size();
}
// An inventory page is not a QList, so run needs this overload to measure it; counts and lines are
// added together.
qsizetype sizeOf(const InventoryUploadPage& page) { return page.size(); }

template <typename M>
QList<qint64> idsOf(const QList<M>& page) {
  QList<qint64> ids;
  for (const M& m : page) ids << m.id;
  return ids;
}

}  // namespace

Result<QList<StockMovementModel>> StockMovementLocalUploads::pendingUploads(const QString& ownerId) {
  return guarded([&] {
    return readModels<StockMovementModel>(
        db_,
        QStringLiteral(
            "SELECT * FROM \"StockMovement\" WHERE \"createdById\" = ? AND uploaded = 0 ORDER BY id LIMIT ?"),
        {ownerId, CloudUploads::kPageSize});
  });
}

Result<Unit> StockMovementLocalUploads::markUploaded(const QList<StockMovementModel>& page) {
  return markByIds(db_, QStringLiteral("StockMovement"), idsOf(page));
}

Result<QList<CashCountModel>> CashCountLocalUploads::pendingUploads(const QString& ownerId) {
  return guarded([&] {
    return readModels<CashCountModel>(
        db_,
        QStringLiteral("SELECT * FROM \"CashCount\" WHERE \"createdById\" = ? AND uploaded = 0 ORDER BY id LIMIT ?"),
        {ownerId, CloudUploads::kPageSize});
  });
}

Result<Unit> CashCountLocalUploads::markUploaded(const QList<CashCountModel>& page) {
  return markByIds(db_, QStringLiteral("CashCount"), idsOf(page));
}

Result<InventoryUploadPage> InventoryLocalUploads::pendingUploads(const QString& ownerId) {
  return guarded([&] {
    InventoryUploadPage page;
    page.counts = readModels<InventoryCountModel>(
        db_,
        QStringLiteral(
            "SELECT * FROM \"InventoryCount\" WHERE \"createdById\" = ? AND uploaded = 0 ORDER BY id LIMIT ?"),
        {ownerId, CloudUploads::kPageSize});
    // Counts and lines share one page limit: 150 counts leave room for 250 lines, while 400 counts
    // leave 0 and the lines wait for a later page.
    const int room = CloudUploads::kPageSize - static_cast<int>(page.counts.size());
    if (room > 0) {
      page.lines = readModels<InventoryLineModel>(
          db_,
          QStringLiteral(
              "SELECT * FROM \"InventoryLine\" WHERE \"createdById\" = ? AND uploaded = 0 ORDER BY id LIMIT ?"),
          {ownerId, room});
    }
    return page;
  });
}

Result<Unit> InventoryLocalUploads::markUploaded(const InventoryUploadPage& page) {
  // Calling an empty std::function would throw, so an unset hook is skipped.
  if (beforeMark) beforeMark();
  return guarded([&] {
    db_.transaction([&] {
      // IS matches null with null, where = would not, so a row read without updatedAt can still be
      // marked. A row whose updatedAt changed since the read matches nothing and keeps uploaded =
      // 0.
      for (const auto& c : page.counts)
        db_.run(QStringLiteral("UPDATE \"InventoryCount\" SET uploaded = 1 WHERE id = ? AND \"updatedAt\" IS ?"),
                {c.id, c.updatedAt ? QVariant(*c.updatedAt) : QVariant()});
      for (const auto& l : page.lines)
        db_.run(QStringLiteral("UPDATE \"InventoryLine\" SET uploaded = 1 WHERE id = ? AND \"updatedAt\" IS ?"),
                {l.id, l.updatedAt ? QVariant(*l.updatedAt) : QVariant()});
    });
    return Unit{};
  });
}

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
  // Connectivity is asked once per run, not per page, and a missing callable counts as offline.
  if (!isConnected_ || !isConnected_()) return Success(0);
  int total = 0;
  for (;;) {
    auto page = read();
    if (page.isFailure()) return Failure(page.error());
    const int size = static_cast<int>(sizeOf(page.data()));
    if (size == 0) break;
    const auto sent = upload(page.data());
    if (sent.isFailure()) {
      writeLog(LogLevel::warning, what + QStringLiteral(" upload failed: ") + sent.error().toString());
      // Earlier pages are already sent and marked, so they are still reported: if the third page
      // fails after two full ones, the result is Success(800) and the rest stays pending for the
      // next run.
      if (total < 1) return Failure(sent.error());
      return Success(total);
    }
    const auto marked = mark(page.data());
    // Going on after a failed mark would read the same rows and send them again.
    if (marked.isFailure()) return Failure(marked.error());
    pageSizes_.append(size);
    total += size;
    // A short page is the last one: 950 rows take three reads of 400, 400 and 150. With exactly
    // 800, the third read comes back empty and ends the loop above.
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
