#include "catalog/spreadsheet/product_import_service.h"

#include <QHash>

#include "catalog/catalog_links.h"
#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "catalog/product_search_index.h"
#include "catalog/spreadsheet/xls_reader.h"
#include "catalog/stock_movement_writer.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "data/synced_clock.h"
#include "shell/i18n/failure_text.h"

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
  if (!decoded.error().is(SpreadsheetError::corrupted)) return Failure(decoded.error());
  ProductSheetParse damaged;
  damaged.problem = ImportProblem::corruptedFile;
  return Success(damaged);
}

ImportPlanner::ImportPlanner(ProductImportService& service, ProductSheetParse parse, const QString& storeId)
    : service_(service), parse_(std::move(parse)), storeId_(storeId) {
  plan_.hasSemiWholesaleColumn = parse_.hasSemiWholesaleColumn;
  plan_.invalidRows = parse_.invalidRows;
  plan_.rows.reserve(parse_.rows.size());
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
    // Each row is planned once: its product moves into the plan.
    ImportRow& row = parse_.rows[next_];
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

    PlannedImportRow planned{row.rowNumber, std::move(row.product), std::nullopt};
    if (!code.isEmpty()) {
      auto found = lookup(code);
      if (found.isFailure()) {
        reject(row.rowNumber,
               tr(failureSentenceKeyOr(found.error(), "failedToSearchProduct", QStringLiteral("Import"))));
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
    const Product& p = planned.product;
    const QString label = tr(QStringLiteral("rowNumber")) + QLatin1Char(' ') + QString::number(row.rowNumber) +
                          QStringLiteral(" · ") + p.name;
    for (PriceIssue issue :
         checkProductPrices(stored, p.price, p.purchasePrice, p.semiWholesalePrice, p.wholesalePrice)) {
      issue.label = label;
      plan_.findings << issue;
    }
    plan_.rows << std::move(planned);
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

ImportWriter::ImportWriter(const ProductImportPlan& plan, ImportWriterSetup setup)
    : plan_(plan), setup_(std::move(setup)) {}

namespace {
const QString kProductsRepo = QStringLiteral("ProductRepositoryImpl");
const QString kImportIndexSchema = QStringLiteral("\"search_index\"");
constexpr int kImportRowsPerProgress = 100;
}  // namespace

ImportWriteResult ImportWriter::run(const std::function<bool()>& cancelled, const std::function<void(int)>& progress) {
  ImportWriteResult result;
  ImportSummary& summary = result.summary;
  summary.invalidRows = static_cast<int>(plan_.invalidRows.size());
  const int total = static_cast<int>(plan_.rows.size());
  auto fail = [&](const QString& why) {
    summary.added = summary.updated = 0;
    summary.failed = total;
    summary.failure = why;
    logError(QStringLiteral("Product import: ") + why);
  };
  try {
    LongWrite write(setup_.filePath);
    AppDatabase& db = write.db();
    db.logContexts() = setup_.logContexts;
    bool withIndex = false;
    if (!setup_.searchIndexFile.isEmpty()) {
      // Outside the transaction: ATTACH cannot run inside one. Without the
      // index the program rebuilds it afterwards.
      try {
        db.run(QStringLiteral("ATTACH DATABASE ? AS ") + kImportIndexSchema, {setup_.searchIndexFile});
        db.exec(QStringLiteral("PRAGMA %1.synchronous = NORMAL").arg(kImportIndexSchema));
        withIndex = db.selectOne(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'product_search'")
                                     .arg(kImportIndexSchema))
                        .has_value();
        if (withIndex)
          db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS \"import_ids\" (\"id\" INTEGER PRIMARY KEY)"));
      } catch (const std::exception& e) {
        writeLog(LogLevel::warning, QStringLiteral("Product import: search index: ") + QString::fromUtf8(e.what()));
        withIndex = false;
      }
    }
    ProductLocalDataSource products(db);
    StockMovementLocalDataSource movements(db);
    QueuedActionLocalDataSource queue(db);
    // One time for every row: the clock costs a look at the time zone each call.
    const QString now = syncedNowText();
    write.begin();
    if (withIndex) db.run(QStringLiteral("DELETE FROM temp.\"import_ids\""));
    const QString noteId = QStringLiteral("INSERT OR IGNORE INTO temp.\"import_ids\" (\"id\") VALUES (?)");
    for (int i = 0; i < total; ++i) {
      if (cancelled && cancelled()) {
        write.rollback();
        result.cancelled = true;
        summary.added = summary.updated = 0;
        return result;
      }
      const PlannedImportRow& planned = plan_.rows.at(i);
      try {
        if (!planned.existing) {
          Product p = planned.product;
          if (!setup_.isOwner) p.stock = 0;
          if (!p.createdAt) p.createdAt = now;
          if (!p.updatedAt) p.updatedAt = now;
          const ProductModel row = ProductModel::fromEntity(p);
          products.insert(row);
          if (row.stock != 0) movements.writeOpening(row.id, row.name, row.stock, row.createdById, now);
          if (setup_.queueActions)
            queue.insertInTransaction(QueuedActionModel::fromEntity(
                catalogQueuedAction(kProductsRepo, QStringLiteral("createProduct"), rowMapParam(row.toMap()))));
          if (withIndex) db.run(noteId, {row.id});
          ++summary.added;
        } else {
          const Product& e = *planned.existing;
          Product p = planned.product;
          p.id = e.id;
          p.imageUrl = e.imageUrl;
          p.sold = e.sold;
          p.averageCost = e.averageCost;
          p.categoryId = e.categoryId;
          p.createdAt = e.createdAt;
          p.stock = e.stock;  // the update keeps the stored stock and sold anyway
          if (p.barcode2.isEmpty()) p.barcode2 = e.barcode2;
          if (!plan_.hasSemiWholesaleColumn) p.semiWholesalePrice = e.semiWholesalePrice;
          ProductModel row = ProductModel::fromEntity(p);
          // Other devices take the newer row; an edit that kept the old time would be lost.
          row.updatedAt = setup_.updatedAt;
          products.update(row);
          if (setup_.queueActions) {
            // The cloud's copy gets the stock as stored now, not as planned.
            if (const auto stored = products.getById(row.id)) {
              row.stock = stored->stock;
              row.sold = stored->sold;
            }
            queue.insertInTransaction(QueuedActionModel::fromEntity(
                catalogQueuedAction(kProductsRepo, QStringLiteral("updateProduct"), rowMapParam(row.toMap()))));
          }
          if (withIndex) db.run(noteId, {row.id});
          ++summary.updated;
        }
      } catch (...) {
        const QString why = Error::fromCurrentException().toString();
        write.rollback();
        fail(QStringLiteral("%1 %2: %3").arg(setup_.rowLabel).arg(planned.rowNumber).arg(why));
        return result;
      }
      if (progress && ((i + 1) % kImportRowsPerProgress == 0 || i + 1 == total)) progress(i + 1);
    }
    if (withIndex) {
      // The index's triggers live on the UI thread's connection; here the
      // rows go in with one statement each way.
      const QString table = kImportIndexSchema + QStringLiteral(".\"product_search\"");
      db.run(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT \"id\" FROM temp.\"import_ids\")").arg(table));
      db.run(QStringLiteral("INSERT INTO %1 (rowid, \"name\", \"barcode\", \"barcode2\") SELECT p.\"id\", p.\"name\", "
                            "p.\"barcode\", p.\"barcode2\" FROM \"main\".\"Product\" p WHERE p.\"id\" IN (SELECT "
                            "\"id\" FROM temp.\"import_ids\")")
                 .arg(table));
    }
    if (cancelled && cancelled()) {
      write.rollback();
      result.cancelled = true;
      summary.added = summary.updated = 0;
      return result;
    }
    write.commit();
    result.committed = true;
    result.indexWritten = withIndex;
  } catch (const AppException& e) {
    fail(e.detail().isEmpty() ? e.toString() : e.detail());
  } catch (const std::exception& e) {
    fail(QString::fromUtf8(e.what()));
  }
  return result;
}

