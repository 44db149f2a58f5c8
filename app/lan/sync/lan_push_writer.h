#pragma once
// The LAN host's writer of pushed batches: a thread of its own with one
// writing connection on the store file (AppDatabase::openWriter), so a
// batch's merge and the wait for its commit to reach the disk never hold the
// UI thread, which keeps serving the other devices meanwhile.
//
// Batches are applied in the order they were handed over, with capture on
// (SyncChangeLog::applyPushed). The batches that queued while the last ones
// were written go together: one transaction, each batch a savepoint of it,
// one commit for all. The commit does not wait for the disk while it holds
// the file's write lock (the till's own writes would queue behind that
// flush); the log is flushed after it on one of a few flushing threads, and
// only then is any device answered: a batch's future ends once a flush that
// began after its commit has ended. Meanwhile the writer goes on with the
// next batches, so a slow flush of the disk holds back their answers, not
// their writing. A group committed while a flush runs gets a flush of its own
// at once on another flushing thread, not after the running one: on a busy
// disk a flush takes hundreds of milliseconds, and waiting for one to end
// before starting the next made such a batch wait for two. The groups
// committed while every flushing thread is busy share the next flush. A future fails
// with what its apply threw, and nothing of it is stored; a flush that fails
// fails the futures of the groups it was for (stored, not known to be on the
// disk: the devices send them again and nothing is stored twice). While a
// long write (an import) holds the file the batches wait for its end, up to
// longWriteWaitMs, and are written then; past that, busy fails the whole
// group, nothing of it stored, and the devices send it again on their next
// round. After any other failure of the whole group its batches are written again
// one by one, so one batch that trips the file holds back no other device.
//
// Threads (data/platform/threads.h): the writing thread and its connection
// are the writer's own, and so are the flushing threads; apply() is called on
// the UI thread; futures end on the flushing thread (the writing one where
// the log needs no flush of ours). Destroying the writer waits for the
// batches in hand and their flush; the batches still queued are never
// applied and their futures end cancelled.

#include <QFuture>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "data/db/log_context.h"
#include "data/platform/clock.h"
#include "lan/sync/lan_row_merge.h"
#include "lan/sync/push_request.h"

namespace pos {

class LanPushWriter {
 public:
  // The most batches one commit takes.
  static constexpr int kGroupLimit = 16;
  // How long batches wait for a long write that holds the file: about what
  // a push answer may take. A long write that ends within it (an import of
  // a few thousand rows at its end) costs its devices no round; a longer one
  // (a store file's import) answers them busy, as before.
  static constexpr int kLongWriteWaitMs = 200;
  // The flushes that may run at once: a few, so a slow one holds back no
  // group committed after it, and never one per group.
  static constexpr int kFlushers = 3;

  // Brings the log of the store file at filePath to the disk; throws when it
  // cannot. By default the log file itself is flushed (fdatasync).
  using FlushLog = std::function<void(const QString& filePath)>;

  // filePath: a store file another connection already brought to the current
  // schema. The connection is opened at the first batch (again at the next
  // one when that failed). flush: none for the default.
  LanPushWriter(QString filePath, std::shared_ptr<const LanRowMerge> merge, std::shared_ptr<const Clock> clock = {},
                FlushLog flush = {}, int longWriteWaitMs = kLongWriteWaitMs);
  ~LanPushWriter();
  LanPushWriter(const LanPushWriter&) = delete;
  LanPushWriter& operator=(const LanPushWriter&) = delete;

  // contexts: the UI connection's, so the device-log entries of refused rows
  // name the host as its own writes do.
  QFuture<PushApplyResult> apply(PushSender sender, PushRequest request, LogContexts contexts);

  QString filePath() const { return filePath_; }
  // The batches handed over and not yet taken up.
  int queued() const;

  // Where the answers' time went, for every writer of the process since the
  // last call (diagnostics: the soak shows it). A batch's microseconds in the
  // queue, in its group's transaction, committed before a flush began for
  // it, and in that flush; a flush's batches answered and the flushes
  // already running when it began.
  struct Timings {
    std::vector<qint64> queuedUs, writtenUs, awaitingFlushUs, flushUs;
    std::vector<int> flushBatches, flushesRunning;
  };
  static Timings takeTimings();

 private:
  struct Job;
  struct Connection;
  void loop();
  void flushLoop();
  // Waits, the queue's lock held by `lock`, while a long write holds the file,
  // until `until` or the writer stops.
  void waitOutLongWrite(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until);
  bool writeGroup(Connection& connection, const std::vector<Job*>& group);
  static void answer(const std::vector<std::unique_ptr<Job>>& group);

  const QString filePath_;
  const std::shared_ptr<const LanRowMerge> merge_;
  const std::shared_ptr<const Clock> clock_;
  const std::chrono::milliseconds longWriteWait_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Job>> jobs_;
  bool stopping_ = false;
  FlushLog flush_;
  // Committed, waiting for a flush that begins after their commit.
  std::mutex flushMutex_;
  std::condition_variable flushWake_;
  std::vector<std::unique_ptr<Job>> committed_;
  int flushesRunning_ = 0;
  bool writerDone_ = false;
  std::vector<std::thread> flushers_;
  std::thread thread_;
};

}  // namespace pos
