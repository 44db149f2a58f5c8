// Customer, account and movement writes through the one cloud write path:
// the row and its queued action together or not at all, sent only after the
// commit, nothing queued in a standalone store.

#include "customers_fixture.h"

#include <QJsonDocument>
#include <QThread>
#include <atomic>

#include "cloud/cloud_layout.h"
#include "cloud/cloud_write_path.h"

namespace pos::test {
namespace {

// Runs customer, account and movement writes under four states of the cloud and checks that a row
// and its QueuedAction are stored together or not at all. The fixture's access rule sees the
// requests to the fake server and counts the writes, along with requests made while this thread
// has a transaction open. `enter` puts the store in one of the states, and the big test crosses
// these with a table of writes, comparing the target table before and after. The other tests
// follow a write to its document, through a failed send and a replay, and through a caller's own
// transaction.
enum class Mode { offline, queueFails, online, standalone };

class CustomerCloudPathTest : public CustomersFixture {
 protected:
  void SetUp() override {
    CustomersFixture::SetUp();
    // The rule returns true for each request, so it counts without refusing anything.
    server->setAccessRule([this](const AccessRequest& r) {
      if (r.write) ++cloudWrites;
      // The writes are made on this thread; a read's cloud copy comes on a
      // worker, whenever it may, and the connection is this thread's to ask.
      if (QThread::currentThread() == thread && db.inTransaction()) ++duringTransaction;
      return true;
    });
  }
  // Cloud mode is on in each state but standalone, and the connection is up in one state alone.
  // queueFails is thus the offline state with a queue that takes no rows.
  void enter(Mode mode) {
    syncedClock->setCloudModeActive(mode != Mode::standalone);
    online = mode == Mode::online;
    // RAISE(ABORT) makes the insert into the queue fail while the row's own write has already gone
    // through or is still to come, which is what tests the shared transaction. A TEMP trigger
    // belongs to this connection and is not written to the database file.
    if (mode == Mode::queueFails)
      db.exec(
          QStringLiteral("CREATE TEMP TRIGGER queueFull BEFORE INSERT ON \"QueuedAction\" "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  }
  qint64 queued() { return count(QStringLiteral("SELECT COUNT(*) FROM QueuedAction")); }
  // The whole table as text, one line of JSON for each row in id order. Two equal dumps mean that
  // no column changed, including those the tests do not name.
  QString dump(const QString& table) {
    QStringList out;
    for (const auto& row : db.select(QStringLiteral("SELECT * FROM \"%1\" ORDER BY id").arg(table)))
      out << QString::fromUtf8(QJsonDocument(row.toJson()).toJson(QJsonDocument::Compact));
    return out.join(u'\n');
  }

  // Atomic because the access rule may run on a worker thread while the test reads the counter.
  std::atomic<int> cloudWrites = 0;
  std::atomic<int> duringTransaction = 0;
  // Set when the fixture is built, on the thread that runs the test; the rule compares against it
  // before it asks the connection.
  QThread* const thread = QThread::currentThread();
};

// One write of each kind, on a customer (with one movement) made beforehand
// in standalone mode; `table` is where the write lands.
struct WriteCase {
  const char* label;
  const char* table;
  const char* method;
  // The repositories and both ids are passed in, so one signature serves the whole table and an
  // entry leaves unnamed what it does not use. The result says whether the write reported success.
  std::function<bool(CustomerRepositoryImpl&, CustomerAccountRepositoryImpl&, qint64 customer, qint64 movement)> run;
};

TEST_F(CustomerCloudPathTest, EveryWriteKeepsRowAndActionTogether) {
  const WriteCase writes[] = {
      {"create customer", "Customer", "createCustomer",
       [](CustomerRepositoryImpl& customers, CustomerAccountRepositoryImpl&, qint64, qint64) {
         Customer c;
         c.createdById = kOwner;
         c.name = QStringLiteral("New");
         return customers.createCustomer(c).isSuccess();
       }},
      {"edit customer", "Customer", "updateCustomer",
       [](CustomerRepositoryImpl& customers, CustomerAccountRepositoryImpl&, qint64 customer, qint64) {
         // Starts from the stored customer, so the name is the one field the test changes.
         Customer c = customers.getCustomerById(customer).data().value();
         c.name = QStringLiteral("Renamed");
         return customers.updateCustomer(c).isSuccess();
       }},
      {"delete customer", "Customer", "deleteCustomer",
       [](CustomerRepositoryImpl& customers, CustomerAccountRepositoryImpl&, qint64 customer, qint64) {
         return customers.deleteCustomer(customer).isSuccess();
       }},
      {"manual movement", "AccountMovement", "createAccountMovement",
       [](CustomerRepositoryImpl&, CustomerAccountRepositoryImpl& accounts, qint64 customer, qint64) {
         AccountMovement m;
         m.id = generateRowId();
         m.customerId = customer;
         m.amount = 250;
         m.type = kCreditMovement;
         m.paymentMethod = QStringLiteral("cash");
         m.createdById = kOwner;
         m.createdAt = m.updatedAt = syncedNowText();
         return accounts.createAccountMovement(m).isSuccess();
       }},
      {"delete movement", "AccountMovement", "deleteAccountMovement",
       [](CustomerRepositoryImpl&, CustomerAccountRepositoryImpl& accounts, qint64, qint64 movement) {
         return accounts.deleteAccountMovement(movement).isSuccess();
       }},
  };
  const std::pair<const char*, Mode> modes[] = {{"offline", Mode::offline},
                                                {"queue fails", Mode::queueFails},
                                                {"online", Mode::online},
                                                {"standalone", Mode::standalone}};
  // Five writes in four states make 20 rounds, each from an emptied store.
  for (const auto& w : writes) {
    for (const auto& [modeName, mode] : modes) {
      SCOPED_TRACE(std::string(w.label) + " / " + modeName);
      // The trigger has to go first: an online write passes through the queue too, so a trigger
      // left by the round before would make it fail. IF EXISTS covers the rounds that had none.
      db.exec(
          QStringLiteral("DROP TRIGGER IF EXISTS temp.queueFull; DELETE FROM QueuedAction; "
                         "DELETE FROM AccountMovement; DELETE FROM Customer;"));
      server->clearFaults();
      // Standalone while the customer and the movement are made, so they leave no queued action
      // and the counts below belong to the write under test.
      syncedClock->setCloudModeActive(false);
      const qint64 customer = addCustomer(QStringLiteral("Karim"));
      AccountMovement m;
      m.id = generateRowId();
      m.customerId = customer;
      m.amount = 100;
      m.type = kDebitMovement;
      m.paymentMethod = QStringLiteral("debt");
      m.createdById = kOwner;
      const qint64 movement = accounts.createAccountMovement(m).data();
      // The cloud has both, as after an earlier sync.
      server->putDocument(documentRef(cloud_collection::kCustomer, customer),
                          customers.local().getById(customer).data()->toMap());
      server->putDocument(documentRef(cloud_collection::kAccountMovement, movement),
                          accounts.local().getMovement(movement).data()->toMap());
      // Taken after the set-up and before the state is entered, so a difference can come from the
      // tested write alone.
      const QString before = dump(QString::fromLatin1(w.table));
      // Reset here because writes from earlier rounds were counted. duringTransaction is left
      // alone on purpose: it has to stay 0 through the whole test.
      cloudWrites = 0;

      enter(mode);
      const bool ok = w.run(customers, accounts, customer, movement);
      const QString after = dump(QString::fromLatin1(w.table));
      switch (mode) {
        case Mode::offline: {
          EXPECT_TRUE(ok);
          EXPECT_NE(after, before);
          const auto rows = db.select(QStringLiteral("SELECT repository, method FROM QueuedAction"));
          // One write gives one action, also when the deleted customer still has a movement.
          ASSERT_EQ(rows.size(), 1);
          EXPECT_EQ(rows[0]["method"].toString(), QLatin1String(w.method));
          EXPECT_EQ(cloudWrites.load(), 0);
          break;
        }
        case Mode::queueFails:
          EXPECT_FALSE(ok) << "a write whose action cannot be stored fails";
          // The refused insert must roll back the row too; otherwise this device would hold a
          // change that the cloud is never told about.
          EXPECT_EQ(after, before) << "and leaves the row as it was";
          EXPECT_EQ(queued(), 0);
          EXPECT_EQ(cloudWrites.load(), 0);
          break;
        case Mode::online:
          EXPECT_TRUE(ok);
          EXPECT_NE(after, before);
          EXPECT_EQ(queued(), 0) << "sent after the commit, then dropped";
          // A lower bound, so that the check does not fix how many cloud writes one action takes.
          EXPECT_GE(cloudWrites.load(), 1);
          break;
        case Mode::standalone:
          EXPECT_TRUE(ok);
          EXPECT_NE(after, before);
          EXPECT_EQ(queued(), 0);
          EXPECT_EQ(cloudWrites.load(), 0);
          break;
      }
      EXPECT_EQ(duringTransaction.load(), 0) << "nothing reached the cloud inside a transaction";
    }
  }
}

TEST_F(CustomerCloudPathTest, OnlineWriteLandsInTheCloudAfterTheCommit) {
  enter(Mode::online);
  const qint64 id = addCustomer(QStringLiteral("Cloud shop"));
  const auto doc = server->document(documentRef(cloud_collection::kCustomer, id));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->value(QStringLiteral("name")).toString(), QStringLiteral("Cloud shop"));
  // A failing cloud call keeps the row and leaves its action for the replay.
  server->failNext(CloudOp::set, cloud_code::kUnavailable, 5);
  // Both kinds of call are set to fail, so the send is refused whichever of them it uses.
  server->failNext(CloudOp::commit, cloud_code::kUnavailable, 5);
  const qint64 second = addCustomer(QStringLiteral("Second"));
  EXPECT_TRUE(customers.local().getById(second).data().has_value());
  EXPECT_EQ(queued(), 1);
  server->clearFaults();
  // With the faults cleared the replay sends the single waiting action, and the document appears
  // without the customer being saved again.
  EXPECT_EQ(replayQueue(queue).sent, 1);
  EXPECT_TRUE(server->document(documentRef(cloud_collection::kCustomer, second)).has_value());
  EXPECT_EQ(duringTransaction.load(), 0);
}

TEST_F(CustomerCloudPathTest, AfterSaleInsideATransactionOnlyQueues) {
  // The customer is made in standalone mode, so the queue is empty when the sale begins and the
  // count of 2 is the sale's own.
  syncedClock->setCloudModeActive(false);
  const qint64 customer = addCustomer(QStringLiteral("Karim"));
  enter(Mode::online);
  db.transaction([&] {
    ASSERT_TRUE(
        afterSale.updateCustomerBalanceAfterSale(kOwner, customer, {}, 0, QStringLiteral("cash"), 300, 9).isSuccess());
    EXPECT_EQ(queued(), 2) << "movement and account, stored with the rows";
  });
  EXPECT_EQ(cloudWrites.load(), 0) << "nothing is sent from inside the caller's transaction";
  // After its commit the caller has to start the sending itself. The returned 2 matches the two
  // actions stored above.
  EXPECT_EQ(CloudWritePath(db, queue).sendAfterCommit(), 2);
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(server->documents(cloud_collection::kAccountMovement).size(), 1);
  EXPECT_EQ(duringTransaction.load(), 0);

  // Called on its own it sends at once.
  ASSERT_TRUE(
      afterSale.updateCustomerBalanceAfterSale(kOwner, customer, {}, 0, QStringLiteral("cash"), 100, 10).isSuccess());
  // With no transaction around it, the same call commits, sends and leaves the queue empty.
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(server->documents(cloud_collection::kAccountMovement).size(), 2);
}

}  // namespace
}  // namespace pos::test
