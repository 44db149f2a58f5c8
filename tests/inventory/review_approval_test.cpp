// The review of a count and its approval: which line counts, sorting, the
// stock correction with its movement, rollback, and the cloud deltas.

#include "inventory_fixture.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "catalog/stock_movement_writer.h"
#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/checked_amount.h"

namespace pos::test {
namespace {

// Drives a count from saved lines through its review to its approval, and checks the stock,
// movements, change log and queued cloud deltas that result. The fixtures build on each other:
// this one reads a review, the next adds a product's movements, and the last adds an in-process
// cloud server with a store and an action queue over the same local database. A typical test adds
// products, opens a count, saves lines under the current device, and only then changes stock or
// approves, because the correction is the difference from the stock expected when the line was
// saved. Cloud tests then replay the queue and compare the server's stock with the local one.
class ReviewTest : public InventoryFixture {
 protected:
  // A failed read and an unknown count both come back as an empty review, so a test that indexes
  // lines relies on the product having one.
  CountReview review(qint64 count) { return repo.getCountReview(count).valueOr(std::nullopt).value_or(CountReview{}); }
};

TEST_F(ReviewTest, TheNewestDeviceLineCountsAndDevicesAreCounted) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 count = newCount();
  save(count, milk, 5);
  setDevice(QStringLiteral("dev-B"), QStringLiteral("Phone B"), QStringLiteral("Lina"));
  save(count, milk, 7);
  const CountReview r = review(count);
  ASSERT_EQ(r.lines.size(), 1);
  EXPECT_EQ(r.lines[0].counted, 7) << "never the sum of the devices";
  EXPECT_EQ(r.lines[0].devices, 2);
  EXPECT_EQ(r.lines[0].actorText(), QStringLiteral("Lina • Phone B"));
  // The result is the number of lines sent back, one for each device. With no other line left, the
  // review falls back to the newest and flags it, and the summary no longer takes it as counted.
  ASSERT_EQ(repo.requestRecount(count, milk).valueOr(0), 2);
  EXPECT_TRUE(review(count).lines[0].needsRecount);
  EXPECT_EQ(review(count).summary().countedCount, 0);
}

TEST_F(ReviewTest, UnitCostSortAndNotCounted) {
  // The last two arguments are costs, and the second of them is used only when the first is zero:
  // A gets 120, while B keeps 1 and ignores 500.
  const qint64 a = addProduct(QStringLiteral("A"), 10, 0, 120);  // -> unit 120
  const qint64 b = addProduct(QStringLiteral("B"), 10, 1, 500);  // -> unit 1
  const qint64 c = addProduct(QStringLiteral("C"), 10, 100, 0);  // surplus 3 x 100 = +300
  const qint64 d = addProduct(QStringLiteral("D"), 10, 100, 0);  // shortage 5 x 100 = -500
  const qint64 e = addProduct(QStringLiteral("E"), 10, 100, 0);  // recount
  const qint64 scoped = newCount(QStringLiteral("products"), {a, e});
  save(scoped, a, 10);
  // Only A and E are in scope and A has a line, so E alone is left; B, C and D don't enter the
  // figure.
  EXPECT_EQ(review(scoped).notCounted, 1);
  const qint64 count = newCount();
  for (auto [pid, qty] : QList<QPair<qint64, qint64>>{{a, 11}, {b, 12}, {c, 13}, {d, 5}, {e, 1}}) save(count, pid, qty);
  ASSERT_EQ(repo.requestRecount(count, e).valueOr(0), 1);
  const CountReview r = review(count);
  QStringList order;
  for (const auto& l : r.lines) order << l.name;
  // The line to recount comes first, then the others by the size of their value difference,
  // whatever its sign: D 500, C 300, A 1 x 120 = 120, B 2 x 1 = 2.
  EXPECT_EQ(order, (QStringList{"E", "D", "C", "A", "B"}));
  EXPECT_EQ(r.lines[3].unitCost, 120);
  EXPECT_EQ(r.lines[4].unitCost, 1);
  // E still has a line, so being sent back doesn't make it a product that was not counted.
  EXPECT_EQ(r.notCounted, 0);
  const CountReviewSummary s = r.summary();
  EXPECT_EQ(s.recountCount, 1);
  // E's 1 against 10 would add a shortage of 9, but a line waiting for a recount stays out of the
  // totals, which leaves D's 5 alone.
  EXPECT_EQ(s.shortageQuantity, 5);
  EXPECT_EQ(s.shortageValue, 500);
  EXPECT_EQ(s.surplusQuantity, 1 + 2 + 3);
  EXPECT_EQ(s.changedCount, 4);
}

// Which of a product's lines the review shows, whatever lines it has: the
// newest not sent back for a recount, else the newest; every device that
// counted it; the product's name, else the one the line stored, else its
// number. All the products in one count, their lines interleaved in time.
TEST_F(ReviewTest, EachProductShowsItsNewestLineNotSentBack) {
  struct Line {
    const char* device;  // nullptr: no device
    qint64 counted;
    bool recount;
    int hour;
  };
  // The expected result sits beside the lines that lead to it. With productKept false the product
  // row is deleted after its lines are written, so the name can come only from the line or the
  // number.
  struct Case {
    const char* what;
    QList<Line> lines;
    qint64 counted;
    int devices;
    bool needsRecount;
    bool productKept = true;
    const char* storedName = "Stored";
  };
  // In the third case the line of 11:00 was sent back, so the 5 of 10:00 counts, yet both devices
  // are still reported. In the sixth, null and empty make one device and dev-A the second, hence
  // 2.
  const QList<Case> cases = {
      {"one line", {{"dev-A", 5, false, 10}}, 5, 1, false},
      {"the newest of two devices", {{"dev-A", 5, false, 10}, {"dev-B", 7, false, 11}}, 7, 2, false},
      {"the newest sent back, an older one counts", {{"dev-A", 5, false, 10}, {"dev-B", 7, true, 11}}, 5, 2, false},
      {"every line sent back: the newest", {{"dev-A", 5, true, 10}, {"dev-B", 7, true, 11}}, 7, 2, true},
      {"sent back, then counted again", {{"dev-A", 5, true, 10}, {"dev-A", 9, false, 12}}, 9, 1, false},
      {"no device and an empty one are one",
       {{nullptr, 5, false, 10}, {"", 6, false, 11}, {"dev-A", 4, false, 9}},
       6,
       2,
       false},
      {"a product since deleted keeps the stored name", {{"dev-A", 3, false, 10}}, 3, 1, false, false},
      {"no name anywhere shows the number", {{"dev-A", 2, false, 10}}, 2, 1, false, false, ""},
  };
  const qint64 count = newCount();
  QList<qint64> products;
  qint64 lineId = 500000;
  for (const Case& c : cases) {
    const qint64 pid = addProduct(QString::fromLatin1(c.what), 10, 50);
    products << pid;
    for (const Line& l : c.lines) {
      // The hour orders the lines within a product and the minute is the product's position, so
      // products alternate in time: the second product's lines are at 10:02 and 11:02, around the
      // third's at 10:03.
      const QString at = QStringLiteral("2026-02-01T%1:%2:00.000")
                             .arg(l.hour, 2, 10, QLatin1Char('0'))
                             .arg(products.size(), 2, 10, QLatin1Char('0'));
      // The rows are inserted directly because save has no parameter for the time, the device or
      // the recount flag, and these cases need to set all three.
      db.run(QStringLiteral("INSERT INTO \"InventoryLine\" (id, createdById, countId, productId, productName, expected, "
                            "counted, recount, userName, deviceId, deviceName, createdAt, updatedAt) "
                            "VALUES (?,?,?,?,?,10,?,?,?,?,?,?,?)"),
             {++lineId, kOwner, count, pid, QString::fromLatin1(c.storedName), l.counted, l.recount ? 1 : 0,
              QStringLiteral("Samir"), l.device ? QVariant(QString::fromLatin1(l.device)) : QVariant(),
              QStringLiteral("Till"), at, at});
    }
    if (!c.productKept) db.run(QStringLiteral("DELETE FROM \"Product\" WHERE id = ?"), {pid});
  }
  const CountReview r = review(count);
  ASSERT_EQ(r.lines.size(), cases.size());
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // Lines are looked up by product, since the review sorts them by its own rule and not in the
    // order of the cases.
    const auto line = std::find_if(r.lines.cbegin(), r.lines.cend(),
                                   [&](const CountReviewLine& l) { return l.productId == products[i]; });
    ASSERT_NE(line, r.lines.cend());
    EXPECT_EQ(line->counted, c.counted);
    EXPECT_EQ(line->devices, c.devices);
    EXPECT_EQ(line->needsRecount, c.needsRecount);
    EXPECT_EQ(line->expected, 10);
    const QString name = c.productKept   ? QString::fromLatin1(c.what)
                         : *c.storedName ? QStringLiteral("Stored")
                                         : QStringLiteral("#%1").arg(products[i]);
    EXPECT_EQ(line->name, name);
    // The unit cost is read from the product row, not from the line, so it falls to 0 once the
    // product is deleted.
    EXPECT_EQ(line->unitCost, c.productKept ? 50 : 0);
    EXPECT_EQ(line->actorText(), QStringLiteral("Samir • Till"));
  }
  // The approval's lighter read keeps every line the approval writes from,
  // in the order it writes them.
  const auto forApproval = local->loadCountReview(count, InventoryLocalDataSource::ReviewRead::forApproval);
  ASSERT_TRUE(forApproval);
  ASSERT_EQ(forApproval->lines.size(), r.lines.size());
  // Comparing by index checks the order as well as the values. The device count and the actor are
  // left out, since only the fields compared here are promised by the lighter read.
  for (qsizetype i = 0; i < r.lines.size(); ++i) {
    const CountReviewLine& shown = r.lines[i];
    const CountReviewLine& read = forApproval->lines[i];
    SCOPED_TRACE(shown.name.toStdString());
    EXPECT_EQ(read.productId, shown.productId);
    EXPECT_EQ(read.name, shown.name);
    EXPECT_EQ(read.expected, shown.expected);
    EXPECT_EQ(read.counted, shown.counted);
    EXPECT_EQ(read.unitCost, shown.unitCost);
    EXPECT_EQ(read.needsRecount, shown.needsRecount);
  }
}

