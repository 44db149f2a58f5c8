/*
 * Reads and writes row maps in the cloud document store and turns failed results into exceptions.
 * Reads pass through unwrapCloud, which hands a failure to rethrow, so the functions below can use
 * the data without testing for errors. The delete tests its own result, because one kind of
 * refusal is accepted there. No state is held between calls; the store comes in with the call.
 */
#include "catalog/catalog_cloud.h"

#include "cloud/cloud_error.h"
#include "cloud/cloud_values.h"

namespace pos::catalog_cloud {

namespace {
// Keeps the kind of a cloud error so that callers can still branch on it; another error keeps just
// its text, as a MessageException.
[[noreturn]] void rethrow(const Error& e) {
  if (e.className == CloudException::kClassName) throw CloudException(e.kind, e.message);
  throw MessageException(e.toString());
}

template <typename T>
T unwrapCloud(const Result<T>& r) {
  if (r.isFailure()) rethrow(r.error());
  return r.data();
}
}  // namespace

RowMap withSyncedAt(RowMap map) {
  map.insert(QStringLiteral("syncedAt"), serverTimestampValue());
  return map;
}

std::optional<RowMap> fetchDocument(CloudDocumentStore& store, const DocumentRef& ref) {
  const DocumentSnapshot snap = unwrapCloud(store.get(ref, ReadSource::serverThenCache));
  if (!snap.exists) return std::nullopt;
  return snap.data;
}

void deleteWithTombstone(CloudDocumentStore& store, const QString& collection, const QString& id,
                         const QString& ownerId) {
  const auto r = store.runTransaction([&](CloudTransaction& tx) {
    // Both writes share the transaction, so the document can't vanish without its record in
    // "Deleted". Id 7 of collection Category gives the key Category_7.
    tx.remove(documentRef(collection, id));
    tx.set(documentRef(QStringLiteral("Deleted"), collection + QLatin1Char('_') + id),
           withSyncedAt(RowMap{{QStringLiteral("collection"), collection},
                               {QStringLiteral("docId"), id},
                               {QStringLiteral("createdById"), ownerId}}));
  });
  if (r.isFailure() && !isCloudError(r.error(), cloud_code::kPermissionDenied)) rethrow(r.error());
}

QList<RowMap> pageByOwner(CloudDocumentStore& store, const QString& collection, const QString& ownerId,
                          const std::optional<QString>& text, const QStringList& textFields, int limit,
                          std::optional<int> offset, const QString& orderColumn, const QString& direction) {
  const SortDirection dir =
      direction == QLatin1String("DESC") ? SortDirection::descending : SortDirection::ascending;
  const CloudQuery base =
      CloudQuery(collection).whereEqual(QStringLiteral("createdById"), ownerId).orderBy(orderColumn, dir);
  CloudQuery page = base.limit(limit);
  if (offset && *offset > 0) {
    // The cursor needs a real document, so the skipped rows are read too: offset 20 costs up to 20
    // extra documents. If just 12 exist, the page starts after the twelfth and comes back empty.
    const QuerySnapshot skipped = unwrapCloud(store.query(base.limit(*offset)));
    if (skipped.documents.isEmpty()) return {};
    page = page.startAfter(skipped.documents.last());
  }
  const QuerySnapshot snap = unwrapCloud(store.query(page));
  const QString q = text.value_or(QString()).trimmed().toLower();
  QList<RowMap> rows;
  for (const auto& doc : snap.documents) {
    if (!q.isEmpty()) {
      bool hit = false;
      // One matching field is enough. The test runs on the page already fetched, so a page with
      // text can hold fewer rows than the limit even when later documents match.
      for (const auto& f : textFields) hit = hit || doc.data.value(f).toString().toLower().contains(q);
      if (!hit) continue;
    }
    rows.append(doc.data);
  }
  return rows;
}

std::optional<RowMap> firstWhere(CloudDocumentStore& store, const QString& collection, const QString& ownerId,
                                 const QString& field, const QVariant& value) {
  const QuerySnapshot snap = unwrapCloud(store.query(
      CloudQuery(collection).whereEqual(QStringLiteral("createdById"), ownerId).whereEqual(field, value).limit(1)));
  if (snap.documents.isEmpty()) return std::nullopt;
  return snap.documents.first().data;
}

QList<RowMap> allOfOwner(CloudDocumentStore& store, const QString& collection, const QString& ownerId) {
  const QuerySnapshot snap =
      unwrapCloud(store.query(CloudQuery(collection).whereEqual(QStringLiteral("createdById"), ownerId)));
  QList<RowMap> rows;
  for (const auto& doc : snap.documents) rows.append(doc.data);
  return rows;
}

}  // namespace pos::catalog_cloud
