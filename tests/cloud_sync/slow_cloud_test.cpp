// Sales in cloud mode against a slow, stalled, dropping or refusing cloud
// (the loopback stand-in behind the REST adapter): the sale is saved at once
// and the till's thread never waits for the cloud; every sale reaches the
// cloud once, after the replay if its send failed, and a product's stock
// moves once per sale.

#include "slow_cloud_fixture.h"

#include <QTimer>

#include "cloud/cloud_call.h"
#include "cloud/cloud_layout.h"
#include "cloud/cloud_sender.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/rest_http.h"
#include "sync/cloud/cloud_apply_rules.h"
#include "sync/cloud/cloud_pull_worker.h"
#include "sync/cloud/cloud_realtime_mirror.h"
#include "sync/cloud/sync_scheduler.h"
#include "cloud/transaction_remote_data_source.h"
#include "cloud_rest/rest_fixture.h"
#include "data/row_keys.h"
#include "sales/transaction_local_data_source.h"
#include "suppliers/supplier_repository.h"
#include "support/screen_support.h"

namespace pos::test {
namespace {

class SlowCloudSale : public SlowCloudFixture {
 protected:
  qint64 productInBoth(qint64 stock) {
    const qint64 id = addProduct(QStringLiteral("Milk"), stock);
    standIn.server().putDocument(documentRef(cloud_collection::kProduct, id),
                                 {{"id", id}, {"createdById", kStore}, {"name", "Milk"}, {"stock", stock}});
    return id;
  }
  qint64 cloudStock(qint64 product) {
    return standIn.server().document(documentRef(cloud_collection::kProduct, product))->value("stock").toLongLong();
  }
  qint64 queued() { return count(QStringLiteral("QueuedAction")); }

  CloudSender sender{queue};
};

TEST_F(SlowCloudSale, ASaleIsSavedAtOnceAndReachesTheCloudOnceWhateverTheCloudDoes) {
  struct Case {
    const char* what;
    std::function<void(CloudStandIn&)> disturb;
    bool sentFirstTime;
    bool cloudTakesItsTime = false;  // an instant refusal may come back before the first tick
  };
  const Case cases[] = {
      {"late by 300 ms", [](CloudStandIn& s) { s.delayNext(300, 2, QStringLiteral(":commit")); }, true, true},
      {"stalled", [](CloudStandIn& s) { s.stallNext(1, QStringLiteral(":commit")); }, false, true},
      {"dropped before the work", [](CloudStandIn& s) { s.dropNext(1, false, QStringLiteral(":commit")); }, false},
      {"dropped after the work", [](CloudStandIn& s) { s.dropNext(1, true, QStringLiteral(":commit")); }, false},
      {"refusing the token (401)", [](CloudStandIn& s) { s.failNext(401, 1, QStringLiteral(":batchGet")); }, false},
      {"too busy (429)", [](CloudStandIn& s) { s.failNext(429, 1, QStringLiteral(":batchGet")); }, false},
      {"failing (500)", [](CloudStandIn& s) { s.failNext(500, 1, QStringLiteral(":batchGet")); }, false},
      {"aborting every commit", [](CloudStandIn& s) { s.abortNextCommits(CloudTransaction::kMaxAttempts); }, false},
  };
  qsizetype made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 milk = productInBoth(10);
    c.disturb(standIn);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);

    const int before = sender.sentCount();
    const auto sold = CreateTransaction(repo).store(sale({line(milk, 2)}), QStringLiteral("0101-"));
    ASSERT_TRUE(sold.isSuccess()) << sold.error().toString().toStdString();
    // Saved and queued; its send is on its way, not done inside the sale.
    EXPECT_EQ(stockOf(milk), 8);
    EXPECT_GE(queued(), 1);
    EXPECT_FALSE(sender.idle());
    ASSERT_TRUE(waitFor([&] { return sender.idle(); }, 8000));
    if (c.cloudTakesItsTime) {
      EXPECT_GT(ticks, 0) << "the till's loop turned while the cloud answered";
    }
    EXPECT_EQ(sender.sentCount() - before, c.sentFirstTime ? 1 : 0);

    standIn.clearSwitches();
    rest::UiThreadCallsAllowed direct;  // the test replays in place
    const auto replayed = replayQueue(queue);
    EXPECT_EQ(replayed.failed, 0) << (replayed.failures.isEmpty()
                                          ? std::string()
                                          : replayed.failures[0].error.toString().toStdString());
    EXPECT_EQ(queued(), 0);
    EXPECT_TRUE(standIn.server().document(documentRef(cloud_collection::kTransaction, sold.data().id)).has_value());
    EXPECT_EQ(cloudStock(milk), 8) << "the sale moved the cloud's stock once";
    // Counted in the cloud's own data: each sale and its one line are there once.
    ++made;
    EXPECT_EQ(standIn.server().documents(cloud_collection::kTransaction).size(), made);
    EXPECT_EQ(standIn.server().documents(cloud_collection::kOrderedProduct).size(), made);
  }
}

