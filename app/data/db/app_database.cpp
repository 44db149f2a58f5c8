#include "data/db/app_database.h"
#include "data/json_sql_value.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "data/db/data_folder.h"
#include "data/db/schema.h"
#include "data/db/schema_migrations.h"
#include "data/db/wal_flush_count.h"
#include "data/platform/log.h"

namespace pos {

namespace {
constexpr ErrorKindText kDatabaseErrorTexts[] = {
    {"error", "databaseError_error"},
    {"constraint", "databaseError_error"},
    {"busy", "databaseError_busy"},
    {"corrupt", "databaseError_corrupt"},
    {"newerSchema", "databaseError_newerSchema"},
    {"unique", "databaseError_error"},
    {"interrupted", "databaseError_error"},
};
constexpr ErrorKindTable kDatabaseErrors{"DatabaseException", kDatabaseErrorTexts};
}  // namespace

const ErrorKindTable& errorKindTable(DatabaseError) { return kDatabaseErrors; }

QString databaseErrorName(DatabaseError kind) { return kDatabaseErrors.nameOf(static_cast<int>(kind)); }

void logDatabaseFailure(const QString& where, const Error& error) {
  if (error.is(DatabaseError::interrupted)) return;
  QString text = where + QStringLiteral(": ") + error.toString();
  if (error.isTyped() && !error.message.isEmpty()) text += QStringLiteral(" ") + error.message;
  logError(text);
}

DatabaseException::DatabaseException(DatabaseError kind, const QString& detail)
    : AppException(kind, detail), kind_(kind) {}

namespace {
constexpr int kMaxCachedStatements = 512;

// The store files a LongWrite of this process holds; every other connection
// of the process gives up its writes on them at once.
std::mutex heldFilesMutex;
QSet<QString>& heldFiles() {
  static QSet<QString> files;
  return files;
}
bool isHeldByLongWrite(const QString& filePath) {
  std::lock_guard lock(heldFilesMutex);
  return heldFiles().contains(filePath);
}
// Bytes 18 and 19 of the header are 2 when the file is in WAL mode (a mode
// SQLite keeps in the file itself). Read through the connection's own file
// handle: closing a second descriptor of the file would drop the process's
// locks on it.
bool fileIsInWal(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
    return false;
  unsigned char header[20] = {};
  if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return false;
  return std::memcmp(header, "SQLite format 3", 15) == 0 && header[18] == 2 && header[19] == 2;
}
// The page cache is sized before a connection's first statement, not while
// it opens: the pragma makes SQLite read the whole schema, which opening a
// file does not need. Connections opened and not yet sized:
std::mutex unsizedMutex;
// Never destroyed: a database closed from a static's destructor at exit
// still finds it.
QSet<sqlite3*>& unsizedConnections() {
  static auto* handles = new QSet<sqlite3*>;
  return *handles;
}
void markCacheUnsized(sqlite3* db, bool unsized) {
  std::lock_guard lock(unsizedMutex);
  if (unsized)
    unsizedConnections().insert(db);
  else
    unsizedConnections().remove(db);
}
void sizeCacheOnce(sqlite3* db) {
  {
    std::lock_guard lock(unsizedMutex);
    if (!unsizedConnections().remove(db)) return;
  }
  // A product search at a hundred thousand products reads its rows from
  // pages all over the table; SQLite's default 2 MB cache re-reads them on
  // every keystroke. The cache only grows as pages are read.
  sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
}
// SQLite counts every allocation of every connection under one mutex of the
// process (and this build has no per-connection lookaside to spare it): the
// till's commit queued behind the read worker's export for as long as the
// machine kept that thread off its core while it held the mutex (tens of
// milliseconds on a loaded machine). Nothing of the program reads the counts.
// Only possible before SQLite starts: the first connection of the process
// does it, and if something opened SQLite first the counting stays.
void configureSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}
// SQLite's own default threshold for moving the WAL into the file.
constexpr int kCheckpointPages = 1000;
std::atomic<quint64> flushesAsked{0};
}  // namespace

quint64 walFlushesAsked() { return flushesAsked.load(); }

