/*
 * Reads pages of rows waiting for upload from the local database and flags them once they have
 * gone up. Each read takes the lowest ids still at uploaded = 0, so a page that was not marked
 * comes back on the next read. Stock movements and cash counts are marked by id alone, while
 * inventory rows must also still carry the updatedAt that was read.
 */
#include "sync/cloud/upload_local_data_sources.h"

#include "cloud/cloud_layout.h"
#include "data/db/app_database.h"

namespace pos {

namespace {

template <typename M>
QList<M> readModels(AppDatabase& db, const QString& sql, const QVariantList& args) {
  QList<M> out;
  for (const RowMap& row : db.select(sql, args)) out.append(unwrapCloud(M::fromMap(row)));
  return out;
}

Result<Unit> markByIds(AppDatabase& db, const QString& table, const QList<qint64>& ids) {
  return guarded([&] {
    // An empty page needs no statement.
    if (ids.isEmpty()) return Unit{};
    QStringList marks;
    QVariantList args;
    for (qint64 id : ids) {
      marks << QStringLiteral("?");
      args << id;
    }
    // One placeholder per id, so three ids give IN (?,?,?); a page from pendingUploads() binds at
    // most 400.
    db.run(QStringLiteral("UPDATE \"%1\" SET uploaded = 1 WHERE id IN (%2)").arg(table, marks.join(QLatin1Char(','))),
           args);
    return Unit{};
  });
}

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
        {ownerId, kUploadPageSize});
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
        {ownerId, kUploadPageSize});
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
        {ownerId, kUploadPageSize});
    // Counts and lines share one page limit: 150 counts leave room for 250 lines, and 400 counts
    // leave none, so the lines wait for a later page.
    const int room = kUploadPageSize - static_cast<int>(page.counts.size());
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
  if (beforeMark) beforeMark();
  return guarded([&] {
    // One transaction for both tables, so counts and lines of a page are marked together or not at
    // all.
    db_.transaction([&] {
      // IS and not =, because a missing updatedAt is bound as NULL and = NULL matches no row. A
      // row edited since the read matches nothing here and keeps uploaded = 0.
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

}  // namespace pos
