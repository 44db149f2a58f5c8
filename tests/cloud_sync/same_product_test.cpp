// Two tills of one store, each signed in with the user's ID token, sell the
// same product at once against the REST stand-in (which refuses read-write
// transactions, as the service does). The race is made certain: the second
// till's whole sale lands between the first till's reads and its commit. The
// first till's commit is refused for the changed product, its sale runs
// again on the new stock, and the cloud and both tills end with the stock
// minus both sales, each sale in the cloud once.

#include "cloud_sync/sync_fixture.h"

#include <QTemporaryDir>

#include "catalog/product_local_data_source.h"
#include "cloud/cloud_gate.h"
#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_auth.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/rest/rest_cloud_auth.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/rest_http.h"
#include "sync/cloud/cloud_pulls.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"
#include "cloud_sync/recording_store.h"
#include "data/db/app_database.h"
#include "data/entities/transaction.h"
#include "data/platform/secrets_store.h"
#include "data/row_keys.h"
#include "data/synced_clock.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"

namespace pos::test {
namespace {

struct Till {
  explicit Till(CloudStandIn& standIn)
      : auth(std::make_shared<RestCloudAuth>(standIn.options(), std::make_shared<InMemorySecrets>())),
        adapter(standIn.options(), auth) {
    EXPECT_TRUE(dir.isValid());
    EXPECT_TRUE(db.openAt(dir.filePath(QStringLiteral("till.db"))).isSuccess());
    EXPECT_TRUE(
        auth->signInWithEmailAndPassword(QStringLiteral("owner@shop.dz"), QStringLiteral("secret-pass")).isSuccess());
    syncedClock->setCloudModeActive(true);
  }

  qint64 stock(qint64 product) {
    return db.selectOne(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = ?"), {product})
        ->value(QStringLiteral("stock"))
        .toLongLong();
  }
  // A sale of one line, made while the till cannot reach the cloud: it waits in the queue.
  qint64 sell(qint64 product, qint64 quantity) {
    Transaction t;
    t.id = generateRowId();
    t.paymentMethod = QStringLiteral("cash");
    t.createdById = auth->currentUser()->uid;  // the store is its signed-in user
    OrderedProduct line;
    line.productId = product;
    line.quantity = quantity;
    line.price = line.retailPrice = 100;
    line.name = QStringLiteral("Milk");
    t.orderedProducts = QList<OrderedProduct>{line};
    t.totalAmount = t.receivedAmount = 100 * quantity;
    t.totalOrderedProduct = 1;
    const auto stored = CreateTransaction(sales).store(t);
    EXPECT_TRUE(stored.isSuccess()) << (stored.isFailure() ? stored.error().toString().toStdString() : "");
    return stored.isSuccess() ? stored.data().id : 0;
  }
  QueueReplayReport send() {
    online = true;
    return replayQueue(queue);
  }

  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<RestCloudAuth> auth;
  RestDocumentStore adapter;
  RecordingStore store{adapter};
  bool online = false;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource table{db};
  QueuedActionRepositoryImpl queue{table, store, [this] { return online; }, syncedClock};
  CloudGate gate{[this] { return online; }, [] { return false; }, &queue, syncedClock};
  CloudPulls pulls{db, table, gate, store};
  std::shared_ptr<TransactionLocalDataSource> saleLocal = std::make_shared<TransactionLocalDataSource>(db);
  std::shared_ptr<TransactionRepositoryImpl> sales = std::make_shared<TransactionRepositoryImpl>(gate, saleLocal);
};

TEST(SameProduct, TwoTillsSellingItAtOnceEndWithTheRightStock) {
  CloudStandIn standIn;
  standIn.onServerThread([&] {
    InProcessCloudAuth seeder(std::shared_ptr<InProcessAuthBackend>(&standIn.auth(), [](auto*) {}));
    ASSERT_TRUE(seeder.createAccount(QStringLiteral("owner@shop.dz"), QStringLiteral("secret-pass")).isSuccess());
  });
  rest::UiThreadCallsAllowed direct;  // the test sends in place
  Till first(standIn), second(standIn);
  // Both tills are the one store's, signed in as its user: the project's rule
  // lets that user read and write the store's documents only.
  ASSERT_TRUE(first.auth->currentUser());
  const QString store = first.auth->currentUser()->uid;
  const qint64 milk = 7001;
  standIn.server().putDocument(documentRef(cloud_collection::kProduct, milk),
                               withSyncedAt({{"id", milk},
                                             {"createdById", store},
                                             {"name", "Milk"},
                                             {"stock", 10},
                                             {"sold", 0},
                                             {"price", 100},
                                             {"createdAt", "2024-06-01T09:00:00.000"},
                                             {"updatedAt", "2024-06-01T09:00:00.000"}}));
  for (Till* t : {&first, &second}) {
    t->online = true;
    ASSERT_TRUE(t->pulls.pullProducts(store).isSuccess());
    t->online = false;
    ASSERT_EQ(t->stock(milk), 10);
  }

  const qint64 saleOne = first.sell(milk, 2);
  const qint64 saleTwo = second.sell(milk, 3);
  EXPECT_EQ(first.stock(milk), 8);
  EXPECT_EQ(second.stock(milk), 7);

  // The second till's sale goes up whole while the first has read the stock
  // (10) and not committed yet.
  QueueReplayReport secondReport;
  first.store.afterTransactionRun = [&] { secondReport = second.send(); };
  const int commitsBefore = standIn.requestCount(":commit");
  const int appliedBefore = standIn.server().commitCount();
  const QueueReplayReport firstReport = first.send();
  EXPECT_EQ(secondReport.sent, 1);
  EXPECT_EQ(secondReport.failed, 0);
  EXPECT_EQ(firstReport.sent, 1);
  EXPECT_EQ(firstReport.failed, 0);
  // Three commits, two made: the first till's was refused, then made on the new stock.
  EXPECT_EQ(standIn.requestCount(":commit") - commitsBefore, 3);
  EXPECT_EQ(standIn.server().commitCount() - appliedBefore, 2);
  EXPECT_EQ(standIn.requestCount(":beginTransaction"), 0);

  const auto cloudMilk = standIn.server().document(documentRef(cloud_collection::kProduct, milk));
  ASSERT_TRUE(cloudMilk);
  EXPECT_EQ(cloudMilk->value("stock").toLongLong(), 5);
  EXPECT_EQ(cloudMilk->value("sold").toLongLong(), 5);
  for (qint64 id : {saleOne, saleTwo})
    EXPECT_TRUE(standIn.server().document(documentRef(cloud_collection::kTransaction, id))) << id;
  EXPECT_EQ(standIn.server().documents(cloud_collection::kTransaction).size(), 2);
  EXPECT_EQ(standIn.server().documents(cloud_collection::kOrderedProduct).size(), 2);

  // Both tills take the cloud's stock back.
  for (Till* t : {&first, &second}) {
    EXPECT_EQ(t->table.count().data(), 0);
    ASSERT_TRUE(t->pulls.pullProducts(store).isSuccess());
    EXPECT_EQ(t->stock(milk), 5);
  }
}

}  // namespace
}  // namespace pos::test
