/*
 * Binds the shared remote document operations to the category collection, turning category models
 * into maps for writing and leaving the reads to be defined elsewhere.
 */
#pragma once
// Category documents ("Category/<id>").

#include "cloud/remote_source_base.h"
#include "data/entities/category.h"

namespace pos {

class QueuedOperationTable;

class CategoryRemoteDataSource : public RemoteSourceBase {
 public:
  explicit CategoryRemoteDataSource(CloudDocumentStore& store)
      : RemoteSourceBase(store, cloud_collection::kCategory, QStringLiteral("CategoryRemoteDataSource")) {}

  // set and update send the same full map and differ only in the base call, replace or merge. The
  // last argument names the operation, "delete" for remove.
  Result<qint64> set(const CategoryModel& category) { return replaceDocument(category.id, category.toMap(), "set"); }
  Result<Unit> update(const CategoryModel& category) { return mergeDocument(category.id, category.toMap(), "update"); }
  Result<Unit> remove(qint64 id) { return deleteDocument(id, "delete"); }
  Result<std::optional<CategoryModel>> get(qint64 id);
  Result<QList<CategoryModel>> listForStore(const QString& ownerId);
};

// The queue's operations this source makes (cloud/queued_operation.h).
void registerQueuedOperations(QueuedOperationTable& table, CategoryRemoteDataSource& source);

}  // namespace pos
