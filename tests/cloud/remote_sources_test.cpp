// The document layout and the remote data sources.

#include "cloud_fixture.h"

#include <gtest/gtest.h>

#include "cloud/cloud_write_path.h"
#include "cloud/product_remote_data_source.h"
#include "cloud/purchase_remote_data_source.h"
#include "cloud/transaction_remote_data_source.h"

using namespace pos;
using pos::test::CloudFixture;

namespace {

// Runs the sale, purchase and product sources against the fixture's server and checks the
// documents they leave. A test seeds products, calls a source, and reads the server directly, so a
// source is not judged by its own answers alone. The three sources share one store, so a sale or
// purchase moves the stock that the product source sees. Many tests send the same write twice or
// make an answer fail, because stock must move once however often a write is repeated.
class RemoteSourcesTest : public CloudFixture {
 protected:
  TransactionModel sale(qint64 id, const QList<QPair<qint64, qint64>>& productQuantities) {
    TransactionModel t;
    t.id = id;
    t.paymentMethod = QStringLiteral("cash");
    t.createdById = kOwner;
    t.totalAmount = 100;
    t.createdAt = t.updatedAt = QStringLiteral("2024-06-01T10:05:00.000");
    QList<OrderedProductModel> lines;
    qint64 lineId = id * 10;
    for (const auto& [productId, quantity] : productQuantities) {
      OrderedProductModel l;
      l.id = ++lineId;
      l.productId = productId;
      l.quantity = quantity;
      l.name = QStringLiteral("line");
      lines.append(std::move(l));
    }
    t.orderedProducts = lines;
    return t;
  }
  // Builds a purchase or a return of a single line. The total follows from it: 10 pieces at 120
  // give 1200. The line gets no name, so a name found in the stored document came from elsewhere.
  PurchaseModel purchase(qint64 id, const QString& kind, qint64 productId, qint64 quantity, qint64 cost) {
    PurchaseModel p;
    p.id = id;
    p.createdById = kOwner;
    p.kind = kind;
    PurchaseLineModel line;
    line.productId = productId;
    line.quantity = quantity;
    line.purchaseCost = cost;
    p.lines = {line};
    p.totalQuantity = quantity;
    p.totalAmount = quantity * cost;
    return p;
  }
  // The store belongs to the base class, which is constructed before these members.
  TransactionRemoteDataSource sales{store};
  PurchaseRemoteDataSource purchases{store};
  ProductRemoteDataSource products{store};
};

TEST_F(RemoteSourcesTest, SaleCreateMovesStockOnceAndWritesTheLayout) {
  putProduct(product(1, 20));
  putProduct(product(2, 5));
  // Product 1 stands on two lines, so its changes must add up: 3 + 4 = 7, which takes the stock
  // from 20 to 13 and sold from 0 to 7. A product missing from the cloud does not stop a sale,
  // whereas it does stop a purchase.
  const TransactionModel s = sale(500, {{1, 3}, {2, 1}, {1, 4}, {99, 1}});  // product 99 is not in the cloud
  ASSERT_TRUE(sales.create(s).isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 13);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "sold"), 7);
  EXPECT_EQ(field(cloud_collection::kProduct, 2, "stock"), 4);

  const RowMap saleDoc = doc(cloud_collection::kTransaction, 500);
  // Lines live in a collection of their own and are tied to the sale by transactionId.
  EXPECT_FALSE(saleDoc.contains("orderedProducts"));
  EXPECT_FALSE(saleDoc.contains("createdBy"));
  EXPECT_TRUE(saleDoc.value("syncedAt").canConvert<CloudTimestamp>());
  const RowMap line = doc(cloud_collection::kOrderedProduct, 5001);
  EXPECT_EQ(line.value("transactionId").toLongLong(), 500);
  // The owner was set on the sale and not on the line, so writing copies it over.
  EXPECT_EQ(line.value("createdById").toString(), kOwner);
  EXPECT_FALSE(line.contains("syncedAt"));

  // A replay (the first answer was lost) writes nothing more.
  ASSERT_TRUE(sales.create(s).isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 13);

  // Read back with lines.
  auto back = sales.get(500);
  ASSERT_TRUE(back.isSuccess()) << back.error().toString().toStdString();
  ASSERT_TRUE(back.data().has_value());
  // The line of the missing product 99 is kept as well; it just moved no stock.
  EXPECT_EQ(back.data()->orderedProducts->size(), 4);
}

