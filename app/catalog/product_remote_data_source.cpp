/*
 * Turns product rows into cloud documents and back. Each call runs its body inside guarded, so
 * whatever the body throws comes out as a failed Result. The store's own set answers a Result
 * instead, and its failure is thrown again as an AppException to take the same way out. Whole rows
 * and merged rows both pass through withSyncedAt before they are sent.
 */
#include "catalog/product_remote_data_source.h"

#include "cloud/cloud_values.h"
#include "data/entities/record_reader.h"

namespace pos {

namespace {
const QString kCollection = QStringLiteral("Product");

// Keeps the order of the rows and skips none: if unwrapRecord throws for one row, the whole list
// fails instead of coming back with a gap.
QList<ProductModel> readRows(const QList<RowMap>& rows) {
  QList<ProductModel> out;
  for (const auto& row : rows) out.append(unwrapRecord(ProductModel::fromMap(row)));
  return out;
}
}  // namespace

Result<std::optional<ProductModel>> ProductRemoteDataSource::getById(qint64 id) {
  return guarded([&]() -> std::optional<ProductModel> {
    const auto data = catalog_cloud::fetchDocument(store_(), documentRef(kCollection, id));
    // An absent document is a success without a row, so callers can tell it from a failed call.
    if (!data) return std::nullopt;
    return unwrapRecord(ProductModel::fromMap(*data));
  });
}

Result<Unit> ProductRemoteDataSource::updateProduct(const ProductModel& row, qint64 stockDelta) {
  return guarded([&] {
    RowMap map = row.toMap();
    // The write below is a merge, so a field left out of the map keeps its cloud value. With a
    // stockDelta of -3 the map carries an increment of -3 for stock and still nothing for sold.
    map.remove(QStringLiteral("stock"));
    map.remove(QStringLiteral("sold"));
    if (stockDelta != 0) map.insert(QStringLiteral("stock"), incrementValue(stockDelta));
    const auto r = store_().set(documentRef(kCollection, row.id), catalog_cloud::withSyncedAt(map), SetMode::merge);
    if (r.isFailure()) throw AppException(r.error().className, r.error().kind, r.error().message);
    return Unit{};
  });
}

Result<QList<ProductModel>> ProductRemoteDataSource::listByOwner(const QString& ownerId,
                                                                 const std::optional<QString>& text, int limit,
                                                                 std::optional<int> offset,
                                                                 const QString& orderColumn,
                                                                 const QString& direction) {
  return guarded([&] {
    return readRows(catalog_cloud::pageByOwner(
        store_(), kCollection, ownerId, text,
        {QStringLiteral("name"), QStringLiteral("barcode"), QStringLiteral("barcode2")}, limit, offset, orderColumn,
        direction));
  });
}

Result<qint64> ProductRemoteDataSource::set(const ProductModel& row) {
  return guarded([&] {
    // Without merge mode and with stock and sold still in the map, the document takes this row's
    // counts.
    const auto r = store_().set(documentRef(kCollection, row.id), catalog_cloud::withSyncedAt(row.toMap()));
    if (r.isFailure()) throw AppException(r.error().className, r.error().kind, r.error().message);
    return row.id;
  });
}

Result<Unit> ProductRemoteDataSource::remove(qint64 id, const QString& ownerId) {
  return guarded([&] {
    catalog_cloud::deleteWithTombstone(store_(), kCollection, QString::number(id), ownerId);
    return Unit{};
  });
}

Result<std::optional<ProductModel>> ProductRemoteDataSource::findByBarcode(const QString& ownerId,
                                                                          const QString& code) {
  return guarded([&]() -> std::optional<ProductModel> {
    // Trimming serves this test only; the queries get the code as given.
    if (code.trimmed().isEmpty()) return std::nullopt;
    // The second field is asked only when the first finds nothing: a hit on barcode costs one
    // query, a miss costs two.
    for (const char* field : {"barcode", "barcode2"}) {
      if (auto row = catalog_cloud::firstWhere(store_(), kCollection, ownerId, QString::fromLatin1(field), code))
        return unwrapRecord(ProductModel::fromMap(*row));
    }
    return std::nullopt;
  });
}

Result<QList<ProductModel>> ProductRemoteDataSource::listForStore(const QString& ownerId) {
  return guarded([&] { return readRows(catalog_cloud::allOfOwner(store_(), kCollection, ownerId)); });
}

}  // namespace pos
