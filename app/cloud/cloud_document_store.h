#pragma once
// The cloud document database as the application uses it. One interface, two
// implementations: the in-process engine (tests, development) and the adapter
// to the hosted platform. Both must behave as written here.
//
// Threads: a call returns when the server has answered (or the deadline has
// passed), so the UI thread never makes one itself: it runs its cloud work
// through runCloudCall (cloud_call.h) and takes the answer later through its
// event loop. Calls may come from several threads at once. listen belongs to
// the store's own thread (the UI thread): listener deliveries and listener
// errors arrive there, later, through the Qt event loop, never inside the
// call that caused them.
//
// Errors: every failure is a CloudException code (cloud_error.h):
// "unavailable" when the server cannot be reached, "deadline-exceeded" when the
// call's deadline passed (a write may still have been applied), "not-found"
// for an update of a missing document, "permission-denied" when the rules
// refuse, "aborted" when a transaction kept conflicting, "unknown" when the answer to
// a write was lost after it went out (it may have been applied; it is never
// sent again silently), "invalid-argument"
// for a request the database refuses to run. An error raised by a transaction
// handler ends the transaction and is returned unchanged.

#include <QList>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "cloud/cloud_document.h"
#include "cloud/cloud_error.h"
#include "cloud/cloud_query.h"
#include "cloud/cloud_values.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

enum class ReadSource {
  serverThenCache,  // the default: the server, the local cache when it cannot be reached
  server,           // the server only ("unavailable" when unreachable)
  cache,            // the local cache only
};

enum class SetMode {
  replace,  // the document becomes exactly the given fields
  merge,    // only the given fields change; nested maps merge key by key
};

struct CallOptions {
  // 0: no deadline of the caller's own.
  int timeoutMs = 0;
};

// What a write requires of the stored document; the whole commit fails when
// it is not so: "failed-precondition" for an update time that is not the
// document's (or a missing document), "already-exists" for a document that
// must be missing, "not-found" for one that must exist.
struct WritePrecondition {
  std::optional<bool> exists;
  // The document exists and was last changed at this time.
  std::optional<CloudTimestamp> updateTime;
  bool operator==(const WritePrecondition&) const = default;
};

// The writes of a batch or a transaction. Field values may be sentinels. An
// update needs the document to exist even without a precondition.
struct CloudWrite {
  enum class Kind { set, merge, update, remove };
  Kind kind = Kind::set;
  DocumentRef ref;
  RowMap data;
  std::optional<WritePrecondition> precondition = std::nullopt;
};

// A document as a transaction read it: its update time, none when missing.
struct TransactionRead {
  DocumentRef ref;
  std::optional<CloudTimestamp> updateTime;
};

// A transaction's commit as the platform's own clients make it: the first
// write of each document read carries what the read saw (its update time, or
// that it was missing), and a document read, found and not written gets a
// write that changes nothing and carries its update time, so the commit fails
// when a document the handler saw changed. A document read as missing and not
// written carries no condition (a delete is the only write that could, and
// the document rules may refuse it); an update of a document read as missing
// keeps its own condition (it must exist). No write: nothing to commit.
QList<CloudWrite> withReadPreconditions(const QList<CloudWrite>& writes, const QList<TransactionRead>& reads);
// The failures after which a transaction's handler runs again: a condition
// of its commit not met, or the service's contention.
bool isTransactionConflict(const Error& error);

// Writes committed together, all or nothing. Callers keep a batch at or under
// kMaxWrites; a larger one is refused with "invalid-argument".
class CloudWriteBatch {
 public:
  static constexpr int kMaxWrites = 500;

  CloudWriteBatch& set(const DocumentRef& ref, const RowMap& data, SetMode mode = SetMode::replace);
  // Fails the whole batch with "not-found" when the document is missing.
  CloudWriteBatch& update(const DocumentRef& ref, const RowMap& data);
  CloudWriteBatch& remove(const DocumentRef& ref);
  // A write as it is, its precondition included.
  CloudWriteBatch& add(const CloudWrite& write);

  const QList<CloudWrite>& writes() const { return writes_; }
  int size() const { return static_cast<int>(writes_.size()); }
  bool isEmpty() const { return writes_.isEmpty(); }

