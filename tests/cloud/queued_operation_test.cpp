// The queue's operations as one closed set: every text a stored row holds
// reads as its operation and reaches that operation's handler; a row with
// texts no release wrote is refused once, logged, and passed by afterwards.

#include "cloud_fixture.h"

#include <gtest/gtest.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/queued_operation_table.h"
#include "data/entities/category.h"
#include "data/entities/queued_operation.h"
#include "data/platform/log.h"

using namespace pos;
using pos::test::CloudFixture;

namespace {

// The texts stored rows hold, written out as they are on disk: a renamed
// text would strand every row a shop has queued.
struct StoredTexts {
  const char* repository;
  const char* method;
  bool idParam;  // deletes carry the id as decimal text, the rest a JSON map
};
const StoredTexts kStored[] = {
    {"UserRepositoryImpl", "createUser", false},
    {"UserRepositoryImpl", "updateUser", false},
    {"TransactionRepositoryImpl", "createTransaction", false},
    {"TransactionRepositoryImpl", "updateTransaction", false},
    {"TransactionRepositoryImpl", "deleteTransaction", true},
    {"ProductRepositoryImpl", "createProduct", false},
    {"ProductRepositoryImpl", "updateProduct", false},
    {"ProductRepositoryImpl", "deleteProduct", true},
    {"PurchaseRepositoryImpl", "createPurchase", false},
    {"PurchaseRepositoryImpl", "updatePurchase", false},
    {"ExpenseRepositoryImpl", "createExpense", false},
    {"ExpenseRepositoryImpl", "updateExpense", false},
    {"ExpenseRepositoryImpl", "deleteExpense", true},
    {"CustomerRepositoryImpl", "createCustomer", false},
    {"CustomerRepositoryImpl", "updateCustomer", false},
    {"CustomerRepositoryImpl", "deleteCustomer", true},
    {"CustomerAccountRepositoryImpl", "createCustomerAccount", false},
    {"CustomerAccountRepositoryImpl", "updateCustomerAccount", false},
    {"CustomerAccountRepositoryImpl", "createAccountMovement", false},
    {"CustomerAccountRepositoryImpl", "updateAccountMovement", false},
    {"CustomerAccountRepositoryImpl", "deleteAccountMovement", true},
    {"SupplierRepositoryImpl", "createSupplier", false},
    {"SupplierRepositoryImpl", "updateSupplier", false},
    {"SupplierRepositoryImpl", "deleteSupplier", true},
    {"CategoryRepositoryImpl", "createCategory", false},
    {"CategoryRepositoryImpl", "updateCategory", false},
    {"CategoryRepositoryImpl", "deleteCategory", true},
};

class QueuedOperationTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    setLogSink([this](LogLevel, const QString& m) { logged << m; });
  }
  void TearDown() override { setLogSink({}); }

  // A row as an earlier release stored it, written straight into the table.
  void storeRow(qint64 id, const QString& repository, const QString& method, const QString& param) {
    db.run(QStringLiteral("INSERT INTO \"QueuedAction\" (id, repository, method, param, isCritical, createdAt) "
                          "VALUES (?, ?, ?, ?, 1, ?)"),
           {id, repository, method, param, QStringLiteral("2024-06-01T10:00:%1.000").arg(id % 60, 2, 10, QChar('0'))});
  }
  QueuedAction storedAction(qint64 id) {
    const auto all = queue.getAll();
    EXPECT_TRUE(all.isSuccess());
    for (const QueuedAction& a : all.data())
      if (a.id == id) return a;
    ADD_FAILURE() << "row " << id << " not read back";
    return {};
  }
  int linesWith(const QString& text) const {
    int n = 0;
    for (const QString& line : logged) n += line.contains(text) ? 1 : 0;
    return n;
  }
  CategoryModel category(qint64 id) {
    CategoryModel c;
    c.id = id;
    c.createdById = kOwner;
    c.name = QStringLiteral("Drinks");
    c.createdAt = c.updatedAt = QStringLiteral("2024-06-01T10:00:00.000");
    return c;
  }

  QStringList logged;
};

TEST_F(QueuedOperationTest, EveryStoredTextReadsAsOneOperationWithTheSameTexts) {
  QSet<int> seen;
  for (const StoredTexts& s : kStored) {
    const auto op = queuedOperationOf(QString::fromLatin1(s.repository), QString::fromLatin1(s.method));
    ASSERT_TRUE(op.has_value()) << s.repository << '.' << s.method;
    EXPECT_FALSE(seen.contains(static_cast<int>(*op))) << s.method << " shares an operation";
    seen.insert(static_cast<int>(*op));
    EXPECT_EQ(queuedRepository(*op), QLatin1String(s.repository));
    EXPECT_EQ(queuedMethod(*op), QLatin1String(s.method));
    // A new action of the operation is stored with the very same texts.
    const QueuedAction made = makeQueuedAction(*op, QStringLiteral("1"));
    EXPECT_EQ(made.repository, QLatin1String(s.repository));
    EXPECT_EQ(made.method, QLatin1String(s.method));
    EXPECT_TRUE(isQueued(made, *op));
  }
  // deleteUser is the one operation whose param is not a row id or map.
  EXPECT_EQ(seen.size() + 1, kQueuedOperationCount);
  EXPECT_EQ(queuedOperationOf(QStringLiteral("UserRepositoryImpl"), QStringLiteral("deleteUser")),
            QueuedOperation::deleteUser);
}

