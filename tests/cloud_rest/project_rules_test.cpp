// The stand-in refuses what the cloud project's own indexes and rules refuse
// (deploy/): a query without its composite index, another store's documents.

#include "cloud_rest/rest_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "cloud/cloud_layout.h"
#include "cloud_rest/stand_in/stand_in_project.h"

namespace pos::test {
namespace {

// These small builders produce the JSON of a structured query as it goes over the wire, so
// missingIndex can be tested directly, without a store or a server.
QJsonObject field(const char* path) { return {{"fieldPath", path}}; }
QJsonObject where(const char* path, const char* op, const QJsonObject& value) {
  return {{"fieldFilter", QJsonObject{{"field", field(path)}, {"op", op}, {"value", value}}}};
}
QJsonObject order(const char* path, const char* direction) {
  return {{"field", field(path)}, {"direction", direction}};
}
const QJsonObject kOwner{{"stringValue", "owner"}};
const QJsonObject kTime{{"timestampValue", "2024-06-01T10:00:00Z"}};

// Puts the pieces together in the shape a real request has, since the index check reads that
// shape. No filter leaves out "where", a single filter stands there bare, and two or more are
// wrapped in an AND compositeFilter. With group set, the query covers every collection of that
// name at any depth.
QJsonObject structured(const char* collection, QJsonArray filters, QJsonArray orders = {}, bool group = false) {
  QJsonObject from{{"collectionId", collection}};
  if (group) from.insert("allDescendants", true);
  QJsonObject q{{"from", QJsonArray{from}}};
  if (filters.size() == 1) q.insert("where", filters.first());
  if (filters.size() > 1)
    q.insert("where", QJsonObject{{"compositeFilter", QJsonObject{{"op", "AND"}, {"filters", filters}}}});
  if (!orders.isEmpty()) q.insert("orderBy", orders);
  return q;
}

// Two indexes are enough for the cases below. Both start with the owner, but Product goes on with
// syncedAt ascending and Customer with createdAt descending, so direction and collection can each
// be tested for a mismatch. The tests over the wire load this same file, so a change here affects
// them too.
const QByteArray kSmallIndexFile = R"({
  "indexes": [
    {"collectionGroup": "Product", "queryScope": "COLLECTION",
     "fields": [{"fieldPath": "createdById", "order": "ASCENDING"}, {"fieldPath": "syncedAt", "order": "ASCENDING"}]},
    {"collectionGroup": "Customer", "queryScope": "COLLECTION",
     "fields": [{"fieldPath": "createdById", "order": "ASCENDING"}, {"fieldPath": "createdAt", "order": "DESCENDING"}]}
  ],
  "fieldOverrides": []
})";

