// The document store contract, run on the in-process engine and on the REST
// adapter against the loopback stand-in (the same engine behind HTTP).

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <optional>

#include "cloud/cloud_call.h"
#include "cloud/cloud_document_store.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"
#include "support/screen_support.h"

using namespace pos;

namespace {

// Runs the event loop until `done` or a second has passed.
template <typename Pred>
bool spinUntil(Pred done) {
  // The condition is tested once more after the loop, so one that came true in the last pass still
  // counts as met.
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}
// Runs a fixed number of passes with no condition to wait for. It suits changes that are already
// queued, and checks that nothing more arrives.
void spin() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// One implementation of the contract with the means to disturb it.
class Backend {
 public:
  // The fixture deletes the implementations through a pointer to this base, so the destructor has
  // to be virtual.
  virtual ~Backend() = default;
  virtual CloudDocumentStore& store() = 0;
  // A second client of the same server, so its writes reach this store as another device's would.
  virtual std::unique_ptr<CloudDocumentStore> otherDevice() = 0;
  virtual InProcessCloudServer& server() = 0;
  virtual void setReachable(bool reachable) = 0;
  // The next transaction commits are refused as conflicting.
  virtual void abortNextTransactionCommits(int times) = 0;
  // The next batch commit is lost on the way: before or after the server did it.
  virtual void loseNextCommit(bool afterWork) = 0;
  // Makes listeners on the collection meet an error with this code. Whether they survive it
  // depends on the code: unavailable is ridden out, permission denied ends them.
  virtual void breakListeners(const QString& collection, const QString& code) = 0;
  virtual void failNextListen(const QString& code) = 0;
  virtual int listenerCount() = 0;
  // Own writes show first marked pending (the adapter's listeners poll the server).
  virtual bool pendingMarks() const = 0;
  // Polls the listeners started so far; none where the server pushes.
  virtual std::optional<int> pollsStarted() const = 0;
  // The time between two polls of a listener; 0 where the server pushes.
  virtual int pollIntervalMs() const = 0;
};

// The listeners caught up with the writes made so far: the pushed changes
// were delivered, or a listener answered a poll started after them (polls of
// a listener follow one another).
void settle(const Backend& backend) {
  // Two more polls are needed because the latest one may have read the server before the write.
  // With 7 started, poll 8 begins after the write, and the start of poll 9 shows that poll 8 was
  // answered.
  const std::optional<int> started = backend.pollsStarted();
  if (!started) {
    spin();
    return;
  }
  EXPECT_TRUE(spinUntil([&] { return *backend.pollsStarted() >= *started + 2; })) << "the listener stopped polling";
}

// Runs the contract on the engine directly. Both devices share one server object and differ in
// their client name, and faults are set on the server itself.
class EngineBackend : public Backend {
 public:
  CloudDocumentStore& store() override { return store_; }
  std::unique_ptr<CloudDocumentStore> otherDevice() override {
    return std::make_unique<InProcessCloudStore>(server_, QStringLiteral("till-2"));
  }
  InProcessCloudServer& server() override { return *server_; }
  void setReachable(bool reachable) override { store_.setReachable(reachable); }
  void abortNextTransactionCommits(int times) override { server_->conflictNextTransactions(times); }
  void loseNextCommit(bool afterWork) override {
    // A time-out with the work applied leaves the write on the server although the caller sees a
    // failure. The plain failure comes before anything is written.
    if (afterWork)
      server_->timeOutNext(CloudOp::commit, true);
    else
      server_->failNext(CloudOp::commit, cloud_code::kUnavailable);
  }
  void breakListeners(const QString& collection, const QString& code) override {
    server_->breakListeners(collection, code);
  }
  void failNextListen(const QString& code) override { server_->failNext(CloudOp::listen, code); }
  int listenerCount() override { return store_.listenerCount(); }
  bool pendingMarks() const override { return true; }
  std::optional<int> pollsStarted() const override { return std::nullopt; }
  int pollIntervalMs() const override { return 0; }

 private:
  // Declared before the store, whose initializer uses it.
  std::shared_ptr<InProcessCloudServer> server_ = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store_{server_, QStringLiteral("till-1")};
};

class RestBackend : public Backend {
 public:
  CloudDocumentStore& store() override { return store_; }
  std::unique_ptr<CloudDocumentStore> otherDevice() override {
    return std::make_unique<RestDocumentStore>(standIn_.options(), nullptr);
  }
  InProcessCloudServer& server() override { return standIn_.server(); }
  void setReachable(bool reachable) override { standIn_.setReachable(reachable); }
  void abortNextTransactionCommits(int times) override { standIn_.abortNextCommits(times); }
  // Drops a single request, chosen by its address, so other calls pass untouched. The flag decides
  // whether the server does the work before the answer is lost.
  void loseNextCommit(bool afterWork) override { standIn_.dropNext(1, afterWork, QStringLiteral(":commit")); }
  // A listener is a poll: a failed query is its error.
  void breakListeners(const QString& collection, const QString& code) override {
    standIn_.server().failNext(CloudOp::query, code, 1, collection);
  }
  // Not bound to a collection: the next query of any kind meets the fault, so it has to be set
  // right before the listener starts.
  void failNextListen(const QString& code) override { standIn_.server().failNext(CloudOp::query, code); }
  int listenerCount() override { return store_.listenerCount(); }
  bool pendingMarks() const override { return false; }
  // Counts query requests from every caller, so a plain query counts as well as a listener's poll.
  // Waiting on this number is exact only while a listener is the one asking.
  std::optional<int> pollsStarted() const override { return standIn_.requestCount(QStringLiteral(":runQuery")); }
  int pollIntervalMs() const override { return store_.options().pollIntervalMs; }