// Moves the WAL into the store file on a thread of its own and a connection
// of its own, for every connection of the process that writes to the file
// (one per file, shared), so a commit never waits for the copy and its flush.
// Where the till's connection commits without waiting for the disk, the same
// thread makes each commit durable right after it.
//
// A passive checkpoint copies what no reader still needs and takes no lock a
// writer waits for. Once everything is copied, the log is started again from
// its beginning: without that a busy writer, whose next transaction always
// begins before the copy ends, appends to the log for as long as the pushes
// last. The start again holds the write lock for one page written, never for
// a copy or a flush (a writer waits a few milliseconds at most), and gives up
// for later when a commit or a reader came in between. Nothing of this
// thread flushes a file or waits for the disk while it holds the write lock.
// Only commits that keep coming faster than the disk flushes (back to back)
// make it hold the process's writers at their begin, within a budget, for one
// copy and its flush; never those of the UI thread's connection, which come
// far apart (such floods come from workers: a peer's pushes, the sale
// writer, long writes).
//
// Whoever writes first into a log started again writes its header and waits
// for that to reach the disk; a writer that limits the log's size also cuts
// the file back at that commit, which for a log grown to hundreds of
// megabytes behind a long read (an export) takes hundreds of milliseconds.
// So the writing connections set no limit, and this thread does both: it
// writes the new log's first frame itself, then cuts the file back to
// kWalSizeLimit a slice at a time, between writes, each slice under the write
// lock for a few milliseconds and never below the frames in use.
class WalCheckpointer {
 public:
  explicit WalCheckpointer(QByteArray path)
      : path_(std::move(path)), walPath_(path_ + "-wal"), filePath_(QString::fromUtf8(path_)) {}
  ~WalCheckpointer() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
    {
      std::lock_guard lock(aheadMutex_);
      aheadClosing_ = true;
    }
    aheadWake_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (aheadThread_.joinable()) aheadThread_.join();
    std::lock_guard lock(registryMutex());
    auto it = registry().find(path_);
    if (it != registry().end() && it->second.expired()) registry().erase(it);
  }
  // The file's checkpointer, made by the first writing connection.
  static std::shared_ptr<WalCheckpointer> forFile(const QByteArray& path) {
    std::lock_guard lock(registryMutex());
    std::weak_ptr<WalCheckpointer>& slot = registry()[path];
    if (auto held = slot.lock()) return held;
    auto made = std::make_shared<WalCheckpointer>(path);
    slot = made;
    return made;
  }
  // Called by a writing connection after a commit (its thread); never waits.
  // A connection that waits for its own flush asks for no other.
  static int onCommit(void* self, sqlite3*, const char*, int pages) {
    static_cast<WalCheckpointer*>(self)->request(pages >= kCheckpointPages, false, pages);
    return SQLITE_OK;
  }
  // The same for a connection that commits without waiting for the disk: its
  // commit is flushed here, right after. Only its own commits ask for that: a
  // peer's pushes and the long writes flush the log themselves, which makes
  // every frame before theirs durable too.
  static int onUnflushedCommit(void* self, sqlite3*, const char*, int pages) {
    flushesAsked.fetch_add(1, std::memory_order_relaxed);
    static_cast<WalCheckpointer*>(self)->request(pages >= kCheckpointPages, true, pages);
    return SQLITE_OK;
  }

  // A connection of the process is about to write (any thread): while the
  // log is being started again after commits that came back to back, it
  // waits for that, never past the round's budget, when `held`. A write of
  // the UI thread's connection is not: its writes are few and short, and the
  // budget grows to a second. It is counted all the same, so a round still
  // lets it end before its copy. Each enterWrite is followed by one
  // leaveWrite once the write committed or rolled back.
  void enterWrite(bool held) {
    std::unique_lock lock(gateMutex_);
    if (held && gateClosed_) gateOpened_.wait_until(lock, gateUntil_, [this] { return !gateClosed_; });
    ++writers_;
    ++writesBegun_;
  }
  void leaveWrite() {
    std::lock_guard lock(gateMutex_);
    if (--writers_ == 0) writersLeft_.notify_all();
  }

 private:
  static std::mutex& registryMutex() {
    static std::mutex m;
    return m;
  }
  // Never destroyed: a connection closed from a static's destructor at exit
  // still finds it.
  static std::map<QByteArray, std::weak_ptr<WalCheckpointer>>& registry() {
    static auto* files = new std::map<QByteArray, std::weak_ptr<WalCheckpointer>>;
    return *files;
  }
  // The wait for the write lock (a sale's commit): a few tries, 0.2 ms apart.
  static int onBusy(void*, int attempt) {
    if (attempt >= 15) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 1;
  }

  // The thread starts with the first request: most opens never need it.
  // frames: the log's frames after the commit that asks.
  void request(bool checkpoint, bool sync, int frames) {
    {
      std::lock_guard lock(mutex_);
      if (checkpoint) wanted_ = true;
      if (sync) syncWanted_ = true;
    }
    {
      std::lock_guard lock(aheadMutex_);
      aheadFrames_ = std::max(0, frames);
      aheadWanted_ = true;
    }
    aheadWake_.notify_one();
    std::lock_guard lock(threadMutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    if (!aheadThread_.joinable()) aheadThread_ = std::thread([this] { aheadLoop(); });
    if (checkpoint || sync) wake_.notify_one();
  }

  // The log's frames reach the disk: the commits written so far survive a
  // power loss. Commits made meanwhile wait for the next round, together.
  void syncLog() const {
#ifndef Q_OS_WIN
    const int fd = ::open(walPath_.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // no log: everything is in the file already
    ::fdatasync(fd);
    ::close(fd);
#endif
  }

  // A commit writes its frames into the log file with write(): a frame is not
  // a whole block of the file system, so where the log file already has
  // blocks (it starts again from its beginning, over what it held before)
  // and their pages are no longer in memory, the kernel first reads the block
  // from the disk inside that write. On a busy disk that read took tens of
  // milliseconds (up to 400) of a sale's commit on the UI thread. So the part
  // of the file the next commits write into is asked for here (the
  // read-ahead's thread), ahead of them: the kernel reads what is missing and
  // skips what is cached.
  void readAhead(quint32 frames) {
#ifdef Q_OS_LINUX
    constexpr sqlite3_int64 kLogHeader = 32;
    constexpr sqlite3_int64 kFrameHeader = 24;
    // Asked again only once the commits have gone an eighth of the way into
    // what was asked last, or the log started again: nearly every commit of
    // a day costs this thread nothing.
    if (logPage_ > 0) {
      const sqlite3_int64 at = kLogHeader + sqlite3_int64(frames) * (logPage_ + kFrameHeader);
      if (at >= aheadFrom_ && at < aheadFrom_ + kReadAheadBytes / 8) return;
    }
    const int fd = ::open(walPath_.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (logPage_ == 0) {
      // The log's header holds its page size at byte 8, big-endian; it stays
      // the file's page size when the log starts again.
      unsigned char header[32] = {};
      if (::pread(fd, header, sizeof header, 0) == sqlite3_int64(sizeof header)) {
        const sqlite3_int64 page = (sqlite3_int64(header[8]) << 24) | (header[9] << 16) | (header[10] << 8) | header[11];
        if (page >= 512 && page <= 65536) logPage_ = page;
      }
    }
    struct stat info {};
    if (logPage_ > 0 && ::fstat(fd, &info) == 0) {
      const sqlite3_int64 from = kLogHeader + sqlite3_int64(frames) * (logPage_ + kFrameHeader);
      const sqlite3_int64 to = std::min<sqlite3_int64>(info.st_size, from + kReadAheadBytes);
      // Past the file's end a write reads nothing.
      if (to > from) ::posix_fadvise(fd, from, to - from, POSIX_FADV_WILLNEED);
      aheadFrom_ = from;
    }
    ::close(fd);
#else
    Q_UNUSED(frames);
#endif
  }

  // On a thread of its own: a read-ahead may wait for the disk's queue,
  // which must not delay a round of the checkpointer.
  void aheadLoop() {
    for (;;) {
      quint32 frames = 0;
      {
        std::unique_lock lock(aheadMutex_);
        aheadWake_.wait(lock, [this] { return aheadClosing_ || aheadWanted_; });
        if (aheadClosing_) return;
        frames = quint32(aheadFrames_);
        aheadWanted_ = false;
      }
      readAhead(frames);
    }
  }

  void loop() {
    using Clock = std::chrono::steady_clock;
    sqlite3* db = nullptr;
    // After a try that could not finish (a reader on the log, a writer
    // holding the lock), again after this long unless a commit asks first.
    std::chrono::milliseconds retry{0};
    Clock::time_point retryAt{};
    // The log file is being cut back, a slice each kTrimPause.
    bool trimming = false;
    // Rounds in a row that could not start the log again.
    int lostRaces = 0;
    for (;;) {
      bool sync = false;
      bool closing = false;
      bool checkpointDue = false;
      bool trimDue = false;
      {
        std::unique_lock lock(mutex_);
        const auto asked = [this] { return closing_ || wanted_ || syncWanted_; };
        if (retry.count() > 0)
          wake_.wait_until(lock, retryAt, asked);
        else
          wake_.wait(lock, asked);
        closing = closing_;
        sync = syncWanted_;
        // A flush asked meanwhile does not put off a checkpoint that is due.
        const bool timeIsUp = retry.count() > 0 && Clock::now() >= retryAt;
        checkpointDue = wanted_ || (timeIsUp && !trimming);
        trimDue = timeIsUp && trimming;
        wanted_ = syncWanted_ = false;
      }
      if (sync) syncLog();
      if (closing) break;
      if (!checkpointDue && !trimDue) continue;
      if (!db) {
        if (sqlite3_open_v2(path_.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
            SQLITE_OK) {
          sqlite3_close_v2(db);
          db = nullptr;
          retry = std::chrono::milliseconds(1000);
          retryAt = Clock::now() + retry;
          continue;
        }
        sqlite3_busy_handler(db, &WalCheckpointer::onBusy, nullptr);
        // A connection that has read nothing has not opened the log yet, and
        // a checkpoint on it does nothing at all (it reports no log).
        if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
          sqlite3_close_v2(db);
          db = nullptr;
          retry = std::chrono::milliseconds(1000);
          retryAt = Clock::now() + retry;
          continue;
        }
      }
      Copy copy = Copy::done;
      if (checkpointDue) {
        copy = checkpoint(db);
        if (copy == Copy::lostRace && lostRaces + 1 >= kRacesBeforeGate && logBytesInUse(db) > kWalSizeLimit)
          copy = gatedCheckpoint(db);
        lostRaces = copy == Copy::lostRace ? lostRaces + 1 : 0;
      }
      const bool copied = copy == Copy::done;
      // Also when this round could not start the log again: a log started
      // again earlier is cut back while it fills from its start (never below
      // the frames in use).
      const Trim trim = trimSlice(db);
      // With nothing to cut, a log file short of its working size is grown
      // to it, a slice each pause, as a cut goes.
      const Trim grow = trim == Trim::done ? growSlice(db) : Trim::done;
      trimming = trim != Trim::done || grow != Trim::done;
      // A lost race is tried again soon, as a new commit would ask: the next
      // round may be one that holds the writers back.
      if (trimming)
        retry = kTrimPause;
      else if (copy == Copy::lostRace)
        retry = std::chrono::milliseconds(50);
      else if (!copied)
        retry = std::clamp(retry * 2, std::chrono::milliseconds(50), std::chrono::milliseconds(2000));
      else
        retry = std::chrono::milliseconds(0);
      retryAt = Clock::now() + retry;
    }
    sqlite3_close_v2(db);
  }

  enum class Copy {
    done,      // the log is empty or started again
    held,      // a reader still needs frames the copy could not take
    lostRace,  // a commit came before the log started again
  };
  Copy checkpoint(sqlite3* db) {
    // A commit may land between the copy and the start again; its frames are
    // copied by the next pass, a few times before the next round.
    for (int pass = 0; pass < 4; ++pass) {
      int log = 0;
      int copied = 0;
      const quint64 begun = writesBegun();
      // The copy never waits (SQLite calls no busy handler for it), takes no
      // lock a writer waits for, and flushes the file before it counts the
      // frames as copied.
      const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
      if (rc != SQLITE_OK) return Copy::held;
      if (log <= 0) return Copy::done;
      // A writer's transaction reads the log as it was at its begin, and the
      // copy stops there as it does for a reader: with writes back to back
      // that is the race, not a long read. Taken for a reader, it reset the
      // rounds that hold the writers back, and on a slow disk the log grew
      // for as long as the writes lasted.
      if (copied < log) return writesInFlight() || writesBegun() != begun ? Copy::lostRace : Copy::held;
      if (startLogAgain(db)) return Copy::done;
    }
    return Copy::lostRace;
  }

  // Commits come faster than a copy's flush (writes back to back, never a
  // shop's pace): one always lands between the copy and the start again, and
  // the log would grow for as long as they last. No checkpoint under the
  // write lock (a RESTART copies and flushes there while every writer
  // waits): past kWalSizeLimit, the process's writers are held at their
  // begin instead, for one copy of the frames since the last and its flush,
  // never longer than the round's budget (well within a frame). A writer
  // held past it goes on, and the round is lost; past kWalBound the budget
  // grows while rounds are lost, so that even a disk slower than it gets the
  // log started again in the end.
  Copy gatedCheckpoint(sqlite3* db) {
    // A long write holds the file for long, and its commit alone adds frames.
    if (isHeldByLongWrite(filePath_)) return Copy::lostRace;
    Copy copy = Copy::lostRace;
    const bool pastBound = logBytesInUse(db) > kWalBound;
    const auto started = std::chrono::steady_clock::now();
    if (holdWriters(pastBound ? gateBudget_ : kGateBudget)) copy = checkpoint(db);
    releaseWriters();
    // A round lost past the bound gets a budget that would have held the
    // writers for its whole copy and flush: doubling alone from a few
    // milliseconds took many rounds on a busy disk, the log growing by the
    // writes of each.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    gateBudget_ = copy == Copy::lostRace && pastBound
                      ? std::min(std::max(gateBudget_ * 2, took + took / 2), kGateBudgetMost)
                      : kGateBudget;
    return copy;
  }

  // Writers arriving now wait at their begin, until releaseWriters or for
  // the budget at most; true once the writes under way have ended within it.
  bool holdWriters(std::chrono::milliseconds budget) {
    std::unique_lock lock(gateMutex_);
    gateClosed_ = true;
    gateUntil_ = std::chrono::steady_clock::now() + budget;
    return writersLeft_.wait_until(lock, gateUntil_, [this] { return writers_ == 0; });
  }
  void releaseWriters() {
    {
      std::lock_guard lock(gateMutex_);
      gateClosed_ = false;
    }
    gateOpened_.notify_all();
  }

  bool writesInFlight() {
    std::lock_guard lock(gateMutex_);
    return writers_ > 0;
  }
  quint64 writesBegun() {
    std::lock_guard lock(gateMutex_);
    return writesBegun_;
  }

  // Starts the log again from its beginning once every frame is in the file.
  // No RESTART checkpoint: that one takes the write lock first and then
  // copies and flushes whatever was committed since the copy above, so a sale
  // saved meanwhile waited for two flushes of a busy disk (half a second
  // after an export). Here the write lock is held for one page written
  // without a flush: a write that begins while the whole log is in the file
  // starts the log again itself (SQLite does that when no reader still reads
  // the log), and it is this thread's rather than the till's next sale,
  // which would then also wait for the new log's header to reach the disk.
  // The flush comes after the lock is let go; no frame of the new log
  // counts before it, and the file itself was flushed by the copy.
  // True when the log was started again (by this write or another's).
  bool startLogAgain(sqlite3* db) {
    const int level = intOf(db, "PRAGMA synchronous");
    const int version = intOf(db, "PRAGMA user_version");
    if (level < 0 || version < 0) return false;
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    bool started = false;
    bool wrote = false;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      const std::optional<LogIndex> before = logIndexOf(db);
      // A commit came after the copy: writing now would only add a frame.
      if (!before || before->frames != before->copied) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      } else {
        // The same value written again: the header page is rewritten as it was.
        const QByteArray same = "PRAGMA user_version = " + QByteArray::number(version);
        if (sqlite3_exec(db, same.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
          wrote = true;
          const std::optional<LogIndex> after = logIndexOf(db);
          started = after && after->salt != before->salt;
        } else {
          sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
      }
    }
    const QByteArray back = "PRAGMA synchronous = " + QByteArray::number(level);
    sqlite3_exec(db, back.constData(), nullptr, nullptr, nullptr);
    // Writers held back for this go on now: the frames they add count only
    // once this flush made the new log's first frame durable.
    releaseWriters();
    if (wrote) syncLog();
    return started;
  }

  // The first column of a one-row pragma; -1 when it fails.
  static int intOf(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      value = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
  }

  enum class Trim { done, more, busy };
  // One slice of the log file cut, towards kWalSizeLimit, under the write
  // lock: none can add frames past the cut meanwhile. Under the lock the cut
  // only drops clean pages and frees the file's blocks: the slice's pages
  // were written out before (a cut that meets pages still being written waits
  // for the disk, tens of milliseconds a slice on a busy one). A write under
  // way is let end first, a new one held back for the slice (within a
  // budget); the slices come kTrimPause apart.
  Trim trimSlice(sqlite3* db) {
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK || !wal || !wal->pMethods)
      return Trim::done;
    sqlite3_int64 size = 0;
    if (wal->pMethods->xFileSize(wal, &size) != SQLITE_OK || size <= kWalSizeLimit) return Trim::done;
    const sqlite3_int64 slice = std::max(sqlite3_int64(kWalSizeLimit), size - kTrimSlice);
    // Read without the lock, the frames in use may only grow meanwhile (or
    // start again): while they still reach into the slice (a log growing
    // behind a long read) there is nothing to cut, and no lock to take.
    const sqlite3_int64 inUseNow = logBytesInUse(db);
    if (inUseNow < 0) return Trim::busy;  // read as a commit changed it
    if (inUseNow > slice) return Trim::done;
    settleLogPages(slice, size);
    // Writes back to back leave no pause to cut it in: the writers are held
    // for one slice, as for the start again.
    struct Held {
      WalCheckpointer* self = nullptr;
      ~Held() {
        if (self) self->releaseWriters();
      }
    } held;
    if (writesInFlight() && !isHeldByLongWrite(filePath_)) {
      held.self = this;
      if (!holdWriters(kGateBudget)) return Trim::busy;
    }
    if (writesInFlight()) return Trim::busy;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return Trim::busy;
    const sqlite3_int64 inUse = logBytesInUse(db);
    const sqlite3_int64 cutTo = std::max(slice, inUse);
    const bool cut = inUse >= 0 && cutTo < size && wal->pMethods->xTruncate(wal, cutTo) == SQLITE_OK;
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // What is left past the limit is in use (a big transaction's), or unknown.
    if (!cut) return Trim::done;
    return cutTo > kWalSizeLimit ? Trim::more : Trim::done;
  }

  // One slice of zeros written past the log file's end, towards
  // kWalSizeLimit, under the write lock: no writer adds frames meanwhile, and
  // none reads past the frames in use (zeros are no frame: a log read again
  // after a crash ends there). Then written out, off the lock. A log file
  // that grows as it fills has each commit's flush wait for the file
  // system's journal as well as for its own pages (blocks added to the file),
  // and that journal also carries what every other program writes: with the
  // blocks in place, a flush writes only the log's own pages. Done once per
  // log file: it keeps its size from then on (the cut stops at the limit).
  Trim growSlice(sqlite3* db) {
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK || !wal || !wal->pMethods)
      return Trim::done;
    sqlite3_int64 size = 0;
    // No log file yet (nothing written since the open): nothing to grow.
    if (wal->pMethods->xFileSize(wal, &size) != SQLITE_OK || size <= 0 || size >= kWalSizeLimit) return Trim::done;
    if (writesInFlight()) return Trim::busy;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return Trim::busy;
    bool grown = false;
    sqlite3_int64 from = 0;
    sqlite3_int64 to = 0;
    if (wal->pMethods->xFileSize(wal, &from) == SQLITE_OK && from > 0 && from >= logBytesInUse(db)) {
      static const QByteArray zeros(int(kGrowWrite), '\0');
      to = std::min<sqlite3_int64>(kWalSizeLimit, from + kGrowSlice);
      grown = true;
      for (sqlite3_int64 at = from; grown && at < to; at += kGrowWrite)
        grown = wal->pMethods->xWrite(wal, zeros.constData(), int(std::min<sqlite3_int64>(kGrowWrite, to - at)), at) ==
                SQLITE_OK;
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (!grown) return Trim::done;
    settleLogPages(from, to);
    if (to >= kWalSizeLimit) syncLog();
    return to >= kWalSizeLimit ? Trim::done : Trim::more;
  }

  // The log file's pages from `from` to `to` are on the disk, none still
  // being written, without any lock: the cut under the lock then only drops
  // clean pages and frees blocks. Writing them out loses nothing either way.
  // They stay cached: a frame written there again later (the log may still
  // grow into them) is no read of the disk first.
  void settleLogPages(sqlite3_int64 from, sqlite3_int64 to) const {
#ifdef Q_OS_LINUX
    const int fd = ::open(walPath_.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::sync_file_range(fd, from, to - from,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::close(fd);
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
  }

  // The header of the log's index (the "-shm" file), in this machine's byte
  // order: kept twice (bytes 0-47 and 48-95), the page size at byte 14, the
  // last valid frame at 16, the log's salt at 32 (new each time the log
  // starts again); then how many frames are copied into the file, at 96.
  struct LogIndex {
    sqlite3_int64 page = 0;
    quint32 frames = 0;
    quint32 copied = 0;
    quint64 salt = 0;
  };
  static std::optional<LogIndex> logIndexOf(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
        file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
      return std::nullopt;
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || !region) return std::nullopt;
    unsigned char header[100];
    for (int i = 0; i < 100; ++i) header[i] = static_cast<const volatile unsigned char*>(region)[i];
    quint32 version = 0;
    quint16 pageField = 0;
    LogIndex index;
    std::memcpy(&version, header, 4);
    std::memcpy(&pageField, header + 14, 2);
    std::memcpy(&index.frames, header + 16, 4);
    std::memcpy(&index.salt, header + 32, 8);
    std::memcpy(&index.copied, header + 96, 4);
    if (std::memcmp(header, header + 48, 48) != 0 || version != 3007000 || header[12] != 1) return std::nullopt;
    index.page = pageField == 1 ? 65536 : pageField;
    if (index.page < 512) return std::nullopt;
    return index;
  }

  // Where the frames in use end in the log file; -1 when it cannot be read.
  // Exact under the write lock, when no writer moves it; without it, what a
  // commit a moment ago left.
  static sqlite3_int64 logBytesInUse(sqlite3* db) {
    const std::optional<LogIndex> index = logIndexOf(db);
    if (!index) return -1;
    constexpr sqlite3_int64 kLogHeader = 32;
    constexpr sqlite3_int64 kFrameHeader = 24;
    return kLogHeader + sqlite3_int64(index->frames) * (index->page + kFrameHeader);
  }

  // About 4 ms of the file system's work to free (1 ms a megabyte measured
  // on ext4 with the pages cached): a 900 MB log is cut back in about 6 s.
  static constexpr sqlite3_int64 kTrimSlice = sqlite3_int64(4) << 20;
  // What the log file grows by in one slice: about a millisecond of copying
  // under the write lock, then written out.
  static constexpr sqlite3_int64 kGrowSlice = sqlite3_int64(1) << 20;
  static constexpr sqlite3_int64 kGrowWrite = sqlite3_int64(64) << 10;
  // How far past the frames in use the log file is kept read in: a few
  // hundred sales, several seconds of writes back to back.
  static constexpr sqlite3_int64 kReadAheadBytes = sqlite3_int64(4) << 20;
  static constexpr std::chrono::milliseconds kTrimPause{25};
  static constexpr int kRacesBeforeGate = 3;
  // How long a writer may be held for a start of the log again or a slice of
  // the cut, and how long at most once the log is past kWalBound.
  static constexpr std::chrono::milliseconds kGateBudget{8};
  static constexpr std::chrono::milliseconds kGateBudgetMost{1000};
  static constexpr sqlite3_int64 kWalBound = 4 * kWalSizeLimit;

  QByteArray path_;
  QByteArray walPath_;
  QString filePath_;  // as a LongWrite names it
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool syncWanted_ = false;
  // The read-ahead's thread, what it was asked, and its own: the log's page
  // size once read, and where the last read-ahead began.
  std::mutex aheadMutex_;
  std::condition_variable aheadWake_;
  bool aheadWanted_ = false;
  bool aheadClosing_ = false;
  int aheadFrames_ = 0;
  std::thread aheadThread_;
  sqlite3_int64 logPage_ = 0;
  sqlite3_int64 aheadFrom_ = -1;
  bool closing_ = false;
  std::mutex threadMutex_;  // writers of several threads may ask first together
  // The writers of the process under way, and the gate they wait at.
  std::mutex gateMutex_;
  std::condition_variable writersLeft_;
  std::condition_variable gateOpened_;
  int writers_ = 0;
  quint64 writesBegun_ = 0;
  bool gateClosed_ = false;
  std::chrono::steady_clock::time_point gateUntil_{};
  std::chrono::milliseconds gateBudget_ = kGateBudget;  // the checkpointer's thread's own
  std::thread thread_;
};

AppDatabase::AppDatabase() = default;

AppDatabase::~AppDatabase() { close(); }

sqlite3* AppDatabase::db() const {
  if (!db_) throw std::logic_error("AppDatabase used before open");
  // Without SQLite's own mutex nothing but the owner may touch the handle.
  if (singleThread_) POS_ASSERT_OWNING_THREAD(owner_, "AppDatabase");
  return db_;
}

void AppDatabase::raise(int rc, const QString& context) const {
  const int primary = rc & 0xff;
  DatabaseError kind = DatabaseError::error;
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
    kind = DatabaseError::unique;
  else if (primary == SQLITE_CONSTRAINT)
    kind = DatabaseError::constraint;
  else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    kind = DatabaseError::busy;
  else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
    kind = DatabaseError::corrupt;
  else if (primary == SQLITE_INTERRUPT)
    kind = DatabaseError::interrupted;
  QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
  // The code itself: the connection's message is often only "database is locked".
  message += QStringLiteral(" (SQLite %1)").arg(rc);
  if (!context.isEmpty()) message = context + QStringLiteral(": ") + message;
  throw DatabaseException(kind, message);
}

Result<Unit> AppDatabase::open() {
  const Result<QString> dir = guarded([] { return appDataDir(); });
  if (!dir.isSuccess()) return Failure(dir.error());
  return openAt(QDir(dir.data()).filePath(QString::fromLatin1(kDatabaseFileName)));
}

Result<Unit> AppDatabase::openAt(const QString& filePath) { return openConnection(filePath, OpenMode::schema); }

Result<Unit> AppDatabase::openWithoutSchema(const QString& filePath) {
  return openConnection(filePath, OpenMode::asIs);
}

Result<Unit> AppDatabase::openReadOnly(const QString& filePath) { return openConnection(filePath, OpenMode::readOnly); }

Result<Unit> AppDatabase::openWriter(const QString& filePath) {
  if (!QFileInfo::exists(filePath))
    return Failure(Error::fromException(
        DatabaseException(DatabaseError::error, QStringLiteral("No database file to write: ") + filePath)));
  return openConnection(filePath, OpenMode::writer);
}

int AppDatabase::onBusy(void* self, int attempt) {
  const auto* db = static_cast<const AppDatabase*>(self);
  if (isHeldByLongWrite(db->filePath_)) return 0;
  // Short sleeps first: another connection's ordinary write takes a few ms.
  const int delay = std::min(attempt + 1, 20);
  const int waited = attempt < 20 ? attempt * (attempt + 1) / 2 : 210 + (attempt - 20) * 20;
  if (waited + delay > kBusyWaitMs) return 0;
  sqlite3_sleep(delay);
  return 1;
}

Result<Unit> AppDatabase::checkpoint() {
  return guarded([&] {
    exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return Unit{};
  });
}

AppDatabase::DurableCommits::DurableCommits(AppDatabase& db) : db_(db) {
  // Inside a transaction the setting cannot change; the outermost commit is
  // the one that counts, and it belongs to whoever began it.
  if (!db_.commitsWithoutFlush_ || db_.depth_ > 0 || !db_.db_) return;
  db_.exec(QStringLiteral("PRAGMA synchronous = FULL"));
  changed_ = true;
}

AppDatabase::DurableCommits::~DurableCommits() {
  if (!changed_ || !db_.db_) return;
  sqlite3_exec(db_.db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
}

void AppDatabase::enterWrite() {
  if (!checkpointer_ || writing_) return;
  checkpointer_->enterWrite(!onUiThread_);
  writing_ = true;
}

void AppDatabase::leaveWrite() noexcept {
  if (!writing_) return;
  writing_ = false;
  checkpointer_->leaveWrite();
}

void AppDatabase::watchWal(const QByteArray& path, bool syncsCommits) {
  // No journal_size_limit here: the checkpointer's thread cuts the log back.
  checkpointer_ = WalCheckpointer::forFile(path);
  sqlite3_wal_hook(db_, syncsCommits ? &WalCheckpointer::onUnflushedCommit : &WalCheckpointer::onCommit,
                   checkpointer_.get());
}

Result<Unit> AppDatabase::openConnection(const QString& filePath, OpenMode mode) {
  if (db_) {
    if (QFileInfo(filePath).absoluteFilePath() == QFileInfo(filePath_).absoluteFilePath()) return Success();
    return Failure(Error::fromException(
        DatabaseException(DatabaseError::error, QStringLiteral("Another database is already open"))));
  }
  configureSqliteOnce();
  const QFileInfo info(filePath);
  const bool readOnly = mode == OpenMode::readOnly;
  if (!readOnly) QDir().mkpath(info.absolutePath());
  sqlite3* handle = nullptr;
  const QByteArray path = info.absoluteFilePath().toUtf8();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (readOnly) flags = SQLITE_OPEN_READONLY;
  if (mode == OpenMode::writer) flags = SQLITE_OPEN_READWRITE;
  // A read worker's or a worker's writer is entered by its own thread only
  // (asserted), so it goes without SQLite's mutex, which every step and
  // every cell read would otherwise take. The till's connection keeps it:
  // an update's backup reads through it from the work pool.
  const bool singleThread = readOnly || mode == OpenMode::writer;
  flags |= singleThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(path.constData(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close_v2(handle);
    logError(QStringLiteral("Cannot open the database: ") + message);
    return Failure(Error::fromException(DatabaseException(DatabaseError::error, message)));
  }
  db_ = handle;
  filePath_ = info.absoluteFilePath();
  // The thread that opens a connection owns it (data/platform/threads.h).
  owner_.claim();
  const QCoreApplication* app = QCoreApplication::instance();
  onUiThread_ = app && app->thread() == QThread::currentThread();
  singleThread_ = singleThread;
  try {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, &AppDatabase::onBusy, this);
    exec(QStringLiteral("PRAGMA recursive_triggers = ON"));
    if (readOnly) exec(QStringLiteral("PRAGMA query_only = ON"));
    // Each write with triggers keeps a statement journal; in a file, a long
    // transaction (an import of ten thousand products) spends most of its
    // time writing and rewriting it.
    if (!readOnly) exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
    if (mode == OpenMode::schema) {
      // The version check comes first: a file from a newer release is refused
      // before anything, journal mode included, is written to it.
      prepareSchema();
      // The file's header says whether it is in WAL already; asking SQLite
      // would make it read the whole schema, and switching costs a lock round.
      bool wal = fileIsInWal(db_);
      if (!wal) {
        const auto journal = selectOne(QStringLiteral("PRAGMA journal_mode = WAL"));
        wal = journal && journal->value(QStringLiteral("journal_mode")).toString() == QLatin1String("wal");
      }
      if (wal) {
        // A commit does not wait for the disk on this thread (the till's): a
        // flush of a busy disk takes tens of milliseconds, a frozen till.
        // The helper thread flushes the log right after each commit; until
        // it has, a power loss (not a crash of the program) may undo the last
        // commits, never damage the file. Other connections (long writes,
        // a peer's pushes) keep waiting for their own flush: a peer is
        // answered only once its rows are on the disk.
#ifndef Q_OS_WIN
        exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        commitsWithoutFlush_ = true;
        watchWal(path, true);
#else
        watchWal(path, false);
#endif
      }
    } else if (!readOnly && fileIsInWal(db_)) {
      // A long write's connection, or one opened as the file is: its commits
      // grow the same log.
      watchWal(path, false);
    }
  } catch (...) {
    Error error = Error::fromCurrentException();
    logError(QStringLiteral("Cannot open the database: ") + error.toString() + QLatin1Char(' ') + error.message);
    close();
    return Failure(std::move(error));
  }
  // The first statement afterwards sizes the cache.
  markCacheUnsized(db_, true);
  return Success();
}

void AppDatabase::prepareSchema() {
  const auto row = selectOne(QStringLiteral("PRAGMA user_version"));
  const int version = row ? static_cast<int>(row->value(QStringLiteral("user_version")).toLongLong()) : 0;
  if (version == kSchemaVersion) return;
  if (version > kSchemaVersion || version < 0) {
    throw DatabaseException(DatabaseError::newerSchema,
                            QStringLiteral("The database file has schema version %1; this release reads up to %2")
                                .arg(version)
                                .arg(kSchemaVersion));
  }
  // One exclusive transaction: a failing step leaves contents and mark as they were.
  exec(QStringLiteral("BEGIN EXCLUSIVE"));
  depth_ = 1;
  try {
    if (version == 0)
      createSchema(*this);
    else
      upgradeSchema(*this, version);
    exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    commit();
  } catch (...) {
    rollback();
    throw;
  }
}

void AppDatabase::finalizeStatements() {
  for (sqlite3_stmt* stmt : std::as_const(statements_)) sqlite3_finalize(stmt);
  statements_.clear();
}

void AppDatabase::close() {
  if (!db_) return;
  sqlite3_wal_hook(db_, nullptr, nullptr);
  leaveWrite();
  checkpointer_.reset();
  finalizeStatements();
  markCacheUnsized(db_, false);
  sqlite3_close_v2(db_);
  db_ = nullptr;
  depth_ = 0;
  commitsWithoutFlush_ = false;
  singleThread_ = false;
  onUiThread_ = false;
  filePath_.clear();
}

sqlite3_stmt* AppDatabase::prepared(const QString& sql) {
  POS_ASSERT_OWNING_THREAD(owner_, "AppDatabase");
  sqlite3* handle = db();
  if (sqlite3_stmt* cached = statements_.value(sql, nullptr)) return cached;
  sizeCacheOnce(handle);
  // Statements built at run time (IN lists of varying length) must not grow
  // the cache for ever; no cached statement is in use between calls.
  if (statements_.size() >= kMaxCachedStatements) finalizeStatements();
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(handle, text.constData(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, &tail);
  if (rc != SQLITE_OK) raise(rc);
  if (!stmt) raise(SQLITE_MISUSE, QStringLiteral("empty statement"));
  if (tail && !QByteArray(tail).trimmed().isEmpty() && QByteArray(tail).trimmed() != ";") {
    sqlite3_finalize(stmt);
    throw DatabaseException(DatabaseError::error, QStringLiteral("Only one statement per call"));
  }
  statements_.insert(sql, stmt);
  return stmt;
}

void AppDatabase::bindAll(sqlite3_stmt* stmt, const QVariantList& args) {
  const int expected = sqlite3_bind_parameter_count(stmt);
  if (expected != args.size()) {
    throw DatabaseException(DatabaseError::error,
                            QStringLiteral("Statement expects %1 values, got %2").arg(expected).arg(args.size()));
  }
  for (int i = 0; i < args.size(); ++i) {
    const QVariant& v = args.at(i);
    const int index = i + 1;
    const int rc = bindSqlValue(stmt, index, v);
    if (rc == SQLITE_MISMATCH)
      throw DatabaseException(DatabaseError::error,
                              QStringLiteral("Cannot store a value of type %1").arg(QString::fromLatin1(v.typeName())));
    if (rc != SQLITE_OK) raise(rc);
  }
}

namespace {
// Resets the statement however the call ends, so the cached copy is reusable.
struct StatementReset {
  sqlite3_stmt* stmt;
  ~StatementReset() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

// The cells of one column down a select's rows. A text that repeats the cell
// above (the owner, a device, a seller) shares its string instead of being
// decoded and allocated again.
class ColumnReader {
 public:
  QVariant read(sqlite3_stmt* stmt, int column) {
    const int type = sqlite3_column_type(stmt, column);
    if (type == SQLITE_INTEGER) return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, column)));
    if (type != SQLITE_TEXT) return sqlColumnValue(stmt, column);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    if (last_.isValid() && bytes_.size() == size && std::memcmp(bytes_.constData(), text, size_t(size)) == 0)
      return last_;
    bytes_.resize(size);  // keeps its room: no allocation a row
    if (size > 0) std::memcpy(bytes_.data(), text, size_t(size));
    last_ = QVariant(QString::fromUtf8(text, size));
    return last_;
  }

 private:
  QByteArray bytes_;
  QVariant last_;
};

}  // namespace

QList<RowMap> AppDatabase::select(const QString& sql, const QVariantList& args) {
  sqlite3_stmt* stmt = prepared(sql);
  StatementReset reset{stmt};
  bindAll(stmt, args);
  QList<RowMap> rows;
  const int columns = sqlite3_column_count(stmt);
  QStringList names;
  names.reserve(columns);
  for (int i = 0; i < columns; ++i) names << QString::fromUtf8(sqlite3_column_name(stmt, i));
  // Columns of distinct names are appended without a search per cell; a name
  // given twice keeps its last value, as insert() does.
  const bool distinct = QSet<QString>(names.cbegin(), names.cend()).size() == columns;
  std::vector<ColumnReader> cells(size_t(std::max(columns, 0)));
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) raise(rc);
    RowMap row;
    row.reserve(columns);
    for (int i = 0; i < columns; ++i) {
      if (distinct)
        row.append(names.at(i), cells[size_t(i)].read(stmt, i));
      else
        row.insert(names.at(i), cells[size_t(i)].read(stmt, i));
    }
    rows.append(std::move(row));
  }
  return rows;
}

