#pragma once
// The session's cloud account operations: sign-in and sign-up with an e-mail
// and password, the password-reset mail, the login and security changes
// (e-mail change, e-mail and phone linking) and the deletion of the cloud
// account. Each success that changes the signed-in account makes sure the
// store profile exists and publishes the cloud session through the session
// controller. UI thread only; the cloud calls block.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/account/cloud_account_deleter.h"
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
  Result<QString> signInCloud(const QString& email, const QString& password);
  // Creates the account and its store profile, then signs out again: the
  // owner signs in afterwards.
  Result<QString> signUpCloud(const QString& email, const QString& password);
  Result<Unit> sendPasswordReset(const QString& email);

  // The two steps of both, for a screen that waits without freezing: the
  // account calls (sign-up's creation, then the sign-in) on a worker thread,
  // then, back on the UI thread, the store profile and the session.
  // Before the first step, on the UI thread: the cloud is in use from here.
  void beginCloudSignIn();
  // Any thread; no database, no session.
  Result<CloudUser> authenticate(const QString& email, const QString& password, bool signUp);
  // UI thread, with what authenticate gave.
  Result<QString> finishCloudSignIn(const CloudUser& user, bool signUp);

  std::optional<CloudUser> currentCloudUser() const;
  Result<Unit> sendEmailVerification();
  Result<QString> changeEmail(const QString& newEmail);
  Result<QString> linkEmailPassword(const QString& email, const QString& password);
  Result<QString> linkPhone(const QString& code, const QString& verificationId);
  // The first report of the verification: the verification id, or its error.
  void sendPhoneCode(const QString& phone, std::function<void(Result<QString>)> done);

  // Owner only ("ownerOnly"). A failure of the cloud part changes nothing
  // here; after it, the store's rows and settings on this device go (only
  // when the session has a store id), the device signs out and the session
  // ends. Clean-up and sign-out errors are logged, never returned.
  Result<Unit> deleteCloudAccount(const std::function<void(CloudDeleteStep)>& onStep, const QString& password);

  SessionController& session() const { return session_; }
  const CloudAccountDeps& deps() const { return deps_; }
  // The store profile step with this service's cloud and queue.
  Result<QString> ensureStoreProfile(const User& account);

 private:
  CloudAuth* auth() const { return deps_.auth ? deps_.auth() : nullptr; }
  // Ensures the profile of the user, then publishes its cloud session.
  Result<QString> enterAccount(const CloudUser& user);

  AppDatabase& db_;
  SessionController& session_;
  CloudAccountDeps deps_;
};

inline const QString kNoSignedInUser = QStringLiteral("No signed-in user found.");

}  // namespace pos
