#include "catalog/spreadsheet/product_import_service.h"

#include <QHash>

#include "catalog/product_repository.h"
#include "catalog/spreadsheet/xls_reader.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "inventory/stock_movement_writer.h"

namespace pos {

ProductImportService::ProductImportService(AppDatabase& db, CloudGate gate,
                                           std::shared_ptr<ProductLocalDataSource> local,
                                           std::shared_ptr<StockMovementLocalDataSource> stockMovements,
                                           TranslateFn translate)
    : db_(db),
      gate_(std::move(gate)),
      local_(std::move(local)),
      stockMovements_(std::move(stockMovements)),
      reader_(std::make_shared<ProductRepositoryImpl>(gate_, local_, stockMovements_)),
      translate_(std::move(translate)) {}

Result<SpreadsheetWorkbook> ProductImportService::decode(const QByteArray& fileBytes) {
  return decodeSpreadsheetBytes(fileBytes);
}

ProductImportPlan ProductImportService::plan(const SpreadsheetWorkbook& workbook, const QString& storeId) {
  ProductImportPlan out;
  const ProductSheetParse parse = parseProductSheet(workbook, storeId);
  out.hasSemiWholesaleColumn = parse.hasSemiWholesaleColumn;
  out.invalidRows = parse.invalidRows;
  if (!parse.errorKey.isEmpty()) {
    out.errorKey = parse.errorKey;
    out.missingColumns = parse.missingColumns;
    return out;
  }

  // Each code once per file: a code seen on an earlier row refuses the row.
  QHash<QString, int> codeRows;
  QHash<QString, std::optional<Product>> lookups;
  auto lookup = [&](const QString& code) -> Result<std::optional<Product>> {
    auto it = lookups.constFind(code);
    if (it != lookups.constEnd()) return Success(*it);
    auto found = reader_->findByBarcode(storeId, code);
    if (found.isSuccess()) lookups.insert(code, found.data());
    return found;
  };
  auto reject = [&](int row, const QString& reason) {
    out.rejected << RejectedImportRow{row, reason};
    out.invalidRows << row;
  };

  for (const ImportRow& row : parse.rows) {
    const QString code = row.product.barcode;
    const QString code2 = row.product.barcode2;
    if (!code.isEmpty() && code == code2) {
      reject(row.rowNumber, translate_(QStringLiteral("importBarcodesMustDiffer")));
      continue;
    }
    bool repeated = false;
    for (const QString& c : {code, code2}) {
      if (c.isEmpty()) continue;
      if (codeRows.contains(c)) {
        reject(row.rowNumber, translate_(QStringLiteral("importBarcodeRepeated"))
                                  .replace(QStringLiteral("{code}"), c)
                                  .replace(QStringLiteral("{n}"), QString::number(codeRows.value(c))));
        repeated = true;
        break;
      }
    }
    if (repeated) continue;

    PlannedImportRow planned{row.rowNumber, row.product, std::nullopt};
    if (!code.isEmpty()) {
      auto found = lookup(code);
      if (found.isFailure()) {
        reject(row.rowNumber, found.error().toString());
        continue;
      }
      planned.existing = found.data();
    }
    if (!code2.isEmpty()) {
      auto found = lookup(code2);
      if (found.isSuccess() && found.data() &&
          (!planned.existing || found.data()->id != planned.existing->id)) {
        reject(row.rowNumber, translate_(QStringLiteral("importBarcodeUsed"))
                                  .replace(QStringLiteral("{code}"), code2)
                                  .replace(QStringLiteral("{name}"), found.data()->name));
        continue;
      }
    }
    for (const QString& c : {code, code2})
      if (!c.isEmpty()) codeRows.insert(c, row.rowNumber);

    std::optional<StoredPrices> stored;
    if (planned.existing)
      stored = StoredPrices{planned.existing->price, planned.existing->purchasePrice,
                            planned.existing->semiWholesalePrice, planned.existing->wholesalePrice};
    const Product& p = row.product;
    const QString label = translate_(QStringLiteral("rowNumber")) + QLatin1Char(' ') +
                          QString::number(row.rowNumber) + QStringLiteral(" · ") + p.name;
    for (PriceIssue issue :
         checkProductPrices(stored, p.price, p.purchasePrice, p.semiWholesalePrice, p.wholesalePrice)) {
      issue.label = label;
      out.findings << issue;
    }
    out.rows << planned;
  }
  std::sort(out.invalidRows.begin(), out.invalidRows.end());
  if (out.rows.isEmpty()) out.errorKey = QStringLiteral("noValidProducts");
  return out;
}

ImportSummary ProductImportService::run(const ProductImportPlan& plan, bool isOwner) {
  ImportSummary summary;
  summary.invalidRows = static_cast<int>(plan.invalidRows.size());
  // Inside the one transaction every cloud write is queued, never sent: a
  // rollback must not leave products in the cloud that the shop does not have.
  CloudGate offline = gate_;
  offline.isConnected = [] { return false; };
  ProductRepositoryImpl writer(offline, local_, stockMovements_);
  int added = 0, updated = 0;
  try {
    db_.transaction([&] {
      for (const PlannedImportRow& row : plan.rows) {
        Product p = row.product;
        if (!row.existing) {
          if (!isOwner) p.stock = 0;
          auto created = writer.createProduct(p);
          if (created.isFailure())
            throw AppException(QStringLiteral("ImportException"), QStringLiteral("rowFailed"),
                               QStringLiteral("%1 %2: %3")
                                   .arg(translate_(QStringLiteral("rowNumber")))
                                   .arg(row.rowNumber)
                                   .arg(created.error().toString()));
          ++added;
        } else {
          const Product& e = *row.existing;
          p.id = e.id;
          p.imageUrl = e.imageUrl;
          p.sold = e.sold;
          p.averageCost = e.averageCost;
          p.categoryId = e.categoryId;
          p.createdAt = e.createdAt;
          p.updatedAt = e.updatedAt;
          p.stock = e.stock;  // the update keeps the stored stock anyway
          if (p.barcode2.isEmpty()) p.barcode2 = e.barcode2;
          if (!plan.hasSemiWholesaleColumn) p.semiWholesalePrice = e.semiWholesalePrice;
          auto done = writer.updateProduct(p);
          if (done.isFailure())
            throw AppException(QStringLiteral("ImportException"), QStringLiteral("rowFailed"),
                               QStringLiteral("%1 %2: %3")
                                   .arg(translate_(QStringLiteral("rowNumber")))
                                   .arg(row.rowNumber)
                                   .arg(done.error().toString()));
          ++updated;
        }
      }
    });
  } catch (const AppException& e) {
    summary.failed = static_cast<int>(plan.rows.size());
    summary.failure = e.detail().isEmpty() ? e.toString() : e.detail();
    logError(QStringLiteral("Product import: ") + summary.failure);
    return summary;
  } catch (const std::exception& e) {
    summary.failed = static_cast<int>(plan.rows.size());
    summary.failure = QString::fromUtf8(e.what());
    logError(QStringLiteral("Product import: ") + summary.failure);
    return summary;
  }
  summary.added = added;
  summary.updated = updated;
  // Send what was queued now that it is stored for good.
  if (gate_.online() && gate_.queue) {
    auto actions = gate_.queue->getAll();
    if (actions.isSuccess()) gate_.queue->replay(actions.data());
  }
  return summary;
}

}  // namespace pos