void AppDatabase::forEachRow(const QString& sql, const QVariantList& args,
                             const std::function<void(sqlite3_stmt*)>& onRow) {
  sqlite3_stmt* stmt = prepared(sql);
  StatementReset reset{stmt};
  bindAll(stmt, args);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) onRow(stmt);
  if (rc != SQLITE_DONE) raise(rc);
}

FileChangeMark AppDatabase::changeMark() {
  const auto row = selectOne(QStringLiteral("PRAGMA data_version"));
  return {row ? row->value(QStringLiteral("data_version")).toLongLong() : -1,
          static_cast<qint64>(sqlite3_total_changes64(db()))};
}

std::optional<RowMap> AppDatabase::selectOne(const QString& sql, const QVariantList& args) {
  sqlite3_stmt* stmt = prepared(sql);
  StatementReset reset{stmt};
  bindAll(stmt, args);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) raise(rc);
  RowMap row;
  const int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < columns; ++i) row.insert(QString::fromUtf8(sqlite3_column_name(stmt, i)), sqlColumnValue(stmt, i));
  return row;
}

qint64 AppDatabase::run(const QString& sql, const QVariantList& args) {
  sqlite3_stmt* stmt = prepared(sql);
  StatementReset reset{stmt};
  bindAll(stmt, args);
  // A write outside a transaction is one of its own.
  struct OwnWrite {
    AppDatabase* db = nullptr;
    ~OwnWrite() {
      if (db) db->leaveWrite();
    }
  } own;
  if (checkpointer_ && depth_ == 0 && sqlite3_get_autocommit(db_) && !sqlite3_stmt_readonly(stmt)) {
    enterWrite();
    own.db = this;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) raise(rc);
  return sqlite3_changes64(db_);
}

