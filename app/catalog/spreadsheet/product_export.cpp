/*
 * Loads the owner's products with one search, converts them row by row, then encodes the whole
 * workbook in one step that cancelling no longer interrupts.
 */
#include "catalog/spreadsheet/product_export.h"

#include "catalog/product_local_data_source.h"
#include "catalog/spreadsheet/product_sheet.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "data/db/read_worker.h"

namespace pos {

ProductExportFile buildProductExport(AppDatabase& db, const QString& ownerId, ReadContext* context) {
  ProductLocalDataSource local(db);
  ProductSearch q;
  q.ownerId = ownerId;
  q.limit = 1000000;
  q.orderColumn = QStringLiteral("createdAt");
  q.direction = QStringLiteral("DESC");
  const QList<ProductModel> rows = local.search(q);
  ProductExportFile out;
  out.products = static_cast<int>(rows.size());
  if (rows.isEmpty()) return out;
  QList<Product> products;
  products.reserve(rows.size());
  for (const ProductModel& m : rows) {
    // A cancelled export returns the same value as an empty account, zero products and no bytes,
    // so the caller must ask the context which it was.
    if (context && context->isCancelled()) return {};
    products << Product::fromModel(m);
    if (context && products.size() % 500 == 0) context->progress(products.size(), rows.size());
  }
  // Covers the remainder: 1200 rows report at 500 and 1000 in the loop, then 1200 here.
  if (context) context->progress(rows.size(), rows.size());
  const Result<QByteArray> bytes = encodeXlsxWorkbook(productsToWorkbook(products));
  if (bytes.isFailure()) throw MessageException(bytes.error().toString());
  out.bytes = bytes.data();
  return out;
}

}  // namespace pos
