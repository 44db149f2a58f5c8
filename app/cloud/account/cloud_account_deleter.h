#pragma once
// Deletes a cloud account for good: the password is checked again, then every
// document of the store account, its stored images, its profile document and
// the sign-in account itself. Nothing is rolled back: what was deleted stays
// deleted, and another run reads every collection again and deletes what is
// left. Each cloud call is bounded (60 s unless the caller gives another
// limit); a call that runs out of time counts as "network".
// UI thread only; the calls block.

#include <QList>
#include <QString>
#include <functional>

#include "cloud/cloud_auth.h"
#include "cloud/cloud_document_store.h"
#include "cloud/cloud_file_storage.h"

namespace pos {

enum class CloudDeleteStep { verifying, data, images, account };
// "CloudDeleteStep." followed by the value's name.
QString cloudDeleteStepName(CloudDeleteStep step);

// Why a deletion failed, as the dialog says it.
enum class CloudDeleteError { wrongPassword, network, tooManyRequests, notSignedIn, other };
const ErrorKindTable& errorKindTable(CloudDeleteError);
// The kind of a failed deletion for an error of the sign-in service or the
// cloud: wrong password, network, too many tries, not signed in, else other.
CloudDeleteError cloudDeleteErrorOf(const Error& error);

class CloudAccountDeleter {
 public:
  static constexpr int kBatchSize = 400;
  static constexpr int kCallTimeoutMs = 60000;

  // files may be null (no file storage: the images step does nothing).
  CloudAccountDeleter(CloudDocumentStore& store, CloudAuth& auth, CloudFileStorage* files,
                      int callTimeoutMs = kCallTimeoutMs);

  // A Failure's kind is a CloudDeleteError; its message is the cause's own
  // text, for the log.
  Result<Unit> deleteAccount(const std::function<void(CloudDeleteStep)>& onStep, const QString& password);

  // The number of document references deleted (throws the cloud error).
  int deleteStoreDocuments(const QString& accountId);
  // Deletes in write batches of at most 400, one committed before the next.
  int deleteInBatches(const QList<DocumentRef>& refs, int batchSize = kBatchSize);
  // "stores/<accountId>", files first, then sub-folders depth first. The first
  // error stops it and is logged; never fails.
  void deleteStorageFolder(const QString& accountId);

  // The collections of a store account, in deletion order.
  static const QStringList& storeCollections();

 private:
  void deleteFolder(const QString& folder);
  CallOptions options() const { return CallOptions{timeoutMs_}; }
  // Runs an authentication or storage call and treats one that came back
  // after the limit as a lost connection.
  template <typename Fn>
  auto bounded(Fn&& call) -> decltype(call());

  CloudDocumentStore& store_;
  CloudAuth& auth_;
  CloudFileStorage* files_;
  int timeoutMs_;
};

}  // namespace pos
