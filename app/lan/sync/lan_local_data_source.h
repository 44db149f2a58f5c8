#pragma once
// The fixed reads and writes of LAN sharing outside the change log's own
// (sync_change_log.h, push_row_store.h): what is unsent, the store's image
// references, whose a referenced row is, and a store's rows as a snapshot
// carries them. Table and column names come only from the synced tables, the
// snapshot's table list and PRAGMA table_info; every value is bound.
//
// Runs on whatever connection it is given (inside its transaction when one
// is open), on that connection's thread. Failures throw DatabaseException.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

struct sqlite3_stmt;

namespace pos {

class AppDatabase;

struct SyncPendingCounts {
  qint64 changes = 0;  // change rows after the cursor
  qint64 sales = 0;    // distinct Transaction rows they touch
  bool operator==(const SyncPendingCounts&) const = default;
};

struct SnapshotTable {
  QString table;
  QString condition;  // the store's rows; the one "?" is the store id
};
// In filling order (parents first); clearing runs it backwards.
const QList<SnapshotTable>& snapshotTables();

class LanLocalDataSource {
 public:
  explicit LanLocalDataSource(AppDatabase& db) : db_(db) {}

  // ---- the change log ----
  // Highest change number; 0 for an empty log.
  qint64 maxChangeSeq();
  SyncPendingCounts pendingCounts(qint64 after);

  // ---- images ----
  // The store's product image references that start with "img:" (any case;
  // the caller checks the exact prefix), each once.
  QStringList productImageRefs(const QString& storeId);

  // ---- whose rows ----
  // Whether the table holds a row of another store than storeId.
  bool holdsOtherStores(const QString& table, const QString& storeId);
  // The "createdById" of the table's row with this id; none without the row.
  std::optional<QVariant> creatorOf(const QString& table, qint64 id);

  // ---- snapshots ----
  // The store's name as its User row has it; null or none without one.
  QVariant storeName(const QString& storeId);
  // The store's rows of one table as a JSON array of objects (column names
  // as members), appended to `out`. `cancelled` is polled every 1,024 rows
  // (throws MessageException "cancelled"). `rowWritten`, when given, is
  // called after each row; it may move `out` away (a piece of the document
  // is full) and leave it empty for the rest.
  void appendTableJson(QByteArray& out, const SnapshotTable& table, const QString& storeId,
                       const std::function<bool()>& cancelled, const std::function<void()>& rowWritten = {});
  // Removes the store's rows of every snapshot table, children first.
  void deleteStoreRows(const QString& storeId);
  QSet<QString> columnNames(const QString& table);
  bool hasRows(const QString& table);
  bool hasRowWithKey(const QString& table, const QString& keyColumn, const QVariant& key);

 private:
  AppDatabase& db_;
};

// INSERT OR REPLACE of rows into one table. The statement follows a list of
// column names and is prepared again only when the caller names new ones;
// values are bound in that order. Texts go in as UTF-16.
class TableRowWriter {
 public:
  TableRowWriter(AppDatabase& db, QString table) : db_(db), table_(std::move(table)) {}
  ~TableRowWriter();
  TableRowWriter(const TableRowWriter&) = delete;
  TableRowWriter& operator=(const TableRowWriter&) = delete;

  bool isPrepared() const { return stmt_ != nullptr; }
  void prepare(const QStringList& columns);
  void bind(int index, const QVariant& value);  // index from 0
  void insert();

 private:
  AppDatabase& db_;
  QString table_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace pos
