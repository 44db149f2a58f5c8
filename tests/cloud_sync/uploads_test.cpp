// Uploads of the rows that travel by their uploaded flag.

#include "cloud_sync/sync_fixture.h"

#include "sync/cloud/cloud_pull_worker.h"
#include "sync/cloud/cloud_uploads.h"
#include "cloud_sync/recording_store.h"
#include "data/db/row_sql.h"

namespace pos::test {
namespace {

// Seeds rows whose uploaded flag is 0 straight into the database, runs an upload, and compares the
// page sizes the uploader reports, the commits noted by the recording store and the rows still
// flagged 0. The uploader asks for `online` through a lambda, so a test can flip the connection
// between two calls. The last test leaves this uploader aside and drives CloudPullWorker, whose
// answer arrives later and has to be waited for.
class UploadsTest : public SyncFixture {
 protected:
  // Ids run from firstId to firstId + n - 1, so two calls in one test need ranges that stay apart,
  // such as 1 to 1000 and 5000 to 5004.
  void movements(int n, qint64 firstId, const QString& owner) {
    db.transaction([&] {
      for (int i = 0; i < n; ++i) {
        StockMovementModel m;
        m.id = firstId + i;
        m.productId = 1;
        m.quantity = -1;
        m.createdById = owner;
        m.createdAt = m.updatedAt = QStringLiteral("2024-06-01T10:00:00.000");
        insertRowMap(db, QStringLiteral("StockMovement"), m.toMapWithUploaded(false));
      }
    });
  }
  // The lines all belong to count 1, so n has to be at least 1 for them to have a parent. Line ids
  // start at 1000: with linesN = 120 the last one is 1119.
  void counts(int n, int linesN) {
    db.transaction([&] {
      for (int i = 0; i < n; ++i) {
        InventoryCountModel c;
        c.id = 1 + i;
        c.createdById = kOwner;
        c.createdAt = c.updatedAt = QStringLiteral("2024-06-01T10:00:00.000");
        insertRowMap(db, QStringLiteral("InventoryCount"), c.toMapWithUploaded(false));
      }
      for (int i = 0; i < linesN; ++i) {
        InventoryLineModel l;
        l.id = 1000 + i;
        l.countId = 1;
        l.productId = 1 + i;
        l.createdById = kOwner;
        l.createdAt = l.updatedAt = QStringLiteral("2024-06-01T10:00:00.000");
        insertRowMap(db, QStringLiteral("InventoryLine"), l.toMapWithUploaded(false));
      }
    });
  }
  // The table name goes into the SQL text because a bound parameter cannot stand for an
  // identifier. COUNT(*) without GROUP BY gives one row even when nothing matches, so there is a
  // row to dereference.
  qint64 unsent(const QString& table) {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\" WHERE uploaded = 0").arg(table))
        ->value(QStringLiteral("n"))
        .toLongLong();
  }

  // Members are initialised in the order they are declared, and uploads is built from this one, so
  // it has to stay above it.
  RecordingStore recording{store};
  CloudUploads uploads{db, recording, [this] { return online; }};
};

TEST_F(UploadsTest, AThousandMovementsGoAsPagesOf400And400And200AndOthersRowsStay) {
  movements(1000, 1, kOwner);
  movements(5, 5000, QStringLiteral("store-B"));
  const auto r = uploads.uploadStockMovements(kOwner);
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.data(), 1000);
  // 1000 rows fill two pages of 400 and leave 200. The same list in recording.commits shows one
  // commit for each page.
  EXPECT_EQ(uploads.pageSizes(), (QList<int>{400, 400, 200}));
  EXPECT_EQ(recording.commits, (QList<int>{400, 400, 200}));
  EXPECT_EQ(unsent(QStringLiteral("StockMovement")), 5);
  const auto doc = cloud(QStringLiteral("StockMovement"), QStringLiteral("1000"));
  ASSERT_TRUE(doc);
  // The flag is this device's own bookkeeping and must not travel, while the sync stamp is added
  // on the way up.
  EXPECT_FALSE(doc->contains(QStringLiteral("uploaded")));
  EXPECT_TRUE(doc->value(kSyncedAtField).isValid());
  EXPECT_FALSE(cloud(QStringLiteral("StockMovement"), QStringLiteral("5000")));
}

