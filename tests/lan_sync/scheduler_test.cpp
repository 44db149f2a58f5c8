// The linked device's scheduler: a store deleted on the PC, and the PC found
// again at another address after the device was offline.

#include "sync_fixture.h"

#include <QPromise>
#include <sqlite3.h>

#include "lan/sync/host_rediscovery.h"
#include "lan/sync/lan_sync_scheduler.h"
#include "lan/sync/leave_linked_store.h"
#include "shell/app_flags.h"
#include "shell/router/route_guard.h"

namespace pos::test {
namespace {

// A scheduler on the device's own log, records and clock, whose callbacks write into the fields
// below. The callbacks hold this, so a rig has to stay where it was built.
struct SchedulerRig {
  SchedulerRig(DeviceSite& device, std::function<void(LanSyncSchedulerDeps&)> adjust = {}) {
    LanSyncSchedulerDeps deps;
    deps.log = device.log;
    deps.records = device.records;
    deps.runner = std::make_shared<LanSyncRunner>(device.log, device.records, device.permits,
                                                  clientTransport(&device.api), device.clock);
    deps.clock = device.clock;
    deps.storeId = [] { return std::optional<QString>(kStore); };
    deps.setHostStoreDeleted = [this](bool deleted) { flag = deleted; };
    deps.leaveStore = [this](const QString& storeId) { left << storeId; };
    // One hour. The tests move the clock by about a minute at most, so rounds come from runOnce
    // and not from the interval.
    deps.intervalMs = 3600000;
    // Runs after the defaults are set and before the scheduler takes them, so a test can replace a
    // dependency or add one, as the rediscovery test does.
    if (adjust) adjust(deps);
    scheduler = std::make_unique<LanSyncScheduler>(std::move(deps));
  }
  // Starts a round and runs the event loop until its callback arrives, then returns whether the
  // round succeeded. If nothing arrives within 20 seconds the test is marked failed and the result
  // is false.
  bool runOnce() {
    bool finished = false;
    bool ok = false;
    scheduler->syncNow([&](bool r) {
      finished = true;
      ok = r;
    });
    QDeadlineTimer deadline(20000);
    while (!finished && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(finished);
    return ok;
  }
  std::unique_ptr<LanSyncScheduler> scheduler;
  // Empty until the scheduler reports something, which tells "not called" from "called with
  // false". The case with nothing unsent checks for exactly that.
  std::optional<bool> flag;
  QStringList left;
};

TEST(Scheduler, StoreDeletedOnThePcKeepsUnsentSalesElseLeavesTheStore) {
  for (bool unsent : {true, false}) {
    SCOPED_TRACE(unsent ? "with unsent sales" : "nothing unsent");
    HostSite pc;
    pc.addProduct(1, QStringLiteral("Tea"), 10);
    DeviceSite device(QStringLiteral("A"), pc, QStringLiteral("token-a"));
    SchedulerRig rig(device);
    // This round must succeed while the PC still knows the device. It also leaves nothing waiting,
    // so the one pending sale counted later is the one made after the deletion.
    ASSERT_TRUE(rig.runOnce());
    EXPECT_EQ(rig.scheduler->state().status, LanSyncStatus::connected);
    ASSERT_TRUE(pc.records->forgetStoreDevices(kStore).isSuccess());  // the PC deleted the store
    // Made after the PC forgot the device, so it exists on the device alone. Leaving the store now
    // would lose it, which is why the two cases end differently.
    if (unsent) device.sell(7, 1, 1);
    EXPECT_FALSE(rig.runOnce());
    SessionState linked;
    linked.mode = AppMode::linked;
    if (unsent) {
      EXPECT_EQ(rig.scheduler->state().status, LanSyncStatus::storeDeleted);
      EXPECT_EQ(rig.scheduler->state().pendingSales, 1);
      EXPECT_TRUE(device.records->isStoreDeleted(kStore));
      EXPECT_EQ(rig.flag, std::optional<bool>(true));
      // Feeds the flag the scheduler set into the route guard, to show the whole path: a deleted
      // store with unsent sales takes the user from /home to /store-deleted.
      EXPECT_EQ(routeGuard(linked, GuardFlags{true, rig.flag.value_or(false), false}, QStringLiteral("/home")),
                std::optional<QString>(QStringLiteral("/store-deleted")));
      EXPECT_TRUE(rig.left.isEmpty());
      EXPECT_TRUE(device.row(QStringLiteral("Transaction"), 7).has_value());
      // Later runs keep the state without asking the host.
      const int sent = int(device.sent.size());
      EXPECT_FALSE(rig.runOnce());
      EXPECT_EQ(device.sent.size(), sent);
      EXPECT_EQ(rig.scheduler->state().status, LanSyncStatus::storeDeleted);
    } else {
      // With nothing to lose the scheduler asks to leave at once and does not raise the deleted
      // flag. The rig just notes the store id; no data is removed here.
      EXPECT_EQ(rig.left, QStringList{kStore});
      EXPECT_EQ(rig.scheduler->state().status, LanSyncStatus::inactive);
      EXPECT_FALSE(rig.flag.has_value());
    }
  }
}

// A long write on the PC (an import) makes it answer "busy": the device says
// so and starts no offline period, and the next round after it goes through.
TEST(Scheduler, ABusyPcIsNotCountedAsOutOfReach) {
  HostSite pc;
  pc.addProduct(1, QStringLiteral("Tea"), 10);
  DeviceSite device(QStringLiteral("A"), pc, QStringLiteral("token-a"));
  SchedulerRig rig(device);
  ASSERT_TRUE(rig.runOnce());
  // Gives the next round something to push, so that the PC has to write and meets the lock.
  device.sell(7, 1, 1);
  sqlite3* hold = nullptr;
  ASSERT_EQ(sqlite3_open(pc.db.filePath().toUtf8().constData(), &hold), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without a change being made. Other
  // connections can still read, but their writes are refused until the rollback.
  ASSERT_EQ(sqlite3_exec(hold, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(rig.runOnce());
  const LanSyncInfo busy = rig.scheduler->state();
  EXPECT_EQ(busy.status, LanSyncStatus::offline);
  EXPECT_TRUE(busy.hostBusy);
  // Status alone does not tell a busy PC from one out of reach, as both read offline. What differs
  // is hostBusy and that offlineSince stays empty.
  EXPECT_FALSE(busy.offlineSince.has_value());
  EXPECT_EQ(busy.pendingSales, 1);
  // Releases the lock. It has to come before the next round, which would otherwise be answered
  // "busy" again.
  EXPECT_EQ(sqlite3_exec(hold, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(hold);
  ASSERT_TRUE(rig.runOnce());
  EXPECT_EQ(rig.scheduler->state().status, LanSyncStatus::connected);
  EXPECT_FALSE(rig.scheduler->state().hostBusy);
}

TEST(Scheduler, PcFoundAgainAtAnotherAddressOnlyWithItsOwnCertificate) {
  // A different certificate from the one the device has pinned. Static, so that the key is
  // generated once for both passes of the loop.
  static const TlsIdentity impostorIdentity = generateTlsIdentity(1767225600000);
  for (bool realAnswers : {true, false}) {
    SCOPED_TRACE(realAnswers ? "the store's PC answers" : "only another PC answers");
    HostSite pc(QHostAddress(QStringLiteral("127.0.0.2")));
    HostSite impostor(QHostAddress(QStringLiteral("127.0.0.3")), impostorIdentity);
    DeviceSite device(QStringLiteral("A"), pc, QStringLiteral("token-a"));
    // The impostor accepts the same device id and token and announces the same store, so the
    // certificate is the one thing left to tell it from the real PC.
    impostor.addDevice(QStringLiteral("A"), QStringLiteral("token-a"));
    device.link.address = QStringLiteral("127.0.0.1");  // where the PC was before
    ASSERT_TRUE(device.records->saveLink(device.link).isSuccess());
    // The impostor is put first in the list, so in the first pass the search has to go past a
    // wrong answer to reach the right one.
    QList<DiscoveredHost> answers{{QStringLiteral("127.0.0.3"), impostor.port, kStore, {}, {}, {}}};
    if (realAnswers) answers << DiscoveredHost{QStringLiteral("127.0.0.2"), pc.port, kStore, {}, {}, {}};
    int searches = 0;
    SchedulerRig rig(device, [&](LanSyncSchedulerDeps& deps) {
      deps.rediscover = [&](const HostLink& link) {
        ++searches;
        // The real rediscovery code runs and connects to the hosts; just the network search is
        // replaced, by a future that already holds the prepared answers.
        return rediscoverHost(&device.api, link, [answers] {
          QPromise<QList<DiscoveredHost>> promise;
          promise.start();
          promise.addResult(answers);
          promise.finish();
          return promise.future();
        });
      };
    });
    EXPECT_FALSE(rig.runOnce());
    EXPECT_EQ(rig.scheduler->state().status, LanSyncStatus::offline);
    device.clock->advanceMillis(20000);
    EXPECT_FALSE(rig.runOnce());
    EXPECT_EQ(searches, 0);  // not yet 30 s offline
    // 20 s + 11 s makes 31 s since the first failed round, just past the 30 s after which a search
    // is due. At 20 s the count was still 0.
    device.clock->advanceMillis(11000);
    EXPECT_FALSE(rig.runOnce());
    EXPECT_EQ(searches, 1);
    // The search and what follows it go on after the failed round has reported, so the event loop
    // is given time to finish them before the link is read.
    spin(1500);
    const HostLink now = *device.records->pairedHostOf(kStore);
    if (realAnswers) {
      EXPECT_EQ(now.address, QStringLiteral("127.0.0.2"));
      EXPECT_EQ(now.port, pc.port);
      EXPECT_EQ(rig.scheduler->state().status, LanSyncStatus::connected);
    } else {
      // The saved link still has the old address: an answer with the wrong certificate must not
      // overwrite it.
      EXPECT_EQ(now.address, QStringLiteral("127.0.0.1"));
      EXPECT_NE(rig.scheduler->state().status, LanSyncStatus::connected);
    }
    // At most once a minute.
    device.clock->advanceMillis(30000);
    (void)rig.runOnce();
    // Only 30 s have passed since the search, so a second one within the minute would show as 2.
    EXPECT_EQ(searches, 1);
  }
}

}  // namespace
}  // namespace pos::test

namespace pos::test {
namespace {

TEST(LeaveLinkedStore, RemovesLinkRowsAndSettingsOnlyWhenAllowed) {
  struct Case {
    const char* name;
    bool linked;
    // No value means the PC deleted the store and no password is asked for. An empty string is a
    // password that was given and is wrong, so it must not be taken for the first case.
    std::optional<QString> password;
    QString failure;  // empty: success
  };
  const QList<Case> cases = {
      {"host deleted the store", true, std::nullopt, {}},
      {"owner's password", true, QStringLiteral("right"), {}},
      {"wrong password", true, QStringLiteral("wrong"), QStringLiteral("LocalUserException(invalidCredentials)")},
      {"empty password", true, QString(), QStringLiteral("LocalUserException(invalidCredentials)")},
      {"not linked", false, std::nullopt, QStringLiteral("Not a linked store")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site device(QStringLiteral("A"));
    HostLink link{QStringLiteral("127.0.0.1"), 47321, QStringLiteral("t"), kStore, QStringLiteral("Shop"), {}, {}};
    ASSERT_TRUE(device.records->saveLink(link).isSuccess());
    // Values other than zero, so that the check for {0, 0} after leaving proves the cursor was
    // removed.
    ASSERT_TRUE(device.records->writeCursor(kStore, SyncCursor{5, 9}).isSuccess());
    QStringList deleted;
    bool ended = false;
    LeaveLinkedStoreDeps deps;
    deps.records = device.records;
    // The link is saved in each case, the "not linked" one included, so that refusal comes from
    // this answer and not from a missing record.
    deps.linkedStoreId = [&] { return c.linked ? std::optional<QString>(kStore) : std::nullopt; };
    deps.verifyOwnerPassword = [](const QString& p) { return QtFuture::makeReadyFuture(p == QLatin1String("right")); };
    deps.storeName = [](const QString&) { return std::optional<QString>(QStringLiteral("Shop")); };
    deps.deleteStoreData = [&](const QString& id) { deleted << id; };
    deps.endSession = [&] { ended = true; };
    const Result<Unit> r = await(leaveLinkedStore(deps, c.password));
    if (c.failure.isEmpty()) {
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
      EXPECT_EQ(deleted, QStringList{kStore});
      EXPECT_TRUE(ended);
      EXPECT_FALSE(device.records->pairedHostOf(kStore).has_value());
      EXPECT_EQ(device.records->readCursor(kStore), (SyncCursor{0, 0}));
      // The notice with the shop's name is left when the PC deleted the store, since the user did
      // not ask for that. An owner who leaves with the password gets none.
      EXPECT_EQ(device.prefs->getString(LanClient::kDeletedNoticeKey),
                c.password ? std::nullopt : std::optional<QString>(QStringLiteral("Shop")));
    } else {
      ASSERT_TRUE(r.isFailure());
      EXPECT_EQ(r.error().toString(), c.failure);
      // A refused request must change nothing: the store's data is not deleted and the link is
      // still there.
      EXPECT_TRUE(deleted.isEmpty());
      EXPECT_TRUE(device.records->pairedHostOf(kStore).has_value());
    }
  }
}

}  // namespace
}  // namespace pos::test
