// The customer repository: search, cloud and queued writes, device log, merge,
// and the list holder's guards.

#include "customers_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTest>
#include <limits>

#include <QTest>

#include "cloud/cloud_layout.h"
#include "data/db/read_worker.h"

namespace pos::test {
namespace {

// Exercises the customer repository against a local database and a fake cloud, then the list
// holder built on top of it. Reads answer from the local rows at once; when online without a live
// mirror they also start a cloud read that merges newer copies later and tells the listeners.
// Those tests therefore check the first answer, wait, and read again. Writes stay local, queue an
// action or reach the cloud, depending on cloud mode and `online`. The last tests compare the
// customer totals with the same movements added one by one.
class CustomerRepositoryTest : public CustomersFixture {
 protected:
  // The names are sorted here, so the expected lists do not depend on creation times, which may be
  // equal for customers added in quick succession. A failed page is recorded as a test failure and
  // then counts as no names.
  QStringList namesFound(const QString& text) {
    QStringList names;
    const auto page = customers.getCustomersPage(kOwner, text, 1000, std::nullopt, QStringLiteral("createdAt"),
                                                 QStringLiteral("DESC"));
    EXPECT_TRUE(page.isSuccess());
    for (const auto& c : page.valueOr({})) names << c.name;
    names.sort();
    return names;
  }
};

TEST_F(CustomerRepositoryTest, SearchMatchesWildcardsLiterally) {
  addCustomer(QStringLiteral("100% Bio"));
  // The decoy for the percent sign: as a LIKE wildcard, "%" would match this name and all the
  // others.
  addCustomer(QStringLiteral("1000 Bio"));
  addCustomer(QStringLiteral("a_b"), QStringLiteral("0555"));
  // The decoy for the underscore, which in LIKE matches any single character: unescaped, "a_"
  // would find both "a_b" and "axb".
  addCustomer(QStringLiteral("axb"));
  addCustomer(QStringLiteral("plain"), std::nullopt, QStringLiteral("x\\y@mail.dz"));
  addCustomer(QStringLiteral("xy"));
  EXPECT_EQ(namesFound(QStringLiteral("%")), QStringList{"100% Bio"});
  // The blanks around the text are cut before the search, or " a_ " would find nothing.
  EXPECT_EQ(namesFound(QStringLiteral(" a_ ")), QStringList{"a_b"});
  EXPECT_EQ(namesFound(QStringLiteral("\\")), QStringList{"plain"});
  EXPECT_EQ(namesFound(QStringLiteral("0555")), QStringList{"a_b"}) << "phones are searched too";
  EXPECT_EQ(namesFound(QStringLiteral("   ")).size(), 6) << "blanks are no search";
}

TEST_F(CustomerRepositoryTest, OfflineCloudCreateQueuesOneCriticalAction) {
  syncedClock->setCloudModeActive(true);
  online = false;
  const qint64 id = addCustomer(QStringLiteral("Offline shop"));
  const auto rows = db.select(QStringLiteral("SELECT * FROM QueuedAction"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]["repository"].toString(), QStringLiteral("CustomerRepositoryImpl"));
  EXPECT_EQ(rows[0]["method"].toString(), QStringLiteral("createCustomer"));
  EXPECT_EQ(rows[0]["isCritical"].toLongLong(), 1);
  // A creation carries the whole customer as JSON, so the replay does not depend on the row still
  // being here.
  const QJsonObject param = QJsonDocument::fromJson(rows[0]["param"].toString().toUtf8()).object();
  EXPECT_EQ(param.value(QStringLiteral("id")).toInteger(), id);
  EXPECT_EQ(param.value(QStringLiteral("name")).toString(), QStringLiteral("Offline shop"));
  // The pending ids show the new customer as created here and not yet sent.
  EXPECT_EQ(customers.pendingCustomerIds().createdIds, QSet<qint64>{id});

  // A deletion is queued in its own right although the creation is still waiting. Its param is the
  // bare id and not JSON like the creation's.
  ASSERT_TRUE(customers.deleteCustomer(id).isSuccess());
  EXPECT_EQ(db.selectOne(QStringLiteral("SELECT param FROM QueuedAction WHERE method = 'deleteCustomer'"))
                ->value(QStringLiteral("param"))
                .toString(),
            QString::number(id));
}

TEST_F(CustomerRepositoryTest, StandaloneWritesStayLocal) {
  const qint64 id = addCustomer(QStringLiteral("Local"));
  ASSERT_TRUE(customers.deleteCustomer(id).isSuccess());
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM QueuedAction")), 0);
  // The create and the delete both stayed here, so the cloud has never had a document for this id.
  EXPECT_FALSE(server->document(documentRef(cloud_collection::kCustomer, id)).has_value());
}

TEST_F(CustomerRepositoryTest, OnlineCreateWritesTheCloudDocument) {
  syncedClock->setCloudModeActive(true);
  online = true;
  const qint64 id = addCustomer(QStringLiteral("Cloud shop"));
  const auto doc = server->document(documentRef(cloud_collection::kCustomer, id));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->value(QStringLiteral("name")).toString(), QStringLiteral("Cloud shop"));
  EXPECT_TRUE(doc->contains(QStringLiteral("syncedAt")));
  // An empty queue after an online write means that its action was sent and dropped, not left for
  // a replay.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM QueuedAction")), 0);
}

TEST_F(CustomerRepositoryTest, StandaloneDeleteWritesDeviceLog) {
  // The log takes the device from this context and the user from the label, so both have to be set
  // before the deletion.
  setHostLogContext(db, HostLogContext{QStringLiteral("store-1"), QStringLiteral("dev-1"), QStringLiteral("PC-1")});
  setHostLogUserLabel(db, QStringLiteral("Amine"));
  const qint64 id = addCustomer(QStringLiteral("Gone"));
  ASSERT_TRUE(customers.deleteCustomer(id).isSuccess());
  // The label stays with the connection until it is cleared, and later writes would go on being
  // logged under this name.
  setHostLogUserLabel(db, std::nullopt);
  const auto rows = db.select(QStringLiteral("SELECT * FROM DeviceLog"));
  // One row although a creation came first: the log holds the deletion and not the creation.
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]["action"].toString(), QStringLiteral("delete"));
  EXPECT_EQ(rows[0]["tableName"].toString(), QStringLiteral("Customer"));
  EXPECT_EQ(rows[0]["rowKey"].toString(), QString::number(id));
  const QJsonObject details = QJsonDocument::fromJson(rows[0]["details"].toString().toUtf8()).object();
  // The name is kept in the details because the customer's row is gone and could no longer give
  // it.
  EXPECT_EQ(details.value(QStringLiteral("name")).toString(), QStringLiteral("Gone"));
  EXPECT_EQ(details.value(QStringLiteral("user")).toString(), QStringLiteral("Amine"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Customer")), 0);
}

// The page answers from here at once; the cloud's page comes later, off the
// caller's thread, and is merged: a newer cloud copy replaces the local row, a
// cloud-only row is brought in, queued rows are left alone, and a row the
// cloud lacks stays (the pulls bring deletions, with their tombstones).
TEST_F(CustomerRepositoryTest, MergeKeepsQueuedEditsAndDeletesNothingTheCloudLacks) {
  const qint64 onlyHere = addCustomer(QStringLiteral("Only here"));  // before cloud mode: never sent
  syncedClock->setCloudModeActive(true);
  online = false;
  const qint64 queued = addCustomer(QStringLiteral("Queued offline"));  // createCustomer still queued
  online = true;
  const qint64 synced = addCustomer(QStringLiteral("Synced"));
  CustomerModel stale = customers.local().getById(synced).data().value();
  // Sets the local copy's time far back through the local store, which neither queues nor sends
  // the change. The cloud's copy dated 2030 then wins by its date.
  stale.updatedAt = QStringLiteral("2000-01-01T00:00:00.000");
  ASSERT_TRUE(customers.local().update(stale).isSuccess());
  // A newer cloud copy replaces the local row; a third cloud-only row is brought in.
  CustomerModel newer = stale;
  newer.name = QStringLiteral("Synced (renamed)");
  newer.updatedAt = QStringLiteral("2030-01-01T00:00:00.000");
  server->putDocument(documentRef(cloud_collection::kCustomer, synced), newer.toMap());
  CustomerModel extra = newer;
  // An id that this device has no row for, so the merge has to insert it and not replace
  // something.
  extra.id = synced + 1;
  extra.name = QStringLiteral("From another device");
  server->putDocument(documentRef(cloud_collection::kCustomer, extra.id), extra.toMap());

  QObject screen;
  int heard = 0;
  customers.listenCloud(&screen, [&] { ++heard; });
  // Noted before the search, so the wait below ends with the read this search starts and not with
  // an earlier one.
  const int before = customers.cloudReadsFinished();
  EXPECT_EQ(namesFound(QString()), (QStringList{"Only here", "Queued offline", "Synced"})) << "answered from here";
  // qWaitFor runs the event loop, which lets the answer from the other thread be delivered here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return customers.cloudReadsFinished() > before; }, 5000));
  // The merge replaces one row and brings in another, yet the listener hears it once.
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(namesFound(QString()),
            (QStringList{"From another device", "Only here", "Queued offline", "Synced (renamed)"}));
  EXPECT_TRUE(customers.local().getById(queued).data().has_value()) << "its creation is still queued";
  // This row is neither queued nor in the cloud. Its absence there is not taken as a deletion, or
  // customers made before cloud mode would vanish on the first merge.
  EXPECT_TRUE(customers.local().getById(onlyHere).data().has_value());
}

// A customer and an account read by id answer from here at once, online
// while the mirror is not live too; the cloud's copy follows (a newer
// customer replaces the row, an account this device lacks is kept) and the
// listeners hear it. Live, nothing is asked of the cloud.
TEST_F(CustomerRepositoryTest, ReadsByIdAnswerHereAndTheCloudsCopyFollows) {
  syncedClock->setCloudModeActive(true);
  online = true;
  const qint64 id = addCustomer(QStringLiteral("Karim"));
  CustomerModel newer = customers.local().getById(id).data().value();
  newer.name = QStringLiteral("Karim Benali");
  // A date far ahead makes the cloud's copy newer than the row just saved, which is what lets it
  // replace that row.
  newer.updatedAt = QStringLiteral("2999-01-01T00:00:00.000");
  server->putDocument(documentRef(cloud_collection::kCustomer, id), newer.toMap());
  CustomerAccountModel cloudAccount;
  cloudAccount.customerId = id;
  cloudAccount.currentBalance = 650;
  cloudAccount.updatedAt = newer.updatedAt;
  server->putDocument(documentRef(cloud_collection::kCustomerAccount, id), cloudAccount.toMap());
  QObject screen;
  int heard = 0;
  customers.listenCloud(&screen, [&] { ++heard; });
  accounts.listenCloud(&screen, [&] { ++heard; });

  CloudGate liveGate = gate();
  // The same gate but with the mirror reported live, handed to a second pair of repositories on
  // the same database.
  liveGate.mirrorLive = [] { return true; };
  CustomerRepositoryImpl mirrored(db, liveGate);
  CustomerAccountRepositoryImpl mirroredAccounts(db, liveGate);
  // Asked before the ordinary pair, while the local rows are still the old ones. A read of the
  // cloud started here would show in the count at the end.
  EXPECT_EQ(mirrored.getCustomerById(id).data()->name, QStringLiteral("Karim"));
  EXPECT_FALSE(mirroredAccounts.getCustomerAccount(id).data().has_value());

  EXPECT_EQ(customers.getCustomerById(id).data()->name, QStringLiteral("Karim")) << "answered from here";
  EXPECT_FALSE(accounts.getCustomerAccount(id).data().has_value());
  // Two calls are expected, one for the customer and one for the account, as both listeners raise
  // the same counter.
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard == 2; }, 5000));
  EXPECT_EQ(customers.local().getById(id).data()->name, QStringLiteral("Karim Benali"));
  ASSERT_TRUE(accounts.getCustomerAccount(id).data().has_value());
  EXPECT_EQ(accounts.getCustomerAccount(id).data()->currentBalance, 650);
  // The live pair has started no cloud read. The new name and the account came through the
  // ordinary pair.
  EXPECT_EQ(mirrored.cloudReadsFinished() + mirroredAccounts.cloudReadsFinished(), 0);
}

