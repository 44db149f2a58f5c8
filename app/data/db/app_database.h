#pragma once
// The one writing SQLite connection of the process and the helpers every
// repository uses to run statements on it.
//
// Threads (data/platform/threads.h): a connection belongs to the thread that
// opened it, asserted where statements are entered; AppDatabase takes no
// lock. openReadOnly and openWriter open without SQLite's own mutex (their
// threads are the only ones to enter them); open, openAt and
// openWithoutSchema keep it, for the one use off the thread (an update's
// backup, store/update_backup.h). Statements are prepared once per SQL text and kept for the life of
// the connection.
//
// The store file is in WAL mode once open() or openAt() accepted its version,
// so readers see a fixed snapshot while the till keeps writing. Its sidecars
// ("-wal", "-shm") belong to it: copy, move or delete them with it
// (data/db/data_folder.h). Whatever connection of the process commits, the
// log is moved into the file off that connection's thread, started again
// once copied and its file cut back there too, so it stays a few megabytes
// through a day of writes and no commit does that work itself. The
// till's own connection (open(), openAt()) does not wait for the disk's flush
// at a commit (tens of milliseconds on a busy disk): that thread flushes the
// log right after each one. Such a commit survives a crash of the program at
// once and a power loss once that flush is done; the file is never left
// damaged. Other writing connections (long writes, peers' pushes) keep
// waiting for their own flush, so a peer is answered only once its rows are
// on the disk.
//
// One writer at a time; nothing joins another's transaction.
// - A transaction never stays open on the UI thread's connection across
//   event-loop turns: whatever runs between two turns (a pushed LAN batch, a
//   pull, a cloud apply, a timer) would land inside it and share its fate.
// - A write that takes longer than a turn (product import, store file import,
//   anything later) is a LongWrite: a worker thread opens its own connection
//   on the store file (openWriter), begins with BEGIN IMMEDIATE and holds the
//   file's write lock until it commits or rolls back. At most one LongWrite
//   per file at a time; a second one is refused (busy) at begin().
// - While a LongWrite holds the file, every other connection of the process
//   that needs to write is refused at once with DatabaseException(busy) (the
//   UI thread never waits on a long write; a writer of its own thread, such
//   as the LAN host's push writer, may wait for its end: LongWrite::holds). Reads go on and see the last
//   commit. Outside a LongWrite a connection waits up to kBusyWaitMs for
//   another one's short write, then gives busy.
// - busy means "nothing of this write was stored; try again later". The LAN
//   host answers a request whose write met it with 409 {"error": "busy"}, so a
//   device keeps its changes and resends them on its next round; a pull, a
//   cloud apply or a timer keeps its cursor and retries on its next round; a
//   screen shows the translated busy message.
// - A change received from a peer is acknowledged only after the transaction
//   that stored it has committed.
#include <sqlite3.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "data/app_exception.h"
#include "data/db/log_context.h"
#include "data/platform/threads.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

// The schema version this release builds and reads.
inline constexpr int kSchemaVersion = 46;
inline constexpr char kDatabaseFileName[] = "app_database.db";
// How long a write waits for another connection's short write.
inline constexpr int kBusyWaitMs = 5000;
// The size the WAL file is cut back to, on the checkpointer's thread, once the
// log has started again from its beginning (it only grows past it for a
// transaction bigger than that, or behind a long read).
inline constexpr qint64 kWalSizeLimit = qint64(16) << 20;

enum class DatabaseError {
  error,        // any other SQLite failure
  constraint,   // a key, unique, NOT NULL or CHECK constraint failed
  busy,         // the file is locked by another connection
  corrupt,      // the file is not a database or is damaged
  newerSchema,  // the file was written by a newer release
  unique,       // a UNIQUE or primary key already holds the value
  interrupted,  // the statement was stopped (a read worker's job superseded or cancelled)
};

QString databaseErrorName(DatabaseError kind);
// Logs a failed call as where, kind and SQLite's message; a read stopped on
// purpose (its job superseded) is no failure and is not logged.
void logDatabaseFailure(const QString& where, const Error& error);
const ErrorKindTable& errorKindTable(DatabaseError);

class DatabaseException : public AppException {
 public:
  DatabaseException(DatabaseError kind, const QString& detail);
  DatabaseError kind() const { return kind_; }