// What a review line shows, as one comparable value.
QStringList shownOf(const CountReview& review) {
  // The first entry is the not-counted figure, so the list is one longer than the review's lines.
  // Absent optional values are written as a dash, which keeps them distinct from empty strings.
  QStringList out{QString::number(review.notCounted)};
  for (const CountReviewLine& l : review.lines)
    out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10")
               .arg(l.productId)
               .arg(l.name)
               .arg(l.expected)
               .arg(l.counted)
               .arg(l.unitCost)
               .arg(l.userName.value_or(QStringLiteral("-")), l.deviceName.value_or(QStringLiteral("-")),
                    l.updatedAt.value_or(QStringLiteral("-")))
               .arg(l.devices)
               .arg(l.needsRecount);
  return out;
}

// The page's one pass gives each device's lines as its own read does, and
// the review as the review's read does: lines of several devices, one with
// no device and one with a blank one, a recount, a renamed, a nameless and a
// deleted product, and a count that does not exist.
TEST_F(ReviewTest, ThePagesOnePassGivesTheLinesAndTheReviewOfTheirOwnReads) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10, 4);
  const qint64 rice = addProduct(QStringLiteral("Rice"), 20, 0, 7);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 5, 3);
  const qint64 gone = addProduct(QStringLiteral("Gone"), 2, 1);
  addProduct(QStringLiteral("Salt"), 9);
  const qint64 count = newCount();
  save(count, milk, 8);
  save(count, rice, 20);
  save(count, gone, 1);
  setDevice(QStringLiteral("dev-B"), QStringLiteral("Till B"), QStringLiteral("Nora"));
  save(count, milk, 11);
  save(count, tea, 2);
  // Tea has only the second device's line at this point, so that one is flagged; the two tea lines
  // inserted below come later and stay valid.
  ASSERT_TRUE(repo.requestRecount(count, tea).isSuccess());
  qint64 id = 800000;
  // The device is spliced in as SQL text to get a real NULL and a real empty string. Ids 800001
  // and 800002 end the update times in :01 and :02, so the blank device's line is the newer of the
  // two.
  for (const char* device : {"NULL", "''"})
    db.run(QStringLiteral("INSERT INTO InventoryLine (id, createdById, countId, productId, productName, expected, "
                          "counted, recount, deviceId, createdAt, updatedAt) VALUES (?, ?, ?, ?, 'Thé', 5, 4, 0, %1, "
                          "'2026-02-01T10:00:00.000', ?)")
               .arg(QLatin1String(device)),
           {++id, kOwner, count, tea, QStringLiteral("2026-02-01T10:00:0%1.000").arg(id % 10)});
  // The products change only after the lines were saved, so the names stored in the lines and the
  // names in the product table now differ.
  db.run(QStringLiteral("UPDATE Product SET name = 'Whole milk' WHERE id = ?"), {milk});
  db.run(QStringLiteral("UPDATE Product SET name = '' WHERE id = ?"), {rice});
  db.run(QStringLiteral("DELETE FROM Product WHERE id = ?"), {gone});

  // The local variable hides the method of the same name, hence the explicit this.
  const QStringList review = shownOf(this->review(count));
  ASSERT_GT(review.size(), 3);
  // The null string asks for the lines without a device. dev-Z saved nothing, so its own list is
  // empty while the review must still be complete.
  for (const QString& device : {QStringLiteral("dev-A"), QStringLiteral("dev-B"), QString(), QStringLiteral("dev-Z")}) {
    SCOPED_TRACE(device.toStdString());
    const QList<InventoryLine> own = local->listLinesForDevice(count, device);
    const auto page = local->readCountPage(count, device, true);
    ASSERT_TRUE(page.count && page.review);
    EXPECT_EQ(page.count->id, count);
    EXPECT_EQ(page.myLines, own);
    EXPECT_EQ(shownOf(*page.review), review);
    // The flag leaves out only the review; the device's own lines must be the same with or without
    // it.
    const auto linesOnly = local->readCountPage(count, device, false);
    EXPECT_EQ(linesOnly.myLines, own);
    EXPECT_FALSE(linesOnly.review);
  }
  EXPECT_EQ(local->listLinesForDevice(count, QString()).size(), 2) << "no device and a blank one are one";
  // A count id that isn't stored gives an empty page instead of an error: no count, no review and
  // no lines.
  const auto missing = local->readCountPage(count + 1, QStringLiteral("dev-A"), true);
  EXPECT_FALSE(missing.count || missing.review);
  EXPECT_TRUE(missing.myLines.isEmpty());
}

