// A device and the store PC over TLS on 127.0.0.1: push, pull, what the host
// refuses coming back, the owner permit, and a device whose change numbers
// start again.

#include "sync_fixture.h"

namespace pos::test {
namespace {

// Links a device to a store PC and follows changes both ways. SetUp ends with a first sync, so
// each test starts with product 1, stock 10, on both sides. A test then changes rows on either
// side, calls sync on the device and compares the rows, the change log and the saved cursor. The
// later tests put a fresh database, or a host that has seen higher numbers, behind the same device
// identity, where change numbers and cursor no longer agree.
class LinkedSync : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<HostSite>();
    host->addProduct(1, QStringLiteral("Tea"), 10);
    device = std::make_unique<DeviceSite>(QStringLiteral("A"), *host, QStringLiteral("token-a"));
    ASSERT_TRUE(device->sync().isSuccess());
  }
  // Counts from the creation of the device, the sync in SetUp included, so a test has to compare
  // with an earlier count.
  qint64 pushes() const { return device->sent.count(QStringLiteral("POST /api/sync/push")); }

  // Declared before the device, which is built on it, so the device is destroyed first.
  std::unique_ptr<HostSite> host;
  std::unique_ptr<DeviceSite> device;
};

TEST_F(LinkedSync, PullBringsTheStoreAndPushTrimsTheLog) {
  ASSERT_TRUE(device->row(QStringLiteral("Product"), 1).has_value());
  device->sell(100, 1, 2);
  auto r = device->sync();
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  // One sale makes three changes in the log, so pushedCount is higher than the number of sales.
  EXPECT_EQ(r.data().pushedCount, 3);
  // The log is empty once the host has acknowledged everything, and maxSeq is then 0.
  EXPECT_EQ(device->log->maxSeq(), 0);
  EXPECT_EQ(host->row(QStringLiteral("Product"), 1)->value(QStringLiteral("stock")).toLongLong(), 8);
  EXPECT_TRUE(host->row(QStringLiteral("Transaction"), 100).has_value());
  EXPECT_EQ(device->syncedRows(), host->syncedRows());
}

TEST_F(LinkedSync, ManyChangesGoInBatchesOf2000InOneRun) {
  device->db.transaction([&] {
    for (int i = 0; i < 2500; ++i)
      device->run(QStringLiteral("INSERT INTO \"Category\" (id, createdById, name) VALUES (?, ?, 'c')"),
                  {1000 + i, kStore});
  });
  const qint64 before = pushes();
  auto r = device->sync();
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  // 2500 changes go as 2000 and then 500, both within the one sync call.
  EXPECT_EQ(pushes() - before, 2);
  EXPECT_EQ(r.data().pushedCount, 2500);
  // Counting from 0 covers the whole log, whatever the cursor says.
  EXPECT_EQ(device->log->pendingCounts(0), (PendingCounts{0, 0}));
  EXPECT_EQ(host->integer(QStringLiteral("SELECT COUNT(*) FROM \"Category\"")), 2500);
}

TEST_F(LinkedSync, SlowDeviceClockIsCorrectedBeforeTheNewerEditWins) {
  const QDateTime hostNow = host->clock->nowLocal();
  host->run(QStringLiteral("UPDATE \"Product\" SET name = 'PC name', updatedAt = ? WHERE id = 1"),
            {iso(hostNow.addSecs(-60))});
  // The device clock is 300 s slow and the edit was made 30 s ago, so it is stamped 330 s before
  // the host's time. Compared as it stands it would lose to the PC's edit at 60 s before.
  device->clock->setLocal(hostNow.addSecs(-300 - 30));
  device->run(QStringLiteral("UPDATE \"Product\" SET name = 'Phone name', updatedAt = ? WHERE id = 1"),
              {iso(device->clock->nowLocal())});
  // The 30 s since the edit pass, which leaves the clock 300 s behind when the sync runs. Adding
  // 300 s puts the phone's edit at 30 s before the host's time, newer than the PC's.
  device->clock->setLocal(hostNow.addSecs(-300));
  ASSERT_TRUE(device->sync().isSuccess());
  EXPECT_EQ(host->row(QStringLiteral("Product"), 1)->value(QStringLiteral("name")).toString(),
            QStringLiteral("Phone name"));
}

