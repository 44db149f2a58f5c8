#pragma once
// The cloud document calls that the catalog's remote sources share. They
// throw CloudException; the sources turn errors into Failures.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "cloud/cloud_document_store.h"

namespace pos {

// How a remote source reaches the document database (readCloudDatabase in the app).
using CloudStoreAccess = std::function<CloudDocumentStore&()>;

namespace catalog_cloud {

// A copy with "syncedAt" set to the server's time.
RowMap withSyncedAt(RowMap map);
// The document's data, or none when it does not exist (server first, cache after).
std::optional<RowMap> fetchDocument(CloudDocumentStore& store, const DocumentRef& ref);
// Deletes the document and writes its tombstone "Deleted"/<collection>_<id>
// in one transaction; a permission refusal counts as done.
void deleteWithTombstone(CloudDocumentStore& store, const QString& collection, const QString& id,
                         const QString& ownerId);
// One page of a store's documents in a collection ordered by a field; an
// offset is reached by reading as many documents first and starting after
// the last. Rows whose lower-cased `textFields` do not contain the trimmed,
// lower-cased text are dropped after the limit.
QList<RowMap> pageByOwner(CloudDocumentStore& store, const QString& collection, const QString& ownerId,
                          const std::optional<QString>& text, const QStringList& textFields, int limit,
                          std::optional<int> offset, const QString& orderColumn, const QString& direction);
// The first document of the store whose field equals the value.
std::optional<RowMap> firstWhere(CloudDocumentStore& store, const QString& collection, const QString& ownerId,
                                 const QString& field, const QVariant& value);
QList<RowMap> allOfOwner(CloudDocumentStore& store, const QString& collection, const QString& ownerId);

}  // namespace catalog_cloud
}  // namespace pos