 private:
  // The composite indexes the contract's own queries need, declared as a
  // project declares them (the stand-in refuses a query without its index).
  static test::CloudStandIn::Config withContractIndexes() {
    test::CloudStandIn::Config c;
    c.indexFile = R"({"indexes": [
      {"collectionGroup": "Product", "queryScope": "COLLECTION",
       "fields": [{"fieldPath": "createdById", "order": "ASCENDING"}, {"fieldPath": "stock", "order": "DESCENDING"}]},
      {"collectionGroup": "Product", "queryScope": "COLLECTION",
       "fields": [{"fieldPath": "createdById", "order": "ASCENDING"}, {"fieldPath": "name", "order": "ASCENDING"}]}]})";
    return c;
  }
  // Has to exist before the store, which takes its options from it.
  test::CloudStandIn standIn_{withContractIndexes()};
  RestDocumentStore store_{standIn_.options(), nullptr};
};

class EngineTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The parameter is wrapped in a QByteArray so that the text is compared, not the pointers. The
  // two references below point into this object, so it must stay declared before them.
  std::unique_ptr<Backend> backend = QByteArray(GetParam()) == "engine" ? std::unique_ptr<Backend>(new EngineBackend)
                                                                        : std::unique_ptr<Backend>(new RestBackend);
  CloudDocumentStore& store = backend->store();
  InProcessCloudServer* server = &backend->server();

  // A failed assertion here ends only this helper; the calling test goes on with the failure
  // recorded.
  void put(const QString& id, const RowMap& data) {
    ASSERT_TRUE(store.set(documentRef(QStringLiteral("Product"), id), data).isSuccess());
  }
  // A failed query is recorded as a test failure and gives an empty list, so the caller's
  // comparison can still run.
  QStringList ids(const CloudQuery& q) {
    auto r = store.query(q);
    EXPECT_TRUE(r.isSuccess()) << (r.isFailure() ? r.error().toString().toStdString() : "");
    QStringList out;
    if (r.isSuccess())
      for (const auto& d : r.data().documents) out << d.id();
    return out;
  }
};

TEST_P(EngineTest, QueriesFilterOrderAndPage) {
  // At this size neighbouring doubles lie 256 apart, so 2^60 + 3 would become 2^60 and could no
  // longer be told from the id next to it.
  const qint64 big = (qint64(1) << 60) + 3;  // an id that a double would round
  put("1", {{"createdById", "u1"}, {"name", "Tea"}, {"stock", 5}, {"rowId", big}});
  put("2", {{"createdById", "u1"}, {"name", "Bread"}, {"stock", 12}});
  put("3", {{"createdById", "u2"}, {"name", "Milk"}, {"stock", 8}});
  put("4", {{"createdById", "u1"}, {"name", "Rice"}, {"stock", 8.0}});
  put("5", {{"createdById", "u1"}, {"name", "Sugar"}});  // no stock field
  const CloudQuery products(QStringLiteral("Product"));

  struct Case {
    const char* what;
    CloudQuery query;
    QStringList expected;
  };
  // Without an explicit order, equality results come by id and range results by the ranged field,
  // then id: stock of at least 8 gives 3 (8), 4 (8.0), 2 (12). Descending stock gives 12, 8.0, 5
  // and leaves out document 5, which has no stock. The names are text, so none matches a range
  // that starts at a number.
  const Case cases[] = {
      {"equal", products.whereEqual("createdById", "u1"), {"1", "2", "4", "5"}},
      {"equal across int and double", products.whereEqual("stock", 8), {"3", "4"}},
      {"equal keeps 64-bit ids exact", products.whereEqual("rowId", big), {"1"}},
      {"equal misses a neighbour id", products.whereEqual("rowId", big - 1), {}},
      {"greater-or-equal skips missing fields", products.whereGreaterOrEqual("stock", 8), {"3", "4", "2"}},
      {"greater-or-equal matches one kind only", products.whereGreaterOrEqual("name", 0), {}},
      {"in", products.whereIn("name", {"Milk", "Tea", "Coffee"}), {"1", "3"}},
      {"order descending, ties by id",
       products.whereEqual("createdById", "u1").orderBy("stock", SortDirection::descending),
       {"2", "4", "1"}},
      {"limit", products.orderBy("name").limit(2), {"2", "3"}},
  };
  // The loop uses a non-fatal check, so one wrong case does not hide the others, and the case's
  // label says which one failed.
  for (const auto& c : cases) EXPECT_EQ(ids(c.query), c.expected) << c.what;

  // Paging: start after the last document of the first page.
  const CloudQuery page = products.whereEqual("createdById", "u1").orderBy("name").limit(2);
  // The names of u1 in order are Bread (2), Rice (4), Sugar (5), Tea (1). The first page holds 2
  // and 4, so the next one starts at Sugar.
  auto first = store.query(page);
  ASSERT_TRUE(first.isSuccess());
  ASSERT_EQ(first.data().documents.size(), 2);
  // The outer parentheses keep the macro from taking the comma between the two ids as the end of
  // an argument.
  EXPECT_EQ(ids(page.startAfter(first.data().documents.last())), (QStringList{"5", "1"}));
  // Paging on a range order: after the document, ties broken by id.
  const CloudQuery range = products.whereGreaterOrEqual("stock", 5).limit(2);
  auto low = store.query(range);
  ASSERT_TRUE(low.isSuccess());
  // In order the stocks are 5 (1), 8 (3), 8.0 (4), 12 (2), and the first page ends at document 3.
  // Continuing by stock alone would either repeat 3 or skip 4, so the position has to include the
  // id.
  EXPECT_EQ(ids(range.startAfter(low.data().documents.last())), (QStringList{"4", "2"}));
}

