#pragma once
// The LAN host's writer of pushed batches: a thread of its own with one
// writing connection on the store file (AppDatabase::openWriter), so a
// batch's merge and the wait for its commit to reach the disk never hold the
// UI thread, which keeps serving the other devices meanwhile.
//
// Batches are applied one at a time, in the order they were handed over, with
// capture on (SyncChangeLog::applyPushed). The batches that queued while the
// last commit was being flushed are written together: one transaction, each
// batch a savepoint of it, one commit and one flush for all (a disk that
// takes long to flush would otherwise hold every device in turn). A batch's
// future ends after that commit is on the disk, so the device may be
// acknowledged then. It fails with what its apply threw and nothing of it is
// stored; a failure of the host's own (busy while a long write holds the
// file, the disk) fails the whole group, nothing of it stored. The commit
// itself does not wait for the disk: the log is flushed right after it,
// outside the file's write lock, so the till's own writes never queue behind
// that flush; the devices are answered only once it is done.
//
// Threads (data/platform/threads.h): the thread and its connection are the
// writer's own; apply() is called on the UI thread; futures end on the
// writer's thread. Destroying the writer waits for the batch in hand; the
// batches still queued are never applied and their futures end cancelled.

#include <QFuture>
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "data/db/log_context.h"
#include "data/platform/clock.h"
#include "lan/sync/lan_row_merge.h"
#include "lan/sync/push_request.h"

namespace pos {

class LanPushWriter {
 public:
  // The most batches one commit takes.
  static constexpr int kGroupLimit = 16;

  // filePath: a store file another connection already brought to the current
  // schema. The connection is opened at the first batch (again at the next
  // one when that failed).
  LanPushWriter(QString filePath, std::shared_ptr<const LanRowMerge> merge, std::shared_ptr<const Clock> clock = {});
  ~LanPushWriter();
  LanPushWriter(const LanPushWriter&) = delete;
  LanPushWriter& operator=(const LanPushWriter&) = delete;

  // contexts: the UI connection's, so the device-log entries of refused rows
  // name the host as its own writes do.
  QFuture<PushApplyResult> apply(PushSender sender, PushRequest request, LogContexts contexts);

  QString filePath() const { return filePath_; }

 private:
  struct Job;
  void loop();

  const QString filePath_;
  const std::shared_ptr<const LanRowMerge> merge_;
  const std::shared_ptr<const Clock> clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Job>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pos