TEST_F(CustomerRepositoryTest, ListHolderGuardsPriceLevelAndDeletes) {
  // Without the manager right the list still takes retail customers and contact data, but refuses
  // other price levels and deletions.
  manager = false;
  Customer retail;
  retail.name = QStringLiteral("Walk-in");
  ASSERT_TRUE(list.addCustomer(retail)) << "sellers may add retail customers at checkout";
  const qint64 id = list.lastCreatedCustomerId().value();
  EXPECT_EQ(list.state().customers.size(), 1);
  // The holder fills in the owner itself, as the customer passed in had none.
  EXPECT_EQ(list.state().customers[0].createdById, kOwner);

  Customer wholesale = retail;
  wholesale.priceLevel = PriceLevel::wholesale;
  EXPECT_FALSE(list.addCustomer(wholesale));
  EXPECT_EQ(list.state().error, QStringLiteral("noPermission"));

  Customer stored = list.state().customers[0];
  stored.phone = QStringLiteral("0661");
  EXPECT_TRUE(list.updateCustomer(stored)) << "contact data stays open";
  // The new phone is already saved, so the price level is the one thing this second update would
  // change.
  stored.priceLevel = PriceLevel::semiWholesale;
  EXPECT_FALSE(list.updateCustomer(stored));
  EXPECT_FALSE(list.deleteCustomer(id));
  // Read from the database and not from the list's state, to show that the refused update did not
  // reach the row.
  EXPECT_EQ(customers.local().getById(id).data()->priceLevel, QStringLiteral("retail"));

  manager = true;
  // The very object refused above now passes, so the refusal came from the right and not from the
  // data.
  EXPECT_TRUE(list.updateCustomer(stored));
  EXPECT_TRUE(list.deleteCustomer(id));
  EXPECT_TRUE(list.state().customers.isEmpty());
}