// A commit takes at most 500 writes: a sale of many lines (300 products, a
// stock change each beside its line) and an upload of 600 lines still go.
TEST_F(RemoteSourcesTest, ASaleOfMoreLinesThanACommitTakesIsWrittenWhole) {
  // 300 lines and 300 stock changes make 600 writes, past the limit of 500. Each product starts at
  // 10 and sells 2.
  QList<QPair<qint64, qint64>> many;
  for (qint64 p = 1; p <= 300; ++p) {
    putProduct(product(p, 10));
    many.append({p, 2});
  }
  ASSERT_TRUE(sales.create(sale(900, many)).isSuccess());
  // Had the repeat moved stock again, the products would stand at 6 and not at 8.
  ASSERT_TRUE(sales.create(sale(900, many)).isSuccess()) << "a replay";
  for (qint64 p : {1, 150, 300}) EXPECT_EQ(field(cloud_collection::kProduct, p, "stock"), 8) << p;

  QList<QPair<qint64, qint64>> more;
  // The remainder runs through products 1 to 300 twice, which gives 600 lines, so the lines alone
  // exceed one commit.
  for (qint64 i = 0; i < 600; ++i) more.append({1 + i % 300, 1});
  const Result<Unit> uploaded = sales.uploadWithLines(sale(90, more));
  ASSERT_TRUE(uploaded.isSuccess()) << uploaded.error().toString().toStdString();
  // Sale 900 came through create and sale 90 through uploadWithLines; both must read back with
  // their full number of lines. Their line ids, 9001 to 9300 and 901 to 1500, do not meet.
  for (const auto& [id, lines] : {std::pair<qint64, int>{900, 300}, {90, 600}}) {
    const auto back = sales.get(id);
    ASSERT_TRUE(back.isSuccess() && back.data().has_value()) << id;
    EXPECT_EQ(back.data()->orderedProducts->size(), lines) << id;
  }
}

TEST_F(RemoteSourcesTest, QueuedSaleWhoseAnswerWasLostIsWrittenOnce) {
  putProduct(product(1, 20));
  CloudWritePath path(db, queue);
  const TransactionModel s = sale(600, {{1, 2}});
  server->timeOutNext(CloudOp::transaction, /*applied=*/true);
  // The local write is empty because this test looks at the cloud side alone. The result is still
  // a success: the action stays queued when its sending fails.
  auto r =
      path.write([] {}, makeQueuedAction(queued_repo::kTransaction, "createTransaction", queuedJsonParam(s.toMap())));
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 18);  // applied although the call failed
  // From the timeout the sender cannot tell that the sale was written, so the action has to stay
  // for another try.
  ASSERT_EQ(queueTable.count().data(), 1);

  const QueueReplayReport report = replayQueue(queue);
  EXPECT_EQ(report.sent, 1);
  EXPECT_EQ(queueTable.count().data(), 0);
  // The replay finds sale 600 in place and counts as sent, without taking 2 from the stock again,
  // which would leave 16.
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 18);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "sold"), 2);
}

TEST_F(RemoteSourcesTest, SaleDeletionGivesStockBackAndLeavesATombstone) {
  putProduct(product(1, 20));
  putProduct(product(2, 8));
  ASSERT_TRUE(sales.create(sale(700, {{1, 3}, {2, 2}})).isSuccess());
  // Product 2 was deleted meanwhile.
  ASSERT_TRUE(products.remove(2).isSuccess());
  ASSERT_TRUE(sales.remove(700).isSuccess());
  // The sale took 3, so 17 goes back to 20 and sold returns from 3 to 0.
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 20);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "sold"), 0);
  EXPECT_FALSE(server->document(documentRef(cloud_collection::kProduct, 2)));
  EXPECT_TRUE(server->documents(cloud_collection::kOrderedProduct).isEmpty());
  EXPECT_FALSE(server->document(documentRef(cloud_collection::kTransaction, 700)));
  EXPECT_TRUE(server->document(cloudDeletionMarker(cloud_collection::kTransaction, 700)));
  // Compared as an optional, so an empty answer would fail the check just as false would.
  EXPECT_EQ(sales.isDeletedInCloud(700), std::optional<bool>(true));
}

