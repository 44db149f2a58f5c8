// The full pulls on the worker against a till that goes on writing and a
// sender that goes on sending while the cloud answers: what the pull read
// before the answer is stale by the merge, and must never delete or overwrite
// a fresher row.

#include "cloud_sync/sync_fixture.h"

#include <QSet>
#include <functional>
#include <optional>
#include <string>

#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "cloud/cloud_error.h"
#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_server.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/queued_action_vocabulary.h"
#include "sync/cloud/cloud_pull_worker.h"
#include "cloud_sync/recording_store.h"
#include "customers/customer_account_local_data_source.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "customers/customers_local_data_source.h"
#include "data/entities/account_movement.h"
#include "data/entities/customer.h"
#include "data/entities/customer_account.h"
#include "data/entities/product.h"
#include "data/row_keys.h"

namespace pos::test {
namespace {

const QString kT0 = QStringLiteral("2024-06-01T10:00:00.000");
constexpr qint64 kCustomer = 7;

class PullRace : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    worker.emplace(db.filePath(), recording, syncedClock);
  }

  PullResults pull(PullSet which) { return worker->runHere(kOwner, which, true); }

  CustomerModel customerRow(qint64 id) {
    CustomerModel c;
    c.id = id;
    c.createdById = kOwner;
    c.name = QStringLiteral("Customer %1").arg(id);
    c.createdAt = c.updatedAt = kT0;
    return c;
  }
  AccountMovementModel movementRow(qint64 id, qint64 amount, const QString& type) {
    AccountMovementModel m;
    m.id = id;
    m.customerId = kCustomer;
    m.amount = amount;
    m.type = type;
    m.createdById = kOwner;
    m.createdAt = m.updatedAt = kT0;
    return m;
  }
  ProductModel productRow(qint64 id) {
    ProductModel p;
    p.id = id;
    p.createdById = kOwner;
    p.name = QStringLiteral("Product %1").arg(id);
    p.stock = 10;
    p.price = 100;
    p.createdAt = p.updatedAt = kT0;
    return p;
  }
  // A row on both sides, as after an earlier sync.
  void both(const ProductModel& p) {
    productLocal->insert(p);
    put(cloud_collection::kProduct, QString::number(p.id), p.toMap());
  }
  void both(const CustomerModel& c) {
    ASSERT_TRUE(customersLocal.insert(c).isSuccess());
    put(cloud_collection::kCustomer, QString::number(c.id), c.toMap());
  }
  void both(const AccountMovementModel& m) {
    ASSERT_TRUE(accountsLocal.insertMovement(m).isSuccess());
    put(cloud_collection::kAccountMovement, QString::number(m.id), m.toMap());
  }
  void tombstone(const QString& collection, qint64 id) {
    server->putDocument(cloudDeletionMarker(collection, id),
                        RowMap{{QStringLiteral("collection"), collection},
                               {QStringLiteral("docId"), QString::number(id)},
                               {QStringLiteral("createdById"), kOwner}});
  }
  // The sender's work for one repository: its queued actions sent, their rows gone.
  void sendQueued(const QString& repository) {
    const auto all = queue.getAll();
    ASSERT_TRUE(all.isSuccess());
    QList<QueuedAction> theirs;
    for (const QueuedAction& a : all.data())
      if (a.repository == repository) theirs.append(a);
    const QueueReplayReport report = queue.replay(theirs);
    EXPECT_EQ(report.sent, theirs.size());
  }
  bool hereProduct(qint64 id) { return productLocal->getById(id).has_value(); }
  bool hereCustomer(qint64 id) { return customersLocal.getById(id).data().has_value(); }
  bool hereMovement(qint64 id) { return accountsLocal.getMovement(id).data().has_value(); }
  std::optional<qint64> balanceHere() {
    const auto a = accountsLocal.getAccount(kCustomer);
    return a.isSuccess() && a.data() ? std::optional<qint64>(a.data()->currentBalance) : std::nullopt;
  }
  std::optional<qint64> balanceInCloud() {
    const auto doc = cloud(cloud_collection::kCustomerAccount, QString::number(kCustomer));
    return doc ? std::optional<qint64>(doc->value(QStringLiteral("currentBalance")).toLongLong()) : std::nullopt;
  }

