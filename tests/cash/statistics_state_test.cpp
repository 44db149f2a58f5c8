// The statistics holder: numbered loads, refreshes that fail quietly, and a
// report that never outlives its store account.

#include <gtest/gtest.h>
#include <QSignalSpy>

#include "cash/statistics_notifier.h"

namespace pos {
namespace {

// Keeps every request and its answer callback; the test answers them.
struct FakeRunner {
  struct Call {
    StatisticsLoadRequest request;
    std::function<void(Result<StatisticsReport>)> done;
  };
  QList<Call> calls;
  StatisticsReportRunner runner() {
    return [this](QObject*, const StatisticsLoadRequest& r, std::function<void(Result<StatisticsReport>)> done) {
      calls << Call{r, std::move(done)};
    };
  }
};

StatisticsReport reportWithNet(qint64 gross) {
  StatisticsReport r;
  r.summary.grossSales = gross;
  return r;
}

class StatisticsStateTest : public ::testing::Test {
 protected:
  FakeRunner fake;
  std::optional<QString> account = QStringLiteral("store-1");
  StatisticsNotifier notifier{fake.runner(), [this] { return account; },
                              [] { return QDateTime(QDate(2025, 3, 15), QTime(14, 0)); }};
};

TEST_F(StatisticsStateTest, AnOvertakenLoadIsDroppedAndTheNewestDecides) {
  notifier.selectPeriod(StatisticsPeriod::today);
  notifier.selectPeriod(StatisticsPeriod::week);
  ASSERT_EQ(fake.calls.size(), 2);
  EXPECT_EQ(fake.calls[0].request.period, StatisticsPeriod::today);
  EXPECT_EQ(fake.calls[1].request.accountId, "store-1");
  fake.calls[1].done(Success(reportWithNet(200)));
  fake.calls[0].done(Success(reportWithNet(100)));  // arrives late: dropped
  ASSERT_TRUE(notifier.state().report);
  EXPECT_EQ(notifier.state().report->summary.grossSales, 200);
  EXPECT_FALSE(notifier.state().loading);
  // The period shown again does nothing; custom always reloads.
  notifier.selectPeriod(StatisticsPeriod::week);
  EXPECT_EQ(fake.calls.size(), 2);
  notifier.applyCustomRange(QDate(2025, 3, 1), QDate(2025, 3, 3));
  notifier.selectPeriod(StatisticsPeriod::custom);
  EXPECT_EQ(fake.calls.size(), 4);
  EXPECT_EQ(fake.calls[3].request.customEnd, QDate(2025, 3, 3));
}

TEST_F(StatisticsStateTest, AFailedRefreshKeepsTheReportAndASpinnerLoadShowsTheError) {
  notifier.load();
  fake.calls.last().done(Success(reportWithNet(500)));
  notifier.load(false);
  EXPECT_FALSE(notifier.state().loading);  // the shown report stays without the waiting bar
  fake.calls.last().done(Failure(QStringLiteral("disk I/O error")));
  ASSERT_TRUE(notifier.state().report);
  EXPECT_EQ(notifier.state().report->summary.grossSales, 500);
  // The sentence's key; SQLite's own text went to the log.
  EXPECT_EQ(notifier.state().error, "somethingWentWrongTryLater");
  notifier.load(true);
  EXPECT_TRUE(notifier.state().loading);
  EXPECT_FALSE(notifier.state().error);
}

TEST_F(StatisticsStateTest, AnotherStoreDropsTheReportAndAnyAnswerStillOnItsWay) {
  notifier.load();
  fake.calls.last().done(Success(reportWithNet(900)));
  notifier.load(false);  // still running when the store changes
  QSignalSpy changed(&notifier, &StatisticsNotifier::changed);
  account = QStringLiteral("store-2");
  notifier.accountChanged(account);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(notifier.state().report);
  fake.calls[1].done(Success(reportWithNet(900)));  // the old store's answer
  EXPECT_FALSE(notifier.state().report);
  // Loading for the new store asks for it, and only its answer is kept.
  notifier.load();
  EXPECT_EQ(fake.calls.last().request.accountId, "store-2");
  fake.calls.last().done(Success(reportWithNet(10)));
  EXPECT_EQ(notifier.state().report->summary.grossSales, 10);
  // Without a store account nothing is loaded.
  account.reset();
  const int before = fake.calls.size();
  notifier.load();
  EXPECT_EQ(fake.calls.size(), before);
  EXPECT_EQ(notifier.state().error, "userNotAuthenticated");
}

}  // namespace
}  // namespace pos
