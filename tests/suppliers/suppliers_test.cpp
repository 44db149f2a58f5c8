// Suppliers: balances from the purchase rows, names in one normal form, the
// supplier writes with their queued cloud actions and the page merge, and
// the supplier payments.

#include "suppliers_fixture.h"

#include <QTest>

#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_names.h"

namespace pos::test {
namespace {

// Builds a row in memory only, with its own id so that movements can be told apart. An unset paid
// amount differs from 0: unset means settled, 0 means the whole total is owed.
Purchase row(const QString& kind, const QString& supplier, qint64 total, std::optional<qint64> paid = std::nullopt) {
  Purchase p;
  p.id = generateRowId();
  p.kind = kind;
  p.supplierName = supplier;
  p.totalAmount = total;
  p.paidAmount = paid;
  return p;
}

// A purchase adds its total less what was paid, while a return and a payment subtract their
// totals. In the payment case 5000 - 0 - 1000 + 300 = 4300, since a negative payment is money
// received from the supplier and raises the debt.
TEST(SupplierBalance, RowsMakeTheBalance) {
  const QString k = QStringLiteral("purchase");
  struct Case {
    const char* what;
    QList<Purchase> rows;
    // Positive when the store owes the supplier, negative when the supplier owes the store.
    qint64 balance;
  } cases[] = {
      {"10 000 with 4 000 paid", {row(k, "Atlas", 10000, 4000)}, 6000},
      {"no paid amount: settled", {row(k, "Atlas", 10000)}, 0},
      {"a return of 2 500", {row(QStringLiteral("return"), "Atlas", 2500)}, -2500},
      {"a payment to and one from the supplier",
       {row(k, "Atlas", 5000, 0), row(QStringLiteral("payment"), "Atlas", 1000),
        row(QStringLiteral("payment"), "Atlas", -300)},
       4300},
      {"names in one normal form", {row(k, "ÉPICERIE ", 900, 0), row(k, "épicerie", 100, 0)}, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto balances = supplierBalancesByName(c.rows);
    // The lookup uses the first row's raw spelling, so "ÉPICERIE " has to find the entry it shares
    // with "épicerie". The size check then proves the two spellings did not make two entries.
    EXPECT_EQ(supplierBalanceOf(balances, c.rows.first().supplierName.value()), c.balance);
    EXPECT_EQ(balances.size(), 1);
  }
  EXPECT_EQ(supplierBalanceKey(6000), QStringLiteral("youOweSupplier"));
  EXPECT_EQ(supplierBalanceKey(-2500), QStringLiteral("supplierOwesYou"));
  EXPECT_EQ(supplierBalanceKey(0), QStringLiteral("supplierSettled"));
  // A name of spaces only belongs to no supplier, so its unpaid 10 makes no entry at all.
  EXPECT_TRUE(supplierBalancesByName({row(k, "  ", 10, 0)}).isEmpty());
  // The full lower-case mapping, not a letter-by-letter one.
  EXPECT_EQ(normalizedSupplierName(QString::fromUtf8(" İSTANBUL ")), QString::fromUtf8("i̇stanbul"));
}

TEST(SupplierBalance, MovementsAndTimestamps) {
  Purchase a = row(QStringLiteral("purchase"), "Atlas", 10);
  a.createdAt = QStringLiteral("2026-12-01T10:00:00.000");
  Purchase b = row(QStringLiteral("payment"), "atlas ", 0);  // a deleted payment
  Purchase c = row(QStringLiteral("return"), "ATLAS", 5);
  Purchase d = row(QStringLiteral("payment"), "Atlas", 7);
  d.createdAt = QStringLiteral("2026-12-02T10:00:00.000");
  // Of the five rows, one drops out for its supplier and b for its zero total. The rest come
  // newest first: d of 2 December, a of 1 December, then c.
  const auto moves =
      supplierMovements({a, b, c, d, row(QStringLiteral("purchase"), "Other", 1)}, QStringLiteral("atlas"));
  ASSERT_EQ(moves.size(), 3);
  EXPECT_EQ(moves[0].id, d.id);
  EXPECT_EQ(moves[2].id, c.id);  // no createdAt: last
  // Equal times are not later than each other, so a tie answers false both ways round.
  EXPECT_FALSE(isLaterTimestamp(a.createdAt, a.createdAt));
  // Text that is no date ranks later than a real date, and the reverse question answers false, so
  // the two answers agree.
  EXPECT_TRUE(isLaterTimestamp(QStringLiteral("junk"), a.createdAt));
  EXPECT_FALSE(isLaterTimestamp(a.createdAt, QStringLiteral("junk")));
  // This is the amount for the purchases total, not the balance: a return of 5 counts as -5, and a
  // payment of 7 counts as 0 because paying buys nothing.
  EXPECT_EQ(signedPurchaseAmount(c), -5);
  EXPECT_EQ(signedPurchaseAmount(d), 0);
}

class SuppliersTest : public SuppliersFixture {
 protected:
  // The id is left unset; createSupplier returns the one the row was stored under.
  Supplier supplier(const QString& name) {
    Supplier s;
    s.createdById = kOwner;
    s.name = name;
    return s;
  }
  void SetUp() override {
    SuppliersFixture::SetUp();
    // Made after the base SetUp, since both repositories are null pointers until then.
    holder =
        std::make_unique<SuppliersNotifier>(supplierRepo, purchases, [] { return std::optional<QString>(kOwner); });
  }
  std::unique_ptr<SuppliersNotifier> holder;
  SuppliersNotifier& notifier() { return *holder; }
};

// The steps build on each other through the queue: 0 actions standalone, 1 after the offline
// create, still 1 after the failed update, and 0 once replayed.
TEST_F(SuppliersTest, WritesStoreTheRowAndItsActionTogether) {
  // Standalone: the row only.
  ASSERT_TRUE(supplierRepo->createSupplier(supplier(QStringLiteral("Atlas"))).isSuccess());
  EXPECT_TRUE(queued().isEmpty());

  // Offline in cloud mode: row and one createSupplier carrying the row map.
  syncedClock->setCloudModeActive(true);
  const auto id = supplierRepo->createSupplier(supplier(QStringLiteral("Nour")));
  ASSERT_TRUE(id.isSuccess());
  auto actions = queued();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0].repository, QStringLiteral("SupplierRepositoryImpl"));
  EXPECT_EQ(actions[0].method, QStringLiteral("createSupplier"));
  EXPECT_TRUE(actions[0].param.contains(QStringLiteral("\"name\":\"Nour\"")));

