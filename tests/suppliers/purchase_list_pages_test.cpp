// The purchases list read a page at a time: the pages put together are the
// whole list without payments, the database's one aggregate gives the same
// four totals as summing the loaded rows, and the reader by column position
// gives the rows the map path gives.

#include "suppliers_fixture.h"

#include <utility>

#include "data/row_keys.h"
#include "suppliers/purchase_list.h"
#include "suppliers/purchase_local_data_source.h"
#include "suppliers/supplier_balance.h"

namespace pos::test {
namespace {

// Writes ordinary and odd rows straight into the Purchase table by SQL, then reads them back along
// two routes and compares the answers. In the first tests insert() supplies rows and whole() is
// the reference: the repository's list with payments dropped, against which the totals and the
// pages are held. The order test takes its reference from plain statements that may not use an
// index. In the reader test byMaps() is the reference for byPosition(); both give no value when a
// read fails, so failures are compared as well as rows. Some rows carry another store's id and
// must stay out of the results.
class PurchaseListPagesTest : public SuppliersFixture {
 protected:
  // Rows as they lie in the table, whatever their kind or time text.
  qint64 insert(const QVariant& kind, const QVariant& total, const QVariant& createdAt, const QString& owner = kOwner) {
    // Ids run upwards from 5001 in the order of the calls, so among rows with the same time the
    // later insert has the higher id.
    const qint64 id = ++lastId;
    // The one createdAt value is bound twice, so updatedAt equals it. An empty QVariant is stored
    // as NULL, which is how the tests make rows without a kind, a total or a time.
    db.run(QStringLiteral("INSERT INTO \"Purchase\" (id, createdById, kind, supplierName, totalAmount, itemsJson, "
                          "createdAt, updatedAt) VALUES (?, ?, ?, 'ACME', ?, '[]', ?, ?)"),
           {id, owner, kind, total, createdAt, createdAt});
    return id;
  }
  QList<Purchase> whole() {
    auto all = purchases->getPurchasesByUser(kOwner);
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, so they do not compile
    // in a helper that returns a list.
    EXPECT_TRUE(all.isSuccess());
    return purchasesWithoutPayments(all.data());
  }
  qint64 lastId = 5000;
};

TEST_F(PurchaseListPagesTest, TheAggregateTotalsAreTheLoadedRowsTotals) {
  // The date is read once and handed to both calculations, so a run that crosses midnight still
  // compares the two for the same day.
  const QDate today = QDate::currentDate();
  const QString now = QDateTime(today, QTime(9, 30)).toString(Qt::ISODateWithMs);
  const QString yesterday = QDateTime(today.addDays(-1), QTime(23, 59, 59, 999)).toString(Qt::ISODateWithMs);
  // Tomorrow's 00:00 is the first instant outside today, as yesterday's 23:59:59.999 is the last
  // one before it. Together they pin both edges of the day.
  const QString midnight = QDateTime(today.addDays(1), QTime(0, 0)).toString(Qt::ISODateWithMs);
  struct Case {
    const char* name;
    QVariant kind;
    QVariant total;
    QVariant createdAt;
  };
  // The rows pile up in the table: each case is added to those before it, and the totals are
  // compared after every insert. The first case name that fails therefore points at the row that
  // made the two sums part.
  const QList<Case> cases = {
      {"purchase today", QStringLiteral("purchase"), 1000, now},
      {"return today", QStringLiteral("return"), 200, now},
      {"payment today (left out)", QStringLiteral("payment"), 700, now},
      {"purchase yesterday's last instant", QStringLiteral("purchase"), 50, yesterday},
      {"return at tomorrow's first instant", QStringLiteral("return"), 30, midnight},
      {"no kind counts as a purchase", QVariant(), 400, now},
      {"another kind counts as a purchase", QStringLiteral("adjustment"), 9, now},
      {"no total", QStringLiteral("purchase"), QVariant(), now},
      {"unreadable time", QStringLiteral("purchase"), 77, QStringLiteral("last tuesday")},
      {"today's date with a broken time", QStringLiteral("purchase"), 5,
       today.toString(Qt::ISODate) + QStringLiteral("Txx")},
      {"no time", QStringLiteral("return"), 3, QVariant()},
  };
  // The amount is far above the others, so a sum that forgot to filter by owner would show at the
  // first case.
  insert(QStringLiteral("purchase"), 99999, now, QStringLiteral("store-2"));  // another store
  PurchaseListTotals running;
  for (const Case& c : cases) {
    insert(c.kind, c.total, c.createdAt);
    const PurchaseListTotals expected = purchaseListTotals(whole(), today);
    const auto summed = purchaseLocal->getListTotals(kOwner, today);
    ASSERT_TRUE(summed.isSuccess()) << c.name;
    EXPECT_EQ(summed.data(), expected) << c.name;
    // Kept outside the loop so that the totals of the full table can be checked against fixed
    // numbers below. Without those, two calculations that were wrong in the same way would still
    // agree.
    running = expected;
  }
  // Comes to 1308. Returns are subtracted, the payment of 700 is left out, the row without a total
  // adds nothing, and rows with unreadable or absent times still count.
  EXPECT_EQ(running.netTotal, 1000 - 200 + 50 - 30 + 400 + 9 + 77 + 5 - 3);
  // Comes to 1209. The 77 with an unreadable time and the 5 with today's date but a broken time
  // are not today's; a check of the first ten characters alone would wrongly add the 5.
  EXPECT_EQ(running.todayNetTotal, 1000 - 200 + 400 + 9);
  // Returns of any day, given as a positive sum: 200 + 30 + 3.
  EXPECT_EQ(running.returnsTotal, 233);
  // Eleven rows less one payment and three returns. The purchase without a total is still one
  // operation.
  EXPECT_EQ(running.operationCount, 7);
}

TEST_F(PurchaseListPagesTest, PagesPutTogetherAreTheWholeListInOneOrder) {
  const QDateTime start(QDate(2025, 5, 1), QTime(8, 0));
  // Many rows share a time, so the order must not depend on the page.
  for (int i = 0; i < 57; ++i)
    insert(
        i % 9 == 0 ? QStringLiteral("payment") : (i % 5 == 0 ? QStringLiteral("return") : QStringLiteral("purchase")),
        100 + i, start.addSecs(60 * (i / 4)).toString(Qt::ISODateWithMs));
  insert(QStringLiteral("purchase"), 1, QVariant());
  const QList<PurchaseModel> listed = PurchaseLocalDataSource::listRowsOrThrow(db, kOwner);
  // 57 rows from the loop and one without a time make 58; the multiples of 9 from 0 to 54 are the
  // 7 payments.
  EXPECT_EQ(listed.size(), 58 - 7);
  QList<qint64> paged;
  for (int offset = 0;; offset += 10) {
    const auto page = purchaseLocal->getListPage(kOwner, 10, offset);
    ASSERT_TRUE(page.isSuccess());
    for (const PurchaseModel& m : page.data()) paged << m.id;
    // A page shorter than asked for is the end. The 51 rows give five full pages and a sixth with
    // one row; a list of exactly 50 would end on an empty page.
    if (page.data().size() < 10) break;
  }
  QList<qint64> ids;
  for (const PurchaseModel& m : listed) {
    ids << m.id;
    EXPECT_NE(m.kind, QStringLiteral("payment"));
  }
  // Compared before ids is sorted further down, since here the order itself is under test.
  EXPECT_EQ(paged, ids);
  // Newest first; the row without a time last.
  EXPECT_EQ(listed.last().totalAmount, 1);
  // The bound stops one row early: the last row has no time, and its empty createdAt must not be
  // dereferenced.
  for (int i = 1; i + 1 < listed.size(); ++i) EXPECT_GE(*listed.at(i - 1).createdAt, *listed.at(i).createdAt);
  // The same rows as the list read whole, only in a fixed order among equal times.
  QList<qint64> byUser;
  for (const Purchase& p : whole()) byUser << p.id;
  // Both lists are sorted by id because this comparison is about which rows are there, not about
  // their order.
  std::sort(byUser.begin(), byUser.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(byUser, ids);
}

// The list, its pages and the account's rows come in the order the plain
// statements give when they sort whole rows (the index the list reads in time
// order must not change it): ties in time by id, rows without a time last,
// ids beyond 2^53 and side by side.
TEST_F(PurchaseListPagesTest, TheOrderIsThePlainStatementsOrderWithTheIndexOrWithout) {
  // 2^53 + 1 is the first whole number a double cannot hold; it would round to 2^53, which is big
  // - 1 in the rows below. An id that passed through a double anywhere would thus turn into its
  // neighbour.
  const qint64 big = (qint64(1) << 53) + 1;
  const qint64 generated = generateRowId();
  const QString tie = QStringLiteral("2026-02-01T10:00:00.000");
  struct Row {
    qint64 id;
    QVariant kind, createdAt;
    QString owner;
  };
  const QVariant none;
  const QString purchase = QStringLiteral("purchase");
  // Inserted out of id order, so the order of insertion cannot pass for the right one. Times
  // compare as text: the bare date is a prefix of the tied time and comes after it in descending
  // order, the empty text after that, and NULL last, as SQLite ranks NULL below other values.
  const QList<Row> rows = {
      {big, purchase, tie, kOwner},
      {big - 1, purchase, tie, kOwner},
      {big + 1, QStringLiteral("return"), tie, kOwner},
      {generated, purchase, tie, kOwner},
      {generated + 1, none, tie, kOwner},
      {generated - 1, purchase, tie, kOwner},
      {generated + 2, QStringLiteral("payment"), tie, kOwner},
      {7, purchase, tie, kOwner},
      {generated + 3, purchase, QStringLiteral("2026-02-01T10:00:00.001"), kOwner},
      {generated + 4, purchase, QStringLiteral("2026-02-01T09:59:59.999"), kOwner},
      {generated + 5, purchase, QStringLiteral("2026-02-01"), kOwner},
      {generated + 6, purchase, QString(""), kOwner},
      {big + 2, purchase, none, kOwner},
      {generated + 7, QStringLiteral("return"), none, kOwner},
      {8, purchase, none, kOwner},
      {generated + 8, purchase, tie, QStringLiteral("store-2")},
  };
  for (const Row& r : rows)
    db.run(QStringLiteral("INSERT INTO \"Purchase\" (id, createdById, kind, totalAmount, itemsJson, createdAt, "
                          "updatedAt) VALUES (?, ?, ?, 1, '[]', ?, ?)"),
           {r.id, r.owner, r.kind, r.createdAt, r.createdAt});
  // NOT INDEXED forbids SQLite to use an index on the table, so this order comes from sorting. The
  // where fragment is pasted into the statement, while the owner is bound.
  const auto plainIds = [&](const QString& where) {
    QList<qint64> ids;
    for (const RowMap& row :
         db.select(QStringLiteral("SELECT id FROM \"Purchase\" NOT INDEXED WHERE createdById = ? %1 ORDER BY "
                                  "\"createdAt\" DESC, id DESC")
                       .arg(where),
                   {kOwner}))
      ids << row.value(QStringLiteral("id")).toLongLong();
    return ids;
  };
  // COALESCE is needed for the row without a kind: NULL != 'payment' is NULL in SQL, and the row
  // would drop out.
  const QList<qint64> listed = plainIds(QStringLiteral("AND COALESCE(kind, 'purchase') != 'payment'"));
  const QList<qint64> all = plainIds(QString());
  // Of the 16 rows one is another store's, leaving 15; the payment leaves the list but stays in
  // the account. Fixed counts keep the comparisons below from passing on empty lists.
  ASSERT_EQ(listed.size(), 14);
  ASSERT_EQ(all.size(), 15);
  // Made once, so the reads of the pass without indexes do not make them again.
  purchaseLocal->ensureIndexes();
  // The pass without indexes must come first: the second pass leaves them in place for the query
  // plan read after the loop.
  for (const bool indexed : {false, true}) {
    if (indexed) {
      // A fresh data source is used because purchaseLocal has made its indexes already and would
      // not make the dropped ones again.
      PurchaseLocalDataSource(db).ensureIndexes();
    } else {
      // Indexes that SQLite makes itself for a UNIQUE or PRIMARY KEY constraint have no sql text
      // in sqlite_master and cannot be dropped, so they are passed over.
      for (const RowMap& index : db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                                          "tbl_name = 'Purchase' AND sql IS NOT NULL")))
        db.exec(QStringLiteral("DROP INDEX \"%1\"").arg(index.value(QStringLiteral("name")).toString()));
    }
    QList<qint64> models, entities, paged, byUser;
    for (const PurchaseModel& m : PurchaseLocalDataSource::listRowsOrThrow(db, kOwner)) models << m.id;
    for (const Purchase& p : PurchaseLocalDataSource::listPurchasesOrThrow(db, kOwner)) entities << p.id;
    // Runs past the end deliberately: 14 rows in threes end with two rows at offset 12, and the
    // pages at 15 and 18 must succeed and add nothing.
    for (int offset = 0; offset < 20; offset += 3) {
      const auto page = purchaseLocal->getListPage(kOwner, 3, offset);
      ASSERT_TRUE(page.isSuccess());
      for (const PurchaseModel& m : page.data()) paged << m.id;
    }
    const auto account = purchaseLocal->getByUser(kOwner);
    ASSERT_TRUE(account.isSuccess());
    for (const PurchaseModel& m : account.data()) byUser << m.id;
    EXPECT_EQ(models, listed) << indexed;
    EXPECT_EQ(entities, listed) << indexed;
    EXPECT_EQ(paged, listed) << indexed;
    EXPECT_EQ(byUser, all) << indexed;
  }
  // With the index the rows come in order: no sort of whole rows.
  QString plan;
  // The statement is spelled out here, so its filter and order must be kept the same as the list's
  // own for the plan to say something about the list. SQLite names a separate sorting step with
  // "USE TEMP B-TREE FOR ORDER BY".
  for (const RowMap& step : db.select(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM \"Purchase\" WHERE createdById "
                                                     "= ? AND COALESCE(kind, 'purchase') != 'payment' ORDER BY "
                                                     "\"createdAt\" DESC, id DESC"),
                                      {kOwner}))
    plan += step.value(QStringLiteral("detail")).toString() + QLatin1Char('\n');
  EXPECT_FALSE(plan.contains(QLatin1String("TEMP B-TREE"))) << plan.toStdString();
}

}  // namespace
}  // namespace pos::test

