/*
 * Reads a counter document, lets the caller's body compute its successor and writes that back, all
 * inside one cloud transaction.
 */
#include "sync/account/cloud_invoice_counter.h"

namespace pos {

Result<QJsonObject> CloudStoreCounterDocuments::runTransaction(const QString& collection, const QString& documentId,
                                                               const Body& body, int timeoutMs) {
  CloudDocumentStore* store = store_ ? store_() : nullptr;
  if (!store) return Failure(cloudError(cloud_code::kUnavailable, QStringLiteral("No cloud database is installed.")));
  const DocumentRef ref = documentRef(collection, documentId);
  return runCloudTransaction(
      *store,
      [&](CloudTransaction& tx) {
        const DocumentSnapshot doc = tx.get(ref);
        // A missing document reaches the body as nullopt, so the body decides the first value. It
        // may run again on a conflict and should depend only on its argument.
        const QJsonObject next = body(doc.exists ? std::optional<QJsonObject>(doc.data.toJson()) : std::nullopt);
        tx.set(ref, RowMap::fromJson(next));
        return next;
      },
      CallOptions{timeoutMs});
}

}  // namespace pos