 private:
  QList<CloudWrite> writes_;
};

// Handed to a transaction handler. All reads come before the first write; a
// read after a write throws "invalid-argument". Reads go to the server and
// throw CloudException on error. Writes are kept until the handler returns
// and then committed together, in one commit whose preconditions hold what
// the reads saw (withReadPreconditions); a handler that wrote nothing commits
// nothing. When a document that was read changed before the commit (a
// condition not met, or the service's contention: isTransactionConflict), the
// whole handler runs again after a short back-off, at most kMaxAttempts times
// in all; then "aborted", a failure that may pass (the offline queue keeps
// the change). So a handler keeps no state outside its own run.
class CloudTransaction {
 public:
  static constexpr int kMaxAttempts = 5;

  virtual ~CloudTransaction() = default;
  virtual DocumentSnapshot get(const DocumentRef& ref) = 0;
  virtual void set(const DocumentRef& ref, const RowMap& data, SetMode mode = SetMode::replace) = 0;
  virtual void update(const DocumentRef& ref, const RowMap& data) = 0;
  virtual void remove(const DocumentRef& ref) = 0;
};

// Removes its listener when removed or destroyed.
class ListenerRegistration {
 public:
  virtual ~ListenerRegistration() = default;
  virtual void remove() = 0;
};

using SnapshotHandler = std::function<void(const QuerySnapshot&)>;
// After an error the listener is dead; the caller listens again when it wants.
// A failure that may pass (isPassingCloudError) is no error: the listener
// stays alive, keeps trying with back-off and delivers when it can.
using ListenErrorHandler = std::function<void(const Error&)>;

class CloudDocumentStore {
 public:
  virtual ~CloudDocumentStore() = default;

  virtual Result<DocumentSnapshot> get(const DocumentRef& ref, ReadSource source = ReadSource::serverThenCache,
                                       CallOptions options = {}) = 0;
  virtual Result<QuerySnapshot> query(const CloudQuery& query, ReadSource source = ReadSource::serverThenCache,
                                      CallOptions options = {}) = 0;

  virtual Result<Unit> set(const DocumentRef& ref, const RowMap& data, SetMode mode = SetMode::replace,
                           CallOptions options = {}) = 0;
  // Fails with "not-found" when the document is missing.
  virtual Result<Unit> update(const DocumentRef& ref, const RowMap& data, CallOptions options = {}) = 0;
  // Deleting a missing document succeeds.
  virtual Result<Unit> remove(const DocumentRef& ref, CallOptions options = {}) = 0;
  virtual Result<Unit> commit(const CloudWriteBatch& batch, CallOptions options = {}) = 0;

  // Runs the handler as described at CloudTransaction. The result is that of
  // the attempt that committed.
  virtual Result<Unit> runTransaction(const std::function<void(CloudTransaction&)>& handler,
                                      CallOptions options = {}) = 0;

  // The first delivery holds every matching document as added; later ones
  // what was added, modified or removed since, removals first. Changes of the
  // pending-writes mark alone are not delivered.
  virtual std::unique_ptr<ListenerRegistration> listen(const CloudQuery& query, SnapshotHandler onSnapshot,
                                                       ListenErrorHandler onError) = 0;
};

// A transaction whose handler gives a value: the value of the committed run.
template <typename Fn>
auto runCloudTransaction(CloudDocumentStore& store, Fn&& handler, CallOptions options = {})
    -> Result<std::conditional_t<std::is_void_v<std::invoke_result_t<Fn&, CloudTransaction&>>, Unit,
                                 std::decay_t<std::invoke_result_t<Fn&, CloudTransaction&>>>> {
  using R = std::invoke_result_t<Fn&, CloudTransaction&>;
  if constexpr (std::is_void_v<R>) {
    return store.runTransaction([&](CloudTransaction& tx) { handler(tx); }, options);
  } else {
    using T = std::decay_t<R>;
    std::optional<T> value;
    auto r = store.runTransaction([&](CloudTransaction& tx) { value = handler(tx); }, options);
    if (r.isFailure()) return Result<T>::failure(r.error());
    return Result<T>::success(std::move(*value));
  }
}

}  // namespace pos