  RecordingStore recording{store};
  std::optional<CloudPullWorker> worker;
  // The till: the scope's queue, writing on the UI connection.
  CloudGate tillGate{[this] { return online; }, [] { return false; }, &queue, syncedClock};
  std::shared_ptr<ProductLocalDataSource> productLocal = std::make_shared<ProductLocalDataSource>(db);
  ProductRepositoryImpl products{tillGate, productLocal};
  CustomerRepositoryImpl customers{db, tillGate};
  CustomerAccountRepositoryImpl accounts{db, tillGate};
  CustomersLocalDataSource customersLocal{db};
  CustomerAccountLocalDataSource accountsLocal{db};
};

// Rows made at the till just before the pull and sent while the cloud answered
// (their queue rows gone by the merge, the cloud's answer without them), a
// deletion sent in the same gap, and a credit sale made in it: nothing made
// here is deleted, the deleted product does not come back, another device's
// movement comes in, and the balance counts every movement, the sale's too.
// A pull made while the cloud does not answer has nothing to compare with:
// it fails, and every local row stays as it was.
TEST_F(PullRace, ACloudOutOfReachIsNoAnswerAndChangesNothing) {
  const qint64 a = generateRowId();
  const qint64 b = generateRowId();
  both(productRow(a));
  both(productRow(b));
  both(customerRow(kCustomer));
  store.setReachable(false);
  PullSet which;
  which.products = which.customers = which.sales = true;
  const PullResults r = pull(which);
  ASSERT_TRUE(r.products && r.customers && r.sales);
  EXPECT_TRUE(r.products->isFailure());
  EXPECT_TRUE(r.customers->isFailure());
  EXPECT_TRUE(r.sales->isFailure());
  EXPECT_FALSE(r.anyChange());
  EXPECT_EQ(count(QStringLiteral("Product")), 2);
  EXPECT_EQ(count(QStringLiteral("Customer")), 1);
  EXPECT_TRUE(cloud(cloud_collection::kProduct, QString::number(a)).has_value());
}

TEST_F(PullRace, TheSendFinishingWhileTheCloudAnswersLosesNothing) {
  const qint64 deletedHere = generateRowId();
  both(productRow(deletedHere));
  both(customerRow(kCustomer));
  const qint64 opening = generateRowId();
  both(movementRow(opening, 500, kDebitMovement));
  ASSERT_TRUE(accountsLocal.upsert(CustomerAccountModel{kCustomer, 500, kT0}).isSuccess());
  // Another device's debit, only in the cloud so far.
  const qint64 fromElsewhere = generateRowId();
  put(cloud_collection::kAccountMovement, QString::number(fromElsewhere),
      movementRow(fromElsewhere, 100, kDebitMovement).toMap());

  // The till, while the cloud is out of reach: each write keeps its action queued.
  online = false;
  Product made;
  made.createdById = kOwner;
  made.name = QStringLiteral("Made at the till");
  made.price = 250;
  const auto product = products.createProduct(made);
  ASSERT_TRUE(product.isSuccess());
  ASSERT_TRUE(products.deleteProduct(deletedHere).isSuccess());
  Customer newCustomer;
  newCustomer.createdById = kOwner;
  newCustomer.name = QStringLiteral("New at the till");
  const auto customer = customers.createCustomer(newCustomer);
  ASSERT_TRUE(customer.isSuccess());
  AccountMovement payment;
  payment.id = generateRowId();
  payment.customerId = kCustomer;
  payment.amount = 200;
  payment.type = kCreditMovement;
  payment.createdById = kOwner;
  ASSERT_TRUE(accounts.createAccountMovement(payment).isSuccess());
  ASSERT_EQ(queueTable.count().data(), 4);

  // Back online; each collection's actions are sent right after the cloud
  // answered its read, before the pull merges that answer.
  QSet<QString> gapsSeen;
  recording.afterQuery = [&](const CloudQuery& q) {
    if (gapsSeen.contains(q.collection())) return;
    gapsSeen.insert(q.collection());
    online = true;
    if (q.collection() == cloud_collection::kProduct) sendQueued(queued_repo::kProduct);
    if (q.collection() == cloud_collection::kCustomer) sendQueued(queued_repo::kCustomer);
    if (q.collection() == cloud_collection::kAccountMovement) {
      // A sale on credit of 50 in the gap, sent at once.
      UpdateCustomerBalanceAfterSale afterSale(accounts);
      ASSERT_TRUE(afterSale
                      .updateCustomerBalanceAfterSale(kOwner, kCustomer, std::nullopt, 0, QStringLiteral("cash"), 50,
                                                      std::nullopt)
                      .isSuccess());
      sendQueued(queued_repo::kCustomerAccount);
    }
  };
  PullSet which;
  which.products = true;
  which.customers = true;
  which.accounts = true;
  const PullResults r = pull(which);
  recording.afterQuery = {};
  ASSERT_EQ(gapsSeen.size(), 3);
  for (const auto* one : {&r.products, &r.customers, &r.accounts}) {
    ASSERT_TRUE(one->has_value());
    EXPECT_TRUE((*one)->isSuccess()) << (*one)->error().toString().toStdString();
  }
  EXPECT_EQ(queueTable.count().data(), 0);

  EXPECT_TRUE(hereProduct(product.data())) << "the product made at the till stays";
  EXPECT_FALSE(hereProduct(deletedHere)) << "the product deleted at the till stays deleted";
  EXPECT_TRUE(hereCustomer(customer.data())) << "the customer made at the till stays";
  EXPECT_TRUE(hereMovement(payment.id)) << "the payment made at the till stays";
  EXPECT_TRUE(hereMovement(fromElsewhere)) << "the other device's movement comes in";
  EXPECT_EQ(count(QStringLiteral("AccountMovement")), 4) << "opening, payment, sale, other device";
  // 500 + 100 - 200 + 50
  EXPECT_EQ(balanceHere(), 450);
  EXPECT_EQ(balanceInCloud(), 450);
  EXPECT_TRUE(cloud(cloud_collection::kProduct, QString::number(product.data())));
  EXPECT_FALSE(cloud(cloud_collection::kProduct, QString::number(deletedHere)));

  // The next pull, with nothing in between, changes nothing.
  const PullResults again = pull(which);
  EXPECT_FALSE(again.anyChange());
  EXPECT_EQ(balanceHere(), 450);
}

