/*
 * Runs a chosen set of cloud pulls on a database connection of its own. runHere opens the file,
 * builds the queue, gate and pulls on that connection, and returns one result for each pull asked
 * for; run does the same through runCloudCall on a copy of the worker and hands the results to a
 * callback.
 */
#include "sync/cloud/cloud_pull_worker.h"

#include "cloud/cloud_call.h"
#include "cloud/cloud_gate.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "sync/cloud/cloud_pulls.h"
#include "sync/cloud/cloud_uploads.h"
#include "data/db/app_database.h"

namespace pos {

// A pull that was not asked for or that failed counts as no change. The profile is not looked at.
bool PullResults::anyChange() const {
  for (const auto* r : {&products, &sales, &customers, &accounts})
    if (*r && (*r)->isSuccess() && (*r)->data() > 0) return true;
  return false;
}

CloudPullWorker::CloudPullWorker(QString filePath, CloudDocumentStore& store, std::shared_ptr<const SyncedClock> clock,
                                 FetchProfile fetchProfile)
    : filePath_(std::move(filePath)),
      store_(&store),
      clock_(std::move(clock)),
      fetchProfile_(std::move(fetchProfile)) {}

// The connection is declared first so that it is destroyed last: the objects below hold on to it.
PullResults CloudPullWorker::runHere(const QString& owner, PullSet which, bool online) const {
  PullResults out;
  AppDatabase db;
  const Result<Unit> opened = db.openWriter(filePath_);
  // Fills only the slots asked for, so an empty slot still means "not asked".
  auto failAll = [&](const Error& e) {
    if (which.profile && fetchProfile_) out.profile = Result<std::optional<User>>(Failure(e));
    for (auto [asked, slot] : {std::pair{which.products, &out.products}, std::pair{which.sales, &out.sales},
                               std::pair{which.customers, &out.customers}, std::pair{which.accounts, &out.accounts}})
      if (asked) *slot = Result<int>(Failure(e));
  };
  if (opened.isFailure()) {
    failAll(opened.error());
    return out;
  }
  // The queue as this connection reads it: rows named by a queued action are left alone.
  QueuedActionLocalDataSource queueTable(db);
  QueuedActionRepositoryImpl queue(
      queueTable, *store_, [online] { return online; }, clock_);
  // The gate keeps a plain pointer to queue, which must outlive pulls. Connectivity is the value
  // given at the start and does not change during the run.
  CloudGate gate;
  gate.isConnected = [online] { return online; };
  gate.queue = &queue;
  gate.clock = clock_;
  CloudPulls pulls(db, queueTable, gate, *store_);
  if (which.profile && fetchProfile_) out.profile = fetchProfile_(db, owner);
  if (which.products) out.products = pulls.pullProducts(owner);
  if (which.sales) out.sales = pulls.pullTransactions(owner);
  if (which.customers) out.customers = pulls.pullCustomers(owner);
  if (which.accounts) out.accounts = pulls.pullCustomerAccounts(owner);
  // Uploads come after the pulls and have no slot in the results, so their outcome is dropped.
  if (which.uploads) {
    CloudUploads uploads(db, *store_, [online] { return online; });
    (void)uploads.uploadStockMovements(owner);
    (void)uploads.uploadInventoryCounts(owner);
    (void)uploads.uploadCashCounts(owner);
  }
  return out;
}

void CloudPullWorker::run(QObject* context, const QString& owner, PullSet which, bool online,
                          std::function<void(const PullResults&)> done) {
  // A copy goes to the worker: this object may be gone before the run ends
  // (the store, the program's, outlives every run).
  auto copy = std::make_shared<CloudPullWorker>(*this);
  runCloudCall(
      context, [copy, owner, which, online] { return copy->runHere(owner, which, online); },
      [done = std::move(done)](const PullResults& r) { done(r); });
}

}  // namespace pos
