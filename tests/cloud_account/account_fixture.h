/*
 * Sets up a whole shop device in one process, so tests can drive account and store-move calls and
 * then look at both sides, the local database and the cloud. The cloud side lives in three shared
 * objects (server, auth backend, file storage), and devices built from the same three see the same
 * cloud. The account service reaches its clients, connection state and queue through lambdas that
 * read the device's members at call time. Calls that answer through a future are waited for with
 * the event loop running. Member order matters throughout, since later members are built from
 * earlier ones.
 */
#pragma once
// A device of a shop against the in-process cloud: a fresh database,
// in-memory preferences and secrets, the session controller with the cloud
// port, and the account service and moves over the in-process engine, auth
// and file storage.

#include <gtest/gtest.h>
#include <QFuture>
#include <QTest>
#include <memory>

#include "sync/account/cloud_account_service.h"
#include "sync/account/cloud_session_port.h"
#include "sync/account/store_moves.h"
#include "cloud/cloud_call.h"
#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_auth.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/in_process_file_storage.h"
#include "cloud/queued_action_local_data_source.h"
#include "data/db/app_database.h"
#include "data/db/row_sql.h"
#include "data/db_test_support.h"
#include "data/entities/category.h"
#include "data/entities/product.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "data/row_keys.h"
#include "sync/store_data/store_data_service.h"
#include "users/local_user_repository.h"
#include "users/owner_permit.h"
#include "users/session_controller.h"
#include "users/session_store.h"
#include "users/store_profile_repository.h"

namespace pos::test {

// Waits by running the event loop instead of blocking, so that answers delivered to this thread
// can still arrive. A future that is already finished returns its result at once.
template <typename T>
T awaitResult(QFuture<T> future) {
  const bool done = QTest::qWaitFor([&] { return future.isFinished(); }, 60000);
  EXPECT_TRUE(done) << "future did not finish";
  return future.result();
}

// Returns a std::string because gtest's failure messages cannot be relied on to print a QString.
inline std::string describe(const Error& e) { return (e.toString() + QLatin1Char(' ') + e.message).toStdString(); }

// A LAN host that only records whether it was stopped.
struct FakeLan : LanSessionPort {
  bool running = false;
  QStringList calls;
  bool isStoreDeleted(const QString&) override { return false; }
  bool hasPairedHost(const QString&) override { return false; }
  void queueLogEvent(const QString&, const QString&, const QString&) override {}
  bool isHostRunning() override { return running; }
  void stopHost() override {
    // The call is noted first and the hook runs while running is still true, so a hook that asks
    // isHostRunning sees a host not yet stopped.
    calls << QStringLiteral("stopHost");
    if (onStop) onStop();
    running = false;
  }
  // May stay empty; stopHost tests it before calling.
  std::function<void()> onStop;
  void forgetStoreDevices(const QString&) override {}
};

// One device: its database, preferences, cloud clients and session.
struct Device {
  // A device on the in-process engine.
  Device(std::shared_ptr<InProcessCloudServer> server, std::shared_ptr<InProcessAuthBackend> authBackend,
         std::shared_ptr<InProcessFileStorage> storage, const QString& name = QStringLiteral("device"))
      : Device(std::make_shared<InProcessCloudStore>(std::move(server), name),
               std::make_shared<InProcessCloudAuth>(std::move(authBackend)), std::move(storage)) {}
  // A device on any cloud clients (the stand-in's REST adapter in the reliability tests).
  Device(std::shared_ptr<CloudDocumentStore> cloudStore, std::shared_ptr<CloudAuth> cloudAuth,
         std::shared_ptr<CloudFileStorage> storage)
      : db(file.open()), store(std::move(cloudStore)), auth(std::move(cloudAuth)), files(std::move(storage)) {
    // Casting here lets both constructors share one body: the pointer is set for the in-process
    // store and null for any other.
    memStore = dynamic_cast<InProcessCloudStore*>(store.get());
    prefs = std::make_shared<InMemoryPreferences>();
    sessionStore = std::make_shared<SessionStore>(prefs);
    users = std::make_shared<LocalUserRepository>(*db, sessionStore);
    profiles = std::make_shared<UserRepository>(*db);
    permits = std::make_shared<OwnerPermitStore>(std::make_shared<InMemorySecrets>());
    port = std::make_shared<AccountCloudSessionPort>([this] { return auth.get(); });
    lan = std::make_shared<FakeLan>();
    // Both ports are filled in before the controller is built from them.
    SessionPorts ports;
    ports.cloud = port;
    ports.lan = lan;
    session = std::make_unique<SessionController>(*db, syncedClock, sessionStore, users, profiles, permits, ports);
    // These lambdas capture this, so a device must stay at the address where it was built.
    CloudAccountDeps deps;
    deps.auth = [this] { return auth.get(); };
    deps.store = [this]() -> CloudDocumentStore* { return store.get(); };
    deps.files = [this]() -> CloudFileStorage* { return files.get(); };
    // Needs both conditions: with online set to false the device counts as disconnected even in
    // cloud mode, and with online true it still does outside cloud mode.
    deps.isConnected = [this] { return online && syncedClock->cloudModeActive(); };
    deps.enqueue = [this](const QueuedAction& a) { return enqueueQueuedAction(queue, *syncedClock, a); };
    deps.deleteStoreData = [this](const QString& id) {
      // The id is noted before the deletion runs, so the list shows what was asked for and in
      // which order.
      deletedStores << id;
      StoreDataService::deleteStore(*db, id);
    };
    deps.lan = lan;
    // The service borrows the database and session, and the moves borrow the service, which fixes
    // this order.
    account = std::make_unique<CloudAccountService>(*db, *session, deps);
    moves = std::make_unique<StoreModeMoves>(*account);
  }