// A sale of more lines than a commit takes is deleted too; the lines past it
// go after the sale, so a try that stops between the commits leaves no sale
// short of lines, and the next try finishes without giving stock back twice.
TEST_F(RemoteSourcesTest, ASaleOfMoreLinesThanACommitTakesIsDeletedAndATryStoppedHalfWayIsFinished) {
  QList<QPair<qint64, qint64>> many;
  // Each of the 300 products is on two lines with one piece each, so its stock goes from 10 to 8.
  for (qint64 i = 0; i < 600; ++i) many.append({1 + i % 300, 1});
  for (qint64 p = 1; p <= 300; ++p) putProduct(product(p, 10));
  ASSERT_TRUE(sales.create(sale(910, many)).isSuccess());
  ASSERT_EQ(server->documents(cloud_collection::kOrderedProduct).size(), 600);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 8);

  // The fault hits a commit that comes after the sale's own deletion: the checks below find the
  // sale gone, its marker written and the stock returned, although remove reports a failure.
  server->failNext(CloudOp::commit, cloud_code::kUnavailable);
  ASSERT_TRUE(sales.remove(910).isFailure());
  EXPECT_FALSE(server->document(documentRef(cloud_collection::kTransaction, 910)));
  EXPECT_TRUE(server->document(cloudDeletionMarker(cloud_collection::kTransaction, 910)));
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 10);

  // The sale document no longer exists at this point, so the second try must go on to the leftover
  // lines without it. Giving stock back again would show as 12.
  const Result<Unit> again = sales.remove(910);
  ASSERT_TRUE(again.isSuccess()) << again.error().toString().toStdString();
  EXPECT_TRUE(server->documents(cloud_collection::kOrderedProduct).isEmpty());
  for (qint64 p : {1, 150, 300}) {
    EXPECT_EQ(field(cloud_collection::kProduct, p, "stock"), 10) << p;
    EXPECT_EQ(field(cloud_collection::kProduct, p, "sold"), 0) << p;
  }
}

// Follows one product through two purchases and a return, each step building on the stock and
// average left by the one before.
TEST_F(RemoteSourcesTest, PurchasesKeepTheAverageCost) {
  putProduct(product(1, 0, 0, 0));
  ASSERT_TRUE(purchases.create(purchase(1, "purchase", 1, 10, 120)).isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "averageCost"), 120);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 10);
  ASSERT_TRUE(purchases.create(purchase(2, "purchase", 1, 10, 180)).isSuccess());
  // (10 * 120 + 10 * 180) / 20 = 150. The purchase price is no average but the cost of the latest
  // purchase, 180.
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "averageCost"), 150);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "purchasePrice"), 180);
  // The 5 pieces go back at 150, which is the average itself, so the average stays 150 while the
  // stock falls from 20 to 15.
  ASSERT_TRUE(purchases.create(purchase(3, "return", 1, 5, 150)).isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "averageCost"), 150);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 15);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "purchasePrice"), 180);  // a return keeps the price

  // The stored lines tell the stock before and after, and the name from the product.
  const QVariantList items = doc(cloud_collection::kPurchase, 2).value("items").toList();
  ASSERT_EQ(items.size(), 1);
  // Purchase 2 found the 10 pieces of purchase 1 and added its own 10.
  EXPECT_EQ(items[0].toMap().value("stockBefore").toLongLong(), 10);
  EXPECT_EQ(items[0].toMap().value("stockAfter").toLongLong(), 20);
  EXPECT_EQ(items[0].toMap().value("name").toString(), "Product 1");

  // Replaying an existing purchase writes nothing.
  ASSERT_TRUE(purchases.create(purchase(2, "purchase", 1, 10, 180)).isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 15);
}