 private:
  DatabaseError kind_;
};

// The file as one connection sees it: another connection's commit moves
// dataVersion, a write on this one its change count. Equal marks: nothing was
// committed in between.
struct FileChangeMark {
  qint64 dataVersion = -1;
  qint64 changes = -1;
  bool operator==(const FileChangeMark&) const = default;
};

class AppDatabase {
 public:
  // A connection, not yet open. The application's is made and opened by the
  // composition root and owned by its scope (AppScope::database()).
  AppDatabase();
  ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  // Opens appDataDir()/"app_database.db" and brings it to kSchemaVersion.
  Result<Unit> open();
  // The same on an explicit file. A file marked above kSchemaVersion is refused
  // (DatabaseException(newerSchema)) and left untouched; a failing schema step
  // leaves the file as it was, version mark included.
  Result<Unit> openAt(const QString& filePath);
  // Opens the file as it is, with only the connection settings: no schema work
  // and no journal change (tests and tools that build or inspect files of
  // older versions).
  Result<Unit> openWithoutSchema(const QString& filePath);
  // Opens an existing file for reading only (query_only; nothing is created,
  // no schema work). The ReadWorker's connection.
  Result<Unit> openReadOnly(const QString& filePath);
  // Opens a second writing connection on a file another AppDatabase already
  // brought to kSchemaVersion (no schema work): a LongWrite's, on its worker.
  Result<Unit> openWriter(const QString& filePath);
  // Moves the whole WAL into the file and empties it, so the file alone holds
  // every committed change (before copying the file with plain file tools).
  Result<Unit> checkpoint();
  // Closes the connection and drops the cached statements (tests only).
  void close();
  bool isOpen() const { return db_ != nullptr; }
  // The raw connection; throws std::logic_error before open. That of a
  // read-only or second writing connection (opened without SQLite's mutex)
  // is its owning thread's only, asserted here.
  sqlite3* db() const;
  QString filePath() const { return filePath_; }
  FileChangeMark changeMark();

  // Throwing helpers (DatabaseException) for repositories, which catch and
  // return Failure. QVariant binding: invalid/null -> NULL, bool -> 0/1,
  // integers -> int64, double -> real, QString -> text, QByteArray -> blob.
  // Columns read back: INTEGER -> qlonglong, REAL -> double, TEXT -> QString,
  // BLOB -> QByteArray, NULL -> QVariant(). One statement per call.
  QList<RowMap> select(const QString& sql, const QVariantList& args = {});
  std::optional<RowMap> selectOne(const QString& sql, const QVariantList& args = {});
  // Steps the statement with `args` bound, calling onRow(stmt) at each row to
  // read what it needs straight off it (sqlite3_column_*): for reads of many
  // rows, or of a few cells a row, where a RowMap each costs more than the read.
  void forEachRow(const QString& sql, const QVariantList& args, const std::function<void(sqlite3_stmt*)>& onRow);
  // Returns sqlite3_changes of the statement.
  qint64 run(const QString& sql, const QVariantList& args = {});
  qint64 lastInsertRowId() const;
  // Runs a script of one or more statements without binding or caching
  // (schema work, pragmas).
  void exec(const QString& sql);

  // fn() runs inside BEGIN IMMEDIATE..COMMIT; any exception rolls back and is
  // rethrown. Nested calls use SAVEPOINTs, so a service can call a repository
  // that also opens one; so does the outermost call inside a transaction the
  // connection's owner began with exec() (a read worker's job).
  template <typename Fn>
  auto transaction(Fn&& fn) -> decltype(fn());
  bool inTransaction() const { return depth_ > 0; }
  friend class LongWrite;

  // While one lives, this connection's commits wait for the disk's flush even
  // where it normally leaves that to the checkpointer's thread: what a peer
  // is told is stored must survive a power loss before it is told.
  class DurableCommits {
   public:
    explicit DurableCommits(AppDatabase& db);
    ~DurableCommits();
    DurableCommits(const DurableCommits&) = delete;
    DurableCommits& operator=(const DurableCommits&) = delete;

   private:
    AppDatabase& db_;
    bool changed_ = false;
  };

  // Who writes through this connection (data/db/log_context.h); kept when
  // the connection is closed and opened again.
  LogContexts& logContexts() { return logContexts_; }
  const LogContexts& logContexts() const { return logContexts_; }

