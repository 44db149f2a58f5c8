#pragma once
// Invoice numbers: one sequence per store and month ("F" + MMYY + counter of
// at least four digits), shared by every device of the store. Where the next
// number comes from depends on the store mode: a linked device asks its host
// computer, a cloud store counts in a shared cloud document inside a
// transaction, a standalone store counts locally. The storage behind each
// source sits behind a small interface so that the LAN and cloud layers plug
// in their own and tests use in-memory ones.
//
// Threads (data/platform/threads.h): UI thread. nextNumberLater never waits on the network: a
// linked device's number comes from its computer, a cloud store's from a
// transaction on a cloud worker (15 s at most), both later through the
// future; a standalone store's at once. nextNumber is the synchronous form
// (the computer's own server, and callers already on a worker).

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_gate.h"
#include "data/result.h"

namespace pos {

class AppDatabase;
class PreferencesStore;

// "F" + two-digit month + two-digit year: January 2026 -> "F0126".
QString invoiceNumberPrefix(const QDate& date);
// Prefix + counter padded to at least four digits: "F01260012".
QString invoiceNumberTextFor(const QDate& date, qint64 counter);

// The highest counter already stored locally for a store and prefix.
class LocalInvoiceCounterSource {
 public:
  virtual ~LocalInvoiceCounterSource() = default;
  virtual Result<qint64> highestCounter(const QString& storeId, const QString& prefix) = 0;
};

// The cloud document database, as far as the counter needs it: one document
// read and rewritten atomically; the store re-runs the body when the document
// changed concurrently. The body gets the current document (none when
// missing) and returns the whole new document.
class CloudCounterDocuments {
 public:
  virtual ~CloudCounterDocuments() = default;
  using Body = std::function<QJsonObject(const std::optional<QJsonObject>&)>;
  virtual Result<QJsonObject> runTransaction(const QString& collection, const QString& documentId, const Body& body,
                                             int timeoutMs) = 0;
};

// A document store held in memory (tests, and stores not yet online).
class InMemoryCloudCounterDocuments : public CloudCounterDocuments {
 public:
  Result<QJsonObject> runTransaction(const QString& collection, const QString& documentId, const Body& body,
                                     int timeoutMs) override;
  std::optional<QJsonObject> document(const QString& collection, const QString& documentId) const;
  void setDocument(const QString& collection, const QString& documentId, const QJsonObject& doc);
  void setFailure(std::optional<QString> message) { failure_ = std::move(message); }

 private:
  QHash<QString, QJsonObject> docs_;
  std::optional<QString> failure_;
};

struct PairedHostRef {
  QString address;
  int port = 0;
  QString token;
  QString key;
};

// The linked device's road to its host computer.
class InvoiceHostClient {
 public:
  virtual ~InvoiceHostClient() = default;
  virtual std::optional<PairedHostRef> pairedHostOf(const QString& storeId) = 0;
  // POST "/api/invoice-number" {"at": ISO date}; the answer's non-empty
  // "number". Never holds the caller: the answer comes later on its thread.
  virtual QFuture<Result<QString>> requestInvoiceNumber(const PairedHostRef& host, const QDateTime& at) = 0;
};

// A number that could not be given (the reason is the detail, for the log).
enum class InvoiceNumberError { failed };
const ErrorKindTable& errorKindTable(InvoiceNumberError);

class InvoiceNumberService {
 public:
  static constexpr int kCloudTimeoutMs = 15000;
  static constexpr char kCollection[] = "InvoiceCounter";

  InvoiceNumberService(PreferencesStore& prefs, std::shared_ptr<LocalInvoiceCounterSource> local,
                       std::shared_ptr<CloudCounterDocuments> cloud = {}, std::shared_ptr<InvoiceHostClient> host = {});

  // The next number for the store and the date's month. A Failure carries an
  // "InvoiceNumberException" error with the reason. A linked device never
  // waits here for its computer: it is refused ("ask later") and asks with
  // nextNumberLater.
  Result<QString> nextNumber(const QDateTime& at, const QString& storeId);
  // As nextNumber, but a linked device's request to its computer answers
  // later without holding the caller; the other modes answer at once.
  QFuture<Result<QString>> nextNumberLater(const QDateTime& at, const QString& storeId);

 private:
  std::optional<Result<QString>> hostRefusal(const QString& storeId, std::optional<PairedHostRef>& paired);
  Result<QString> fromCloud(const QDateTime& at, const QString& storeId);
  QFuture<Result<QString>> fromCloudLater(const QDateTime& at, const QString& storeId);
  // Any thread: the cloud transaction alone.
  static Result<QString> cloudNumber(CloudCounterDocuments& cloud, const QDateTime& at, const QString& storeId,
                                     qint64 localHighest);
  Result<QString> fromLocalCounter(const QDateTime& at, const QString& storeId);

  PreferencesStore& prefs_;
  std::shared_ptr<LocalInvoiceCounterSource> local_;
  std::shared_ptr<CloudCounterDocuments> cloud_;
  std::shared_ptr<InvoiceHostClient> host_;
};

// Writes a newly given invoice number onto the stored sale. A number is given
// once: a sale that already carries one keeps it, and that number is answered.
class InvoiceNumberWriter {
 public:
  virtual ~InvoiceNumberWriter() = default;
  virtual Result<QString> assign(qint64 transactionId, const QString& number, const QString& issuedAt,
                                 const QString& updatedAt) = 0;
};

}  // namespace pos
