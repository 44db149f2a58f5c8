#include "cloud/account/cloud_account_deleter.h"

#include <QElapsedTimer>

#include "cloud/cloud_layout.h"
#include "data/platform/log.h"

namespace pos {

namespace {
constexpr ErrorKindText kDeleteTexts[] = {
    {"wrongPassword", "deleteCloudErrorPassword"},
    {"network", "deleteCloudErrorNetwork"},
    {"tooManyRequests", "deleteCloudErrorTooMany"},
    {"notSignedIn", "deleteCloudErrorOther"},
    {"other", "deleteCloudErrorOther"},
};
constexpr ErrorKindTable kDeleteErrors{"CloudDeleteException", kDeleteTexts};

Error networkTimeout() {
  return cloudAuthError(auth_code::kNetworkRequestFailed, QStringLiteral("The call did not finish in time."));
}

// The kind of any error raised while deleting; its own text kept for the log.
Error classify(const Error& e) {
  QString detail = e.toString();
  if (e.isTyped() && !e.message.isEmpty()) detail += QLatin1Char(' ') + e.message;
  return Error::of(cloudDeleteErrorOf(e), detail);
}
}  // namespace

QString cloudDeleteStepName(CloudDeleteStep step) {
  switch (step) {
    case CloudDeleteStep::verifying: return QStringLiteral("CloudDeleteStep.verifying");
    case CloudDeleteStep::data: return QStringLiteral("CloudDeleteStep.data");
    case CloudDeleteStep::images: return QStringLiteral("CloudDeleteStep.images");
    case CloudDeleteStep::account: return QStringLiteral("CloudDeleteStep.account");
  }
  return {};
}

const ErrorKindTable& errorKindTable(CloudDeleteError) { return kDeleteErrors; }

CloudDeleteError cloudDeleteErrorOf(const Error& error) {
  if (const auto deleted = error.kindOf<CloudDeleteError>()) return *deleted;
  if (const auto code = error.kindOf<CloudCode>())
    return *code == CloudCode::unavailable || *code == CloudCode::deadlineExceeded ? CloudDeleteError::network
                                                                                   : CloudDeleteError::other;
  switch (error.kindOf<CloudAuthCode>().value_or(CloudAuthCode::other)) {
    case CloudAuthCode::wrongPassword:
    case CloudAuthCode::invalidCredential:
    case CloudAuthCode::invalidLoginCredentials: return CloudDeleteError::wrongPassword;
    case CloudAuthCode::networkRequestFailed: return CloudDeleteError::network;
    case CloudAuthCode::tooManyRequests: return CloudDeleteError::tooManyRequests;
    case CloudAuthCode::userNotFound:
    case CloudAuthCode::noCurrentUser: return CloudDeleteError::notSignedIn;
    default: return CloudDeleteError::other;
  }
}

const QStringList& CloudAccountDeleter::storeCollections() {
  namespace c = cloud_collection;
  static const QStringList order = {c::kOrderedProduct, c::kTransaction,    c::kAccountMovement, c::kStockMovement,
                                    c::kInventoryLine,  c::kInventoryCount, c::kCashCount,       c::kExpense,
                                    c::kPurchase,       c::kProduct,        c::kCategory,        c::kSupplier,
                                    c::kLocalUser,      c::kInvoiceCounter, c::kCustomer,        c::kAppliedOperation,
                                    c::kDeleted};
  return order;
}

CloudAccountDeleter::CloudAccountDeleter(CloudDocumentStore& store, CloudAuth& auth, CloudFileStorage* files,
                                         int callTimeoutMs)
    : store_(store), auth_(auth), files_(files), timeoutMs_(callTimeoutMs > 0 ? callTimeoutMs : kCallTimeoutMs) {}

template <typename Fn>
auto CloudAccountDeleter::bounded(Fn&& call) -> decltype(call()) {
  QElapsedTimer clock;
  clock.start();
  auto r = call();
  if (clock.elapsed() > timeoutMs_) return decltype(call())::failure(networkTimeout());
  return r;
}

Result<Unit> CloudAccountDeleter::deleteAccount(const std::function<void(CloudDeleteStep)>& onStep,
                                                const QString& password) {
  auto step = [&](CloudDeleteStep s) {
    if (onStep) onStep(s);
  };
  try {
    const auto user = auth_.currentUser();
    if (!user || user->email.isEmpty()) return Failure(Error::of(CloudDeleteError::notSignedIn));
    step(CloudDeleteStep::verifying);
    auto verified = bounded([&] { return auth_.reauthenticate(user->email, password); });
    if (verified.isFailure()) return Failure(classify(verified.error()));

    step(CloudDeleteStep::data);
    const int count = deleteStoreDocuments(user->uid);
    writeLog(LogLevel::warning, QStringLiteral("cloud account delete: %1 documents").arg(count));

    step(CloudDeleteStep::images);
    deleteStorageFolder(user->uid);

    step(CloudDeleteStep::account);
    unwrapCloud(store_.remove(documentRef(cloud_collection::kUser, user->uid), options()));
    auto removed = bounded([&] { return auth_.deleteCurrentUser(); });
    if (removed.isFailure()) return Failure(classify(removed.error()));
    return Success();
  } catch (...) {
    return Failure(classify(Error::fromCurrentException()));
  }
}

int CloudAccountDeleter::deleteStoreDocuments(const QString& accountId) {
  auto owned = [&](const QString& collection) {
    const QuerySnapshot snap = unwrapCloud(
        store_.query(CloudQuery(collection).whereEqual(kCreatedByIdField, accountId), ReadSource::server, options()));
    QList<DocumentRef> refs;
    refs.reserve(snap.documents.size());
    for (const DocumentSnapshot& d : snap.documents) refs.append(d.ref);
    return refs;
  };
  // Customer accounts carry no owner: they go by their customers' ids, before
  // the customers (the rules read each one's customer), a few to a commit.
  QList<DocumentRef> accounts;
  for (const DocumentRef& customer : owned(cloud_collection::kCustomer))
    accounts.append(documentRef(cloud_collection::kCustomerAccount, customer.id));
  int total = deleteInBatches(accounts, kOwnerReadsPerCommit);
  for (const QString& collection : storeCollections()) total += deleteInBatches(owned(collection));
  return total;
}

int CloudAccountDeleter::deleteInBatches(const QList<DocumentRef>& refs, int batchSize) {
  for (qsizetype start = 0; start < refs.size(); start += batchSize) {
    CloudWriteBatch batch;
    const qsizetype end = std::min<qsizetype>(start + batchSize, refs.size());
    for (qsizetype i = start; i < end; ++i) batch.remove(refs.at(i));
    unwrapCloud(store_.commit(batch, options()));
  }
  return static_cast<int>(refs.size());
}

void CloudAccountDeleter::deleteStorageFolder(const QString& accountId) {
  if (!files_) return;
  try {
    deleteFolder(QStringLiteral("stores/") + accountId);
  } catch (...) {
    writeLog(LogLevel::warning, QStringLiteral("cloud account delete: images skipped (") +
                                    Error::fromCurrentException().toString() + QLatin1Char(')'));
  }
}

void CloudAccountDeleter::deleteFolder(const QString& folder) {
  const CloudStorageListing listing = unwrapCloud(bounded([&] { return files_->listAll(folder); }));
  for (const QString& file : listing.files) unwrapCloud(bounded([&] { return files_->deleteFile(file); }));
  for (const QString& sub : listing.folders) deleteFolder(sub);
}

}  // namespace pos
