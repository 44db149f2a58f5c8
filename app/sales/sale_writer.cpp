#include "sales/sale_writer.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#include "cloud/cloud_document_store.h"
#include "cloud/cloud_gate.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "customers/customer_account_repository.h"
#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "sales/document_number_service.h"
#include "sales/sale_messages.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"

namespace pos {

// The worker's queue only stores actions beside the rows: it is never
// online, so nothing of it reaches the cloud; the UI thread's queue sends.
class SaleWriterNoCloud : public CloudDocumentStore {
 public:
  Result<DocumentSnapshot> get(const DocumentRef&, ReadSource, CallOptions) override { return Failure(refused()); }
  Result<QuerySnapshot> query(const CloudQuery&, ReadSource, CallOptions) override { return Failure(refused()); }
  Result<Unit> set(const DocumentRef&, const RowMap&, SetMode, CallOptions) override { return Failure(refused()); }
  Result<Unit> update(const DocumentRef&, const RowMap&, CallOptions) override { return Failure(refused()); }
  Result<Unit> remove(const DocumentRef&, CallOptions) override { return Failure(refused()); }
  Result<Unit> commit(const CloudWriteBatch&, CallOptions) override { return Failure(refused()); }
  Result<Unit> runTransaction(const std::function<void(CloudTransaction&)>&, CallOptions) override {
    return Failure(refused());
  }
  std::unique_ptr<ListenerRegistration> listen(const CloudQuery&, SnapshotHandler, ListenErrorHandler) override {
    return nullptr;
  }

 private:
  static Error refused() { return Error::fromMessage(QStringLiteral("the sale writer does not call the cloud")); }
};

struct SaleWriter::Shared {
  struct Pending {
    SaleWriteJob job;
    Done done;
  };
  struct Answer {
    Done done;
    Result<SaleWriteOutcome> result;
  };

  QString filePath;
  std::shared_ptr<const SyncedClock> clock;
  mutable std::mutex mutex;
  std::condition_variable wake;  // a job came, or the writer stops
  std::condition_variable idle;  // a job was written
  std::deque<Pending> jobs;
  std::deque<Answer> answers;
  int writing = 0;  // the job in hand
  bool stop = false;
  // Lives on the writer's thread; the worker posts the answers' delivery to it.
  std::unique_ptr<QObject> receiver = std::make_unique<QObject>();

  // On the writer's thread: the answers written so far, in order.
  void deliver() {
    std::deque<Answer> ready;
    {
      std::lock_guard lock(mutex);
      ready.swap(answers);
    }
    for (auto& a : ready)
      if (a.done) a.done(std::move(a.result));
  }
};

// What lives on the writing thread: the connection and the repositories on it.
class SaleWriter::Worker {
 public:
  explicit Worker(Shared& shared) : shared_(shared) {}

  Result<SaleWriteOutcome> write(const SaleWriteJob& job) {
    if (!db_.isOpen()) {
      const auto opened = open();
      if (opened.isFailure()) return Failure(opened.error());
    }
    actor_ = job.actor;
    db_.logContexts() = job.logContexts;
    stageClock_->setCloudModeActive(job.stageActions);
    // The UI thread may have built the counter's index since the last sale.
    if (!local_->receiptCounterIndexed()) local_->recheckReceiptCounterIndex();
    queue_->forgetHeld();
    QList<QueuedAction> staged;
    TransactionWriteHooks hooks;
    hooks.after = [&](const TransactionModel& stored) {
      if (job.account) {
        SaleAccountUpdate u = *job.account;
        u.ownerId = stored.createdById;
        u.transactionId = stored.id;
        const auto done = UpdateCustomerBalanceAfterSale(*accounts_).updateCustomerBalanceAfterSale(
            u.ownerId, u.customerId, u.notes, u.paidAmount, u.paymentMethod, u.totalAmount, u.transactionId);
        if (done.isFailure()) throw SaleException(SaleError::customerAccountFailed, done.error().toString());
      }
      // The sale's action and the account's, in the order they were stored.
      staged = queue_->held();
    };
    const auto stored = CreateTransaction(repo_).store(job.sale, job.receiptPrefix, hooks);
    queue_->forgetHeld();
    if (stored.isFailure()) return Failure(stored.error());
    flushLog();
    return Success(SaleWriteOutcome{stored.data(), staged});
  }

