/*
 * Gives out the next invoice number of a store's month, choosing the source by the stored session
 * mode. The cloud and local paths first read the highest counter stored on this device, then take
 * one more than the larger of that and their own counter. The cloud path advances a shared
 * document in a transaction, while the local path saves a preference before answering. A linked
 * device sends its request to its paired host through nextNumberLater. Failures from these paths
 * reach the caller as InvoiceNumberError, with the cause as detail.
 */
#include "documents/invoice_number_service.h"

#include <QRegularExpression>

#include "cloud/cloud_call.h"
#include "data/db/app_database.h"
#include "data/platform/preferences_store.h"

namespace pos {
namespace {

constexpr ErrorKindText kInvoiceNumberTexts[] = {{"failed", "invoiceNumberFailed"}};
constexpr ErrorKindTable kInvoiceNumberErrors{"InvoiceNumberException", kInvoiceNumberTexts};

Error invoiceError(const QString& reason) { return Error::of(InvoiceNumberError::failed, reason); }

}  // namespace

const ErrorKindTable& errorKindTable(InvoiceNumberError) { return kInvoiceNumberErrors; }

QString invoiceNumberPrefix(const QDate& date) {
  return QStringLiteral("F%1%2")
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.year() % 100, 2, 10, QLatin1Char('0'));
}

// Four digits is a minimum width, so the text grows past 9999: counter 10000 in January 2026 gives
// "F012610000".
QString invoiceNumberTextFor(const QDate& date, qint64 counter) {
  return invoiceNumberPrefix(date) + QStringLiteral("%1").arg(counter, 4, 10, QLatin1Char('0'));
}

// Runs the body exactly once, since nothing here detects a concurrent change, and ignores the
// timeout. A failure set beforehand is returned before the body runs, leaving the documents as
// they were.
Result<QJsonObject> InMemoryCloudCounterDocuments::runTransaction(const QString& collection, const QString& documentId,
                                                                  const Body& body, int) {
  if (failure_) return Failure(*failure_);
  const QString key = collection + QLatin1Char('/') + documentId;
  std::optional<QJsonObject> current;
  if (docs_.contains(key)) current = docs_.value(key);
  QJsonObject next = body(current);
  docs_.insert(key, next);
  return Success(next);
}

std::optional<QJsonObject> InMemoryCloudCounterDocuments::document(const QString& collection,
                                                                   const QString& documentId) const {
  const QString key = collection + QLatin1Char('/') + documentId;
  if (!docs_.contains(key)) return std::nullopt;
  return docs_.value(key);
}

void InMemoryCloudCounterDocuments::setDocument(const QString& collection, const QString& documentId,
                                                const QJsonObject& doc) {
  docs_.insert(collection + QLatin1Char('/') + documentId, doc);
}

InvoiceNumberService::InvoiceNumberService(PreferencesStore& prefs, std::shared_ptr<LocalInvoiceCounterSource> local,
                                           std::shared_ptr<CloudCounterDocuments> cloud,
                                           std::shared_ptr<InvoiceHostClient> host)
    : prefs_(prefs), local_(std::move(local)), cloud_(std::move(cloud)), host_(std::move(host)) {}

// A mode that is neither "linked" nor "cloud", including a missing one, counts locally.
Result<QString> InvoiceNumberService::nextNumber(const QDateTime& at, const QString& storeId) {
  try {
    const QString mode = prefs_.getString(QStringLiteral("session.mode")).value_or(QString());
    Result<QString> r = mode == QLatin1String("linked")
                            ? Result<QString>(Failure(invoiceError(QStringLiteral("ask later"))))
                        : mode == QLatin1String("cloud") ? fromCloud(at, storeId)
                                                         : fromLocalCounter(at, storeId);
    // An error already of this kind passes through as it is; wrapping it again would nest one
    // reason inside another.
    if (r.isFailure() && !r.error().kindOf<InvoiceNumberError>()) {
      return Failure(invoiceError(r.error().toString()));
    }
    return r;
  } catch (...) {
    return Failure(invoiceError(Error::fromCurrentException().toString()));
  }
}

namespace {

// A successful but blank answer becomes a failure here, so a blank number never reaches a sale
// through this path.
Result<QString> checkedHostAnswer(Result<QString> r) {
  if (r.isSuccess() && r.data().trimmed().isEmpty())
    return Failure(invoiceError(QStringLiteral("LanException(badResponse)")));
  if (r.isFailure() && !r.error().kindOf<InvoiceNumberError>()) {
    return Failure(invoiceError(r.error().toString()));
  }
  return r;
}

}  // namespace

// An empty result means the request may go ahead: paired is then filled and its key is not empty.
// nextNumberLater relies on this when it dereferences both host_ and paired.
std::optional<Result<QString>> InvoiceNumberService::hostRefusal(const QString& storeId,
                                                                 std::optional<PairedHostRef>& paired) {
  if (!host_) return Result<QString>(Failure(invoiceError(QStringLiteral("not linked"))));
  paired = host_->pairedHostOf(storeId);
  if (!paired) return Result<QString>(Failure(invoiceError(QStringLiteral("not linked"))));
  if (paired->key.isEmpty()) return Result<QString>(Failure(invoiceError(QStringLiteral("relink for encryption"))));
  return std::nullopt;
}

