/*
 * Tests the device log, the profile kept locally and remotely, and the cash count switches,
 * against a test database and without screens. Log rows are inserted with chosen times, then read
 * back through the filters, the size limit and the pruning. Profile tests put a fake remote behind
 * the repository and watch which side wins and how often it is written to. The last test joins
 * both halves: a switch is saved locally, its upload fails, and the change must end up in the
 * queue and in the session.
 */
#include "users_test_support.h"

#include <gtest/gtest.h>

#include "data/db/device_log.h"
#include "data/platform/log.h"
#include "users/cash_count_settings.h"
#include "users/device_log_repository.h"
#include "users/log_contexts.h"
#include "users/session_controller.h"

using namespace pos;
using pos::test::await;
using pos::test::text;

namespace {
const QString kLogStore = QStringLiteral("store-1");

class DeviceLogs : public pos::test::UsersFixture {
 protected:
  // Takes the time as an argument so that order and age are fixed by the test. The rows carry no
  // device name, which the device list check below depends on.
  void add(const QString& action, const QString& device, const QDateTime& at) {
    insertDeviceLog(*db, action, {}, device, std::nullopt, QStringLiteral("k"), kLogStore, QStringLiteral("LocalUser"),
                    at);
  }
};

// Holds a single profile and counts the writes. A merge told to fail is still counted but leaves
// the stored profile as it was, so tests can tell an attempt from a success.
struct FakeRemote : UserRemoteRepository {
  std::optional<UserModel> doc;
  bool failMerge = false;
  int sets = 0, merges = 0;
  Result<std::optional<UserModel>> fetch(const QString&) override { return Success(doc); }
  Result<QString> set(const UserModel& p) override {
    ++sets;
    doc = p;
    return Success(p.id);
  }
  Result<Unit> merge(const UserModel& p) override {
    ++merges;
    if (failMerge) return Failure(QStringLiteral("unavailable"));
    doc = p;
    return Success();
  }
};
}  // namespace

TEST_F(DeviceLogs, FilterConditionsBindTheirArguments) {
  const auto logins = deviceLogCondition(kLogStore, QStringLiteral("device-x"), DeviceLogFilter::logins);
  // The arguments must follow the order of the question marks: store, device, then the action
  // names.
  EXPECT_EQ(logins.where, QStringLiteral("storeId = ? AND deviceId = ? AND action IN (?, ?, ?)"));
  EXPECT_EQ(logins.args, (QVariantList{kLogStore, QStringLiteral("device-x"), QStringLiteral("login"),
                                       QStringLiteral("loginFailed"), QStringLiteral("logout")}));
  const auto ops = deviceLogCondition(kLogStore, std::nullopt, DeviceLogFilter::operations);
  EXPECT_EQ(ops.where, QStringLiteral("storeId = ? AND action NOT IN (?, ?, ?, ?, ?, ?)"));
  // The store id plus the six excluded actions. Without a device, both its condition and its
  // argument are left out.
  EXPECT_EQ(ops.args.size(), 7);
  EXPECT_EQ(deviceLogCondition(kLogStore, std::nullopt, DeviceLogFilter::all).args.size(), 1);

  // Rows lie one second apart so that newest first has one possible order; "logout", at three
  // seconds, must lead the full list.
  const QDateTime t0 = deviceNow().addDays(-1);
  add(QStringLiteral("login"), QStringLiteral("a"), t0);
  add(QStringLiteral("price"), QStringLiteral("a"), t0.addSecs(1));
  add(QStringLiteral("hostDown"), QStringLiteral("a"), t0.addSecs(2));
  add(QStringLiteral("logout"), QStringLiteral("b"), t0.addSecs(3));
  DeviceLogRepository repo(*db);
  auto actions = [](const QList<DeviceLog>& l) {
    QStringList out;
    for (const auto& e : l) out << e.action;
    return out;
  };
  EXPECT_EQ(actions(repo.list(kLogStore, QStringLiteral("a"), DeviceLogFilter::logins)),
            QStringList{QStringLiteral("login")});
  EXPECT_EQ(actions(repo.list(kLogStore, std::nullopt, DeviceLogFilter::operations)),
            QStringList{QStringLiteral("price")});
  EXPECT_EQ(actions(repo.list(kLogStore, std::nullopt, DeviceLogFilter::network)),
            QStringList{QStringLiteral("hostDown")});
  EXPECT_EQ(actions(repo.list(kLogStore, std::nullopt, DeviceLogFilter::all)).first(), QStringLiteral("logout"));
  const auto devices = repo.listDevices(kLogStore);
  ASSERT_EQ(devices.size(), 2);
  EXPECT_EQ(devices.first().deviceName, devices.first().deviceId);  // no name: listed under its id
}

