// A device pushes sales while a product import holds the store PC's file:
// the push is refused as "busy" and nothing of it is acknowledged, the
// import ends (cancelled, a failing row, or committed), and the device's next
// round brings every sale to the host exactly once.

#include "sync_fixture.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

#include "catalog/spreadsheet/product_import_service.h"
#include "lan/lan_error.h"

namespace pos::test {
namespace {

constexpr int kImportRows = 400;
constexpr int kHoldAtRow = 100;  // the import stops here until the device has pushed
constexpr int kFailingRow = 300;

ProductImportPlan importPlan() {
  ProductImportPlan plan;
  for (int i = 0; i < kImportRows; ++i) {
    Product p;
    p.createdById = kStore;
    p.name = QStringLiteral("Imported %1").arg(i);
    p.barcode = QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0'));
    p.stock = 1 + i % 5;
    p.price = 100 + i;
    plan.rows << PlannedImportRow{i + 2, p, std::nullopt};
  }
  return plan;
}

TEST(ImportWhilePushing, EveryPushedSaleReachesTheHostOnceWhateverTheImportDoes) {
  enum class End { cancelled, failingRow, committed };
  struct Case {
    const char* name;
    End end;
  };
  for (const Case& c : {Case{"import cancelled", End::cancelled}, Case{"a failing import row", End::failingRow},
                        Case{"import committed", End::committed}}) {
    SCOPED_TRACE(c.name);
    HostSite host;
    host.addProduct(1, QStringLiteral("Tea"), 50);
    DeviceSite device(QStringLiteral("A"), host, QStringLiteral("token-a"));
    ASSERT_TRUE(device.sync().isSuccess());
    if (c.end == End::failingRow)
      host.run(QStringLiteral("CREATE TRIGGER refuse_row BEFORE INSERT ON Product WHEN NEW.name = 'Imported %1' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                   .arg(kFailingRow));

    // The import, on a worker, stops at a row and waits with its rows unwritten.
    const ProductImportPlan plan = importPlan();
    ImportWriterSetup setup;
    setup.filePath = host.db.filePath();
    setup.rowLabel = QStringLiteral("Row");
    std::atomic<int> rowsAsked{0};
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    auto cancelled = [&] {
      if (++rowsAsked == kHoldAtRow) {
        holding = true;
        while (!release) QThread::msleep(1);
      }
      return c.end == End::cancelled && release.load();
    };
    QFuture<ImportWriteResult> import = QtConcurrent::run([&] { return ImportWriter(plan, setup).run(cancelled); });
    QElapsedTimer waited;
    waited.start();
    while (!holding && waited.elapsed() < 20000) QThread::msleep(1);
    ASSERT_TRUE(holding.load());

    // Sales on the device, pushed while the import holds the file.
    ASSERT_NO_FATAL_FAILURE(pushSalesWhileTheHostIsHeld(host, device));

    release = true;
    const ImportWriteResult result = await(import, 60000);
    EXPECT_EQ(result.committed, c.end == End::committed);
    EXPECT_EQ(result.cancelled, c.end == End::cancelled);
    if (c.end == End::failingRow) {
      EXPECT_TRUE(result.summary.failure.contains(QString::number(kFailingRow + 2)))
          << result.summary.failure.toStdString();
    }

    // The device's next round.
    ASSERT_NO_FATAL_FAILURE(salesArriveOnceOnTheNextRound(host, device, c.end == End::committed ? kImportRows : 0));
    // Once more: nothing is sent twice, and both sides hold the same rows.
    ASSERT_TRUE(device.sync().isSuccess());
    EXPECT_EQ(device.syncedRows(), host.syncedRows());
  }
}

}  // namespace
}  // namespace pos::test