  // A failing local write leaves no action.
  Supplier missing = supplier(QStringLiteral("Ghost"));
  // No supplier has this id, so the update has no row to change.
  missing.id = 42;
  EXPECT_TRUE(supplierRepo->updateSupplier(missing).isFailure());
  EXPECT_EQ(queued().size(), 1);

  // Online: the cloud takes it and the action is dropped.
  online = true;
  // Empties the queue first, so that the empty check below speaks only for the second supplier.
  ASSERT_TRUE(replayQueue(*queue).sent == 1);
  const auto second = supplierRepo->createSupplier(supplier(QStringLiteral("Sahel")));
  ASSERT_TRUE(second.isSuccess());
  EXPECT_TRUE(queued().isEmpty());
  // An empty queue alone could also mean that nothing was ever queued; the document shows that the
  // supplier reached the cloud.
  EXPECT_TRUE(server->document(documentRef(QStringLiteral("Supplier"), second.data())).has_value());
}

// In SQL LIKE a bare % matches any text, so the pattern "50%" would also find "500 pieces". Only
// the name that really contains the sign may come back.
TEST_F(SuppliersTest, SearchIsLiteral) {
  ASSERT_TRUE(supplierRepo->createSupplier(supplier(QStringLiteral("50% off"))).isSuccess());
  ASSERT_TRUE(supplierRepo->createSupplier(supplier(QStringLiteral("500 pieces"))).isSuccess());
  const auto page = supplierRepo->getPage(kOwner, QStringLiteral("50%"));
  ASSERT_TRUE(page.isSuccess());
  ASSERT_EQ(page.data().size(), 1);
  EXPECT_EQ(page.data()[0].name, QStringLiteral("50% off"));
}

TEST_F(SuppliersTest, ADeletedSupplierDoesNotComeBackFromThePageMerge) {
  syncedClock->setCloudModeActive(true);
  online = true;
  // Both are created online, so each has a cloud document before one of them is deleted there.
  const auto kept = supplierRepo->createSupplier(supplier(QStringLiteral("Kept")));
  const auto deleted = supplierRepo->createSupplier(supplier(QStringLiteral("Deleted elsewhere")));
  ASSERT_TRUE(kept.isSuccess() && deleted.isSuccess());
  // Another device deletes one (document gone, tombstone written); a third
  // supplier reached this device only.
  ASSERT_TRUE(deleteCloudDocument(store, QStringLiteral("Supplier"), QString::number(deleted.data())));
  Supplier local = supplier(QStringLiteral("Only here"));
  // The model supplies the id and both times that the insert needs. Inserting by SQL goes around
  // the repository, so the cloud hears nothing of this row.
  const SupplierModel model = SupplierModel::fromEntity(local);
  db.run(QStringLiteral("INSERT INTO \"Supplier\" (id, createdById, name, createdAt, updatedAt) VALUES (?,?,?,?,?)"),
         {model.id, kOwner, model.name, *model.createdAt, *model.updatedAt});

  // The page answers from the local rows; the cloud's half is merged later.
  const int before = supplierRepo->cloudRefresh().finished();
  ASSERT_TRUE(supplierRepo->getPage(kOwner, std::nullopt, 10).isSuccess());
  ASSERT_TRUE(QTest::qWaitFor([&] { return supplierRepo->cloudRefresh().finished() > before; }, 5000));
  // The first page was answered before the merge, so only a second read can show its result.
  const auto page = supplierRepo->getPage(kOwner, std::nullopt, 10);
  ASSERT_TRUE(page.isSuccess());
  QStringList names;
  for (const auto& s : page.data()) names << s.name;
  // Both names are in the local rows and absent from the cloud, so absence alone cannot decide.
  // The tombstone marks one as deleted, while the other has none and is kept.
  EXPECT_FALSE(names.contains(QStringLiteral("Deleted elsewhere")));
  EXPECT_TRUE(names.contains(QStringLiteral("Only here")));
  // The merge works in both directions: it must not send the deleted supplier up again, but it
  // must upload the one only this device had.
  EXPECT_FALSE(server->document(documentRef(QStringLiteral("Supplier"), deleted.data())).has_value());
  EXPECT_TRUE(server->document(documentRef(QStringLiteral("Supplier"), model.id)).has_value());
}

TEST_F(SuppliersTest, PaymentsMoveTheBalanceAndADeletedOneStaysAtZero) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  // 100 pieces at 100 make 10000, and with 4000 paid the opening debt is 6000.
  Purchase p = purchaseOf({line(milk, 100, 100)});
  p.supplierName = QStringLiteral("Atlas");
  p.paidAmount = 4000;
  ASSERT_TRUE(save(p).isSuccess());
  notifier().load(QString());
  EXPECT_EQ(notifier().state().balanceOf(QStringLiteral("atlas")), 6000);

