/*
 * Keeps a trigram full-text index of product names and barcodes in an SQLite file of its own,
 * attached to the store's connection so that searches can narrow to candidate ids. start() first
 * notes the ids of changed products in a TEMP table, then has the worker compare an existing file
 * with the table or build a new one in chunks. goLive() attaches the file, replays the noted ids
 * and swaps the noting triggers for ones that write the index along with the product. state_
 * guards the steps between: a check or build answer that arrives in another state is dropped.
 * stop() takes it down again, and invalidate() and recheck() go through stop() before they start
 * anew.
 */
#include "catalog/product_search_index.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "data/db/app_database.h"
#include "data/db/data_folder.h"
#include "data/db/read_worker.h"
#include "data/db/row_sql.h"
#include "data/platform/log.h"

namespace pos {

namespace {

// Checks and build chunks share this key, so one cancel in stop() ends whichever is under way; the
// checkpoint has its own key and is not hit by it.
const QString kJobKey = QStringLiteral("productSearchIndex");
const QString kCheckpointKey = QStringLiteral("productSearchIndexCheckpoint");
constexpr int kMaxRebuilds = 3;
constexpr int kRetryMs = 250;
constexpr int kCheckpointEveryMs = 60 * 1000;
// 4 MiB: a smaller WAL is left alone at the timer's tick.
constexpr qint64 kCheckpointWalBytes = 4 * 1024 * 1024;
constexpr int kRowsPerProgress = 2000;
constexpr int kDefaultRowsPerChunk = 10000;
constexpr qint64 kMinCandidateLimit = 2000;

QString quoted(const QString& name) { return quotedIdentifier(name); }

// Names of the connection's TEMP objects.
const QString kPending = QStringLiteral("product_search_pending");
// Used by position: insert, update, delete. The order must match the indexes in captureChanges().
const QStringList kCaptureTriggers = {QStringLiteral("product_search_pending_insert"),
                                      QStringLiteral("product_search_pending_update"),
                                      QStringLiteral("product_search_pending_delete")};
// Used by position in goLive(), in the same order as the capture triggers.
const QStringList kIndexTriggers = {QStringLiteral("product_search_insert"), QStringLiteral("product_search_update"),
                                    QStringLiteral("product_search_delete")};

// Only the indexed columns: a sale's stock update leaves the index alone.
const QString kIndexedColumns = QStringLiteral("\"id\", \"name\", \"barcode\", \"barcode2\"");

// An empty schema creates the table in the connection's own main file (the worker's build);
// otherwise the name is qualified with the attached schema. Both paths share this one definition,
// so a built file and an attached one cannot differ in columns or tokenizer.
QString createTableSql(const QString& schema) {
  return QStringLiteral(
             "CREATE VIRTUAL TABLE IF NOT EXISTS %1%2 USING fts5(\"name\", \"barcode\", \"barcode2\", "
             "tokenize = 'trigram case_sensitive 0')")
      .arg(schema.isEmpty() ? QString() : quoted(schema) + QLatin1Char('.'), quoted(ProductSearchIndex::kTable));
}

// A private connection of a worker job to an index file.
class IndexFile {
 public:
  IndexFile(const QString& path, int flags) {
    const QByteArray p = path.toUtf8();
    if (sqlite3_open_v2(p.constData(), &db_, flags, nullptr) != SQLITE_OK) fail("open");
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 2000);
  }
  // close_v2 accepts null. Statements on this handle are declared after the IndexFile, so they are
  // finalized before it closes.
  ~IndexFile() { sqlite3_close_v2(db_); }
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;
  sqlite3* handle() const { return db_; }
  void exec(const QString& sql) {
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) fail("exec");
  }
  // The message is read from the connection, which is null only when SQLite could not allocate it.
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string("search index ") + what + ": " +
                             (db_ ? sqlite3_errmsg(db_) : "out of memory"));
  }

 private:
  sqlite3* db_ = nullptr;
};

// Owns one prepared statement. When preparing fails, SQLite leaves stmt null, so the throw from
// the constructor leaves nothing to finalize.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("search index prepare: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

