/*
 * Splits each account operation into a check on the calling thread, a blocking cloud call on a
 * worker through cloudFuture, and a continuation tied to the session controller through
 * thenWhileAlive. Sign-in, e-mail change and linking all end in finishCloudSignIn, which runs the
 * store profile step and hands the account to the session only when that step succeeds; sign-up
 * takes the same road but ends signed out. Account deletion works from the cloud inwards: the
 * cloud part first, then local rows, store keys and the session. The cloud clients are fetched
 * through the deps functions at each operation, so none is kept between calls.
 */
#include "sync/account/cloud_account_service.h"

#include <QCoreApplication>
#include <QPointer>

#include "sync/account/store_profile_step.h"
#include "cloud/cloud_call.h"
#include "data/platform/app_context.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "users/async_support.h"
#include "users/local_user_repository.h"
#include "users/service_errors.h"
#include "users/session_controller.h"
#include "users/session_store.h"

namespace pos {

namespace {
Error noAuth() { return cloudAuthError(auth_code::kNoCurrentUser, kNoSignedInUser); }
}  // namespace

CloudAccountService::CloudAccountService(AppDatabase& db, SessionController& session, CloudAccountDeps deps)
    : db_(db), session_(session), deps_(std::move(deps)) {}

// Runs the step in three parts: plan here, cloudPart on a worker with only the store pointer and a
// copy of the plan, apply back with the session. The shared pointer keeps the step alive until
// apply has run. A failed plan answers at once and no cloud call is made.
QFuture<Result<QString>> CloudAccountService::ensureStoreProfile(const User& account, bool pullSellers) {
  auto step = std::make_shared<EnsureStoreProfile>(db_, deps_.store, deps_.isConnected, deps_.enqueue);
  auto planned = step->plan(account, pullSellers);
  if (planned.isFailure()) return readyFailure<QString>(planned.error());
  const StoreProfilePlan plan = planned.data();
  CloudDocumentStore* store = step->store();
  return thenWhileAlive(cloudFuture([store, plan] { return EnsureStoreProfile::cloudPart(store, plan); }), &session_,
                        [step, plan](const Result<StoreProfileCloud>& cloud) { return step->apply(plan, cloud); });
}

void CloudAccountService::beginCloudSignIn() {
  // The cloud is in use from here: a profile made offline is queued.
  session_.clock().setCloudModeActive(true);
}

// Blocks on the cloud, so enterCloud runs it on a worker. The address is trimmed once and used for
// both the creation and the sign-in, while the password goes out exactly as typed.
Result<CloudUser> CloudAccountService::authenticate(const QString& email, const QString& password, bool signUp) {
  CloudAuth* a = auth();
  if (!a) return Failure(QStringLiteral("Cloud sign-in is not available"));
  const QString address = email.trimmed();
  if (signUp) {
    auto created = a->createAccount(address, password);
    if (created.isFailure()) return Failure(created.error());
  }
  auto signedIn = a->signInWithEmailAndPassword(address, password);
  // At sign-up the account has just been created, so a failed sign-in gets its own sentence here;
  // a plain sign-in passes the service's error on unchanged.
  if (signedIn.isFailure() && signUp) return Failure(QStringLiteral("User data is null after temporary sign-in."));
  return signedIn;
}

// Shared end of sign-in, sign-up, e-mail change and linking. With signUp the session never
// receives the account; otherwise applyCloudUser publishes it after the store profile is ensured.
QFuture<Result<QString>> CloudAccountService::finishCloudSignIn(const CloudUser& user, bool signUp) {
  const User account = storeAccountRecord(user);
  SessionController* session = &session_;
  if (signUp) {
    return thenWhileAlive(ensureStoreProfile(account), session, [session](const Result<QString>& ensured) {
      // Signs out even when the profile step failed, so a half-finished sign-up does not stay
      // signed in. The profile error wins over a sign-out error, and the profile id is returned
      // only when both succeeded.
      auto out = session->signOutCloud();
      if (ensured.isFailure()) return ensured;
      if (out.isFailure()) return Result<QString>(Failure(out.error()));
      return ensured;
    });
  }
  const auto owner = session_.users().hasActiveOwner(account.id);
  // Sellers are skipped only when the lookup succeeded and found an active owner on this device.
  // No owner, or a failed lookup, gives true and the sellers are read as well.
  const bool pullSellers = !(owner.isSuccess() && owner.data());
  return thenWhileAlive(ensureStoreProfile(account, pullSellers), session,
                        [session, account](const Result<QString>& ensured) {
                          // Returning before applyCloudUser is what leaves the session as it was
                          // after a failure.
                          if (ensured.isFailure()) return ensured;
                          session->applyCloudUser(account);
                          return ensured;
                        });
}

// The client is checked before beginCloudSignIn, so a device without cloud sign-in does not switch
// the session clock to cloud mode. The continuation itself returns a future, and unwrap flattens
// the two into the one the caller sees.
QFuture<Result<QString>> CloudAccountService::enterCloud(const QString& email, const QString& password, bool signUp) {
  if (!auth()) return readyFailure<QString>(Error::fromMessage(QStringLiteral("Cloud sign-in is not available")));
  beginCloudSignIn();
  return thenWhileAlive(cloudFuture([this, email, password, signUp] { return authenticate(email, password, signUp); }),
                        &session_,
                        [this, signUp](const Result<CloudUser>& signedIn) -> QFuture<Result<QString>> {
                          if (signedIn.isFailure()) return readyFailure<QString>(signedIn.error());
                          return finishCloudSignIn(signedIn.data(), signUp);
                        })
      .unwrap();
}

QFuture<Result<QString>> CloudAccountService::signInCloud(const QString& email, const QString& password) {
  return enterCloud(email, password, false);
}

QFuture<Result<QString>> CloudAccountService::signUpCloud(const QString& email, const QString& password) {
  return enterCloud(email, password, true);
}

QFuture<Result<Unit>> CloudAccountService::sendPasswordReset(const QString& email) {
  CloudAuth* a = auth();
  if (!a) return readyFailure<Unit>(noAuth());
  const QString address = email.trimmed();
  return cloudFuture([a, address] { return a->sendPasswordResetEmail(address); });
}

std::optional<CloudUser> CloudAccountService::currentCloudUser() const {
  CloudAuth* a = auth();
  return a ? a->currentUser() : std::nullopt;
}

// Needs a signed-in user as well as a client, unlike the password reset, which works from an
// address alone.
QFuture<Result<Unit>> CloudAccountService::sendEmailVerification() {
  CloudAuth* a = auth();
  if (!a || !a->currentUser()) return readyFailure<Unit>(noAuth());
  return cloudFuture([a] { return a->sendEmailVerification(); });
}

// The change receives the client on a worker and must return the account as it stands afterwards.
// That account is then entered with signUp false, so the session is refreshed and not signed out.
QFuture<Result<QString>> CloudAccountService::changeThenEnter(std::function<Result<CloudUser>(CloudAuth&)> change) {
  CloudAuth* a = auth();
  if (!a || !a->currentUser()) return readyFailure<QString>(noAuth());
  return thenWhileAlive(cloudFuture([a, change] { return change(*a); }), &session_,
                        [this](const Result<CloudUser>& changed) -> QFuture<Result<QString>> {
                          if (changed.isFailure()) return readyFailure<QString>(changed.error());
                          return finishCloudSignIn(changed.data(), false);
                        })
      .unwrap();
}

QFuture<Result<QString>> CloudAccountService::changeEmail(const QString& newEmail) {
  const QString address = newEmail.trimmed();
  return changeThenEnter([address](CloudAuth& a) -> Result<CloudUser> {
    auto sent = a.verifyBeforeUpdateEmail(address);
    if (sent.isFailure()) return Failure(sent.error());
    // The request returns no account, so the user is read from the client again; it can be gone by
    // now, which counts as no signed-in user.
    const auto user = a.currentUser();
    if (!user) return Failure(noAuth());
    return Success(*user);
  });
}

QFuture<Result<QString>> CloudAccountService::linkEmailPassword(const QString& email, const QString& password) {
  const QString address = email.trimmed();
  return changeThenEnter([address, password](CloudAuth& a) { return a.linkWithEmailAndPassword(address, password); });
}

QFuture<Result<QString>> CloudAccountService::linkPhone(const QString& code, const QString& verificationId) {
  const QString typed = code.trimmed();
  // The client takes the verification id first and the code second, the reverse of this method's
  // parameters. Both are strings, so a swap would still compile.
  return changeThenEnter([typed, verificationId](CloudAuth& a) { return a.linkWithPhone(verificationId, typed); });
}

void CloudAccountService::sendPhoneCode(const QString& phone, std::function<void(Result<QString>)> done) {
  CloudAuth* a = auth();
  if (!a) {
    done(Failure(noAuth()));
    return;
  }
  // The verification can report more than once, but done must be called a single time. The flag is
  // on the heap because the callback can outlive this call and its copies must share one value.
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
    // An exception can arrive after the callback has already answered. The flag is set before done
    // is called, so even a throw from inside done does not lead to a second answer.
    if (!*answered) {
      *answered = true;
      done(Failure(Error::fromCurrentException()));
    }
  }
}

