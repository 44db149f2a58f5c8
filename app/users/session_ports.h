#pragma once
// What the session needs of the LAN, cloud, cash and store subsystems. Each of
// those subsystems implements its port; until one is wired, the session acts
// as a device without that facility (no host link, no cloud account, no count
// due) and refuses the operations that cannot be done without it.

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/entities/user.h"
#include "data/result.h"
#include "users/local_auth_service.h"
#include "users/owner_permit.h"
#include "users/session_state.h"

namespace pos {

// The LAN client and host of this device.
class LanSessionPort {
 public:
  virtual ~LanSessionPort() = default;
  // The host reported that this linked store was deleted.
  virtual bool isStoreDeleted(const QString& storeId) = 0;
  // This device holds a host link for the store.
  virtual bool hasPairedHost(const QString& storeId) = 0;
  // Appends a sign-in event to the store's upload queue (name already truncated).
  virtual void queueLogEvent(const QString& storeId, const QString& action, const QString& name) = 0;
  virtual bool isHostRunning() = 0;
  virtual void stopHost() = 0;
  virtual void forgetStoreDevices(const QString& storeId) = 0;
};

// The cloud account of this device. Called on the UI thread; what waits on
// the network answers later (its cloud part on a worker), the rest reads only
// what the client already holds.
class CloudSessionPort {
 public:
  virtual ~CloudSessionPort() = default;
  // The store profile of the signed-in cloud account, reloaded from the
  // service; none when signed out.
  virtual QFuture<Result<std::optional<User>>> currentAccountProfileLater() = 0;
  virtual std::optional<QString> signedInEmail() = 0;
  // The account's password checked again by the service: a wrong one fails
  // with invalidCredentials, an unreachable service with its own error.
  virtual QFuture<Result<Unit>> reauthenticateLater(const QString& email, const QString& password) = 0;
  virtual Result<Unit> signOut() = 0;
  // Pulls the store's local users from the cloud, answered on the thread of
  // `context` while it lives; the number of documents.
  virtual QFuture<Result<int>> pullSellersLater(const QString& storeId, QObject* context) = 0;
};

struct SessionPorts {
  std::shared_ptr<LanSessionPort> lan;
  std::shared_ptr<CloudSessionPort> cloud;
  std::shared_ptr<OwnerPermitClient> permitClient;
  // Defaults to the platform channel (unavailable on this platform).
  std::shared_ptr<LocalAuthService> localAuth;
  // The cash register's check at sign-in: true when a count is due.
  std::function<QFuture<bool>(const SessionState&)> checkLoginCount;
  // Deletes the store's rows of every table in one transaction; throws.
  std::function<void(const QString& storeId)> deleteStoreData;
  // The route guard's flag for a linked store deleted on its host.
  std::function<void(bool)> setHostStoreDeleted;
};

}  // namespace pos
