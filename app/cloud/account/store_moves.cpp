/*
 * Moves a store between standalone and cloud mode by copying its data under another store id: the
 * account's uid on the way to the cloud, a new random id on the way back. Both directions export
 * the store to a snapshot in memory, plan an import under the new id and write that plan to the
 * local database. Towards the cloud, each upload comes before its local write and the session
 * changes last. Towards standalone, the local copy comes first, then the sign-out and the saved
 * mode, and finally the new owner is created.
 */
#include "cloud/account/store_moves.h"

#include "cloud/account/cloud_account_service.h"
#include "cloud/account/store_profile_step.h"
#include "cloud/cloud_error.h"
#include "cloud/queued_action_local_data_source.h"
#include "data/db/app_database.h"
#include "data/db/row_sql.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "store/cloud_store_data_sync.h"
#include "store/store_data_service.h"
#include "store/store_export_file.h"
#include "store/store_transfer.h"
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

// Unwraps a result or throws, so that a run of steps inside a try block stops at the first
// failure. The exception is given only the text of the error, which the catch blocks turn back
// into an Error.
template <typename T>
T orThrow(Result<T> r) {
  if (r.isFailure()) throw MessageException(r.error().toString());
  return std::move(r.data());
}

// The export of all seven parts of a store, made into a store file in memory.
StoreExportFile snapshotOf(AppDatabase& db, const QString& storeId) {
  const StoreExportMap exported = StoreDataService::exportStore(db, everyStoreDataPart(), storeId, std::nullopt);
  return orThrow(copyStoreSnapshot(exported));
}
}  // namespace

Result<Unit> StoreModeMoves::moveStandaloneToCloud(bool createAccount, const QString& email, const Progress& onProgress,
                                                   const QString& password) {
  SessionController& session = account_.session();
  const SessionState state = session.state();
  const auto standaloneId = session.sessionStore().storeId();
  // Only a signed-in owner of a standalone store gets past this point. The check comes before the
  // first call to the sign-in service, so a refusal changes nothing.
  if (state.mode != AppMode::standalone || !standaloneId || !state.localUser ||
      state.localUser->role != LocalUserRole::owner)
    return Failure(cloudTransferError(CloudTransferError::ownerOnly));
  const CloudAccountDeps& deps = account_.deps();
  CloudAuth* auth = deps.auth ? deps.auth() : nullptr;
  CloudDocumentStore* store = deps.store ? deps.store() : nullptr;
  if (!auth || !store) return Failure(noCloudInstalledError());

  const QString address = email.trimmed();
  if (createAccount) {
    auto created = auth->createAccount(address, password);
    if (created.isFailure()) return Failure(created.error());
  }
  // Creating an account does not sign it in, so this sign-in runs for new and existing accounts
  // alike; its uid becomes the store id.
  auto signedIn = auth->signInWithEmailAndPassword(address, password);
  if (signedIn.isFailure()) return Failure(signedIn.error());
  const CloudUser cloudUser = signedIn.data();
  const QString accountId = cloudUser.uid;
  AppDatabase& db = session.users().database();
  CloudStoreDataSync cloud([store]() -> CloudDocumentStore& { return *store; });

  try {
    // An account that already holds store data is refused before anything is uploaded, so two
    // stores are never mixed. The sign-in above is taken back first.
    if (orThrow(cloud.hasStoreData(accountId))) {
      auth->signOut();
      return Failure(cloudTransferError(CloudTransferError::cloudAccountNotEmpty));
    }
    const StoreImportPlan plan =
        StoreDataService::planImport(db, snapshotOf(db, *standaloneId), everyStoreDataPart(), true, accountId);

    const QString now = session.clock().nowText();
    RowMap profile;
    const auto row = db.selectOne(QStringLiteral("SELECT * FROM \"User\" WHERE id = ? LIMIT 1"), {*standaloneId});
    // The local profile row, when there is one, is the starting point, so columns not named below
    // keep their values. createdAt survives the move and falls back to now when the row or its
    // value is missing.
    if (row) profile = *row;
    profile.insert(QStringLiteral("id"), accountId);
    profile.insert(QStringLiteral("email"), cloudUser.email.isEmpty() ? address : cloudUser.email);
    const QVariant createdAt = row ? row->value(QStringLiteral("createdAt")) : QVariant();
    profile.insert(QStringLiteral("createdAt"), createdAt.isNull() || !createdAt.isValid() ? QVariant(now) : createdAt);
    profile.insert(QStringLiteral("updatedAt"), now);
    orThrow(cloud.writeStoreProfile(profile));

    // A failed upload throws here, before writePlan has put any copied row into the local
    // database.
    orThrow(cloud.pushImport(accountId, plan.rows, onProgress));
    StoreDataService::writePlan(db, plan);
    insertRowMap(db, kUserTable, profile);

    // The sellers go along under new ids, with their password hashes.
    QHash<QString, QString> rekeyed;
    QList<RowMap> copies;
    for (RowMap user : db.select(QStringLiteral("SELECT * FROM \"LocalUser\" WHERE storeId = ?"), {*standaloneId})) {
      const QString newId = newRandomId(QStringLiteral("luser"));
      rekeyed.insert(user.value(QStringLiteral("id")).toString(), newId);
      user.insert(QStringLiteral("id"), newId);
      user.insert(QStringLiteral("storeId"), accountId);
      copies.append(user);
    }
    orThrow(cloud.pushUsers(accountId, copies));
    for (const RowMap& copy : copies) insertRowMap(db, kLocalUserTable, copy);

    if (deps.lan && deps.lan->isHostRunning()) deps.lan->stopHost();
    const auto moved = rekeyed.constFind(state.localUser->id);
    // The owner stays signed in under the new id. An owner not among the copied rows has no new
    // id, so the saved local user is cleared instead.
    if (moved != rekeyed.cend())
      orThrow(session.sessionStore().saveLocalUser(*moved, false));
    else
      orThrow(session.sessionStore().clearLocalUser());
    // Comes after the last step that can fail through orThrow, so the session takes on the cloud
    // user only when the copies are complete.
    session.applyCloudUser(storeAccountRecord(cloudUser));
    return Success();
  } catch (...) {
    const Error error = Error::fromCurrentException();
    writeLog(LogLevel::warning, QStringLiteral("move to cloud stopped: ") + error.toString());
    // Ends the cloud sign-in made above, so a failed move does not leave the client signed in to
    // the account.
    auth->signOut();
    return Failure(error);
  }
}