TEST_F(CustomerRepositoryTest, TotalsCountManualMovementsAndPositiveBalances) {
  const qint64 a = addCustomer(QStringLiteral("A"));
  const qint64 b = addCustomer(QStringLiteral("B"));
  account.load(a);
  ASSERT_TRUE(account.addMovement(500, a, std::nullopt, kDebitMovement));
  // `account` has A loaded, yet the movement goes to B: the id in the call decides.
  ASSERT_TRUE(account.addMovement(200, b, std::nullopt, kCreditMovement));
  ASSERT_TRUE(afterSale.updateCustomerBalanceAfterSale(kOwner, a, {}, 0, QStringLiteral("cash"), 100, 3).isSuccess());
  list.loadFirstPage();
  const auto& s = list.state();
  // Takes add up manual debits and gives manual credits. The sale's 100 is linked to a
  // transaction, so it enters A's balance but not the takes: 500 against a balance of 600.
  EXPECT_EQ(s.totalTakes, 500);
  EXPECT_EQ(s.totalGives, 200);
  EXPECT_EQ(s.balances.value(a), 600);
  EXPECT_EQ(s.balances.value(b), -200);
  // Positive balances alone are summed: B's -200 does not reduce A's 600 to 400.
  EXPECT_EQ(s.totalDebt, 600);
  // With nobody signed in there is no owner to load for, and the list reports this as an error.
  signedIn = false;
  list.loadFirstPage();
  EXPECT_EQ(list.state().error, QStringLiteral("userNotAuthenticated"));
}