TEST(ProjectIndexes, AQueryIsServedBySingleFieldIndexesOrADeclaredOneElseRefused) {
  const QList<CompositeIndex> declared = parseIndexFile(kSmallIndexFile);
  const QJsonObject byOwner = where("createdById", "EQUAL", kOwner);
  const QJsonObject fromTime = where("syncedAt", "GREATER_THAN_OR_EQUAL", kTime);
  struct Case {
    const char* what;
    QJsonObject query;
    bool served;
  };
  // Equalities, alone or together, and one order or one range need no declared index. An equality
  // combined with an order or range on another field does, and its fields, directions and
  // collection must match: Product by owner and syncedAt ascending is served, descending is not. A
  // trailing __name__ must follow the direction of the order before it. The last row fails because
  // the declared index has COLLECTION scope, while the query spans all descendants.
  const Case cases[] = {
      {"one equality", structured("Product", {byOwner}), true},
      {"two equalities", structured("Product", {byOwner, where("barcode", "EQUAL", {{"stringValue", "1"}})}), true},
      {"equality and in",
       structured(
           "OrderedProduct",
           {byOwner, where("transactionId", "IN",
                           {{"arrayValue", QJsonObject{{"values", QJsonArray{QJsonObject{{"integerValue", "1"}}}}}}})}),
       true},
      {"one order", structured("Product", {}, {order("name", "ASCENDING")}), true},
      {"one range", structured("Product", {fromTime}), true},
      {"the name alone, either way", structured("Product", {byOwner}, {order("__name__", "DESCENDING")}), true},
      {"declared: equality, range, its order",
       structured("Product", {byOwner, fromTime}, {order("syncedAt", "ASCENDING")}), true},
      {"declared, the name last",
       structured("Product", {byOwner, fromTime}, {order("syncedAt", "ASCENDING"), order("__name__", "ASCENDING")}),
       true},
      {"declared: the range orders itself", structured("Product", {byOwner, fromTime}), true},
      {"declared: equality and its order", structured("Product", {byOwner}, {order("syncedAt", "ASCENDING")}), true},
      {"declared, descending with the name",
       structured("Customer", {byOwner}, {order("createdAt", "DESCENDING"), order("__name__", "DESCENDING")}), true},
      {"an order on the equality field orders nothing",
       structured("Product", {byOwner}, {order("createdById", "ASCENDING"), order("syncedAt", "ASCENDING")}), true},
      {"backwards", structured("Product", {byOwner}, {order("syncedAt", "DESCENDING")}), false},
      {"the name against the direction",
       structured("Customer", {byOwner}, {order("createdAt", "DESCENDING"), order("__name__", "ASCENDING")}), false},
      {"another order field", structured("Product", {byOwner}, {order("name", "ASCENDING")}), false},
      {"declared for another collection", structured("Supplier", {byOwner}, {order("createdAt", "DESCENDING")}), false},
      {"two orders", structured("Product", {}, {order("name", "ASCENDING"), order("price", "ASCENDING")}), false},
      {"array and equality", structured("Product", {byOwner, where("tags", "ARRAY_CONTAINS", {{"stringValue", "x"}})}),
       false},
      {"over every collection", structured("Product", {byOwner, fromTime}, {order("syncedAt", "ASCENDING")}, true),
       false},
  };
  for (const Case& c : cases) {
    const auto refusal = missingIndex(declared, c.query);
    // missingIndex returns the refusal text, or nothing when the query is served, so an empty
    // result has to go with served being true.
    EXPECT_EQ(!refusal, c.served) << c.what << ": " << refusal.value_or("").toStdString();
    if (refusal) {
      EXPECT_TRUE(refusal->startsWith("The query requires an index.")) << c.what;
    }
  }
}

// The built-in index file must parse, and each of its indexes must begin with the owner field.
TEST(ProjectIndexes, TheRepositoryFileIsBuiltInAndAMalformedOneIsRefused) {
  const QList<CompositeIndex> project = parseIndexFile(projectIndexFile());
  EXPECT_FALSE(project.isEmpty());
  for (const CompositeIndex& index : project)
    EXPECT_EQ(index.fields.first().first, kCreatedByIdField) << index.collection.toStdString();
  // Each file breaks one thing: the root is an array instead of an object, the collectionGroup is
  // absent, there is only one field where a composite index needs two, or the order is neither
  // ASCENDING nor DESCENDING.
  const QByteArray bad[] = {
      "[]",
      R"({"indexes": [{"fields": [{"fieldPath": "a", "order": "ASCENDING"}, {"fieldPath": "b", "order": "ASCENDING"}]}]})",
      R"({"indexes": [{"collectionGroup": "P", "fields": [{"fieldPath": "a", "order": "ASCENDING"}]}]})",
      R"({"indexes": [{"collectionGroup": "P", "fields": [{"fieldPath": "a", "order": "UP"}, {"fieldPath": "b", "order": "ASCENDING"}]}]})",
  };
  for (const QByteArray& file : bad) EXPECT_THROW(parseIndexFile(file), CloudException) << file.toStdString();
}

