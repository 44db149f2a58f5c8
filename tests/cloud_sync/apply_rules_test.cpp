// How a remote batch merges into the local tables.

#include "cloud_sync/sync_fixture.h"

#include "cloud/queued_action_vocabulary.h"
#include "sync/cloud/cloud_apply_rules.h"
#include "catalog/product_local_data_source.h"
#include "data/entities/account_movement.h"
#include "data/entities/cash_count.h"
#include "data/entities/category.h"
#include "data/entities/expense.h"
#include "data/entities/inventory_count.h"
#include "data/entities/inventory_line.h"
#include "data/entities/product.h"
#include "data/entities/stock_movement.h"
#include "data/entities/supplier.h"
#include "data/entities/transaction.h"

namespace pos::test {
namespace {

// Sends documents, removed ids and tombstones through CloudApplyRules, then checks the number of
// changes it returns and the rows left in the database. The builders below make each document
// through its model's toMap(), so two versions of a row differ just where a case wants them to.
// RulesTable runs its cases one after another on the same database and empties the tables before
// each. The later tests take up customer balances, a queue that cannot be read and the merging of
// products. Local rows are mostly seeded through the same rules, so a pending action has to be
// queued after the seed.
const QString kT1 = QStringLiteral("2024-06-01T10:00:00.000");
// One hour after kT1, the stamp of a version that has to win over one made at kT1.
const QString kT2 = QStringLiteral("2024-06-01T11:00:00.000");
// The SQL inserts in RulesTable repeat this id as the literal 'store-A', so the two have to change
// together.
const QString kOwnerId = QStringLiteral("store-A");

// The time given goes into updatedAt alone while createdAt stays kT1, so a case can make a version
// later without changing anything else but the name.
RowMap supplier(qint64 id, const QString& at, const QString& name = QStringLiteral("Supplier")) {
  SupplierModel m;
  m.id = id;
  m.createdById = kOwnerId;
  m.name = name;
  m.createdAt = kT1;
  m.updatedAt = at;
  return m.toMap();
}
RowMap category(qint64 id, const QString& at, const QString& name = QStringLiteral("Category")) {
  CategoryModel m;
  m.id = id;
  m.createdById = kOwnerId;
  m.name = name;
  m.createdAt = kT1;
  m.updatedAt = at;
  return m.toMap();
}
RowMap expense(qint64 id, const QString& at, qint64 amount = 100) {
  ExpenseModel m;
  m.id = id;
  m.createdById = kOwnerId;
  m.amount = amount;
  m.createdAt = kT1;
  m.updatedAt = at;
  return m.toMap();
}
// The list of lines is set to an empty one, so the sale brings no ordered products into the batch
// and the cases look at the sale's own row.
RowMap sale(qint64 id, const QString& at, qint64 total = 500) {
  TransactionModel m;
  m.id = id;
  m.createdById = kOwnerId;
  m.paymentMethod = QStringLiteral("cash");
  m.totalAmount = total;
  m.receivedAmount = total;
  m.createdAt = kT1;
  m.updatedAt = at;
  m.orderedProducts = QList<OrderedProductModel>{};
  return m.toMap();
}
// Makes a debit, and for customer 7 unless told otherwise; the balance checks read the
// CustomerAccount row of that customer. A credit is made by replacing the type in the map.
RowMap movement(qint64 id, const QString& at, qint64 amount, qint64 customer = 7) {
  AccountMovementModel m;
  m.id = id;
  m.customerId = customer;
  m.amount = amount;
  m.type = QStringLiteral("debit");
  m.createdById = kOwnerId;
  m.createdAt = kT1;
  m.updatedAt = at;
  return m.toMap();
}
RowMap countDoc(qint64 id, const QString& at) {
  InventoryCountModel m;
  m.id = id;
  m.createdById = kOwnerId;
  m.createdAt = kT1;
  m.updatedAt = at;
  return m.toMap();
}
// The cases use count 9 without any InventoryCount row 9, so a line is applied whether or not its
// count is there.
RowMap line(qint64 id, qint64 countId, const QString& at, qint64 counted = 3) {
  InventoryLineModel m;
  m.id = id;
  m.countId = countId;
  m.productId = 1;
  m.counted = counted;
  m.createdById = kOwnerId;
  m.createdAt = kT1;
  m.updatedAt = at;
  return m.toMap();
}
// Both times are kT1 and cannot be chosen, so two versions of one movement differ in quantity
// alone. cashCount() works the same way with the counted amount.
RowMap stockMovement(qint64 id, qint64 quantity) {
  StockMovementModel m;
  m.id = id;
  m.productId = 1;
  m.quantity = quantity;
  m.createdById = kOwnerId;
  m.createdAt = m.updatedAt = kT1;
  return m.toMap();
}
RowMap cashCount(qint64 id, qint64 counted) {
  CashCountModel m;
  m.id = id;
  m.createdById = kOwnerId;
  m.counted = counted;
  m.createdAt = m.updatedAt = kT1;
  return m.toMap();
}
// Takes variants rather than strings so that a case can also build a malformed tombstone, such as
// one with the number 42 as its collection.
RowMap tombstone(const QVariant& collection, const QVariant& docId) {
  RowMap r;
  r.insert(QStringLiteral("collection"), collection);
  r.insert(QStringLiteral("docId"), docId);
  r.insert(QStringLiteral("createdById"), kOwnerId);
  return r;
}

// One row of RulesTable, filled by position. The members from the fourth-last on have defaults, so
// a case that checks just the returned number can stop at it, while one that needs a later member
// writes {} for those it skips.
struct ApplyCase {
  const char* name;
  QString collection;
  QList<RowMap> seed;    // applied first (inserted)
  QList<RowMap> remote;  // then this batch
  QList<qint64> removed;
  // What the call has to return: the rows changed, not the documents received. One unreadable
  // document and one good one give 1.
  int expected;
  std::function<void(AppDatabase&)> between = {};  // after the seed
  QString pendingRepo = {};                        // a queued action naming id 1
  QString checkSql = {};                           // gives one value after the batch
  QVariant checkValue = {};
};

class ApplyRulesTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    // Replaces the hook that attaches lines to sales with one that leaves the list untouched, so
    // the sale cases depend on nothing but the batch and the local row.
    rules.attachLines = [](QList<TransactionModel>&) {};
  }
  // Returns void because ASSERT_TRUE can be used only in a function that returns nothing.
  void queueAction(const QString& repo, const QString& method, const QString& param) {
    ASSERT_TRUE(queueTable.insert(QueuedActionModel::fromEntity(makeQueuedAction(repo, method, param))).isSuccess());
  }
  // The query has to name its column v. When it gives no row the result is an invalid QVariant,
  // which does not equal an expected number or name, so a missing row fails the check.
  QVariant value(const QString& sql) {
    const auto row = db.selectOne(sql);
    return row ? row->value(QStringLiteral("v")) : QVariant();
  }

