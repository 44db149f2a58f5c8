#pragma once
// The product import: reads a spreadsheet, checks every row, and writes the
// accepted rows as one all-or-nothing change. Rows whose barcode is used by
// another product, or repeated in the file, are refused with their row number
// before anything is written, so an import never creates look-alike products.
//
// Threads: decode() and parseProductSheet() touch no database and run on a
// worker. Checking (ImportPlanner) and writing (ImportWriter) use the UI
// thread's connection and go a slice of rows at a time, so the UI thread can
// handle events between slices (ProductImportJob drives them).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "catalog/catalog_links.h"
#include "catalog/price_guard.h"
#include "catalog/spreadsheet/product_sheet.h"
#include "data/entities/product.h"
#include "data/result.h"

namespace pos {

class AppDatabase;
class HeldTransaction;
class ProductLocalDataSource;
class ProductRepositoryImpl;
class StockMovementLocalDataSource;

struct RejectedImportRow {
  int rowNumber = 0;
  QString reason;  // translated
  bool operator==(const RejectedImportRow&) const = default;
};

struct PlannedImportRow {
  int rowNumber = 0;
  Product product;                  // as read from the sheet
  std::optional<Product> existing;  // the product this row updates
};

struct ProductImportPlan {
  // Set when nothing can be imported (for invalidFile the missing columns
  // follow in missingColumns).
  std::optional<ImportProblem> problem;
  QStringList missingColumns;
  QList<PlannedImportRow> rows;
  QList<int> invalidRows;             // no name, or refused (see rejected)
  QList<RejectedImportRow> rejected;  // refused barcodes, with the reason
  QList<PriceIssue> findings;         // labelled "Row N · name"
  bool hasSemiWholesaleColumn = false;

  bool ok() const { return !problem; }
};

struct ImportSummary {
  int added = 0;
  int updated = 0;
  int failed = 0;
  int invalidRows = 0;
  QString failure;  // why nothing was written, when the writes failed
  bool operator==(const ImportSummary&) const = default;
};

class ProductImportService;

// Checks parsed rows against the store, a slice at a time.
class ImportPlanner {
 public:
  ImportPlanner(ProductImportService& service, ProductSheetParse parse, const QString& storeId);
  // Checks up to maxRows more rows; true once every row is checked.
  bool step(int maxRows);
  int checked() const { return next_; }
  int total() const { return static_cast<int>(parse_.rows.size()); }
  // The plan, once step() returned true (or at once for a sheet error).
  ProductImportPlan finish();

 private:
  ProductImportService& service_;
  ProductSheetParse parse_;
  QString storeId_;
  ProductImportPlan plan_;
  QHash<QString, int> codeRows_;
  QHash<QString, std::optional<Product>> lookups_;
  int next_ = 0;
};

// Writes a plan's rows in batches inside one held transaction: every row is
// stored, or none (a failing row, cancel() or destroying it uncommitted).
class ImportWriter {
 public:
  ImportWriter(ProductImportService& service, const ProductImportPlan& plan, bool isOwner);
  ~ImportWriter();
  // Writes up to maxRows more rows; true once every row is written or the
  // import failed (then nothing stays and failed() is true).
  bool step(int maxRows);
  int written() const { return next_; }
  int total() const { return static_cast<int>(plan_.rows.size()); }
  bool failed() const { return !summary_.failure.isEmpty(); }
  // Commits, then sends the queued cloud writes when online.
  ImportSummary finish();
  // Rolls back every row written so far.
  void cancel();

 private:
  ProductImportService& service_;
  const ProductImportPlan& plan_;
  bool isOwner_;
  std::unique_ptr<ProductRepositoryImpl> writer_;
  std::unique_ptr<HeldTransaction> transaction_;
  ImportSummary summary_;
  int next_ = 0;
};

class ProductImportService {
 public:
  // `gate` is the catalog's cloud link; the writes themselves always go to
  // the local table and the offline queue in one transaction, and the queue
  // is sent afterwards when online.
  ProductImportService(AppDatabase& db, CloudGate gate, std::shared_ptr<ProductLocalDataSource> local,
                       std::shared_ptr<StockMovementLocalDataSource> stockMovements, TranslateFn translate);

  // Decoding only; safe on a worker thread (touches no database).
  static Result<SpreadsheetWorkbook> decode(const QByteArray& fileBytes);
  // Decodes and reads the first sheet; safe on a worker thread. A damaged
  // file, .xls or .xlsx, is the sheet problem corruptedFile, which the shop
  // reads in its own language; other decoding errors are failures.
  static Result<ProductSheetParse> readFile(const QByteArray& fileBytes, const QString& storeId);
  // Reads the sheet, looks up existing products and checks barcodes and prices.
  ProductImportPlan plan(const SpreadsheetWorkbook& workbook, const QString& storeId);
  // Writes the plan's rows: all of them, or none when one fails. A seller's
  // new products start at stock 0; updates keep the stored stock.
  ImportSummary run(const ProductImportPlan& plan, bool isOwner);

 private:
  friend class ImportPlanner;
  friend class ImportWriter;

  AppDatabase& db_;
  CloudGate gate_;
  std::shared_ptr<ProductLocalDataSource> local_;
  std::shared_ptr<StockMovementLocalDataSource> stockMovements_;
  std::shared_ptr<ProductRepositoryImpl> reader_;  // online lookups
  TranslateFn translate_;
};

}  // namespace pos
