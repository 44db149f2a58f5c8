// A sale in cloud mode: the sale, the customer's movement and their queued
// actions are one transaction; the cloud hears of them only after the
// commit, and never of a sale that was rolled back.

#include "sales_fixture.h"

#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"

namespace pos::test {
namespace {

// Joins the sale fixture to an in-process cloud server through a real action queue. A sale on
// account writes the sale, the balance and the movement locally along with their actions, and the
// actions are sent afterwards if the connection is up. Tests steer this with two switches, one for
// the connection and one that makes the server refuse movements. The server's access rule counts
// accepted writes and any access made while a local transaction is open; the tests then compare
// server documents, queued methods and local rows.
class SaleCloudPathTest : public SalesFixture {
 protected:
  void SetUp() override {
    // The gate is filled before the base SetUp, so anything built there on the gate already has
    // its connection test, queue and clock.
    gate.isConnected = [this] { return online; };
    gate.queue = &queue;
    gate.clock = syncedClock;
    SalesFixture::SetUp();
    syncedClock->setCloudModeActive(true);
    // Replaces the account repository and its updater with ones that go through the gate, so
    // account writes are queued as well.
    accounts = std::make_shared<CustomerAccountRepositoryImpl>(db, gate);
    services.updateCustomerAccount = customerAccountUpdaterOf(accounts);
    server->setAccessRule([this](const AccessRequest& r) {
      // Counted before any other decision, so reads and refused writes inside a transaction show
      // up too.
      if (db.inTransaction()) ++duringTransaction;
      if (!r.write) return true;
      // Refused before the counter below, so cloudWrites holds accepted writes only.
      if (r.ref.collection == cloud_collection::kAccountMovement && movementsRefused) return false;
      ++cloudWrites;
      return true;
    });
  }
  void TearDown() override {
    syncedClock->setCloudModeActive(false);
    SalesFixture::TearDown();
  }

  // A sale of 1000 on the customer's account (300 paid).
  Result<Transaction> sellOnAccount(qint64 customerId, qint64 product, bool failAfterAccount = false) {
    // Two units at 500 with 300 paid leave 700 on the account.
    Transaction t = sale({line(product, 2, 500)}, 300);
    t.customerId = customerId;
    t.paymentMethod = QStringLiteral("debt");
    TransactionWriteHooks hooks;
    hooks.after = [&](const TransactionModel& stored) {
      const auto done = services.updateCustomerAccount({stored.createdById,
                                                        customerId,
                                                        {},
                                                        stored.receivedAmount,
                                                        QStringLiteral("cash"),
                                                        stored.totalAmount,
                                                        stored.id});
      // An exception from the hook makes store() fail and roll back everything written so far.
      if (done.isFailure()) throw std::runtime_error("account");
      // Thrown after the account write has succeeded, so the rollback has to undo the movement and
      // the queued actions as well as the sale.
      if (failAfterAccount) throw std::runtime_error("the till lost power");
    };
    return CreateTransaction(repo).store(t, QStringLiteral("0101-"), hooks);
  }
  QStringList queuedMethods() {
    // Sorted by method name, not by the order of queuing, so expected lists must be alphabetical.
    QStringList out;
    for (const auto& r : db.select(QStringLiteral("SELECT method FROM QueuedAction ORDER BY method")))
      out << r.value(QStringLiteral("method")).toString();
    return out;
  }

