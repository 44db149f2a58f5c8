// A device pushes sales while a store file import holds the store PC's file:
// the push is refused as "busy" and nothing of it is acknowledged, the import
// ends (cancelled, a failing row, or committed), and after the device's next
// round every pushed sale is on the host exactly once.

#include "sync_fixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

#include "lan/lan_error.h"
#include "sync/store_data/store_data_service.h"
#include "sync/store_data/store_export_file.h"
#include "sync/store_data/store_import_runner.h"

namespace pos::test {
namespace {

// More than one progress step (every 2048 rows), so the import holds with
// rows written and rows still to come.
constexpr int kFileProducts = 2500;
constexpr qint64 kFirstFileId = 1'000'000;
constexpr int kFailingProduct = 2400;

// A file of the same store made on another installation: its products are
// new to the host, so the import writes them all.
QByteArray storeFileOfProducts() {
  Site other(QStringLiteral("other"));
  other.db.transaction([&] {
    for (int i = 0; i < kFileProducts; ++i)
      other.addProduct(kFirstFileId + i, QStringLiteral("Imported %1").arg(i), 1 + i % 5);
  });
  return StoreDataService::exportStoreFile(other.db, {StoreDataPart::products}, kStore, std::nullopt);
}

TEST(StoreImportWhilePushing, EveryPushedSaleReachesTheHostOnceWhateverTheImportDoes) {
  enum class End { cancelled, failingRow, committed };
  struct Case {
    const char* name;
    End end;
  };
  const QByteArray file = storeFileOfProducts();
  const StoreFileSummary summary = readStoreFile(storeFileSourceOf(file), nullptr);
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
                   .arg(kFailingProduct));

    StoreImportRequest request;
    request.fileStoreId = kStore;
    request.storeId = kStore;
    request.parts = {StoreDataPart::products};
    for (const QString& table : StoreDataService::importTableOrder(request.parts))
      request.totalRows += summary.rowsOf(table);

    // The import, on the runner's worker, stops at its first progress step
    // with rows written and waits there. What the worker touches outlives
    // this case even when a check below ends it early.
    struct Shared {
      std::atomic<bool> holding{false};
      std::atomic<bool> release{false};
      std::optional<Result<StoreImportOutcome>> answer;
    };
    auto shared = std::make_shared<Shared>();
    struct ReleaseOnExit {
      std::shared_ptr<Shared> s;
      ~ReleaseOnExit() { s->release = true; }
    } releaseOnExit{shared};
    auto* runner = new StoreImportRunner(
        host.db.filePath(),
        [shared, file, request](AppDatabase& db, const StoreWorkProgress& progress) {
          return StoreDataService::importStoreFile(db, storeFileSourceOf(file), request,
                                                   [&](qint64 done, qint64 total) {
                                                     if (!shared->holding.exchange(true))
                                                       while (!shared->release) QThread::msleep(1);
                                                     return progress(done, total);
                                                   });
        },
        [shared](Result<StoreImportOutcome> r) { shared->answer = std::move(r); });
    QElapsedTimer waited;
    waited.start();
    while (!shared->holding && waited.elapsed() < 20000) QThread::msleep(1);
    ASSERT_TRUE(shared->holding.load());

    // Sales on the device, pushed while the import holds the file.
    ASSERT_NO_FATAL_FAILURE(pushSalesWhileTheHostIsHeld(host, device));

    if (c.end == End::cancelled) runner->cancel();
    shared->release = true;
    QElapsedTimer ending;
    ending.start();
    while (!shared->answer && ending.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(shared->answer.has_value());
    const Result<StoreImportOutcome>& answer = *shared->answer;
    EXPECT_EQ(answer.isSuccess(), c.end == End::committed);
    if (c.end == End::cancelled) {
      ASSERT_TRUE(answer.isFailure());
      EXPECT_TRUE(StoreImportRunner::isCancelled(answer.error())) << answer.error().toString().toStdString();
    }

    // The device's next round.
    ASSERT_NO_FATAL_FAILURE(salesArriveOnceOnTheNextRound(host, device, c.end == End::committed ? kFileProducts : 0));
  }
}

}  // namespace
}  // namespace pos::test
