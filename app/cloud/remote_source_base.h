#pragma once
// What the entity remote data sources share: one collection of the store's
// documents, written with `syncedAt` and read back through a row model's
// reader. Every operation logs an error and returns it as a Failure.

#include <QList>
#include <optional>

#include "cloud/cloud_layout.h"

namespace pos {

class RemoteSourceBase {
 public:
  CloudDocumentStore& store() const { return store_; }
  const QString& collection() const { return collection_; }

 protected:
  RemoteSourceBase(CloudDocumentStore& store, QString collection, QString name)
      : store_(store), collection_(std::move(collection)), name_(std::move(name)) {}

  DocumentRef ref(qint64 id) const { return documentRef(collection_, id); }
  QString what(const char* operation) const { return name_ + QLatin1Char('.') + QLatin1String(operation); }

  // Set (replace) with `syncedAt`, its tombstone removed in the same commit; gives the id.
  Result<qint64> replaceDocument(qint64 id, const RowMap& map, const char* operation);
  // Set with merge with `syncedAt`, its tombstone removed in the same commit.
  Result<Unit> mergeDocument(qint64 id, const RowMap& map, const char* operation);
  // Tombstone deletion.
  Result<Unit> deleteDocument(qint64 id, const char* operation);

  template <typename M>
  Result<std::optional<M>> readById(const DocumentRef& r, Result<M> (*reader)(const RowMap&), const char* operation) {
    return remoteCall(what(operation), [&]() -> std::optional<M> {
      const DocumentSnapshot doc = fetchRemoteDocument(store_, r);
      if (!doc.exists || doc.data.isEmpty()) return std::nullopt;
      return unwrapCloud(reader(doc.data));
    });
  }
  template <typename M>
  Result<QList<M>> readOwner(const QString& ownerId, Result<M> (*reader)(const RowMap&), const char* operation) {
    return remoteCall(what(operation),
                      [&] { return readAll(fetchOwnerDocuments(store_, collection_, ownerId), reader); });
  }
  template <typename M>
  Result<QList<M>> readPage(const CloudPage& page, Result<M> (*reader)(const RowMap&), const char* operation) {
    return remoteCall(what(operation), [&] { return readAll(fetchOwnerPage(store_, collection_, page), reader); });
  }
  template <typename M>
  static QList<M> readAll(const QList<DocumentSnapshot>& docs, Result<M> (*reader)(const RowMap&)) {
    QList<M> out;
    out.reserve(docs.size());
    for (const auto& d : docs) out.append(unwrapCloud(reader(d.data)));
    return out;
  }

  CloudDocumentStore& store_;
  QString collection_;
  QString name_;
};

}  // namespace pos
