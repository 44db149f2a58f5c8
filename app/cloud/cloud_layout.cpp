/*
 * Reads and writes the cloud documents whose shape several callers share: deletion markers, a
 * store's device letters and image key, and an owner's lists. Steps that depend on what is already
 * stored run in a transaction, so a competing change makes the handler run again on fresh data.
 * Helpers taking a CloudTransaction leave the commit to their caller and must do their reads
 * before its first write.
 */
#include "cloud/cloud_layout.h"

#include <QSet>

#include "data/platform/clock.h"

namespace pos {

QString tombstoneId(const QString& collection, const QString& docId) { return collection + QLatin1Char('_') + docId; }

// Names the same marker that writeTombstone sets for this table and id: table "T" and id 7 give
// "T_7" in both.
DocumentRef cloudDeletionMarker(const QString& table, qint64 id) {
  return DocumentRef{cloud_collection::kDeleted, tombstoneId(table, QString::number(id))};
}

// Works on a copy and replaces a sync time already in the row; the value is a sentinel that the
// server fills in on commit.
RowMap withSyncedAt(const RowMap& map) {
  RowMap out = map;
  out.insert(kSyncedAtField, serverTimestampValue());
  return out;
}

// Always throws, so callers need no return after it. A cloud error is rebuilt from its kind text,
// which keeps a wire name the table does not know.
void raiseError(const Error& error) {
  if (error.kindOf<CloudCode>()) throw CloudException(error.kind, error.message);
  throw ErrorException(error);
}

void writeTombstone(CloudTransaction& tx, const QString& collection, const QString& docId, const QVariant& owner) {
  // Without a text owner no marker is written, yet the caller's delete still goes ahead.
  if (owner.typeId() != QMetaType::QString || owner.toString().isEmpty()) return;
  tx.set(DocumentRef{cloud_collection::kDeleted, tombstoneId(collection, docId)},
         RowMap{{QStringLiteral("collection"), collection},
                {QStringLiteral("docId"), docId},
                {kCreatedByIdField, owner.toString()},
                {kSyncedAtField, serverTimestampValue()}});
}

DocumentSnapshot fetchRemoteDocument(CloudDocumentStore& store, const DocumentRef& ref) {
  return unwrapCloud(store.get(ref, ReadSource::serverThenCache));
}

bool deleteCloudDocument(CloudDocumentStore& store, const QString& collection, const QString& docId) {
  const DocumentRef ref{collection, docId};
  auto r = runCloudTransaction(store, [&](CloudTransaction& tx) {
    const DocumentSnapshot doc = tx.get(ref);
    // Nothing written means nothing committed: a missing document leaves no marker and the answer
    // is false.
    if (!doc.exists) return false;
    tx.remove(ref);
    writeTombstone(tx, collection, docId, doc.value(kCreatedByIdField));
    return true;
  });
  if (r.isSuccess()) return r.data();
  // The rules may refuse the transaction, so the document is then deleted alone, without a marker.
  // As deleting a missing document succeeds, true here does not prove that it existed.
  if (isCloudError(r.error(), cloud_code::kPermissionDenied)) {
    unwrapCloud(store.remove(ref));
    return true;
  }
  raiseError(r.error());
}

// Gaps are filled first: with the first and third letters used, the second is given. None when all
// are taken.
std::optional<QString> firstFreeDeviceLetter(const QStringList& used) {
  for (const QChar c : kDeviceLetters)
    if (!used.contains(QString(c))) return QString(c);
  return std::nullopt;
}

std::optional<QString> claimDeviceLetter(CloudTransaction& tx, const QString& storeId, const QString& deviceId) {
  const DocumentRef ref{cloud_collection::kUser, storeId};
  const DocumentSnapshot doc = tx.get(ref);
  QStringList used;
  const QVariant codes = doc.value(kDeviceCodesField);
  if (codes.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = codes.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
      if (it.value().typeId() != QMetaType::QString) continue;
      // A device that already has a letter keeps it and writes nothing, so asking again is
      // harmless.
      if (it.key() == deviceId) return it.value().toString();
      used.append(it.value().toString());
    }
  }
  const auto letter = firstFreeDeviceLetter(used);
  if (!letter) return std::nullopt;
  // The merge adds only this device's key and leaves the other devices' letters. If two devices
  // pick the same letter at once, the later commit fails its read condition, and its handler runs
  // again and sees the letter as used.
  tx.set(ref, RowMap{{kDeviceCodesField, QVariantMap{{deviceId, *letter}}}}, SetMode::merge);
  return letter;
}

// A success holding no value means that every letter is taken; a failure means the cloud call
// itself did not work.
Result<std::optional<QString>> fetchDeviceCode(CloudDocumentStore& store, const QString& storeId,
                                               const QString& deviceId) {
  return remoteCall(QStringLiteral("fetchDeviceCode"), [&] {
    return unwrapCloud(runCloudTransaction(
        store, [&](CloudTransaction& tx) { return claimDeviceLetter(tx, storeId, deviceId); },
        CallOptions{kDeviceCodeTimeoutMs}));
  });
}

Result<QString> ensureLanImageKey(CloudDocumentStore& store, const QString& storeId) {
  return remoteCall(QStringLiteral("ensureLanImageKey"), [&] {
    return unwrapCloud(runCloudTransaction(store, [&](CloudTransaction& tx) {
      const DocumentRef ref{cloud_collection::kUser, storeId};
      const QVariant current = tx.get(ref).value(kLanImageKeyField);
      // A stored key of at least 32 characters is kept, so all devices of the store share it; a
      // shorter or non-text one is replaced. A new key passes this test later: 32 bytes make 43
      // Base64 characters without padding.
      if (current.typeId() == QMetaType::QString && current.toString().size() >= 32) return current.toString();
      const QString key = QString::fromLatin1(
          appRandom().bytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
      tx.set(ref, RowMap{{kLanImageKeyField, key}}, SetMode::merge);
      return key;
    }));
  });
}

QList<DocumentSnapshot> fetchOwnerPage(CloudDocumentStore& store, const QString& collection, const CloudPage& page) {
  const CloudQuery base =
      CloudQuery(collection)
          .whereEqual(kCreatedByIdField, page.ownerId)
          .orderBy(page.orderColumn, page.descending ? SortDirection::descending : SortDirection::ascending);
  CloudQuery q = base.limit(page.limit);
  if (page.offset > 0) {
    const QuerySnapshot skipped = unwrapCloud(store.query(base.limit(page.offset)));
    // The skipped rows are read only to find the cursor. With offset 40 and limit 20, the first
    // query reads 40 documents and the second starts after the 40th; if only 35 exist, the page
    // lies past the end and is empty.
    if (skipped.documents.size() < page.offset) return {};
    q = q.startAfter(skipped.documents.last());
  }
  return unwrapCloud(store.query(q)).documents;
}

QList<DocumentSnapshot> fetchOwnerDocuments(CloudDocumentStore& store, const QString& collection,
                                            const QString& ownerId) {
  // The whole list is compared with the local rows: only the cloud's own
  // answer will do. The cache a fresh start holds is empty, and taken for the
  // cloud's answer it would have every local row deleted or sent again.
  return unwrapCloud(store.query(CloudQuery(collection).whereEqual(kCreatedByIdField, ownerId), ReadSource::server))
      .documents;
}

}  // namespace pos