// Another device deleted the purchase (its stock went back with it) while
// this one still had a cost correction to send: the purchase comes back
// whole, with the correction and its stock.
TEST_F(RemoteSourcesTest, APurchaseEditedAfterItsDeletionElsewhereIsWrittenAgainWhole) {
  putProduct(product(1, 0, 0, 0));
  ASSERT_TRUE(purchases.create(purchase(60, "purchase", 1, 10, 120)).isSuccess());
  ASSERT_TRUE(deleteCloudDocument(store, cloud_collection::kPurchase, QStringLiteral("60")));
  // Puts the product back to empty by hand, playing the part of the other device that returned the
  // stock with its deletion.
  putProduct(product(1, 0, 0, 0));

  PurchaseModel corrected = purchase(60, "purchase", 1, 10, 130);
  corrected.notes = QStringLiteral("cost corrected");
  // An update has to do the work of a create here: the document is gone, so the total of 10 * 130
  // = 1300, the line and the stock of 10 all come from the corrected purchase.
  const Result<Unit> sent = purchases.update(corrected);
  ASSERT_TRUE(sent.isSuccess()) << sent.error().toString().toStdString();
  const RowMap back = doc(cloud_collection::kPurchase, 60);
  EXPECT_EQ(back.value("totalAmount").toLongLong(), 1300);
  EXPECT_EQ(back.value("notes").toString(), "cost corrected");
  const QVariantList items = back.value("items").toList();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].toMap().value("purchaseCost").toLongLong(), 130);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 10);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "averageCost"), 130);
  // With the marker left in place, the purchase would count as deleted although its document is
  // back.
  EXPECT_FALSE(server->document(cloudDeletionMarker(cloud_collection::kPurchase, 60)));

  // Sent again (the answer was lost), the edit moves no stock.
  ASSERT_TRUE(purchases.update(corrected).isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 10);
}

TEST_F(RemoteSourcesTest, RoundingAndMissingProducts) {
  // Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3, while 7 / 3 = 2.33
  // goes to the nearer 2.
  EXPECT_EQ(roundedQuotient(5, 2), 3);
  EXPECT_EQ(roundedQuotient(-5, 2), -3);
  EXPECT_EQ(roundedQuotient(7, 3), 2);

  putProduct(product(1, 4, 0, 90));  // no average yet: the purchase price stands in
  PurchaseModel p = purchase(10, "purchase", 1, 4, 110);
  ASSERT_TRUE(purchases.create(p).isSuccess());
  // The 4 pieces in stock count at their purchase price of 90: (4 * 90 + 4 * 110) / 8 = 100.
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "averageCost"), 100);

  PurchaseModel missing = purchase(11, "purchase", 1, 1, 100);
  PurchaseLineModel ghost;
  ghost.productId = 404;
  ghost.quantity = 1;
  // The first line is good and the second is not. A purchase is written whole or not at all, so
  // product 1 keeps its 8 pieces and does not go to 9.
  missing.lines.append(ghost);
  auto r = purchases.create(missing);
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(r.error().message, "Product not found: 404");
  EXPECT_FALSE(server->document(documentRef(cloud_collection::kPurchase, 11)));
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 8);

  // An update of a purchase the cloud does not have fails.
  EXPECT_TRUE(isCloudError(purchases.update(purchase(12, "purchase", 1, 1, 1)).error(), cloud_code::kNotFound));
}

