#pragma once
// The store's data as a whole: counts per part, the export map, the import
// plan and its write, and the deletion of parts or of the whole store.
//
// Every function takes the connection it runs on, so the export and the plan
// can run as read jobs on the ReadWorker's connection (one read transaction)
// and the writes on the UI thread's AppDatabase. Writes run in one
// transaction each: all or nothing. Database errors are thrown
// (DatabaseException) to the caller.

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

#include "data/row_map.h"
#include "sync/store_data/store_data_part.h"
#include "sync/store_data/store_export_file.h"

namespace pos {

class AppDatabase;
class PreferencesStore;

// The rows an import writes, table by table in write order.
struct StoreImportPlan {
  // Only tables with at least one kept row, in write order.
  QList<QPair<QString, QList<RowMap>>> rows;
  // Kept rows of each part's main table; parts without rows are absent.
  QMap<StoreDataPart, qint64> counts;
  qint64 rowCount() const;
  qint64 countSum() const;
};

// What a streaming import wrote.
struct StoreImportOutcome {
  // Written rows of each part's main table; parts without rows absent.
  QMap<StoreDataPart, qint64> counts;
  qint64 rowsWritten = 0;
  qint64 countSum() const;
};

// One import of a store file as the owner confirmed it.
struct StoreImportRequest {
  QString fileStoreId;  // the file's store, as scanned
  StoreDataParts parts;
  bool replace = false;
  QString storeId;  // the store the rows go to
  std::optional<QString> stampUpdatedAt;
  qint64 totalRows = 0;  // rows of the chosen tables in the file (progress)
};

// What a full reset or a deletion of sales removes from the statistics.
struct DeletedSalesStats {
  qint64 count = 0;
  qint64 total = 0;
  qint64 productsSold = 0;
  qint64 profit = 0;
  bool operator==(const DeletedSalesStats&) const = default;
};

// The running sums of deleted sales in the preferences.
inline const QString kDeletedSalesCountKey = QStringLiteral("deleted_sales_count");
inline const QString kDeletedSalesTotalKey = QStringLiteral("deleted_sales_total");
inline const QString kDeletedProductsSoldKey = QStringLiteral("deleted_products_sold");
inline const QString kDeletedProfitKey = QStringLiteral("deleted_profit");
inline const QString kLastSalesDeletionKey = QStringLiteral("last_sales_deletion");

// A full reset removes the five keys; otherwise deleted sales add to the sums
// and stamp last_sales_deletion with `now` (local ISO text).
Result<Unit> saveDeletedSalesStats(PreferencesStore& prefs, const DeletedSalesStats& stats, bool fullReset,
                                   const QString& now);

// Called between rows of long work: (done, total). Returning false stops it
// (the work then throws OperationCancelled).
using StoreWorkProgress = std::function<bool(qint64 done, qint64 total)>;

class StoreDataService {
 public:
  // db: where the statements of the calls without a connection argument run
  // (the UI thread's writing connection in the program).
  explicit StoreDataService(std::function<AppDatabase&()> db);

  AppDatabase& database() const { return db_(); }

  // ---- Counting and export (read only; may run on a read connection) ----
  static QMap<StoreDataPart, qint64> countParts(AppDatabase& db, const QString& storeId,
                                                const std::optional<TransactionDayRange>& dayRange = std::nullopt);
  // The chosen parts' tables in part order; every table of a chosen part is
  // present, empty when the store has none. `now` stamps exportedAt (the
  // local time when none).
  static StoreExportMap exportStore(AppDatabase& db, const StoreDataParts& parts, const QString& storeId,
                                    const std::optional<QString>& storeName,
                                    const std::optional<TransactionDayRange>& dayRange = std::nullopt,
                                    const StoreWorkProgress& progress = {},
                                    const std::optional<QDateTime>& now = std::nullopt);

  // The same written as a stream: each row goes into `out` as it is read,
  // so only a slice of the text and the compressed bytes are ever held. The
  // export time is taken before the rows are read. Returns the rows written.
  static qint64 writeStoreFile(AppDatabase& db, const StoreDataParts& parts, const QString& storeId,
                               const std::optional<QString>& storeName,
                               const std::optional<TransactionDayRange>& dayRange, StoreFileWriter& out,
                               const StoreWorkProgress& progress = {},
                               const std::optional<QDateTime>& now = std::nullopt);
  // writeStoreFile into the bytes of a store file.
  static QByteArray exportStoreFile(AppDatabase& db, const StoreDataParts& parts, const QString& storeId,
                                    const std::optional<QString>& storeName,
                                    const std::optional<TransactionDayRange>& dayRange = std::nullopt,
                                    const StoreWorkProgress& progress = {},
                                    const std::optional<QDateTime>& now = std::nullopt);

