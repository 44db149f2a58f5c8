#include "cloud/account/cloud_account_service.h"

#include "cloud/account/store_profile_step.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "users/session_controller.h"
#include "users/session_store.h"

namespace pos {

namespace {
Error noAuth() { return cloudAuthError(auth_code::kNoCurrentUser, kNoSignedInUser); }
}  // namespace

CloudAccountService::CloudAccountService(AppDatabase& db, SessionController& session, CloudAccountDeps deps)
    : db_(db), session_(session), deps_(std::move(deps)) {}

Result<QString> CloudAccountService::ensureStoreProfile(const User& account) {
  EnsureStoreProfile step(db_, deps_.store, deps_.isConnected, deps_.enqueue);
  return step.call(account);
}

Result<QString> CloudAccountService::enterAccount(const CloudUser& user) {
  const User account = storeAccountRecord(user);
  auto ensured = ensureStoreProfile(account);
  if (ensured.isFailure()) return ensured;
  session_.applyCloudUser(account);
  return ensured;
}

void CloudAccountService::beginCloudSignIn() {
  // The cloud is in use from here: a profile made offline is queued.
  session_.clock().setCloudModeActive(true);
}

Result<CloudUser> CloudAccountService::authenticate(const QString& email, const QString& password, bool signUp) {
  CloudAuth* a = auth();
  if (!a) return Failure(QStringLiteral("Cloud sign-in is not available"));
  const QString address = email.trimmed();
  if (signUp) {
    auto created = a->createAccount(address, password);
    if (created.isFailure()) return Failure(created.error());
  }
  auto signedIn = a->signInWithEmailAndPassword(address, password);
  if (signedIn.isFailure() && signUp) return Failure(QStringLiteral("User data is null after temporary sign-in."));
  return signedIn;
}

Result<QString> CloudAccountService::finishCloudSignIn(const CloudUser& user, bool signUp) {
  if (!signUp) return enterAccount(user);
  auto ensured = ensureStoreProfile(storeAccountRecord(user));
  auto out = session_.signOutCloud();
  if (ensured.isFailure()) return ensured;
  if (out.isFailure()) return Failure(out.error());
  return ensured;
}

Result<QString> CloudAccountService::signInCloud(const QString& email, const QString& password) {
  if (!auth()) return Failure(QStringLiteral("Cloud sign-in is not available"));
  beginCloudSignIn();
  auto signedIn = authenticate(email, password, false);
  if (signedIn.isFailure()) return Failure(signedIn.error());
  return finishCloudSignIn(signedIn.data(), false);
}

Result<QString> CloudAccountService::signUpCloud(const QString& email, const QString& password) {
  if (!auth()) return Failure(QStringLiteral("Cloud sign-in is not available"));
  beginCloudSignIn();
  auto signedIn = authenticate(email, password, true);
  if (signedIn.isFailure()) return Failure(signedIn.error());
  return finishCloudSignIn(signedIn.data(), true);
}

Result<Unit> CloudAccountService::sendPasswordReset(const QString& email) {
  CloudAuth* a = auth();
  if (!a) return Failure(noAuth());
  return a->sendPasswordResetEmail(email.trimmed());
}

std::optional<CloudUser> CloudAccountService::currentCloudUser() const {
  CloudAuth* a = auth();
  return a ? a->currentUser() : std::nullopt;
}

Result<Unit> CloudAccountService::sendEmailVerification() {
  CloudAuth* a = auth();
  if (!a || !a->currentUser()) return Failure(noAuth());
  return a->sendEmailVerification();
}

Result<QString> CloudAccountService::changeEmail(const QString& newEmail) {
  CloudAuth* a = auth();
  if (!a || !a->currentUser()) return Failure(noAuth());
  auto sent = a->verifyBeforeUpdateEmail(newEmail.trimmed());
  if (sent.isFailure()) return Failure(sent.error());
  const auto user = a->currentUser();
  if (!user) return Failure(noAuth());
  return enterAccount(*user);
}

Result<QString> CloudAccountService::linkEmailPassword(const QString& email, const QString& password) {
  CloudAuth* a = auth();
  if (!a || !a->currentUser()) return Failure(noAuth());
  auto linked = a->linkWithEmailAndPassword(email.trimmed(), password);
  if (linked.isFailure()) return Failure(linked.error());
  return enterAccount(linked.data());
}

Result<QString> CloudAccountService::linkPhone(const QString& code, const QString& verificationId) {
  CloudAuth* a = auth();
  if (!a || !a->currentUser()) return Failure(noAuth());
  auto linked = a->linkWithPhone(verificationId, code.trimmed());
  if (linked.isFailure()) return Failure(linked.error());
  return enterAccount(linked.data());
}

void CloudAccountService::sendPhoneCode(const QString& phone, std::function<void(Result<QString>)> done) {
  CloudAuth* a = auth();
  if (!a) {
    done(Failure(noAuth()));
    return;
  }
  auto answered = std::make_shared<bool>(false);
  try {
    a->verifyPhoneNumber(phone.trimmed(), [answered, done](const PhoneVerificationEvent& event) {
      if (*answered) return;
      *answered = true;
      if (event.kind == PhoneVerificationEvent::Kind::codeSent)
        done(Success(event.verificationId));
      else
        done(Failure(event.error));
    });
  } catch (...) {
    if (!*answered) {
      *answered = true;
      done(Failure(Error::fromCurrentException()));
    }
  }
}

Result<Unit> CloudAccountService::deleteCloudAccount(const std::function<void(CloudDeleteStep)>& onStep,
                                                     const QString& password) {
  const SessionState& state = session_.state();
  if (state.mode != AppMode::cloud || !state.isOwner()) return Failure(QStringLiteral("ownerOnly"));
  const auto storeId = session_.sessionStore().storeId();
  CloudAuth* a = auth();
  CloudDocumentStore* store = deps_.store ? deps_.store() : nullptr;
  if (!a || !store) return Failure(QStringLiteral("network"));
  CloudAccountDeleter deleter(*store, *a, deps_.files ? deps_.files() : nullptr, deps_.deleteCallTimeoutMs);
  auto deleted = deleter.deleteAccount(onStep, password);
  if (deleted.isFailure()) return deleted;
  if (storeId) {
    try {
      if (deps_.deleteStoreData) deps_.deleteStoreData(*storeId);
      auto cleared = session_.sessionStore().removeStoreKeys(*storeId);
      if (cleared.isFailure()) throw MessageException(cleared.error().toString());
    } catch (...) {
      writeLog(LogLevel::warning,
               QStringLiteral("cloud account delete: local clean-up: ") + Error::fromCurrentException().toString());
    }
  }
  auto out = session_.signOutCloud();
  if (out.isFailure()) {
    writeLog(LogLevel::warning, QStringLiteral("cloud account delete: sign-out: ") + out.error().toString());
    (void)session_.sessionStore().clear();
  }
  return Success();
}

}  // namespace pos
