#pragma once
// The session's cloud account operations: sign-in and sign-up with an e-mail
// and password, the password-reset mail, the login and security changes
// (e-mail change, e-mail and phone linking) and the deletion of the cloud
// account. Each success that changes the signed-in account makes sure the
// store profile exists and publishes the cloud session through the session
// controller. Called on the UI thread; every operation that reaches the
// cloud answers later (a future finished on the UI thread): its cloud calls
// run on cloud workers and the local rows and the session change back on the
// UI thread.

#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "sync/account/cloud_account_deleter.h"
#include "cloud/cloud_auth.h"
#include "cloud/cloud_document_store.h"
#include "cloud/cloud_file_storage.h"
#include "users/session_ports.h"
#include "users/store_profile_repository.h"

namespace pos {

class AppDatabase;
class SessionController;

// What the account operations reach, each read when it is needed.
struct CloudAccountDeps {
  std::function<CloudAuth*()> auth;
  std::function<CloudDocumentStore*()> store;
  std::function<CloudFileStorage*()> files;  // may give null
  std::function<bool()> isConnected;         // the network monitor's test
  EnqueueQueuedAction enqueue;               // the offline queue
  // Deletes every row of a store in one transaction; throws.
  std::function<void(const QString& storeId)> deleteStoreData;
  // The LAN host of this device (stopped before a store leaves it); may be null.
  std::shared_ptr<LanSessionPort> lan;
  // The limit of each cloud call of the account deletion.
  int deleteCallTimeoutMs = CloudAccountDeleter::kCallTimeoutMs;
};

class CloudAccountService {
 public:
  CloudAccountService(AppDatabase& db, SessionController& session, CloudAccountDeps deps);

  // The profile id. Failures leave the session as it was.
  QFuture<Result<QString>> signInCloud(const QString& email, const QString& password);
  // Creates the account and its store profile, then signs out again: the
  // owner signs in afterwards.
  QFuture<Result<QString>> signUpCloud(const QString& email, const QString& password);
  QFuture<Result<Unit>> sendPasswordReset(const QString& email);

  // The steps of both: the cloud is in use from beginCloudSignIn (UI
  // thread); authenticate (sign-up's creation, then the sign-in) runs on any
  // thread and touches no database and no session; finishCloudSignIn (UI
  // thread) makes sure of the store profile and publishes the session.
  void beginCloudSignIn();
  Result<CloudUser> authenticate(const QString& email, const QString& password, bool signUp);
  QFuture<Result<QString>> finishCloudSignIn(const CloudUser& user, bool signUp);

  std::optional<CloudUser> currentCloudUser() const;
  QFuture<Result<Unit>> sendEmailVerification();
  // Each of these three ends like a sign-in: the store profile made sure of
  // and the session published; the profile id.
  QFuture<Result<QString>> changeEmail(const QString& newEmail);
  QFuture<Result<QString>> linkEmailPassword(const QString& email, const QString& password);
  QFuture<Result<QString>> linkPhone(const QString& code, const QString& verificationId);
  // The first report of the verification: the verification id, or its error.
  void sendPhoneCode(const QString& phone, std::function<void(Result<QString>)> done);

  // Owner only ("ownerOnly"). A failure of the cloud part changes nothing
  // here; after it, the store's rows and settings on this device go (only
  // when the session has a store id), the device signs out and the session
  // ends. Clean-up and sign-out errors are logged, never returned.
  // onStep is called on the UI thread as the deletion goes on.
  QFuture<Result<Unit>> deleteCloudAccount(std::function<void(CloudDeleteStep)> onStep, const QString& password);

  SessionController& session() const { return session_; }
  const CloudAccountDeps& deps() const { return deps_; }
  // The store profile step with this service's cloud and queue, its cloud
  // part on a worker; pullSellers: read the store's sellers too.
  QFuture<Result<QString>> ensureStoreProfile(const User& account, bool pullSellers = false);

 private:
  CloudAuth* auth() const { return deps_.auth ? deps_.auth() : nullptr; }
  // The cloud change on a worker, then the account it leaves entered as at sign-in.
  QFuture<Result<QString>> changeThenEnter(std::function<Result<CloudUser>(CloudAuth&)> change);
  QFuture<Result<QString>> enterCloud(const QString& email, const QString& password, bool signUp);

  AppDatabase& db_;
  SessionController& session_;
  CloudAccountDeps deps_;
};

inline const QString kNoSignedInUser = QStringLiteral("No signed-in user found.");

}  // namespace pos