// Row count and an order-free checksum of (id, name, barcode, barcode2).
struct Fingerprint {
  qint64 rows = 0;
  // Row hashes added up, wrapping at 64 bits. Addition makes the order of reading irrelevant, and
  // unlike XOR two equal hashes do not cancel out.
  quint64 sum = 0;
  bool operator==(const Fingerprint&) const = default;
};

// Spreads each input bit over the whole word before the hashes are summed, so that small
// differences between rows do not offset each other in the sum.
quint64 mixed(quint64 h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

// Expects id, name, barcode and barcode2 in columns 0 to 3. The result is compared only within one
// run, between file and table.
quint64 rowHash(sqlite3_stmt* row) {
  quint64 h = 1469598103934665603ULL;
  auto add = [&h](unsigned char byte) {
    h ^= byte;
    h *= 1099511628211ULL;
  };
  const quint64 id = quint64(sqlite3_column_int64(row, 0));
  // Shifting takes the id's bytes lowest first, whatever the machine's byte order.
  for (int i = 0; i < 8; ++i) add(static_cast<unsigned char>(id >> (8 * i)));
  for (int c = 1; c <= 3; ++c) {
    // NULL and '' match nothing alike; they only need to hash alike on both sides.
    const auto* text = sqlite3_column_text(row, c);
    // Asked after column_text, since the byte count refers to the text that call produced. For
    // NULL it is 0 and the null pointer is not read.
    const int n = sqlite3_column_bytes(row, c);
    // The tag keeps NULL apart from an empty text, which would otherwise both add no bytes.
    add(sqlite3_column_type(row, c) == SQLITE_NULL ? 1 : 2);
    for (int i = 0; i < n; ++i) add(text[i]);
    // 0xff does not occur in UTF-8, so it marks the end of a column: "ab" then "c" hashes
    // differently from "a" then "bc".
    add(0xff);
  }
  return mixed(h);
}

// Reads the whole result once and asks about cancelling every 2000 rows. A cancelled or failed
// read throws, so a partial sum is never returned.
template <typename Cancelled>
Fingerprint fingerprintOf(sqlite3* db, const char* sql, const Cancelled& cancelled) {
  Statement s(db, sql);
  Fingerprint f;
  int rc;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    f.sum += rowHash(s.stmt);
    if (++f.rows % kRowsPerProgress == 0 && cancelled()) throw std::runtime_error("cancelled");
  }
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("search index read: ") + sqlite3_errmsg(db));
  return f;
}

// Both queries must give the same columns in the same order, because rowHash() reads them by
// position; the index's rowid is the product's id.
const char* kProductRowsSql = "SELECT \"id\", \"name\", \"barcode\", \"barcode2\" FROM \"Product\"";
const char* kIndexRowsSql = "SELECT rowid, \"name\", \"barcode\", \"barcode2\" FROM \"product_search\"";

// The table's row count when the file holds its rows as the worker's snapshot
// has them, else -1.
qint64 fileMatchesTable(ReadContext& context, const QString& path) {
  if (!QFileInfo::exists(path)) return -1;
  auto cancelled = [&context] { return context.isCancelled(); };
  try {
    IndexFile file(path, SQLITE_OPEN_READONLY);
    Statement format(file.handle(), "PRAGMA user_version");
    // The format is read first: a file of another format is rejected without reading its rows.
    if (sqlite3_step(format.stmt) != SQLITE_ROW || sqlite3_column_int(format.stmt, 0) != ProductSearchIndex::kFormat)
      return -1;
    const Fingerprint index = fingerprintOf(file.handle(), kIndexRowsSql, cancelled);
    const Fingerprint table = fingerprintOf(context.db().db(), kProductRowsSql, cancelled);
    return index == table ? table.rows : -1;
  } catch (const std::exception& e) {
    // A cancelled check must not come back as -1, which would read as a mismatch and call for a
    // rebuild.
    if (context.isCancelled()) throw;
    // An unreadable file is rebuilt.
    writeLog(LogLevel::info, QStringLiteral("Search index unreadable: ") + QString::fromUtf8(e.what()));
    return qint64(-1);
  }
}