// A row on both sides with two different copies: the later one wins, in
// each of the three collections: the cloud's is stored here, or the local
// one is sent up; at the same time neither moves.
TEST_F(PullRace, TheLaterCopyOfARowWinsInEachCollection) {
  const QString kT1 = QStringLiteral("2024-06-01T11:00:00.000");
  // One collection: a row written here and in the cloud with its value and time,
  // and the value each side holds now.
  struct Collection {
    const char* name;
    std::function<void(qint64 id, qint64 value, const QString& at)> here, inCloud;
    std::function<qint64(qint64 id)> valueHere, valueInCloud;
    std::optional<Result<int>> PullResults::* result;
  };
  const auto cloudValue = [this](const QString& collection, const char* field) {
    return [this, collection, field](qint64 id) {
      const auto doc = cloud(collection, QString::number(id));
      return doc ? doc->value(QString::fromLatin1(field)).toLongLong() : -1;
    };
  };
  ASSERT_TRUE(accountsLocal.upsert(CustomerAccountModel{kCustomer, 0, kT0}).isSuccess());
  const Collection collections[] = {
      {"products",
       [&](qint64 id, qint64 value, const QString& at) {
         ProductModel p = productRow(id);
         p.price = value;
         p.updatedAt = at;
         productLocal->insert(p);
       },
       [&](qint64 id, qint64 value, const QString& at) {
         ProductModel p = productRow(id);
         p.price = value;
         p.updatedAt = at;
         put(cloud_collection::kProduct, QString::number(id), p.toMap());
       },
       [&](qint64 id) { return productLocal->getById(id).value_or(ProductModel{}).price; },
       cloudValue(cloud_collection::kProduct, "price"), &PullResults::products},
      {"customers",
       [&](qint64 id, qint64 value, const QString& at) {
         CustomerModel c = customerRow(id);
         c.name = QString::number(value);
         c.updatedAt = at;
         ASSERT_TRUE(customersLocal.insert(c).isSuccess());
       },
       [&](qint64 id, qint64 value, const QString& at) {
         CustomerModel c = customerRow(id);
         c.name = QString::number(value);
         c.updatedAt = at;
         put(cloud_collection::kCustomer, QString::number(id), c.toMap());
       },
       [&](qint64 id) { return customersLocal.getById(id).data().value_or(CustomerModel{}).name.toLongLong(); },
       cloudValue(cloud_collection::kCustomer, "name"), &PullResults::customers},
      {"account movements",
       [&](qint64 id, qint64 value, const QString& at) {
         AccountMovementModel m = movementRow(id, value, kDebitMovement);
         m.updatedAt = at;
         ASSERT_TRUE(accountsLocal.insertMovement(m).isSuccess());
       },
       [&](qint64 id, qint64 value, const QString& at) {
         AccountMovementModel m = movementRow(id, value, kDebitMovement);
         m.updatedAt = at;
         put(cloud_collection::kAccountMovement, QString::number(id), m.toMap());
       },
       [&](qint64 id) { return accountsLocal.getMovement(id).data().value_or(AccountMovementModel{}).amount; },
       cloudValue(cloud_collection::kAccountMovement, "amount"), &PullResults::accounts},
  };
  struct Case {
    const char* what;
    QString hereAt, cloudAt;
    qint64 wantHere, wantInCloud;  // here 10, in the cloud 20 before the pull
    int changed;
  };
  const Case cases[] = {
      {"later here: sent up", kT1, kT0, 10, 10, 1},
      {"later in the cloud: taken here", kT0, kT1, 20, 20, 1},
      {"the same time: neither moves", kT0, kT0, 10, 20, 0},
  };
  for (const Collection& k : collections) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ": " + c.what);
      const qint64 id = generateRowId();
      k.here(id, 10, c.hereAt);
      k.inCloud(id, 20, c.cloudAt);
      PullSet which;
      which.products = which.customers = which.accounts = true;
      const PullResults r = pull(which);
      const auto& result = r.*k.result;
      ASSERT_TRUE(result && result->isSuccess());
      EXPECT_EQ(result->data(), c.changed);
      EXPECT_EQ(k.valueHere(id), c.wantHere);
      EXPECT_EQ(k.valueInCloud(id), c.wantInCloud);
    }
  }
}