TEST_F(DeviceLogs, ListStopsAtTheNewest300) {
  const QDateTime t0 = deviceNow().addDays(-2);
  db->transaction([&] {
    // Rows 0 to 300 make 301 entries, one over the limit. The newest, at t0 plus 300 seconds,
    // comes first and the row at t0 itself drops out.
    for (int i = 0; i < 301; ++i) add(QStringLiteral("login"), QStringLiteral("a"), t0.addSecs(i));
  });
  // The controller is given no store id, only the session store, so the id has to be saved there
  // before load().
  ASSERT_TRUE(store->saveStore(AppMode::standalone, kLogStore).isSuccess());
  DeviceLogController controller(std::make_shared<DeviceLogRepository>(*db), store);
  controller.load();
  const auto& s = controller.state();
  EXPECT_FALSE(s.loading);
  ASSERT_EQ(s.entries.size(), 300);
  EXPECT_EQ(s.entries.first().createdAt, t0.addSecs(300));
  EXPECT_EQ(s.entries.last().createdAt, t0.addSecs(1));  // the oldest is not reachable

  controller.setFilter(DeviceLogFilter::network);
  EXPECT_TRUE(controller.state().entries.isEmpty());
  controller.release();
  controller.setFilter(DeviceLogFilter::all);
  EXPECT_TRUE(controller.state().entries.isEmpty());  // a released holder changes nothing
}

TEST_F(DeviceLogs, OldEntriesArePrunedAndNamesTruncated) {
  add(QStringLiteral("login"), QStringLiteral("a"), deviceNow().addDays(-61));
  // The two rows, 61 and 59 days old, sit on either side of the age limit, so exactly one
  // survives.
  add(QStringLiteral("login"), QStringLiteral("a"), deviceNow().addDays(-59));
  pruneDeviceLog(*db, kLogStore, deviceNow());
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DeviceLog")), 1);
  // Trimmed first, then cut: 64 characters with the blanks become 61, then 60.
  EXPECT_EQ(truncateLogName(QStringLiteral("  ") + QString(61, QLatin1Char('x')) + QStringLiteral(" ")).size(), 60);

  SessionState s;
  s.user = User{};
  s.user->email = QStringLiteral("ali@shop.dz");
  // A name of blanks and a dash counts as no name, so the part of the address before the @ is
  // used. When that part is empty too, there is no actor name at all.
  s.user->name = QStringLiteral(" - ");
  EXPECT_EQ(sessionActorName(s), QStringLiteral("ali"));
  s.user->email = QStringLiteral("@shop.dz");
  EXPECT_FALSE(sessionActorName(s).has_value());
}

// At start an older store's indexes are built in long writes: the prune
// that finds the file held waits for its end without a word in the log, and
// a prune that truly fails is still logged.
TEST_F(DeviceLogs, ALongWriteHoldingTheStoreDelaysThePruneQuietly) {
  QStringList warnings;
  setLogSink([&](LogLevel level, const QString& m) {
    if (level != LogLevel::info) warnings << m;
  });
  // Clears the sink even when an ASSERT ends the test early. Declared after the list, it is
  // destroyed before it, so the sink never writes to a list that is gone.
  const struct Unsink {
    ~Unsink() { setLogSink({}); }
  } unsink;
  add(QStringLiteral("login"), QStringLiteral("a"), deviceNow().addDays(-61));
  add(QStringLiteral("login"), QStringLiteral("a"), deviceNow().addDays(-59));
  ASSERT_TRUE(store->saveStore(AppMode::standalone, kLogStore).isSuccess());
  SessionState state;
  state.mode = AppMode::standalone;
  state.user = User{};
  state.user->id = kLogStore;
  const QString entries = QStringLiteral("SELECT COUNT(*) FROM DeviceLog");
  {
    LogContextUpdater updater(*db, store);
    // A second connection to the same file that holds the write lock from begin() to commit().
    auto write = std::make_unique<LongWrite>(db->filePath());
    write->begin();
    updater.update(state);
    // Both rows are still there: update() has returned without pruning and without waiting for the
    // lock to go.
    EXPECT_EQ(count(entries), 2);
    write->commit();
    write.reset();
    // No further update() call is made; the delayed prune has to come through by itself once the
    // file is free.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count(entries) == 1; }, 10000));
  }
  EXPECT_EQ(warnings, QStringList());

  add(QStringLiteral("login"), QStringLiteral("a"), deviceNow().addDays(-61));
  // SQLite now refuses writes on this connection. That is a real error and not a busy file, so it
  // must be logged, and once only.
  db->exec(QStringLiteral("PRAGMA query_only = ON"));
  LogContextUpdater refused(*db, store);
  refused.update(state);
  db->exec(QStringLiteral("PRAGMA query_only = OFF"));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("device log prune failed: ")))
      << warnings.first().toStdString();
  // Tried again at the session's next change.
  refused.update(state);
  EXPECT_EQ(count(entries), 1);
}

