#include "catalog/spreadsheet/product_import_job.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace pos {
namespace {
// Rows between two looks at the clock.
constexpr int kRowsPerStep = 25;

struct ReadSheet {
  std::optional<Error> error;
  ProductSheetParse parse;
};
}  // namespace

ProductImportJob::ProductImportJob(std::shared_ptr<ProductImportService> service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {}

ProductImportJob::~ProductImportJob() {
  if (writer_) writer_->cancel();
}

void ProductImportJob::plan(QByteArray fileBytes, const QString& storeId,
                            std::function<void(Result<ProductImportPlan>)> planned) {
  running_ = true;
  cancelled_ = false;
  planned_ = std::move(planned);
  emit progress(0, 0);
  auto* watcher = new QFutureWatcher<ReadSheet>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, storeId] {
    watcher->deleteLater();
    if (cancelled_) return;
    ReadSheet read = watcher->result();
    if (read.error) {
      running_ = false;
      planned_(Failure(*read.error));
      return;
    }
    planner_ = std::make_unique<ImportPlanner>(*service_, std::move(read.parse), storeId);
    checkSlice();
  });
  watcher->setFuture(QtConcurrent::run([bytes = std::move(fileBytes), storeId] {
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
  bool done = false;
  while (!done && clock.elapsed() < kSliceMs) done = planner_->step(kRowsPerStep);
  emit progress(planner_->checked(), planner_->total());
  if (!done) {
    QTimer::singleShot(0, this, &ProductImportJob::checkSlice);
    return;
  }
  QTimer::singleShot(0, this, [this] {
    if (!planner_) return;
    ProductImportPlan plan = planner_->finish();
    planner_.reset();
    running_ = false;
    planned_(Success(std::move(plan)));
  });
}

void ProductImportJob::apply(ProductImportPlan plan, bool isOwner, std::function<void(ImportSummary, bool)> done) {
  running_ = true;
  cancelled_ = false;
  plan_ = std::move(plan);
  done_ = std::move(done);
  writer_ = std::make_unique<ImportWriter>(*service_, plan_, isOwner);
  emit progress(0, writer_->total());
  QTimer::singleShot(0, this, &ProductImportJob::writeSlice);
}

void ProductImportJob::writeSlice() {
  if (cancelled_ || !writer_) return;
  QElapsedTimer clock;
  clock.start();
  bool done = false;
  while (!done && clock.elapsed() < kSliceMs) done = writer_->step(kRowsPerStep);
  emit progress(writer_->written(), writer_->total());
  if (!done) {
    QTimer::singleShot(0, this, &ProductImportJob::writeSlice);
    return;
  }
  // The commit's flush gets an event turn of its own.
  QTimer::singleShot(0, this, [this] {
    if (writer_) finishWriting(false);
  });
}

void ProductImportJob::finishWriting(bool cancelled) {
  std::unique_ptr<ImportWriter> writer = std::move(writer_);
  ImportSummary summary;
  if (cancelled)
    writer->cancel();
  else
    summary = writer->finish();
  running_ = false;
  plan_ = {};
  auto done = std::move(done_);
  if (done) done(summary, cancelled);
}

void ProductImportJob::cancel() {
  if (!running_) return;
  cancelled_ = true;
  planner_.reset();
  if (writer_) {
    finishWriting(true);
    return;
  }
  running_ = false;
}

}  // namespace pos
