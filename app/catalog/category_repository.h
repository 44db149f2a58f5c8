#pragma once
// Categories of a store: the local table first, the cloud collection
// "Category" while online in cloud mode, and the offline queue otherwise. The
// create, update and delete logic lives in the three use cases. Every call
// answers a Result; no exception leaves. UI thread only; the list's cloud
// read runs on a cloud worker.

#include <QList>
#include <QSet>
#include <memory>
#include <optional>

#include "catalog/catalog_links.h"
#include "catalog/list_query.h"
#include "catalog/product_repository.h"
#include "cloud/category_remote_data_source.h"
#include "cloud/cloud_refresh.h"
#include "data/entities/category.h"
#include "data/result.h"

namespace pos {

class AppDatabase;

// SQL on table Category; throws, the repository catches.
class CategoryLocalDataSource {
 public:
  explicit CategoryLocalDataSource(AppDatabase& db) : db_(db) {}
  AppDatabase& database() const { return db_; }
  qint64 insert(const CategoryModel& row);
  std::optional<CategoryModel> getById(qint64 id);
  void update(const CategoryModel& row);
  void remove(qint64 id);
  // The name contains the trimmed text literally (% _ \ escaped); the order
  // column and direction come from the fixed list.
  QList<CategoryModel> search(const QString& ownerId, const std::optional<QString>& text, int limit,
                              std::optional<int> offset, const QString& orderColumn, const QString& direction);

 private:
  AppDatabase& db_;
};

struct PendingCategoryChanges {
  QSet<qint64> createdOffline;
  QSet<qint64> touched;
};

class CategoryRepositoryImpl {
 public:
  CategoryRepositoryImpl(CloudGate gate, std::shared_ptr<CategoryLocalDataSource> local);

  // The local rows, at once. Online in cloud mode while the mirror is not
  // live, the cloud's page is read on a worker and merged here later (then
  // cloudRefresh's listeners reload); what is newer here goes up on a worker.
  Result<QList<Category>> list(const QString& ownerId, const std::optional<QString>& text, int limit,
                               std::optional<int> offset, const QString& orderColumn, const QString& direction);
  // The two halves of list(): the local rows read on any connection (a read
  // worker's), and the cloud's page asked for and merged later.
  static QList<Category> readLocal(AppDatabase& db, const QString& ownerId, const std::optional<QString>& text,
                                   int limit, std::optional<int> offset, const QString& orderColumn,
                                   const QString& direction);
  void askCloudPage(const QString& ownerId, const std::optional<QString>& text, int limit, std::optional<int> offset,
                    const QString& orderColumn, const QString& direction);
  CloudRefresh& cloudRefresh() { return refresh_; }
  // One category's local row, at once. Online, its cloud document is read on
  // a worker and merged here later (then rowRefresh's listeners reload).
  Result<std::optional<Category>> getById(qint64 id);
  CloudRefresh& rowRefresh() { return rowRefresh_; }
  // Hears of both merges, the list's and the row's.
  void listenCloud(QObject* context, std::function<void()> onChanged);
  // newerHere: where the rows newer here than in the cloud go, to be sent
  // later; null: sent in place.
  Result<ReconcileCounts> reconcile(const QList<CategoryModel>& local, const QList<CategoryModel>& cloud,
                                    bool deleteMissing, QList<CategoryModel>* newerHere = nullptr);
  PendingCategoryChanges pendingQueuedChanges();

  const CloudGate& gate() const { return gate_; }
  CategoryLocalDataSource& local() { return *local_; }
  CategoryRemoteDataSource* remote() { return remote_.get(); }
  // The local write and its queued cloud action in one transaction, then the
  // cloud call when online.
  Result<Unit> writeThrough(const std::function<void()>& localWrite, QueuedOperation op, const QString& param);

 private:
  ReconcileCounts reconcileOne(const CategoryModel& local, const CategoryModel& cloud,
                               const PendingCategoryChanges& pending, QList<CategoryModel>* newerHere);
  void mergeWithCloud(const QString& ownerId, const std::optional<QString>& text, int limit, std::optional<int> offset,
                      const QString& orderColumn, const QString& direction);
  void mergeOneWithCloud(qint64 id);

  CloudGate gate_;
  std::shared_ptr<CategoryLocalDataSource> local_;
  std::unique_ptr<CategoryRemoteDataSource> remote_;
  CloudRefresh refresh_;
  CloudRefresh rowRefresh_;
};

class ListCategoriesUseCase {
 public:
  explicit ListCategoriesUseCase(std::shared_ptr<CategoryRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<QList<Category>> call(const ListQuery& query) {
    return repo_->list(query.ownerId, query.search, query.limit, query.offset, query.orderColumn, query.direction);
  }

 private:
  std::shared_ptr<CategoryRepositoryImpl> repo_;
};

class GetCategoryByIdUseCase {
 public:
  explicit GetCategoryByIdUseCase(std::shared_ptr<CategoryRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<std::optional<Category>> call(qint64 id) { return repo_->getById(id); }

 private:
  std::shared_ptr<CategoryRepositoryImpl> repo_;
};

class CreateCategoryUseCase {
 public:
  explicit CreateCategoryUseCase(std::shared_ptr<CategoryRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<qint64> call(const Category& category);

 private:
  std::shared_ptr<CategoryRepositoryImpl> repo_;
};

// Stamps a new updatedAt: every edit must reach the other devices.
class UpdateCategoryUseCase {
 public:
  explicit UpdateCategoryUseCase(std::shared_ptr<CategoryRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<Unit> call(const Category& category);

 private:
  std::shared_ptr<CategoryRepositoryImpl> repo_;
};

// Products keep their categoryId.
class DeleteCategoryUseCase {
 public:
  explicit DeleteCategoryUseCase(std::shared_ptr<CategoryRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<Unit> call(qint64 id);

 private:
  std::shared_ptr<CategoryRepositoryImpl> repo_;
};

}  // namespace pos
