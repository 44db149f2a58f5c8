#pragma once
// The coordinator's pulls and uploads off the UI thread. A run goes to the cloud worker
// pool with a writing connection of its own on the store file (opened there,
// closed when the run ends): the cloud reads, the merge and the pushes of
// local rows that are newer all happen on that worker, and the answer comes
// back on the UI thread while the context lives.
//
// The merge writes row by row, each write a short transaction of its own
// inside which the row and the queue are read again (cloud/sync/cloud_pulls.h),
// so the till's writes wait at most for one row and a row the till or the
// sender changed while the cloud answered is never overwritten from the stale
// copy; nothing joins another's transaction. While a LongWrite holds the file a row's write is refused
// (busy) and that pull fails: the next round pulls again.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_document_store.h"
#include "data/entities/user.h"
#include "data/result.h"
#include "data/synced_clock.h"

namespace pos {

class AppDatabase;

struct PullSet {
  bool profile = false;
  bool products = false;
  bool sales = false;
  bool customers = false;
  bool accounts = false;
  // The rows that travel by their uploaded flag (stock movements, counts).
  bool uploads = false;
};

struct PullResults {
  // Set for each pull that was asked for.
  std::optional<Result<std::optional<User>>> profile;
  std::optional<Result<int>> products;
  std::optional<Result<int>> sales;
  std::optional<Result<int>> customers;
  std::optional<Result<int>> accounts;
  // Rows changed locally or pushed by any pull.
  bool anyChange() const;
};

class CloudPullWorker {
 public:
  // The store profile read on the worker's connection (none: not pulled).
  using FetchProfile = std::function<Result<std::optional<User>>(AppDatabase& db, const QString& storeId)>;

  CloudPullWorker(QString filePath, CloudDocumentStore& store, std::shared_ptr<const SyncedClock> clock,
                  FetchProfile fetchProfile = {});

  // The program's store stays alive while a run started before the end of the
  // run's owner is still on its way.
  void keepStoreAlive(std::shared_ptr<CloudDocumentStore> store) { storeOwner_ = std::move(store); }

  // Runs the asked pulls for the store account; `online` is the gate's answer
  // taken on the UI thread when the run starts. done(results) on the UI
  // thread, unless the context is gone by then.
  void run(QObject* context, const QString& owner, PullSet which, bool online,
           std::function<void(const PullResults&)> done);
  // The same work on the calling thread (the worker's body; tests).
  PullResults runHere(const QString& owner, PullSet which, bool online) const;

 private:
  QString filePath_;
  CloudDocumentStore* store_;
  std::shared_ptr<CloudDocumentStore> storeOwner_;
  std::shared_ptr<const SyncedClock> clock_;
  FetchProfile fetchProfile_;
};

}  // namespace pos