class ApprovalTest : public ReviewTest {
 protected:
  // The query sets no order, so it suits products that have at most one movement; check the size
  // before relying on a position.
  QList<RowMap> movements(qint64 pid) {
    return db.select(QStringLiteral("SELECT * FROM StockMovement WHERE productId = ?"), {pid});
  }
};

TEST_F(ApprovalTest, CorrectsTheStockOfTheMomentWithOneMovement) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 same = addProduct(QStringLiteral("Same"), 4);
  const qint64 count = newCount();
  save(count, milk, 8);
  save(count, same, 4);
  db.run(QStringLiteral("UPDATE Product SET stock = 12 WHERE id = ?"), {milk});  // a purchase after counting
  ApproveInventoryCountUseCase approve(repo, nullptr);
  const auto r = approve.call(count);
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  // The result is the number of products corrected: "Same" was counted at its expected 4, so it
  // adds nothing and gets no movement.
  EXPECT_EQ(r.data(), 1);
  // The difference is applied, not the counted number: 8 - 10 = -2 on the present 12 gives 10.
  // Writing 8 would lose the two that were bought after counting.
  EXPECT_EQ(stockOf(milk), 10);
  const auto moves = movements(milk);
  ASSERT_EQ(moves.size(), 1);
  EXPECT_EQ(moves[0].value("quantity").toLongLong(), -2);
  EXPECT_EQ(moves[0].value("stockBefore").toLongLong(), 12);
  EXPECT_EQ(moves[0].value("stockAfter").toLongLong(), 10);
  EXPECT_EQ(moves[0].value("type").toString(), "inventory");
  EXPECT_EQ(moves[0].value("refType").toString(), "inventory");
  EXPECT_EQ(moves[0].value("refNumber").toString(), "I-2026-001");
  EXPECT_EQ(moves[0].value("reason").toString(), "spring");
  EXPECT_TRUE(movements(same).isEmpty());
  const auto stored = repo.getCount(count).valueOr(std::nullopt);
  EXPECT_EQ(stored->status, "approved");
  EXPECT_EQ(stored->approvedByName.value_or(QString()), QStringLiteral("Samir • Till A"));
  // An approved count is refused, which keeps the same difference from being applied a second
  // time.
  const auto again = approve.call(count);
  ASSERT_TRUE(again.isFailure());
  EXPECT_EQ(again.error().toString(), QStringLiteral("Inventory count %1 is not open").arg(count));
  EXPECT_EQ(approve.call(424242).error().toString(), QStringLiteral("Inventory count 424242 not found"));
}

