#include "sync/store_data/store_import_runner.h"
#include "sync/store_data/store_errors.h"

#include <QPointer>

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/platform/threads.h"

namespace pos {

StoreImportRunner::StoreImportRunner(QString databasePath, Work work, Done done, Progress progress, QObject* parent)
    : QObject(parent), done_(std::move(done)), progress_(std::move(progress)) {
  work_ = runLongWrite(
      [this, path = std::move(databasePath), w = std::move(work)]() mutable { run(std::move(path), std::move(w)); });
}

StoreImportRunner::~StoreImportRunner() {
  cancelled_ = true;
  work_.waitForFinished();
}

bool StoreImportRunner::isCancelled(const Error& error) { return error.is(StoreDataError::cancelled); }

void StoreImportRunner::run(QString path, Work work) {
  Result<StoreImportOutcome> result = guarded([&] {
    // The file's write lock is held for the whole import: a push or a timer
    // that needs to write meanwhile is refused at once (busy) and tries again
    // later, instead of waiting on the UI thread or landing in this write.
    LongWrite write(path);
    write.begin();
    StoreImportOutcome outcome = work(write.db(), [this](qint64 done, qint64 total) {
      done_rows_ = done;
      total_rows_ = total;
      // One delivery in flight at a time: the UI thread sees the latest count.
      if (!progressPosted_.exchange(true))
        QMetaObject::invokeMethod(this, &StoreImportRunner::deliverProgress, Qt::QueuedConnection);
      return !cancelled_.load();
    });
    write.commit();
    // The big WAL goes into the file here, not in the till's next commit.
    try {
      write.db().exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    } catch (...) {
    }
    return outcome;
  });
  QMetaObject::invokeMethod(
      this,
      [this, result = std::move(result)]() mutable {
        running_ = false;
        deliverProgress();
        auto done = std::move(done_);
        deleteLater();
        if (done) done(std::move(result));
      },
      Qt::QueuedConnection);
}

void StoreImportRunner::deliverProgress() {
  progressPosted_ = false;
  if (progress_ && total_rows_ > 0) progress_(done_rows_, total_rows_);
}

}  // namespace pos