qint64 AppDatabase::lastInsertRowId() const { return sqlite3_last_insert_rowid(db()); }

void AppDatabase::exec(const QString& sql) {
  POS_ASSERT_OWNING_THREAD(owner_, "AppDatabase");
  sizeCacheOnce(db());
  char* message = nullptr;
  const int rc = sqlite3_exec(db(), sql.toUtf8().constData(), nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) raise(rc);
}

void AppDatabase::begin() {
  if (depth_ == 0) {
    // Inside a transaction the connection's owner began itself (a read
    // worker's job holds its snapshot), a repository's transaction is a
    // savepoint of it: the job's reads may go through the same repositories.
    withinOuter_ = !sqlite3_get_autocommit(db());
    if (!withinOuter_) enterWrite();
    try {
      exec(withinOuter_ ? QStringLiteral("SAVEPOINT vyk_sp_0") : QStringLiteral("BEGIN IMMEDIATE"));
    } catch (...) {
      leaveWrite();
      throw;
    }
  } else {
    exec(QStringLiteral("SAVEPOINT vyk_sp_%1").arg(depth_));
  }
  ++depth_;
}

void AppDatabase::commit() {
  if (depth_ <= 0) throw std::logic_error("commit without a transaction");
  if (depth_ == 1) {
    exec(withinOuter_ ? QStringLiteral("RELEASE vyk_sp_0") : QStringLiteral("COMMIT"));
    depth_ = 0;
    leaveWrite();
  } else {
    exec(QStringLiteral("RELEASE vyk_sp_%1").arg(depth_ - 1));
    --depth_;
  }
}

