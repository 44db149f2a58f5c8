#pragma once
// The store's suppliers: table Supplier in every mode, collection "Supplier"
// in cloud mode. A write stores the row and its queued cloud action in one
// transaction and drops the action once the cloud call succeeds
// (CloudWritePath), so a crash can never keep a supplier the cloud will not
// get. No exception leaves; UI thread only.

#include <QList>
#include <memory>
#include <optional>

#include "cloud/cloud_gate.h"
#include "cloud/cloud_refresh.h"
#include "data/entities/supplier.h"
#include "data/result.h"

namespace pos {

class AppDatabase;
class CloudDocumentStore;
class CloudWritePath;
struct SupplierCloudRead;

class SupplierLocalDataSource {
 public:
  explicit SupplierLocalDataSource(AppDatabase& db) : db_(db) {}
  AppDatabase& database() const { return db_; }

  // Throwing forms for a caller's transaction.
  void insertInTransaction(const SupplierModel& model);
  // "Supplier not found: <id>" when no row matched.
  void updateInTransaction(const SupplierModel& model);
  void deleteInTransaction(qint64 id);

  // Newest first; the trimmed text matches name, phone, email, nif, nis or rc
  // literally (LIKE with escapes).
  Result<QList<SupplierModel>> getPage(const QString& ownerId, const QString& search, int limit);
  // The same page on any connection (the read worker's); throws.
  static QList<SupplierModel> readPageOrThrow(AppDatabase& db, const QString& ownerId, const QString& search,
                                              int limit);
  Result<std::optional<SupplierModel>> getById(qint64 id);

 private:
  AppDatabase& db_;
};

class SupplierRepositoryImpl {
 public:
  SupplierRepositoryImpl(CloudGate gate, std::shared_ptr<SupplierLocalDataSource> local);

  Result<qint64> createSupplier(const Supplier& supplier);
  // A new name moves the supplier's purchases, returns and payments to it in
  // the same transaction, so its balance follows.
  Result<Unit> updateSupplier(const Supplier& supplier);
  Result<Unit> deleteSupplier(qint64 id);

  // The local page, at once. Online in cloud mode, while the mirror is not
  // live and no supplier action waits in the queue, the cloud's newest `limit`
  // suppliers are read on a worker and merged here later by id and updatedAt
  // (then cloudRefresh's listeners reload). A local supplier missing from the
  // cloud is uploaded unless the cloud holds its tombstone (then it was
  // deleted elsewhere and goes here too).
  Result<QList<Supplier>> getPage(const QString& ownerId, const std::optional<QString>& search, int limit = 10);
  // What getPage asks of the cloud, for a page read elsewhere (readPageOrThrow).
  void askCloudPage(const QString& ownerId, int limit);
  CloudRefresh& cloudRefresh() { return refresh_; }

  SupplierLocalDataSource& local() { return *local_; }

 private:
  void mergeWithCloud(const QString& ownerId, int limit);
  bool supplierActionsWait();
  CloudMergeOutcome mergeCloudRead(CloudDocumentStore* store, const QString& ownerId, int limit,
                                   const SupplierCloudRead& read);
  void renamePurchasesInTransaction(const QString& ownerId, const QString& oldName, const SupplierModel& renamed,
                                    CloudWritePath& path);

  CloudGate gate_;
  std::shared_ptr<SupplierLocalDataSource> local_;
  CloudRefresh refresh_;
};

}  // namespace pos
