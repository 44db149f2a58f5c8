#pragma once
// A count approval on a worker thread with its own connection to the store
// file, so the window keeps painting while thousands of stocks are set. The
// whole approval is one LongWrite (data/db/app_database.h): committed, or
// cancelled/failed and rolled back, never half written; while it runs every
// other writer of the file is refused with busy.
//
// Threads: make, cancel and destroy a runner on the UI thread; `progress` and
// `done` are called there from its event loop. The worker gets only its own
// connection and copies of what it needs (CountApprovalSetup). Make it with
// new and no parent: it deletes itself after `done`. Destroying a running
// runner cancels it and waits for the rollback.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "data/db/log_context.h"
#include "data/entities/actor_stamp.h"
#include "data/result.h"
#include "inventory/inventory_repository.h"

namespace pos {

// What the worker needs of the program, read on the UI thread.
struct CountApprovalSetup {
  QString filePath;  // the store file
  LogContexts logContexts;
  std::optional<ActorStamp> actor;  // who approves, stamped on the movements
  bool stageActions = false;        // cloud mode: each change's action beside its row
};

class CountApprovalRunner : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(Result<ApproveInventoryCountUseCase::Outcome>)>;
  using Progress = std::function<void(qint64 done, qint64 total)>;

  CountApprovalRunner(CountApprovalSetup setup, qint64 countId, Done done, Progress progress = {});
  ~CountApprovalRunner() override;

  // The answer then is InventoryError::cancelled, unless it had committed.
  void cancel() { cancelled_ = true; }

 private:
  void run(CountApprovalSetup setup, qint64 countId);
  void deliverProgress();

  Done done_;
  Progress progress_;
  std::atomic_bool cancelled_{false};
  std::atomic<qint64> doneLines_{0};
  std::atomic<qint64> totalLines_{0};
  std::atomic_bool progressPosted_{false};
  std::thread thread_;
};

}  // namespace pos