// Inserted with plain SQL, so a row can hold amounts and types that the repository would refuse.
struct RawMovement {
  qint64 customerId;
  QVariant amount;  // as stored: a whole number, or an odd value a peer may have written
  const char* type;
  // Empty marks a manual movement, the kind that counts in the takes and gives besides the
  // balance.
  std::optional<qint64> transactionId;
  const char* owner = "store-1";
};

// The totals as the customers screen always made them: every movement read,
// added one by one, saturating at the 64-bit limits.
CustomerTotals totalsRowByRow(const QList<AccountMovement>& movements) {
  // The builtin returns true when the sum does not fit. That takes two operands of the same sign,
  // so the sign of b tells which limit was passed: max + max gives max.
  const auto add = [](qint64 a, qint64 b) {
    qint64 out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
  };
  CustomerTotals t;
  for (const AccountMovement& m : movements) {
    const bool debit = m.type == kDebitMovement;
    // Types are matched exactly, so "adjust" and "Debit" are skipped before a balance entry is
    // made for them.
    if (!debit && m.type != kCreditMovement) continue;
    // A customer seen for the first time gets an entry of 0 here, and the reference lets the sum
    // be written back into it.
    qint64& b = t.balances[m.customerId];
    b = add(b, debit ? m.amount : -m.amount);
    if (!m.transactionId) (debit ? t.totalTakes : t.totalGives) = add(debit ? t.totalTakes : t.totalGives, m.amount);
  }
  return t;
}