  // ---- Import ----
  // Rows of the file for the chosen parts, ready to write into storeId. A file
  // of the same store keeps its ids (replace: existing rows are overwritten,
  // else kept); another store's file gets new ids with every reference
  // rewritten. stampUpdatedAt, when given, replaces `updatedAt` of every kept
  // row that has the column (cloud mode: other devices then take the rows).
  static StoreImportPlan planImport(AppDatabase& db, const StoreExportFile& file, const StoreDataParts& parts,
                                    bool replace, const QString& storeId,
                                    const std::optional<QString>& stampUpdatedAt = std::nullopt);
  // One transaction; nothing is written when it throws. Inside a caller's
  // transaction the rows join it, and a failure must leave through it (its
  // rollback undoes them): no savepoint spans the whole write.
  static void writePlan(AppDatabase& db, const StoreImportPlan& plan, const StoreWorkProgress& progress = {});
  // planImport and writePlan at once, as the file inflates: every row is
  // planned and written as it is parsed, in one transaction (nothing stays
  // written when it throws: a damaged or changed file, a database error, or
  // progress answering false); inside a caller's transaction, as writePlan.
  // Only the id maps and the few rows that must wait for the rows they refer
  // to are held.
  static StoreImportOutcome importStoreFile(AppDatabase& db, const StoreFileSource& source,
                                            const StoreImportRequest& request, const StoreWorkProgress& progress = {});
  // The tables of a plan in write order for the chosen parts.
  static QStringList importTableOrder(const StoreDataParts& parts);

  // ---- Deletion ----
  // Table -> key texts of the store's rows of the chosen parts (part and
  // table order; tables without rows absent).
  static QList<QPair<QString, QStringList>> cloudKeysOf(AppDatabase& db, const StoreDataParts& parts,
                                                        const QString& storeId);
  // Deletes the store's rows of the chosen parts in one transaction; the sales
  // statistics of what it deleted (all 0 without `transactions`).
  static DeletedSalesStats deleteParts(AppDatabase& db, const StoreDataParts& parts, const QString& storeId);
  // Every row of the store (seven parts, device log, recovery code, local
  // users, the User row) in one transaction. Settings and session are the
  // caller's.
  static void deleteStore(AppDatabase& db, const QString& storeId);

  // The same on the service's own connection.
  QMap<StoreDataPart, qint64> countParts(const QString& storeId,
                                         const std::optional<TransactionDayRange>& dayRange = std::nullopt) const {
    return countParts(db_(), storeId, dayRange);
  }
  StoreExportMap exportStore(const StoreDataParts& parts, const QString& storeId,
                             const std::optional<QString>& storeName,
                             const std::optional<TransactionDayRange>& dayRange = std::nullopt) const {
    return exportStore(db_(), parts, storeId, storeName, dayRange);
  }
  StoreImportPlan planImport(const StoreExportFile& file, const StoreDataParts& parts, bool replace,
                             const QString& storeId,
                             const std::optional<QString>& stampUpdatedAt = std::nullopt) const {
    return planImport(db_(), file, parts, replace, storeId, stampUpdatedAt);
  }
  void writePlan(const StoreImportPlan& plan) const { writePlan(db_(), plan); }
  QList<QPair<QString, QStringList>> cloudKeysOf(const StoreDataParts& parts, const QString& storeId) const {
    return cloudKeysOf(db_(), parts, storeId);
  }
  DeletedSalesStats deleteParts(const StoreDataParts& parts, const QString& storeId) const {
    return deleteParts(db_(), parts, storeId);
  }
  void deleteStore(const QString& storeId) const { deleteStore(db_(), storeId); }

 private:
  std::function<AppDatabase&()> db_;
};

// Counts of a parsed file per part: rows of each part's main table; parts
// without rows absent.
QMap<StoreDataPart, qint64> fileCounts(const StoreExportFile& file);

}  // namespace pos
