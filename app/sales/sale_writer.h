#pragma once
// The till's sale writes, retail and wholesale, off the UI thread: a thread
// of its own with one writing connection on the store file
// (AppDatabase::openWriter). The sales are written one at a time in the
// order they were handed over, each as the
// in-place write does it: its receipt number, rows, stock and movements, the
// queued cloud actions and the customer's account in ONE transaction
// (TransactionRepositoryImpl::createTransaction). Its commit does not hold the
// file's write lock while the disk flushes; the log is flushed right after,
// off the UI thread, so a sale answered as saved is on the disk.
//
// The worker gets plain values only (the sale as the till built it, the
// receipt prefix, who sells, the connection's log contexts) and writes
// through repositories of its own on its own connection: nothing of the UI
// thread is reached from it. Its queued cloud actions come back with the
// answer; the UI thread's queue sends them (TransactionRepositoryImpl::
// sendStaged), as after an in-place commit.
//
// Like any short write it waits up to kBusyWaitMs for another connection's
// write, and gives busy at once while a long write holds the file (nothing
// stored, the cart kept).
//
// Threads (data/platform/threads.h): made, used and destroyed on one thread
// (the UI thread); the answers come there from its event loop, or at once
// from finish(). Destroying the writer writes every sale handed over first
// (a sale is never lost on quitting); the answers not yet delivered then are
// dropped.

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "data/entities/queued_action.h"
#include "data/db/log_context.h"
#include "data/entities/actor_stamp.h"
#include "data/entities/transaction.h"
#include "data/result.h"
#include "data/synced_clock.h"
#include "sales/sales_services.h"

namespace pos {

// One sale as the UI thread hands it over.
struct SaleWriteJob {
  Transaction sale;  // as the till built it: id, times, lines, amounts
  std::optional<QString> receiptPrefix;
  // The customer's account, updated in the sale's transaction (its
  // transaction id and owner are the stored sale's).
  std::optional<SaleAccountUpdate> account;
  std::optional<ActorStamp> actor;  // who sells, stamped on rows written without one
  LogContexts logContexts;          // the UI connection's, for the change log
  bool stageActions = false;        // cloud mode: the cloud actions beside the rows
};

// The job for a sale the till or the wholesale screen prepared: the receipt
// prefix, who sells, the log contexts and the cloud staging as the UI
// connection has them.
SaleWriteJob saleWriteJobOf(Transaction sale, std::optional<SaleAccountUpdate> account,
                            const SalesServices& services);

struct SaleWriteOutcome {
  Transaction stored;          // with its receipt number
  QList<QueuedAction> staged;  // the cloud actions committed with it, in order
};

class SaleWriter {
 public:
  using Done = std::function<void(Result<SaleWriteOutcome>)>;

  // filePath: a store file another connection already brought to the
  // current schema (opened at the first sale). clock: the scope's, for the
  // account rows' stamps (atomics, any thread); none: the row-stamp clock.
  explicit SaleWriter(QString filePath, std::shared_ptr<const SyncedClock> clock = {});
  ~SaleWriter();
  SaleWriter(const SaleWriter&) = delete;
  SaleWriter& operator=(const SaleWriter&) = delete;

  // Queues the sale; `done` gets the stored sale or what failed (nothing of
  // it stored).
  void write(SaleWriteJob job, Done done);
  // Waits until every sale handed over is written, then gives their answers
  // at once (quitting).
  void finish();
  // Sales handed over and not yet answered.
  int pending() const;

 private:
  struct Shared;
  class Worker;

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace pos