  // The second function, which CoordinatorTest ties to the mirror's live flag, answers true
  // throughout here. The gate stands before the rules because members are initialised in the order
  // of declaration and the rules are built with it.
  CloudGate gate{[this] { return online; }, [] { return true; }, &queue, nullptr};
  CloudApplyRules rules{db, queueTable, gate, store};
};

// Equal times are treated differently by collection, and the table fixes which way each goes.
// Suppliers, categories, expenses and sales keep the local row, an inventory line is written
// again, and an account movement is written only if its fields differ. In that last case the
// amount goes from 100 to 300 under the same id and the balance becomes 300, not 400, so the old
// movement is replaced rather than added to.
TEST_F(ApplyRulesTest, RulesTable) {
  // A remote time that cannot be parsed loses to an existing row but does not stop an insert,
  // hence 0 for the supplier already here and 1 for the category that is not.
  const QList<ApplyCase> cases = {
      {"supplier equal time not written",
       QStringLiteral("Supplier"),
       {supplier(1, kT1, QStringLiteral("A"))},
       {supplier(1, kT1, QStringLiteral("B"))},
       {},
       0,
       {},
       {},
       QStringLiteral("SELECT name AS v FROM \"Supplier\" WHERE id = 1"),
       QStringLiteral("A")},
      {"supplier later time written",
       QStringLiteral("Supplier"),
       {supplier(1, kT1, QStringLiteral("A"))},
       {supplier(1, kT2, QStringLiteral("B"))},
       {},
       1,
       {},
       {},
       QStringLiteral("SELECT name AS v FROM \"Supplier\" WHERE id = 1"),
       QStringLiteral("B")},
      {"category equal time not written",
       QStringLiteral("Category"),
       {category(1, kT1, QStringLiteral("A"))},
       {category(1, kT1, QStringLiteral("B"))},
       {},
       0},
      {"expense equal time not written",
       QStringLiteral("Expense"),
       {expense(1, kT1, 100)},
       {expense(1, kT1, 200)},
       {},
       0,
       {},
       {},
       QStringLiteral("SELECT amount AS v FROM \"Expense\" WHERE id = 1"),
       100},
      {"sale equal time not written",
       QStringLiteral("Transaction"),
       {sale(1, kT1, 500)},
       {sale(1, kT1, 900)},
       {},
       0,
       {},
       {},
       QStringLiteral("SELECT totalAmount AS v FROM \"Transaction\" WHERE id = 1"),
       500},
      {"inventory row equal time written again",
       QStringLiteral("InventoryLine"),
       {line(1, 9, kT1, 3)},
       {line(1, 9, kT1, 4)},
       {},
       1,
       {},
       {},
       QStringLiteral("SELECT counted AS v FROM \"InventoryLine\" WHERE id = 1"),
       4},
      {"movement equal and same fields not written",
       QStringLiteral("AccountMovement"),
       {movement(1, kT1, 100)},
       {movement(1, kT1, 100)},
       {},
       0},
      {"movement equal time other amount written",
       QStringLiteral("AccountMovement"),
       {movement(1, kT1, 100)},
       {movement(1, kT1, 300)},
       {},
       1,
       {},
       {},
       QStringLiteral("SELECT currentBalance AS v FROM \"CustomerAccount\" WHERE customerId = 7"),
       300},
      {"pending supplier neither written",
       QStringLiteral("Supplier"),
       {supplier(1, kT1, QStringLiteral("A"))},
       {supplier(1, kT2, QStringLiteral("B"))},
       {},
       0,
       {},
       queued_repo::kSupplier},
      {"pending supplier not removed",
       QStringLiteral("Supplier"),
       {supplier(1, kT1)},
       {},
       {1},
       0,
       {},
       queued_repo::kSupplier,
       QStringLiteral("SELECT COUNT(*) AS v FROM \"Supplier\""),
       1},
      {"pending sale not removed",
       QStringLiteral("Transaction"),
       {sale(1, kT1)},
       {},
       {1},
       0,
       {},
       queued_repo::kTransaction},
      {"unparsable remote time never replaces",
       QStringLiteral("Supplier"),
       {supplier(1, kT1, QStringLiteral("A"))},
       {supplier(1, QStringLiteral("not a time"), QStringLiteral("B"))},
       {},
       0},
      {"unparsable remote time inserts",
       QStringLiteral("Category"),
       {},
       {category(1, QStringLiteral("not a time"))},
       {},
       1},
      {"existing stock movement stays",
       QStringLiteral("StockMovement"),
       {stockMovement(1, 5)},
       {stockMovement(1, 9)},
       {},
       0,
       {},
       {},
       QStringLiteral("SELECT quantity AS v FROM \"StockMovement\" WHERE id = 1"),
       5},
      {"existing cash count stays",
       QStringLiteral("CashCount"),
       {cashCount(1, 50)},
       {cashCount(1, 70)},
       {},
       0,
       {},
       {},
       QStringLiteral("SELECT counted AS v FROM \"CashCount\" WHERE id = 1"),
       50},
      {"inventory row not yet uploaded is kept",
       QStringLiteral("InventoryLine"),
       {line(1, 9, kT1, 3)},
       {line(1, 9, kT2, 8)},
       {},
       0,
       [](AppDatabase& d) { d.run(QStringLiteral("UPDATE \"InventoryLine\" SET uploaded = 0")); }},
      {"removing a count removes its lines and counts 1",
       QStringLiteral("InventoryCount"),
       {countDoc(1, kT1)},
       {},
       {1},
       1,
       [](AppDatabase& d) {
         d.run(
             QStringLiteral("INSERT INTO \"InventoryLine\" (id, countId, productId, createdById, uploaded) "
                            "VALUES (5, 1, 1, 'store-A', 1), (6, 1, 2, 'store-A', 1)"));
       },
       {},
       QStringLiteral("SELECT COUNT(*) AS v FROM \"InventoryLine\""),
       0},
      {"a tombstone whose docId is not an integer is ignored",
       QStringLiteral("Deleted"),
       {supplier(1, kT1)},
       {tombstone(QStringLiteral("Supplier"), QStringLiteral("one")), tombstone(42, QStringLiteral("1"))},
       {},
       0},
      {"a tombstone deletes its row",
       QStringLiteral("Deleted"),
       {supplier(1, kT1)},
       {tombstone(QStringLiteral("Supplier"), QStringLiteral("1"))},
       {},
       1},
      {"an unreadable document is skipped, the rest applied",
       QStringLiteral("Supplier"),
       {},
       {RowMap{{QStringLiteral("id"), QStringLiteral("abc")}, {QStringLiteral("name"), QStringLiteral("x")}},
        supplier(2, kT1)},
       {},
       1},
      {"a removed purchase is deleted",
       QStringLiteral("Purchase"),
       {},
       {},
       {1},
       1,
       [](AppDatabase& d) {
         // The purchase is inserted by SQL, as there is no builder for one here; the batch then
         // holds no documents, just the removed id 1.
         d.run(QStringLiteral(
                   "INSERT INTO \"Purchase\" (id, createdById, createdAt, updatedAt) VALUES (1, 'store-A', ?, ?)"),
               {kT1, kT1});
       }},
      {"a pending purchase is not deleted",
       QStringLiteral("Purchase"),
       {},
       {},
       {1},
       0,
       [](AppDatabase& d) {
         // The same row as in the case before, but with an action queued for purchase 1, which
         // turns the expected 1 into 0.
         d.run(QStringLiteral(
                   "INSERT INTO \"Purchase\" (id, createdById, createdAt, updatedAt) VALUES (1, 'store-A', ?, ?)"),
               {kT1, kT1});
       },
       queued_repo::kPurchase},
  };
  // The order inside the loop matters: empty the tables, seed, adjust the seeded rows, queue the
  // action, then apply the batch under test.
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // QueuedAction is emptied as well; an action left for id 1 would hold back the next case's
    // rows, as nearly all of them use that id.
    db.exec(QStringLiteral(
        "DELETE FROM \"Supplier\"; DELETE FROM \"Category\"; DELETE FROM \"Expense\"; "
        "DELETE FROM \"Transaction\"; DELETE FROM \"InventoryLine\"; DELETE FROM \"InventoryCount\"; "
        "DELETE FROM \"AccountMovement\"; DELETE FROM \"CustomerAccount\"; DELETE FROM \"StockMovement\"; "
        "DELETE FROM \"CashCount\"; DELETE FROM \"Purchase\"; DELETE FROM \"QueuedAction\";"));
    // Tombstones are not rows to seed. Their cases start from a supplier, the row that the
    // tombstone names.
    const QString seedCollection =
        c.collection == QStringLiteral("Deleted") ? QStringLiteral("Supplier") : c.collection;
    if (!c.seed.isEmpty()) {
      // Ends the whole test if a seed row was not inserted, because an expected 0 would then prove
      // nothing. The checks after the batch let the remaining cases run on.
      ASSERT_EQ(rules.applyDocuments(kOwner, seedCollection, c.seed, {}), c.seed.size());
    }
    // Has to follow the seed: the case that marks inventory lines as not uploaded needs the line
    // to be there already.
    if (c.between) c.between(db);
    // Queued after the seed so that it affects the tested batch alone.
    if (!c.pendingRepo.isEmpty()) queueAction(c.pendingRepo, QStringLiteral("update"), QStringLiteral("{\"id\":1}"));
    // A batch of the Deleted collection has its own entry point and takes no list of removed ids;
    // the other collections go through applyDocuments.
    const int n = c.collection == QStringLiteral("Deleted")
                      ? rules.applyTombstones(kOwner, c.remote)
                      : rules.applyDocuments(kOwner, c.collection, c.remote, c.removed);
    EXPECT_EQ(n, c.expected);
    // Cases without a query are judged by the returned number alone.
    if (!c.checkSql.isEmpty()) {
      EXPECT_EQ(value(c.checkSql), c.checkValue);
    }
  }
}