TEST_F(RemoteSourcesTest, ProductEditsSendNoStockAndDeltasAreIncrements) {
  putProduct(product(1, 10));
  // The 999 for stock and sold is there to be ignored: an edit carries the name, and stock moves
  // by a separate delta.
  ProductModel edited = product(1, 999);
  edited.sold = 999;
  edited.name = QStringLiteral("Renamed");
  ASSERT_TRUE(products.updateProduct(edited).isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 10);
  EXPECT_EQ(doc(cloud_collection::kProduct, 1).value("name").toString(), "Renamed");
  // The delta is added to what the cloud holds, 10 - 4 = 6, and not to the 999 of the model.
  ASSERT_TRUE(products.updateProduct(edited, -4).isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 6);
  // With an operation id the same change applies once.
  ASSERT_TRUE(products.updateProduct(edited, 3, "op-1").isSuccess());
  // The repeat under the same operation id changes nothing: 6 + 3 = 9, where two applications
  // would give 12.
  ASSERT_TRUE(products.updateProduct(edited, 3, "op-1").isSuccess());
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 9);
}

TEST_F(RemoteSourcesTest, DeletionsWriteTombstones) {
  putProduct(product(17, 1));
  ProductModel ownerless = product(18, 1);
  ownerless.createdById.clear();
  putProduct(ownerless);

  ASSERT_TRUE(products.remove(17).isSuccess());
  // The marker's id joins collection and document id, so equal ids in different collections do not
  // clash.
  const auto tomb = server->document(DocumentRef{cloud_collection::kDeleted, "Product_17"});
  ASSERT_TRUE(tomb);
  EXPECT_EQ(tomb->value("collection").toString(), "Product");
  EXPECT_EQ(tomb->value("docId").toString(), "17");
  EXPECT_EQ(tomb->value("createdById").toString(), kOwner);
  EXPECT_TRUE(tomb->value("syncedAt").canConvert<CloudTimestamp>());

  ASSERT_TRUE(products.remove(18).isSuccess());  // no owner: no tombstone
  ASSERT_TRUE(products.remove(19).isSuccess());  // never existed: nothing
  // The one marker is that of product 17; neither 18 nor 19 added any.
  EXPECT_EQ(server->documents(cloud_collection::kDeleted).size(), 1);

  // Rules that refuse tombstones: a plain delete still removes the document.
  putProduct(product(20, 1));
  // Refuses writes to the collection of markers and allows everything else, so deletion and marker
  // cannot go through together.
  server->setAccessRule(
      [](const AccessRequest& r) { return !(r.write && r.ref.collection == cloud_collection::kDeleted); });
  ASSERT_TRUE(products.remove(20).isSuccess());
  EXPECT_FALSE(server->document(documentRef(cloud_collection::kProduct, 20)));
}

// A document deleted on one device and written again on another (an edit
// or a stock change queued before the deletion came, a sale or a purchase
// sent again) is live: its tombstone goes in the same commit, or the next
// pull of every device would delete the row again.
TEST_F(RemoteSourcesTest, ADocumentWrittenAgainAfterItsDeletionLosesItsTombstone) {
  // The write is kept as a function because it must run after the loop has created and deleted the
  // document.
  struct Case {
    const char* what;
    QString collection;
    qint64 id;
    std::function<Result<Unit>()> write;
  };
  // The create calls return a different result type; this drops their value and keeps the error,
  // so all cases fit one signature.
  const auto done = [](const auto& r) {
    return r.isSuccess() ? Result<Unit>(Success()) : Result<Unit>(Failure(r.error()));
  };
  const QList<Case> cases = {
      {"product edit", cloud_collection::kProduct, 1, [&] { return products.updateProduct(product(1, 10)); }},
      {"product stock change", cloud_collection::kProduct, 1,
       [&] { return products.updateProduct(product(1, 10), -2); }},
      {"product stock change once", cloud_collection::kProduct, 1,
       [&] { return products.updateProduct(product(1, 10), 3, QStringLiteral("op-again")); }},
      {"sale", cloud_collection::kTransaction, 700,
       [&] {
         return done(sales.create(sale(700, {{2, 1}})));
       }},
      {"sale upload", cloud_collection::kTransaction, 701,
       [&] {
         return sales.uploadWithLines(sale(701, {{2, 1}}));
       }},
      {"purchase", cloud_collection::kPurchase, 50,
       [&] { return done(purchases.create(purchase(50, "purchase", 2, 4, 120))); }},
      {"purchase edit", cloud_collection::kPurchase, 51,
       [&] { return purchases.update(purchase(51, "purchase", 2, 4, 120)); }},
  };
  // The sales and purchases below use product 2, and a purchase fails when its product is missing.
  putProduct(product(2, 20));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DocumentRef ref = documentRef(c.collection, c.id);
    // A short document is enough, as it is deleted at once. It needs its owner, since a document
    // without one leaves no marker and the check before the write would fail. The product cases
    // share id 1, so this step also resets it between them.
    server->putDocument(ref, RowMap{{QStringLiteral("id"), c.id}, {QStringLiteral("createdById"), kOwner}});
    ASSERT_TRUE(deleteCloudDocument(store, c.collection, QString::number(c.id)));
    ASSERT_TRUE(server->document(cloudDeletionMarker(c.collection, c.id)));
    const Result<Unit> written = c.write();
    ASSERT_TRUE(written.isSuccess()) << written.error().toString().toStdString();
    EXPECT_TRUE(server->document(ref));
    EXPECT_FALSE(server->document(cloudDeletionMarker(c.collection, c.id)));
  }
  // The answer for a sale follows its marker: false now that sale 700 was written again.
  EXPECT_EQ(sales.isDeletedInCloud(700), std::optional<bool>(false));
}

