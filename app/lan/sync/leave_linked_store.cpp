/*
 * Takes a device off its linked store. With a password the owner check runs first and the removal
 * follows in its continuation; without one the removal runs at once and the returned future is
 * already finished. Both paths share one sequence that stops at the first failed result and turns
 * exceptions into failures.
 */
#include "lan/sync/leave_linked_store.h"

#include <QCoreApplication>

#include "data/platform/app_context.h"
#include "users/local_user_error.h"

namespace pos {
namespace {

Result<Unit> leave(const LeaveLinkedStoreDeps& deps, const QString& storeId, bool withPassword) {
  try {
    // Read before the deletion below, since the notice still needs the name once the store's rows
    // are gone.
    std::optional<QString> name = deps.storeName ? deps.storeName(storeId) : std::nullopt;
    auto removed = deps.records->removeLink(storeId);
    if (removed.isFailure()) return removed;
    deps.deleteStoreData(storeId);
    auto cleared = deps.records->clearStoreSettings(storeId);
    if (cleared.isFailure()) return cleared;
    if (!withPassword) {
      auto noticed = deps.records->setDeletedNotice(name.value_or(QString()));
      if (noticed.isFailure()) return noticed;
    }
    if (deps.endSession) deps.endSession();
    return Success();
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

}  // namespace

QFuture<Result<Unit>> leaveLinkedStore(const LeaveLinkedStoreDeps& deps, const std::optional<QString>& password) {
  const auto storeId = deps.linkedStoreId ? deps.linkedStoreId() : std::nullopt;
  if (!storeId) return QtFuture::makeReadyFuture(Result<Unit>::failure(QStringLiteral("Not a linked store")));
  if (!password) return QtFuture::makeReadyFuture(leave(deps, *storeId, false));
  if (password->isEmpty() || !deps.verifyOwnerPassword)
    return QtFuture::makeReadyFuture(Result<Unit>::failure(localUserError(LocalUserError::invalidCredentials)));
  const QString id = *storeId;
  // The continuation may run after this call has returned, so it holds its own copies of deps and
  // the id.
  return deps.verifyOwnerPassword(*password).then(appContinuationContext(), [deps, id](bool ok) -> Result<Unit> {
    if (!ok) return Failure(localUserError(LocalUserError::invalidCredentials));
    return leave(deps, id, true);
  });
}

}  // namespace pos