void AppDatabase::rollback() noexcept {
  if (depth_ <= 0 || !db_) return;
  if (depth_ == 1) {
    if (!sqlite3_get_autocommit(db_))
      sqlite3_exec(db_, withinOuter_ ? "ROLLBACK TO vyk_sp_0; RELEASE vyk_sp_0" : "ROLLBACK", nullptr, nullptr, nullptr);
    depth_ = 0;
    leaveWrite();
  } else {
    if (!sqlite3_get_autocommit(db_)) {
      const QByteArray name = QByteArray("vyk_sp_") + QByteArray::number(depth_ - 1);
      sqlite3_exec(db_, ("ROLLBACK TO " + name + "; RELEASE " + name).constData(), nullptr, nullptr, nullptr);
    }
    --depth_;
  }
}

Result<QList<RowMap>> AppDatabase::query(const QString& sql, const QVariantList& args) {
  return guarded([&] { return select(sql, args); });
}

Result<qint64> AppDatabase::execute(const QString& sql, const QVariantList& args) {
  return guarded([&] { return run(sql, args); });
}

LongWrite::LongWrite(const QString& filePath) {
  const Result<Unit> opened = db_.openWriter(filePath);
  if (opened.isFailure()) throw DatabaseException(DatabaseError::error, opened.error().toString());
}