TEST_F(CustomerRepositoryTest, GroupedTotalsEqualTheMovementsAddedOneByOne) {
  const std::shared_ptr<ReadWorker> reads = ReadWorker::makeFor(db);
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  const qint64 big = generateRowId();
  // 2^53 + 1 is the first whole number a double cannot hold. An id that passed through a double
  // would come back as 2^53 and put the balance under the wrong customer.
  const qint64 above53 = (qint64(1) << 53) + 1;
  // First case traced: big has 1500 - 400 = 1100, big + 1 has 700 - 700 = 0 and above53 has -250.
  // Takes are 700, since the 1500 belongs to a sale, and gives are 400 + 250 = 650. The customer
  // at 0 keeps an entry in the map, so the grouped sums have to keep it too.
  const struct {
    const char* name;
    QList<RawMovement> rows;
  } cases[] = {
      {"debts, payments, lent and paid back, other kinds and another store's rows",
       {{big, 1500, "debit", 11},
        {big, 400, "credit", std::nullopt},
        {big + 1, 700, "debit", std::nullopt},
        {big + 1, 700, "credit", 12},
        {above53, 250, "credit", std::nullopt},
        {above53, 90, "adjust", std::nullopt},
        {above53, 5000, "debit", 13, "store-2"},
        {big, 1, "Debit", std::nullopt}}},
      {"a balance beyond the limit saturates", {{big, kMax, "debit", 1}, {big, kMax, "debit", std::nullopt}}},
      {"the smallest amount", {{big, std::numeric_limits<qint64>::min(), "debit", std::nullopt}}},
      {"an amount stored as text or a fraction", {{big, QStringLiteral("12abc"), "debit", 1}, {big + 1, 2.5, "credit", 2}}},
      {"no movement", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.run(QStringLiteral("DELETE FROM \"AccountMovement\""));
    qint64 id = big;
    // Elements of a braced list are evaluated from left to right, so the minute in createdAt is
    // taken from the id just raised by ++id. It is padded to two digits to stay a valid time.
    for (const RawMovement& m : c.rows)
      db.run(QStringLiteral("INSERT INTO \"AccountMovement\" (id, customerId, amount, type, transactionId, createdById, "
                            "createdAt, updatedAt) VALUES (?,?,?,?,?,?,?,?)"),
             {++id, m.customerId, m.amount, QString::fromLatin1(m.type),
              m.transactionId ? QVariant(*m.transactionId) : QVariant(), QString::fromLatin1(m.owner),
              QStringLiteral("2026-12-19T08:%1:00.000").arg(id % 60, 2, 10, QLatin1Char('0')),
              QStringLiteral("2026-12-19T08:00:00.000")});
    const auto all = accounts.getMovementsByUser(kOwner);
    // When the movements cannot be read, empty totals are expected, so the grouped sums have to
    // come out empty as well.
    const CustomerTotals expected = all.isSuccess() ? totalsRowByRow(all.data()) : CustomerTotals{};
    const CustomerTotals got = list.computeTotals(kOwner);
    EXPECT_EQ(got.balances, expected.balances);
    EXPECT_EQ(got.totalTakes, expected.totalTakes);
    EXPECT_EQ(got.totalGives, expected.totalGives);
    // The application's list sums on the read worker: the same figures, later.
    CustomersNotifier later(customers, accounts, session());
    later.setReads(reads);
    bool arrived = false;
    // Connected before the reload is started, so the signal cannot be missed.
    QObject::connect(&later, &CustomersNotifier::changed, [&] { arrived = true; });
    later.reloadTotals();
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived; }, 10000));
    EXPECT_EQ(later.state().balances, expected.balances);
    EXPECT_EQ(later.state().totalTakes, expected.totalTakes);
    EXPECT_EQ(later.state().totalGives, expected.totalGives);
    // Compared with the direct result, because the row-by-row sums do not work out the purchases.
    EXPECT_EQ(later.state().totalPurchases, got.totalPurchases);
  }
}

}  // namespace
}  // namespace pos::test