  // The order of these members matters: the store is built on the server, and the queue on its
  // table and the store.
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  QueuedActionLocalDataSource queueTable{db};
  // The lambda reads the switch each time it is called, so a test can go offline or online midway,
  // and the gate follows the same switch.
  QueuedActionRepositoryImpl queue{queueTable, store, [this] { return online; }, syncedClock};
  bool online = true;
  bool movementsRefused = false;
  int cloudWrites = 0;
  int duringTransaction = 0;
};

TEST_F(SaleCloudPathTest, OnlineSaleIsSentAfterTheCommitWithItsMovement) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 ali = addCustomer(QStringLiteral("Ali"));
  const auto sold = sellOnAccount(ali, milk);
  ASSERT_TRUE(sold.isSuccess()) << sold.error().toString().toStdString();
  EXPECT_TRUE(server->document(documentRef(cloud_collection::kTransaction, sold.data().id)).has_value());
  EXPECT_EQ(server->documents(cloud_collection::kAccountMovement).size(), 1);
  // The actions have already been sent and removed when store() returns, with no replay needed.
  EXPECT_TRUE(queuedMethods().isEmpty());
  EXPECT_EQ(duringTransaction, 0);
}

TEST_F(SaleCloudPathTest, AFailingAccountWriteKeepsTheSaleAndQueuesTheMovement) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 ali = addCustomer(QStringLiteral("Ali"));
  // Refuses movements only, so the sale's own document still gets through.
  movementsRefused = true;
  const auto sold = sellOnAccount(ali, milk);
  ASSERT_TRUE(sold.isSuccess()) << "the cloud's refusal is no failure of the sale";
  EXPECT_EQ(count(QStringLiteral("Transaction")), 1);
  EXPECT_EQ(stockOf(milk), 8);
  // The debt stands locally even though the cloud has not accepted its movement.
  EXPECT_EQ(balanceOf(ali), 700);
  EXPECT_TRUE(server->document(documentRef(cloud_collection::kTransaction, sold.data().id)).has_value());
  EXPECT_TRUE(queuedMethods().contains(QStringLiteral("createAccountMovement")));
  // The refused action does not hold back the sale's action, which has been sent and removed.
  EXPECT_FALSE(queuedMethods().contains(QStringLiteral("createTransaction")));
  movementsRefused = false;
  // With the refusal lifted, the action that was kept delivers the movement once and leaves the
  // queue.
  replayQueue(queue);
  EXPECT_EQ(server->documents(cloud_collection::kAccountMovement).size(), 1);
  EXPECT_TRUE(queuedMethods().isEmpty());
  EXPECT_EQ(duringTransaction, 0);
}

TEST_F(SaleCloudPathTest, ARolledBackSaleSendsNothing) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 ali = addCustomer(QStringLiteral("Ali"));
  // The sale fails after its account write, the latest point at which something could already have
  // leaked to the cloud.
  EXPECT_TRUE(sellOnAccount(ali, milk, true).isFailure());
  EXPECT_EQ(cloudWrites, 0);
  EXPECT_TRUE(server->documents(cloud_collection::kAccountMovement).isEmpty());
  EXPECT_TRUE(queuedMethods().isEmpty());
  EXPECT_EQ(count(QStringLiteral("AccountMovement")), 0);
  EXPECT_EQ(stockOf(milk), 10);

  // The next sale sends its own writes only.
  ASSERT_TRUE(sellOnAccount(ali, milk).isSuccess());
  // One document of each kind: anything left over from the rolled-back sale would make it two.
  EXPECT_EQ(server->documents(cloud_collection::kTransaction).size(), 1);
  EXPECT_EQ(server->documents(cloud_collection::kAccountMovement).size(), 1);
  EXPECT_EQ(duringTransaction, 0);
}

TEST_F(SaleCloudPathTest, OfflineSaleKeepsEveryActionQueued) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 ali = addCustomer(QStringLiteral("Ali"));
  online = false;
  ASSERT_TRUE(sellOnAccount(ali, milk).isSuccess());
  // Ali's first sale on account creates the account, so createCustomerAccount is queued and not an
  // update.
  EXPECT_EQ(queuedMethods(), (QStringList{"createAccountMovement", "createCustomerAccount", "createTransaction"}));
  EXPECT_EQ(cloudWrites, 0);
  online = true;
  // Coming back online sends nothing in this test until the replay, which delivers all three
  // actions.
  EXPECT_EQ(replayQueue(queue).sent, 3);
  EXPECT_TRUE(queuedMethods().isEmpty());
}

}  // namespace
}  // namespace pos::test