class ProjectOnTheWire : public ::testing::Test {
 protected:
  ProjectOnTheWire() : standIn(config()) {}
  static CloudStandIn::Config config() {
    CloudStandIn::Config c;
    c.indexFile = kSmallIndexFile;
    return c;
  }
  struct User {
    // Each user gets their own secrets store, so the two sessions stay apart. auth is declared
    // before store because the store is built from it, and members are initialised in declaration
    // order.
    explicit User(CloudStandIn& standIn, const QString& email)
        : auth(std::make_shared<RestCloudAuth>(standIn.options(), std::make_shared<InMemorySecrets>())),
          store(standIn.options(), auth) {
      EXPECT_TRUE(auth->createAccount(email, "secret-pass").isSuccess());
      EXPECT_TRUE(auth->signInWithEmailAndPassword(email, "secret-pass").isSuccess());
      // The uid exists only after sign-in. Tests write it into createdById to mark ownership and
      // use it as the id of the user's profile document.
      uid = auth->currentUser()->uid;
    }
    std::shared_ptr<RestCloudAuth> auth;
    RestDocumentStore store;
    QString uid;
  };

  // standIn must stay above a and b: their initialisers already send requests to it, and they are
  // destroyed before it.
  CloudStandIn standIn;
  User a{standIn, "a@shop.dz"};
  User b{standIn, "b@shop.dz"};
};

TEST_F(ProjectOnTheWire, AQueryWithoutItsIndexFailsWithTheServicesRefusal) {
  // Matches the declared Customer index exactly: equality on the owner, then createdAt descending.
  const CloudQuery declared = CloudQuery(cloud_collection::kCustomer)
                                  .whereEqual(kCreatedByIdField, a.uid)
                                  .orderBy("createdAt", SortDirection::descending);
  EXPECT_TRUE(a.store.query(declared, ReadSource::server).isSuccess());
  // Only the order differs from the query above, and no index covers owner plus name. The owner
  // filter is kept so that the refusal comes from the index check and not from the access rules.
  // The server is named as the source because a default read may be answered from the cache.
  const auto refused = a.store.query(
      CloudQuery(cloud_collection::kCustomer).whereEqual(kCreatedByIdField, a.uid).orderBy("name"), ReadSource::server);
  ASSERT_TRUE(refused.isFailure());
  EXPECT_TRUE(isCloudError(refused.error(), cloud_code::kFailedPrecondition)) << refused.error().kind.toStdString();
  EXPECT_TRUE(refused.error().message.startsWith("The query requires an index."))
      << refused.error().message.toStdString();
  // A listener meets the same refusal as its error.
  std::optional<Error> failed;
  // The error arrives through a later poll, hence the wait. Unlike a busy or unreachable server,
  // this refusal reaches the error handler. failed is declared before the registration, so it
  // outlives the listener that writes to it.
  const auto registration = a.store.listen(
      CloudQuery(cloud_collection::kCustomer).whereEqual(kCreatedByIdField, a.uid).orderBy("name"),
      [](const QuerySnapshot&) {}, [&](const Error& e) { failed = e; });
  ASSERT_TRUE(waitFor([&] { return failed.has_value(); }, 5000));
  EXPECT_TRUE(isCloudError(*failed, cloud_code::kFailedPrecondition));
}