// Each movement of an approval holds what the shared movement writer stores
// for the same correction, column for column, with one change-log entry for
// it and one for its product; the actor's fields come out as given, none of
// them or all of them.
TEST_F(ApprovalTest, EachMovementIsTheRowTheMovementWriterStores) {
  struct Case {
    const char* name;
    std::optional<ActorStamp> actor;
    bool opening;
  };
  // The quotes, the backslash and the Arabic name below show that text reaches the row unchanged,
  // whichever way the approval builds it.
  const Case cases[] = {
      {"a device with its user", ActorStamp{QStringLiteral("u-1"), QStringLiteral("Samir \"le chef\""),
                                            QStringLiteral("dev-A"), QStringLiteral("Till A")},
       false},
      {"no actor, an opening count", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the count is made and approved, so that the approval stamps the same actor that
    // is handed to the writer below.
    actor = c.actor;
    const qint64 milk = addProduct(QStringLiteral("Lait «entier» \\ 1L"), 10);
    const qint64 tea = addProduct(QStringLiteral("شاي"), 5);
    const qint64 count = newCount(QStringLiteral("all"), {}, c.opening, QStringLiteral("I-2026-%1").arg(int(c.opening)));
    save(count, milk, 8);
    save(count, tea, 9);
    db.run(QStringLiteral("UPDATE Product SET stock = 12 WHERE id = ?"), {milk});
    // Taken after the lines and the stock change, so the difference checked at the end holds the
    // approval's own entries only.
    const qint64 changesBefore = rows(QStringLiteral("SyncChange"));
    ASSERT_TRUE(ApproveInventoryCountUseCase(repo, nullptr).call(count).isSuccess());
    // The writer is given this time as createdAt, so the comparison also requires the movements to
    // carry the moment of the approval.
    const QString approvedAt = repo.getCount(count).valueOr(std::nullopt)->approvedAt.value_or(QString());
    ASSERT_FALSE(approvedAt.isEmpty());

    struct Expected {
      qint64 product;
      QString name;
      qint64 before, after;
    };
    // Milk was expected at 10 and counted at 8, so -2 takes 12 to 10; tea goes from 5 to 9 with
    // +4.
    for (const Expected& e : {Expected{milk, QStringLiteral("Lait «entier» \\ 1L"), 12, 10},
                              Expected{tea, QStringLiteral("شاي"), 5, 9}}) {
      SCOPED_TRACE(e.name.toStdString());
      StockMovementInput in;
      in.productId = e.product;
      in.productName = e.name;
      in.quantity = e.after - e.before;
      in.refId = count;
      in.refType = QStringLiteral("inventory");
      in.stockBefore = e.before;
      in.stockAfter = e.after;
      in.ownerId = kOwner;
      in.type = c.opening ? QStringLiteral("opening") : QStringLiteral("inventory");
      in.reason = QStringLiteral("spring");
      in.refNumber = QStringLiteral("I-2026-%1").arg(int(c.opening));
      in.createdAt = approvedAt;
      // The shared writer's row for the same movement, written inside a
      // transaction that is then undone.
      RowMap expected;
      try {
        db.transaction([&] {
          const auto written = writeStockMovement(db, in, c.actor);
          expected = db.selectOne(QStringLiteral("SELECT * FROM StockMovement WHERE id = ?"), {written->id.value_or(0)})
                         .value_or(RowMap{});
          // The exception rolls the transaction back, while expected, declared outside it, keeps
          // the row that was read. Without the undo the product would have two movements and the
          // change log extra entries.
          throw std::runtime_error("undo");
        });
      } catch (const std::runtime_error&) {
      }
      const QList<RowMap> stored = movements(e.product);
      ASSERT_EQ(stored.size(), 1);
      ASSERT_FALSE(expected.isEmpty());
      RowMap got = stored[0];
      // The stored id is kept before the next line replaces it, as the change-log lookup needs the
      // real one. The ids of two separate inserts differ, so they are made equal for the
      // comparison.
      const QString id = got.value(QStringLiteral("id")).toString();
      got.insert(QStringLiteral("id"), expected.value(QStringLiteral("id")));
      // With equal sizes and every expected column matched below, the stored row can't have a
      // column that the writer's row lacks.
      EXPECT_EQ(got.size(), expected.size());
      for (const auto& [column, value] : expected)
        EXPECT_EQ(got.value(column), value) << column.toStdString();
      EXPECT_EQ(db.select(QStringLiteral("SELECT op FROM SyncChange WHERE tableName = 'StockMovement' AND rowKey = ?"),
                          {id})
                    .size(),
                1);
      EXPECT_EQ(stockOf(e.product), e.after);
    }
    // Per corrected product: its row and its movement; then the count.
    EXPECT_EQ(rows(QStringLiteral("SyncChange")) - changesBefore, 2 + 2 + 1);
    db.run(QStringLiteral("DELETE FROM StockMovement"));
  }
}

TEST_F(ApprovalTest, AnOpeningCountWritesOpeningMovements) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0);
  const qint64 count = newCount(QStringLiteral("all"), {}, true);
  save(count, milk, 6);
  ASSERT_TRUE(ApproveInventoryCountUseCase(repo, nullptr).call(count).isSuccess());
  // The count's opening flag changes only the movement's type; the stock is still corrected by the
  // difference, 6 - 0 = 6.
  EXPECT_EQ(movements(milk).value(0).value("type").toString(), "opening");
  EXPECT_EQ(stockOf(milk), 6);
}

