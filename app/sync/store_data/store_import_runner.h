#pragma once
// A store file import as a long write a screen waits for
// (data/db/long_write_runner.h): the window keeps painting and answering
// while the rows are written, the import is committed whole or rolled back
// whole, and while it runs every other writer of the file is refused with
// busy (a LAN push is answered "busy" and resent by the device) rather than
// joining it.

#include <QString>
#include <functional>

#include "data/db/long_write_runner.h"
#include "data/result.h"
#include "sync/store_data/store_data_service.h"

namespace pos {

class AppDatabase;

class StoreImportRunner : public LongWriteRunner<StoreImportOutcome> {
 public:
  // The work runs inside the LongWrite on the runner's connection; it
  // reports through the StoreWorkProgress it gets (false: stop, and the work
  // throws the failure "cancelled", StoreDataException).
  using Work = std::function<StoreImportOutcome(AppDatabase& db, const StoreWorkProgress& progress)>;

  StoreImportRunner(QString databasePath, Work work, Done done, Progress progress = {}, QObject* parent = nullptr);

  // The error kind of a cancelled import.
  static bool isCancelled(const Error& error);
};

}  // namespace pos