  // Cloud work still running holds the clients below by pointer: let it end first.
  ~Device() { cloudCallPool().waitForDone(); }

  // Reads the first column of the first row, so give it a single-column query. No row gives -1,
  // which keeps it apart from a real zero: SELECT COUNT(*) on an empty table gives 0.
  qint64 count(const QString& sql, const QVariantList& args = {}) {
    auto row = db->selectOne(sql, args);
    return row ? row->value(row->keys().first()).toLongLong() : -1;
  }
  // A failed read comes back as an empty list, the same as an empty queue.
  QList<QueuedActionModel> queued() { return queue.getAll().dataOrNone().value_or(QList<QueuedActionModel>()); }

  // The username is passed a second time as the last argument. A failure marks the test as failed
  // but lets it go on with a default LocalUser.
  LocalUser makeUser(const QString& storeId, const QString& username, const QString& password, LocalUserRole role) {
    auto r = awaitResult(users->createUser(username, password, role, storeId, username));
    EXPECT_TRUE(r.isSuccess()) << (r.isSuccess() ? "" : describe(r.error()));
    return r.isSuccess() ? r.data() : LocalUser{};
  }

  // Writes the row straight into the table with fixed stock, price and times, so results do not
  // depend on when the test runs.
  void addProduct(const QString& owner, qint64 id, const QString& name) {
    ProductModel p;
    p.id = id;
    p.createdById = owner;
    p.name = name;
    p.stock = 5;
    p.price = 100;
    p.createdAt = p.updatedAt = QStringLiteral("2026-01-10T10:00:00.000");
    insertRowMap(*db, QStringLiteral("Product"), p.toMap());
  }
  void addCategory(const QString& owner, qint64 id, const QString& name) {
    CategoryModel c;
    c.id = id;
    c.createdById = owner;
    c.name = name;
    c.createdAt = c.updatedAt = QStringLiteral("2026-01-10T10:00:00.000");
    insertRowMap(*db, QStringLiteral("Category"), c.toMap());
  }

  // A standalone store with its owner signed in.
  QString openStandaloneStore(const QString& storeName, const QString& owner = QStringLiteral("boss"),
                              const QString& password = QStringLiteral("Secret123")) {
    // The standalone mode has to be started before a store can be created in it.
    EXPECT_TRUE(session->startStandaloneStore().isSuccess());
    auto created = awaitResult(session->createStore(storeName, QStringLiteral("Boss"), owner, password));
    EXPECT_TRUE(created.isSuccess()) << (created.isSuccess() ? "" : describe(created.error()));
    session->clearPendingRecoveryCode();
    // Empty when the session has no store, for instance after a failed creation.
    return sessionStore->storeId().value_or(QString());
  }

  // Declared before db, which is opened from it, and so destroyed after it.
  DbFile file;
  std::unique_ptr<AppDatabase> db;
  std::shared_ptr<CloudDocumentStore> store;
  std::shared_ptr<CloudAuth> auth;
  std::shared_ptr<CloudFileStorage> files;
  // Borrowed from store, which owns the object.
  InProcessCloudStore* memStore = nullptr;  // null on the stand-in
  std::shared_ptr<InMemoryPreferences> prefs;
  std::shared_ptr<SessionStore> sessionStore;
  std::shared_ptr<LocalUserRepository> users;
  std::shared_ptr<UserRepository> profiles;
  std::shared_ptr<OwnerPermitStore> permits;
  std::shared_ptr<AccountCloudSessionPort> port;
  std::shared_ptr<FakeLan> lan;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();  // the device's
  // The session, the service and the moves come after the clients and database they use, so they
  // are destroyed first.
  std::unique_ptr<SessionController> session;
  std::unique_ptr<CloudAccountService> account;
  std::unique_ptr<StoreModeMoves> moves;
  QueuedActionLocalDataSource queue{*db};
  QStringList deletedStores;
  bool online = true;
};

// Gtest builds a new fixture object for each test, so no account or document carries over.
class AccountFixture : public ::testing::Test {
 protected:
  // An account in the cloud, signed out.
  QString makeAccount(const QString& email, const QString& password = QStringLiteral("secret1")) {
    // A separate client on the same backend, so the device's own client is not signed in by this.
    InProcessCloudAuth helper(authBackend);
    EXPECT_TRUE(helper.createAccount(email, password).isSuccess());
    const auto user = authBackend->accountByEmail(email);
    return user ? user->uid : QString();
  }
  // A document that does not exist reads as an empty map.
  RowMap cloudDoc(const QString& collection, const QString& id) {
    return server->document(documentRef(collection, id)).value_or(RowMap());
  }
  // Goes through the whole collection; a document without createdById reads as an empty owner and
  // is not counted for a real one.
  qint64 cloudCount(const QString& collection, const QString& owner) {
    qint64 n = 0;
    for (const auto& d : server->documents(collection))
      if (d.data.value(QStringLiteral("createdById")).toString() == owner) ++n;
    return n;
  }

  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  std::shared_ptr<InProcessAuthBackend> authBackend = std::make_shared<InProcessAuthBackend>();
  std::shared_ptr<InProcessFileStorage> storage = std::make_shared<InProcessFileStorage>();
  // Last, because it is built from the three members above.
  Device device{server, authBackend, storage};
};

}  // namespace pos::test