QFuture<Result<Unit>> CloudAccountService::deleteCloudAccount(std::function<void(CloudDeleteStep)> onStep,
                                                              const QString& password) {
  const SessionState& state = session_.state();
  if (state.mode != AppMode::cloud || !state.isOwner())
    return readyFailure<Unit>(Error::of(CloudTransferError::ownerOnly));
  // Read before anything is deleted; the continuation works with this copy when it removes the
  // store's rows and keys.
  const auto storeId = session_.sessionStore().storeId();
  CloudAuth* a = auth();
  CloudDocumentStore* store = deps_.store ? deps_.store() : nullptr;
  // Both clients are required and nothing has been changed yet at this point. The file storage is
  // optional and may reach the deleter as null.
  if (!a || !store) return readyFailure<Unit>(Error::fromMessage(QStringLiteral("network")));
  CloudFileStorage* files = deps_.files ? deps_.files() : nullptr;
  const int timeoutMs = deps_.deleteCallTimeoutMs;
  // The steps reach the dialog through the event loop, in order.
  QPointer<SessionController> guard(&session_);
  // Called on the worker, so each step is posted to the application object's thread. Whether the
  // session controller still exists is tested on delivery, not on posting, and an empty onStep is
  // allowed.
  auto stepHere = [guard, onStep = std::move(onStep)](CloudDeleteStep s) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, onStep, s] {
          if (guard && onStep) onStep(s);
        },
        Qt::QueuedConnection);
  };
  auto deleted = cloudFuture([store, a, files, timeoutMs, stepHere, password] {
    CloudAccountDeleter deleter(*store, *a, files, timeoutMs);
    return deleter.deleteAccount(stepHere, password);
  });
  return thenWhileAlive(deleted, &session_, [this, storeId](const Result<Unit>& r) -> Result<Unit> {
    // A cloud failure stops here, before any local row, key or session state is touched, so the
    // owner can try again.
    if (r.isFailure()) return r;
    if (storeId) {
      try {
        if (deps_.deleteStoreData) deps_.deleteStoreData(*storeId);
        auto cleared = session_.sessionStore().removeStoreKeys(*storeId);
        // Turned into an exception so that a failed key removal and a throwing row deletion end in
        // the same log line. Neither stops the sign-out below.
        if (cleared.isFailure()) throw MessageException(cleared.error().toString());
      } catch (...) {
        writeLog(LogLevel::warning,
                 QStringLiteral("cloud account delete: local clean-up: ") + Error::fromCurrentException().toString());
      }
    }
    // The cloud account no longer exists, so the result stays a success from here on. If the
    // sign-out fails, the session store is cleared directly instead.
    auto out = session_.signOutCloud();
    if (out.isFailure()) {
      writeLog(LogLevel::warning, QStringLiteral("cloud account delete: sign-out: ") + out.error().toString());
      (void)session_.sessionStore().clear();
    }
    return Success();
  });
}

}  // namespace pos
