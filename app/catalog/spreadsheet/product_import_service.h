#pragma once
// The product import: reads a spreadsheet, checks every row, and writes the
// accepted rows as one all-or-nothing change. Rows whose barcode is used by
// another product, or repeated in the file, are refused with their row number
// before anything is written, so an import never creates look-alike products.
//
// Threads (data/platform/threads.h): decode() and parseProductSheet() run on
// the work pool. Checking (ImportPlanner) reads on the UI thread's connection
// a slice of rows at a time and never calls the cloud (ProductImportJob reads
// the cloud's products beforehand). Writing (ImportWriter) is a long write.
// ProductImportJob drives both.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/catalog_links.h"
#include "catalog/price_guard.h"
#include "catalog/spreadsheet/product_sheet.h"
#include "data/db/log_context.h"
#include "data/entities/product.h"
#include "data/result.h"

namespace pos {

class AppDatabase;
class CloudDocumentStore;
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
  // Checks rows one at a time, asking enough() after each, until it says so
  // or every row is checked (true then). A slice thus runs past its budget
  // by one row's check at most: the codes are read ahead a few rows at a
  // time (kRowsPerRead), not a whole slice's worth at once.
  bool stepUntil(const std::function<bool()>& enough);
  // Rows whose codes one read fetches ahead: two codes a row fill the
  // store's smallest prepared list, a read that stays well under a slice
  // (a 32-row read took a loaded machine's slice up to 10 ms).
  static constexpr int kRowsPerRead = 8;
  int checked() const { return next_; }
  int total() const { return static_cast<int>(parse_.rows.size()); }
  // The plan, once step() returned true (or at once for a sheet error).
  ProductImportPlan finish();
  // The cloud's products of the store (ProductImportService::checksCloud),
  // given before the first step: a code found there and not here is stored
  // here as the cloud has it, and its row updates that product.
  void useCloudProducts(const QList<ProductModel>& products);

 private:
  // Reads the codes of the rows up to `end` in one go (the lookups below
  // then find them), unless an earlier read went that far already.
  void prefetch(int end);
  void checkRow(ImportRow& row);
  Result<std::optional<Product>> keepCloudProduct(const QString& code);

  ProductImportService& service_;
  ProductSheetParse parse_;
  QString storeId_;
  ProductImportPlan plan_;
  QHash<QString, int> codeRows_;
  QHash<QString, std::optional<Product>> lookups_;
  QHash<QString, ProductModel> cloudByCode_;
  int next_ = 0;
  int readTo_ = 0;  // the rows before it had their codes read
};

// What the writer needs to know of the program, gathered on the UI thread
// (ProductImportService::writerSetup) before the worker starts.
struct ImportWriterSetup {
  QString filePath;           // the store file
  bool isOwner = true;        // a seller's new products start at stock 0
  bool queueActions = false;  // cloud mode: each write queued beside its row
  QString searchIndexFile;    // the ready search index to keep current, if any
  QString rowLabel;           // translated "Row", for a failing row's message
  QString updatedAt;          // the time updated rows get (the scope's clock)
  LogContexts logContexts;    // the store connection's, for its price-change entries
};

struct ImportWriteResult {
  ImportSummary summary;
  bool cancelled = false;
  bool committed = false;
  bool indexWritten = false;  // the search index got the rows in the same run
};

// Writes a plan's rows on the calling thread (a worker) over a LongWrite:
// every row is stored, or none (a failing row, a cancel, a failed commit).
// The search index gets the written rows in one batch before the commit.
class ImportWriter {
 public:
  ImportWriter(const ProductImportPlan& plan, ImportWriterSetup setup);
  // cancelled() is asked between rows; progress(rows written) every few rows.
  ImportWriteResult run(const std::function<bool()>& cancelled = {}, const std::function<void(int)>& progress = {});

 private:
  const ProductImportPlan& plan_;
  ImportWriterSetup setup_;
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
  // Asks the cloud in place when checksCloud (tests, tools; the screen uses
  // ProductImportJob, which reads the cloud on a worker).
  ProductImportPlan plan(const SpreadsheetWorkbook& workbook, const QString& storeId);
  // Online while the realtime mirror is not live this device may lack
  // products the cloud has: the check looks for codes there too.
  bool checksCloud() const;
  CloudDocumentStore* cloudStore() const;
  // The store's cloud products whose codes an import may meet (any thread:
  // cloud calls only).
  static Result<QList<ProductModel>> readCloudProducts(CloudDocumentStore& store, const QString& storeId);
  // Writes the plan's rows: all of them, or none when one fails. A seller's
  // new products start at stock 0; updates keep the stored stock.
  // Waits for the writer (tests, tools; the screen uses ProductImportJob).
  ImportSummary run(const ProductImportPlan& plan, bool isOwner);

  // On the UI thread, before and after a writer's run. afterWrite hands the
  // queue to its sender when online (CloudSender: sent off the UI thread).
  ImportWriterSetup writerSetup(bool isOwner) const;
  void afterWrite(const ImportWriteResult& result);

 private:
  friend class ImportPlanner;
  friend class ImportWriter;

  AppDatabase& db_;
  CloudGate gate_;
  std::shared_ptr<ProductLocalDataSource> local_;
  std::shared_ptr<StockMovementLocalDataSource> stockMovements_;
  std::shared_ptr<ProductRepositoryImpl> reader_;  // the check's lookups
  TranslateFn translate_;
};

}  // namespace pos
