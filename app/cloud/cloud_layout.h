#pragma once
// The store's layout in the cloud document database and the pieces every
// remote data source shares: collection names, tombstones, the server-stamped
// `syncedAt`, the device codes and the image-exchange key of the User document.
//
// Layout: one top-level collection per entity, the document id the decimal
// text of the row id (User: the cloud user id; CustomerAccount: the customer
// id; tombstones: "<collection>_<document id>" in "Deleted"). A document holds
// the row model's map plus `syncedAt`, except where a source says otherwise.

#include <QString>
#include <QStringList>
#include <optional>

#include "cloud/cloud_document_store.h"
#include "data/platform/log.h"

namespace pos {

namespace cloud_collection {
inline const QString kUser = QStringLiteral("User");
inline const QString kLocalUser = QStringLiteral("LocalUser");
inline const QString kCategory = QStringLiteral("Category");
inline const QString kProduct = QStringLiteral("Product");
inline const QString kCustomer = QStringLiteral("Customer");
inline const QString kCustomerAccount = QStringLiteral("CustomerAccount");
inline const QString kAccountMovement = QStringLiteral("AccountMovement");
inline const QString kSupplier = QStringLiteral("Supplier");
inline const QString kPurchase = QStringLiteral("Purchase");
inline const QString kExpense = QStringLiteral("Expense");
inline const QString kTransaction = QStringLiteral("Transaction");
inline const QString kOrderedProduct = QStringLiteral("OrderedProduct");
inline const QString kStockMovement = QStringLiteral("StockMovement");
inline const QString kInventoryCount = QStringLiteral("InventoryCount");
inline const QString kInventoryLine = QStringLiteral("InventoryLine");
inline const QString kCashCount = QStringLiteral("CashCount");
inline const QString kInvoiceCounter = QStringLiteral("InvoiceCounter");
inline const QString kDeleted = QStringLiteral("Deleted");
// Markers of stock changes already applied, so a replay cannot apply one twice.
inline const QString kAppliedOperation = QStringLiteral("AppliedOperation");
}  // namespace cloud_collection

inline const QString kSyncedAtField = QStringLiteral("syncedAt");
inline const QString kCreatedByIdField = QStringLiteral("createdById");
inline const QString kDeviceCodesField = QStringLiteral("deviceCodes");
inline const QString kLanImageKeyField = QStringLiteral("lanImageKey");
inline const QString kClockProbeField = QStringLiteral("clockProbe");
inline const QString kDeviceLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// The project's document rules (deploy/firestore.rules) read the customer of
// each "CustomerAccount" a commit writes, and the service allows at most this
// many such reads in one commit: a batch holds no more customer accounts.
inline constexpr int kOwnerReadsPerCommit = 20;

// "<collection>_<document id>", e.g. "Product_17".
QString tombstoneId(const QString& collection, const QString& docId);
// The tombstone document that marks a deleted row of a table.
DocumentRef cloudDeletionMarker(const QString& table, qint64 id);
// A copy of the map with `syncedAt` set to the server's commit time.
RowMap withSyncedAt(const RowMap& map);

// Reads one document (server first, else the local cache). Throws the error.
DocumentSnapshot fetchRemoteDocument(CloudDocumentStore& store, const DocumentRef& ref);

// Deletes a document and, in the same cloud transaction, writes its tombstone
// when the document held a non-empty text `createdById`. Gives false (and
// writes nothing) when the document does not exist. When the rules refuse the
// transaction ("permission-denied"), falls back to a plain delete. Throws any
// other error.
bool deleteCloudDocument(CloudDocumentStore& store, const QString& collection, const QString& docId);
// Inside a transaction: the tombstone of a deleted document, when `owner` is non-empty text.
void writeTombstone(CloudTransaction& tx, const QString& collection, const QString& docId, const QVariant& owner);

// The first letter of A..Z that no device in `used` holds; none when all are taken.
std::optional<QString> firstFreeDeviceLetter(const QStringList& used);
// Inside a cloud transaction on the store's User document: this device's
// receipt letter, claimed (merged into `deviceCodes`) when it has none yet;
// none when every letter is taken.
std::optional<QString> claimDeviceLetter(CloudTransaction& tx, const QString& storeId, const QString& deviceId);
// claimDeviceLetter in its own transaction, bounded by 15 seconds.
Result<std::optional<QString>> fetchDeviceCode(CloudDocumentStore& store, const QString& storeId,
                                               const QString& deviceId);
inline constexpr int kDeviceCodeTimeoutMs = 15000;
// The store's key for image exchange between devices: kept when it has at
// least 32 characters, otherwise 32 random bytes in URL-safe Base64 without
// padding are merged into the User document (in one transaction).
Result<QString> ensureLanImageKey(CloudDocumentStore& store, const QString& storeId);

// Rethrows the error of a Failure as an exception carrying the same class,
// kind and message, so that Error::fromCurrentException gives it back.
[[noreturn]] void raiseError(const Error& error);
template <typename T>
T unwrapCloud(Result<T> result) {
  if (result.isFailure()) raiseError(result.error());
  return std::move(result.data());
}

// Runs fn; any error is logged under `what` and returned as a Failure.
template <typename Fn>
auto remoteCall(const QString& what, Fn&& fn) -> decltype(guarded(std::forward<Fn>(fn))) {
  auto r = guarded(std::forward<Fn>(fn));
  if (r.isFailure())
    logError(
        what + QStringLiteral(": ") + r.error().toString() +
        (r.error().isTyped() && !r.error().message.isEmpty() ? QStringLiteral(" ") + r.error().message : QString()));
  return r;
}

// One page of a store's documents: `createdById` equal to the owner, ordered
// by a field, limited; a page after the first resumes after the last of the
// first `offset` documents.
struct CloudPage {
  QString ownerId;
  QString orderColumn = QStringLiteral("createdAt");
  bool descending = true;
  int limit = 100;
  int offset = 0;
};
QList<DocumentSnapshot> fetchOwnerPage(CloudDocumentStore& store, const QString& collection, const CloudPage& page);
// Every document of a collection whose `createdById` is the owner.
QList<DocumentSnapshot> fetchOwnerDocuments(CloudDocumentStore& store, const QString& collection,
                                            const QString& ownerId);

}  // namespace pos
