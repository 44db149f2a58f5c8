// Transactions on the REST adapter as the platform's own clients make them
// under a signed-in user's ID token: reads by documents:batchGet, one commit
// guarded by what was read, no read-write transaction of the service (the
// stand-in refuses them, as the service does).

#include "cloud_rest/rest_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud/cloud_layout.h"
#include "cloud/rest/rest_codec.h"
#include "cloud/transaction_remote_data_source.h"

namespace pos::test {
namespace {

class RestTransactions : public RestFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(auth->createAccount("owner@shop.dz", "secret-pass").isSuccess());
    ASSERT_TRUE(auth->signInWithEmailAndPassword("owner@shop.dz", "secret-pass").isSuccess());
    owner = auth->currentUser()->uid;
  }
  // The signed-in user owns every document here, as the project's rule asks.
  QString owner;

  void putProduct(qint64 id, qint64 stock) {
    standIn.server().putDocument(
        documentRef(cloud_collection::kProduct, id),
        {{"id", id}, {"createdById", owner}, {"name", "Milk"}, {"stock", stock}, {"sold", 0}});
  }
  qint64 field(const QString& collection, qint64 id, const char* name) {
    return standIn.server().document(documentRef(collection, id))->value(QString::fromLatin1(name)).toLongLong();
  }
  TransactionModel sale(qint64 id, qint64 productId, qint64 quantity) {
    TransactionModel t;
    t.id = id;
    t.paymentMethod = QStringLiteral("cash");
    t.createdById = owner;
    t.totalAmount = 100 * quantity;
    t.createdAt = t.updatedAt = QStringLiteral("2024-06-01T10:05:00.000");
    OrderedProductModel line;
    line.id = id * 10 + 1;
    line.productId = productId;
    line.quantity = quantity;
    line.name = QStringLiteral("Milk");
    t.orderedProducts = QList<OrderedProductModel>{line};
    return t;
  }
  // The writes of every commit sent since `from` (requests and bodies line up).
  QList<QJsonArray> commitsSince(qsizetype from) {
    const QStringList requests = standIn.requests();
    const QList<QByteArray> bodies = standIn.bodies();
    QList<QJsonArray> out;
    for (qsizetype i = from; i < requests.size(); ++i)
      if (requests[i].contains(QLatin1String(":commit")))
        out.append(QJsonDocument::fromJson(bodies[i]).object().value("writes").toArray());
    return out;
  }
  // The precondition the commit put on the write of `name`, as sent.
  static QJsonObject conditionOf(const QJsonArray& writes, const DocumentRef& ref) {
    const QString name = rest::documentName(QStringLiteral("stand-in-project"), ref);
    for (const QJsonValue& w : writes) {
      const QJsonObject o = w.toObject();
      if (o.value("update").toObject().value("name").toString() == name || o.value("delete").toString() == name)
        return o.value("currentDocument").toObject();
    }
    return {};
  }
  QString updateTimeOf(const DocumentRef& ref) {
    return rest::formatTimestamp(standIn.server().documentTimes(ref)->updateTime);
  }
};