// A local row the cloud lacks (none of the queue's): its tombstone decides.
TEST_F(PullRace, ALocalRowTheCloudLacksGoesOnlyWithItsTombstone) {
  struct Case {
    const char* what;
    bool tombstoned;
    bool unreadable;
    bool keptHere;
    bool sentUp;
  };
  const Case cases[] = {
      {"no tombstone: sent up", false, false, true, true},
      {"tombstone: deleted here", true, false, false, false},
      {"tombstone unreadable: left alone", true, true, true, false},
  };
  ASSERT_TRUE(accountsLocal.upsert(CustomerAccountModel{kCustomer, 0, kT0}).isSuccess());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProductModel p = productRow(generateRowId());
    const CustomerModel k = customerRow(generateRowId());
    const AccountMovementModel m = movementRow(generateRowId(), 30, kDebitMovement);
    productLocal->insert(p);
    ASSERT_TRUE(customersLocal.insert(k).isSuccess());
    ASSERT_TRUE(accountsLocal.insertMovement(m).isSuccess());
    if (c.tombstoned) {
      tombstone(cloud_collection::kProduct, p.id);
      tombstone(cloud_collection::kCustomer, k.id);
      tombstone(cloud_collection::kAccountMovement, m.id);
    }
    if (c.unreadable) server->failNext(CloudOp::get, cloud_code::kUnavailable, 100, cloud_collection::kDeleted);
    PullSet which;
    which.products = true;
    which.customers = true;
    which.accounts = true;
    const PullResults r = pull(which);
    server->clearFaults();
    ASSERT_TRUE(r.products && r.products->isSuccess());
    ASSERT_TRUE(r.customers && r.customers->isSuccess());
    ASSERT_TRUE(r.accounts && r.accounts->isSuccess());
    EXPECT_EQ(hereProduct(p.id), c.keptHere);
    EXPECT_EQ(hereCustomer(k.id), c.keptHere);
    EXPECT_EQ(hereMovement(m.id), c.keptHere);
    EXPECT_EQ(cloud(cloud_collection::kProduct, QString::number(p.id)).has_value(), c.sentUp);
    EXPECT_EQ(cloud(cloud_collection::kCustomer, QString::number(k.id)).has_value(), c.sentUp);
    EXPECT_EQ(cloud(cloud_collection::kAccountMovement, QString::number(m.id)).has_value(), c.sentUp);
    if (c.sentUp) {
      EXPECT_EQ(cloud(cloud_collection::kProduct, QString::number(p.id))->value(QStringLiteral("stock")), p.stock);
    }
  }
}

}  // namespace
}  // namespace pos::test