TEST_P(EngineTest, RefusesQueriesThePlatformRefuses) {
  QVariantList many;
  // Makes 31 values, one more than an "in" filter may take. Removing the last one further down
  // leaves 30, which is accepted.
  for (int i = 0; i < 31; ++i) many << i;
  const CloudQuery products(QStringLiteral("Product"));
  // The four refused shapes are an "in" list that is too long, an empty one, ranges on two
  // different fields, and a range on one field ordered first by another.
  for (const CloudQuery& q : {products.whereIn("stock", many), products.whereIn("stock", {}),
                              products.whereGreaterOrEqual("stock", 1).whereGreaterOrEqual("sold", 1),
                              products.whereGreaterOrEqual("stock", 1).orderBy("name")}) {
    auto r = store.query(q);
    ASSERT_TRUE(r.isFailure());
    EXPECT_TRUE(isCloudError(r.error(), cloud_code::kInvalidArgument)) << r.error().message.toStdString();
  }
  many.removeLast();
  EXPECT_TRUE(store.query(products.whereIn("stock", many)).isSuccess());
}

TEST_P(EngineTest, WritesMergeUpdateAndSentinels) {
  const DocumentRef user = documentRef(QStringLiteral("User"), QStringLiteral("u1"));
  ASSERT_TRUE(store.set(user, {{"name", "Shop"}, {"deviceCodes", QVariantMap{{"d1", "A"}}}}).isSuccess());
  // Merge keeps the other devices' codes.
  ASSERT_TRUE(store.set(user, {{"deviceCodes", QVariantMap{{"d2", "B"}}}}, SetMode::merge).isSuccess());
  // Checked on the server object itself, so no copy held by the client can stand in for the stored
  // document.
  EXPECT_EQ(server->document(user)->value("deviceCodes").toMap(), (QVariantMap{{"d1", "A"}, {"d2", "B"}}));
  EXPECT_EQ(server->document(user)->value("name").toString(), "Shop");
  // Keys that are not plain names (device ids) merge as one key each, server time inside a map.
  const QString device = QStringLiteral("device-0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(
      store.set(user, {{"clockProbe", QVariantMap{{device, serverTimestampValue()}}}}, SetMode::merge).isSuccess());
  ASSERT_TRUE(
      store.set(user, {{"clockProbe", QVariantMap{{"device-2", serverTimestampValue()}}}}, SetMode::merge).isSuccess());
  const QVariantMap probes = server->document(user)->value("clockProbe").toMap();
  // The keys of a QVariantMap come sorted, so the expected list is in key order and not in the
  // order of the writes.
  EXPECT_EQ(probes.keys(), (QStringList{device, "device-2"}));
  EXPECT_TRUE(probes.value(device).canConvert<CloudTimestamp>());

  // The clock is set in microseconds, so the stamp below is expected as that value divided by a
  // million: 1'800'000'000 seconds.
  server->clock().setMicros(1'800'000'000'000'000);
  ASSERT_TRUE(store.update(user, {{"visits", incrementValue(2)}, {"syncedAt", serverTimestampValue()}}).isSuccess());
  // The field did not exist before the first increment, so it counts from 0: 0 + 2 + 3 = 5. This
  // update leaves the stamp of the earlier one alone.
  ASSERT_TRUE(store.update(user, {{"visits", incrementValue(3)}}).isSuccess());
  const RowMap doc = *server->document(user);
  EXPECT_EQ(doc.value("visits").toLongLong(), 5);
  EXPECT_EQ(doc.value("syncedAt").value<CloudTimestamp>().seconds, 1'800'000'000);

  // An update needs an existing document, while removing one that is not there succeeds. A
  // repeated removal is therefore harmless, but an update can fail after another device's delete.
  auto missing = store.update(documentRef(QStringLiteral("User"), QStringLiteral("nobody")), {{"name", "x"}});
  ASSERT_TRUE(missing.isFailure());
  EXPECT_TRUE(isCloudError(missing.error(), cloud_code::kNotFound));
  EXPECT_TRUE(store.remove(documentRef(QStringLiteral("User"), QStringLiteral("nobody"))).isSuccess());

  // Replace drops fields that are not given.
  ASSERT_TRUE(store.set(user, {{"name", "Other"}}).isSuccess());
  // The device codes, probes, counter and stamp are all gone, because a set without the merge mode
  // stores exactly the given fields.
  EXPECT_EQ(server->document(user)->keys(), QStringList{"name"});
}

TEST_P(EngineTest, ValuesComeBackExactly) {
  const DocumentRef p = documentRef(QStringLiteral("Product"), (qint64(1) << 60) + 7);
  // The values are picked to expose loss on the way: -(2^53 + 1) is the first negative whole
  // number a double cannot hold, and the time has digits below a microsecond. The raw bytes are
  // given with their length, since they start with a zero byte that would otherwise end them.
  const RowMap data{{"id", (qint64(1) << 60) + 7},
                    {"neg", qint64(-9'007'199'254'740'993)},
                    {"price", 12.5},
                    {"at", QVariant::fromValue(CloudTimestamp{1'717'236'000, 123'456'789})},
                    {"name", QStringLiteral("شاي Thé")},
                    {"raw", QByteArray("\x00\x01\xff", 3)},
                    {"tags", QVariantList{1, "a", QVariantMap{{"k", true}}}},
                    {"none", QVariant()},
                    {"empty", QVariantMap()}};
  ASSERT_TRUE(store.set(p, data).isSuccess());
  // Asks for the server's copy, so the values have made the whole trip and were not taken from the
  // local cache.
  auto r = store.get(p, ReadSource::server);
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.data().id(), QString::number((qint64(1) << 60) + 7));
  EXPECT_EQ(r.data().data, data);
  // The time and the id are checked again in their own types, where a lost digit shows directly.
  EXPECT_EQ(r.data().value("at").value<CloudTimestamp>().nanos, 123'456'789);
  EXPECT_EQ(r.data().value("id").toLongLong(), (qint64(1) << 60) + 7);
}

TEST_P(EngineTest, CommitTimesIncreaseEvenWhenTheServerClockStands) {
  // Nothing in the test moves the clock between the two commits, yet the second stamp must be
  // strictly later. With equal stamps, a reader that asks for rows after the last stamp it saw
  // could miss the second.
  const DocumentRef a = documentRef(QStringLiteral("Category"), 1), b = documentRef(QStringLiteral("Category"), 2);
  ASSERT_TRUE(store.set(a, {{"syncedAt", serverTimestampValue()}}).isSuccess());
  ASSERT_TRUE(store.set(b, {{"syncedAt", serverTimestampValue()}}).isSuccess());
  EXPECT_LT(server->document(a)->value("syncedAt").value<CloudTimestamp>(),
            server->document(b)->value("syncedAt").value<CloudTimestamp>());
}

TEST_P(EngineTest, AServerOnTheComputersClockStampsToday) {
  // The stand-in a shop tries the program against: rows must not carry the tests' 2024 date.
  server->followSystemClock();
  // The millisecond clock is cut down to whole milliseconds and turned into microseconds, so the
  // stamp cannot fall below it through rounding. The upper bound leaves one minute for a slow run.
  const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
  const DocumentRef a = documentRef(QStringLiteral("Category"), 1);
  ASSERT_TRUE(store.set(a, {{"syncedAt", serverTimestampValue()}}).isSuccess());
  const qint64 stamped = server->document(a)->value("syncedAt").value<CloudTimestamp>().toMicros();
  EXPECT_GE(stamped, before);
  EXPECT_LT(stamped, before + 60'000'000);
}

TEST_P(EngineTest, IncrementsFromTwoWritersAddUp) {
  auto other = backend->otherDevice();
  const DocumentRef p = documentRef(QStringLiteral("Product"), 7);
  ASSERT_TRUE(store.set(p, {{"stock", 10}}).isSuccess());
  // The two devices take turns, so a client that worked out the sum from its own last known value
  // would lose the other's change. Each increment has to be applied to the value on the server: 10
  // - 3 × 2 + 3 × 5 = 19.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(store.update(p, {{"stock", incrementValue(-2)}}).isSuccess());
    ASSERT_TRUE(other->set(p, {{"stock", incrementValue(5)}}, SetMode::merge).isSuccess());
  }
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 10 - 6 + 15);
  // A missing field counts as 0.
  ASSERT_TRUE(other->set(p, {{"sold", incrementValue(4)}}, SetMode::merge).isSuccess());
  EXPECT_EQ(server->document(p)->value("sold").toLongLong(), 4);
}

TEST_P(EngineTest, ConflictingTransactionRunsAgainAndCommitsOnce) {
  const DocumentRef p = documentRef(QStringLiteral("Product"), 1);
  ASSERT_TRUE(store.set(p, {{"stock", 10}}).isSuccess());
  // Another device sells 3 between our read and our commit.
  server->beforeNextTransactionCommit([&] { server->putDocument(p, {{"stock", 7}}); });
  // Taken before the transaction, so the difference counts the interfering write as well as our
  // own commit.
  const int commitsBefore = server->commitCount();
  int runs = 0;
  // The first run reads 10, but the hook stores 7 before it can commit, so the handler runs again,
  // reads 7 and writes 5. A handler may run several times: it has to read afresh through `tx`, and
  // whatever it changes outside, like `runs`, happens on each attempt.
  auto r = runCloudTransaction(store, [&](CloudTransaction& tx) {
    ++runs;
    const qint64 stock = tx.get(p).value("stock").toLongLong();
    tx.update(p, {{"stock", stock - 2}});
    return stock - 2;
  });
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  EXPECT_EQ(runs, 2);
  // The result carries the value returned by the run that committed, not the 8 worked out by the
  // first.
  EXPECT_EQ(r.data(), 5);
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 5);
  EXPECT_EQ(server->commitCount() - commitsBefore, 2);  // the other device's write and ours, once

  // "Aborted" twice, then the third run commits once.
  backend->abortNextTransactionCommits(2);
  runs = 0;
  const int before = server->commitCount();
  // The two refused attempts are not counted as commits and leave nothing behind, so the stock
  // rises by one in total, from 5 to 6.
  ASSERT_TRUE(store
                  .runTransaction([&](CloudTransaction& tx) {
                    ++runs;
                    tx.update(p, {{"stock", tx.get(p).value("stock").toLongLong() + 1}});
                  })
                  .isSuccess());
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(server->commitCount() - before, 1);
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 6);

  // Conflicting every time: aborted after the attempt limit, nothing written.
  server->conflictNextTransactions(CloudTransaction::kMaxAttempts);
  // As many conflicts are queued as there are attempts, so every run meets one. The failure then
  // reaches the caller as aborted, and it is up to the caller to try again.
  runs = 0;
  auto aborted = store.runTransaction([&](CloudTransaction& tx) {
    ++runs;
    tx.update(p, {{"stock", tx.get(p).value("stock").toLongLong() - 1}});
  });
  ASSERT_TRUE(aborted.isFailure());
  EXPECT_TRUE(isCloudError(aborted.error(), cloud_code::kAborted));
  EXPECT_EQ(runs, CloudTransaction::kMaxAttempts);
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 6);
}

TEST_P(EngineTest, TransactionHandlerErrorsAndReadOrder) {
  const DocumentRef p = documentRef(QStringLiteral("Product"), 1);
  ASSERT_TRUE(store.set(p, {{"stock", 1}}).isSuccess());
  // Writes inside a handler are only collected until it returns. An exception drops them, so
  // product 2 is never created, and its message comes back in the failed result instead of leaving
  // the call.
  auto raised = store.runTransaction([&](CloudTransaction& tx) {
    tx.set(documentRef(QStringLiteral("Product"), 2), {{"stock", 0}});
    throw MessageException(QStringLiteral("Product not found: 9"));
  });
  ASSERT_TRUE(raised.isFailure());
  EXPECT_EQ(raised.error().message, "Product not found: 9");
  EXPECT_FALSE(server->document(documentRef(QStringLiteral("Product"), 2)));

  // All reads have to come before the first write. A read after one makes the transaction fail,
  // and the write collected before it is dropped, so the stock stays 1.
  auto lateRead = store.runTransaction([&](CloudTransaction& tx) {
    tx.set(p, {{"stock", 2}});
    tx.get(p);
  });
  ASSERT_TRUE(lateRead.isFailure());
  EXPECT_TRUE(isCloudError(lateRead.error(), cloud_code::kInvalidArgument));
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 1);

  // A missing document reads as missing inside a transaction.
  auto created = runCloudTransaction(store, [&](CloudTransaction& tx) {
    // Reading a missing document is not an error in a transaction, so a handler can look first and
    // then create it in the same commit.
    const bool existed = tx.get(documentRef(QStringLiteral("Product"), 3)).exists;
    tx.set(documentRef(QStringLiteral("Product"), 3), {{"stock", 4}});
    return existed;
  });
  ASSERT_TRUE(created.isSuccess());
  EXPECT_FALSE(created.data());
  EXPECT_EQ(server->document(documentRef(QStringLiteral("Product"), 3))->value("stock").toLongLong(), 4);
}

