#pragma once
// A product import that never blocks the UI thread for long: the file is
// decoded and read on a worker (QtConcurrent), the cloud's products (when the
// check needs them, ProductImportService::checksCloud) on a cloud worker
// meanwhile; its rows are checked on the UI thread a short slice at a time
// between events, then written on a worker over a connection of its own in
// one transaction from the first row to the last: cancel() or a failing row
// leaves the store as it was (a product the check copied from the cloud
// stays, as the pulls would have brought it). Until the commit nothing of it
// is seen by, or mixed with, the program's other writes. The queued cloud
// actions go afterwards through the queue's sender, off the UI thread.
//
// Threads (data/platform/threads.h): a UI-thread object; the sheet is read on
// the work pool and written as a long write. cancel() and destroying the job
// while it writes stop the writer at its next row and wait for its rollback.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "catalog/spreadsheet/product_import_service.h"
#include "data/result.h"

class QTimer;

namespace pos {

class ProductImportJob : public QObject {
  Q_OBJECT
 public:
  // How long one slice of checking may hold the UI thread: a slice stops at
  // the first row that ends past it, and leaves most of a frame to the rest
  // of the turn (painting, the screen's answer to the progress).
  static constexpr int kSliceMs = 4;

  explicit ProductImportJob(std::shared_ptr<ProductImportService> service, QObject* parent = nullptr);
  ~ProductImportJob() override;

  // Reads the file for storeId and checks its rows; planned() gets the plan
  // (errors of the sheet are in the plan) or the decoding error. Not called
  // after cancel().
  void plan(QByteArray fileBytes, const QString& storeId, std::function<void(Result<ProductImportPlan>)> planned);
  // Writes the plan's rows; done() gets the summary. After cancel() the
  // summary is empty and cancelled is true; nothing stays written.
  void apply(ProductImportPlan plan, bool isOwner, std::function<void(ImportSummary, bool cancelled)> done);
  // Stops the job without waiting: rows already written are rolled back, and
  // a write under way answers done() once its worker has stopped.
  void cancel();
  bool isRunning() const { return running_; }

 signals:
  // Rows checked or written of the total; total 0 while the file is read.
  void progress(qint64 done, qint64 total);

 private:
  struct Writing;
  void checkSlice();
  void nextCheckSlice();
  void reportWritten();
  void finishWriting();

  std::shared_ptr<ProductImportService> service_;
  std::unique_ptr<ImportPlanner> planner_;
  std::function<void(Result<ProductImportPlan>)> planned_;
  QTimer* nextSlice_ = nullptr;  // the next slice, made at the first
  std::shared_ptr<Writing> writing_;
  std::function<void(ImportSummary, bool)> done_;
  bool running_ = false;
  bool cancelled_ = false;
  int planGeneration_ = 0;  // a later plan() drops an earlier one's answers
};

}  // namespace pos
