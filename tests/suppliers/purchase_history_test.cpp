// The sales history lists purchases, returns to suppliers and supplier
// payments from the suppliers' link, searched like the purchases list.

#include "data/platform/clock.h"
#include "sales/screens/activity_list_notifier.h"
#include "shell/scope/app_scope.h"
#include "suppliers/wiring/purchase_activity_link.h"
#include "suppliers_fixture.h"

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

}  // namespace
}  // namespace pos::test