// Twenty sales while the cloud stalls then comes back: all saved at once, all
// in the cloud once afterwards.
TEST_F(SlowCloudSale, SalesMadeDuringAStallAllReachTheCloudOnce) {
  const qint64 milk = productInBoth(100);
  standIn.stallNext(1, QStringLiteral(":batchGet"));
  QList<qint64> sold;
  for (int i = 0; i < 20; ++i) {
    const auto r = CreateTransaction(repo).store(sale({line(milk, 1)}), QStringLiteral("0101-"));
    ASSERT_TRUE(r.isSuccess());
    sold << r.data().id;
  }
  EXPECT_EQ(stockOf(milk), 80);
  ASSERT_TRUE(waitFor([&] { return sender.idle(); }, 15000));
  rest::UiThreadCallsAllowed direct;  // the test replays in place
  replayQueue(queue);
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(standIn.server().documents(cloud_collection::kTransaction).size(), 20);
  EXPECT_EQ(cloudStock(milk), 80);
}

// Closing the program while a sale's send and a page's read are stalled: it
// ends at once, not at the calls' 20 s deadline, nothing reads what went with
// it (the sanitizer would tell), and the next start sends the sale, once.
TEST_F(SlowCloudSale, ClosingWhileASendAndAReadAreStalledEndsAtOnceAndTheSaleGoesUpOnceAfter) {
  const qint64 milk = productInBoth(10);
  CloudOptions options = standIn.options();
  options.requestTimeoutMs = 20000;
  auto closingStore = std::make_unique<RestDocumentStore>(options, nullptr);
  auto closingQueue = std::make_unique<QueuedActionRepositoryImpl>(
      queueTable, *closingStore, [] { return true; }, syncedClock);
  auto closingSender = std::make_unique<CloudSender>(*closingQueue);
  CloudGate closingGate = gate;
  closingGate.queue = closingQueue.get();
  auto till = std::make_shared<TransactionRepositoryImpl>(closingGate, local);
  auto suppliers = std::make_unique<SupplierRepositoryImpl>(closingGate, std::make_shared<SupplierLocalDataSource>(db));
  int merged = 0;
  QObject screen;
  suppliers->cloudRefresh().listen(&screen, [&] { ++merged; });

  standIn.stallNext(1, QStringLiteral(":commit"));
  standIn.stallNext(1, QStringLiteral(":runQuery"));
  const int commits = standIn.requestCount(QStringLiteral(":commit"));
  const int queries = standIn.requestCount(QStringLiteral(":runQuery"));
  const auto sold = CreateTransaction(till).store(sale({line(milk, 2)}), QStringLiteral("0101-"));
  ASSERT_TRUE(sold.isSuccess()) << sold.error().toString().toStdString();
  ASSERT_TRUE(suppliers->getPage(kStore, std::nullopt, 50).isSuccess());
  ASSERT_TRUE(waitFor(
      [&] {
        return standIn.requestCount(QStringLiteral(":commit")) > commits &&
               standIn.requestCount(QStringLiteral(":runQuery")) > queries;
      },
      5000));
  ASSERT_FALSE(closingSender->idle());
  ASSERT_TRUE(suppliers->cloudRefresh().busy());

  QElapsedTimer closing;
  closing.start();
  stopCloudWork();  // the program's scope does this first when it closes
  closingSender.reset();
  suppliers.reset();
  till.reset();
  closingQueue.reset();
  closingStore.reset();
  EXPECT_LT(closing.elapsed(), 5000) << "closing waited for the stalled calls";
  // Every call ended (the pool is idle) and what it posted ran: a late answer,
  // had one been let through, would have landed.
  cloudCallPool().waitForDone();
  test::runPosted();
  EXPECT_EQ(merged, 0);
  EXPECT_EQ(queued(), 1) << "the unanswered sale stays queued";

  // The next start: the replay settles it, and the cloud has it once.
  standIn.clearSwitches();
  rest::UiThreadCallsAllowed direct;  // the test replays in place
  const auto replayed = replayQueue(queue);
  EXPECT_EQ(replayed.failed, 0);
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(standIn.server().documents(cloud_collection::kTransaction).size(), 1);
  EXPECT_EQ(standIn.server().documents(cloud_collection::kOrderedProduct).size(), 1);
  EXPECT_EQ(cloudStock(milk), 8) << "the sale moved the cloud's stock once";
}