// What one job reports back; buildFrom() decides from it whether and where the next chunk begins.
struct Chunk {
  qint64 rows = 0;    // written by this job
  qint64 lastId = 0;  // the highest id written
};

// Writes the next rows of the table (by id, after `afterId`) into the new
// file, made by the first chunk. Chunks keep the shared worker free for other
// jobs between them; rows changed between chunks are among the noted changes
// replayed when the file goes live.
Chunk buildChunk(ReadContext& context, const QString& path, bool first, qint64 afterId, int rowsPerChunk) {
  // Clears what an earlier build that did not finish may have left under this name.
  if (first) removeDatabaseFiles(path);
  Chunk chunk;
  chunk.lastId = afterId;
  // Later chunks open without CREATE: if the file has gone meanwhile they fail instead of filling
  // a new, empty one with only the rest of the rows.
  IndexFile file(path, SQLITE_OPEN_READWRITE | (first ? SQLITE_OPEN_CREATE : 0));
  // Nothing to roll back into: a half-written file is never swapped in.
  file.exec(QStringLiteral("PRAGMA journal_mode = OFF"));
  file.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
  if (first) {
    file.exec(createTableSql(QString()));
    file.exec(QStringLiteral("PRAGMA user_version = %1").arg(ProductSearchIndex::kFormat));
  }
  sqlite3* source = context.db().db();
  // One transaction for the chunk; otherwise each insert would be committed by itself.
  file.exec(QStringLiteral("BEGIN"));
  Statement read(source,
                 "SELECT \"id\", \"name\", \"barcode\", \"barcode2\" FROM \"Product\" WHERE \"id\" > ? "
                 "ORDER BY \"id\" LIMIT ?");
  sqlite3_bind_int64(read.stmt, 1, afterId);
  sqlite3_bind_int(read.stmt, 2, rowsPerChunk);
  Statement write(file.handle(),
                  "INSERT INTO \"product_search\" (rowid, \"name\", \"barcode\", \"barcode2\") VALUES (?, ?, ?, ?)");
  int rc;
  while ((rc = sqlite3_step(read.stmt)) == SQLITE_ROW) {
    // Rows come in id order, so the last one read is the highest. With no rows, lastId stays at
    // afterId.
    chunk.lastId = sqlite3_column_int64(read.stmt, 0);
    sqlite3_bind_int64(write.stmt, 1, chunk.lastId);
    // Values are passed on as stored, so NULL stays NULL and a later fingerprint of the file can
    // equal the table's.
    for (int c = 1; c <= 3; ++c) sqlite3_bind_value(write.stmt, c + 1, sqlite3_column_value(read.stmt, c));
    if (sqlite3_step(write.stmt) != SQLITE_DONE) file.fail("insert");
    // Without the reset SQLite refuses the next row's binds as misuse.
    sqlite3_reset(write.stmt);
    if (++chunk.rows % kRowsPerProgress == 0 && context.isCancelled()) throw std::runtime_error("cancelled");
  }
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("search index read: ") + sqlite3_errmsg(source));
  file.exec(QStringLiteral("COMMIT"));
  // A short chunk is the last one, so the index is merged once, at the end. With 20000 products
  // and 10000 per job, the third job reads no rows and does only this.
  if (chunk.rows < rowsPerChunk)
    file.exec(QStringLiteral("INSERT INTO \"product_search\" (\"product_search\") VALUES ('optimize')"));
  return chunk;
}

}  // namespace

ProductSearchIndex::ProductSearchIndex(AppDatabase& db, const QString& folder, std::shared_ptr<ReadWorker> worker,
                                       QObject* parent)
    : QObject(parent), db_(db), folder_(folder), worker_(std::move(worker)) {
  auto* timer = new QTimer(this);
  timer->setInterval(kCheckpointEveryMs);
  connect(timer, &QTimer::timeout, this, &ProductSearchIndex::checkpointLater);
  timer->start();
}

