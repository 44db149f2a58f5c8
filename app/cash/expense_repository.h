#pragma once
// Cash movements: the rows of table "Expense" (a store expense "withdraw", an
// owner draw "ownerDraw", or a deposit), their cloud documents, and the
// repository the drawer and the history read and write them through.
//
// Writes go local first; in cloud mode the row and its queued cloud action
// are stored in one database transaction and the action is sent once the
// transaction has committed (CloudWritePath). Outside cloud mode the local
// row is the only effect. UI thread only.

#include <QHash>
#include <QList>
#include <QPair>
#include <functional>
#include <optional>

#include "cloud/cloud_gate.h"
#include "cloud/cloud_refresh.h"
#include "data/entities/expense.h"
#include "data/entities/queued_operation.h"
#include "data/result.h"

namespace pos {

class AppDatabase;
class CloudDocumentStore;
class ExpenseRemoteDataSource;

class ExpenseLocalDataSource {
 public:
  explicit ExpenseLocalDataSource(AppDatabase& db) : db_(db) {}
  AppDatabase& database() const { return db_; }

  // Every row of the store account, newest createdAt first.
  Result<QList<ExpenseModel>> getByUser(const QString& ownerId);
  // INSERT OR REPLACE of the row map; gives the id.
  Result<qint64> insert(const ExpenseModel& model);
  Result<Unit> update(const ExpenseModel& model);
  Result<Unit> remove(qint64 id);

  // The same writes for a caller's own transaction: they throw.
  void insertOrThrow(const ExpenseModel& model);
  void updateOrThrow(const ExpenseModel& model);
  void removeOrThrow(qint64 id);

 private:
  AppDatabase& db_;
};

using ExpenseListRead = std::function<Result<QList<ExpenseModel>>()>;

class ExpenseRepositoryImpl {
 public:
  // cloudStore: the cloud database for list reads and tombstone checks (none
  // while no cloud is installed). actor: the stamp of a new row (default:
  // the session's currentActorStamp).
  ExpenseRepositoryImpl(ExpenseLocalDataSource& local, CloudGate gate,
                        std::function<CloudDocumentStore*()> cloudStore = {},
                        std::function<std::optional<ActorStamp>()> actor = {});
  ~ExpenseRepositoryImpl();

  ExpenseLocalDataSource& local() { return local_; }

  // The local rows, at once. In cloud mode, online, with the mirror not live
  // and no expense action queued, `remoteRead` runs on a cloud worker (cloud
  // calls only) and its rows are merged here later, when cloudRefresh's
  // listeners hear of it; `localRead` is called again then, on this thread.
  Result<QList<Expense>> getExpenses(const ExpenseListRead& localRead, const ExpenseListRead& remoteRead);
  // The same with the local rows read already (on the read worker).
  Result<QList<Expense>> takeExpenses(const Result<QList<ExpenseModel>>& first, const ExpenseListRead& localRead,
                                      const ExpenseListRead& remoteRead);
  CloudRefresh& cloudRefresh() { return refresh_; }
  Result<qint64> createExpense(const Expense& expense);
  Result<Unit> updateExpense(const Expense& expense);
  Result<Unit> deleteExpense(qint64 id);
  // (rows written locally, rows uploaded), in place: the tombstones are read
  // and the rows uploaded on the calling thread. A local row missing from the
  // cloud is uploaded unless the cloud holds its tombstone; then it is
  // deleted here (counted as a local write). While the tombstone cannot be
  // read the row is left alone.
  QPair<int, int> mergeCloudExpenses(const QList<ExpenseModel>& localRows, const QList<ExpenseModel>& cloudRows);
  // Any queued action of this repository; also true when the queue cannot be read.
  bool hasQueuedExpenseActions();
  // The cloud source, or null without a cloud database.
  ExpenseRemoteDataSource* remote();
  CloudDocumentStore* cloudStore() const;

 private:
  struct Merged {
    int written = 0;
    QList<ExpenseModel> upload;
  };
  // The local half of a merge; `deleted` tells, for the local rows the cloud
  // did not give, whether their tombstone was read (none: unread).
  Merged applyCloudExpenses(const QList<ExpenseModel>& localRows, const QList<ExpenseModel>& cloudRows,
                            const QHash<qint64, std::optional<bool>>& deleted);
  void mergeLater(const QList<ExpenseModel>& localRows, ExpenseListRead localRead, ExpenseListRead remoteRead);
  template <typename Fn>
  Result<Unit> writeWithAction(Fn&& localWrite, QueuedOperation op, const QString& param);
  // None when the tombstone could not be read. Any thread.
  static std::optional<bool> deletedInCloud(CloudDocumentStore* store, qint64 id);

  ExpenseLocalDataSource& local_;
  CloudGate gate_;
  std::function<CloudDocumentStore*()> cloudStore_;
  std::function<std::optional<ActorStamp>()> actor_;
  std::unique_ptr<ExpenseRemoteDataSource> remote_;
  CloudDocumentStore* remoteStore_ = nullptr;
  CloudRefresh refresh_;
};

// The store account's movements through the repository.
Result<QList<Expense>> loadExpenses(ExpenseRepositoryImpl& repository, const QString& ownerId);
// The same from the local rows read elsewhere (ExpenseLocalDataSource::getByUser on the read worker).
Result<QList<Expense>> takeExpenses(ExpenseRepositoryImpl& repository, const QString& ownerId,
                                    const Result<QList<ExpenseModel>>& localRows);

// The drawer's one-method writes.
class CreateExpense {
 public:
  explicit CreateExpense(ExpenseRepositoryImpl& repo) : repo_(repo) {}
  Result<qint64> call(const Expense& e) { return repo_.createExpense(e); }

 private:
  ExpenseRepositoryImpl& repo_;
};
class UpdateExpense {
 public:
  explicit UpdateExpense(ExpenseRepositoryImpl& repo) : repo_(repo) {}
  Result<Unit> call(const Expense& e) { return repo_.updateExpense(e); }

 private:
  ExpenseRepositoryImpl& repo_;
};
class DeleteExpense {
 public:
  explicit DeleteExpense(ExpenseRepositoryImpl& repo) : repo_(repo) {}
  Result<Unit> call(qint64 id) { return repo_.deleteExpense(id); }

 private:
  ExpenseRepositoryImpl& repo_;
};

}  // namespace pos