// A sale made on another device, handed to the program's mirror: its lines
// are a cloud read, made on a worker; the sale lands here with them later,
// the till's loop turning meanwhile. A failed read applies nothing.
TEST_F(SlowCloudSale, AnIncomingSaleHasItsLinesReadOffTheTillsThread) {
  CloudApplyRules rules(db, queueTable, gate, store);
  ManualSyncScheduler scheduler;
  CloudRealtimeMirror mirror(store, *prefs, rules, scheduler);
  mirror.runBackfillsOffUiThread(true);
  int applied = 0;
  mirror.start(kStore, [&] { ++applied; });
  ASSERT_TRUE(waitFor([&] { return mirror.listenerCount() > 0; }, 8000));
  const qint64 milk = productInBoth(10);
  auto linesHere = [&](qint64 id) {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"OrderedProduct\" WHERE transactionId = ?"), {id})
        ->value(QStringLiteral("n"))
        .toLongLong();
  };
  for (const bool failing : {true, false}) {
    SCOPED_TRACE(failing ? "the line read fails" : "the line read is late");
    Transaction t = sale({line(milk, 2)});
    t.id = generateRowId();
    t.createdById = kStore;
    t.createdAt = t.updatedAt = QStringLiteral("2026-12-17T09:00:00.000");
    {
      rest::UiThreadCallsAllowed direct;  // the other device's write
      ASSERT_TRUE(TransactionRemoteDataSource(store).uploadWithLines(TransactionModel::fromEntity(t)).isSuccess());
    }
    const auto doc = standIn.server().document(documentRef(cloud_collection::kTransaction, t.id));
    ASSERT_TRUE(doc.has_value());
    DocumentSnapshot snapshot;
    snapshot.ref = documentRef(cloud_collection::kTransaction, t.id);
    snapshot.exists = true;
    snapshot.data = *doc;
    // Every query fails, the listeners' polls as well as the lines' read; or
    // the next few are late (a late one for every poll would pass the reads' deadline).
    if (failing)
      standIn.failNext(500, 1000, QStringLiteral(":runQuery"));
    else
      standIn.delayNext(300, 3, QStringLiteral(":runQuery"));
    const int appliedBefore = applied;
    QElapsedTimer answered;
    answered.start();
    EXPECT_EQ(mirror.applyBatch(kStore, cloud_collection::kTransaction,
                                {DocumentChange{DocumentChangeType::added, snapshot}}, true),
              0);
    EXPECT_LT(answered.elapsed(), 250) << "the mirror waited for the lines";
    EXPECT_EQ(linesHere(t.id), 0);
    if (failing) {
      // The known point: the lines' read (and its retries) ended and its answer ran.
      cloudCallPool().waitForDone();
      test::runPosted();
      EXPECT_FALSE(db.selectOne(QStringLiteral("SELECT id FROM \"Transaction\" WHERE id = ?"), {t.id}).has_value());
      EXPECT_EQ(applied, appliedBefore);
    } else {
      ASSERT_TRUE(waitFor([&] { return linesHere(t.id) == 1; }, 8000));
      EXPECT_GT(applied, appliedBefore);
    }
    standIn.clearSwitches();
  }
  mirror.stop();
  // A poll's lines read may still run on the pool: it ends before the rules it
  // reads through go, as the program's scope ends cloud work before its stores.
  stopCloudWork();
}