LongWrite::~LongWrite() { rollback(); }

void LongWrite::begin() {
  if (open_) throw std::logic_error("LongWrite begun twice");
  // A second long writer must not queue behind the first for its whole run.
  if (isHeldByLongWrite(db_.filePath())) raiseBusy();
  db_.begin();
  {
    std::lock_guard lock(heldFilesMutex);
    if (heldFiles().contains(db_.filePath())) {
      db_.rollback();
      raiseBusy();
    }
    heldFiles().insert(db_.filePath());
  }
  open_ = true;
}

bool LongWrite::holds(const QString& filePath) { return isHeldByLongWrite(filePath); }

void LongWrite::raiseBusy() {
  throw DatabaseException(DatabaseError::busy, QStringLiteral("Another long write holds the store file"));
}

void LongWrite::commit() {
  if (!open_) throw std::logic_error("commit of a LongWrite that is not open");
  if (db_.depth_ != 1) throw std::logic_error("a batch of the long write is still open");
  db_.commit();
  release();
}

void LongWrite::rollback() noexcept {
  if (!open_) return;
  while (db_.depth_ > 0) db_.rollback();
  release();
}

void LongWrite::release() noexcept {
  open_ = false;
  std::lock_guard lock(heldFilesMutex);
  heldFiles().remove(db_.filePath());
}

}  // namespace pos