  // A new payment of zero is refused, although editing an existing one down to zero is allowed
  // below.
  EXPECT_TRUE(notifier()
                  .addPayment(0, QStringLiteral("cash"), {}, QStringLiteral("Atlas"))
                  .error()
                  .is(PurchaseError::invalidAmount));
  EXPECT_TRUE(notifier()
                  .addPayment(10, QStringLiteral("cash"), {}, QStringLiteral("  "))
                  .error()
                  .is(PurchaseError::invalidAmount));
  // The spaces around the note and the supplier name are deliberate: the payment must still reach
  // Atlas, and the note is stored trimmed.
  ASSERT_TRUE(notifier()
                  .addPayment(1000, QStringLiteral("bank"), QStringLiteral(" first "), QStringLiteral("Atlas "))
                  .isSuccess());
  EXPECT_EQ(notifier().state().balanceOf(QStringLiteral("Atlas")), 5000);
  // Money coming back from the supplier raises the debt: 5000 + 300 = 5300.
  ASSERT_TRUE(notifier().addPayment(-300, QStringLiteral("cash"), {}, QStringLiteral("atlas")).isSuccess());
  EXPECT_EQ(notifier().state().balanceOf(QStringLiteral("Atlas")), 5300);

  Purchase payment;
  // Kind and amount together pick one row, as the other payment is -300.
  for (const auto& r : purchases->getPurchasesByUser(kOwner).valueOr({}))
    if (r.kind == QStringLiteral("payment") && r.totalAmount == 1000) payment = r;
  EXPECT_EQ(payment.notes, QStringLiteral("first"));
  // p is a purchase, and editPayment refuses a row that is not a payment.
  EXPECT_TRUE(notifier().editPayment(p, 0, QStringLiteral("cash"), {}).error().is(PurchaseError::failed));
  // Setting the amount to zero is how a payment is deleted: its 1000 is owed again, so 5300
  // becomes 6300. The row itself stays, which is why three rows are still counted: the purchase
  // and both payments.
  ASSERT_TRUE(notifier().editPayment(payment, 0, QStringLiteral("cash"), {}).isSuccess());
  EXPECT_EQ(notifier().state().balanceOf(QStringLiteral("Atlas")), 6300);
  EXPECT_EQ(count(QStringLiteral("Purchase")), 3);
  EXPECT_EQ(notifier().movementsOf(QStringLiteral("Atlas")).valueOr({}).size(), 2);  // the zero payment is hidden
}

