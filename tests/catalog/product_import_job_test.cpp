// The import job: a big file is read on a worker, checked in slices on the UI
// thread and written on a worker over its own connection, one transaction for
// all of it.

#include "catalog_fixture.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <optional>

#include "catalog/spreadsheet/product_import_job.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "support/screen_support.h"

using namespace pos;
using namespace pos::test;

namespace {

constexpr int kRows = 10000;

QByteArray bigFile() {
  static const QByteArray bytes = [] {
    QList<Product> products;
    for (int i = 0; i < kRows; ++i) {
      Product p;
      p.name = QStringLiteral("Produit %1").arg(i);
      p.barcode = QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0'));
      p.stock = 1 + i % 50;
      p.price = 100 + i % 900;
      p.purchasePrice = 80;
      p.semiWholesalePrice = 95;
      p.wholesalePrice = 90;
      p.retailUnit = QStringLiteral("piece");
      p.wholesaleUnit = QStringLiteral("carton");
      p.wholesaleQuantity = 12;
      products << p;
    }
    return encodeXlsxWorkbook(productsToWorkbook(products)).data();
  }();
  return bytes;
}

class ImportJob : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    online = false;
    CloudGate g;
    g.isConnected = [this] { return online; };
    g.queue = queue.get();
    service = std::make_shared<ProductImportService>(
        db, g, productLocal, std::make_shared<StockMovementLocalDataSource>(db), [](const QString& k) { return k; });
    // A store with products already: one of them is in the file.
    create(product(QStringLiteral("Ancien"), QStringLiteral("6130000000007"), 4));
    create(product(QStringLiteral("Autre"), QStringLiteral("999"), 2));
  }

  // Everything an import may change, to compare before and after.
  QString storeState() {
    QStringList parts;
    for (const char* sql :
         {"SELECT COUNT(*) AS n FROM Product", "SELECT COALESCE(SUM(stock * 7 + price), 0) AS n FROM Product",
          "SELECT COUNT(*) AS n FROM StockMovement", "SELECT COUNT(*) AS n FROM QueuedAction"})
      parts << QString::number(count(QString::fromLatin1(sql)));
    parts << db.selectOne(QStringLiteral("SELECT group_concat(name || updatedAt) AS t FROM Product"))
                 ->value(QStringLiteral("t"))
                 .toString();
    return parts.join(QLatin1Char('|'));
  }

  ProductImportPlan planOf(ProductImportJob& job, const QByteArray& bytes) {
    std::optional<Result<ProductImportPlan>> planned;
    job.plan(bytes, kOwner, [&](Result<ProductImportPlan> p) { planned = std::move(p); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return planned.has_value(); }, 60000));
    if (!planned || planned->isFailure()) return {};
    return planned->data();
  }

  std::shared_ptr<ProductImportService> service;
};

TEST_F(ImportJob, TenThousandRowsImportWhileTheUiThreadKeepsTicking) {
  ProductImportJob job(service);
  QList<QPair<qint64, qint64>> steps;
  QObject::connect(&job, &ProductImportJob::progress, [&](qint64 d, qint64 t) { steps << qMakePair(d, t); });

  const QByteArray file = bigFile();
  // The UI thread's clock: the longest wait between two ticks.
  QElapsedTimer sinceTick;
  qint64 longestGap = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
  sinceTick.start();
  ticker.start();
  QElapsedTimer whole;
  whole.start();

  const qsizetype queuedBefore = queued().size();
  const ProductImportPlan plan = planOf(job, file);
  ASSERT_TRUE(plan.ok()) << importProblemKey(plan.problem.value_or(ImportProblem::corruptedFile)).toStdString();
  ASSERT_EQ(plan.rows.size(), kRows);
  std::optional<ImportSummary> summary;
  bool cancelled = true;
  job.apply(plan, true, [&](ImportSummary s, bool c) {
    summary = s;
    cancelled = c;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return summary.has_value(); }, 300000));
  ticker.stop();
  const qint64 wholeMs = whole.elapsed();

  EXPECT_FALSE(cancelled);
  EXPECT_TRUE(summary->failure.isEmpty()) << summary->failure.toStdString();
  EXPECT_EQ(summary->added, kRows - 1);
  EXPECT_EQ(summary->updated, 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), kRows + 1);
  EXPECT_EQ(count("SELECT stock AS n FROM Product WHERE barcode = '6130000000007'"), 4) << "an update keeps the stock";
  EXPECT_EQ(queued().size() - queuedBefore, kRows) << "every write queued for the cloud";
  EXPECT_FALSE(db.inTransaction());
  // The checks come in slices of a few ms, the writes never hold it. The sanitizers and a loaded
  // machine slow every slice several times over; an import that held the
  // thread would hold it for its whole length, so a tenth of that still fails.
#if defined(__SANITIZE_ADDRESS__)
  constexpr qint64 kLongestAllowedGap = 1000;
#else
  constexpr qint64 kLongestAllowedGap = 100;
#endif
  EXPECT_LE(longestGap, std::max(kLongestAllowedGap, wholeMs / 10))
      << "the UI thread was held for " << longestGap << " ms of " << wholeMs << " ms";

  // The bar: busy while reading, then rows checked and rows written, rising.
  ASSERT_GE(steps.size(), 4);
  EXPECT_EQ(steps.first(), qMakePair(qint64(0), qint64(0)));
  EXPECT_EQ(steps.last(), qMakePair(qint64(kRows), qint64(kRows)));
  int writing = 0;
  for (int i = 1; i < steps.size(); ++i)
    if (steps[i].first < steps[i - 1].first) ++writing;  // checking ends, writing starts again from 0
  EXPECT_EQ(writing, 1);
}