TEST_F(ApprovalTest, AFailingMovementInsertLeavesEverythingAsItWas) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 5);
  const qint64 count = newCount();
  save(count, milk, 8);
  save(count, tea, 1);
  // Only Tea's insert aborts, so Milk's correction could succeed alone. Its stock of 10 and the
  // empty movement table show that one failing line undoes the whole approval.
  db.exec(
      QStringLiteral("CREATE TRIGGER fail_tea BEFORE INSERT ON StockMovement WHEN NEW.productName = 'Tea' "
                     "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  EXPECT_TRUE(ApproveInventoryCountUseCase(repo, nullptr).call(count).isFailure());
  EXPECT_EQ(stockOf(milk), 10);
  EXPECT_EQ(stockOf(tea), 5);
  EXPECT_EQ(rows(QStringLiteral("StockMovement")), 0);
  EXPECT_EQ(repo.getCount(count).valueOr(std::nullopt)->status, "open");
}

TEST_F(ApprovalTest, ADifferenceOutsideTheRangeIsRefused) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 count = newCount();
  save(count, milk, std::numeric_limits<qint64>::max());
  // Set directly because save took the expected value from the stock, which was 10. The difference
  // is now the maximum plus 5, which doesn't fit in 64 bits and must be refused, not wrapped.
  db.run(QStringLiteral("UPDATE InventoryLine SET expected = -5"));
  const auto r = ApproveInventoryCountUseCase(repo, nullptr).call(count);
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(r.error().is(AmountError::valueTooLarge)) << r.error().toString().toStdString();
  EXPECT_EQ(stockOf(milk), 10);
}