// Each stored row reaches its own operation's handler: given the other kind
// of param (a map where an id belongs, an id where a map does), the handler
// refuses it as a param fault, never as an unsupported action.
TEST_F(QueuedOperationTest, AStoredRowOfEveryOperationReachesItsHandler) {
  qint64 id = 100;
  for (const StoredTexts& s : kStored) {
    SCOPED_TRACE(std::string(s.repository) + '.' + s.method);
    ++id;
    storeRow(id, QString::fromLatin1(s.repository), QString::fromLatin1(s.method),
             s.idParam ? QStringLiteral("{\"id\":7}") : QStringLiteral("[7]"));
    const auto r = queue.dispatch(storedAction(id));
    ASSERT_TRUE(r.isFailure());
    EXPECT_FALSE(r.error().kindOf<QueuedActionError>()) << r.error().message.toStdString();
    EXPECT_EQ(r.error().kindOf<QueuedParamError>(),
              s.idParam ? QueuedParamError::notAnInteger : QueuedParamError::notAMap);
  }
  // And a good one is sent: the category reaches the cloud.
  storeRow(1, QStringLiteral("CategoryRepositoryImpl"), QStringLiteral("createCategory"),
           queuedJsonParam(category(5).toMap()));
  storeRow(2, QStringLiteral("UserRepositoryImpl"), QStringLiteral("deleteUser"), kOwner);
  EXPECT_TRUE(queue.dispatch(storedAction(1)).isSuccess());
  EXPECT_TRUE(queue.dispatch(storedAction(2)).isSuccess());
  EXPECT_EQ(doc(cloud_collection::kCategory, 5).value("name").toString(), "Drinks");
}

TEST_F(QueuedOperationTest, AnUnknownRowIsRefusedOnceLoggedAndNeverRetried) {
  storeRow(1, QStringLiteral("TransactionRepositoryImpl"), QStringLiteral("refundTransaction"), QStringLiteral("{}"));
  storeRow(2, QStringLiteral("GhostRepositoryImpl"), QStringLiteral("createCategory"),
           queuedJsonParam(category(6).toMap()));
  storeRow(3, QStringLiteral("CategoryRepositoryImpl"), QStringLiteral("createCategory"),
           queuedJsonParam(category(7).toMap()));

  const QueueReplayReport first = replayQueue(queue);
  EXPECT_EQ(first.sent, 1);
  ASSERT_EQ(first.failed, 2);
  EXPECT_EQ(first.parked, 2);
  EXPECT_EQ(first.failures[0].error.message, "Unsupported queued action: TransactionRepositoryImpl.refundTransaction");
  EXPECT_EQ(first.failures[1].error.message, "Unsupported queued action: GhostRepositoryImpl.createCategory");
  for (const auto& f : first.failures) EXPECT_EQ(f.kind, ReplayFailureKind::permanent);
  EXPECT_FALSE(server->document(documentRef(cloud_collection::kCategory, 6)).has_value())
      << "an unknown repository text is not guessed from its method";
  EXPECT_EQ(linesWith(QStringLiteral("refundTransaction (1) parked")), 1);
  EXPECT_EQ(linesWith(QStringLiteral("GhostRepositoryImpl.createCategory (2) parked")), 1);

  // Later replays pass them by: no call, no new log line, the rows kept for the owner.
  const int linesBefore = static_cast<int>(logged.size());
  for (int round = 0; round < 3; ++round) {
    const QueueReplayReport again = replayQueue(queue);
    EXPECT_EQ(again.sent, 0);
    EXPECT_EQ(again.failed, 0);
    EXPECT_EQ(again.passedBy, 2);
  }
  EXPECT_EQ(logged.size(), linesBefore);
  EXPECT_EQ(queueTable.count().data(), 2);
}

TEST_F(QueuedOperationTest, ASecondRegistrationOfAnOperationReplacesNothing) {
  QueuedOperationTable table;
  QStringList calls;
  table.add(QueuedOperation::createCategory, [&](const QueuedAction&) { calls << "first"; });
  table.add(QueuedOperation::createCategory, [&](const QueuedAction&) { calls << "second"; });
  EXPECT_FALSE(table.handles(QueuedOperation::deleteCategory));
  EXPECT_TRUE(table.dispatch(makeQueuedAction(QueuedOperation::createCategory, QStringLiteral("{}"))).isSuccess());
  EXPECT_EQ(calls, QStringList{"first"});
  EXPECT_EQ(linesWith(QStringLiteral("CategoryRepositoryImpl.createCategory registered twice")), 1);
  const auto none = table.dispatch(makeQueuedAction(QueuedOperation::deleteCategory, QStringLiteral("1")));
  ASSERT_TRUE(none.isFailure());
  EXPECT_EQ(none.error().kindOf<QueuedActionError>(), QueuedActionError::unsupported);
}

}  // namespace
