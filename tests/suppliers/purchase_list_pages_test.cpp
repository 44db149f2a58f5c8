// The purchases list read a page at a time: the pages put together are the
// whole list without payments, and the database's one aggregate gives the
// same four totals as summing the loaded rows.

#include "suppliers/purchase_list.h"
#include "suppliers/supplier_balance.h"
#include "suppliers_fixture.h"

namespace pos::test {
namespace {

class PurchaseListPagesTest : public SuppliersFixture {
 protected:
  // Rows as they lie in the table, whatever their kind or time text.
  qint64 insert(const QVariant& kind, const QVariant& total, const QVariant& createdAt, const QString& owner = kOwner) {
    const qint64 id = ++lastId;
    db.run(QStringLiteral("INSERT INTO \"Purchase\" (id, createdById, kind, supplierName, totalAmount, itemsJson, "
                          "createdAt, updatedAt) VALUES (?, ?, ?, 'ACME', ?, '[]', ?, ?)"),
           {id, owner, kind, total, createdAt, createdAt});
    return id;
  }
  QList<Purchase> whole() {
    auto all = purchases->getPurchasesByUser(kOwner);
    EXPECT_TRUE(all.isSuccess());
    return purchasesWithoutPayments(all.data());
  }
  qint64 lastId = 5000;
};

TEST_F(PurchaseListPagesTest, TheAggregateTotalsAreTheLoadedRowsTotals) {
  const QDate today = QDate::currentDate();
  const QString now = QDateTime(today, QTime(9, 30)).toString(Qt::ISODateWithMs);
  const QString yesterday = QDateTime(today.addDays(-1), QTime(23, 59, 59, 999)).toString(Qt::ISODateWithMs);
  const QString midnight = QDateTime(today.addDays(1), QTime(0, 0)).toString(Qt::ISODateWithMs);
  struct Case {
    const char* name;
    QVariant kind;
    QVariant total;
    QVariant createdAt;
  };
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
  insert(QStringLiteral("purchase"), 99999, now, QStringLiteral("store-2"));  // another store
  PurchaseListTotals running;
  for (const Case& c : cases) {
    insert(c.kind, c.total, c.createdAt);
    const PurchaseListTotals expected = purchaseListTotals(whole(), today);
    const auto summed = purchaseLocal->getListTotals(kOwner, today);
    ASSERT_TRUE(summed.isSuccess()) << c.name;
    EXPECT_EQ(summed.data(), expected) << c.name;
    running = expected;
  }
  EXPECT_EQ(running.netTotal, 1000 - 200 + 50 - 30 + 400 + 9 + 77 + 5 - 3);
  EXPECT_EQ(running.todayNetTotal, 1000 - 200 + 400 + 9);
  EXPECT_EQ(running.returnsTotal, 233);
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
  EXPECT_EQ(listed.size(), 58 - 7);
  QList<qint64> paged;
  for (int offset = 0;; offset += 10) {
    const auto page = purchaseLocal->getListPage(kOwner, 10, offset);
    ASSERT_TRUE(page.isSuccess());
    for (const PurchaseModel& m : page.data()) paged << m.id;
    if (page.data().size() < 10) break;
  }
  QList<qint64> ids;
  for (const PurchaseModel& m : listed) {
    ids << m.id;
    EXPECT_NE(m.kind, QStringLiteral("payment"));
  }
  EXPECT_EQ(paged, ids);
  // Newest first; the row without a time last.
  EXPECT_EQ(listed.last().totalAmount, 1);
  for (int i = 1; i + 1 < listed.size(); ++i) EXPECT_GE(*listed.at(i - 1).createdAt, *listed.at(i).createdAt);
  // The same rows as the list read whole, only in a fixed order among equal times.
  QList<qint64> byUser;
  for (const Purchase& p : whole()) byUser << p.id;
  std::sort(byUser.begin(), byUser.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(byUser, ids);
}

}  // namespace
}  // namespace pos::test
