#pragma once
// Addresses and read results of the cloud document database: a document is
// named by its collection and its text id; a read gives a snapshot.

#include <QList>
#include <QString>

#include "data/row_map.h"

namespace pos {

struct DocumentRef {
  QString collection;
  QString id;

  // "Collection/id".
  QString path() const { return collection + QLatin1Char('/') + id; }
  bool isValid() const;
  bool operator==(const DocumentRef&) const = default;
};

inline DocumentRef documentRef(const QString& collection, const QString& id) { return DocumentRef{collection, id}; }
inline DocumentRef documentRef(const QString& collection, qint64 id) {
  return DocumentRef{collection, QString::number(id)};
}

struct DocumentSnapshot {
  DocumentRef ref;
  bool exists = false;
  RowMap data;                    // empty when the document does not exist
  bool hasPendingWrites = false;  // still carries this device's unconfirmed writes
  bool fromCache = false;         // served by the local cache, not the server

  const QString& id() const { return ref.id; }
  QVariant value(const QString& field) const { return data.value(field); }
};

enum class DocumentChangeType { added, modified, removed };

struct DocumentChange {
  DocumentChangeType type = DocumentChangeType::added;
  // For removals: the document as last delivered.
  DocumentSnapshot document;
};

struct QuerySnapshot {
  QList<DocumentSnapshot> documents;  // the whole result, in query order
  // Listeners: what changed since the previous delivery (all added the first
  // time). One-shot queries: empty.
  QList<DocumentChange> changes;
  bool fromCache = false;

  bool isEmpty() const { return documents.isEmpty(); }
  bool hasPendingWrites() const;
};

}  // namespace pos