// Cancels both jobs, then removes what was added to the connection, which may outlive this object.
// Errors are logged, since a destructor must not throw.
ProductSearchIndex::~ProductSearchIndex() {
  if (worker_) {
    worker_->cancel(this, kJobKey);
    worker_->cancel(this, kCheckpointKey);
  }
  // DETACH cannot run inside a transaction; TEMP triggers and the attachment then last until the
  // connection closes.
  if (!db_.isOpen() || db_.inTransaction()) return;
  try {
    dropTriggers();
    dropCapture();
    detach();
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Search index close: ") + QString::fromUtf8(e.what()));
  }
}

// Zero or a negative count falls back to the default. A job already started keeps the count it was
// given.
void ProductSearchIndex::setRowsPerBuildJob(int rows) { rowsPerJob_ = rows > 0 ? rows : kDefaultRowsPerChunk; }

QString ProductSearchIndex::filePath() const { return QDir(folder_).filePath(kFileName); }

bool ProductSearchIndex::isReady() const { return state_ == State::ready && attached_ && db_.isOpen(); }

// A trigram index holds runs of three characters, so a shorter text has nothing to look up: "ab"
// gives false, "abc" true.
bool ProductSearchIndex::narrows(const QString& trimmedText) {
  // Characters, not UTF-16 units: the tokenizer counts code points.
  return trimmedText.toUcs4().size() >= 3;
}

// Makes the whole text one FTS5 string, so words such as AND or a star are matched literally.
// Inner quotes are doubled: 5" pipe becomes "5"" pipe".
QString ProductSearchIndex::matchExpression(const QString& trimmedText) {
  return QLatin1Char('"') + QString(trimmedText).replace(u'"', QStringLiteral("\"\"")) + QLatin1Char('"');
}

// An eighth of the indexed rows, at least 2000 and at most 2^30, which fits an int: 8000 rows give
// 2000, 80000 rows give 10000.
int ProductSearchIndex::candidateLimit() const {
  return int(std::min<qint64>(std::max<qint64>(kMinCandidateLimit, indexedRows_ / 8), 1 << 30));
}

// Binds the match expression, the last id already seen and the row limit. Continuing by id rather
// than by offset means that after id 57 the next page starts above 57, however many rows came
// before.
QString ProductSearchIndex::candidatesAfterSql() {
  return QStringLiteral("SELECT rowid AS \"id\" FROM %1.%2 WHERE %2 MATCH ? AND rowid > ? ORDER BY rowid LIMIT ?")
      .arg(quoted(kSchema), quoted(kTable));
}

// The state is stored before the signal, so a listener that asks isReady() gets the new answer.
// Setting the same state again emits nothing.
void ProductSearchIndex::setState(State state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged(state);
}

// True means the step was put off and the caller must return at once. The step is the caller
// itself, which looks at the state and the transaction again when it runs.
bool ProductSearchIndex::retryOutsideTransaction(const std::function<void()>& step) {
  if (!db_.inTransaction()) return false;
  // ATTACH and DETACH cannot run inside a transaction (an import holds one
  // across events): try again shortly.
  QTimer::singleShot(kRetryMs, this, step);
  return true;
}

// The retry runs only if stop() was not called meanwhile. The state alone could not tell: a
// start() waiting for a busy file is still in State::off, just as after a stop().
void ProductSearchIndex::retryLater(const std::function<void()>& step) {
  QTimer::singleShot(kRetryMs, this, [this, step, stops = stops_] {
    if (stops == stops_) step();
  });
}

// Capture comes before any reading by the worker. A product changed while the file is compared or
// built is then noted and replayed, whereas the other order would lose changes made in between.
void ProductSearchIndex::start() {
  if (!db_.isOpen() || !worker_ || state_ != State::off) return;
  if (retryOutsideTransaction([this] { start(); })) return;
  try {
    captureChanges();
  } catch (const DatabaseException& e) {
    // A long write holds the file (an import, an index built at start):
    // nothing was stored, the capture begins once it is over.
    if (e.kind() == DatabaseError::busy) return retryLater([this] { start(); });
    fail(QStringLiteral("capture: ") + QString::fromUtf8(e.what()));
    return;
  } catch (const std::exception& e) {
    fail(QStringLiteral("capture: ") + QString::fromUtf8(e.what()));
    return;
  }
  if (QFileInfo::exists(filePath()))
    check();
  else
    build();
}

