#include "catalog/spreadsheet/product_import_job.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTimer>
#include <atomic>

#include "cloud/cloud_call.h"
#include "data/platform/app_context.h"
#include "data/platform/log.h"
#include "data/platform/threads.h"

namespace pos {
namespace {
// How often the bar shows the rows written.
constexpr int kProgressMs = 30;

struct ReadSheet {
  std::optional<Error> error;
  ProductSheetParse parse;
};
}  // namespace

// Shared by the UI thread and the worker; the worker owns nothing else.
struct ProductImportJob::Writing {
  ProductImportPlan plan;
  ImportWriterSetup setup;
  std::atomic<bool> cancel{false};
  std::atomic<int> written{0};
  int reported = -1;
  QFuture<ImportWriteResult> future;
  QTimer* poll = nullptr;
};

ProductImportJob::ProductImportJob(std::shared_ptr<ProductImportService> service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {}

ProductImportJob::~ProductImportJob() {
  if (!writing_) return;
  writing_->cancel.store(true);
  delete writing_->poll;
  // The worker stops at its next row without anyone waiting for it; if it
  // committed just before the stop, the rows stay and so must their follow-up,
  // which then runs on this thread's event loop.
  QObject* context = QCoreApplication::instance();
  if (!context) {
    service_->afterWrite(writing_->future.result());
    return;
  }
  thenWhileAlive(writing_->future, context,
                 [service = service_](ImportWriteResult result) { service->afterWrite(result); });
}

void ProductImportJob::plan(QByteArray fileBytes, const QString& storeId,
                            std::function<void(Result<ProductImportPlan>)> planned) {
  running_ = true;
  cancelled_ = false;
  planned_ = std::move(planned);
  emit progress(0, 0);
  // The cloud's products, when the check needs them, are read on a cloud
  // worker while the file is read; the check starts once both are in.
  auto cloudRows = std::make_shared<std::optional<Result<QList<ProductModel>>>>();
  auto sheet = std::make_shared<std::optional<ReadSheet>>();
  const int generation = ++planGeneration_;
  auto startChecking = [this, cloudRows, sheet, storeId, generation] {
    if (cancelled_ || generation != planGeneration_ || !sheet->has_value() || !cloudRows->has_value()) return;
    ReadSheet read = std::move(**sheet);
    sheet->reset();
    if (read.error) {
      running_ = false;
      planned_(Failure(*read.error));
      return;
    }
    planner_ = std::make_unique<ImportPlanner>(*service_, std::move(read.parse), storeId);
    if ((*cloudRows)->isSuccess())
      planner_->useCloudProducts((*cloudRows)->data());
    else
      logError(QStringLiteral("Product import: the cloud's products: ") + (*cloudRows)->error().toString());
    cloudRows->reset();
    // Not in this turn: it has taken the sheet already.
    nextCheckSlice();
  };
  if (CloudDocumentStore* store = service_->checksCloud() ? service_->cloudStore() : nullptr) {
    runCloudCall(
        this,
        [store, storeId]() -> Result<QList<ProductModel>> {
          try {
            return ProductImportService::readCloudProducts(*store, storeId);
          } catch (...) {
            return Failure(Error::fromCurrentException());
          }
        },
        [cloudRows, startChecking](const Result<QList<ProductModel>>& rows) {
          *cloudRows = rows;
          startChecking();
        });
  } else {
    *cloudRows = Success(QList<ProductModel>());
  }
  auto* watcher = new QFutureWatcher<ReadSheet>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [watcher, sheet, startChecking] {
    watcher->deleteLater();
    // Taken, not copied: a copy would share the rows, and the planner's
    // first change would then copy all of them on this thread.
    *sheet = watcher->future().takeResult();
    startChecking();
  });
  watcher->setFuture(runOnWorkPool([bytes = std::move(fileBytes), storeId] {
    ReadSheet out;
    Result<ProductSheetParse> read = ProductImportService::readFile(bytes, storeId);
    if (read.isFailure())
      out.error = read.error();
    else
      out.parse = std::move(read.data());
    return out;
  }));
}

void ProductImportJob::checkSlice() {
  if (cancelled_ || !planner_) return;
  QElapsedTimer clock;
  clock.start();
  // The clock is read after every row (a row's check is tens of
  // microseconds, the clock's read well under one).
  const bool done = planner_->stepUntil([&clock] { return clock.nsecsElapsed() >= qint64(kSliceMs) * 1000000; });
  emit progress(planner_->checked(), planner_->total());
  if (!done) {
    nextCheckSlice();
    return;
  }
  QTimer::singleShot(0, this, [this] {
    if (!planner_) return;
    ProductImportPlan plan = planner_->finish();
    // The planner's tables (every row and code of the file) are freed on a
    // worker: at 10,000 rows that alone took most of a frame here.
    workPool().start([planner = std::shared_ptr<ImportPlanner>(std::move(planner_))] {});
    running_ = false;
    planned_(Success(std::move(plan)));
  });
}

void ProductImportJob::nextCheckSlice() {
  // From a zero timer, not a posted call: the loop runs the timers that are
  // due (a frame's, a push answer's) before it, where a chain of posted calls
  // ran two slices or more between them.
  if (!nextSlice_) {
    nextSlice_ = new QTimer(this);
    nextSlice_->setSingleShot(true);
    nextSlice_->setInterval(0);
    connect(nextSlice_, &QTimer::timeout, this, &ProductImportJob::checkSlice);
  }
  nextSlice_->start();
}

void ProductImportJob::apply(ProductImportPlan plan, bool isOwner, std::function<void(ImportSummary, bool)> done) {
  running_ = true;
  cancelled_ = false;
  done_ = std::move(done);
  auto writing = std::make_shared<Writing>();
  writing->plan = std::move(plan);
  writing->setup = service_->writerSetup(isOwner);
  writing_ = writing;
  emit progress(0, writing->plan.rows.size());
  writing->future = runLongWrite([writing] {
    return ImportWriter(writing->plan, writing->setup)
        .run([writing] { return writing->cancel.load(); }, [writing](int rows) { writing->written.store(rows); });
  });
  // The bar follows the worker at a frame's pace.
  writing->poll = new QTimer(this);
  writing->poll->setInterval(kProgressMs);
  connect(writing->poll, &QTimer::timeout, this, &ProductImportJob::reportWritten);
  writing->poll->start();
  auto* watcher = new QFutureWatcher<ImportWriteResult>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, writing] {
    watcher->deleteLater();
    if (writing_ == writing) finishWriting();
  });
  watcher->setFuture(writing->future);
}

void ProductImportJob::reportWritten() {
  if (!writing_) return;
  const int rows = writing_->written.load();
  if (rows == writing_->reported) return;
  writing_->reported = rows;
  emit progress(rows, writing_->plan.rows.size());
}

void ProductImportJob::finishWriting() {
  std::shared_ptr<Writing> writing = std::move(writing_);
  delete writing->poll;
  const ImportWriteResult result = writing->future.result();
  const qsizetype total = writing->plan.rows.size();
  // The written plan (every row with its stored product) is freed on a
  // worker: at 10,000 rows that alone took more than a frame here.
  workPool().start([plan = std::move(writing->plan)] {});
  service_->afterWrite(result);
  if (result.committed && writing->reported != int(total)) emit progress(total, total);
  running_ = false;
  auto done = std::move(done_);
  if (done) done(result.cancelled ? ImportSummary{} : result.summary, result.cancelled);
}

void ProductImportJob::cancel() {
  if (!running_) return;
  cancelled_ = true;
  planner_.reset();
  if (writing_) {
    // The worker looks at the flag before each row and before the commit;
    // done() follows when it has stopped.
    writing_->cancel.store(true);
    return;
  }
  running_ = false;
}

}  // namespace pos
