#pragma once
// The cloud document database over its REST interface, behaving as the
// in-process engine does (cloud_document_store.h):
// - get, commit (set, merge, update, delete with server-time and increment
//   transforms), runQuery, batches as one atomic commit;
// - transactions as the platform's own clients make them under a user's ID
//   token, which may not open a read-write transaction of the service: reads
//   by documents:batchGet, then one commit whose writes carry the reads as
//   preconditions (update time, or that the document was missing); a commit
//   refused for a changed document ("failed-precondition", "already-exists")
//   or for contention ("aborted") runs the handler again after a back-off, at
//   most CloudTransaction::kMaxAttempts runs in all, then "aborted";
// - reads fall back to an in-memory cache of what was last read or written
//   when the server cannot be reached (default source);
// - listeners poll: a query with a greater-or-equal condition on a timestamp,
//   ordered ascending on it, reads on from the last time seen and reports
//   added and modified documents only (deletions travel as tombstones); any
//   query ordered ascending on a timestamp with no range condition is read
//   whole once, then on from the last time seen in the same way; any other
//   query is read whole and compared, removals included. Polls run on a
//   worker thread and are delivered through the event loop; a poll that
//   failed for a reason that may pass (unreachable, time-out, lost answer,
//   server fault, too many requests) is tried again after 1, 2, 4 … 60 s
//   with the listener alive; any other failure is the listener's error.
//   hasPendingWrites is always false.
//
// Threads: the blocking calls (get, query, set, update, remove, commit,
// runTransaction) wait until the server answers or the deadline (the call's
// own, else the configured request time-out) passes. They may be made from
// any thread, several at once (the cache is locked, the connections are
// pooled on the network thread, rest_http.h); the UI thread makes them
// through runCloudCall (cloud_call.h) and takes the answer later through its
// event loop. listen and the registrations belong to the store's own thread,
// which also receives every delivery. A write whose connection dropped after
// it went out fails with "unknown": it may have been applied and is never
// sent again by the adapter itself.

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>

#include "cloud/cloud_document_store.h"
#include "cloud/rest/cloud_options.h"
#include "cloud/rest/id_token_source.h"
#include "cloud/rest/rest_http.h"

namespace pos {

class RestDocumentStore : public QObject, public CloudDocumentStore {
 public:
  // The token source may be null (no signed-in user: requests carry the key only).
  RestDocumentStore(CloudOptions options, std::shared_ptr<IdTokenSource> tokens, QObject* parent = nullptr);
  ~RestDocumentStore() override;

  Result<DocumentSnapshot> get(const DocumentRef& ref, ReadSource source = ReadSource::serverThenCache,
                               CallOptions options = {}) override;
  Result<QuerySnapshot> query(const CloudQuery& query, ReadSource source = ReadSource::serverThenCache,
                              CallOptions options = {}) override;
  Result<Unit> set(const DocumentRef& ref, const RowMap& data, SetMode mode = SetMode::replace,
                   CallOptions options = {}) override;
  Result<Unit> update(const DocumentRef& ref, const RowMap& data, CallOptions options = {}) override;
  Result<Unit> remove(const DocumentRef& ref, CallOptions options = {}) override;
  Result<Unit> commit(const CloudWriteBatch& batch, CallOptions options = {}) override;
  Result<Unit> runTransaction(const std::function<void(CloudTransaction&)>& handler, CallOptions options = {}) override;
  std::unique_ptr<ListenerRegistration> listen(const CloudQuery& query, SnapshotHandler onSnapshot,
                                               ListenErrorHandler onError) override;

  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  const CloudOptions& options() const { return options_; }

  // A request to the REST interface, answered as JSON or a cloud error. Any thread.
  struct Call {
    QByteArray method = "POST";
    QString suffix;  // after the documents root: "/Product/1", ":commit", ...
    QJsonObject body;
    QList<QPair<QString, QString>> query;
    int timeoutMs = 0;
    std::optional<QString> token;
  };
  struct Reply {
    int status = 0;
    QByteArray body;
  };
  static Result<Reply> send(const CloudOptions& options, const Call& call);

  static constexpr int kMaxPollBackOffMs = 60000;
  // A transaction's first pause before it runs again; it doubles each time.
  static constexpr int kFirstTransactionBackOffMs = 50;
  static constexpr qsizetype kMaxSeenPerListener = 50000;

 private:
  friend class RestTransaction;
  friend class RestListenerRegistration;
  struct Listener;

  // Sends with the current token; on 401 refreshes it once and sends again.
  Result<Reply> call(Call c);
  int deadline(const CallOptions& o) const { return o.timeoutMs > 0 ? o.timeoutMs : options_.requestTimeoutMs; }
  Result<Unit> write(const QList<CloudWrite>& writes, CallOptions options);
  void remember(const DocumentRef& ref, const std::optional<RowMap>& data);
  void forget(const DocumentRef& ref);
  Result<QuerySnapshot> fromCache(const CloudQuery& query) const;

  void schedulePoll(int id, int delayMs);
  void poll(int id);
  void pollDone(int id, const Result<Reply>& reply, bool retried);
  void fail(int id, const Error& error);
  void removeListener(int id);

  CloudOptions options_;
  std::shared_ptr<IdTokenSource> tokens_;
  // What was last read or written, for reads while offline; bounded.
  static constexpr qsizetype kMaxCachedDocuments = 20000;
  mutable QMutex cacheMutex_;
  QHash<QString, std::optional<RowMap>> cache_;
  std::map<int, std::shared_ptr<Listener>> listeners_;
  int nextListenerId_ = 1;
};

}  // namespace pos