// Atlas starts at 10000 - 4000 for the purchase, less 1000 returned and 1000 paid, which leaves
// 4000 over three rows. Nour's unpaid 500 is there to show that a rename leaves other suppliers
// alone.
TEST_F(SuppliersTest, RenamedSupplierKeepsItsDebtOnEveryDevice) {
  syncedClock->setCloudModeActive(true);
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  ASSERT_TRUE(notifier().createSupplier(supplier(QStringLiteral("Atlas"))));
  ASSERT_TRUE(notifier().createSupplier(supplier(QStringLiteral("Nour"))));
  Purchase bought = purchaseOf({line(milk, 100, 100)});
  bought.supplierName = QStringLiteral("atlas ");  // the same supplier by its normal form
  bought.paidAmount = 4000;
  ASSERT_TRUE(save(bought).isSuccess());
  Purchase returned = purchaseOf({line(milk, 10, 100)}, QStringLiteral("return"));
  returned.supplierName = QStringLiteral("Atlas");
  ASSERT_TRUE(save(returned).isSuccess());
  ASSERT_TRUE(notifier().addPayment(1000, QStringLiteral("cash"), {}, QStringLiteral("Atlas")).isSuccess());
  Purchase other = purchaseOf({line(milk, 5, 100)});
  other.supplierName = QStringLiteral("Nour");
  other.paidAmount = 0;
  ASSERT_TRUE(save(other).isSuccess());
  notifier().load(QString());
  ASSERT_EQ(notifier().state().balanceOf(QStringLiteral("Atlas")), 4000);
  // Sends everything queued by the setup, then goes offline again, so the queue checked later
  // holds only what the rename produced.
  online = true;
  ASSERT_GT(replayQueue(*queue).sent, 0);
  online = false;
  // The saves above may have been captured too, so the test compares the count before and after
  // the rename instead of expecting a fixed number.
  const qint64 capturedBefore = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"SyncChange\" WHERE "
                                                            "tableName = 'Purchase'"))
                                    ->value(QStringLiteral("n"))
                                    .toLongLong();

  // The update needs the stored supplier with its id, so it is taken from the loaded list.
  Supplier atlas;
  for (const Supplier& s : notifier().state().suppliers)
    if (s.name == QStringLiteral("Atlas")) atlas = s;
  atlas.name = QStringLiteral("Atlas Distribution");
  ASSERT_TRUE(notifier().updateSupplier(atlas));

  EXPECT_EQ(notifier().state().balanceOf(QStringLiteral("Atlas Distribution")), 4000);
  // The old name no longer has any rows, and a name without an account reads as 0.
  EXPECT_EQ(notifier().state().balanceOf(QStringLiteral("Atlas")), 0);
  EXPECT_EQ(notifier().state().balanceOf(QStringLiteral("Nour")), 500);
  EXPECT_EQ(notifier().movementsOf(QStringLiteral("Atlas Distribution")).valueOr({}).size(), 3);
  // Captured for linked devices and queued for the cloud, one per moved row.
  const qint64 capturedAfter = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"SyncChange\" WHERE "
                                                           "tableName = 'Purchase'"))
                                   ->value(QStringLiteral("n"))
                                   .toLongLong();
  EXPECT_EQ(capturedAfter - capturedBefore, 3);
  QStringList methods;
  for (const auto& a : queued()) methods << a.method;
  // Sorted because the test checks which actions were queued, not their order.
  methods.sort();
  EXPECT_EQ(methods, (QStringList{QStringLiteral("updatePurchase"), QStringLiteral("updatePurchase"),
                                  QStringLiteral("updatePurchase"), QStringLiteral("updateSupplier")}));
  online = true;
  // Three purchase rows and the supplier itself.
  EXPECT_EQ(replayQueue(*queue).sent, 4);
  const auto cloudRow = server->document(documentRef(QStringLiteral("Purchase"), bought.id));
  ASSERT_TRUE(cloudRow.has_value());
  // This row was stored as "atlas ", so it shows that rows are matched by the normal form and then
  // given the new name exactly.
  EXPECT_EQ(cloudRow->value(QStringLiteral("supplierName")).toString(), QStringLiteral("Atlas Distribution"));
}