ImportWriterSetup ProductImportService::writerSetup(bool isOwner) const {
  ImportWriterSetup setup;
  setup.filePath = db_.filePath();
  setup.isOwner = isOwner;
  setup.queueActions = gate_.queue && gate_.queue->storesActions();
  if (ProductSearchIndex* index = local_ ? local_->searchIndex() : nullptr; index && index->isReady())
    setup.searchIndexFile = index->filePath();
  setup.rowLabel = translate_(QStringLiteral("rowNumber"));
  setup.updatedAt = gate_.nowText();
  setup.logContexts = db_.logContexts();
  return setup;
}

void ProductImportService::afterWrite(const ImportWriteResult& result) {
  if (!result.committed) return;
  // The index missed rows written beside it (not ready when the import began,
  // or it failed meanwhile): it checks the table again and rebuilds.
  ProductSearchIndex* index = local_ ? local_->searchIndex() : nullptr;
  if (index && index->state() != ProductSearchIndex::State::off &&
      (!result.indexWritten || index->state() != ProductSearchIndex::State::ready)) {
    index->stop();
    index->start();
  }
  // Send what was queued now that it is stored for good.
  if (gate_.online() && gate_.queue) {
    auto actions = gate_.queue->getAll();
    if (actions.isSuccess()) gate_.queue->replay(actions.data());
  }
}

ImportSummary ProductImportService::run(const ProductImportPlan& plan, bool isOwner) {
  const ImportWriteResult result = ImportWriter(plan, writerSetup(isOwner)).run();
  afterWrite(result);
  return result.summary;
}

}  // namespace pos