// Raising stops_ voids the retries waiting in retryLater(). Inside a transaction the file stays
// attached but has no triggers; the next goLive() detaches it first. The state changes last, after
// the cleanup.
void ProductSearchIndex::stop() {
  ++stops_;
  if (worker_) worker_->cancel(this, kJobKey);
  if (db_.isOpen()) {
    try {
      dropTriggers();
      dropCapture();
      if (!db_.inTransaction()) detach();
    } catch (const std::exception& e) {
      writeLog(LogLevel::warning, QStringLiteral("Search index stop: ") + QString::fromUtf8(e.what()));
    }
  }
  setState(State::off);
}

// Called when the index turned out unusable. Counting from 0, three calls start again and the
// fourth leaves the index off, so a file that keeps failing does not cause endless rebuilding.
void ProductSearchIndex::invalidate() {
  writeLog(LogLevel::warning, QStringLiteral("Search index failed; searches scan until it is rebuilt"));
  stop();
  if (++rebuilds_ > kMaxRebuilds) return;
  // A fresh file, whatever the old one holds.
  if (!db_.inTransaction()) removeDatabaseFiles(filePath());
  start();
}

// Unlike invalidate(), keeps the file and does not count as a rebuild: start() compares it with
// the table again and reuses it if they agree. An index that is off stays off.
void ProductSearchIndex::recheck() {
  if (state_ == State::off) return;
  stop();
  start();
}

// Leaves the index off without a retry; because the state is off, a later start() can try again.
void ProductSearchIndex::fail(const QString& what) {
  writeLog(LogLevel::warning, QStringLiteral("Search index: ") + what);
  stop();
}

// The fingerprints are taken on the worker. A row count of 0 or more means the file can go live as
// it is; -1 or a failed job leads to a build.
void ProductSearchIndex::check() {
  setState(State::checking);
  const QString path = filePath();
  worker_->run(
      this, kJobKey, [path](ReadContext& context) { return fileMatchesTable(context, path); },
      [this](Result<qint64> rows) {
        if (state_ != State::checking) return;
        if (rows.isSuccess() && rows.data() >= 0) {
          indexedRows_ = rows.data();
          goLive(false);
        } else {
          build();
        }
      });
}

void ProductSearchIndex::build() {
  setState(State::building);
  indexedRows_ = 0;
  // Starts from the lowest 64-bit value, so products with an id of zero or below are read too.
  buildFrom(true, std::numeric_limits<qint64>::min());
}

// Each chunk's answer queues the next, so only one is waiting at a time. The work goes into a
// ".new" file, and the old one stays untouched until goLive().
void ProductSearchIndex::buildFrom(bool first, qint64 afterId) {
  const QString path = filePath() + QStringLiteral(".new");
  worker_->run(
      this, kJobKey,
      [path, first, afterId, rows = rowsPerJob_](ReadContext& context) {
        return buildChunk(context, path, first, afterId, rows);
      },
      [this, path, rows = rowsPerJob_](Result<Chunk> chunk) {
        if (state_ != State::building) return;
        if (chunk.isFailure()) {
          removeDatabaseFiles(path);
          fail(QStringLiteral("build: ") + chunk.error().message);
          return;
        }
        indexedRows_ += chunk.data().rows;
        // Compared with the count this job was started with, captured by value, so
        // setRowsPerBuildJob() during a build cannot make a full chunk look short. A full chunk
        // may have more rows after it.
        if (chunk.data().rows == rows)
          buildFrom(false, chunk.data().lastId);
        else
          goLive(true);
      });
}

