// The stand-in answers as the service does where our program or the
// platform's official client meets it: batchGet, read-write transactions
// refused, "__name__" in orders and cursors, cursors no longer than the
// orders, commits' preconditions. Sent as raw requests, so what is checked is
// the stand-in itself.

#include "cloud_rest/rest_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud/cloud_layout.h"
#include "cloud/rest/rest_codec.h"
#include "cloud_rest/stand_in/stand_in_project.h"

namespace pos::test {
namespace {

// The project's indexes and one more: the orders below run ascending by time,
// which the program never asks for.
CloudStandIn::Config withAscendingTimeIndex() {
  // Starts from the project's file, so its own indexes stay in force next to the added one.
  // Without the addition, createdById == uid ordered by createdAt ASCENDING would be refused for
  // want of an index before its cursor or order could be tested.
  QJsonObject file = QJsonDocument::fromJson(projectIndexFile()).object();
  QJsonArray indexes = file.value("indexes").toArray();
  indexes.append(QJsonObject{{"collectionGroup", "Customer"},
                             {"queryScope", "COLLECTION"},
                             {"fields", QJsonArray{QJsonObject{{"fieldPath", "createdById"}, {"order", "ASCENDING"}},
                                                   QJsonObject{{"fieldPath", "createdAt"}, {"order", "ASCENDING"}}}}});
  // The array taken out above is a copy, so it has to be put back for the new entry to count.
  file.insert("indexes", indexes);
  CloudStandIn::Config config;
  config.indexFile = QJsonDocument(file).toJson();
  return config;
}

// Seeds documents straight into the engine, then sends hand-built JSON with the signed-in user's
// token. The access rule and the index check therefore apply to the requests but not to the
// seeding.
class StandInAnswers : public RestFixture {
 protected:
  StandInAnswers() : RestFixture(withAscendingTimeIndex()) {}
  // Signing in comes first because post takes its token from auth, and owned and ownedByUid use
  // uid. A fatal failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(auth->createAccount("owner@shop.dz", "secret-pass").isSuccess());
    ASSERT_TRUE(auth->signInWithEmailAndPassword("owner@shop.dz", "secret-pass").isSuccess());
    uid = auth->currentUser()->uid;
  }
  // Documents the signed-in user owns, as the project's rule asks.
  RowMap owned(RowMap fields) const {
    // Replaces an owner already among the fields; works on a copy, so the caller's map is
    // unchanged.
    fields.insert(kCreatedByIdField, uid);
    return fields;
  }
  // Queries need this condition to pass mayQuery. It also counts as an equality field when the
  // index is chosen, which is why the added index begins with createdById.
  QJsonObject ownedByUid() const {
    return {{"fieldFilter", QJsonObject{{"field", QJsonObject{{"fieldPath", kCreatedByIdField}}},
                                        {"op", "EQUAL"},
                                        {"value", rest::encodeValue(uid)}}}};
  }
  QString uid;
  // Hands the body over as built instead of going through the store's own operations, so a test
  // can send forms the program would not.
  Result<RestDocumentStore::Reply> post(const QString& suffix, const QJsonObject& body) {
    RestDocumentStore::Call c;
    c.suffix = suffix;
    c.body = body;
    c.token = auth->idToken();
    return RestDocumentStore::send(standIn.options(), c);
  }
  // Only for a reply already known to be a success. A body that is not a JSON array comes out
  // empty, so callers check sizes or contents.
  static QJsonArray arrayOf(const Result<RestDocumentStore::Reply>& r) {
    return QJsonDocument::fromJson(r.data().body).array();
  }
  QString name(const QString& collection, const QString& id) {
    return rest::documentName(standIn.config().projectId, DocumentRef{collection, id});
  }
  static QJsonObject order(const QString& field, const char* direction) {
    return {{"field", QJsonObject{{"fieldPath", field}}}, {"direction", direction}};
  }
  // Returns the document ids in the order answered, which is what the order and cursor cases
  // compare.
  Result<QStringList> run(const QJsonObject& structuredQuery) {
    const auto r = post(":runQuery", {{"structuredQuery", structuredQuery}});
    if (r.isFailure()) return Failure(r.error());
    QStringList ids;
    for (const QJsonValue& v : arrayOf(r)) {
      // An answer element without a document gives an empty name and is skipped. The id is what
      // follows the last slash.
      const QString n = v.toObject().value("document").toObject().value("name").toString();
      if (!n.isEmpty()) ids << n.section('/', -1);
    }
    return Success(ids);
  }
};

TEST_F(StandInAnswers, ReadWriteTransactionsAreRefusedToAUsersTokenReadOnlyOnesServed) {
  // Owned by the user, so a refusal below comes from the transaction kind and not from the access
  // rule.
  standIn.server().putDocument(documentRef("Product", 1), owned({{"stock", 5}}));
  // The second body names no options at all: leaving out readOnly already asks for a read-write
  // transaction, so it must be refused like the explicit form.
  for (const QJsonObject& body : {QJsonObject{{"options", QJsonObject{{"readWrite", QJsonObject{}}}}}, QJsonObject{}}) {
    const auto refused = post(":beginTransaction", body);
    ASSERT_TRUE(refused.isFailure());
    EXPECT_TRUE(isCloudError(refused.error(), cloud_code::kPermissionDenied)) << refused.error().message.toStdString();
  }
  // The other way to open a transaction, by a read. The document exists and is readable, so only
  // newTransaction can cause the refusal.
  const auto viaRead = post(":batchGet", {{"documents", QJsonArray{name("Product", "1")}},
                                          {"newTransaction", QJsonObject{{"readWrite", QJsonObject{}}}}});
  ASSERT_TRUE(viaRead.isFailure());
  EXPECT_TRUE(isCloudError(viaRead.error(), cloud_code::kPermissionDenied));

  const auto begun = post(":beginTransaction", {{"options", QJsonObject{{"readOnly", QJsonObject{}}}}});
  ASSERT_TRUE(begun.isSuccess());
  const QString tx = QJsonDocument::fromJson(begun.data().body).object().value("transaction").toString();
  ASSERT_FALSE(tx.isEmpty());
  // Reading with the id shows that the transaction is really kept, not just answered with some
  // text.
  const auto read = post(":batchGet", {{"documents", QJsonArray{name("Product", "1")}}, {"transaction", tx}});
  ASSERT_TRUE(read.isSuccess());
  EXPECT_EQ(arrayOf(read).first().toObject().value("found").toObject().value("name").toString(), name("Product", "1"));
  // The fields hold the owner but no stock. The access rule would let the write pass, so the
  // refusal is due to the read-only transaction, and a write made by mistake would lose the stock
  // of 5 checked at the end.
  const QJsonObject write{
      {"update", QJsonObject{{"name", name("Product", "1")}, {"fields", rest::encodeFields(owned({}))}}}};
  const auto writing = post(":commit", {{"transaction", tx}, {"writes", QJsonArray{write}}});
  ASSERT_TRUE(writing.isFailure());
  EXPECT_TRUE(isCloudError(writing.error(), cloud_code::kInvalidArgument));
  EXPECT_EQ(standIn.server().document(documentRef("Product", 1))->value("stock").toLongLong(), 5);
}

TEST_F(StandInAnswers, BatchGetAnswersEachNameFoundOrMissingWithItsTimes) {
  standIn.server().putDocument(documentRef("Product", 1), owned({{"stock", 5}}));
  // Taken from the engine itself, so the updateTime in the answer is compared with the real one
  // and not just checked for being there.
  const auto times = standIn.server().documentTimes(documentRef("Product", 1));
  ASSERT_TRUE(times);
  const auto r =
      post(":batchGet", {{"documents", QJsonArray{name("Product", "1"), name("Product", "2"), name("Product", "1")}}});
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  const QJsonArray items = arrayOf(r);
  // Three names were asked, 1, 2 and 1 again: the repeat adds no item, leaving 1 as found and 2 as
  // missing, in that order.
  ASSERT_EQ(items.size(), 2);
  const QJsonObject found = items[0].toObject().value("found").toObject();
  EXPECT_EQ(found.value("name").toString(), name("Product", "1"));
  EXPECT_EQ(rest::decodeFields(found.value("fields").toObject()).value("stock").toLongLong(), 5);
  EXPECT_EQ(rest::parseTimestamp(found.value("updateTime").toString()), std::optional(times->updateTime));
  // A missing document is answered by its name as plain text, where a found one is an object.
  EXPECT_EQ(items[1].toObject().value("missing").toString(), name("Product", "2"));
  for (const QJsonValue& v : items) EXPECT_TRUE(rest::parseTimestamp(v.toObject().value("readTime").toString()));

  // One name outside the project fails the whole request instead of being answered as missing.
  const auto outside =
      post(":batchGet", {{"documents", QJsonArray{"projects/other/databases/(default)/documents/P/1"}}});
  ASSERT_TRUE(outside.isFailure());
  EXPECT_TRUE(isCloudError(outside.error(), cloud_code::kInvalidArgument));
}

TEST_F(StandInAnswers, TheDocumentNameOrdersAndPlacesCursorsThatAreNeverLongerThanTheOrders) {
  // Two documents share a time: the name breaks the tie.
  const QList<QPair<QString, int>> docs = {{"a", 3}, {"b", 1}, {"c", 2}, {"d", 2}, {"e", 5}};
  // The days are out of step with the ids, so an order by name cannot pass for one by time: by
  // time the documents run b, c, d, a, e. The 0 in front of the day limits days to one digit.
  for (const auto& [id, day] : docs)
    standIn.server().putDocument(DocumentRef{"Customer", id},
                                 owned({{"createdAt", QStringLiteral("2024-06-0%1T10:00:00.000").arg(day)}}));
  const QJsonObject from{{"collectionId", "Customer"}};
  // Every query built here holds the owner condition, so the access rule does not get in the way
  // of what is tested.
  auto query = [&](QJsonArray orderBy, std::optional<QJsonObject> startAt = std::nullopt) {
    QJsonObject q{{"from", QJsonArray{from}}, {"where", ownedByUid()}, {"orderBy", orderBy}};
    if (startAt) q.insert("startAt", *startAt);
    return q;
  };
  // With before set, the cursor stands ahead of the matching documents and includes them; without
  // it, they are skipped.
  auto at = [&](QJsonArray values, bool before) { return QJsonObject{{"values", values}, {"before", before}}; };
  // Must be the very text stored for c and d, or the cursor would fall beside them and the cases
  // at and after that time would give the same ids.
  const QJsonObject day2 = rest::encodeValue(QStringLiteral("2024-06-02T10:00:00.000"));
  const QJsonObject refC{{"referenceValue", name("Customer", "c")}};
  const QJsonArray byTime{order("createdAt", "ASCENDING"), order("__name__", "ASCENDING")};
  struct Case {
    const char* what;
    QJsonObject query;
    QStringList ids;
  };
  // The time-only cursors give a prefix of the two orders, so they treat c and d alike: before
  // keeps both, after drops both and leaves a and e. With the name added, the cursor falls between
  // them, and after c starts at d. Ordering by name alone needs no composite index; the cases by
  // time use the added one.
  const Case cases[] = {
      {"by name", query({order("__name__", "DESCENDING")}), {"e", "d", "c", "b", "a"}},
      {"by time then name", query(byTime), {"b", "c", "d", "a", "e"}},
      {"after a document", query(byTime, at({day2, refC}, false)), {"d", "a", "e"}},
      {"at a document", query(byTime, at({day2, refC}, true)), {"c", "d", "a", "e"}},
      {"at a time only", query(byTime, at({day2}, true)), {"c", "d", "a", "e"}},
      {"after a time only", query(byTime, at({day2}, false)), {"a", "e"}},
      {"after a name", query({order("__name__", "ASCENDING")}, at({refC}, false)), {"d", "e"}},
  };
  for (const Case& c : cases) {
    const auto r = run(c.query);
    ASSERT_TRUE(r.isSuccess()) << c.what << ": " << r.error().message.toStdString();
    EXPECT_EQ(r.data(), c.ids) << c.what;
  }
  // More values than orders, as our program once sent: refused.
  const Result<QStringList> refused[] = {
      run(query({order("createdAt", "ASCENDING")}, at({day2, refC}, false))),
      run(QJsonObject{{"from", QJsonArray{from}}, {"where", ownedByUid()}, {"startAt", at({refC}, false)}}),
  };
  // The first sends two values for one order, the second one value for none. The code expected
  // differs from that of a missing index, so a refusal for that reason would not pass here.
  for (const auto& r : refused) {
    ASSERT_TRUE(r.isFailure());
    EXPECT_TRUE(isCloudError(r.error(), cloud_code::kInvalidArgument)) << r.error().toString().toStdString();
  }
}

TEST_F(StandInAnswers, ACommitWhosePreconditionFailsChangesNothing) {
  const DocumentRef a = documentRef("Product", 1), b = documentRef("Product", 2);
  standIn.server().putDocument(a, owned({{"stock", 5}}));
  // Read before the next put, so it is out of date once a is stored again; the test depends on
  // that second put giving a new update time.
  const QString readAt = rest::formatTimestamp(standIn.server().documentTimes(a)->updateTime);
  standIn.server().putDocument(a, owned({{"stock", 4}}));  // changed since
  standIn.server().putDocument(b, owned({{"stock", 9}}));
  // The fields carry the owner, so the access rule passes and the code answered is that of the
  // condition.
  auto setStock = [&](const DocumentRef& ref, int stock, const QJsonObject& condition) {
    return QJsonObject{{"update", QJsonObject{{"name", name(ref.collection, ref.id)},
                                              {"fields", rest::encodeFields(owned({{"stock", stock}}))}}},
                       {"currentDocument", condition}};
  };
  // Used again in the last commit. That commit could not succeed if a refused one had given b a
  // new update time, so it also checks that b was left alone.
  const QString bNow = rest::formatTimestamp(standIn.server().documentTimes(b)->updateTime);
  struct Case {
    const char* what;
    QJsonObject condition;
    QString code;
  };
  const Case cases[] = {
      {"an old update time", {{"updateTime", readAt}}, cloud_code::kFailedPrecondition},
      {"must be missing", {{"exists", false}}, cloud_code::kAlreadyExists},
  };
  // The write to b comes first on purpose: if writes were made one by one, its stock would already
  // be 1 when the write to a failed, and the check for 9 would catch it.
  for (const Case& c : cases) {
    // The first write's condition holds; the second's fails, so neither is made.
    const auto r =
        post(":commit", {{"writes", QJsonArray{setStock(b, 1, {{"updateTime", bNow}}), setStock(a, 1, c.condition)}}});
    ASSERT_TRUE(r.isFailure()) << c.what;
    EXPECT_TRUE(isCloudError(r.error(), c.code)) << c.what << ": " << r.error().toString().toStdString();
    EXPECT_EQ(standIn.server().document(a)->value("stock").toLongLong(), 4) << c.what;
    EXPECT_EQ(standIn.server().document(b)->value("stock").toLongLong(), 9) << c.what;
  }
  // A condition that the document exists must fail as not found, rather than create the document
  // with this write.
  const auto missing =
      post(":commit", {{"writes", QJsonArray{setStock(documentRef("Product", 3), 1, {{"exists", true}})}}});
  ASSERT_TRUE(missing.isFailure());
  EXPECT_TRUE(isCloudError(missing.error(), cloud_code::kNotFound));
  // With the times as they are now, both go through, and each write answers its new time.
  const QString aNow = rest::formatTimestamp(standIn.server().documentTimes(a)->updateTime);
  const auto done =
      post(":commit",
           {{"writes", QJsonArray{setStock(b, 1, {{"updateTime", bNow}}), setStock(a, 1, {{"updateTime", aNow}})}}});
  ASSERT_TRUE(done.isSuccess()) << done.error().toString().toStdString();
  const QJsonArray results = QJsonDocument::fromJson(done.data().body).object().value("writeResults").toArray();
  ASSERT_EQ(results.size(), 2);
  // Results follow the order of the writes, so the second belongs to a and must equal the time the
  // engine now holds for it.
  EXPECT_EQ(rest::parseTimestamp(results[1].toObject().value("updateTime").toString()),
            std::optional(standIn.server().documentTimes(a)->updateTime));
  EXPECT_EQ(standIn.server().document(a)->value("stock").toLongLong(), 1);
}

}  // namespace
}  // namespace pos::test