// The balance is debits minus credits: 500 - 200 = 300. Once the credit, id 2, is removed, the sum
// is made again from what is left and gives 500.
TEST_F(ApplyRulesTest, MovementsGiveTheBalanceAndARemovalRecomputesIt) {
  // movement() makes debits, so the type is overwritten in the map.
  RowMap credit = movement(2, kT1, 200);
  credit.insert(QStringLiteral("type"), QStringLiteral("credit"));
  EXPECT_EQ(rules.applyDocuments(kOwner, QStringLiteral("AccountMovement"), {movement(1, kT1, 500), credit}, {}), 2);
  EXPECT_EQ(value(QStringLiteral("SELECT currentBalance AS v FROM \"CustomerAccount\" WHERE customerId = 7")), 300);
  EXPECT_EQ(rules.applyDocuments(kOwner, QStringLiteral("AccountMovement"), {}, {2}), 1);
  EXPECT_EQ(value(QStringLiteral("SELECT currentBalance AS v FROM \"CustomerAccount\" WHERE customerId = 7")), 500);
}

// Without the queue the rules cannot tell which rows have changes waiting, so the batch has to
// fail with an exception instead of writing over them. The count at the end shows that the
// supplier was not inserted before the failure.
TEST_F(ApplyRulesTest, AnUnreadableQueueFailsASupplierBatch) {
  db.exec(QStringLiteral("DROP TABLE \"QueuedAction\""));
  try {
    rules.applyDocuments(kOwner, QStringLiteral("Supplier"), {supplier(1, kT1)}, {});
    FAIL() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Queue read failed: ")));
  }
  EXPECT_EQ(count(QStringLiteral("Supplier")), 0);
}