// With built set, the ".new" file first replaces the old one. While a retry waits, the state
// remains checking or building, which lets it pass the first test; after a stop() it returns
// there.
void ProductSearchIndex::goLive(bool built) {
  if (state_ != State::checking && state_ != State::building) return;
  // Swapped in once the transaction is over; changes keep being noted meanwhile.
  if (retryOutsideTransaction([this, built] { goLive(built); })) return;
  const QString path = filePath();
  try {
    // An earlier attempt or a stop() inside a transaction may have left the schema attached, and
    // attaching the same name twice fails.
    detach();
    if (built) {
      // QFile::rename does not overwrite, so the old file has to go first.
      removeDatabaseFiles(path);
      if (!QFile::rename(path + QStringLiteral(".new"), path))
        throw std::runtime_error("cannot move the new index into place");
    }
    db_.run(QStringLiteral("ATTACH DATABASE ? AS %1").arg(quoted(kSchema)), {path});
    attached_ = true;
    const QString schema = quoted(kSchema);
    // Rebuildable: a commit need not wait for the disk; WAL keeps it whole.
    db_.selectOne(QStringLiteral("PRAGMA %1.journal_mode = WAL").arg(schema));
    db_.exec(QStringLiteral("PRAGMA %1.synchronous = NORMAL").arg(schema));
    const QString table = schema + QLatin1Char('.') + quoted(kTable);
    const QString pending = QStringLiteral("temp.") + quoted(kPending);
    // Replay, new triggers and the end of noting commit together. If a step fails, the noting
    // triggers and their ids are still there for the next attempt.
    db_.transaction([&] {
      db_.exec(createTableSql(kSchema));
      // Products written since the capture started, as they are now.
      db_.run(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT \"id\" FROM %2)").arg(table, pending));
      // Only products that still exist come back. With ids 7 (renamed) and 9 (deleted) noted, both
      // lose their index rows and 7 alone is inserted again, with its current name.
      db_.run(
          QStringLiteral("INSERT INTO %1 (rowid, \"name\", \"barcode\", \"barcode2\") SELECT p.\"id\", p.\"name\", "
                         "p.\"barcode\", p.\"barcode2\" FROM \"main\".\"Product\" p WHERE p.\"id\" IN (SELECT \"id\" "
                         "FROM %2)")
              .arg(table, pending));
      // Inside TEMP triggers the table is named bare; nothing of main or temp bears its name.
      const QString bare = quoted(kTable);
      const QString insertNew = QStringLiteral(
                                    "INSERT INTO %1 (rowid, \"name\", \"barcode\", \"barcode2\") VALUES "
                                    "(NEW.\"id\", NEW.\"name\", NEW.\"barcode\", NEW.\"barcode2\");")
                                    .arg(bare);
      // The delete matters for INSERT OR REPLACE: SQLite fires no delete trigger for the replaced
      // row unless recursive triggers are on, so its old index entry would remain.
      db_.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER INSERT ON \"main\".\"Product\" BEGIN "
                              "DELETE FROM %2 WHERE rowid = NEW.\"id\"; %3 END")
                   .arg(quoted(kIndexTriggers[0]), bare, insertNew));
      // UPDATE OF fires when a column is merely named in the SET list, so the WHEN clause skips
      // edits that leave the values as they were. IS NOT also compares NULL: NULL to NULL is no
      // change, NULL to a barcode is one.
      db_.exec(
          QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %4 ON \"main\".\"Product\" "
                         "WHEN OLD.\"id\" IS NOT NEW.\"id\" OR OLD.\"name\" IS NOT NEW.\"name\" OR "
                         "OLD.\"barcode\" IS NOT NEW.\"barcode\" OR OLD.\"barcode2\" IS NOT NEW.\"barcode2\" BEGIN "
                         "DELETE FROM %2 WHERE rowid = OLD.\"id\"; %3 END")
              .arg(quoted(kIndexTriggers[1]), bare, insertNew, kIndexedColumns));
      db_.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER DELETE ON \"main\".\"Product\" BEGIN "
                              "DELETE FROM %2 WHERE rowid = OLD.\"id\"; END")
                   .arg(quoted(kIndexTriggers[2]), bare));
      for (const QString& name : kCaptureTriggers)
        db_.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(quoted(name)));
      db_.run(QStringLiteral("DELETE FROM %1").arg(pending));
    });
  } catch (const std::exception& e) {
    // A long write holds the file: the replay waits for its end, over the
    // file now in place; the changes meanwhile keep being noted.
    const auto* refused = dynamic_cast<const DatabaseException*>(&e);
    if (refused && refused->kind() == DatabaseError::busy) return retryLater([this] { goLive(false); });
    // A file that cannot take the replay is built again from scratch.
    const QString why = QString::fromUtf8(e.what());
    // Below the limit invalidate() still starts a rebuild; at the limit the index is given up and
    // goes off.
    if (rebuilds_ < kMaxRebuilds) {
      invalidate();
      return;
    }
    fail(QStringLiteral("attach: ") + why);
    return;
  }
  setState(State::ready);
}