TEST_F(UploadsTest, CountsAndLinesShareAPageOf400ThenTheRestOfTheLines) {
  counts(350, 120);
  const auto r = uploads.uploadInventoryCounts(kOwner);
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.data(), 470);
  // 350 counts leave room for 50 lines in the first page, and the other 70 lines make the second:
  // 400 + 70 = 470.
  EXPECT_EQ(uploads.pageSizes(), (QList<int>{400, 70}));
  EXPECT_EQ(recording.commits, (QList<int>{400, 70}));
  EXPECT_EQ(unsent(QStringLiteral("InventoryLine")) + unsent(QStringLiteral("InventoryCount")), 0);
  EXPECT_TRUE(cloud(QStringLiteral("InventoryLine"), QStringLiteral("1119")));
}

TEST_F(UploadsTest, ACountEditedBetweenReadAndMarkStaysUnsent) {
  counts(2, 1);
  // The hook moves updatedAt after count 2 was read for the upload. Marking that row as sent would
  // strand the edit here, since the cloud got the older content.
  uploads.inventoryLocal().beforeMark = [&] {
    db.run(QStringLiteral("UPDATE \"InventoryCount\" SET \"updatedAt\" = '2024-06-02T09:00:00.000' WHERE id = 2"));
  };
  ASSERT_TRUE(uploads.uploadInventoryCounts(kOwner).isSuccess());
  EXPECT_EQ(unsent(QStringLiteral("InventoryCount")), 1);
  EXPECT_EQ(
      db.selectOne(QStringLiteral("SELECT id FROM \"InventoryCount\" WHERE uploaded = 0"))->value(QStringLiteral("id")),
      2);
  // The line of the same page is still marked, so the guard works row by row and does not hold
  // back the whole page.
  EXPECT_EQ(unsent(QStringLiteral("InventoryLine")), 0);
}

TEST_F(UploadsTest, OfflineReadsNothingAndAFailedFirstPageIsAFailure) {
  movements(3, 1, kOwner);
  online = false;
  EXPECT_EQ(uploads.uploadStockMovements(kOwner).data(), 0);
  EXPECT_TRUE(recording.commits.isEmpty());
  online = true;
  // The fault is armed before the cash counts on purpose: an upload with nothing to send makes no
  // commit, so the fault is still there for the movements.
  server->failNext(CloudOp::commit, cloud_code::kUnavailable);
  EXPECT_TRUE(uploads.uploadCashCounts(kOwner).isSuccess());  // nothing to send
  EXPECT_TRUE(uploads.uploadStockMovements(kOwner).isFailure());
  EXPECT_EQ(unsent(QStringLiteral("StockMovement")), 3);
}

// The program's uploads run on the pull worker with a connection of their
// own: nothing goes up in place, and a refused page stays for the next run.
TEST_F(UploadsTest, OnThePullWorkerRowsGoUpLaterAndARefusedPageStays) {
  CloudPullWorker worker(db.filePath(), store, syncedClock);
  PullSet up;
  up.uploads = true;
  struct Case {
    const char* what;
    bool refused;
  };
  // The rows of the first round stay in the table, so the second round needs fresh ids: 1 to 3,
  // then 4 to 6.
  qint64 firstId = 1;
  for (const Case c : {Case{"the cloud takes them", false}, Case{"the cloud refuses the page", true}}) {
    SCOPED_TRACE(c.what);
    movements(3, firstId, kOwner);
    firstId += 3;
    if (c.refused) server->failNext(CloudOp::commit, cloud_code::kUnavailable, 1);
    // The callback writes to this variable by reference, so the round has to wait for the answer
    // before the variable goes out of scope.
    bool answered = false;
    QObject context;
    worker.run(&context, kOwner, up, true, [&](const PullResults&) { answered = true; });
    EXPECT_FALSE(answered) << "the run did not happen in place";
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    // After a refusal 3 rows are unsent and not 6, because the rows of the first round were
    // already marked.
    EXPECT_EQ(unsent(QStringLiteral("StockMovement")), c.refused ? 3 : 0);
    server->clearFaults();
    if (c.refused) {
      answered = false;
      worker.run(&context, kOwner, up, true, [&](const PullResults&) { answered = true; });
      ASSERT_TRUE(waitUntil([&] { return answered; }));
      EXPECT_EQ(unsent(QStringLiteral("StockMovement")), 0) << "the next run sends the page";
    }
  }
  // 3 + 3 documents: sending the refused page again added no duplicates.
  EXPECT_EQ(server->documents(cloud_collection::kStockMovement).size(), 6);
}

}  // namespace
}  // namespace pos::test
