/*
 * Gives access to expense documents in the cloud, passing each model's map and id to the
 * RemoteSourceBase helpers.
 */
#pragma once
// Expense documents ("Expense/<id>").

#include "cloud/remote_source_base.h"
#include "data/entities/expense.h"

namespace pos {

class QueuedOperationTable;

class ExpenseRemoteDataSource : public RemoteSourceBase {
 public:
  explicit ExpenseRemoteDataSource(CloudDocumentStore& store)
      : RemoteSourceBase(store, cloud_collection::kExpense, QStringLiteral("ExpenseRemoteDataSource")) {}

  // The replacing write is called create here and set is the merging one, whereas in
  // CustomerRemoteDataSource set replaces; check the helper, not the name, when copying calls
  // between them.
  Result<qint64> create(const ExpenseModel& expense) { return replaceDocument(expense.id, expense.toMap(), "create"); }
  // Set with merge.
  Result<Unit> set(const ExpenseModel& expense) { return mergeDocument(expense.id, expense.toMap(), "set"); }
  Result<Unit> remove(qint64 id) { return deleteDocument(id, "delete"); }
  Result<QList<ExpenseModel>> getByUser(const QString& ownerId);
};

// The queue's operations this source makes (cloud/queued_operation.h).
void registerQueuedOperations(QueuedOperationTable& table, ExpenseRemoteDataSource& source);

}  // namespace pos
