// The sales history lists purchases, returns to suppliers and supplier
// payments from the suppliers' link, searched like the purchases list.

#include "suppliers_fixture.h"

#include <QSignalSpy>

#include "data/platform/clock.h"
#include "sales/screens/activity_list_notifier.h"
#include "shell/scope/app_scope.h"
#include "suppliers/wiring/purchase_activity_link.h"
#include "support/history_pages.h"

namespace pos::test {
namespace {

class PurchaseHistoryTest : public SuppliersFixture {};

TEST_F(PurchaseHistoryTest, PurchasesReturnsAndPaymentsShowWithTheirEffects) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  Purchase bought = purchaseOf({line(milk, 10, 100)});
  bought.supplierName = QStringLiteral("Atlas");
  bought.supplierInvoice = QStringLiteral("INV-1234");
  Purchase returned = purchaseOf({line(milk, 3, 100)}, QStringLiteral("return"));
  returned.supplierName = QStringLiteral("Atlas");
  Purchase paid;
  paid.id = generateRowId();
  paid.createdById = kOwner;
  paid.kind = QStringLiteral("payment");
  paid.supplierName = QStringLiteral("Nour");
  paid.totalAmount = 200;
  Purchase deleted = paid;
  deleted.id = generateRowId();
  deleted.totalAmount = 0;
  for (const Purchase& p : {bought, returned, paid, deleted})
    ASSERT_TRUE(save(p, QStringLiteral("P-2026-")).isSuccess());

  AppScope scope(nullptr);
  scope.provide<PurchaseActivityLink>([this](AppScope&) {
    auto link = std::make_shared<PurchaseActivityLink>();
    link->load = [this](const QString& owner, const std::optional<QString>& search) {
      return activityPurchaseRows(purchases->getPurchasesByUser(owner), search);
    };
    return link;
  });
  ActivitySources sources;
  sources.ownerId = [] { return std::optional<QString>(kOwner); };
  sources.transactions = [](const ListQuery&) { return Success(QList<Transaction>()); };
  sources.purchases = [&scope](const QString& owner, const std::optional<QString>& search) {
    return readActivityPurchases(scope, owner, search);
  };
  ActivityListNotifier history(sources);
  const auto shown = [&] {
    QList<QPair<QString, qint64>> out;
    for (const auto& g : history.state().groups.value_or(QList<ActivityDayGroup>{}))
      for (const auto& e : g.entries)
        if (e.purchase) out.append({e.purchase->kind, e.purchase->balanceEffect()});
    return out;
  };
  const auto dayTotal = [&] {
    const auto groups = history.state().groups.value_or(QList<ActivityDayGroup>{});
    return groups.isEmpty() ? 0 : groups.first().purchasesTotal();
  };