namespace pos::test {
namespace {

// The list's reader takes columns by position; whatever lies in a row, it
// gives what select() and PurchaseModel::fromMap give, or fails where they fail.
class PurchaseListReaderTest : public SuppliersFixture {
 protected:
  // The old path: a map per row, each field read by name.
  std::optional<QList<PurchaseModel>> byMaps(const QString& sql, const QVariantList& args) {
    // One row that fromMap refuses makes the whole read fail, even if good rows came before it.
    // That matches a reader that throws partway through.
    QList<PurchaseModel> out;
    for (const RowMap& row : db.select(sql, args)) {
      auto m = PurchaseModel::fromMap(row);
      if (m.isFailure()) return std::nullopt;
      out << m.data();
    }
    return out;
  }
  std::optional<QList<PurchaseModel>> byPosition(const QString& sql, const QVariantList& args) {
    // Turns the exception into an empty optional, the same sign of failure byMaps() gives, so the
    // two can be compared by has_value().
    try {
      return PurchaseLocalDataSource::readRowsOrThrow(db, sql, args);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
};

TEST_F(PurchaseListReaderTest, OddRowsReadAsTheMapPathReadsThem) {
  const qint64 big = (qint64(1) << 53) + 1;
  const qint64 generated = generateRowId();
  // The product ids inside the JSON lie beyond 2^53 too, so a parser that kept numbers as doubles
  // would show up here. The second line has a negative quantity and an extra originalCost.
  const QString arabicLines = QStringLiteral(
                                  "[{\"productId\":%1,\"name\":\"حليب كامل الدسم\",\"quantity\":3,\"purchaseCost\":"
                                  "12000,\"stockBefore\":0,\"stockAfter\":3},{\"productId\":%2,\"name\":\"سكر\","
                                  "\"quantity\":-1,\"purchaseCost\":0,\"stockBefore\":5,\"stockAfter\":4,"
                                  "\"originalCost\":9000}]")
                                  .arg(big)
                                  .arg(generated + 1);
  struct Case {
    const char* name;
    qint64 id;
    QVariant owner, kind, supplier, total, paid, items, createdAt, userId, userName;
    bool readable;
  };
  const QVariant none;
  const QString t = QStringLiteral("2026-03-01T10:00:00.000");
  // Each row bends one or a few columns. The last field says whether it can be read at all: "{}"
  // in place of a list is readable, as is a list stored as a blob, while broken JSON, a total of
  // 12.5 and an owner stored as bytes are not.
  const QList<Case> cases = {
      {"Arabic names, ids past 2^53", big, kOwner, QStringLiteral("purchase"), QStringLiteral("مؤسسة البركة"), 36000,
       10000, arabicLines, t, QStringLiteral("u-1"), QStringLiteral("سارة"), true},
      {"generated id", generated, kOwner, QStringLiteral("return"), QStringLiteral("ACME"), 500, none,
       QStringLiteral("[]"), t, none, none, true},
      {"its neighbour", generated + 1, kOwner, QStringLiteral("purchase"), none, 0, 0, QStringLiteral("[]"), t, none,
       none, true},
      {"every optional column null", 9001, kOwner, none, none, none, none, none, none, none, none, true},
      {"empty texts kept, blank actor dropped", 9002, kOwner, QString(""), QString(""), 1, none, QStringLiteral("[]"),
       QString(""), QStringLiteral("   "), QString(""), true},
      {"an actor value that is no text", 9003, kOwner, QStringLiteral("purchase"), none, 1, none, QStringLiteral("[]"),
       t, 42, QStringLiteral("Ali"), true},
      {"escaped line name", 9004, kOwner, QStringLiteral("purchase"), QStringLiteral("\"Q\" \\ co"), 1, none,
       QStringLiteral("[{\"productId\":7,\"name\":\"say \\\"hi\\\" \\u00e9\",\"quantity\":1}]"), t, none, none, true},
      {"lines that are no list", 9005, kOwner, QStringLiteral("purchase"), none, 1, none, QStringLiteral("{}"), t, none,
       none, true},
      {"a surrogate pair in a name", 9006, kOwner, QStringLiteral("purchase"), QStringLiteral("Café 🍞"), 1, none,
       QStringLiteral("[{\"productId\":7,\"name\":\"خبز 🍞\",\"quantity\":2,\"purchaseCost\":1,\"stockBefore\":0,"
                      "\"stockAfter\":2}]"),
       t, none, none, true},
      {"total stored as words", 9007, kOwner, QStringLiteral("purchase"), none, QStringLiteral("twelve"), none,
       QStringLiteral("[]"), t, none, none, false},
      {"total stored as real", 9008, kOwner, QStringLiteral("purchase"), none, 12.5, none, QStringLiteral("[]"), t,
       none, none, false},
      {"no owner", 9009, none, QStringLiteral("purchase"), none, 1, none, QStringLiteral("[]"), t, none, none, false},
      {"owner stored as bytes", 9010, QByteArray("store-1"), QStringLiteral("purchase"), none, 1, none,
       QStringLiteral("[]"), t, none, none, false},
      {"lines that are no JSON", 9011, kOwner, QStringLiteral("purchase"), none, 1, none, QStringLiteral("[{"), t, none,
       none, false},
      {"lines stored as a blob", 9012, kOwner, QStringLiteral("purchase"), none, 1, none, QByteArray("[]"), t, none,
       none, true},
  };
  const QString one = QStringLiteral("SELECT * FROM \"Purchase\" WHERE id = ?");
  QList<qint64> readable;
  for (const Case& c : cases) {
    db.run(
        QStringLiteral("INSERT INTO \"Purchase\" (id, createdById, kind, supplierName, totalAmount, paidAmount, "
                       "itemsJson, createdAt, updatedAt, userId, userName) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
        {c.id, c.owner, c.kind, c.supplier, c.total, c.paid, c.items, c.createdAt, c.createdAt, c.userId, c.userName});
    const auto expected = byMaps(one, {c.id});
    const auto got = byPosition(one, {c.id});
    // Both sides are held against the flag and not just against each other, so a row that both
    // paths came to refuse would still be noticed.
    ASSERT_EQ(expected.has_value(), c.readable) << c.name;
    ASSERT_EQ(got.has_value(), c.readable) << c.name;
    if (!c.readable) {
      // Unreadable rows are taken out again because a single one fails a read of many rows, and
      // the whole-list reads below need the table to hold readable rows.
      db.run(QStringLiteral("DELETE FROM \"Purchase\" WHERE id = ?"), {c.id});
      continue;
    }
    ASSERT_EQ(got->size(), 1) << c.name;
    EXPECT_EQ(got->first(), expected->first()) << c.name;
    EXPECT_EQ(Purchase::fromModel(got->first()), Purchase::fromModel(expected->first())) << c.name;
    readable << c.id;
  }
  // The whole list in one read, and through the repository as the screen reads it.
  const QString all = QStringLiteral("SELECT * FROM \"Purchase\" WHERE createdById = ? ORDER BY id");
  const auto whole = byPosition(all, {kOwner});
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, *byMaps(all, {kOwner}));
  EXPECT_EQ(whole->size(), readable.size());
  // 9001 is the lowest id left in the table, and the statement sorts by id.
  EXPECT_EQ(whole->first().id, 9001);
  const auto listed = purchaseLocal->getByUser(kOwner);
  ASSERT_TRUE(listed.isSuccess());
  EXPECT_EQ(listed.data().size(), readable.size());
  // The screen's whole list, read straight as the entities it holds.
  const QString list = QStringLiteral(
      "SELECT * FROM \"Purchase\" WHERE createdById = ? AND COALESCE(kind, 'purchase') != 'payment' ORDER BY "
      "\"createdAt\" DESC, id DESC");
  const auto models = byMaps(list, {kOwner});
  ASSERT_TRUE(models.has_value());
  QList<Purchase> entities;
  for (const PurchaseModel& m : *models) entities << Purchase::fromModel(m);
  // No payment has been inserted yet, so the list without payments still has as many rows as could
  // be read. The payment added below has to stay after this check.
  EXPECT_EQ(entities.size(), readable.size());
  EXPECT_EQ(PurchaseLocalDataSource::listPurchasesOrThrow(db, kOwner), entities);

  // The repository's whole account, payments too, read straight as entities:
  // the rows the map path gives, and without payments the rows the copy gives.
  db.run(QStringLiteral("INSERT INTO \"Purchase\" (id, createdById, kind, supplierName, totalAmount, paidAmount, "
                        "itemsJson, createdAt, updatedAt) VALUES (9100, ?, 'payment', 'مؤسسة البركة', ?, ?, '[]', ?, ?)"),
         {kOwner, big, big, t, t});
  const QString account =
      QStringLiteral("SELECT * FROM \"Purchase\" WHERE createdById = ? ORDER BY \"createdAt\" DESC, id DESC");
  const auto accountModels = byMaps(account, {kOwner});
  ASSERT_TRUE(accountModels.has_value());
  QList<Purchase> accountRows;
  for (const PurchaseModel& m : *accountModels) accountRows << Purchase::fromModel(m);
  // Not const, because its list is moved from at the end of the test.
  auto read = purchases->getPurchasesByUser(kOwner);
  ASSERT_TRUE(read.isSuccess());
  EXPECT_EQ(read.data(), accountRows);
  const QList<Purchase> copied = purchasesWithoutPayments(read.data());
  EXPECT_EQ(copied.size(), accountRows.size() - 1);
  // Must come last: the list is given away here, after the copying call and the comparisons have
  // used it.
  EXPECT_EQ(purchasesWithoutPayments(std::move(read.data())), copied);
}

}  // namespace
}  // namespace pos::test
