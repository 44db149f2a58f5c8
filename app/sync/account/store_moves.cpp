/*
 * Moves a whole store between standalone and cloud mode by copying it under new ids. The way to
 * the cloud is a chain of futures that alternates between workers, for cloud calls, and the
 * session's side, for the database; the steps share one ToCloud object, and a failure passes down
 * the chain to the step that signs out again. The way back checks everything first, copies inside
 * the local database, then switches the stored session and creates the new owner. In both
 * directions the copy is made before the session changes.
 */
#include "sync/account/store_moves.h"

#include "sync/account/cloud_account_service.h"
#include "sync/account/store_profile_step.h"
#include "cloud/cloud_call.h"
#include "cloud/cloud_error.h"
#include "cloud/queued_action_local_data_source.h"
#include "data/db/app_database.h"
#include "data/db/row_sql.h"
#include "data/platform/app_context.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "sync/store_data/cloud_store_data_sync.h"
#include "sync/store_data/store_data_service.h"
#include "sync/store_data/store_export_file.h"
#include "sync/store_data/store_transfer.h"
#include "users/async_support.h"
#include "users/local_user_error.h"
#include "users/local_user_repository.h"
#include "users/password_hash.h"
#include "users/service_errors.h"
#include "users/session_controller.h"
#include "users/session_store.h"