TEST_P(EngineTest, BatchIsAllOrNothing) {
  const DocumentRef a = documentRef(QStringLiteral("Customer"), 1), b = documentRef(QStringLiteral("Customer"), 2);
  ASSERT_TRUE(store.set(a, {{"name", "Ali"}}).isSuccess());
  // The first two writes are valid alone; the update of customer 3, which does not exist, makes
  // all three fail. Neither the new customer nor the new name may be seen afterwards.
  CloudWriteBatch batch;
  batch.set(b, {{"name", "Sara"}})
      .update(a, {{"name", "Ali B."}})
      .update(documentRef(QStringLiteral("Customer"), 3), {{"name", "x"}});
  auto r = store.commit(batch);
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(isCloudError(r.error(), cloud_code::kNotFound));
  EXPECT_FALSE(server->document(b));
  EXPECT_EQ(server->document(a)->value("name").toString(), "Ali");

  // A refused write refuses the whole batch too.
  server->setAccessRule([](const AccessRequest& r) { return !(r.write && r.ref.collection == "Deleted"); });
  CloudWriteBatch refused;
  // The rule allows the removal and refuses only the write to the other collection. Customer 1
  // must survive, or a delete could go through without its record in "Deleted".
  refused.remove(a).set(documentRef(QStringLiteral("Deleted"), QStringLiteral("Customer_1")), {{"docId", "1"}});
  auto denied = store.commit(refused);
  ASSERT_TRUE(denied.isFailure());
  EXPECT_TRUE(isCloudError(denied.error(), cloud_code::kPermissionDenied));
  EXPECT_TRUE(server->document(a));
  server->setAccessRule(nullptr);

  CloudWriteBatch tooBig;
  // The loop includes the limit itself, which makes one write more than a batch may hold.
  for (int i = 0; i <= CloudWriteBatch::kMaxWrites; ++i)
    tooBig.set(documentRef(QStringLiteral("Customer"), 100 + i), {{"n", i}});
  EXPECT_TRUE(isCloudError(store.commit(tooBig).error(), cloud_code::kInvalidArgument));

  // Lost on the way: before the server worked nothing is applied, after it everything is.
  CloudWriteBatch pair;
  pair.set(b, {{"name", "Sara"}}).update(a, {{"name", "Ali B."}});
  backend->loseNextCommit(false);
  // To the caller this looks the same as the lost answer below, so a failed commit does not tell
  // whether the writes were made. These store fixed values and can be sent again, which would not
  // hold for increments.
  EXPECT_TRUE(store.commit(pair).isFailure());
  EXPECT_FALSE(server->document(b));
  EXPECT_EQ(server->document(a)->value("name").toString(), "Ali");
  backend->loseNextCommit(true);
  EXPECT_TRUE(store.commit(pair).isFailure());
  EXPECT_TRUE(server->document(b));
  EXPECT_EQ(server->document(a)->value("name").toString(), "Ali B.");
}