// The stock a count sets: just below and at the limit it is written; past it
// (the stock moved since the line was saved) the whole approval is refused.
TEST_F(ApprovalTest, AStockJustBelowAtAndPastTheLimit) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  // The new stock is stockAtApproval + (counted - 10). With a stock of 10 this is the counted
  // number itself; with 11 it is the maximum plus 1. The difference, the maximum minus 10, still
  // fits, so here it is the addition that is refused.
  struct Case {
    const char* name;
    qint64 counted;
    qint64 stockAtApproval;            // the line expected 10
    std::optional<qint64> stockAfter;  // none: refused
  } cases[] = {
      {"just below", kMax - 1, 10, kMax - 1},
      {"at the limit", kMax, 10, kMax},
      {"past the limit", kMax, 11, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second product with a valid correction, 10 to 4, so that the refused case has something to
    // roll back.
    const qint64 tea = addProduct(QStringLiteral("Tea"), 10);
    const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
    const qint64 count = newCount();
    save(count, tea, 4);
    save(count, milk, c.counted);
    db.run(QStringLiteral("UPDATE Product SET stock = ? WHERE id = ?"), {c.stockAtApproval, milk});
    // Accepted cases leave their movements in the shared database, so the refused one is compared
    // with this number and not with zero.
    const qint64 movementsBefore = rows(QStringLiteral("StockMovement"));
    const auto r = ApproveInventoryCountUseCase(repo, nullptr).call(count);
    if (c.stockAfter) {
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
      EXPECT_EQ(stockOf(milk), *c.stockAfter);
      continue;
    }
    ASSERT_TRUE(r.isFailure());
    EXPECT_TRUE(r.error().is(AmountError::valueTooLarge)) << r.error().toString().toStdString();
    EXPECT_EQ(stockOf(milk), c.stockAtApproval);
    EXPECT_EQ(stockOf(tea), 10) << "the other line's correction is rolled back too";
    EXPECT_EQ(rows(QStringLiteral("StockMovement")), movementsBefore);
    EXPECT_EQ(repo.getCount(count).valueOr(std::nullopt)->status, "open");
  }
}

// Cloud mode: each stock change reaches the cloud exactly once, whatever
// happens to its first send.
class CloudApprovalTest : public ApprovalTest {
 protected:
  // The base fixture is set up first; cloud mode is then switched on, as the approval stages
  // deltas for the cloud only while it is active.
  void SetUp() override {
    ApprovalTest::SetUp();
    syncedClock->setCloudModeActive(true);
  }
  // Writes to the server directly, past the store and the queue, so a product can be placed in the
  // cloud while the test is offline.
  void putCloudProduct(qint64 pid, qint64 stock) {
    ProductModel p;
    p.id = pid;
    p.createdById = kOwner;
    p.name = QStringLiteral("P");
    p.stock = stock;
    server->putDocument(documentRef(cloud_collection::kProduct, pid), withSyncedAt(p.toMap()));
  }
  // A product the cloud doesn't have reads as 0, so the tests expect stocks other than 0 to tell
  // the two apart.
  qint64 cloudStock(qint64 pid) {
    return server->document(documentRef(cloud_collection::kProduct, pid))
        .value_or(RowMap())
        .value("stock")
        .toLongLong();
  }