namespace pos {

namespace {
const QString kUserTable = QStringLiteral("User");
const QString kLocalUserTable = QStringLiteral("LocalUser");

template <typename T>
T orThrow(Result<T> r) {
  // Lets code inside guarded, a transaction or a try block stop at the first failure. Only the
  // error's text survives in the exception, not its kind.
  if (r.isFailure()) throw MessageException(r.error().toString());
  return std::move(r.data());
}

// The export of all seven parts of a store, made into a store file in memory.
StoreExportFile snapshotOf(AppDatabase& db, const QString& storeId) {
  const StoreExportMap exported = StoreDataService::exportStore(db, everyStoreDataPart(), storeId, std::nullopt);
  return orThrow(copyStoreSnapshot(exported));
}
}  // namespace

namespace {
// What the move carries from its local step to its cloud step and back.
struct ToCloud {
  CloudUser cloudUser;
  QString standaloneId;
  // The signed-in seller's old id, looked up in rekeyed at the end to find the same person among
  // the copies.
  QString localUserId;
  std::shared_ptr<const StoreImportPlan> plan;
  RowMap profile;
  QList<RowMap> sellers;
  QHash<QString, QString> rekeyed;  // old seller id -> new
};
}  // namespace

QFuture<Result<Unit>> StoreModeMoves::moveStandaloneToCloud(bool createAccount, const QString& email,
                                                            Progress onProgress, const QString& password) {
  SessionController& session = account_.session();
  const SessionState state = session.state();
  const auto standaloneId = session.sessionStore().storeId();
  // Needs standalone mode, a stored store id and a signed-in local owner; lacking one of them, the
  // move is refused before a cloud call is made.
  if (state.mode != AppMode::standalone || !standaloneId || !state.localUser ||
      state.localUser->role != LocalUserRole::owner)
    return readyFailure<Unit>(cloudTransferError(CloudTransferError::ownerOnly));
  const CloudAccountDeps& deps = account_.deps();
  // Both the functions and what they return may be null, so the two pointers are settled here,
  // before the workers capture them.
  CloudAuth* auth = deps.auth ? deps.auth() : nullptr;
  CloudDocumentStore* store = deps.store ? deps.store() : nullptr;
  if (!auth || !store) return readyFailure<Unit>(noCloudInstalledError());

  // Shared because each step runs after this method has returned. The steps follow one another, so
  // the object is not used by two threads at once.
  auto move = std::make_shared<ToCloud>();
  move->standaloneId = *standaloneId;
  move->localUserId = state.localUser->id;
  const QString address = email.trimmed();
  SessionController* context = &session;
  auto cloudSync = [store] { return CloudStoreDataSync([store]() -> CloudDocumentStore& { return *store; }); };

  // 1. On a worker: the account, and whether it is empty.
  auto signedIn = cloudFuture([auth, address, password, createAccount, cloudSync]() -> Result<CloudUser> {
    // A new account is signed in to like an existing one, so both cases continue with the same
    // user result.
    if (createAccount) {
      auto created = auth->createAccount(address, password);
      if (created.isFailure()) return Failure(created.error());
    }
    auto user = auth->signInWithEmailAndPassword(address, password);
    if (user.isFailure()) return user;
    auto hasData = cloudSync().hasStoreData(user.data().uid);
    // A failed check counts like a filled account: the move stops and the sign-in is undone. The
    // failure is tested first because data() is only meaningful on success.
    if (hasData.isFailure() || hasData.data()) {
      auth->signOut();
      return Failure(hasData.isFailure() ? hasData.error()
                                         : cloudTransferError(CloudTransferError::cloudAccountNotEmpty));
    }
    return user;
  });

  // 2. Here: the copy under new ids, read from this device's rows.
  auto planned =
      thenWhileAlive(signedIn, context, [this, move, address](const Result<CloudUser>& user) -> Result<Unit> {
        if (user.isFailure()) return Failure(user.error());
        move->cloudUser = user.data();
        const QString accountId = move->cloudUser.uid;
        SessionController& session = account_.session();
        AppDatabase& db = session.users().database();
        return guarded([&] {
          // The plan is kept and not made twice: step 3 uploads its rows and step 4 writes the
          // same plan here, so the cloud and the device agree on the new ids. Nothing is written
          // to the database yet.
          move->plan = std::make_shared<const StoreImportPlan>(StoreDataService::planImport(
              db, snapshotOf(db, move->standaloneId), everyStoreDataPart(), true, accountId));
          const QString now = session.clock().nowText();
          const auto row =
              db.selectOne(QStringLiteral("SELECT * FROM \"User\" WHERE id = ? LIMIT 1"), {move->standaloneId});
          // A store without a User row still gets a profile, made of just the fields set below.
          if (row) move->profile = *row;
          move->profile.insert(QStringLiteral("id"), accountId);
          move->profile.insert(QStringLiteral("email"),
                               move->cloudUser.email.isEmpty() ? address : move->cloudUser.email);
          // The creation time of the old store is kept. Only a missing row or a null value gets
          // the present time, the same text that updatedAt receives.
          const QVariant createdAt = row ? row->value(QStringLiteral("createdAt")) : QVariant();
          move->profile.insert(QStringLiteral("createdAt"),
                               createdAt.isNull() || !createdAt.isValid() ? QVariant(now) : createdAt);
          move->profile.insert(QStringLiteral("updatedAt"), now);
          // The sellers go along under new ids, with their password hashes.
          for (RowMap user :
               db.select(QStringLiteral("SELECT * FROM \"LocalUser\" WHERE storeId = ?"), {move->standaloneId})) {
            const QString newId = newRandomId(QStringLiteral("luser"));
            // Remembers old id to new id, so that the signed-in owner can be found again after the
            // local write.
            move->rekeyed.insert(user.value(QStringLiteral("id")).toString(), newId);
            user.insert(QStringLiteral("id"), newId);
            user.insert(QStringLiteral("storeId"), accountId);
            move->sellers.append(user);
          }
          return Unit{};
        });
      });

  // 3. On a worker: everything into the cloud, with progress shown here.
  const CloudProgress progress = progressOnUiThread(context, onProgress);
  auto pushed = thenWhileAlive(planned, context, [move, cloudSync, progress](const Result<Unit>& ready) {
                  if (ready.isFailure()) return readyFuture(ready);
                  return cloudFuture([move, cloudSync, progress]() -> Result<Unit> {
                    CloudStoreDataSync cloud = cloudSync();
                    const QString accountId = move->cloudUser.uid;
                    // Profile, store rows, sellers, in that order, and the first failure ends the
                    // upload. This device's tables are still untouched then.
                    if (auto r = cloud.writeStoreProfile(move->profile); r.isFailure()) return r;
                    if (auto r = cloud.pushImport(accountId, move->plan->rows, progress); r.isFailure()) return r;
                    return cloud.pushUsers(accountId, move->sellers);
                  });
                }).unwrap();

  // 4. Here: the same rows on this device in one transaction, then the session.
  auto written = thenWhileAlive(pushed, context, [this, move, auth](const Result<Unit>& sent) -> Result<Unit> {
    SessionController& session = account_.session();
    auto done = sent.isFailure() ? sent : guarded([&] {
      AppDatabase& db = session.users().database();
      // Plan rows, profile and sellers belong together: an exception in one of the inserts must
      // not leave a store with only some of them.
      db.transaction([&] {
        StoreDataService::writePlan(db, *move->plan);
        insertRowMap(db, kUserTable, move->profile);
        for (const RowMap& copy : move->sellers) insertRowMap(db, kLocalUserTable, copy);
      });
      const CloudAccountDeps& deps = account_.deps();
      if (deps.lan && deps.lan->isHostRunning()) deps.lan->stopHost();
      // The stored seller id must follow the new ids. If the owner was "a" and the copy is "b",
      // "b" is saved; if the owner was not among the copied sellers, the stored id is cleared,
      // since it would name nobody in the new store.
      const auto moved = move->rekeyed.constFind(move->localUserId);
      if (moved != move->rekeyed.cend())
        orThrow(session.sessionStore().saveLocalUser(*moved, false));
      else
        orThrow(session.sessionStore().clearLocalUser());
      return Unit{};
    });
    // Failures of all earlier steps arrive here too. The uid is empty when step 1 failed, for
    // example on a wrong password, and that step has already undone its own sign-in where needed.
    if (done.isFailure()) {
      writeLog(LogLevel::warning, QStringLiteral("move to cloud stopped: ") + done.error().toString());
      // Signed in only for the move: the device stays on its standalone store.
      if (!move->cloudUser.uid.isEmpty()) auth->signOut();
    }
    return done;
  });
  // 5. The session of the account; a store that brought no owner reads its
  // sellers from the cloud first, on a worker.
  return thenWhileAlive(written, context,
                        [this, move](const Result<Unit>& done) -> QFuture<Result<Unit>> {
                          if (done.isFailure()) return readyFuture(done);
                          // applyCloudUserLater reports trouble by a failed future, not by a
                          // Result, so the exception is turned into a Failure and the caller has
                          // one kind of answer to handle.
                          SessionController* session = &account_.session();
                          auto applied =
                              thenWhileAlive(session->applyCloudUserLater(storeAccountRecord(move->cloudUser)), session,
                                             [] { return Result<Unit>(Success()); });
                          return onFailedWhileAlive(
                              applied, session, [] { return Result<Unit>(Failure(Error::fromCurrentException())); });
                        })
      .unwrap();
}

QFuture<Result<Unit>> StoreModeMoves::moveCloudToStandalone(const QString& displayName, const QString& password,
                                                            const QString& storeName, const QString& username) {
  SessionController& session = account_.session();
  const SessionState state = session.state();
  // All refusals up to the queue check come before the first write, so a refused move leaves the
  // device as it was.
  if (state.mode != AppMode::cloud || !state.user || state.user->id.isEmpty())
    return readyFailure<Unit>(cloudTransferError(CloudTransferError::cloudOnly));
  if (username.trimmed().isEmpty()) return readyFailure<Unit>(localUserError(LocalUserError::usernameRequired));
  if (const auto weak = validatePassword(password, true)) return readyFailure<Unit>(localUserError(*weak));
  AppDatabase& db = session.users().database();
  QueuedActionLocalDataSource queue(db);
  // Unsent changes block the move, as the sign-out below would part them from their account. The
  // dialog's notice receives this error.
  if (hasPendingCloudActions(queue)) return readyFailure<Unit>(cloudTransferError(kPendingCloudActions));

  const QString accountId = state.user->id;
  const QString newStoreId = newRandomId(QStringLiteral("store"));
  try {
    // Copied under a fresh store id while the account is still signed in. If planning or writing
    // fails, the method returns before the session is touched and the device stays in cloud mode.
    const StoreImportPlan plan =
        StoreDataService::planImport(db, snapshotOf(db, accountId), everyStoreDataPart(), true, newStoreId);
    StoreDataService::writePlan(db, plan);
  } catch (...) {
    return readyFailure<Unit>(Error::fromCurrentException());
  }
  try {
    if (CloudAuth* auth = account_.deps().auth ? account_.deps().auth() : nullptr) auth->signOut();
    // The new store must be the stored one before createStore runs below, and the old seller id is
    // cleared because it does not belong to it.
    orThrow(session.sessionStore().saveStore(AppMode::standalone, newStoreId));
    orThrow(session.sessionStore().clearLocalUser());
    session.clock().setCloudModeActive(false);
  } catch (...) {
    return readyFailure<Unit>(Error::fromCurrentException());
  }
  QPointer<SessionController> guard(&session);
  return thenSync(session.createStore(storeName, displayName, username, password),
                  [guard](Result<QString> created) -> Result<Unit> {
                    // The text createStore delivers is not handed on; the caller learns only that
                    // the move succeeded.
                    if (created.isSuccess()) return Success();
                    // The copy stays: the owner set-up of the new store takes over.
                    if (guard) guard->restore();
                    return Failure(created.error());
                  });
}

}  // namespace pos
