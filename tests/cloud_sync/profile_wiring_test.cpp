// The store profile through the users' wiring with the cloud sync's remote.

#include "cloud_sync/sync_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include "cloud/cloud_services.h"
#include "cloud/in_process_cloud_store.h"
#include "sync/cloud/cloud_sync_coordinator.h"
#include "sync/cloud/wiring/cloud_sync_wiring.h"
#include "cloud/wiring/cloud_wiring.h"
#include "shell/network/network_monitor.h"
#include "shell/scope/app_composition.h"
#include "shell/i18n/translate.h"
#include "shell/scope/app_scope.h"
#include "users/screens/account_widgets.h"
#include "users/session_controller.h"
#include "users/store_profile_repository.h"
#include "users/wiring/users_wiring.h"

namespace pos::test {
namespace {

// Runs the store profile through the users' wiring, with an in-process cloud as its remote and a
// database file in a temporary directory. SetUp builds a scope that begins as a reachable cloud
// session; a test then switches off the network or cloud mode and checks what changes. Profile
// tests compare the local row, the count of cloud accesses and the queued actions. Header tests
// drive the sync coordinator and read the account header's inputs or the widget itself. Both
// switches live on the scope, so flipping one reaches objects a test has already built.
class ProfileWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    auto database = std::make_shared<AppDatabase>();
    ASSERT_TRUE(database->openAt(dir.filePath(QStringLiteral("app.db"))).isSuccess());
    // Grants each access it is asked about and counts it, so a test can assert that the cloud was
    // not touched at all, not merely that no document changed.
    server->setAccessRule([this](const AccessRequest&) {
      ++cloudCalls;
      return true;
    });
    UsersWiringOptions options;
    options.secrets = [] { return std::make_shared<InMemorySecrets>(); };
    options.profileRemote = cloudProfileRemote;
    auto composition = std::make_shared<AppComposition>();
    installUsersWiring(*composition, std::move(options));
    setCloudClients(*composition, [store = store](AppScope&) { return CloudServices{store, nullptr, nullptr}; });
    scope = std::make_unique<AppScope>(std::make_shared<InMemoryPreferences>(), composition, database);
    scope->clock().setCloudModeActive(true);
    scope->networkMonitor().setReachability(true);
  }
  // The scope goes while the server, the store and the directory holding app.db still exist.
  void TearDown() override { scope.reset(); }
  // Name and store name get the same text and the creation time is fixed, so two copies built here
  // differ just in that text and in the update time.
  UserModel profile(const QString& name, const QString& at) {
    UserModel u;
    u.id = kStore;
    u.name = name;
    u.storeName = name;
    u.createdAt = QStringLiteral("2024-06-01T10:00:00.000");
    u.updatedAt = at;
    return u;
  }
  UserRepository& profiles() { return *usersServices(*scope).profiles; }
  // COUNT(*) gives a row even when nothing matches, so an empty queue reads as 0 and not as a
  // missing row.
  qint64 queued(const QString& method) {
    return scope->database()
        .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"QueuedAction\" WHERE method = ?"), {method})
        ->value(QStringLiteral("n"))
        .toLongLong();
  }

  static inline const QString kStore = QStringLiteral("store-A");
  QTemporaryDir dir;
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  std::shared_ptr<InProcessCloudStore> store = std::make_shared<InProcessCloudStore>(server);
  std::unique_ptr<AppScope> scope;
  int cloudCalls = 0;
};

TEST_F(ProfileWiringTest, ACloudSessionReadsAndReconcilesItsProfile) {
  ASSERT_TRUE(profiles().upsert(profile(QStringLiteral("Old"), QStringLiteral("2024-06-01T10:00:00.000"))).isSuccess());
  server->putDocument(documentRef(QStringLiteral("User"), kStore),
                      profile(QStringLiteral("New"), QStringLiteral("2024-06-02T10:00:00.000")).toMap());
  const auto read = profiles().getProfile(kStore);
  ASSERT_TRUE(read.isSuccess());
  ASSERT_TRUE(read.data());
  EXPECT_EQ(read.data()->storeName, QStringLiteral("New"));
  // The read must also have stored the cloud's copy: dated 2 June against the local 1 June, it
  // replaces "Old" in the local row.
  EXPECT_EQ(profiles().getLocal(kStore).data()->storeName, QStringLiteral("New"));
  EXPECT_GT(cloudCalls, 0);
}