TEST_F(RestTransactions, ASaleADeletionAndADeviceCodeEachCommitOnceGuardedByTheirReads) {
  TransactionRemoteDataSource sales(store);
  putProduct(1, 10);
  const DocumentRef saleRef = documentRef(cloud_collection::kTransaction, 500);
  struct Case {
    const char* what;
    std::function<QJsonObject()> expectedCondition;  // on the document named below, taken before the run
    DocumentRef guarded;
    std::function<void()> run;
    std::function<void()> check;
  };
  QString deviceLetter;
  const Case cases[] = {
      {"a sale",
       [] {
         return QJsonObject{{"exists", false}};
       },
       saleRef, [&] { ASSERT_TRUE(sales.create(sale(500, 1, 2)).isSuccess()); },
       [&] {
         EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 8);
         EXPECT_EQ(field(cloud_collection::kProduct, 1, "sold"), 2);
         EXPECT_TRUE(standIn.server().document(documentRef(cloud_collection::kOrderedProduct, 5001)));
       }},
      {"the sale's deletion with its tombstone",
       [&] {
         return QJsonObject{{"updateTime", updateTimeOf(saleRef)}};
       },
       saleRef, [&] { ASSERT_TRUE(sales.remove(500).isSuccess()); },
       [&] {
         EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 10);
         EXPECT_EQ(field(cloud_collection::kProduct, 1, "sold"), 0);
         EXPECT_FALSE(standIn.server().document(saleRef));
         EXPECT_FALSE(standIn.server().document(documentRef(cloud_collection::kOrderedProduct, 5001)));
         const auto tomb = standIn.server().document(DocumentRef{cloud_collection::kDeleted, "Transaction_500"});
         ASSERT_TRUE(tomb);
         EXPECT_EQ(tomb->value(kCreatedByIdField).toString(), owner);
       }},
      {"a device code",
       [] {
         return QJsonObject{{"exists", false}};
       },
       documentRef(cloud_collection::kUser, owner),
       [&] { deviceLetter = fetchDeviceCode(store, owner, "device-1").valueOr(std::nullopt).value_or(QString()); },
       [&] { EXPECT_EQ(deviceLetter, "A"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QJsonObject expected = c.expectedCondition();
    const qsizetype from = standIn.requests().size();
    const int engineCommits = standIn.server().commitCount();
    c.run();
    c.check();
    const QList<QJsonArray> commits = commitsSince(from);
    ASSERT_EQ(commits.size(), 1) << "one commit, sent once";
    EXPECT_EQ(standIn.server().commitCount() - engineCommits, 1);
    EXPECT_EQ(conditionOf(commits[0], c.guarded), expected);
    int reads = 0;
    for (const QString& r : standIn.requests().mid(from)) {
      EXPECT_FALSE(r.contains(":beginTransaction")) << r.toStdString();
      reads += r.contains(":batchGet");
    }
    EXPECT_GT(reads, 0);
  }
  // A device code already there is read and nothing is committed.
  const qsizetype from = standIn.requests().size();
  EXPECT_EQ(fetchDeviceCode(store, owner, "device-1").valueOr(std::nullopt), std::optional<QString>("A"));
  EXPECT_TRUE(commitsSince(from).isEmpty());
}

TEST_F(RestTransactions, EveryWriteOfADocumentReadCarriesTheTimeItWasRead) {
  putProduct(1, 10);
  putProduct(2, 20);
  const DocumentRef p1 = documentRef(cloud_collection::kProduct, 1), p2 = documentRef(cloud_collection::kProduct, 2);
  const DocumentRef fresh = documentRef(cloud_collection::kProduct, 3);
  const QString t1 = updateTimeOf(p1), t2 = updateTimeOf(p2);
  const qsizetype from = standIn.requests().size();
  ASSERT_TRUE(store
                  .runTransaction([&](CloudTransaction& tx) {
                    const qint64 stock = tx.get(p1).value("stock").toLongLong();
                    tx.get(p2);  // read, not written
                    EXPECT_FALSE(tx.get(fresh).exists);
                    EXPECT_EQ(tx.get(p1).value("stock").toLongLong(), stock);  // read again: as the first time
                    tx.update(p1, {{"stock", stock - 1}});
                    tx.set(fresh, {{"stock", 1}, {"createdById", owner}});
                  })
                  .isSuccess());
  const QList<QJsonArray> commits = commitsSince(from);
  ASSERT_EQ(commits.size(), 1);
  EXPECT_EQ(conditionOf(commits[0], p1), (QJsonObject{{"updateTime", t1}}));
  EXPECT_EQ(conditionOf(commits[0], p2), (QJsonObject{{"updateTime", t2}}));
  EXPECT_EQ(conditionOf(commits[0], fresh), (QJsonObject{{"exists", false}}));
  EXPECT_EQ(standIn.requestCount(":batchGet"), 3) << "each document read once";
  // The document read and not written is left as it was, time included.
  EXPECT_EQ(updateTimeOf(p2), t2);
  EXPECT_EQ(field(cloud_collection::kProduct, 2, "stock"), 20);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 9);
}

// Another device's write between the read and the commit: the commit is
// refused as its condition no longer holds, the handler runs again on what
// is there now, and its second commit goes through.
TEST_F(RestTransactions, AChangedDocumentRunsTheHandlerAgainOnWhatIsThereNow) {
  TransactionRemoteDataSource sales(store);
  putProduct(1, 10);
  const DocumentRef product = documentRef(cloud_collection::kProduct, 1);
  standIn.server().beforeNextTransactionCommit([&] {
    standIn.server().putDocument(product, {{"stock", 7}, {"sold", 3}, {"createdById", owner}});
  });
  const qsizetype from = standIn.requests().size();
  ASSERT_TRUE(sales.create(sale(600, 1, 2)).isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 5);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "sold"), 5);
  const QList<QJsonArray> commits = commitsSince(from);
  ASSERT_EQ(commits.size(), 2);
  EXPECT_NE(conditionOf(commits[0], product), conditionOf(commits[1], product));
  EXPECT_EQ(conditionOf(commits[1], product).value("updateTime").toString().isEmpty(), false);
  EXPECT_EQ(standIn.server().documents(cloud_collection::kTransaction).size(), 1);
  EXPECT_EQ(standIn.server().documents(cloud_collection::kOrderedProduct).size(), 1);
}

// Conflicting at every commit: after the attempts the failure is "aborted",
// one that may pass, so the queue keeps the change; nothing was written.
TEST_F(RestTransactions, ConflictsAtEveryCommitEndInAFailureThatMayPass) {
  TransactionRemoteDataSource sales(store);
  putProduct(1, 10);
  standIn.server().conflictNextTransactions(CloudTransaction::kMaxAttempts);
  const qsizetype from = standIn.requests().size();
  const auto r = sales.create(sale(700, 1, 2));
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(isCloudError(r.error(), cloud_code::kAborted)) << r.error().toString().toStdString();
  EXPECT_TRUE(isPassingCloudError(r.error()));
  EXPECT_EQ(commitsSince(from).size(), CloudTransaction::kMaxAttempts);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 10);
  EXPECT_FALSE(standIn.server().document(documentRef(cloud_collection::kTransaction, 700)));
}

}  // namespace
}  // namespace pos::test
