#pragma once
// A store file import on a worker thread with its own connection to the store
// file, so the window keeps painting and answering while the rows are
// written. The whole import is one LongWrite (data/db/app_database.h): it is
// committed, or cancelled/failed and rolled back, never half written, and
// while it runs every other writer of the file is refused with busy (a LAN
// push is answered "busy" and resent by the device) rather than joining it.
//
// Threads (data/platform/threads.h): a UI-thread object whose work is a long
// write with copies of what it needs. Make it with new and no parent: it
// deletes itself after its answer, so whoever started it may go away
// meanwhile (cancel() first). Destroying a running runner cancels it and
// waits for the rollback.

#include <QFuture>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "data/result.h"
#include "sync/store_data/store_data_service.h"

namespace pos {

class AppDatabase;

class StoreImportRunner : public QObject {
  Q_OBJECT
 public:
  // The work runs inside the LongWrite on the runner's connection; it
  // reports through the StoreWorkProgress it gets (false: stop).
  using Work = std::function<StoreImportOutcome(AppDatabase& db, const StoreWorkProgress& progress)>;
  using Done = std::function<void(Result<StoreImportOutcome>)>;
  using Progress = std::function<void(qint64 done, qint64 total)>;

  StoreImportRunner(QString databasePath, Work work, Done done, Progress progress = {}, QObject* parent = nullptr);
  ~StoreImportRunner() override;

  // Asks the work to stop; the answer then is the failure "cancelled"
  // (StoreDataException) unless it had already committed.
  void cancel() { cancelled_ = true; }
  bool isRunning() const { return running_; }

  // The error kind of a cancelled import.
  static bool isCancelled(const Error& error);

 private:
  void run(QString path, Work work);
  void deliverProgress();

  Done done_;
  Progress progress_;
  std::atomic_bool cancelled_{false};
  std::atomic<qint64> done_rows_{0};
  std::atomic<qint64> total_rows_{0};
  std::atomic_bool progressPosted_{false};
  bool running_ = true;
  QFuture<void> work_;
};

}  // namespace pos
