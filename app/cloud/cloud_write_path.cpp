#include "cloud/cloud_write_path.h"

#include "data/row_keys.h"

namespace pos {

bool CloudWritePath::stage(const QueuedAction& action) {
  if (!queue_ || !queue_->storesActions()) return false;
  queue_->local().insertInTransaction(QueuedActionModel::fromEntity(action));
  queue_->holdUntilCommit(action);
  return true;
}

int CloudWritePath::sendAfterCommit(const QueuedActionRepositoryImpl::SendFailure& onFailure) {
  if (!queue_ || db_.inTransaction()) return 0;
  return queue_->sendHeld(onFailure);
}

}  // namespace pos