// A product document delivered again is passed over after a short read of
// its row's time and counts; every other case still gives the reconciled row
// (the whole local row is compared after the batch).
TEST_F(ApplyRulesTest, ProductBatchesGiveTheReconciledRowsWithWholeIds) {
  // The usual kind of row id; the last case adds one beyond what a double can hold.
  const qint64 generated = generateRowId();
  // The time is optional so that a local row without one can be made. Barcode, prices and the sold
  // count are the same in each product, so a case differs only in what it names.
  auto product = [](qint64 id, std::optional<QString> at, qint64 stock, const QString& name) {
    ProductModel m;
    m.id = id;
    m.createdById = kOwnerId;
    m.name = name;
    m.barcode = QStringLiteral("0613000000017");
    m.stock = stock;
    m.sold = 4;
    m.price = 250;
    m.purchasePrice = 180;
    m.createdAt = kT1;
    m.updatedAt = std::move(at);
    return m;
  };
  struct Case {
    const char* name;
    std::optional<ProductModel> local;
    ProductModel remote;
    int changed;
    ProductModel after;
  };
  // Stock 12, sold 4, name Lait: the local row of most cases. Where a case sends Milk at the same
  // time, the name shows whether the whole row or just the counts were taken.
  const ProductModel same = product(generated, kT1, 12, QStringLiteral("Lait"));
  ProductModel soldElsewhere = same;
  soldElsewhere.sold = 6;
  // At equal times the stock and sold count come from the cloud and the rest stays local: 12 Lait
  // against 9 Milk gives 9 Lait. A stamp without milliseconds is the same time as kT1, so it gives
  // the same result and the local text of the time is kept. In the last case 2^53 + 1 is
  // 9007199254740993, which a double would round to 9007199254740992, so an id that passed through
  // one would not be found again.
  const QList<Case> cases = {
      {"the same document again", same, same, 0, same},
      {"same time, other name: the local row stays", same, product(generated, kT1, 12, QStringLiteral("Milk")), 0,
       same},
      {"same time, other stock: the cloud's stock", same, product(generated, kT1, 9, QStringLiteral("Milk")), 1,
       product(generated, kT1, 9, QStringLiteral("Lait"))},
      {"same time, other sold count: the cloud's", same, soldElsewhere, 1, soldElsewhere},
      {"a later time: the cloud's row", same, product(generated, kT2, 9, QStringLiteral("Milk")), 1,
       product(generated, kT2, 9, QStringLiteral("Milk"))},
      {"the same time written otherwise: the cloud's stock", same,
       product(generated, QStringLiteral("2024-06-01T10:00:00"), 9, QStringLiteral("Milk")), 1,
       product(generated, kT1, 9, QStringLiteral("Lait"))},
      {"a local row without time takes the cloud's",
       product(generated + 1, std::nullopt, 12, QStringLiteral("Lait")),
       product(generated + 1, kT1, 12, QStringLiteral("Milk")), 1,
       product(generated + 1, kT1, 12, QStringLiteral("Milk"))},
      {"a new product past 2^53", std::nullopt, product((qint64(1) << 53) + 1, kT1, 3, QStringLiteral("Pain")), 1,
       product((qint64(1) << 53) + 1, kT1, 3, QStringLiteral("Pain"))},
  };
  ProductLocalDataSource local(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.exec(QStringLiteral("DELETE FROM \"Product\""));
    // Inserted directly and not through the rules, so that the local row is exactly the one given,
    // even without a time.
    if (c.local) local.insert(*c.local);
    EXPECT_EQ(rules.applyDocuments(kOwner, QStringLiteral("Product"), {c.remote.toMap()}, {}), c.changed);
    // Compares the whole product read back, so a field wrongly taken from the other side fails
    // here even when the returned number is right.
    EXPECT_EQ(local.getById(c.after.id), std::optional<ProductModel>(c.after));
  }
}

}  // namespace
}  // namespace pos::test
