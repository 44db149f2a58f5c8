#pragma once
// The store file's side of a merged push: reads what the plan needs to know
// (PushFacts) and writes a plan, both inside the caller's transaction.
//
// Table names come only from the captured tables (syncTableSpecs) and column
// names only from the table as the store file has it (PRAGMA table_info);
// whatever a request names, every value is bound. Failures throw
// (DatabaseException). The connection's thread only.

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "data/row_map.h"
#include "sync/lan/push_plan.h"

struct sqlite3_stmt;

namespace pos {

class AppDatabase;
class DatabaseException;
struct SyncTableSpec;

class PushRowStore {
 public:
  explicit PushRowStore(AppDatabase& db);
  ~PushRowStore();
  PushRowStore(const PushRowStore&) = delete;
  PushRowStore& operator=(const PushRowStore&) = delete;

  // Before each push on a store kept from an earlier one: what was learnt of
  // that push's rows is forgotten; the statements and columns stay.
  void beginPush();
  // Every statement reset (none left mid-step, holding a read open).
  void resetStatements();
  PushFacts readFacts(const PushRequest& request, const PushSender& sender);
  // The steps in order, a "syncRefused" entry per refused row, the rows sent
  // back, then the device's acknowledged change number; the log entries are
  // signed by the sender at `at`. Row by row, each step runs in a savepoint
  // and a step the store file refuses by one of its rules (NOT NULL, UNIQUE)
  // is undone and moved to the plan's refused rows; otherwise that failure
  // throws (DatabaseException) and the caller writes the plan again row by
  // row, so a batch without such a row pays for no savepoint.
  void write(PushPlan& plan, const PushSender& sender, const QDateTime& at, bool rowByRow = false);
  // The failure is the row's (a rule of the store file), not the host's.
  static bool isRowFault(const DatabaseException& e);

  // Row writes by key, for pulled pages too. The columns are the row's own
  // names that the table has; others are an error.
  void replaceRow(const QString& table, const RowMap& row);
  void updateRow(const QString& table, const QString& key, const RowMap& set);
  qint64 deleteRow(const QString& table, const QString& key);
  // The table's columns as the store file has them.
  const QSet<QString>& columnsOf(const QString& table);
  // Those of them declared INTEGER.
  const QSet<QString>& integerColumnsOf(const QString& table);
  // Each column's default as a value (none for no default), in the table's order.
  const RowMap& defaultsOf(const QString& table);

 private:
  // Every statement kept on the connection, each once.
  template <typename F>
  void forEachStatement(F&& f) const;
  struct Read {
    sqlite3_stmt* stmt = nullptr;
    QStringList names;
  };
  const SyncTableSpec& specOf(const QString& table);
  QString columnName(const QString& table, const QString& name);
  // `texts` are the keys' "Table|key", in the same order.
  void readStoredRows(const SyncTableSpec& spec, const QStringList& keys, const QStringList& texts,
                      PushFacts& facts);
  void readCountFacts(const PushRequest& request, PushFacts& facts);
  // The rows of the changes after the device's last acknowledged one, in
  // captured tables, each once.
  struct ChangedRow {
    const SyncTableSpec* spec = nullptr;
    QString key;
    QString text;  // "Table|key"
  };
  using ChangedRows = QList<ChangedRow>;
  ChangedRows changedRows(const PushRequest& request, qint64 lastPushSeq);
  void readOwnerFacts(const PushRequest& request, const ChangedRows& changed, const PushSender& sender,
                      PushFacts& facts);
  // The owner of the row into facts.owners when it is held; false when not.
  bool readOwner(const QString& table, qint64 id, PushFacts& facts);
  void writeStep(const PushStep& step, const PushSender& sender, const QDateTime& at);
  // A write statement of one table for one row shape (its column names in
  // order), prepared once per push.
  struct Write {
    QStringList columns;
    sqlite3_stmt* stmt = nullptr;
  };
  // The statement of `writes` whose columns are the row's, in order; `sql`
  // builds a new one after every name is checked against the table.
  sqlite3_stmt* writeStatement(QHash<QString, QList<Write>>& writes, const QString& table, const RowMap& row,
                               const std::function<QString()>& sql);
  // Binds the values in order, runs the statement; the rows it changed.
  qint64 runWrite(sqlite3_stmt* stmt, const RowMap& values, const QString* key);

  AppDatabase& db_;
  QHash<QString, SyncTableSpec> specs_;
  QHash<QString, QSet<QString>> columns_;
  QHash<QString, QSet<QString>> integerColumns_;
  QHash<QString, RowMap> defaults_;
  QHash<QString, Read> reads_;
  QHash<QString, QList<Write>> inserts_;
  QHash<QString, QList<Write>> updates_;
  QHash<QString, sqlite3_stmt*> deletes_;
  QHash<QString, sqlite3_stmt*> ownerReads_;  // table -> its owner query
  QHash<QString, QSet<qint64>> ownersAsked_;  // table -> ids whose owner was read, held or not
  std::vector<char> asciiTexts_;             // the texts of the row being written
  QSet<QString> changedTexts_;               // "Table|key" of the rows the push changes
};

}  // namespace pos
