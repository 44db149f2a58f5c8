// Every request our REST adapter sends, recorded by the stand-in, checked
// against the platform's published description (discovery/): method, path,
// query parameters and the body's schema, recursively.

#include "cloud_rest/interop/interop_support.h"

#include <QDateTime>
#include <iostream>

#include "cloud/cloud_layout.h"
#include "data/entities/transaction.h"

namespace pos::test {
namespace {

// Sent by the platform's own client as well, and taken by the service, but
// absent from the description's schema: reported, not counted as our fault.
const QStringList kOutsideTheDescription = {
    QStringLiteral("POST /v1/accounts:signUp: body.returnSecureToken: unknown field of "
                   "GoogleCloudIdentitytoolkitV1SignUpRequest"),
};

// Shows that the checker accepts a well-formed commit and objects to malformed requests; without
// this, an empty fault list in the adapter test below would prove little.
TEST(RequestSchemaCheck, KnowsAFaultWhenItSeesOne) {
  const RequestSchema schema = publishedDescription();
  const QString commit = QStringLiteral("/v1/projects/p/databases/(default)/documents:commit?key=k");
  // The 64-bit integer is written as a string and the null as the enum name "NULL_VALUE", the
  // forms the description asks for. Two of the cases below break exactly these rules.
  const QByteArray good = R"({"writes":[{"update":{"name":"projects/p/databases/(default)/documents/Product/1",)"
                          R"("fields":{"id":{"integerValue":"1885028072022020949"},"n":{"nullValue":"NULL_VALUE"}}},)"
                          R"("updateMask":{"fieldPaths":["id"]},"currentDocument":{"exists":true},)"
                          R"("updateTransforms":[{"fieldPath":"syncedAt","setToServerValue":"REQUEST_TIME"}]}]})";
  const auto fits = schema.check("POST", commit, good);
  EXPECT_EQ(fits.methodId, "firestore.projects.databases.documents.commit");
  EXPECT_TRUE(fits.faults.isEmpty()) << fits.faults.join("\n").toStdString();
  struct Case {
    const char* what;
    QByteArray method;
    QString target;
    QByteArray body;
  };
  // Each case only has to produce some fault; the wording is not compared, so changing a message
  // in the checker does not break this test. The label is printed when a case passes unnoticed.
  const Case cases[] = {
      {"an unknown field", "POST", commit, R"({"writes":[],"atomic":true})"},
      {"a wrong type", "POST", commit, R"({"writes":{}})"},
      {"an integer as a number", "POST", commit,
       R"({"writes":[{"update":{"name":"projects/p/databases/(default)/documents/P/1","fields":{"id":{"integerValue":1}}}}]})"},
      {"two kinds in one value", "POST", commit,
       R"({"writes":[{"update":{"name":"projects/p/databases/(default)/documents/P/1","fields":{"id":{"integerValue":"1","stringValue":"1"}}}}]})"},
      {"a value outside its enum", "POST", commit,
       R"({"writes":[{"update":{"name":"projects/p/databases/(default)/documents/P/1","fields":{"n":{"nullValue":null}}}}]})"},
      {"an unknown query parameter", "POST", commit + "&verbose=1", R"({"writes":[]})"},
      {"a wrong method", "PUT", commit, R"({"writes":[]})"},
      {"a path no method has", "POST", "/v1/projects/p/databases/(default)/documents:upsert?key=k", "{}"},
      {"a token refresh with JSON", "POST", "/v1/token?key=k", R"({"refresh_token":"r"})"},
  };
  for (const Case& c : cases) EXPECT_FALSE(schema.check(c.method, c.target, c.body).faults.isEmpty()) << c.what;
}

TEST(RequestSchemaTest, EveryRequestOurAdapterSendsFitsThePublishedDescription) {
  CloudStandIn standIn;
  Device device(standIn);
  RestCloudAuth& auth = *device.auth;
  RestDocumentStore& store = device.store;
  namespace c = cloud_collection;

  // The identity calls.
  ASSERT_TRUE(auth.createAccount(kEmail, kPassword).isSuccess());
  ASSERT_TRUE(auth.signInWithEmailAndPassword(kEmail, kPassword).isSuccess());
  // Safe to dereference only after the sign-in above has succeeded, which its ASSERT ensures. The
  // uid marks the owner in the documents and queries that follow.
  const QString owner = auth.currentUser()->uid;
  (void)auth.reload();
  (void)auth.sendPasswordResetEmail(kEmail);
  (void)auth.sendEmailVerification();
  (void)auth.verifyBeforeUpdateEmail(QStringLiteral("new@shop.dz"));
  (void)auth.linkWithEmailAndPassword(QStringLiteral("other@shop.dz"), kPassword);
  (void)auth.reauthenticate(kEmail, kPassword);

  // The documents calls: every kind of value, write, read and query.
  const DocumentRef product = documentRef(c::kProduct, (qint64(1) << 60) + 3);
  // One field per kind of value, nested list and map included, so each encoding meets the schema.
  // The stamp is 2024-06-01T10:00:00.123456Z, which exercises fractional seconds, and the photo
  // starts with a byte that is not valid UTF-8 by itself.
  RowMap every{{kCreatedByIdField, owner},
               {"id", (qint64(1) << 60) + 3},
               {"price", 1450},
               {"ratio", 0.25},
               {"active", true},
               {"name", QStringLiteral("Huile 5 L")},
               {"expiryDate", QVariant()},
               {"stamp", QVariant::fromValue(CloudTimestamp::fromMicros(1717236000123456))},
               {"photo", QByteArray("\x89PNG", 4)},
               {"units", QVariantList{QStringLiteral("unit"), 12}},
               {"codes", QVariantMap{{"device-a", "A"}, {"sizes", QVariantMap{{"s", 1}}}}}};
  ASSERT_TRUE(store.set(product, withSyncedAt(every)).isSuccess());
  // A merge with a nested map, in contrast to the full set above, so that a partial write is
  // recorded too.
  ASSERT_TRUE(
      store.set(product, {{"price", 1500}, {"codes", QVariantMap{{"device-b", "B"}}}}, SetMode::merge).isSuccess());
  // An increment and a server timestamp are computed by the service and not sent as plain values,
  // so this covers the transform part of a write.
  ASSERT_TRUE(
      store.update(product, {{"stock", incrementValue(-3)}, {kSyncedAtField, serverTimestampValue()}}).isSuccess());
  ASSERT_TRUE(store.get(product, ReadSource::server).isSuccess());
  // This test never writes product 404; reading an absent document is still expected to succeed.
  ASSERT_TRUE(store.get(documentRef(c::kProduct, 404), ReadSource::server).isSuccess());
  CloudWriteBatch batch;
  // The two different createdAt values give the paging step below an order to follow. Customer 8
  // is deleted later, so the paging has to come before that.
  batch.set(documentRef(c::kCustomer, 7), {{kCreatedByIdField, owner}, {"createdAt", "2024-06-01T10:00:00.000"}});
  batch.set(documentRef(c::kCustomer, 8), {{kCreatedByIdField, owner}, {"createdAt", "2024-06-01T11:00:00.000"}});
  batch.remove(documentRef(c::kProduct, 405));
  ASSERT_TRUE(store.commit(batch).isSuccess());
  ASSERT_TRUE(store.query(CloudQuery(c::kProduct).whereEqual(kCreatedByIdField, owner).whereEqual("barcode", "613"))
                  .isSuccess());
  // Mixes a very large and a small id in one list, so both pass through the integer encoding of an
  // "in" filter.
  ASSERT_TRUE(store
                  .query(CloudQuery(c::kOrderedProduct)
                             .whereEqual(kCreatedByIdField, owner)
                             .whereIn("transactionId", {qint64(1) << 60, 2}))
                  .isSuccess());
  ASSERT_TRUE(store
                  .query(CloudQuery(c::kProduct)
                             .whereEqual(kCreatedByIdField, owner)
                             .whereGreaterOrEqual(kSyncedAtField, QVariant::fromValue(CloudTimestamp{1717236000, 0}))
                             .orderBy(kSyncedAtField)
                             .limit(50))
                  .isSuccess());
  // A page after the first: a cursor on a document.
  ASSERT_EQ(fetchOwnerPage(store, c::kCustomer, CloudPage{owner, "createdAt", true, 1, 1}).size(), 1);
  // Transactions as the program runs them: a deletion with its tombstone, a
  // device letter, one given up.
  EXPECT_TRUE(deleteCloudDocument(store, c::kCustomer, "8"));
  EXPECT_EQ(fetchDeviceCode(store, owner, "device-a").valueOr(std::nullopt), std::optional<QString>("A"));
  EXPECT_TRUE(ensureLanImageKey(store, owner).isSuccess());
  // The read comes before the throw, so the transaction has begun its work when it is given up.
  // The exception must come back as a failed result and not escape the call.
  EXPECT_TRUE(store
                  .runTransaction([&](CloudTransaction& tx) {
                    tx.get(product);
                    throw MessageException(QStringLiteral("given up"));
                  })
                  .isFailure());
  // A sale through the queue, and a listener's polls.
  Transaction sale;
  // The amounts agree with each other: one item at 1500 makes a total of 1500, received in full.
  // The product is the one written above, whose price the merge set to 1500.
  sale.id = generateRowId();
  sale.paymentMethod = QStringLiteral("cash");
  sale.createdById = owner;
  OrderedProduct line;
  line.productId = (qint64(1) << 60) + 3;
  line.quantity = 1;
  line.price = line.retailPrice = 1500;
  line.name = QStringLiteral("Huile 5 L");
  sale.orderedProducts = QList<OrderedProduct>{line};
  sale.totalAmount = sale.receivedAmount = 1500;
  sale.totalOrderedProduct = 1;
  ASSERT_TRUE(CreateTransaction(device.sales).store(sale).isSuccess());
  // No entry may fail here, or the sale's writes would not have gone through as intended.
  EXPECT_EQ(replayQueue(device.queue).failed, 0);
  // Declared before the listener because the callback holds a reference to it; locals are
  // destroyed in reverse order, so the counter outlives the listener.
  int deliveries = 0;
  const auto listener = store.listen(
      CloudQuery(c::kProduct).whereEqual(kCreatedByIdField, owner).orderBy(kSyncedAtField),
      [&](const QuerySnapshot&) { ++deliveries; }, [](const Error& e) { ADD_FAILURE() << e.toString().toStdString(); });
  // Waiting for the first delivery before writing again keeps the new price from being folded into
  // it; the wait after the write then needs a second delivery.
  ASSERT_TRUE(waitUntil([&] { return deliveries > 0; }, 5000));
  ASSERT_TRUE(
      store.set(product, {{"price", 1600}, {kSyncedAtField, serverTimestampValue()}}, SetMode::merge).isSuccess());
  ASSERT_TRUE(waitUntil([&] { return deliveries > 1; }, 5000));
  // An expired token: refreshed once, the call sent again.
  standIn.expireIdTokens();
  ASSERT_TRUE(store.get(product, ReadSource::server).isSuccess());
  // The successful read alone would not show that a refresh took place; the count of token
  // requests does.
  ASSERT_GE(standIn.requestCount("/v1/token"), 1);
  // Comes last among the calls, since the earlier ones need the signed-in account.
  EXPECT_TRUE(auth.deleteCurrentUser().isSuccess());

  // Taken after all the calls, so that the report covers the whole run.
  const SchemaReport report = checkRecorded(standIn, publishedDescription());
  QStringList faults;
  for (const QString& f : report.faults) {
    // The entire text is compared, with verb, address and schema name, so the same field sent to
    // another address still counts as a fault.
    if (kOutsideTheDescription.contains(f))
      std::cout << "outside the description, sent by the platform's client too: " << f.toStdString() << "\n";
    else
      faults << f;
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
  // Checked separately because the schema check returns an address outside its descriptions
  // without any fault, and the list above would stay empty for it.
  EXPECT_TRUE(report.undescribed.isEmpty()) << report.undescribed.join("\n").toStdString();
  // The calls were all made (a method the run never reached is not checked).
  for (const char* method :
       {"identitytoolkit.accounts.signUp", "identitytoolkit.accounts.signInWithPassword",
        "identitytoolkit.accounts.lookup", "identitytoolkit.accounts.sendOobCode", "identitytoolkit.accounts.update",
        "identitytoolkit.accounts.delete", "securetoken.token", "firestore.projects.databases.documents.get",
        "firestore.projects.databases.documents.commit", "firestore.projects.databases.documents.runQuery"})
    EXPECT_TRUE(report.methods.contains(method))
        << method << " never sent; met: " << report.methods.join(", ").toStdString();
}

}  // namespace
}  // namespace pos::test