QFuture<Result<Unit>> StoreModeMoves::moveCloudToStandalone(const QString& displayName, const QString& password,
                                                            const QString& storeName, const QString& username) {
  SessionController& session = account_.session();
  const SessionState state = session.state();
  if (state.mode != AppMode::cloud || !state.user || state.user->id.isEmpty())
    return readyFailure<Unit>(cloudTransferError(CloudTransferError::cloudOnly));
  if (username.trimmed().isEmpty()) return readyFailure<Unit>(localUserError(LocalUserError::usernameRequired));
  if (const auto weak = validatePassword(password, true)) return readyFailure<Unit>(localUserError(*weak));
  AppDatabase& db = session.users().database();
  QueuedActionLocalDataSource queue(db);
  // Changes still queued for the cloud refuse the move while the account is signed in; further
  // down it is signed out.
  if (hasPendingCloudActions(queue)) return readyFailure<Unit>(cloudTransferError(kPendingCloudActions));

  const QString accountId = state.user->id;
  const QString newStoreId = newRandomId(QStringLiteral("store"));
  // The copy has its own try block ahead of the sign-out: if it fails, the cloud session is still
  // as it was.
  try {
    const StoreImportPlan plan =
        StoreDataService::planImport(db, snapshotOf(db, accountId), everyStoreDataPart(), true, newStoreId);
    StoreDataService::writePlan(db, plan);
  } catch (...) {
    return readyFailure<Unit>(Error::fromCurrentException());
  }
  try {
    if (CloudAuth* auth = account_.deps().auth ? account_.deps().auth() : nullptr) auth->signOut();
    // createStore below is not handed a store id, so the new id and the mode are saved before it
    // runs.
    orThrow(session.sessionStore().saveStore(AppMode::standalone, newStoreId));
    orThrow(session.sessionStore().clearLocalUser());
    session.clock().setCloudModeActive(false);
  } catch (...) {
    return readyFailure<Unit>(Error::fromCurrentException());
  }
  // The future may finish after the session is gone; the pointer is then null and restore is
  // skipped.
  QPointer<SessionController> guard(&session);
  return thenSync(session.createStore(storeName, displayName, username, password),
                  [guard](Result<QString> created) -> Result<Unit> {
                    if (created.isSuccess()) return Success();
                    // The copy stays: the owner set-up of the new store takes over.
                    if (guard) guard->restore();
                    return Failure(created.error());
                  });
}

}  // namespace pos
