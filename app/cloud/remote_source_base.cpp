#include "cloud/remote_source_base.h"

namespace pos {

Result<qint64> RemoteSourceBase::replaceDocument(qint64 id, const RowMap& map, const char* operation) {
  return remoteCall(what(operation), [&] {
    unwrapCloud(store_.set(ref(id), withSyncedAt(map)));
    return id;
  });
}

Result<Unit> RemoteSourceBase::mergeDocument(qint64 id, const RowMap& map, const char* operation) {
  return remoteCall(what(operation), [&] {
    unwrapCloud(store_.set(ref(id), withSyncedAt(map), SetMode::merge));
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