TEST_F(LinkedSync, DeletedSaleComesBackOnTheNextPull) {
  host->sell(50, 1, 1);
  ASSERT_TRUE(device->sync().isSuccess());
  device->run(QStringLiteral("DELETE FROM \"OrderedProduct\" WHERE id = 50"));
  device->run(QStringLiteral("DELETE FROM \"Transaction\" WHERE id = 50"));
  ASSERT_TRUE(device->sync().isSuccess());
  // A device cannot delete a sale of the store: the host keeps its row, and the same sync gives
  // the device back the sale and its product line.
  EXPECT_TRUE(host->row(QStringLiteral("Transaction"), 50).has_value());
  EXPECT_TRUE(device->row(QStringLiteral("Transaction"), 50).has_value());
  EXPECT_TRUE(device->row(QStringLiteral("OrderedProduct"), 50).has_value());
}

TEST_F(LinkedSync, SellerMadeWithoutPermitIsRemovedWithPermitKept) {
  auto addSeller = [&](const QString& id, const QString& name) {
    device->run(QStringLiteral("INSERT INTO \"LocalUser\" (id, storeId, username, displayName, passwordHash, salt, "
                               "iterations) VALUES (?, ?, ?, ?, 'h', 's', 1)"),
                {id, kStore, name, name});
  };
  // No permit is saved yet, so the host refuses the new seller. The device has to drop its row
  // too, or the two sides would stay different.
  addSeller(QStringLiteral("u1"), QStringLiteral("sam"));
  ASSERT_TRUE(device->sync().isSuccess());
  EXPECT_FALSE(host->row(QStringLiteral("LocalUser"), QStringLiteral("u1")).has_value());
  EXPECT_FALSE(device->row(QStringLiteral("LocalUser"), QStringLiteral("u1")).has_value());

  // The permit has to match on both sides: the host accepts this text and the device holds the
  // same one to send.
  host->acceptedPermit = QStringLiteral("permit-1");
  ASSERT_TRUE(device->permits->save(kStore, QStringLiteral("permit-1")).isSuccess());
  addSeller(QStringLiteral("u2"), QStringLiteral("ann"));
  ASSERT_TRUE(device->sync().isSuccess());
  EXPECT_TRUE(host->row(QStringLiteral("LocalUser"), QStringLiteral("u2")).has_value());
  // An accepted owner edit leaves exactly one entry in the host's device log.
  EXPECT_EQ(
      host->integer(QStringLiteral("SELECT COUNT(*) FROM \"DeviceLog\" WHERE action = 'ownerEdit' AND rowKey = 'u2'")),
      1);
}

TEST_F(LinkedSync, ChangedOwnerPasswordRevokesThePermitOnTheNextPush) {
  ASSERT_TRUE(device->permits->save(kStore, QStringLiteral("permit-1")).isSuccess());
  host->acceptedPermit.reset();  // the owner's password changed: the permit no longer holds
  // An ordinary sale is enough to find out that the permit is void. The sale itself needs no
  // permit, so it still arrives and the sync succeeds.
  device->sell(101, 1, 1);
  auto r = device->sync();
  ASSERT_TRUE(r.isSuccess());
  EXPECT_TRUE(r.data().permitRevoked);
  EXPECT_FALSE(device->permits->ownerPermit(kStore).has_value());
  EXPECT_TRUE(host->row(QStringLiteral("Transaction"), 101).has_value());
}

// ---- numbering that starts again ----

