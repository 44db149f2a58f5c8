// A full reset of a cloud store followed by the import of its own backup, seen
// from a second device that starts fresh on the same cloud: it must receive
// the restored rows, not delete them again because of the reset's tombstones.

#include "store_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "cloud/cloud_gate.h"
#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "sync/cloud/cloud_apply_rules.h"
#include "sync/cloud/cloud_realtime_mirror.h"
#include "sync/cloud/sync_scheduler.h"
#include "data/platform/preferences_store.h"
#include "sync/store_data/cloud_store_data_sync.h"
#include "sync/store_data/store_export_file.h"
#include "sync/store_data/store_transfer.h"

namespace pos::test {
namespace {

// Fills a store on device A, exports it, wipes it through a cloud-mode delete and imports the
// backup through the same context, so that one in-process cloud holds both the deletion records
// and the restored documents. A second device with an empty database then starts its mirror on
// that cloud, and its row counts are compared with those taken before the wipe. The order carries
// the test: the counts come before the reset, and device B is created only after the import has
// settled, so it meets the tombstones and the restored rows together.
const QString kRestoreStore = QStringLiteral("store-A");

// A second device of the store: its own database and a mirror over the same cloud.
struct FreshDevice {
  explicit FreshDevice(std::shared_ptr<InProcessCloudServer> server) : store(std::move(server), QStringLiteral("B")) {
    EXPECT_TRUE(dir.isValid());
    EXPECT_TRUE(db.openAt(dir.filePath(QStringLiteral("b.db"))).isSuccess());
    clock->setCloudModeActive(true);
  }
  // Stops the mirror while the store, rules and scheduler it was built over still exist.
  ~FreshDevice() { mirror.stop(); }
  qint64 count(const QString& table) {
    // COUNT(*) gives one row even for an empty table, so the result can be dereferenced. There is
    // no store filter: B's database starts empty, so whatever is in it came from the cloud.
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\"").arg(table))
        ->value(QStringLiteral("n"))
        .toLongLong();
  }

  // Members are built from top to bottom and destroyed in reverse. The folder comes first so that
  // it outlives the database file inside it, and the mirror last because it takes the store,
  // preferences, rules and scheduler.
  QTemporaryDir dir;
  AppDatabase db;
  InProcessCloudStore store;
  std::shared_ptr<SyncedClock> clock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource table{db};
  QueuedActionRepositoryImpl queue{table, store, [] { return true; }, clock};
  // The second lambda reads mirror, which is declared further down, so it must not be called
  // before the whole struct is built.
  CloudGate gate{[] { return true; }, [this] { return mirror.isLive(); }, &queue, clock};
  CloudApplyRules rules{db, table, gate, store};
  ManualSyncScheduler scheduler;
  InMemoryPreferences prefs;
  CloudRealtimeMirror mirror{store, prefs, rules, scheduler};
};

class StoreRestoreTwoDevicesTest : public StoreFixture {};

TEST_F(StoreRestoreTwoDevicesTest, AFreshDeviceKeepsWhatTheBackupRestoredAfterAReset) {
  auto server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore storeA(server, QStringLiteral("A"));
  CloudStoreDataSync sync([&]() -> CloudDocumentStore& { return storeA; });
  InMemoryPreferences prefs;
  StoreTransferContext context;
  context.db = &db;
  context.storeId = kRestoreStore;
  context.cloudMode = true;
  context.cloud = &sync;
  context.preferences = &prefs;

  fillStore(kRestoreStore, 1000);
  const StoreExportMap exported = StoreDataService::exportStore(db, everyStoreDataPart(), kRestoreStore, std::nullopt);
  const auto backup = copyStoreSnapshot(exported);
  ASSERT_TRUE(backup.isSuccess());
  // What the mirror brings a fresh device (sales come through the pulls).
  const QStringList tables = {
      QStringLiteral("Supplier"),  QStringLiteral("Category"),      QStringLiteral("Expense"),
      QStringLiteral("Purchase"),  QStringLiteral("StockMovement"), QStringLiteral("InventoryCount"),
      QStringLiteral("CashCount"), QStringLiteral("Product"),       QStringLiteral("Customer")};
  QMap<QString, qint64> before;
  for (const QString& t : tables) before.insert(t, owned(t, kRestoreStore));

  ASSERT_TRUE(settled(deleteStoreParts(context, everyStoreDataPart())).isSuccess());
  // Without deletion records in the cloud, the second device would have nothing to wrongly apply
  // and the test would prove nothing.
  ASSERT_FALSE(server->documents(cloud_collection::kDeleted).isEmpty());
  const StoreImportPlan plan = StoreDataService::planImport(db, backup.data(), everyStoreDataPart(), true, kRestoreStore);
  ASSERT_TRUE(settled(pushAndWritePlan(context, plan)).isSuccess());
  // Device A is checked first, so that a wrong count on B points to the mirror and not to the
  // import.
  for (const QString& t : tables) ASSERT_EQ(owned(t, kRestoreStore), before.value(t)) << t.toStdString();

  FreshDevice b(server);
  b.mirror.start(kRestoreStore);
  QElapsedTimer waited;
  waited.start();
  while (!b.mirror.isLive() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(b.mirror.isLive());
  // Going live does not end the test: these extra rounds let events that are still pending, such
  // as a late deletion, reach B before its rows are counted.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  for (const QString& t : tables) EXPECT_EQ(b.count(t), before.value(t)) << t.toStdString();
}

}  // namespace
}  // namespace pos::test
