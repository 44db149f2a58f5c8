#include "inventory/count_approval_runner.h"

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "inventory/inventory_errors.h"
#include "inventory/inventory_local_data_source.h"

namespace pos {
namespace {

using Outcome = ApproveInventoryCountUseCase::Outcome;

Outcome approve(const CountApprovalSetup& setup, qint64 countId, AppDatabase& db, LongWriteSteps& steps) {
  db.logContexts() = setup.logContexts;
  InventoryLocalDataSource local(db, [actor = setup.actor] { return actor; });
  // The LongWrite's own transaction holds the approval: no savepoint
  // inside it (approveCountInOpenTransaction says why).
  Outcome outcome = ApproveInventoryCountUseCase::write(
      local, countId, setup.stageActions, [&steps](qint64 done, qint64 total) { return steps.report(done, total); },
      true);
  if (steps.cancelled()) throw AppException(InventoryError::cancelled);
  return outcome;
}

}  // namespace

CountApprovalRunner::CountApprovalRunner(CountApprovalSetup setup, qint64 countId, Done done, Progress progress)
    : LongWriteRunner(
          setup.filePath,
          [setup, countId](AppDatabase& db, LongWriteSteps& steps) { return approve(setup, countId, db, steps); },
          [done = std::move(done)](Result<Outcome> result) {
            if (result.isFailure() && !result.error().is(InventoryError::cancelled))
              writeLog(LogLevel::warning, QStringLiteral("approveCount: ") + result.error().toString());
            if (done) done(std::move(result));
          },
          std::move(progress),
          // The commit has waited for its flush: the count is stored when
          // the review hears of it, and the log is the checkpointer's.
          AfterCommit::answer) {}

}  // namespace pos
