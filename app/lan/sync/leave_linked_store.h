#pragma once
// A linked device leaving its store: with the owner's password (the user
// decides), or without one when the host deleted the store and nothing was
// left unsent. The link, every row of the store and every setting naming it
// go; the session ends as when no store is left. UI thread only.

#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/result.h"
#include "lan/lan_records.h"

namespace pos {

struct LeaveLinkedStoreDeps {
  std::shared_ptr<LanClient> records;
  // The session's store id when its mode is linked, else none.
  std::function<std::optional<QString>()> linkedStoreId;
  // True when the password is that of an active owner of the store.
  std::function<QFuture<bool>(const QString& password)> verifyOwnerPassword;
  std::function<std::optional<QString>(const QString& storeId)> storeName;
  // Deletes every row of the store in one transaction; throws.
  std::function<void(const QString& storeId)> deleteStoreData;
  // Clears the session keys and the store-deleted flag and publishes a
  // session without mode.
  std::function<void()> endSession;
};

// Failures: "Not a linked store"; LocalUserException(invalidCredentials) for
// an empty or wrong password; else the caught error.
QFuture<Result<Unit>> leaveLinkedStore(const LeaveLinkedStoreDeps& deps, const std::optional<QString>& password);

}  // namespace pos
