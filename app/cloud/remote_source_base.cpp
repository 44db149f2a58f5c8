#include "cloud/remote_source_base.h"

namespace pos {

namespace {

// The document and the removal of its tombstone in one commit: a document
// written again after a deletion elsewhere is live, and a mirror that reads
// the older deletion again (from its cursor, or late) must not delete the row
// the write brought back.
CloudWriteBatch writeOverDeletion(const DocumentRef& ref, const RowMap& data, SetMode mode) {
  CloudWriteBatch batch;
  batch.set(ref, data, mode);
  batch.remove(DocumentRef{cloud_collection::kDeleted, tombstoneId(ref.collection, ref.id)});
  return batch;
}

}  // namespace

Result<qint64> RemoteSourceBase::replaceDocument(qint64 id, const RowMap& map, const char* operation) {
  return remoteCall(what(operation), [&] {
    unwrapCloud(store_.commit(writeOverDeletion(ref(id), withSyncedAt(map), SetMode::replace)));
    return id;
  });
}

Result<Unit> RemoteSourceBase::mergeDocument(qint64 id, const RowMap& map, const char* operation) {
  return remoteCall(what(operation), [&] {
    unwrapCloud(store_.commit(writeOverDeletion(ref(id), withSyncedAt(map), SetMode::merge)));
    return Unit{};
  });
}

Result<Unit> RemoteSourceBase::deleteDocument(qint64 id, const char* operation) {
  return remoteCall(what(operation), [&] {
    deleteCloudDocument(store_, collection_, QString::number(id));
    return Unit{};
  });
}

}  // namespace pos
