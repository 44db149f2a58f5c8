/*
 * Stores queued actions inside the caller's transaction and passes the held ones on for sending
 * once none is open.
 */
#include "cloud/cloud_write_path.h"

#include "cloud/cloud_sender.h"
#include "data/row_keys.h"

namespace pos {

bool CloudWritePath::stage(const QueuedAction& action) {
  if (!queue_ || !queue_->storesActions()) return false;
  // The row goes first, so an action whose insert throws is not held.
  queue_->local().insertInTransaction(QueuedActionModel::fromEntity(action));
  queue_->holdUntilCommit(action);
  return true;
}

int CloudWritePath::sendAfterCommit(const QueuedActionRepositoryImpl::SendFailure& onFailure) {
  if (!queue_ || db_.inTransaction()) return 0;
  if (CloudSender* sender = CloudSender::of(queue_)) return sender->sendHeld(onFailure);
  return queue_->sendHeld(onFailure);
}

}  // namespace pos