// Rows follow a rename only when the normal form changes and no other supplier still uses the old
// one. With a shared name the rows cannot be told apart, and moving them would take the other
// supplier's debt along.
TEST_F(SuppliersTest, RenameMovesNothingWhenTheNameKeepsItsFormOrIsShared) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  ASSERT_TRUE(notifier().createSupplier(supplier(QStringLiteral("Atlas"))));
  Purchase bought = purchaseOf({line(milk, 10, 100)});
  bought.supplierName = QStringLiteral("Atlas");
  bought.paidAmount = 0;
  ASSERT_TRUE(save(bought).isSuccess());
  // The copy keeps the stored id, so both cases rename this same supplier, the second starting
  // from the first one's result.
  Supplier atlas = notifier().state().suppliers.first();

  struct Case {
    const char* name;
    QString newName;
    bool secondAtlas;
    // The exact text expected in the purchase row afterwards.
    QString stored;
  };
  const QList<Case> cases{
      {"only the letter case changes", QStringLiteral("ATLAS"), false, QStringLiteral("Atlas")},
      {"another supplier still bears the old name", QStringLiteral("Sahel"), true, QStringLiteral("Atlas")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.secondAtlas) {
      // The leading space makes the name differ as text while its normal form is still the old
      // name's.
      ASSERT_TRUE(notifier().createSupplier(supplier(QStringLiteral(" atlas"))));
    }
    Supplier renamed = atlas;
    renamed.name = c.newName;
    ASSERT_TRUE(notifier().updateSupplier(renamed));
    // Reads the column itself, because a balance is found by normal form and would look the same
    // whether "Atlas" had become "ATLAS" or not.
    EXPECT_EQ(db.selectOne(QStringLiteral("SELECT supplierName FROM \"Purchase\" WHERE id = ?"), {bought.id})
                  ->value(QStringLiteral("supplierName"))
                  .toString(),
              c.stored);
  }
  // A failed rename (no such supplier) changes no purchase.
  Supplier ghost = supplier(QStringLiteral("Ghost"));
  ghost.id = 42;
  EXPECT_FALSE(notifier().updateSupplier(ghost));
  // The purchase of 10 at 100 with nothing paid is still owed under its old name.
  EXPECT_EQ(notifier().state().balanceOf(QStringLiteral("Atlas")), 1000);
}

TEST_F(SuppliersTest, NotifierListsAndDeletes) {
  // The owner callback answers with no value, which stands for nobody signed in.
  SuppliersNotifier nobody(supplierRepo, purchases, [] { return std::optional<QString>(); });
  nobody.load(QString());
  // The state holds the sentence's key, never the error's text.
  EXPECT_EQ(nobody.state().error, QStringLiteral("youMustBeSignedIn"));
  EXPECT_TRUE(
      nobody.addPayment(5, QStringLiteral("cash"), {}, QStringLiteral("x")).error().is(AccessError::unauthenticated));

  ASSERT_TRUE(notifier().createSupplier(supplier(QStringLiteral("Atlas"))));
  ASSERT_TRUE(notifier().createSupplier(supplier(QStringLiteral("Nour"))));
  EXPECT_EQ(notifier().state().suppliers.size(), 2);
  // The search is trimmed before it is kept in the state, and "nou" finds "Nour" despite the
  // capital.
  notifier().load(QStringLiteral(" nou "));
  ASSERT_EQ(notifier().state().suppliers.size(), 1);
  EXPECT_EQ(notifier().state().searchText, QStringLiteral("nou"));
  // The list holds only the search's match, so deleting Nour empties it although Atlas is still
  // stored.
  ASSERT_TRUE(notifier().deleteSupplier(*notifier().state().suppliers[0].id));
  EXPECT_TRUE(notifier().state().suppliers.isEmpty());
}

}  // namespace
}  // namespace pos::test
