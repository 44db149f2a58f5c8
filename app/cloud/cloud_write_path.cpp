#include "cloud/cloud_write_path.h"

#include "data/row_keys.h"

namespace pos {

bool CloudWritePath::stage(const QueuedAction& action) {
  if (!cloudModeActive()) return false;
  queue_.local().insertInTransaction(QueuedActionModel::fromEntity(action));
  return true;
}

bool CloudWritePath::sendStaged(const QueuedAction& action) {
  if (!queue_.isOnline()) return false;
  return queue_.replayOne(action).isSuccess();
}

}  // namespace pos