TEST_F(RemoteSourcesTest, FindByBarcode) {
  ProductModel p = product(1, 1);
  // The code is set as the second barcode, so the search must look beyond the first one.
  p.barcode2 = QStringLiteral("6130000000017");
  putProduct(p);
  server->failNext(CloudOp::query, cloud_code::kUnavailable);
  auto blank = products.findByBarcode(kOwner, "   ");
  ASSERT_TRUE(blank.isSuccess());  // no query was made: the fault is still waiting
  EXPECT_FALSE(blank.data());
  // Without this the waiting fault would hit the real search below.
  server->clearFaults();
  auto found = products.findByBarcode(kOwner, "6130000000017");
  ASSERT_TRUE(found.isSuccess());
  ASSERT_TRUE(found.data());
  EXPECT_EQ(found.data()->id, 1);
  // The same barcode under another owner finds nothing, so one shop does not get another's
  // product.
  EXPECT_FALSE(products.findByBarcode("other-owner", "6130000000017").data());
}

TEST_F(RemoteSourcesTest, DeviceCodesAndImageKey) {
  server->putDocument(documentRef(cloud_collection::kUser, kOwner), RowMap{{"id", kOwner}});
  EXPECT_EQ(fetchDeviceCode(store, kOwner, "pc-1").data(), QString("A"));
  EXPECT_EQ(fetchDeviceCode(store, kOwner, "phone-1").data(), QString("B"));
  // A device that asks again gets the code it already has; the next free letter goes to new
  // devices only.
  EXPECT_EQ(fetchDeviceCode(store, kOwner, "pc-1").data(), QString("A"));
  QVariantMap all;
  // Fills all 26 letters, d0 with A up to d25 with Z. A further device then gets an empty code
  // within a successful result, not an error.
  for (int i = 0; i < 26; ++i) all.insert(QStringLiteral("d%1").arg(i), QString(QChar('A' + i)));
  server->putDocument(documentRef(cloud_collection::kUser, kOwner), RowMap{{"deviceCodes", all}});
  EXPECT_EQ(fetchDeviceCode(store, kOwner, "new").data(), std::nullopt);

  auto key = ensureLanImageKey(store, kOwner);
  ASSERT_TRUE(key.isSuccess());
  EXPECT_EQ(key.data().size(), 43);
  // The first call made and stored the key; later calls must return that one, or devices of the
  // same owner would hold different keys.
  EXPECT_EQ(ensureLanImageKey(store, kOwner).data(), key.data());
  // Storing the key must add to the user document and not replace it, or the device codes would be
  // lost.
  EXPECT_TRUE(server->document(documentRef(cloud_collection::kUser, kOwner))->contains("deviceCodes"));
}

}  // namespace