  // Members are built in the order declared, and the queue takes the table, the store and the
  // clock, so it has to stay last.
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  // The queue asks through a lambda each time, so changing this flag takes effect at once on a
  // queue already built.
  bool online = true;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource queueTable{db};
  QueuedActionRepositoryImpl queue{queueTable, store, [this] { return online; }, syncedClock};
};

TEST_F(CloudApprovalTest, EveryDeltaArrivesOnceWhateverTheFirstSendMet) {
  struct Case {
    const char* name;
    std::function<void(InProcessCloudServer&)> fault;
  };
  // The last case is the hard one: the server keeps the write but the sender sees a timeout, so
  // the delta is sent again and must not be added twice.
  const QList<Case> cases = {
      {"no fault", [](InProcessCloudServer&) {}},
      {"second send fails",
       [](InProcessCloudServer& s) { s.failNext(CloudOp::transaction, cloud_code::kUnavailable, 1); }},
      {"second send times out after writing",
       [](InProcessCloudServer& s) { s.timeOutNext(CloudOp::transaction, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.run(QStringLiteral("DELETE FROM QueuedAction"));
    const qint64 first = addProduct(QStringLiteral("First"), 10);
    const qint64 second = addProduct(QStringLiteral("Second"), 20);
    putCloudProduct(first, 10);
    putCloudProduct(second, 20);
    const qint64 count = newCount();
    save(count, first, 7);    // -3
    save(count, second, 25);  // +5
    ApproveInventoryCountUseCase approve(repo, &queue);
    bool faulted = false;
    // The fault meets the second product's send: arm it once the first went out.
    server->beforeNextTransactionCommit([&] {
      if (!faulted) {
        faulted = true;
        c.fault(*server);
      }
    });
    // A failed send doesn't fail the approval: the local correction stands and the delta waits in
    // the queue.
    ASSERT_TRUE(approve.call(count).isSuccess());
    // Without this check a hook that never ran would let the case pass with no fault at all.
    EXPECT_TRUE(faulted);
    EXPECT_EQ(approve.lastStaged().size(), 2);
    for (const QueuedAction& a : approve.lastStaged()) EXPECT_TRUE(a.isCritical);
    // The first replay delivers what is left, and the second shows that nothing is applied again.
    // Adding the second delta twice would give 20 + 5 + 5 = 30 instead of 25.
    replayQueue(queue);
    replayQueue(queue);
    EXPECT_EQ(cloudStock(first), 7);
    EXPECT_EQ(cloudStock(second), 25);
    EXPECT_EQ(rows(QStringLiteral("QueuedAction")), 0);
  }
}

TEST_F(CloudApprovalTest, OutsideCloudModeTheQueueChangesNothingOfTheApproval) {
  syncedClock->setCloudModeActive(false);
  // The same count approved with the queue and without one, on products alike.
  const auto approveAlike = [&](QueuedActionRepositoryImpl* q) {
    const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
    const qint64 tea = addProduct(QStringLiteral("Tea"), 3);
    const qint64 salt = addProduct(QStringLiteral("Salt"), 6);
    const qint64 count = newCount();
    save(count, milk, 4);
    save(count, tea, 9);
    save(count, salt, 6);
    ApproveInventoryCountUseCase approve(repo, q);
    // Salt was counted at its expected 6, so two of the three products are corrected.
    EXPECT_EQ(approve.call(count).valueOr(-1), 2);
    EXPECT_TRUE(approve.lastStaged().isEmpty());
    QStringList written;
    for (qint64 pid : {milk, tea, salt}) {
      written << QString::number(stockOf(pid));
      // The two runs use different products and counts, so ids and times are left out, and refId
      // is reduced to whether it names this count. What remains must be equal in both.
      for (const RowMap& m :
           db.select(QStringLiteral("SELECT productName, type, quantity, stockBefore, stockAfter, refType, refNumber, "
                                    "refId = ? AS ofCount FROM StockMovement WHERE productId = ? ORDER BY id"),
                     {count, pid})) {
        QStringList cells;
        for (const auto& [name, value] : m) cells << name + QLatin1Char('=') + value.toString();
        written << cells.join(QLatin1Char(' '));
      }
    }
    return written;
  };
  const QStringList withQueue = approveAlike(&queue);
  const QStringList without = approveAlike(nullptr);
  EXPECT_EQ(withQueue, without);
  // Checks one real value, Milk's stock of 4, so that two lists that are equally empty or wrong
  // don't pass as alike.
  EXPECT_EQ(withQueue.value(0), QStringLiteral("4"));
  EXPECT_EQ(rows(QStringLiteral("QueuedAction")), 0);
}

TEST_F(CloudApprovalTest, OfflineTheDeltasWaitQueuedInsideTheApproval) {
  online = false;
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  putCloudProduct(milk, 10);
  const qint64 count = newCount();
  save(count, milk, 4);
  ASSERT_TRUE(ApproveInventoryCountUseCase(repo, &queue).call(count).isSuccess());
  const auto queued = db.select(QStringLiteral("SELECT * FROM QueuedAction"));
  ASSERT_EQ(queued.size(), 1);
  EXPECT_EQ(queued[0].value("repository").toString(), "ProductRepositoryImpl");
  EXPECT_EQ(queued[0].value("method").toString(), "updateProduct");
  // The queue holds the change, 4 - 10 = -6, and not the new stock of 4, so a replay adds it to
  // whatever stock the cloud has by then.
  EXPECT_TRUE(queued[0].value("param").toString().contains("\"_stockDelta\":-6"));
  EXPECT_EQ(cloudStock(milk), 10);
  online = true;
  replayQueue(queue);
  EXPECT_EQ(cloudStock(milk), 4);
}

// A count approved on two devices before either synced: each device corrects
// its own stock once, and the cloud's stock is corrected once, whichever
// device sends first and however often.
TEST_F(CloudApprovalTest, ACountApprovedOnTwoDevicesCorrectsTheCloudStockOnce) {
  // The two passes cover both orders of sending: online, each approval sends as it runs, so the
  // first device is first; offline, the second device's queue is replayed first.
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "both offline, then online" : "both online");
    online = !offline;
    db.run(QStringLiteral("DELETE FROM QueuedAction"));
    const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
    const qint64 tea = addProduct(QStringLiteral("Tea"), 5);
    putCloudProduct(milk, 10);
    putCloudProduct(tea, 5);
    const qint64 count = newCount();
    save(count, milk, 4);  // -6
    save(count, tea, 8);   // +3

    // The second device holds the same store as it was before the approval.
    QTemporaryDir otherDir;
    // Only the main database file is copied, so SQLite's write-ahead log is checkpointed into it
    // first; otherwise the copy could lack the latest rows.
    ASSERT_TRUE(db.checkpoint().isSuccess());
    const QString otherFile = otherDir.filePath(QStringLiteral("app_database.db"));
    ASSERT_TRUE(QFile::copy(db.filePath(), otherFile));
    // Declared after otherDir, so it is destroyed before the temporary directory that holds its
    // file is removed.
    AppDatabase otherDb;
    ASSERT_TRUE(otherDb.openAt(otherFile).isSuccess());
    // The lambda reads actor when it is called, so a change of actor before the second approval
    // reaches this repository too.
    InventoryRepositoryImpl otherRepo{std::make_shared<InventoryLocalDataSource>(otherDb, [this] { return actor; })};
    // The second device has a queue table of its own but shares the store, so both queues send to
    // the same server.
    QueuedActionLocalDataSource otherQueueTable{otherDb};
    QueuedActionRepositoryImpl otherQueue{otherQueueTable, store, [this] { return online; }, syncedClock};

    ASSERT_TRUE(ApproveInventoryCountUseCase(repo, &queue).call(count).isSuccess());
    setDevice(QStringLiteral("dev-B"), QStringLiteral("Phone B"), QStringLiteral("Lina"));
    // The copy still has the count open, so this approval succeeds as well and corrects the second
    // device's own stock.
    ASSERT_TRUE(ApproveInventoryCountUseCase(otherRepo, &otherQueue).call(count).isSuccess());
    // Switches back to the first device so that the next pass saves its lines under the same one
    // as this pass did.
    setDevice(QStringLiteral("dev-A"), QStringLiteral("Till A"), QStringLiteral("Samir"));
    online = true;
    replayQueue(otherQueue);
    replayQueue(queue);
    replayQueue(queue);

    // Applied twice, the corrections would give 10 - 6 - 6 = -2 for Milk and 5 + 3 + 3 = 11 for
    // Tea.
    EXPECT_EQ(cloudStock(milk), 4);
    EXPECT_EQ(cloudStock(tea), 8);
    EXPECT_EQ(stockOf(milk), 4);
    EXPECT_EQ(otherDb.selectOne(QStringLiteral("SELECT stock FROM Product WHERE id = ?"), {milk})->value("stock"), 4);
    // Both queues must end up empty: the delta that the cloud already has is finished too, and
    // doesn't stay behind to be sent again.
    EXPECT_EQ(rows(QStringLiteral("QueuedAction")), 0);
    EXPECT_TRUE(otherDb.select(QStringLiteral("SELECT * FROM QueuedAction")).isEmpty());
  }
}

}  // namespace
}  // namespace pos::test