TEST_P(EngineTest, InjectedFaults) {
  const DocumentRef p = documentRef(QStringLiteral("Product"), 1);
  // The fault strikes before the write is done, so the document must not exist afterwards.
  server->failNext(CloudOp::set, cloud_code::kUnavailable);
  EXPECT_TRUE(isCloudError(store.set(p, {{"stock", 1}}).error(), cloud_code::kUnavailable));
  EXPECT_FALSE(server->document(p));

  // A time-out after the commit: the caller sees a failure, the server has the write.
  server->timeOutNext(CloudOp::set, /*applied=*/true);
  EXPECT_TRUE(isCloudError(store.set(p, {{"stock", 2}}).error(), cloud_code::kDeadlineExceeded));
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 2);

  // A transaction's fault ends it with nothing written. The engine meets it
  // before the handler; the adapter's reads come first, so at its commit.
  server->timeOutNext(CloudOp::transaction);
  // Counts the handler's runs, which shows where each implementation meets the fault: 0 for the
  // engine, 1 for the adapter. The stock stays 2 in both.
  int runs = 0;
  EXPECT_TRUE(isCloudError(store
                               .runTransaction([&](CloudTransaction& tx) {
                                 ++runs;
                                 tx.update(p, {{"stock", tx.get(p).value("stock").toLongLong() + 1}});
                               })
                               .error(),
                           cloud_code::kDeadlineExceeded));
  EXPECT_EQ(runs, QByteArray(GetParam()) == "engine" ? 0 : 1);
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 2);

  // The fault is meant for one read in "Other". The read of a product passes without using it up,
  // so it is still waiting for the next call.
  server->failNext(CloudOp::get, cloud_code::kPermissionDenied, 1, QStringLiteral("Other"));
  EXPECT_TRUE(store.get(p).isSuccess());  // another collection's fault is not met
  EXPECT_TRUE(isCloudError(store.get(documentRef(QStringLiteral("Other"), 1)).error(), cloud_code::kPermissionDenied));
}

