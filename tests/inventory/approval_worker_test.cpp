// The review's approval runs on a worker through the one-writer contract: the
// event loop turns while it writes, it answers later, and a cancelled one
// writes nothing.

#include "inventory_fixture.h"

#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "data/db/app_database.h"
#include "data/platform/threads.h"
#include "inventory/inventory_errors.h"
#include "inventory/inventory_notifiers.h"
#include "inventory/inventory_repository.h"

namespace pos::test {
namespace {

class ApprovalWorkerTest : public InventoryFixture {
 protected:
  static constexpr int kLines = 300;

  void SetUp() override {
    InventoryFixture::SetUp();
    count = newCount();
    db.transaction([&] {
      for (int i = 0; i < kLines; ++i) {
        ids << addProduct(QStringLiteral("Product %1").arg(i), 10, 40);
        save(count, ids.last(), i % 9);  // never 10: every line changes its stock
      }
    });
    ports.repository = std::make_shared<InventoryRepositoryImpl>(local);
  }

  // The worker cannot take the file while the UI connection holds a write:
  // the approval is surely still running while the test looks.
  void holdTheFile() { db.exec(QStringLiteral("BEGIN IMMEDIATE")); }
  void releaseTheFile() { db.exec(QStringLiteral("COMMIT")); }

  qint64 count = 0;
  QList<qint64> ids;
  InventoryPorts ports;
};

TEST_F(ApprovalWorkerTest, ApprovesWhileTheEventLoopTurnsAndAnswersLater) {
  CountReviewNotifier notifier(ports, count);
  int ticks = 0;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  std::optional<Result<int>> answer;
  holdTheFile();
  ASSERT_TRUE(notifier.approve([&](const Result<int>& r) { answer = r; }));
  EXPECT_TRUE(notifier.state().approving);
  EXPECT_TRUE(notifier.state().busy);
  EXPECT_FALSE(notifier.approve()) << "one approval at a time";
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 5000));
  EXPECT_FALSE(answer) << "the answer comes after the write, not in the call";
  releaseTheFile();
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
  ASSERT_TRUE(answer->isSuccess()) << answer->error().toString().toStdString();
  EXPECT_EQ(answer->data(), kLines);
  EXPECT_FALSE(notifier.state().approving);
  EXPECT_FALSE(notifier.state().busy);
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(stockOf(ids[i]), i % 9) << "product " << i;
  EXPECT_EQ(rows(QStringLiteral("StockMovement")), kLines);
  EXPECT_EQ(repo.getCount(count).valueOr(std::nullopt)->status, QStringLiteral("approved"));
  EXPECT_EQ(repo.getCount(count).valueOr(std::nullopt)->approvedByName.value_or(QString()),
            QStringLiteral("Samir • Till A"))
      << "the approver is read on the UI thread and stamped by the worker";
  // Every movement carries the one time of the approval, the count's own.
  const auto times = db.select(QStringLiteral("SELECT DISTINCT createdAt FROM StockMovement"));
  ASSERT_EQ(times.size(), 1);
  EXPECT_EQ(times[0].value("createdAt").toString(),
            repo.getCount(count).valueOr(std::nullopt)->approvedAt.value_or(QString()));
  EXPECT_FALSE(notifier.state().review->lines.isEmpty());
}

TEST_F(ApprovalWorkerTest, ACancelledApprovalWritesNothing) {
  CountReviewNotifier notifier(ports, count);
  std::optional<Result<int>> answer;
  holdTheFile();
  ASSERT_TRUE(notifier.approve([&](const Result<int>& r) { answer = r; }));
  notifier.cancelApproval();
  releaseTheFile();
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
  ASSERT_TRUE(answer->isFailure());
  EXPECT_TRUE(answer->error().is(InventoryError::cancelled)) << answer->error().toString().toStdString();
  for (qint64 id : ids) ASSERT_EQ(stockOf(id), 10);
  EXPECT_EQ(rows(QStringLiteral("StockMovement")), 0);
  EXPECT_EQ(repo.getCount(count).valueOr(std::nullopt)->status, QStringLiteral("open"));
  EXPECT_FALSE(notifier.state().approving);
  // The count can still be approved afterwards.
  answer.reset();
  ASSERT_TRUE(notifier.approve([&](const Result<int>& r) { answer = r; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
  EXPECT_EQ(answer->valueOr(-1), kLines);
}

TEST_F(ApprovalWorkerTest, LeavingThePageMidApprovalRollsItBack) {
  {
    CountReviewNotifier notifier(ports, count);
    holdTheFile();
    ASSERT_TRUE(notifier.approve());
  }
  // Let go only once the page is gone: the approval, still waiting for the
  // file, cannot have finished before it.
  releaseTheFile();
  for (qint64 id : ids) ASSERT_EQ(stockOf(id), 10);
  EXPECT_EQ(repo.getCount(count).valueOr(std::nullopt)->status, QStringLiteral("open"));
  // The file is free again for the UI connection's writes once the worker
  // has rolled back (on its own thread, after the page went). Waiting for the
  // file alone is not enough: the worker may not have taken it yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return longWritePool().activeThreadCount() == 0; }, 20000));
  EXPECT_FALSE(LongWrite::holds(db.filePath()));
  EXPECT_TRUE(repo.saveCountLine(false, count, ids[0], 3, kOwner).isSuccess());
}

}  // namespace
}  // namespace pos::test
