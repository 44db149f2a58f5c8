#pragma once
// The moves of a store between standalone and cloud mode on this device.
//
// To the cloud: the owner signs in to an empty cloud account (made first
// when asked); the store's rows are copied under new ids into the account,
// pushed in batches with progress, written locally, its sellers copied under
// new ids (hashes kept) to the cloud and the device, and the device goes on in
// cloud mode with the same person signed in. The standalone store stays.
//
// To standalone: the cloud store's local rows are copied under a new store
// id, the device signs out of the cloud and the owner set-up of the new store
// follows. The cloud account is not changed.
//
// Nothing is rolled back: a failure after the copy started leaves what was
// written (see each call). Called on the UI thread; the answer comes later,
// there: the cloud calls run on cloud workers, the local reads and writes on
// the UI thread between them, and no local transaction is open while the
// cloud is asked.

#include <QFuture>
#include <QString>
#include <functional>

#include "data/result.h"

namespace pos {

class CloudAccountService;

class StoreModeMoves {
 public:
  using Progress = std::function<void(qint64 done, qint64 total)>;

  explicit StoreModeMoves(CloudAccountService& account) : account_(account) {}

  // Failures: CloudTransferException ownerOnly or cloudAccountNotEmpty, the
  // sign-up or sign-in error, or the error of a later step (the account is
  // then signed out and the session stays on the standalone store). The
  // cloud gets everything before this device writes a row, so a failure
  // leaves the store here as it was. onProgress runs on the UI thread.
  QFuture<Result<Unit>> moveStandaloneToCloud(bool createAccount, const QString& email, Progress onProgress,
                                              const QString& password);

  // Failures before the copy change nothing: cloudOnly, usernameRequired,
  // the owner password rules, pendingCloudActions. When the owner cannot be
  // made after the copy (storeNameTaken...), the session is left on the new
  // store's owner set-up.
  QFuture<Result<Unit>> moveCloudToStandalone(const QString& displayName, const QString& password,
                                              const QString& storeName, const QString& username);

 private:
  CloudAccountService& account_;
};

}  // namespace pos