TEST_P(EngineTest, UnreachableServerFallsBackToCacheForDefaultReads) {
  const DocumentRef p = documentRef(QStringLiteral("Product"), 1);
  put("1", {{"createdById", "u1"}, {"stock", 3}});
  // The document is read once while the server answers, so there is a copy to fall back on.
  ASSERT_TRUE(store.get(p).isSuccess());
  backend->setReachable(false);
  // A default read may answer from the cache and says so in `fromCache`. Asking for the server's
  // copy fails instead, and so does a default read of a document the client has never seen.
  auto cached = store.get(p);
  ASSERT_TRUE(cached.isSuccess());
  EXPECT_TRUE(cached.data().fromCache);
  EXPECT_EQ(cached.data().value("stock").toLongLong(), 3);
  EXPECT_TRUE(isCloudError(store.get(p, ReadSource::server).error(), cloud_code::kUnavailable));
  EXPECT_TRUE(isCloudError(store.get(documentRef(QStringLiteral("Product"), 2)).error(), cloud_code::kUnavailable));
  // A write without a connection fails at once; it is not kept to be sent later, so queueing is
  // left to the caller.
  EXPECT_TRUE(isCloudError(store.set(p, {{"stock", 1}}).error(), cloud_code::kUnavailable));
  auto q = store.query(CloudQuery(QStringLiteral("Product")).whereEqual("createdById", "u1"));
  // An offline query succeeds on what is cached, so a caller that needs the full set has to look
  // at `fromCache`.
  ASSERT_TRUE(q.isSuccess());
  EXPECT_TRUE(q.data().fromCache);
  EXPECT_EQ(q.data().documents.size(), 1);
}