QFuture<Result<QString>> InvoiceNumberService::nextNumberLater(const QDateTime& at, const QString& storeId) {
  const QString mode = prefs_.getString(QStringLiteral("session.mode")).value_or(QString());
  if (mode == QLatin1String("cloud")) return fromCloudLater(at, storeId);
  if (mode != QLatin1String("linked")) return QtFuture::makeReadyFuture(nextNumber(at, storeId));
  std::optional<PairedHostRef> paired;
  if (auto refused = hostRefusal(storeId, paired)) return QtFuture::makeReadyFuture(*refused);
  // The continuation captures nothing of the service, so it does not depend on the service still
  // existing when the answer arrives.
  return host_->requestInvoiceNumber(*paired, at).then([](Result<QString> r) {
    return checkedHostAnswer(std::move(r));
  });
}

QFuture<Result<QString>> InvoiceNumberService::fromCloudLater(const QDateTime& at, const QString& storeId) {
  if (!cloud_)
    return QtFuture::makeReadyFuture(Result<QString>(Failure(invoiceError(QStringLiteral("no cloud database")))));
  // The local part here (the database belongs to this thread); the cloud transaction on a cloud worker.
  const QString prefix = invoiceNumberPrefix(at.date());
  Result<qint64> localMax = local_->highestCounter(storeId, prefix);
  if (localMax.isFailure())
    return QtFuture::makeReadyFuture(Result<QString>(Failure(invoiceError(localMax.error().toString()))));
  // The worker gets copies, and its own shared_ptr keeps the counter store alive if the service
  // goes first. cloudNumber is static for the same reason: it touches neither the preferences nor
  // the local database from that thread.
  return runOnCloudPool([cloud = cloud_, at, storeId, localHighest = localMax.data()] {
    // Caught inside the worker so that an exception arrives as an ordinary Failure in the result,
    // not as an exception stored in the future.
    try {
      return cloudNumber(*cloud, at, storeId, localHighest);
    } catch (...) {
      return Result<QString>(Failure(invoiceError(Error::fromCurrentException().toString())));
    }
  });
}

// The synchronous form of fromCloudLater: the same steps, with the cloud transaction run on the
// calling thread.
Result<QString> InvoiceNumberService::fromCloud(const QDateTime& at, const QString& storeId) {
  if (!cloud_) return Failure(invoiceError(QStringLiteral("no cloud database")));
  const QString prefix = invoiceNumberPrefix(at.date());
  Result<qint64> localMax = local_->highestCounter(storeId, prefix);
  if (localMax.isFailure()) return Failure(invoiceError(localMax.error().toString()));
  return cloudNumber(*cloud_, at, storeId, localMax.data());
}

Result<QString> InvoiceNumberService::cloudNumber(CloudCounterDocuments& cloud, const QDateTime& at,
                                                  const QString& storeId, qint64 localHighest) {
  const QString prefix = invoiceNumberPrefix(at.date());
  // One cloud transaction, re-run when another device moved the counter meanwhile: a number is given once.
  Result<QJsonObject> written = cloud.runTransaction(
      QString::fromLatin1(kCollection), storeId + QLatin1Char('_') + prefix,
      [&](const std::optional<QJsonObject>& doc) {
        // A missing document or a missing "last" counts as 0, so a month with no stored numbers
        // starts at 1.
        const qint64 last = doc ? doc->value(QStringLiteral("last")).toVariant().toLongLong() : 0;
        // The local maximum lifts a cloud counter that lags behind numbers already on sales: with
        // 7 in the cloud and 12 stored here, the next is 13.
        const qint64 next = std::max(last, localHighest) + 1;
        return QJsonObject{{QStringLiteral("createdById"), storeId},
                           {QStringLiteral("prefix"), prefix},
                           {QStringLiteral("last"), next}};
      },
      kCloudTimeoutMs);
  if (written.isFailure()) return Failure(invoiceError(written.error().toString()));
  // The number comes from the document the transaction returned, because the body can run several
  // times and compute a different counter each time.
  return Success(
      invoiceNumberTextFor(at.date(), written.data().value(QStringLiteral("last")).toVariant().toLongLong()));
}

// The saved counter covers numbers handed out but not yet written on a sale; the stored sales
// cover a preference that is missing or behind. With 4 saved and 6 stored, the next is 7. The key
// holds store and prefix, so each month has its own sequence.
Result<QString> InvoiceNumberService::fromLocalCounter(const QDateTime& at, const QString& storeId) {
  const QString prefix = invoiceNumberPrefix(at.date());
  const QString key = QStringLiteral("invoice.last.") + storeId + QLatin1Char('.') + prefix;
  Result<qint64> localMax = local_->highestCounter(storeId, prefix);
  if (localMax.isFailure()) return Failure(invoiceError(localMax.error().toString()));
  const qint64 next = std::max(prefs_.getInt(key).value_or(0), localMax.data()) + 1;
  Result<Unit> saved = prefs_.setInt(key, next);
  // A counter that cannot be saved could be handed out twice; refuse instead.
  if (saved.isFailure()) return Failure(invoiceError(saved.error().toString()));
  return Success(invoiceNumberTextFor(at.date(), next));
}

}  // namespace pos