TEST_F(ProjectOnTheWire, AUserReadsAndWritesOnlyTheirOwnStoresDocuments) {
  namespace c = cloud_collection;
  const DocumentRef product = documentRef(c::kProduct, 1);
  // The starting documents go straight into the server, not through either user's store. Customer
  // account 5 carries no createdById: its owner is found through customer 5, the document with the
  // same id.
  standIn.server().putDocument(product, {{"createdById", a.uid}, {"name", "Tea"}});
  standIn.server().putDocument(documentRef(c::kUser, a.uid), {{"name", "Shop A"}});
  standIn.server().putDocument(documentRef(c::kCustomer, 5), {{"createdById", a.uid}, {"name", "Amine"}});
  standIn.server().putDocument(documentRef(c::kCustomerAccount, 5), {{"customerId", 5}, {"currentBalance", 100}});

  // Gets, queries and writes return different result types. This reduces each to an empty optional
  // on success or the error kind on failure, so one table can hold them all.
  auto outcome = [](const auto& r) -> std::optional<QString> {
    if (r.isSuccess()) return std::nullopt;
    return r.error().kind;
  };
  const std::optional<QString> allowed;
  const std::optional<QString> denied = QString(cloud_code::kPermissionDenied);
  struct Case {
    const char* what;
    std::function<std::optional<QString>()> call;
    std::optional<QString> expected;
  };
  // The cases run from top to bottom against the same server, and some rely on earlier ones:
  // giving product 10 away needs the case that made it, and the account without its customer must
  // run before customer 6 is created. Keep the order when adding rows.
  const Case cases[] = {
      {"own product read", [&] { return outcome(a.store.get(product, ReadSource::server)); }, allowed},
      {"foreign product read", [&] { return outcome(b.store.get(product, ReadSource::server)); }, denied},
      {"a missing document read",
       [&] { return outcome(b.store.get(documentRef(c::kProduct, 404), ReadSource::server)); }, allowed},
      {"own query",
       [&] {
         // User b has no products yet, so this query finds nothing and is still allowed: a query
         // is judged by its filter.
         return outcome(
             b.store.query(CloudQuery(c::kProduct).whereEqual(kCreatedByIdField, b.uid), ReadSource::server));
       },
       allowed},
      {"query for another store",
       [&] {
         return outcome(
             b.store.query(CloudQuery(c::kProduct).whereEqual(kCreatedByIdField, a.uid), ReadSource::server));
       },
       denied},
      {"query without the owner",
       [&] {
         // No ordered products were stored, so the refusal rests on the missing owner filter and
         // not on a document found. An IN on one field needs no composite index, which rules out
         // the index check as the cause.
         return outcome(
             b.store.query(CloudQuery(c::kOrderedProduct).whereIn("transactionId", {1, 2}), ReadSource::server));
       },
       denied},
      {"foreign product taken over",
       [&] {
         // The new data names b as owner, but the stored document belongs to a, and that decides.
         return outcome(b.store.set(product, {{"createdById", b.uid}, {"name", "Mine"}}));
       },
       denied},
      {"foreign product changed",
       [&] {
         return outcome(b.store.update(product, {{"name", "Mine"}}));
       },
       denied},
      {"a product made for another store",
       [&] {
         return outcome(b.store.set(documentRef(c::kProduct, 9), {{"createdById", a.uid}}));
       },
       denied},
      {"a product without an owner",
       [&] {
         return outcome(b.store.set(documentRef(c::kProduct, 8), {{"name", "?"}}));
       },
       denied},
      {"own product made",
       [&] {
         return outcome(b.store.set(documentRef(c::kProduct, 10), {{"createdById", b.uid}}));
       },
       allowed},
      {"own product given away",
       [&] {
         // The reverse of the takeover: b owns the stored product, but the changed document would
         // belong to a. Both the old and the new owner have to be the caller.
         return outcome(b.store.update(documentRef(c::kProduct, 10), {{"createdById", a.uid}}));
       },
       denied},
      {"foreign product deleted", [&] { return outcome(b.store.remove(product)); }, denied},
      {"a missing document deleted", [&] { return outcome(b.store.remove(documentRef(c::kProduct, 405))); }, allowed},
      {"own profile read", [&] { return outcome(a.store.get(documentRef(c::kUser, a.uid), ReadSource::server)); },
       allowed},
      {"foreign profile read", [&] { return outcome(b.store.get(documentRef(c::kUser, a.uid), ReadSource::server)); },
       denied},
      {"foreign profile written, even with an owner",
       [&] {
         // A profile belongs to the user whose uid is its document id, so writing one's own uid
         // into createdById does not help.
         return outcome(b.store.set(documentRef(c::kUser, a.uid), {{"createdById", b.uid}}));
       },
       denied},
      {"own profile written",
       [&] {
         return outcome(b.store.set(documentRef(c::kUser, b.uid), {{"name", "Shop B"}}, SetMode::merge));
       },
       allowed},
      {"own customer's account read",
       [&] { return outcome(a.store.get(documentRef(c::kCustomerAccount, 5), ReadSource::server)); }, allowed},
      {"foreign customer's account read",
       [&] { return outcome(b.store.get(documentRef(c::kCustomerAccount, 5), ReadSource::server)); }, denied},
      {"foreign customer's account written, even with an owner",
       [&] {
         // Likewise, an account follows its customer's owner, whatever createdById the written
         // data claims.
         return outcome(b.store.set(documentRef(c::kCustomerAccount, 5), {{"createdById", b.uid}}));
       },
       denied},
      {"own customer's account written",
       [&] {
         return outcome(a.store.set(documentRef(c::kCustomerAccount, 5), {{"currentBalance", 50}}, SetMode::merge));
       },
       allowed},
      {"an account without its customer",
       [&] {
         // Customer 6 does not exist at this point, so there is no owner to check the account
         // against.
         return outcome(a.store.set(documentRef(c::kCustomerAccount, 6), {{"currentBalance", 0}}));
       },
       denied},
      {"an account with its customer in the same commit",
       [&] {
         // The same account is accepted once its customer is part of the commit: the rules see the
         // customer as it will be after the batch.
         CloudWriteBatch batch;
         batch.set(documentRef(c::kCustomer, 6), {{"createdById", a.uid}});
         batch.set(documentRef(c::kCustomerAccount, 6), {{"customerId", 6}, {"currentBalance", 0}});
         return outcome(a.store.commit(batch));
       },
       allowed},
      {"as many customer accounts as the rules may read in one commit",
       [&] {
         CloudWriteBatch batch;
         // Each account refers to a different customer, so each costs one owner read and the batch
         // uses exactly kOwnerReadsPerCommit. The customers are put on the server directly so that
         // the commit holds only accounts.
         for (int i = 100; i < 100 + kOwnerReadsPerCommit; ++i) {
           standIn.server().putDocument(documentRef(c::kCustomer, i), {{"createdById", a.uid}});
           batch.set(documentRef(c::kCustomerAccount, i), {{"customerId", i}});
         }
         return outcome(a.store.commit(batch));
       },
       allowed},
      {"one account more",
       [&] {
         CloudWriteBatch batch;
         // The <= adds one more account than above, so the commit needs kOwnerReadsPerCommit + 1
         // owner reads and is refused.
         for (int i = 200; i <= 200 + kOwnerReadsPerCommit; ++i) {
           standIn.server().putDocument(documentRef(c::kCustomer, i), {{"createdById", a.uid}});
           batch.set(documentRef(c::kCustomerAccount, i), {{"customerId", i}});
         }
         return outcome(a.store.commit(batch));
       },
       denied},
      {"one foreign write refuses the whole commit",
       [&] {
         CloudWriteBatch batch;
         // This write would be allowed on its own. The update of a's product after it must take it
         // down too, which the check on product 11 at the end confirms.
         batch.set(documentRef(c::kProduct, 11), {{"createdById", b.uid}});
         batch.update(product, {{"name", "Mine"}});
         return outcome(b.store.commit(batch));
       },
       denied},
  };
  // The table only stores the calls; they are sent here. EXPECT keeps the loop going after a
  // mismatch, so an early failure can show up again in later rows that depend on it.
  for (const Case& cs : cases) EXPECT_EQ(cs.call(), cs.expected) << cs.what;
  // A denied result is not enough: the refused writes must also leave no trace. The product keeps
  // its name after the attempts to replace, change and delete it, and products 11 and 9 were never
  // created.
  EXPECT_EQ(standIn.server().document(product)->value("name").toString(), "Tea");
  EXPECT_FALSE(standIn.server().document(documentRef(c::kProduct, 11)));
  EXPECT_FALSE(standIn.server().document(documentRef(c::kProduct, 9)));
}

}  // namespace
}  // namespace pos::test