TEST_P(EngineTest, ListenerSeesAddedModifiedRemovedInOrderWithPendingMarks) {
  auto other = backend->otherDevice();
  // Copies out the few facts that are checked later. The stamp is kept as a plain variant, because
  // it is not valid yet while a write is pending.
  struct Seen {
    DocumentChangeType type;
    QString id;
    bool pending;
    QVariant syncedAt;
  };
  QList<Seen> seen;
  int deliveries = 0;
  // The listener lives as long as the registration is held, so the result must be kept; resetting
  // it stops the deliveries.
  auto reg = store.listen(
      CloudQuery(QStringLiteral("Product")).whereEqual("createdById", "u1"),
      [&](const QuerySnapshot& s) {
        ++deliveries;
        for (const auto& c : s.changes)
          seen.append({c.type, c.document.id(), c.document.hasPendingWrites, c.document.value("syncedAt")});
      },
      [](const Error& e) { FAIL() << e.toString().toStdString(); });
  EXPECT_EQ(deliveries, 0);  // never inside the call
  // The first delivery comes even when nothing matches. It has no changes, which tells the caller
  // that the starting state is known to be empty.
  ASSERT_TRUE(spinUntil([&] { return deliveries == 1; }));
  EXPECT_TRUE(seen.isEmpty());

  // Another device's write arrives confirmed.
  ASSERT_TRUE(other
                  ->set(documentRef(QStringLiteral("Product"), 1),
                        {{"createdById", "u1"}, {"syncedAt", serverTimestampValue()}})
                  .isSuccess());
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0].type, DocumentChangeType::added);
  EXPECT_FALSE(seen[0].pending);

  // Our own write: the engine shows it first as pending (server time not
  // known yet), then confirmed; a polling adapter sees it once, confirmed.
  ASSERT_TRUE(store
                  .set(documentRef(QStringLiteral("Product"), 1),
                       {{"createdById", "u1"}, {"name", "Tea"}, {"syncedAt", serverTimestampValue()}})
                  .isSuccess());
  // One change is already there from the other device. Our own write adds two where pending marks
  // are shown and one where they are not.
  const int afterOwn = backend->pendingMarks() ? 3 : 2;
  ASSERT_TRUE(spinUntil([&] { return seen.size() == afterOwn; }));
  if (backend->pendingMarks()) {
    EXPECT_EQ(seen[1].type, DocumentChangeType::modified);
    EXPECT_TRUE(seen[1].pending);
    EXPECT_FALSE(seen[1].syncedAt.isValid());
  }
  EXPECT_EQ(seen[afterOwn - 1].type, DocumentChangeType::modified);
  EXPECT_FALSE(seen[afterOwn - 1].pending);
  // Whichever way it came, the last delivery holds the time the server gave, never an unset one.
  EXPECT_TRUE(seen[afterOwn - 1].syncedAt.canConvert<CloudTimestamp>());

  // Leaving the query is a removal; deleting another document that never matched is nothing.
  ASSERT_TRUE(other->set(documentRef(QStringLiteral("Product"), 1), {{"createdById", "u2"}}).isSuccess());
  ASSERT_TRUE(other->remove(documentRef(QStringLiteral("Product"), 99)).isSuccess());
  ASSERT_TRUE(spinUntil([&] { return seen.size() == afterOwn + 1; }));
  // Waits until the listener has caught up, so a change wrongly reported for product 99 would have
  // arrived before the count is checked again.
  settle(*backend);
  ASSERT_EQ(seen.size(), afterOwn + 1);
  EXPECT_EQ(seen[afterOwn].type, DocumentChangeType::removed);
  EXPECT_EQ(seen[afterOwn].id, "1");

  // After removal of the registration nothing more arrives.
  reg.reset();
  ASSERT_TRUE(other->set(documentRef(QStringLiteral("Product"), 2), {{"createdById", "u1"}}).isSuccess());
  // No listener polls any more: a poll still on its way would answer within an interval.
  spin();
  // The wait covers one poll interval, in which a poll sent before the reset could still answer.
  // For the engine the interval is 0, so the passes before it have to bring out any stray
  // delivery.
  EXPECT_TRUE(test::neverWithin([&] { return seen.size() > afterOwn + 1; }, backend->pollIntervalMs()));
  EXPECT_EQ(seen.size(), afterOwn + 1);
}