  history.load();
  EXPECT_EQ(shown().size(), 3);  // the deleted payment stays out
  EXPECT_EQ(dayTotal(), 1000 - 300);
  history.setFilter(ActivityFilter::purchases);
  EXPECT_EQ(shown(),
            (QList<QPair<QString, qint64>>{{QStringLiteral("payment"), 0}, {QStringLiteral("purchase"), 1000}}));
  history.setFilter(ActivityFilter::returns);
  EXPECT_EQ(shown(), (QList<QPair<QString, qint64>>{{QStringLiteral("return"), -300}}));
  history.setFilter(ActivityFilter::all);
  history.setQuery(QStringLiteral("inv-12"));
  EXPECT_EQ(shown(), (QList<QPair<QString, qint64>>{{QStringLiteral("purchase"), 1000}}));
}

// Read off the UI thread, the purchases come later: the list waits loading,
// a refresh keeps showing the rows it had, an older answer is dropped, and a
// new kind or period uses the rows held without reading them again.
TEST(PurchaseHistoryLater, AnswersComeLaterAndOnlyTheNewestCounts) {
  struct Asked {
    std::optional<QString> search;
    std::function<void(Result<QList<ActivityEntry>>)> reply;
  };
  QList<Asked> asked;
  const auto row = [](qint64 id, const QString& kind) {
    ActivityPurchaseRow r;
    r.id = id;
    r.kind = kind;
    r.total = 100;
    r.createdAt = QStringLiteral("2026-03-0%1T10:00:00.000").arg(id);
    return r;
  };
  ActivitySources sources;
  sources.ownerId = [] { return std::optional<QString>(kOwner); };
  sources.transactions = [](const ListQuery&) { return Success(QList<Transaction>()); };
  sources.purchasesLater = [&asked](const QString&, const std::optional<QString>& search,
                                    std::function<void(Result<QList<ActivityEntry>>)> reply) {
    asked.append({search, std::move(reply)});
  };
  ActivityListNotifier history(sources);
  const auto shown = [&] {
    QList<qint64> ids;
    for (const auto& g : history.state().groups.value_or(QList<ActivityDayGroup>{}))
      for (const auto& e : g.entries)
        if (e.purchase) ids << e.purchase->id;
    return ids;
  };

  history.load();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(history.state().loading);
  EXPECT_TRUE(shown().isEmpty());
  asked[0].reply(Success(activityPurchaseEntries(QList<ActivityPurchaseRow>{row(2, "purchase"), row(1, "return")})));
  EXPECT_FALSE(history.state().loading);
  EXPECT_EQ(shown(), (QList<qint64>{2, 1}));

  // A refresh shows the rows it had until its answer; the one before it is dropped.
  history.load();
  history.load();
  ASSERT_EQ(asked.size(), 3);
  EXPECT_EQ(shown(), (QList<qint64>{2, 1}));
  EXPECT_TRUE(history.state().loading);
  asked[2].reply(Success(
      activityPurchaseEntries(QList<ActivityPurchaseRow>{row(3, "purchase"), row(2, "purchase"), row(1, "return")})));
  asked[1].reply(Success(activityPurchaseEntries(QList<ActivityPurchaseRow>{row(9, "purchase")})));
  EXPECT_EQ(shown(), (QList<qint64>{3, 2, 1}));
  EXPECT_FALSE(history.state().loading);

  // Another kind: the rows held, filtered, no new read.
  history.setFilter(ActivityFilter::returns);
  EXPECT_EQ(asked.size(), 3);
  EXPECT_EQ(shown(), (QList<qint64>{1}));
  history.setFilter(ActivityFilter::all);
  EXPECT_EQ(shown(), (QList<qint64>{3, 2, 1}));

  // Another search never shows the rows of the last one while it waits, nor a failure's.
  history.setQuery(QStringLiteral("atlas"));
  ASSERT_EQ(asked.size(), 4);
  EXPECT_EQ(asked[3].search, QStringLiteral("atlas"));
  EXPECT_TRUE(shown().isEmpty());
  asked[3].reply(Failure(QStringLiteral("disk")));
  EXPECT_TRUE(history.state().error.has_value());
  EXPECT_FALSE(history.state().loading);
}

// The history reads the stored purchases a page at a time: page after page
// they are the rows of the whole read, each once, whatever the page's size,
// the search or the period. Times are shared, one is missing and one does
// not read; a deleted payment and another store's row never show.
TEST_F(PurchaseHistoryTest, PagesOfTheStoredRowsAreTheWholeReadRowByRow) {
  const qint64 first = 1800000000000000000LL;  // consecutive ids, as one device makes them
  const auto plant = [this](qint64 id, const QString& owner, const QString& kind, const QString& supplier,
                            qint64 total, const QVariant& createdAt) {
    db.run(QStringLiteral("INSERT INTO \"Purchase\" (id, createdById, kind, purchaseNumber, supplierName, totalAmount, "
                          "itemsJson, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, '[]', ?, ?)"),
           {id, owner, kind, QStringLiteral("P-%1").arg(id % 1000), supplier, total, createdAt, createdAt});
  };
  for (int i = 0; i < 30; ++i) {
    // Five days, several rows at one time; a few without milliseconds.
    const QDateTime at(QDate(2026, 3, 10 - i % 5), QTime(8 + i % 3, 0));
    const QString text = i % 7 == 0 ? at.toString(Qt::ISODate) : at.toString(Qt::ISODateWithMs);
    plant(first + i, kOwner, i % 6 == 0 ? QStringLiteral("return") : QStringLiteral("purchase"),
          i % 2 ? QStringLiteral("Atlas") : QStringLiteral("Nour"), 100 + i, text);
  }
  plant((qint64{1} << 53) + 1, kOwner, QStringLiteral("payment"), QStringLiteral("Atlas"), 500,
        QStringLiteral("2026-03-08T08:00:00.000"));
  plant(first + 100, kOwner, QStringLiteral("payment"), QStringLiteral("Atlas"), 0,
        QStringLiteral("2026-03-09T09:00:00.000"));  // deleted
  plant(first + 101, kOwner, QStringLiteral("purchase"), QStringLiteral("Atlas"), 7, QVariant());
  plant(first + 102, kOwner, QStringLiteral("purchase"), QStringLiteral("Nour"), 8, QStringLiteral("not a time"));
  plant(first + 103, QStringLiteral("store-2"), QStringLiteral("purchase"), QStringLiteral("Atlas"), 9,
        QStringLiteral("2026-03-10T10:00:00.000"));
  const QList<Purchase> stored = PurchaseLocalDataSource::accountRowsOrThrow(db, kOwner);

  struct Case {
    std::optional<QString> search;
    int limit;
    std::optional<QDateTime> since;
  } cases[] = {
      {std::nullopt, 1, std::nullopt},
      {std::nullopt, 4, std::nullopt},
      {QStringLiteral("atlas"), 3, std::nullopt},
      {std::nullopt, 2, QDateTime(QDate(2026, 3, 8), QTime(0, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.search.value_or(QString()).toStdString() << ", " << c.limit << " a page");
    QStringList whole;
    for (const ActivityEntry& e : activityPurchaseEntries(activityPurchaseRows(Success(stored), c.search).data()))
      whole << e.key();
    QList<ActivityEntry> paged;
    ActivityPurchasePageQuery q;
    q.limit = c.limit;
    q.since = c.since;
    for (int pages = 0;; ++pages) {
      ASSERT_LT(pages, 100);
      const ActivityPurchasePage page = activityPurchasePageOrThrow(db, kOwner, c.search, q);
      if (pages == 0 && c.since) {
        // A period's rows come in its first page.
        for (const ActivityEntry& e : activityPurchaseEntries(activityPurchaseRows(Success(stored), c.search).data()))
          if (e.time >= *c.since) {
            EXPECT_TRUE(page.entries.contains(e)) << e.key().toStdString();
          }
      } else {
        // Beyond its size a page takes only rows whose time does not read.
        const auto timed = std::count_if(page.entries.begin(), page.entries.end(),
                                         [](const ActivityEntry& e) { return e.time.date().year() > 1970; });
        EXPECT_LE(timed, c.limit);
      }
      paged << page.entries;
      q.offset += page.read;
      if (!page.more) break;
      EXPECT_GT(page.read, 0);
    }
    EXPECT_EQ(q.offset, stored.size());
    QStringList keys;
    for (const ActivityEntry& e : paged) keys << e.key();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << "no row twice";
    std::sort(paged.begin(), paged.end(), [](const ActivityEntry& a, const ActivityEntry& b) {
      return a.time != b.time ? a.time > b.time : a.key() < b.key();
    });
    keys.clear();
    for (const ActivityEntry& e : paged) keys << e.key();
    EXPECT_EQ(keys, whole);
  }
}

// Paged, the history asks only for what it shows: a page that completes no
// day reads on at once and is told as one change, never as an empty list;
// more pages follow the scroll; a refresh reads again as many rows as were
// shown and keeps them shown until its answer, an older answer dropped.
TEST(PurchaseHistoryPages, OnlyTheShownPagesAreReadAndARefreshKeepsThem) {
  QList<ActivityPurchaseRow> rows;
  // Three days of 5, 10 and 5 purchases.
  const int perDay[] = {5, 10, 5};
  qint64 id = (qint64{1} << 53) + 1;
  for (int day = 0; day < 3; ++day) {
    for (int i = 0; i < perDay[day]; ++i) {
      ActivityPurchaseRow r;
      r.id = id++;
      r.total = 100;
      r.createdAt = QDateTime(QDate(2026, 3, 10 - day), QTime(9, i)).toString(Qt::ISODateWithMs);
      rows << r;
    }
  }
  struct Asked {
    ActivityPurchasePageQuery query;
    std::function<void(Result<ActivityPurchasePage>)> reply;
  };
  QList<Asked> asked;
  ActivitySources sources;
  sources.ownerId = [] { return std::optional<QString>(kOwner); };
  sources.transactions = [](const ListQuery&) { return Success(QList<Transaction>()); };
  sources.purchasePageSize = 4;
  sources.purchasePagesLater = [&asked](const QString&, const std::optional<QString>&,
                                        const ActivityPurchasePageQuery& q,
                                        std::function<void(Result<ActivityPurchasePage>)> reply) {
    asked.append({q, std::move(reply)});
  };
  ActivityListNotifier history(sources);
  const auto answer = [&](int i) { asked[i].reply(Success(purchasePageOf(rows, asked[i].query))); };
  const auto shown = [&] { return history.state().entryCount(); };
  QSignalSpy changes(&history, &ActivityListNotifier::changed);
  bool sawEmptyDone = false;  // an empty list told as loaded while more pages follow
  QObject::connect(&history, &ActivityListNotifier::changed, [&] {
    const auto& s = history.state();
    if (s.groups && s.groups->isEmpty() && s.hasMore && !s.loading) sawEmptyDone = true;
  });

  history.load();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].query, (ActivityPurchasePageQuery{0, 4, std::nullopt}));
  changes.clear();
  answer(0);  // four rows of the first day: no day whole yet, the next page is asked at once
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[1].query.offset, 4);
  EXPECT_LE(changes.size(), 1);
  EXPECT_TRUE(history.state().loading);
  answer(1);
  EXPECT_EQ(shown(), 5);  // the first day, the second still held back
  EXPECT_TRUE(history.state().hasMore);
  EXPECT_FALSE(history.state().loading);