TEST_F(ProfileWiringTest, ASwitchSavedOfflineQueuesOneUpdateUser) {
  scope->networkMonitor().setReachability(false);
  UserModel p = profile(QStringLiteral("Shop"), QStringLiteral("2024-06-01T10:00:00.000"));
  ASSERT_TRUE(profiles().upsert(p).isSuccess());
  UpdateUserProfile update(usersServices(*scope).profiles, scope->clockPtr(), cloudProfileEnqueue(*scope));
  User changed = User::fromModel(p);
  changed.storeName = QStringLiteral("Shop 2");
  ASSERT_TRUE(update.call(changed).isSuccess());
  // The upsert and the update together leave exactly one action, so the local upsert adds no
  // updateUser of its own.
  EXPECT_EQ(queued(QStringLiteral("updateUser")), 1);
  EXPECT_EQ(cloudCalls, 0);
}

TEST_F(ProfileWiringTest, StandaloneStoresNeverCallTheCloud) {
  // The network stays reachable here, so the zero calls below come from the mode alone.
  scope->clock().setCloudModeActive(false);
  UserModel p = profile(QStringLiteral("Shop"), QStringLiteral("2024-06-01T10:00:00.000"));
  ASSERT_TRUE(profiles().upsert(p).isSuccess());
  ASSERT_TRUE(profiles().getProfile(kStore).isSuccess());
  UpdateUserProfile update(usersServices(*scope).profiles, scope->clockPtr(), cloudProfileEnqueue(*scope));
  ASSERT_TRUE(update.call(User::fromModel(p)).isSuccess());
  EXPECT_EQ(cloudCalls, 0);
  EXPECT_EQ(queued(QStringLiteral("updateUser")), 0);
}

TEST_F(ProfileWiringTest, TheAccountHeaderShowsTheSyncState) {
  CloudSyncServices* sync = cloudSyncServices(*scope);
  ASSERT_TRUE(sync);
  const AccountHeaderInputs inputs = cloudAccountHeaderInputs(*scope);
  ASSERT_TRUE(inputs.badge);
  sync->coordinator->start();
  EXPECT_EQ(inputs.badge().textKey, QStringLiteral("pending"));  // the queue was not read yet
  // Reading the empty queue is what moves the badge from pending to synced.
  sync->coordinator->refreshQueueState();
  EXPECT_EQ(inputs.badge().textKey, QStringLiteral("synced"));
  EXPECT_TRUE(inputs.online());
  scope->networkMonitor().setReachability(false);
  // No second refresh is needed: the badge function works out its state again on each call.
  EXPECT_EQ(inputs.badge().textKey, QStringLiteral("syncNoInternet"));
  EXPECT_FALSE(inputs.online());
  EXPECT_FALSE(cloudSyncing(*scope));
}

// The header follows the cloud profile: a name and store saved on the
// account page show at once, not "(no name)" until the session changes.
TEST_F(ProfileWiringTest, TheAccountHeaderFollowsTheSavedProfile) {
  CloudSyncServices* sync = cloudSyncServices(*scope);
  ASSERT_TRUE(sync);
  sync->coordinator->start();
  AccountHeaderCard header(sessionController(*scope), cloudAccountHeaderInputs(*scope));
  header.show();
  EXPECT_EQ(header.titleText(), translate(QStringLiteral("noName")));
  User saved = User::fromModel(profile(QStringLiteral("Karim"), QStringLiteral("2024-06-02T10:00:00.000")));
  // Replaces the store name that profile() copied from the name, so the title and subtitle checks
  // can't pass on the same text.
  saved.storeName = QStringLiteral("Alimentation El Baraka");
  sync->coordinator->setStoreProfile(saved);
  // The header may take up the profile through the event loop, so the wait keeps it running for at
  // most two seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return header.titleText() == QStringLiteral("Karim"); }, 2000))
      << header.titleText().toStdString();
  EXPECT_TRUE(header.subtitleText().contains(QStringLiteral("Alimentation El Baraka")))
      << header.subtitleText().toStdString();
}

// A standalone store is never "online" nor "pending" in its account header:
// it keeps the header's own defaults.
TEST_F(ProfileWiringTest, AStandaloneStoreShowsNoCloudSyncState) {
  CloudSyncServices* sync = cloudSyncServices(*scope);
  ASSERT_TRUE(sync);
  const AccountHeaderInputs inputs = cloudAccountHeaderInputs(*scope);
  sync->coordinator->start();
  // Switched after the inputs were taken and the coordinator started, so both functions must look
  // at the mode when called.
  scope->clock().setCloudModeActive(false);
  EXPECT_FALSE(inputs.online());
  EXPECT_EQ(inputs.badge().textKey, StatusBadge{}.textKey);
}

}  // namespace
}  // namespace pos::test