// The pulls run on a cloud worker with a connection of their own: the till's
// loop turns and its writes go on while the cloud answers, a pull that fails
// or meets the file held by a long write changes nothing and the next one
// brings the rows, with ids above 2^53 whole.
TEST_F(SlowCloudSale, PullsRunOffTheTillsThreadAndTheNextOneMendsAFailedOne) {
  struct Case {
    const char* what;
    std::function<void(CloudStandIn&)> disturb;
    std::optional<bool> pulledFirstTime;  // none: either (a stalled read may be read again)
    bool holdFile = false;
    // Only a late cloud keeps the pull out long enough for the till's timer to
    // fire; a refusal may come back within one tick.
    bool slow = false;
  };
  const Case cases[] = {
      {"late by 300 ms", [](CloudStandIn& s) { s.delayNext(300, 4, QStringLiteral(":runQuery")); }, true, false, true},
      {"stalled", [](CloudStandIn& s) { s.stallNext(1, QStringLiteral(":runQuery")); }, std::nullopt, false, true},
      {"failing (500)", [](CloudStandIn& s) { s.failNext(500, 5, QStringLiteral(":runQuery")); }, false},
      {"the file held by a long write", [](CloudStandIn&) {}, false, true},
  };
  CloudPullWorker worker(db.filePath(), store, syncedClock);
  PullSet productsOnly;
  productsOnly.products = true;
  qint64 wide = (qint64{1} << 53) + 1;
  QSet<qint64> used;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A generated id and the next one, neither used by an earlier case.
    qint64 generated = generateRowId();
    while (used.contains(generated) || used.contains(generated + 1)) generated = generateRowId();
    const QList<qint64> ids{wide++, generated, generated + 1};
    // The till's own next row (the product sold meanwhile) must not take the
    // neighbour: ids made in one millisecond follow each other.
    while (generateRowId() <= generated + 1) {
    }
    for (qint64 id : ids) used.insert(id);
    for (qint64 id : ids)
      standIn.server().putDocument(documentRef(cloud_collection::kProduct, id),
                                   {{"id", id}, {"createdById", kStore}, {"name", "Tea"}, {"stock", 3}});
    auto pulledRows = [&] {
      int n = 0;
      for (qint64 id : ids) {
        const auto row = db.selectOne(QStringLiteral("SELECT id FROM \"Product\" WHERE id = ?"), {id});
        if (row && row->value(QStringLiteral("id")).toLongLong() == id) ++n;
      }
      return n;
    };
    c.disturb(standIn);
    std::optional<LongWrite> hold;
    if (c.holdFile) {
      hold.emplace(db.filePath());
      hold->begin();
    }
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    std::optional<PullResults> got;
    QObject context;
    worker.run(&context, kStore, productsOnly, true, [&](const PullResults& r) { got = r; });
    EXPECT_FALSE(got.has_value()) << "the pull did not run in place";
    if (!c.holdFile) {
      EXPECT_NO_THROW(addProduct(QStringLiteral("Sold meanwhile"), 1)) << "the till writes meanwhile";
    }
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }, 8000));
    if (c.slow) {
      EXPECT_GT(ticks, 0) << "the till's loop turned while the cloud answered";
    }
    hold.reset();
    ASSERT_TRUE(got->products.has_value());
    if (c.pulledFirstTime) {
      EXPECT_EQ(pulledRows(), *c.pulledFirstTime ? 3 : 0);
    }

    standIn.clearSwitches();
    got.reset();
    worker.run(&context, kStore, productsOnly, true, [&](const PullResults& r) { got = r; });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }, 8000));
    ASSERT_TRUE(got->products.has_value() && got->products->isSuccess());
    EXPECT_EQ(pulledRows(), 3) << "the next pull brings every row, ids whole";
  }
}

// A sale here that the cloud lacks goes up again only when the cloud says it
// was never deleted: an unreadable deletion marker leaves it here, unsent.
TEST_F(SlowCloudSale, APulledSaleTheCloudLacksGoesUpOnlyWhenItsMarkerWasRead) {
  struct Case {
    const char* what;
    std::function<void(CloudStandIn&, qint64)> arrange;
    bool uploaded;
    bool keptHere;
  };
  const Case cases[] = {
      {"no marker", [](CloudStandIn&, qint64) {}, true, true},
      {"marker there",
       [](CloudStandIn& s, qint64 id) {
         s.server().putDocument(
             cloudDeletionMarker(cloud_collection::kTransaction, id),
             {{"collection", "Transaction"}, {"docId", QString::number(id)}, {"createdById", kStore}});
       },
       false, false},
      {"marker unreadable (500)", [](CloudStandIn& s, qint64) { s.failNext(500, 1000, QStringLiteral("/Deleted/")); },
       false, true},
  };
  CloudPullWorker worker(db.filePath(), store, syncedClock);
  PullSet salesOnly;
  salesOnly.sales = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A realistic id, and its neighbour kept in the cloud so the pull has rows on both sides.
    const qint64 id = generateRowId();
    TransactionModel here;
    here.id = id;
    here.createdById = kStore;
    here.paymentMethod = QStringLiteral("cash");
    here.createdAt = here.updatedAt = QStringLiteral("2026-01-10T10:00:00.000");
    here.orderedProducts = QList<OrderedProductModel>{};
    ASSERT_TRUE(TransactionLocalDataSource(db).saveFromCloud(here).isSuccess());
    c.arrange(standIn, id);
    const int commitsBefore = standIn.requestCount(QStringLiteral(":commit"));

    std::optional<PullResults> got;
    QObject context;
    worker.run(&context, kStore, salesOnly, true, [&](const PullResults& r) { got = r; });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }, 8000));
    standIn.clearSwitches();
    ASSERT_TRUE(got->sales.has_value() && got->sales->isSuccess());
    EXPECT_EQ(standIn.server().document(documentRef(cloud_collection::kTransaction, id)).has_value(), c.uploaded);
    EXPECT_EQ(standIn.requestCount(QStringLiteral(":commit")) - commitsBefore, c.uploaded ? 1 : 0);
    EXPECT_EQ(db.selectOne(QStringLiteral("SELECT id FROM \"Transaction\" WHERE id = ?"), {id}).has_value(),
              c.keptHere);
  }
}

}  // namespace
}  // namespace pos::test