  history.loadMore();
  ASSERT_EQ(asked.size(), 3);
  EXPECT_EQ(asked[2].query.offset, 8);
  answer(2);  // twelve read: the second day is not whole, read on
  ASSERT_EQ(asked.size(), 4);
  answer(3);
  EXPECT_EQ(shown(), 15);
  EXPECT_EQ(asked.size(), 4);  // nothing read beyond what is shown and the page after

  EXPECT_FALSE(sawEmptyDone);

  // A refresh reads the 16 rows held again and shows them meanwhile.
  history.load();
  history.load();
  ASSERT_EQ(asked.size(), 6);
  EXPECT_EQ(asked[5].query, (ActivityPurchasePageQuery{0, 16, std::nullopt}));
  EXPECT_EQ(shown(), 15);
  rows.removeFirst();  // a row gone since: the newest answer tells
  answer(5);
  answer(4);
  EXPECT_EQ(shown(), 14);
  EXPECT_FALSE(history.state().loading);
}


// A reload of a busy day read in place while a purchase page is on its way:
// the list shown until then is the one before the reload, so its count says
// nothing of the rows now held. The sales are read a page at a time with the
// purchase pages, down to what the list shows, not the whole day at once on
// the UI thread.
TEST(PurchaseHistoryPages, AReloadReadsNoSalesPastTheListWhileAPurchasePageIsOnItsWay) {
  // A day of 1000 sales in the evening, its purchases in the morning.
  const QDate day(2026, 3, 10);
  QList<Transaction> sales;
  for (int i = 0; i < 1000; ++i) {
    Transaction t;
    t.id = (qint64{1} << 53) + i;
    t.totalAmount = 100;
    t.createdAt = QDateTime(day, QTime(23, 59, 59)).addSecs(-i).toString(Qt::ISODateWithMs);
    sales << t;
  }
  QList<ActivityPurchaseRow> rows;
  for (int i = 0; i < 20; ++i) {
    ActivityPurchaseRow r;
    r.id = (qint64{1} << 54) + i;
    r.total = 100;
    r.createdAt = QDateTime(day, QTime(9, i)).toString(Qt::ISODateWithMs);
    rows << r;
  }
  int salesRead = 0;
  QList<std::function<void()>> answers;
  ActivitySources sources;
  sources.ownerId = [] { return std::optional<QString>(kOwner); };
  sources.transactions = [&](const ListQuery& q) {
    const qsizetype from = std::min<qsizetype>(q.offset.value_or(0), sales.size());
    const QList<Transaction> page = sales.mid(from, q.limit);
    salesRead += int(page.size());
    return Success(page);
  };
  sources.purchasePageSize = 4;
  sources.purchasePagesLater = [&](const QString&, const std::optional<QString>&, const ActivityPurchasePageQuery& q,
                                   std::function<void(Result<ActivityPurchasePage>)> reply) {
    answers.append([&rows, q, reply] { reply(Success(purchasePageOf(rows, q))); });
  };
  ActivityListNotifier history(sources);
  const auto answerAll = [&] {
    for (int i = 0; i < 20 && !answers.isEmpty(); ++i) answers.takeFirst()();
  };
  history.load();
  answerAll();
  ASSERT_FALSE(history.state().loading);
  const int shownFirst = history.state().entryCount();
  const qsizetype heldFirst = history.loadedTransactions().size();
  ASSERT_GT(shownFirst, 0);
  ASSERT_LT(heldFirst, 400);

  salesRead = 0;
  history.load();
  answerAll();
  ASSERT_FALSE(history.state().loading);
  EXPECT_GT(history.state().entryCount(), 0);
  EXPECT_LE(history.loadedTransactions().size(), heldFirst) << "the reload held more than the first load";
  EXPECT_LE(salesRead, 2 * heldFirst) << "sales read past the list";
}

}  // namespace
}  // namespace pos::test