TEST_F(LinkedSync, RecreatedDatabaseLosesNoSale) {
  for (int i = 0; i < 5; ++i) device->sell(200 + i, 1, 1);
  ASSERT_TRUE(device->sync().isSuccess());
  // Five sales of three changes each carry the cursor past 10, above the few numbers the new
  // database will use.
  const qint64 hostSeen = device->records->readCursor(kStore).pushed;
  ASSERT_GT(hostSeen, 10);

  // Same device, same preferences (cursor), a new database.
  auto fresh = std::make_unique<DeviceSite>(QStringLiteral("A2"), *host, QStringLiteral("token-a2"));
  // The order matters: LanClient is built on the shared preferences, and the runner on that
  // client. A runner made earlier would go on using the cursor of the discarded preferences.
  fresh->prefs = device->prefs;
  fresh->records = std::make_shared<LanClient>(fresh->prefs, fresh->secrets, fresh->permits, fresh->clock);
  fresh->runner = std::make_unique<LanSyncRunner>(fresh->log, fresh->records, fresh->permits,
                                                  clientTransport(&fresh->api), fresh->clock);
  fresh->link = device->link;  // the device's own token: the host knows its lastPushSeq
  fresh->addProduct(1, QStringLiteral("Tea"), 5);
  // Adding the product is itself logged. Trimming it leaves only the two sales to push, as if the
  // product had come from the host.
  fresh->log->trimUpTo(fresh->log->maxSeq());
  fresh->sell(300, 1, 1);
  fresh->sell(301, 1, 1);
  auto r = fresh->sync();
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  // The new sales have numbers at or below the old cursor and would pass for already sent. The run
  // has to notice this and give them new numbers.
  EXPECT_TRUE(r.data().renumbered);
  EXPECT_TRUE(host->row(QStringLiteral("Transaction"), 300).has_value());
  EXPECT_TRUE(host->row(QStringLiteral("Transaction"), 301).has_value());
  // 10 less the five old sales and the two new ones is 3. A lost sale would leave more, one
  // applied twice less.
  EXPECT_EQ(host->row(QStringLiteral("Product"), 1)->value(QStringLiteral("stock")).toLongLong(), 10 - 5 - 2);
  EXPECT_EQ(fresh->log->pendingCounts(fresh->records->readCursor(kStore).pushed), (PendingCounts{0, 0}));
}

TEST_F(LinkedSync, LinkedAgainWithSnapshotLosesNoSale) {
  for (int i = 0; i < 5; ++i) device->sell(200 + i, 1, 1);
  ASSERT_TRUE(device->sync().isSuccess());

  // A new database linked again: cursors as the link sets them, and the mark.
  auto fresh = std::make_unique<DeviceSite>(QStringLiteral("A3"), *host, QStringLiteral("token-a3"));
  fresh->link = device->link;
  ASSERT_TRUE(fresh->records->saveLink(fresh->link).isSuccess());
  fresh->runner = std::make_unique<LanSyncRunner>(fresh->log, fresh->records, fresh->permits,
                                                  clientTransport(&fresh->api), fresh->clock);
  fresh->addProduct(1, QStringLiteral("Tea"), 5);
  fresh->log->trimUpTo(fresh->log->maxSeq());
  // Written after the trim and before the sale, so the sale is the only change still to be pushed.
  ASSERT_TRUE(fresh->records->writeCursor(kStore, SyncCursor{fresh->log->maxSeq(), 0}).isSuccess());
  // The host still remembers the numbers of the earlier database for this token, so the fresh
  // cursor says nothing about what it has seen. The mark records that.
  ASSERT_TRUE(markSyncPositionUnknown(*fresh->prefs, kStore).isSuccess());
  fresh->sell(400, 1, 2);
  auto r = fresh->sync();
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  EXPECT_TRUE(host->row(QStringLiteral("Transaction"), 400).has_value());
  EXPECT_EQ(host->row(QStringLiteral("Product"), 1)->value(QStringLiteral("stock")).toLongLong(), 10 - 5 - 2);
  // A successful sync clears the mark, so the next run can rely on the cursor again.
  EXPECT_FALSE(isSyncPositionUnknown(*fresh->prefs, kStore));
}

TEST_F(LinkedSync, ReplyAboveTheBatchIsNeverTrimmed) {
  // The host already saw numbers up to 1000 from this device.
  host->run(QStringLiteral("INSERT OR REPLACE INTO \"SyncDevice\" (deviceId, lastPushSeq) VALUES ('A', 1000)"));
  // The sale gets numbers far below 1000. If the host's answer of 1000 were taken as an
  // acknowledgement, the log would be trimmed and the sale lost.
  device->sell(500, 1, 1);
  auto r = device->sync();
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  EXPECT_TRUE(r.data().renumbered);
  EXPECT_TRUE(host->row(QStringLiteral("Transaction"), 500).has_value());
  // The changes were sent again with numbers above 1000, so the cursor ends beyond what the host
  // had seen.
  EXPECT_GT(device->records->readCursor(kStore).pushed, 1000);
}

}  // namespace
}  // namespace pos::test
