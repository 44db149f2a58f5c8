#pragma once
// What every store transfer (import, data deletion, the moves between modes)
// checks before it writes: the owner's password and an empty offline queue.
// The error of a refused transfer is cloudTransferError(code)
// (users/service_errors.h), shown as "cloudTransfer_" + code.

#include <QFuture>
#include <QString>

#include "data/entities/session_state.h"

namespace pos {

class CloudAuth;
class LocalUserRepository;
class QueuedActionLocalDataSource;

inline const QString kPendingCloudActions = QStringLiteral("pendingCloudActions");

// True when the offline queue holds at least one action; a queue that cannot
// be read counts as empty.
bool hasPendingCloudActions(QueuedActionLocalDataSource& queue);

// True when the password proves the store owner: in cloud mode by
// re-authenticating the signed-in cloud user (auth may be null: false); in the
// other modes through the signed-in local owner's login. Never fails.
// Call on the UI thread; the answer arrives there.
QFuture<bool> verifyStoreOwnerPassword(const SessionState& session, const QString& storeId,
                                       const QString& password, LocalUserRepository& users, CloudAuth* auth);

}  // namespace pos