  // Result-returning forms of select and run.
  Result<QList<RowMap>> query(const QString& sql, const QVariantList& args = {});
  Result<qint64> execute(const QString& sql, const QVariantList& args = {});

  // Turns an SQLite result code and the connection's message into an exception.
  [[noreturn]] void raise(int rc, const QString& context = {}) const;

 private:
  sqlite3_stmt* prepared(const QString& sql);
  void bindAll(sqlite3_stmt* stmt, const QVariantList& args);
  void begin();
  void commit();
  void rollback() noexcept;
  void finalizeStatements();
  // Brings an open connection to kSchemaVersion inside one exclusive transaction.
  void prepareSchema();
  enum class OpenMode { schema, asIs, readOnly, writer };
  // SQLite's busy handler: gives up at once while a LongWrite of this process
  // holds the file, else waits up to kBusyWaitMs.
  static int onBusy(void* self, int attempt);
  Result<Unit> openConnection(const QString& filePath, OpenMode mode);
  // A writing connection of a file in WAL mode: its commits ask the file's
  // checkpointer, which also cuts the log file back to kWalSizeLimit (never
  // the committing connection). syncsCommits:
  // this connection commits without waiting for the disk, the checkpointer
  // flushes after it.
  void watchWal(const QByteArray& path, bool syncsCommits);
  // A write of this connection begins or ends (a transaction, or a statement
  // outside one). The checkpointer takes the write lock only between writes;
  // only after commits back to back past kWalSizeLimit does it hold a
  // beginning write back, within a budget (8 ms, growing only while the log
  // keeps growing past four times the limit), and never one of a connection
  // opened on the UI thread.
  void enterWrite();
  void leaveWrite() noexcept;

  sqlite3* db_ = nullptr;
  QString filePath_;
  // Moves the WAL into the file on its own thread and connection, so a big
  // commit never waits for the copy and its flush; one per file, shared by
  // every connection of the process that writes to it.
  std::shared_ptr<class WalCheckpointer> checkpointer_;
  QHash<QString, sqlite3_stmt*> statements_;
  int depth_ = 0;
  bool commitsWithoutFlush_ = false;  // PRAGMA synchronous = NORMAL
  bool writing_ = false;              // between enterWrite and leaveWrite
  bool withinOuter_ = false;  // depth 1 is a savepoint of a transaction begun with exec()
  bool singleThread_ = false;  // opened without SQLite's mutex: the owner's alone
  bool onUiThread_ = false;    // opened on the application's thread: its writes are never held back
  LogContexts logContexts_;
  ThreadOwner owner_;
};

// A write that spans many event-loop turns (an import), on a worker thread
// with its own connection; see the contract at the top of this file.
//
//   // on the worker:
//   LongWrite write(mainDb.filePath());   // opens the connection (throws)
//   write.begin();                        // BEGIN IMMEDIATE; others now get busy
//   write.db().transaction([&] { ... });  // batches (savepoints), as often as needed
//   write.commit();                       // or rollback(); destroying it rolls back
//
// Made, used and destroyed on one thread (the worker's). Every write of the
// batches is its own: no other writer's rows can join it.
class LongWrite {
 public:
  explicit LongWrite(const QString& filePath);
  ~LongWrite();
  LongWrite(const LongWrite&) = delete;
  LongWrite& operator=(const LongWrite&) = delete;

  // Takes the file's write lock: waits up to kBusyWaitMs for a short write of
  // another connection; DatabaseException(busy) when another LongWrite holds it.
  void begin();
  void commit();
  void rollback() noexcept;
  bool isOpen() const { return open_; }
  AppDatabase& db() { return db_; }
  // True while a LongWrite of this process holds the file (any thread): a
  // writer that can wait off the UI thread waits for it to end instead of
  // giving up at once.
  static bool holds(const QString& filePath);

 private:
  [[noreturn]] static void raiseBusy();
  void release() noexcept;

  AppDatabase db_;
  bool open_ = false;
};

template <typename Fn>
auto AppDatabase::transaction(Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  begin();
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
      commit();
    } else {
      R result = fn();
      commit();
      return result;
    }
  } catch (...) {
    rollback();
    throw;
  }
}

}  // namespace pos
