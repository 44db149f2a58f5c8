#include "inventory/count_approval_runner.h"

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "inventory/inventory_errors.h"
#include "inventory/inventory_local_data_source.h"

namespace pos {

CountApprovalRunner::CountApprovalRunner(CountApprovalSetup setup, qint64 countId, Done done, Progress progress)
    : done_(std::move(done)), progress_(std::move(progress)) {
  thread_ = std::thread([this, s = std::move(setup), countId]() mutable { run(std::move(s), countId); });
}

CountApprovalRunner::~CountApprovalRunner() {
  cancelled_ = true;
  if (thread_.joinable()) thread_.join();
}

void CountApprovalRunner::run(CountApprovalSetup setup, qint64 countId) {
  auto result = guarded([&] {
    LongWrite write(setup.filePath);
    write.db().logContexts() = setup.logContexts;
    write.begin();
    InventoryLocalDataSource local(write.db(), [actor = setup.actor] { return actor; });
    // The LongWrite's own transaction holds the approval: no savepoint
    // inside it (approveCountInOpenTransaction says why).
    auto outcome = ApproveInventoryCountUseCase::write(local, countId, setup.stageActions, [this](qint64 d, qint64 t) {
      doneLines_ = d;
      totalLines_ = t;
      // One delivery in flight at a time: the UI thread sees the latest count.
      if (!progressPosted_.exchange(true))
        QMetaObject::invokeMethod(this, &CountApprovalRunner::deliverProgress, Qt::QueuedConnection);
      return !cancelled_.load();
    }, true);
    if (cancelled_) throw AppException(InventoryError::cancelled);
    write.commit();
    // The WAL goes into the file here, not in the till's next commit.
    try {
      write.db().exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    } catch (...) {
    }
    return outcome;
  });
  if (result.isFailure() && !result.error().is(InventoryError::cancelled))
    writeLog(LogLevel::warning, QStringLiteral("approveCount: ") + result.error().toString());
  QMetaObject::invokeMethod(
      this,
      [this, result = std::move(result)]() mutable {
        auto done = std::move(done_);
        deleteLater();
        if (done) done(std::move(result));
      },
      Qt::QueuedConnection);
}

void CountApprovalRunner::deliverProgress() {
  progressPosted_ = false;
  if (progress_ && totalLines_ > 0) progress_(doneLines_, totalLines_);
}

}  // namespace pos
