/*
 * Adapts the caller's import work to the long-write base class, turning its step reporter into the
 * progress callback the work expects.
 */
#include "sync/store_data/store_import_runner.h"

#include "sync/store_data/store_errors.h"

namespace pos {

StoreImportRunner::StoreImportRunner(QString databasePath, Work work, Done done, Progress progress, QObject* parent)
    : LongWriteRunner(
          std::move(databasePath),
          [w = std::move(work)](AppDatabase& db, LongWriteSteps& steps) {
            // The callback holds steps by reference, so the work must not keep it after returning.
            return w(db, [&steps](qint64 done, qint64 total) { return steps.report(done, total); });
          },
          std::move(done), std::move(progress), parent) {}

bool StoreImportRunner::isCancelled(const Error& error) { return error.is(StoreDataError::cancelled); }

}  // namespace pos