TEST_P(EngineTest, ListenerFirstDeliveryAndErrors) {
  put("1", {{"createdById", "u1"}});
  put("2", {{"createdById", "u1"}});
  QList<DocumentChange> first;
  // Shared by both listeners below, so an error reported by either of them shows up here.
  std::optional<Error> error;
  auto reg = store.listen(
      CloudQuery(QStringLiteral("Product")).whereEqual("createdById", "u1"),
      [&](const QuerySnapshot& s) {
        // Keeps only the first delivery that holds changes; later ones must not alter what is
        // checked.
        if (first.isEmpty()) first = s.changes;
      },
      [&](const Error& e) { error = e; });
  ASSERT_TRUE(spinUntil([&] { return !first.isEmpty(); }));
  ASSERT_EQ(first.size(), 2);
  EXPECT_TRUE(std::all_of(first.cbegin(), first.cend(),
                          [](const DocumentChange& c) { return c.type == DocumentChangeType::added; }));

  // A failure that may pass leaves the listener alive; it delivers what comes next.
  QList<DocumentChange> later;
  auto watching = store.listen(
      CloudQuery(QStringLiteral("Product")).whereEqual("createdById", "u1"),
      [&](const QuerySnapshot& s) { later += s.changes; }, [&](const Error& e) { error = e; });
  // The second listener must have its two starting documents before the break, so that the next
  // change it gets is surely product 3, at index 2.
  ASSERT_TRUE(spinUntil([&] { return later.size() == 2; }));
  backend->breakListeners(QStringLiteral("Product"), cloud_code::kUnavailable);
  put("3", {{"createdById", "u1"}});
  // Waits up to three seconds instead of the usual one, since a listener that met the failure may
  // pause before it asks again.
  QElapsedTimer waited;
  waited.start();
  while (later.size() < 3 && waited.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(later.size(), 3);
  EXPECT_EQ(later[2].document.id(), "3");
  // A failure that may pass is not handed to the error callback; the caller only sees the next
  // change come later.
  EXPECT_FALSE(error);
  // Leaves the first listener as the only one, so the refusal that follows can strike no other and
  // the count can drop to zero.
  watching.reset();

  // The adapter's first listener may be waiting out its back-off from the break above.
  backend->breakListeners(QStringLiteral("Product"), cloud_code::kPermissionDenied);
  waited.restart();
  while (!error && waited.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(isCloudError(*error, cloud_code::kPermissionDenied));
  // A refusal ends the listener for good: it is no longer counted although its registration is
  // still held. A caller that wants to go on has to listen again.
  EXPECT_EQ(backend->listenerCount(), 0);

  error.reset();
  // Set before the call, so the very first answer is the refusal. It must reach the error callback
  // with no snapshot delivered before it.
  backend->failNextListen(cloud_code::kPermissionDenied);
  auto denied = store.listen(
      CloudQuery(QStringLiteral("Product")), [](const QuerySnapshot&) { FAIL(); }, [&](const Error& e) { error = e; });
  ASSERT_TRUE(spinUntil([&] { return error.has_value(); }));
  EXPECT_TRUE(isCloudError(*error, cloud_code::kPermissionDenied));
}

// Calls made from the worker pool, several at once, answer on the caller's
// thread; the caller's listener sees every write.
TEST_P(EngineTest, CallsFromWorkersAnswerOnTheCallersThread) {
  QList<DocumentChange> seen;
  auto reg = store.listen(
      CloudQuery(QStringLiteral("Product")).whereEqual("createdById", "w"),
      [&](const QuerySnapshot& s) {
        // The writes come from worker threads, but the snapshot must arrive on the main thread.
        // Only then can the list be changed here without a lock.
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        seen += s.changes;
      },
      [](const Error&) {});
  QObject context;
  int answered = 0;
  for (int i = 0; i < 12; ++i) {
    // The work is given `i` by value, because it may run after the loop has moved on. The answer
    // changes a local counter by reference, which needs no lock as long as answers run on this
    // thread.
    runCloudCall(
        &context,
        [this, i] {
          EXPECT_NE(QThread::currentThread(), qApp->thread());
          return store.set(documentRef(QStringLiteral("Product"), i + 1), {{"createdById", "w"}, {"n", i}});
        },
        [&](const Result<Unit>& r) {
          EXPECT_TRUE(r.isSuccess());
          EXPECT_EQ(QThread::currentThread(), qApp->thread());
          ++answered;
        });
  }
  // Holds even when some workers are already done, because no events have been processed since the
  // calls were made.
  EXPECT_EQ(answered, 0) << "answers come through the event loop";
  QElapsedTimer waited;
  waited.start();
  // Waits for both the answers and the listener, as either may finish first. The limit of five
  // seconds ends the loop if one never does.
  while ((answered < 12 || seen.size() < 12) && waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(answered, 12);
  EXPECT_EQ(server->documents(QStringLiteral("Product")).size(), 12);
  // A document can be reported more than once, as pending and then as confirmed, so the list may
  // be longer than 12. Counting distinct ids gives the same number for both implementations.
  QSet<QString> ids;
  for (const auto& c : seen) ids.insert(c.document.id());
  EXPECT_EQ(ids.size(), 12);
}

// Runs every contract test once for each name and puts the name in the test's title. The fixture
// takes any name other than "engine" as the adapter, so a third implementation needs a branch
// there too.
INSTANTIATE_TEST_SUITE_P(Contract, EngineTest, ::testing::Values("engine", "rest"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The engine's own pending-writes mark (the adapter has none to confirm).
TEST(EngineOnly, ListenerHeldPendingWritesAreConfirmedOnAcknowledge) {
  auto server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store(server, QStringLiteral("till-1"));
  // Holds back the confirmation, so the pending state lasts until the test ends it and can be
  // checked without a race.
  store.setAutoAcknowledge(false);
  QList<bool> pendingMarks;
  auto reg = store.listen(
      CloudQuery(QStringLiteral("Expense")),
      [&](const QuerySnapshot& s) {
        for (const auto& c : s.changes) pendingMarks.append(c.document.hasPendingWrites);
      },
      nullptr);
  ASSERT_TRUE(
      store.set(documentRef(QStringLiteral("Expense"), 1), {{"amount", 100}, {"syncedAt", serverTimestampValue()}})
          .isSuccess());
  ASSERT_TRUE(spinUntil([&] { return pendingMarks.size() == 1; }));
  // Further passes show that the write does not become confirmed by itself.
  spin();
  EXPECT_EQ(pendingMarks, QList<bool>{true});
  EXPECT_TRUE(store.hasPendingWrites());
  // Confirming delivers the same document a second time with the mark gone, so the marks read
  // true, then false.
  store.acknowledgePendingWrites();
  ASSERT_TRUE(spinUntil([&] { return pendingMarks.size() == 2; }));
  EXPECT_EQ(pendingMarks, (QList<bool>{true, false}));

  // Unrelated writes deliver nothing: a stamped document compares equal to itself.
  ASSERT_TRUE(store.set(documentRef(QStringLiteral("Other"), 1), {{"x", 1}}).isSuccess());
  // Confirms the write in the other collection as well. Neither that write nor its confirmation
  // may reach this listener, so the count stays at two.
  store.acknowledgePendingWrites();
  spin();
  EXPECT_EQ(pendingMarks.size(), 2);
}

}  // namespace
