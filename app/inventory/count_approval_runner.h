#pragma once
// A count approval as a long write a screen waits for
// (data/db/long_write_runner.h), so the window keeps painting while thousands
// of stocks are set: committed whole, or cancelled or failed and rolled back
// whole; while it runs every other writer of the file is refused with busy.
// The work gets only copies of what it needs (CountApprovalSetup).

#include <QString>
#include <optional>

#include "data/db/log_context.h"
#include "data/db/long_write_runner.h"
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

// The answer of a cancelled approval is InventoryError::cancelled, unless it
// had committed.
class CountApprovalRunner : public LongWriteRunner<ApproveInventoryCountUseCase::Outcome> {
 public:
  CountApprovalRunner(CountApprovalSetup setup, qint64 countId, Done done, Progress progress = {});
};

}  // namespace pos