 private:
  // The commit does not wait for the disk while it holds the file's write
  // lock (every other writer, the till's connection too, would wait as
  // long): the log is flushed here, after it and before the answer. A sale
  // whose flush fails is stored all the same and answered so (the
  // checkpointer's flush follows); selling its cart again would store it twice.
  void flushLog() {
#ifndef Q_OS_WIN
    const QByteArray wal = QFile::encodeName(shared_.filePath + QStringLiteral("-wal"));
    const int fd = ::open(wal.constData(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fdatasync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!flushed) logError(QStringLiteral("SaleWriter: the store file's log was not flushed after a sale"));
#endif
  }

  Result<Unit> open() {
    const auto opened = db_.openWriter(shared_.filePath);
    if (opened.isFailure()) return opened;
#ifndef Q_OS_WIN
    try {
      db_.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    } catch (...) {
      db_.close();
      return Failure(Error::fromCurrentException());
    }
#endif
    const ActorSource actor = [this] { return actor_; };
    local_ = std::make_shared<TransactionLocalDataSource>(db_, actor);
    queueLocal_ = std::make_unique<QueuedActionLocalDataSource>(db_);
    queue_ = std::make_unique<QueuedActionRepositoryImpl>(
        *queueLocal_, noCloud_, [] { return false; }, std::const_pointer_cast<const SyncedClock>(stageClock_));
    CloudGate gate;
    gate.queue = queue_.get();
    gate.clock = shared_.clock;
    repo_ = std::make_shared<TransactionRepositoryImpl>(gate, local_);
    accounts_ = std::make_unique<CustomerAccountRepositoryImpl>(db_, gate, actor);
    return Success();
  }

  Shared& shared_;
  AppDatabase db_;
  SaleWriterNoCloud noCloud_;
  // Stores actions exactly while the sale in hand was made in cloud mode.
  std::shared_ptr<SyncedClock> stageClock_ = std::make_shared<SyncedClock>();
  std::optional<ActorStamp> actor_;
  std::shared_ptr<TransactionLocalDataSource> local_;
  std::unique_ptr<QueuedActionLocalDataSource> queueLocal_;
  std::unique_ptr<QueuedActionRepositoryImpl> queue_;
  std::shared_ptr<TransactionRepositoryImpl> repo_;
  std::unique_ptr<CustomerAccountRepositoryImpl> accounts_;
};

SaleWriter::SaleWriter(QString filePath, std::shared_ptr<const SyncedClock> clock)
    : shared_(std::make_shared<Shared>()) {
  shared_->filePath = std::move(filePath);
  shared_->clock = std::move(clock);
  thread_ = std::thread([s = shared_] {
    Worker worker(*s);
    std::unique_lock lock(s->mutex);
    for (;;) {
      s->wake.wait(lock, [&] { return s->stop || !s->jobs.empty(); });
      if (s->jobs.empty()) break;  // stopping, every sale written
      Shared::Pending next = std::move(s->jobs.front());
      s->jobs.pop_front();
      s->writing = 1;
      lock.unlock();
      Result<SaleWriteOutcome> result = worker.write(next.job);
      if (result.isFailure()) logError(QStringLiteral("SaleWriter: ") + result.error().toString());
      lock.lock();
      s->writing = 0;
      s->answers.push_back({std::move(next.done), std::move(result)});
      // Posted under the lock: the receiver goes only after this thread has ended.
      QObject* to = s->receiver.get();
      QMetaObject::invokeMethod(
          to,
          [weak = std::weak_ptr<Shared>(s)] {
            if (auto alive = weak.lock()) alive->deliver();
          },
          Qt::QueuedConnection);
      s->idle.notify_all();
    }
  });
}

SaleWriter::~SaleWriter() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
  // The answers not delivered yet go with it: their sales are stored.
  shared_->receiver.reset();
  std::lock_guard lock(shared_->mutex);
  shared_->answers.clear();
}

void SaleWriter::write(SaleWriteJob job, Done done) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back({std::move(job), std::move(done)});
  }
  shared_->wake.notify_all();
}

void SaleWriter::finish() {
  {
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [&] { return shared_->jobs.empty() && shared_->writing == 0; });
  }
  shared_->deliver();
}

int SaleWriter::pending() const {
  std::lock_guard lock(shared_->mutex);
  return int(shared_->jobs.size() + shared_->answers.size()) + shared_->writing;
}

SaleWriteJob saleWriteJobOf(Transaction sale, std::optional<SaleAccountUpdate> account,
                            const SalesServices& services) {
  SaleWriteJob job;
  job.sale = std::move(sale);
  job.account = std::move(account);
  job.receiptPrefix = services.numbers->receiptPrefix();
  TransactionLocalDataSource& local = services.transactions->local();
  job.actor = local.currentActor();
  job.logContexts = local.database().logContexts();
  job.stageActions = services.transactions->gate().storesActions();
  return job;
}

}  // namespace pos
