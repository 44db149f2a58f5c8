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

Result<ProductSheetParse> ProductImportService::readFile(const QByteArray& fileBytes, const QString& storeId) {
  const Result<SpreadsheetWorkbook> decoded = decode(fileBytes);
  if (decoded.isSuccess()) return Success(parseProductSheet(decoded.data(), storeId));
  if (decoded.error().message != corruptedSpreadsheetMessage()) return Failure(decoded.error());
  ProductSheetParse damaged;
  damaged.problem = ImportProblem::corruptedFile;
  return Success(damaged);
}

ImportPlanner::ImportPlanner(ProductImportService& service, ProductSheetParse parse, const QString& storeId)
    : service_(service), parse_(std::move(parse)), storeId_(storeId) {
  plan_.hasSemiWholesaleColumn = parse_.hasSemiWholesaleColumn;
  plan_.invalidRows = parse_.invalidRows;
  for (const RefusedSheetRow& r : parse_.refused)
    plan_.rejected << RejectedImportRow{r.rowNumber,
                                        service_.translate_(r.reasonKey).replace(QStringLiteral("{field}"), r.column)};
  if (parse_.problem) {
    plan_.problem = parse_.problem;
    plan_.missingColumns = parse_.missingColumns;
    next_ = total();
  }
}

bool ImportPlanner::step(int maxRows) {
  const TranslateFn& tr = service_.translate_;
  // Each code once per file: a code seen on an earlier row refuses the row.
  auto lookup = [&](const QString& code) -> Result<std::optional<Product>> {
    auto it = lookups_.constFind(code);
    if (it != lookups_.constEnd()) return Success(*it);
    auto found = service_.reader_->findByBarcode(storeId_, code);
    if (found.isSuccess()) lookups_.insert(code, found.data());
    return found;
  };
  auto reject = [&](int row, const QString& reason) {
    plan_.rejected << RejectedImportRow{row, reason};
    plan_.invalidRows << row;
  };

  const int end = std::min(total(), next_ + std::max(1, maxRows));
  for (; next_ < end; ++next_) {
    const ImportRow& row = parse_.rows.at(next_);
    const QString code = row.product.barcode;
    const QString code2 = row.product.barcode2;
    if (!code.isEmpty() && code == code2) {
      reject(row.rowNumber, tr(QStringLiteral("importBarcodesMustDiffer")));
      continue;
    }
    bool repeated = false;
    for (const QString& c : {code, code2}) {
      if (c.isEmpty()) continue;
      if (codeRows_.contains(c)) {
        reject(row.rowNumber, tr(QStringLiteral("importBarcodeRepeated"))
                                  .replace(QStringLiteral("{code}"), c)
                                  .replace(QStringLiteral("{n}"), QString::number(codeRows_.value(c))));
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
      if (found.isSuccess() && found.data() && (!planned.existing || found.data()->id != planned.existing->id)) {
        reject(row.rowNumber, tr(QStringLiteral("importBarcodeUsed"))
                                  .replace(QStringLiteral("{code}"), code2)
                                  .replace(QStringLiteral("{name}"), found.data()->name));
        continue;
      }
    }
    for (const QString& c : {code, code2})
      if (!c.isEmpty()) codeRows_.insert(c, row.rowNumber);

    std::optional<StoredPrices> stored;
    if (planned.existing)
      stored = StoredPrices{planned.existing->price, planned.existing->purchasePrice,
                            planned.existing->semiWholesalePrice, planned.existing->wholesalePrice};
    const Product& p = row.product;
    const QString label = tr(QStringLiteral("rowNumber")) + QLatin1Char(' ') + QString::number(row.rowNumber) +
                          QStringLiteral(" · ") + p.name;
    for (PriceIssue issue :
         checkProductPrices(stored, p.price, p.purchasePrice, p.semiWholesalePrice, p.wholesalePrice)) {
      issue.label = label;
      plan_.findings << issue;
    }
    plan_.rows << planned;
  }
  return next_ >= total();
}

ProductImportPlan ImportPlanner::finish() {
  ProductImportPlan out = std::move(plan_);
  plan_ = {};
  if (out.problem) return out;
  std::sort(out.invalidRows.begin(), out.invalidRows.end());
  if (out.rows.isEmpty()) out.problem = ImportProblem::noValidProducts;
  return out;
}

ProductImportPlan ProductImportService::plan(const SpreadsheetWorkbook& workbook, const QString& storeId) {
  ImportPlanner planner(*this, parseProductSheet(workbook, storeId), storeId);
  while (!planner.step(1 << 30)) {
  }
  return planner.finish();
}

ImportWriter::ImportWriter(ProductImportService& service, const ProductImportPlan& plan, bool isOwner)
    : service_(service), plan_(plan), isOwner_(isOwner) {
  summary_.invalidRows = static_cast<int>(plan.invalidRows.size());
  // Inside the one transaction every cloud write is queued, never sent: a
  // rollback must not leave products in the cloud that the shop does not have.
  CloudGate offline = service_.gate_;
  offline.isConnected = [] { return false; };
  writer_ = std::make_unique<ProductRepositoryImpl>(offline, service_.local_, service_.stockMovements_);
  try {
    transaction_ = std::make_unique<HeldTransaction>(service_.db_);
  } catch (...) {
    summary_.failed = total();
    summary_.failure = Error::fromCurrentException().toString();
    next_ = total();
  }
}

ImportWriter::~ImportWriter() = default;

bool ImportWriter::step(int maxRows) {
  if (failed() || !transaction_ || !transaction_->isOpen()) return true;
  const TranslateFn& tr = service_.translate_;
  auto rowFailed = [&](const PlannedImportRow& row, const Error& error) {
    return AppException(
        QStringLiteral("ImportException"), QStringLiteral("rowFailed"),
        QStringLiteral("%1 %2: %3").arg(tr(QStringLiteral("rowNumber"))).arg(row.rowNumber).arg(error.toString()));
  };
  const int end = std::min(total(), next_ + std::max(1, maxRows));
  try {
    transaction_->batch([&] {
      for (int i = next_; i < end; ++i) {
        const PlannedImportRow& row = plan_.rows.at(i);
        Product p = row.product;
        if (!row.existing) {
          if (!isOwner_) p.stock = 0;
          auto created = writer_->createProduct(p);
          if (created.isFailure()) throw rowFailed(row, created.error());
          ++summary_.added;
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
          if (!plan_.hasSemiWholesaleColumn) p.semiWholesalePrice = e.semiWholesalePrice;
          auto done = writer_->updateProduct(p);
          if (done.isFailure()) throw rowFailed(row, done.error());
          ++summary_.updated;
        }
      }
    });
    next_ = end;
  } catch (const AppException& e) {
    cancel();
    summary_.failure = e.detail().isEmpty() ? e.toString() : e.detail();
  } catch (const std::exception& e) {
    cancel();
    summary_.failure = QString::fromUtf8(e.what());
  }
  if (failed()) {
    summary_.failed = total();
    logError(QStringLiteral("Product import: ") + summary_.failure);
    return true;
  }
  return next_ >= total();
}

void ImportWriter::cancel() {
  if (transaction_) transaction_->rollback();
  summary_.added = summary_.updated = 0;
}

ImportSummary ImportWriter::finish() {
  if (failed() || !transaction_ || !transaction_->isOpen()) return summary_;
  try {
    transaction_->commit();
  } catch (...) {
    cancel();
    summary_.failed = total();
    summary_.failure = Error::fromCurrentException().toString();
    logError(QStringLiteral("Product import: ") + summary_.failure);
    return summary_;
  }
  // Send what was queued now that it is stored for good.
  const CloudGate& gate = service_.gate_;
  if (gate.online() && gate.queue) {
    auto actions = gate.queue->getAll();
    if (actions.isSuccess()) gate.queue->replay(actions.data());
  }
  return summary_;
}

ImportSummary ProductImportService::run(const ProductImportPlan& plan, bool isOwner) {
  ImportWriter writer(*this, plan, isOwner);
  while (!writer.step(1 << 30)) {
  }
  return writer.finish();
}

}  // namespace pos