TEST_F(ImportJob, TheLoopsTimersRunBetweenTwoSlicesOfTheCheck) {
  // In a running event loop, as the program waits: a timer that is due when
  // a slice ends runs before the next slice, so no frame waits for two.
  ProductImportJob job(service);
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  int ticks = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  int slices = 0;
  int ticksAtLastSlice = -1;
  QElapsedTimer sinceSlice;
  QList<int> slicesWithoutTick;
  std::optional<Result<ProductImportPlan>> planned;
  QObject::connect(&job, &ProductImportJob::progress, [&](qint64, qint64 total) {
    if (total == 0 || planned) return;  // reading the file; writing
    ++slices;
    // The ticker was due only if a whole interval and more passed.
    if (ticks == ticksAtLastSlice && sinceSlice.isValid() && sinceSlice.elapsed() >= 3) slicesWithoutTick << slices;
    ticksAtLastSlice = ticks;
    sinceSlice.restart();
  });
  QEventLoop loop;
  job.plan(bigFile(), kOwner, [&](Result<ProductImportPlan> p) {
    planned = std::move(p);
    loop.quit();
  });
  ticker.start();
  QTimer::singleShot(300000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_TRUE(planned.has_value());
  ASSERT_TRUE(planned->isSuccess());
  EXPECT_EQ(planned->data().rows.size(), kRows);
  ASSERT_GE(slices, 3);
  EXPECT_TRUE(slicesWithoutTick.isEmpty()) << slicesWithoutTick.size() << " of " << slices
                                           << " slices began with a due timer still waiting";
}

TEST_F(ImportJob, AnImportThatEndsEarlyLeavesTheStoreAsBefore) {
  enum class End { cancelHalfWay, failingRow, screenClosed, cancelWhileReading };
  struct Case {
    const char* name;
    End end;
  };
  for (const Case& c :
       {Case{"cancel half-way", End::cancelHalfWay}, Case{"a failing row", End::failingRow},
        Case{"job destroyed half-way", End::screenClosed}, Case{"cancel while reading", End::cancelWhileReading}}) {
    SCOPED_TRACE(c.name);
    const QString before = storeState();
    if (c.end == End::failingRow)
      db.run(
          QStringLiteral("CREATE TRIGGER refuse_row BEFORE INSERT ON Product WHEN NEW.name = 'Produit 9000' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    auto job = std::make_unique<ProductImportJob>(service);
    std::optional<ImportSummary> summary;
    bool cancelled = false;
    if (c.end == End::cancelWhileReading) {
      bool planned = false;
      job->plan(bigFile(), kOwner, [&](Result<ProductImportPlan>) { planned = true; });
      QPointer<QFutureWatcherBase> reading(job->findChild<QFutureWatcherBase*>());
      ASSERT_TRUE(reading);
      job->cancel();
      EXPECT_FALSE(job->isRunning());
      // The known point: the file's read on its worker ended and its answer was handled.
      ASSERT_TRUE(test::waitUntil([&] { return !reading; }, 30000));
      test::runPosted();
      EXPECT_FALSE(planned) << "no answer after cancel";
      EXPECT_EQ(storeState(), before);
      continue;
    }
    const ProductImportPlan plan = planOf(*job, bigFile());
    ASSERT_EQ(plan.rows.size(), kRows);
    bool halfWay = false;
    QObject::connect(job.get(), &ProductImportJob::progress, [&](qint64 done, qint64 total) {
      if (total == kRows && done >= kRows / 2 && done < kRows) halfWay = true;
    });
    job->apply(plan, true, [&](ImportSummary s, bool cancel) {
      summary = s;
      cancelled = cancel;
    });
    if (c.end == End::failingRow) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return summary.has_value(); }, 120000));
      EXPECT_FALSE(cancelled);
      EXPECT_TRUE(summary->failure.contains(QStringLiteral("9002"))) << summary->failure.toStdString();
      EXPECT_EQ(summary->added, 0);
      EXPECT_EQ(summary->failed, kRows);
      db.run(QStringLiteral("DROP TRIGGER refuse_row"));
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return halfWay; }, 120000));
      // The worker's rows are its own until the commit: the program's
      // connection neither sees them nor can add to them.
      EXPECT_EQ(storeState(), before) << "an unfinished import is seen by nobody";
      EXPECT_THROW(db.run(QStringLiteral("UPDATE Product SET price = price + 1")), DatabaseException)
          << "another writer is refused while the import holds the file";
      if (c.end == End::cancelHalfWay) {
        job->cancel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return summary.has_value(); }, 10000));
        EXPECT_TRUE(cancelled);
      } else {
        job.reset();
        EXPECT_FALSE(summary.has_value());
        // The worker stops on its own; the file is free once it has rolled back.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
              try {
                db.run(QStringLiteral("UPDATE Product SET price = price WHERE 0"));
                return true;
              } catch (const DatabaseException&) {
                return false;
              }
            },
            10000));
      }
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(storeState(), before);
  }
  // The connection is free again: a small import goes through whole.
  ProductImportJob job(service);
  SpreadsheetWorkbook small = productImportTemplate();
  small.sheets().first().setCell(2, 0, SpreadsheetCell::ofText(QStringLiteral("Thé")));
  const ProductImportPlan plan = planOf(job, encodeXlsxWorkbook(small).data());
  ASSERT_EQ(plan.rows.size(), 2);
  std::optional<ImportSummary> summary;
  job.apply(plan, true, [&](ImportSummary s, bool) { summary = s; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return summary.has_value(); }, 10000));
  EXPECT_EQ(summary->added, 2);
}

}  // namespace