// Notes ids only, since the replay reads the products as they are by then. The primary key keeps
// an id once, however often the product changes.
void ProductSearchIndex::captureChanges() {
  const QString pending = quoted(kPending);
  db_.transaction([&] {
    db_.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (\"id\" INTEGER PRIMARY KEY)").arg(pending));
    db_.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER INSERT ON \"main\".\"Product\" BEGIN "
                            "INSERT OR IGNORE INTO %2 (\"id\") VALUES (NEW.\"id\"); END")
                 .arg(quoted(kCaptureTriggers[0]), pending));
    // Both ids are noted because an update may change the id itself: from 5 to 8, the replay must
    // remove 5 and add 8.
    db_.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %3 ON \"main\".\"Product\" BEGIN "
                            "INSERT OR IGNORE INTO %2 (\"id\") VALUES (OLD.\"id\"); "
                            "INSERT OR IGNORE INTO %2 (\"id\") VALUES (NEW.\"id\"); END")
                 .arg(quoted(kCaptureTriggers[1]), pending, kIndexedColumns));
    db_.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER DELETE ON \"main\".\"Product\" BEGIN "
                            "INSERT OR IGNORE INTO %2 (\"id\") VALUES (OLD.\"id\"); END")
                 .arg(quoted(kCaptureTriggers[2]), pending));
  });
}

void ProductSearchIndex::dropCapture() {
  for (const QString& name : kCaptureTriggers)
    db_.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(quoted(name)));
  db_.exec(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(quoted(kPending)));
}

void ProductSearchIndex::dropTriggers() {
  for (const QString& name : kIndexTriggers)
    db_.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(quoted(name)));
}

void ProductSearchIndex::detach() {
  // The triggers that name the table go first: a write must never meet a
  // trigger whose table is gone.
  dropTriggers();
  // Asks the connection rather than attached_, because DETACH of a name that is not attached is an
  // error.
  const auto row =
      db_.selectOne(QStringLiteral("SELECT 1 AS \"n\" FROM pragma_database_list WHERE \"name\" = ?"), {kSchema});
  if (row) db_.run(QStringLiteral("DETACH DATABASE %1").arg(quoted(kSchema)));
  attached_ = false;
}

// Runs at the timer's tick. checkpointPending_ keeps a second job from queuing behind a slow one
// and is cleared whether the job succeeds or fails.
void ProductSearchIndex::checkpointLater() {
  if (state_ != State::ready || checkpointPending_ || !worker_) return;
  if (QFileInfo(filePath() + QStringLiteral("-wal")).size() < kCheckpointWalBytes) return;
  // The writing connection leaves WAL upkeep to its own hook, which only
  // copies the store's; the index's is copied from the worker.
  checkpointPending_ = true;
  const QString path = filePath();
  worker_->run(
      this, kCheckpointKey,
      [path](ReadContext&) {
        IndexFile file(path, SQLITE_OPEN_READWRITE);
        // PASSIVE waits for no reader or writer: it copies what it can now, and a later tick can
        // take the rest.
        file.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        return true;
      },
      [this](Result<bool>) { checkpointPending_ = false; });
}

}  // namespace pos
