#pragma once
// The server half of the in-process cloud engine: the documents of one cloud
// project, its clock, its access rule and the faults tests inject. Devices
// reach it through InProcessCloudStore clients; several clients may share one
// server to play several devices of a store.
//
// Threads: the clients' calls may come from any thread; they take the
// server's lock (recursive: a transaction handler reads inside its call), and
// each client delivers to its listeners on its own thread. The inspection,
// seeding and fault calls below are for a test between calls.

#include <QHash>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_document_store.h"
#include "data/platform/clock.h"

namespace pos {

class InProcessCloudStore;

enum class CloudOp { get, query, set, update, remove, commit, transaction, listen };

// A fault the next matching calls meet.
struct CloudFault {
  CloudOp op = CloudOp::set;
  QString code = cloud_code::kUnavailable;
  QString collection;  // empty: any collection
  int times = 1;
  // For writes: the server applies the write and the answer is then lost, as
  // when a time-out strikes after the commit.
  bool applyThenFail = false;
};

struct AccessRequest {
  CloudOp op;
  QString client;   // the client's name
  DocumentRef ref;  // id empty for queries and listeners
  bool write = false;
};
using AccessRule = std::function<bool(const AccessRequest&)>;

class InProcessCloudServer {
 public:
  // The server clock starts at `startMicros` (Unix microseconds) and stands
  // still unless moved; every commit is still stamped strictly later than the
  // previous one.
  explicit InProcessCloudServer(qint64 startMicros = 1717236000000000);  // 2024-06-01 10:00 UTC
  InProcessCloudServer(const InProcessCloudServer&) = delete;
  InProcessCloudServer& operator=(const InProcessCloudServer&) = delete;

  FixedClock& clock() { return clock_; }
  QRecursiveMutex& mutex() const { return mutex_; }
  // From now on commits are stamped by the computer's clock (a stand-in a
  // person tries the program against: rows must carry today's date).
  void followSystemClock(bool on = true) { systemClock_ = on; }
  CloudTimestamp lastCommitTime() const { return CloudTimestamp::fromMicros(lastCommitMicros_); }

  // Faults.
  void injectFault(const CloudFault& fault) { faults_.append(fault); }
  void failNext(CloudOp op, const QString& code, int times = 1, const QString& collection = {});
  // A time-out ("deadline-exceeded"); with `applied` a write still takes effect.
  void timeOutNext(CloudOp op, bool applied = false, const QString& collection = {});
  // The next `times` transaction commits find a document they read changed.
  void conflictNextTransactions(int times = 1) { conflicts_ += times; }
  // Runs once, inside the next transaction commit, before its reads are
  // checked: a place for another device's write.
  void beforeNextTransactionCommit(std::function<void()> fn) { beforeCommit_ = std::move(fn); }
  // Fails every live listener of the collection (every client) with the code.
  void breakListeners(const QString& collection, const QString& code);
  void clearFaults();
  // Decides every request when set; a refusal is "permission-denied".
  void setAccessRule(AccessRule rule) { rule_ = std::move(rule); }

  // Inspection and seeding for tests: no faults, no rules.
  std::optional<RowMap> document(const DocumentRef& ref) const;
  QList<DocumentSnapshot> documents(const QString& collection) const;
  // Every collection that ever held a document.
  QStringList collectionNames() const { return collections_.keys(); }
  // Writes like a client would (sentinels resolved, listeners told).
  void putDocument(const DocumentRef& ref, const RowMap& data);
  // When the document was made and last changed (a write that leaves it as
  // it was keeps its time); none when it is missing.
  struct DocumentTimes {
    CloudTimestamp createTime;
    CloudTimestamp updateTime;
  };
  std::optional<DocumentTimes> documentTimes(const DocumentRef& ref) const;
  // Number of commits applied so far (a batch or transaction counts once).
  int commitCount() const { return commitCount_; }
  int transactionAttempts() const { return transactionAttempts_; }

  // Resolves a write against the document it replaces: merge, update and
  // sentinels. `time` none leaves server timestamps as none (a device's
  // estimate before the server answers). Throws CloudException.
  static std::optional<RowMap> applyWrite(const std::optional<RowMap>& base, const CloudWrite& write,
                                          const std::optional<CloudTimestamp>& time);
  // "invalid-argument" text for fields no document may hold; none when valid.
  static std::optional<QString> invalidFields(const RowMap& data, bool allowSentinels);

 private:
  friend class InProcessCloudStore;
  friend class EngineTransaction;
  struct Stored {
    RowMap data;
    qint64 createMicros = 0;
    qint64 updateMicros = 0;
  };

  // The fault met by a call, if any.
  std::optional<CloudFault> takeFault(CloudOp op, const QStringList& collections);
  std::optional<Error> denied(CloudOp op, const InProcessCloudStore* client, const DocumentRef& ref, bool write) const;
  const Stored* find(const DocumentRef& ref) const;
  // All or nothing; a precondition not met fails it as WritePrecondition says.
  Result<Unit> commitWrites(const QList<CloudWrite>& writes);
  bool takeConflict();
  void attach(InProcessCloudStore* client) { clients_.append(client); }
  void detach(InProcessCloudStore* client) { clients_.removeAll(client); }
  void notifyClients(const QStringList& collections);

  FixedClock clock_;
  std::atomic<bool> systemClock_ = false;
  qint64 lastCommitMicros_ = 0;
  int commitCount_ = 0;
  int transactionAttempts_ = 0;
  QHash<QString, QMap<QString, Stored>> collections_;
  QList<CloudFault> faults_;
  int conflicts_ = 0;
  std::function<void()> beforeCommit_;
  AccessRule rule_;
  QList<InProcessCloudStore*> clients_;
  mutable QRecursiveMutex mutex_;
};

}  // namespace pos
