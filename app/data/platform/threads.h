#pragma once
// The program's threads: what each owns and how work reaches it. Headers that
// hand work to another thread point here instead of restating it.
//
// UI thread (Qt's main thread and its event loop)
//   Owns every widget and screen, the scopes, the timers, the LAN server, the
//   store file's writing connection (AppDatabase, data/db/app_database.h) and
//   the offline queue (QueuedActionRepositoryImpl,
//   cloud/queued_action_repository_impl.h) with its cloud sender.
//   Work reaches it through the event loop only: a queued signal or
//   QMetaObject::invokeMethod(..., Qt::QueuedConnection), or thenWhileAlive
//   (data/platform/app_context.h). It never waits on the network or on a long
//   write; a short write runs in place and never stays open across two turns.
//
// Read worker (one thread per scope: scope.readWorker(), data/db/read_worker.h)
//   Owns a read-only connection of its own to the store file.
//   Work: ReadWorker::run(receiver, key, work, done); one job at a time, each
//   in one read transaction, the answer on the UI thread.
//
// Cloud pool (kCloudWorkers threads, cloud/cloud_call.h)
//   Owns nothing between two pieces of work.
//   Work: runCloudCall or cloudFuture, which go through runOnCloudPool, the
//   pool's one door. The work makes blocking calls to the cloud (documents,
//   auth, file storage) and touches no widget and no connection of another
//   thread. A piece of work that must write (the cloud pull's merge,
//   sync/cloud/cloud_pull_worker.h) opens a writer of its own inside the work,
//   writes in short transactions and closes it before the work ends.
//
// Network thread (one, cloud/rest/rest_http.h)
//   Owns the REST sockets. Work reaches it from the cloud pool through the
//   blocking requests of rest_http.h; nothing else runs there.
//
// Long-write workers (runLongWrite, below)
//   Each owns one LongWrite (data/db/app_database.h): a writing connection of
//   its own that holds the file's write lock from begin to commit. The imports
//   of a product sheet, a store file and a LAN snapshot, and a count's
//   approval, run there; progress and the answer reach the UI thread through
//   the event loop, and a cancel is a flag the work reads between rows.
//
// Work pool (runOnWorkPool, below)
//   Owns nothing. CPU and file work that touches no database connection:
//   password hashes, TLS identities, images, barcodes, parsed sheets, update
//   files, the ARP table.
//
// LAN push writer (one per hosting scope, lan/sync/lan_push_writer.h)
//   Owns a writing connection of its own to the store file, and a few
//   flushers. Work: the pushed batches in the order they came, those that
//   waited in one short transaction; its flushers flush the log outside the
//   write lock while the next batches are written (a group committed during
//   one flush gets another at once), and a batch's answer reaches the UI
//   thread (the LAN server) only after a flush begun after its commit.
//
// Sale writer (one per till, sales/sale_writer.h)
//   Owns a writing connection of its own to the store file and the sale's
//   repositories on it. Work: the till's sales in the order they were rung
//   up, each in one transaction; the answer reaches the UI thread through
//   the event loop, and quitting waits for the sales handed over.
//
// Threads private to one object, started and ended by it, that nothing else
// reaches: a writing connection's WAL checkpointer and its read-ahead of the
// log (data/db/app_database.cpp),
// the store file writer's compressor (sync/store_data/store_export_file.cpp),
// an update's download (store/update_downloader.h), the memory trim (memory_tuning.h),
// the preferences file's later writes (data/platform/preferences_store.h).
//
// Qt's global pool (QThreadPool::globalInstance(), QtConcurrent::run without a
// pool) is used by nothing: each kind of work goes to its own pool, so a burst
// of one kind never starves another and each pool's limit holds.
//
// Ownership is checked where it matters: a connection (AppDatabase) belongs to
// the thread that opened it, the offline queue to the thread that made it;
// entering either from another thread fails an assertion (Q_ASSERT: on in the
// debug and test builds). The connections of the read worker and of the
// workers that write (long writes, the sale writer, the LAN push writer, the
// cloud pull) are opened without SQLite's mutex, so their raw handle is
// asserted too; a read job is stopped from the UI thread only through
// sqlite3_interrupt, which takes no lock and may come from any thread.
// The one use of a connection off its thread: an update's backup copies the
// live file through SQLite's backup API (store/update_backup.h), which takes
// the connection's own lock and enters no statement of ours.

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <thread>
#include <utility>

namespace pos {

// The thread an object belongs to: the one that claimed it last.
class ThreadOwner {
 public:
  ThreadOwner() : id_(std::this_thread::get_id()) {}
  // Hands the object to the calling thread (a connection opened there).
  void claim() { id_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
  bool isCurrent() const { return id_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

 private:
  std::atomic<std::thread::id> id_;
};

// Fails (in builds with assertions) when the calling thread is not the owner.
#define POS_ASSERT_OWNING_THREAD(owner, what) \
  Q_ASSERT_X((owner).isCurrent(), what, "entered off its owning thread (data/platform/threads.h)")

// At most this many long writes run at once; a second one on the same file is
// refused (busy) at its begin, as LongWrite says.
inline constexpr int kLongWriteWorkers = 4;
QThreadPool& longWritePool();
QThreadPool& workPool();

// Starts a long write: `work` runs on a long-write worker and opens its
// LongWrite there. The future ends when the work has.
template <typename Work>
auto runLongWrite(Work&& work) {
  return QtConcurrent::run(&longWritePool(), std::forward<Work>(work));
}

// Starts CPU or file work that touches no database connection.
template <typename Work>
auto runOnWorkPool(Work&& work) {
  return QtConcurrent::run(&workPool(), std::forward<Work>(work));
}

}  // namespace pos
