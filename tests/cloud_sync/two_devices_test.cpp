// Two devices of one cloud store against the REST stand-in: a bounded random
// run of sales, customer edits and deletions and offline spells on both.
// Once the queues drain and a catch-up runs, both hold the same rows and each
// product's stock is its opening stock minus what was sold.

#include "cloud_sync/sync_fixture.h"

#include <QRandomGenerator>

#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "cloud/rest/rest_cloud_auth.h"
#include "cloud/rest/rest_document_store.h"
#include "sync/cloud/cloud_pulls.h"
#include "sync/cloud/cloud_realtime_mirror.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"
#include "customers/customer_repository.h"
#include "data/entities/transaction.h"
#include "data/platform/secrets_store.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"

namespace pos::test {
namespace {

const QString kStore = QStringLiteral("store-A");

// Works on its own copy of the options; the short interval lets one device's writes reach the
// other within the brief event pumping of the run.
CloudOptions fastPolling(CloudOptions o) {
  o.pollIntervalMs = 50;
  return o;
}

struct Device {
  explicit Device(CloudStandIn& standIn)
      : auth(std::make_shared<RestCloudAuth>(standIn.options(), std::make_shared<InMemorySecrets>())),
        store(fastPolling(standIn.options()), auth) {
    // The body runs after every member is built, so the data sources and repositories receive db
    // before it is open; a member added here must not query it in its constructor.
    EXPECT_TRUE(dir.isValid());
    EXPECT_TRUE(db.openAt(dir.filePath(QStringLiteral("device.db"))).isSuccess());
    // The queue is declared before the mirror, so the mirror's flags can only be handed over once
    // both exist.
    queue.transactions().setRealtimeFlags(mirror.flags());
  }
  // Stops the mirror while all members still live; the repositories declared after it would
  // otherwise be destroyed first.
  ~Device() { mirror.stop(); }

  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<RestCloudAuth> auth;
  RestDocumentStore store;
  bool online = true;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();  // in cloud mode
  QueuedActionLocalDataSource table{db};
  QueuedActionRepositoryImpl queue{table, store, [this] { return online; }, syncedClock};
  // The second lambda names mirror, which is built further down. That holds as long as nothing
  // asks the gate whether it is live during construction.
  CloudGate gate{[this] { return online; }, [this] { return mirror.isLive(); }, &queue, syncedClock};
  CloudApplyRules rules{db, table, gate, store};
  ManualSyncScheduler scheduler;
  InMemoryPreferences prefs;
  CloudRealtimeMirror mirror{store, prefs, rules, scheduler};
  CloudPulls pulls{db, table, gate, store};
  std::shared_ptr<ProductLocalDataSource> productLocal = std::make_shared<ProductLocalDataSource>(db);
  ProductRepositoryImpl products{gate, productLocal};
  std::shared_ptr<TransactionLocalDataSource> saleLocal = std::make_shared<TransactionLocalDataSource>(db);
  std::shared_ptr<TransactionRepositoryImpl> sales = std::make_shared<TransactionRepositoryImpl>(gate, saleLocal);
  CustomerRepositoryImpl customers{db, gate};