TEST_F(DeviceLogs, SavingAProfileWithoutARowWritesTheRow) {
  UserModel p;
  p.id = kLogStore;
  p.storeName = QStringLiteral("Shop");
  p.updatedAt = QStringLiteral("2024-01-01T10:00:00.000");
  ASSERT_TRUE(profiles->updateLocal(p).isSuccess());
  EXPECT_EQ(profiles->getLocal(kLogStore).data()->storeName, QStringLiteral("Shop"));
  // The second save must change the existing row instead of adding another, as the count shows.
  p.storeName = QStringLiteral("Shop 2");
  ASSERT_TRUE(profiles->updateLocal(p).isSuccess());
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"User\"")), 1);
  EXPECT_EQ(profiles->getLocal(kLogStore).data()->storeName, QStringLiteral("Shop 2"));
}

TEST_F(DeviceLogs, OnlineProfileReadsReconcileByUpdatedAt) {
  auto remote = std::make_shared<FakeRemote>();
  bool online = true;
  UserRepository repo(*db, remote, [&] { return online; });
  UserModel cloud;
  cloud.id = kLogStore;
  cloud.storeName = QStringLiteral("Cloud name");
  cloud.updatedAt = QStringLiteral("2024-02-01T10:00:00.000");
  remote->doc = cloud;
  EXPECT_EQ(repo.getProfile(kLogStore).data()->storeName, QStringLiteral("Cloud name"));  // inserted locally

  UserModel local = cloud;
  local.storeName = QStringLiteral("Local name");
  // March is later than the remote's February, so the next read sends the local profile up with
  // one merge.
  local.updatedAt = QStringLiteral("2024-03-01T10:00:00.000");
  ASSERT_TRUE(repo.updateLocal(local).isSuccess());
  repo.getProfile(kLogStore);
  EXPECT_EQ(remote->doc->storeName, QStringLiteral("Local name"));
  EXPECT_EQ(remote->merges, 1);

  local.updatedAt = QStringLiteral("not a time");
  ASSERT_TRUE(repo.updateLocal(local).isSuccess());
  repo.getProfile(kLogStore);
  EXPECT_EQ(remote->merges, 1);  // an unparsable time is never reconciled

  online = false;
  // With the remote profile gone, a value can come only from the local row. No set() call may have
  // been made at any point.
  remote->doc.reset();
  EXPECT_TRUE(repo.getProfile(kLogStore).data().has_value());
  EXPECT_EQ(remote->sets, 0);
}

TEST_F(DeviceLogs, CashCountSwitchesSaveOneFlagAndQueueWhenOffline) {
  ASSERT_TRUE(store->saveStore(AppMode::cloud, kLogStore).isSuccess());
  const LocalUser boss = makeUser(kLogStore, QStringLiteral("boss"), QStringLiteral("Owner123"), LocalUserRole::owner);
  UserModel p;
  p.id = kLogStore;
  p.cashCountOnLogout = true;
  ASSERT_TRUE(profiles->upsert(p).isSuccess());

  auto remote = std::make_shared<FakeRemote>();
  // Every upload fails although the device counts as online, so both saves below must be queued.
  remote->failMerge = true;
  auto repo = std::make_shared<UserRepository>(*db, remote, [] { return true; });
  QList<QueuedAction> queued;
  auto update = std::make_shared<UpdateUserProfile>(repo, syncedClock, [&](const QueuedAction& a) -> Result<qint64> {
    queued << a;
    return Success(a.id);
  });
  SessionController session(*db, syncedClock, store, users, repo, permits);
  ASSERT_TRUE(store->saveLocalUser(boss.id).isSuccess());
  session.restore();  // cloud mode: restore still opens the stored user's session
  CashCountSettings settings(session, repo, update);
  EXPECT_EQ(CashCountSettings(session, repo, update).save(true, std::nullopt).isSuccess(),
            session.state().user.has_value());
  // An empty option leaves its flag alone. Logout starts on; the first save turns login on, this
  // one turns logout off, which gives login on and logout off.
  ASSERT_TRUE(settings.save(std::nullopt, false).isSuccess());
  const auto stored = profiles->getLocal(kLogStore).data();
  EXPECT_TRUE(stored->cashCountOnLogin);
  EXPECT_FALSE(stored->cashCountOnLogout);
  ASSERT_EQ(queued.size(), 2);
  EXPECT_EQ(queued.last().method, QStringLiteral("updateUser"));
  EXPECT_EQ(queued.last().repository, QStringLiteral("UserRepositoryImpl"));
  EXPECT_FALSE(queued.last().isCritical);
  EXPECT_EQ(settings.flags(), (CashCountFlags{true, false}));
  // The running session must show the new flag too, not just the stored row.
  EXPECT_FALSE(session.state().user->cashCountOnLogout);

  // Has its own empty preferences, so no user is signed in and the save must be refused as
  // unauthenticated.
  SessionController signedOut(*db, syncedClock, std::make_shared<SessionStore>(std::make_shared<InMemoryPreferences>()),
                              users, repo, permits);
  EXPECT_TRUE(
      CashCountSettings(signedOut, repo, update).save(true, std::nullopt).error().is(AccessError::unauthenticated));
}