  // Turns each row into one line of text, such as 5|Milk|8|2, so two databases can be compared as
  // string lists and printed when they differ.
  QStringList rows(const QString& sql) {
    QStringList out;
    for (const RowMap& r : db.select(sql)) {
      QStringList cells;
      for (const auto& [key, value] : r) cells << value.toString();
      out << cells.join(QLatin1Char('|'));
    }
    return out;
  }
  QList<qint64> ids(const QString& table) {
    QList<qint64> out;
    for (const RowMap& r : db.select(QStringLiteral("SELECT id FROM \"%1\" ORDER BY id").arg(table)))
      out << r.value(QStringLiteral("id")).toLongLong();
    return out;
  }
};

// The lists are compared position by position, so each query sorts by id; rows that arrived in a
// different order on the two devices still match.
const QStringList kCompared = {
    QStringLiteral("SELECT id, name, stock, sold FROM \"Product\" ORDER BY id"),
    QStringLiteral("SELECT id, name, updatedAt FROM \"Customer\" ORDER BY id"),
    QStringLiteral("SELECT id, totalAmount, receivedAmount FROM \"Transaction\" ORDER BY id"),
    QStringLiteral("SELECT id, transactionId, productId, quantity FROM \"OrderedProduct\" ORDER BY id"),
};

class TwoDevicesTest : public ::testing::TestWithParam<quint32> {};

// Device a creates the products, b receives them, then the random steps run on both before the
// queues drain and the rows are compared.
TEST_P(TwoDevicesTest, ARandomRunEndsWithTheSameRowsOnBoth) {
  CloudStandIn standIn;
  Device a(standIn), b(standIn);
  Device* devices[2] = {&a, &b};

  constexpr qint64 kOpening = 1000;
  QList<qint64> productIds;
  for (int i = 0; i < 4; ++i) {
    Product p;
    p.createdById = kStore;
    p.name = QStringLiteral("Product %1").arg(i);
    p.stock = kOpening;
    p.price = 100;
    const auto made = a.products.createProduct(p);
    ASSERT_TRUE(made.isSuccess()) << made.error().toString().toStdString();
    productIds << made.data();
  }
  LogLines log;
  // Records a failure without ending the test, so a listener error during the run counts even if
  // the rows agree in the end.
  auto onError = [](const QString& key, const Error& e) {
    ADD_FAILURE() << key.toStdString() << ": " << e.toString().toStdString() << " " << e.message.toStdString();
  };
  // As the coordinator's start does: the full pull, then the mirror.
  for (Device* d : devices) {
    ASSERT_TRUE(d->pulls.pullProducts(kStore).isSuccess());
    d->mirror.start(kStore, {}, onError);
  }
  // A step may sell any product on either device, so b must hold them all before the run starts.
  // The streamed details, the catchUp call among them, are evaluated only if the wait fails.
  ASSERT_TRUE(waitUntil([&] { return b.ids(QStringLiteral("Product")) == a.ids(QStringLiteral("Product")); }, 5000))
      << log.lines_.join("\n").toStdString() << " a=" << a.ids(QStringLiteral("Product")).size()
      << " b=" << b.ids(QStringLiteral("Product")).size() << " live=" << b.mirror.isLive()
      << " catch=" << b.mirror.catchUp() << " cloud=" << standIn.server().documents(QStringLiteral("Product")).size();

  // A seed fixes the numbers drawn, not the whole run: the customers a device holds depend on
  // which polls have landed, and an empty list skips a draw, which shifts the later ones.
  QRandomGenerator rng(GetParam());
  QHash<qint64, qint64> sold;
  for (int step = 0; step < 60; ++step) {
    Device& d = *devices[rng.bounded(2)];
    // Of the ten values, 0 to 4 sell, 5 and 6 create a customer, 7 edits one, 8 deletes one and 9
    // switches the connection.
    const int op = rng.bounded(10);
    if (op < 5) {
      const qint64 product = productIds.at(rng.bounded(static_cast<int>(productIds.size())));
      // Gives 1 to 3. Even 60 sales of 3 of one product take 180 from the opening 1000, so stock
      // cannot run out.
      const qint64 quantity = 1 + rng.bounded(3);
      Transaction t;
      t.id = generateRowId();
      t.paymentMethod = QStringLiteral("cash");
      t.createdById = kStore;
      OrderedProduct line;
      line.productId = product;
      line.quantity = quantity;
      line.price = line.retailPrice = 100;
      line.name = QStringLiteral("P");
      t.orderedProducts = QList<OrderedProduct>{line};
      t.totalAmount = t.receivedAmount = 100 * quantity;
      t.totalOrderedProduct = 1;
      const auto stored = CreateTransaction(d.sales).store(t);
      ASSERT_TRUE(stored.isSuccess()) << stored.error().toString().toStdString();
      // Counted only after the sale is stored, for both devices together; this is the expected
      // figure for the stock check at the end.
      sold[product] += quantity;
    } else if (op < 7) {
      Customer c;
      c.createdById = kStore;
      c.name = QStringLiteral("Customer %1").arg(step);
      ASSERT_TRUE(d.customers.createCustomer(c).isSuccess());
    } else if (op < 9) {
      const QList<qint64> ids = d.ids(QStringLiteral("Customer"));
      if (!ids.isEmpty()) {
        const qint64 id = ids.at(rng.bounded(static_cast<int>(ids.size())));
        const auto found = d.customers.getCustomerById(id);
        if (found.isSuccess() && found.data()) {
          if (op == 7) {
            Customer c = *found.data();
            c.name = QStringLiteral("Edited %1").arg(step);
            c.updatedAt = syncedNowText();  // as the customer form does
            ASSERT_TRUE(d.customers.updateCustomer(c).isSuccess());
          } else {
            ASSERT_TRUE(d.customers.deleteCustomer(id).isSuccess());
          }
        }
      }
    } else {
      d.online = !d.online;
      if (d.online) (void)replayQueue(d.queue);
    }
    // Let the listeners' polls bring the other device's writes in now and then.
    pumpEvents(rng.bounded(4));
    QThread::msleep(2);
  }

  // A device may end the run offline, so both flags are raised before either queue is replayed.
  for (Device* d : devices) d->online = true;
  for (Device* d : devices) {
    const QueueReplayReport report = replayQueue(d->queue);
    EXPECT_EQ(report.failed, 0);
  }
  pumpEvents(20);
  // Comes after both replays: a catch-up made between them could miss what the second device had
  // still queued.
  for (Device* d : devices) d->mirror.catchUp();
  const bool same = waitUntil(
      [&] {
        for (const QString& sql : kCompared)
          if (a.rows(sql) != b.rows(sql)) return false;
        return true;
      },
      8000);
  // Compares again outside the wait, so a mismatch prints the rows of both devices for each query
  // instead of a bare false.
  for (const QString& sql : kCompared)
    EXPECT_EQ(a.rows(sql).join(QLatin1Char('\n')).toStdString(), b.rows(sql).join(QLatin1Char('\n')).toStdString());
  EXPECT_TRUE(same);
  for (Device* d : devices) {
    EXPECT_EQ(d->table.count().data(), 0);
    for (qint64 id : productIds) {
      const auto row = d->db.selectOne(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = ?"), {id});
      ASSERT_TRUE(row);
      // Both devices must show the sales of both: 3 sold on a and 2 on b leave 995 on each. A
      // product never sold counts as 0.
      EXPECT_EQ(row->value(QStringLiteral("stock")).toLongLong(), kOpening - sold.value(id)) << id;
    }
  }
  // Guards against a run that agrees because little happened; about half of the 60 steps should be
  // sales.
  EXPECT_GT(a.ids(QStringLiteral("Transaction")).size(), 10);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TwoDevicesTest, ::testing::Values(20240601u, 7u, 99u));

}  // namespace
}  // namespace pos::test
