/*
 * Plays one device against the shared server: it reads, writes, runs transactions and feeds
 * listeners. Server reads and commits also fill cache_, which answers when the device is offline
 * or the caller asks for it. A plain write is first estimated locally, then committed, and its
 * estimate lies over the server's documents in pending_ until it is acknowledged. Listeners are
 * served from one queued delivery on the store's own thread, which compares the current view with
 * what each listener saw last. Public calls that touch shared state hold the server's lock
 * throughout, so clients on several threads take turns.
 */
#include "cloud/in_process_cloud_store.h"

#include <QMetaObject>
#include <QSet>

namespace pos {

namespace {
Error unavailable() {
  return cloudError(cloud_code::kUnavailable, QStringLiteral("The service is currently unavailable."));
}

Error faultError(const CloudFault& f) {
  if (f.code == cloud_code::kDeadlineExceeded) return cloudError(f.code, QStringLiteral("Deadline exceeded."));
  return cloudError(f.code, QStringLiteral("Injected fault"));
}

std::optional<Error> invalidRef(const DocumentRef& ref) {
  if (ref.isValid()) return std::nullopt;
  return cloudError(cloud_code::kInvalidArgument, QStringLiteral("Invalid document reference: ") + ref.path());
}

// Names each collection once, in the order of the writes; a fault bound to a collection is met
// when it is among them.
QStringList collectionsOf(const QList<CloudWrite>& writes) {
  QStringList out;
  for (const auto& w : writes)
    if (!out.contains(w.ref.collection)) out.append(w.ref.collection);
  return out;
}
}  // namespace

// Reads first, then writes; writes are kept until the handler returns.
class EngineTransaction : public CloudTransaction {
 public:
  // One object serves one attempt: runTransaction makes a fresh one per try, so reads and writes
  // of a failed attempt are forgotten.
  explicit EngineTransaction(InProcessCloudStore& store) : store_(store) {}

  // Failures are thrown, not returned, so that they leave the handler and runTransaction can turn
  // them into its result.
  DocumentSnapshot get(const DocumentRef& ref) override {
    if (!writes_.isEmpty())
      throw CloudException(cloud_code::kInvalidArgument,
                           QStringLiteral("Every read of a transaction must come before its writes."));
    if (auto bad = invalidRef(ref)) throw CloudException(bad->kind, bad->message);
    if (auto e = store_.checkReachable()) throw CloudException(e->kind, e->message);
    if (auto e = store_.server_->denied(CloudOp::transaction, &store_, ref, false))
      throw CloudException(e->kind, e->message);
    // A document read again in the same run reads as it did the first time.
    for (const auto& [read, snapshot] : seen_)
      if (read.ref == ref) return snapshot;
    // The pointer is good only while the server stays unchanged, so the snapshot takes a copy of
    // the data.
    const auto* stored = store_.server_->find(ref);
    DocumentSnapshot snap{ref, stored != nullptr, stored ? stored->data : RowMap(), false, false};
    // The update time is what the commit is checked against later; a missing document is recorded
    // with none, so its absence counts as a read too.
    seen_.append(
        {TransactionRead{ref, stored ? std::optional<CloudTimestamp>(CloudTimestamp::fromMicros(stored->updateMicros))
                                     : std::nullopt},
         snap});
    store_.remember(ref, stored ? std::optional<RowMap>(stored->data) : std::nullopt);
    return snap;
  }
  void set(const DocumentRef& ref, const RowMap& data, SetMode mode) override {
    add(CloudWrite{mode == SetMode::merge ? CloudWrite::Kind::merge : CloudWrite::Kind::set, ref, data});
  }
  void update(const DocumentRef& ref, const RowMap& data) override {
    add(CloudWrite{CloudWrite::Kind::update, ref, data});
  }
  void remove(const DocumentRef& ref) override { add(CloudWrite{CloudWrite::Kind::remove, ref, {}}); }

  // The writes with the conditions of what was read.
  QList<CloudWrite> commitWrites() const {
    QList<TransactionRead> reads;
    for (const auto& [read, snapshot] : seen_) reads.append(read);
    return withReadPreconditions(writes_, reads);
  }

 private:
  // Checks at the handler's own call, so a bad reference or field ends the transaction before
  // anything is committed.
  void add(const CloudWrite& w) {
    if (auto bad = invalidRef(w.ref)) throw CloudException(bad->kind, bad->message);
    if (auto bad = InProcessCloudServer::invalidFields(w.data, true))
      throw CloudException(cloud_code::kInvalidArgument, *bad);
    writes_.append(w);
  }
  InProcessCloudStore& store_;
  QList<QPair<TransactionRead, DocumentSnapshot>> seen_;
  QList<CloudWrite> writes_;
};

// Ties a listener to the life of this object: destroying it stops the listening. The QPointer
// turns null when the store goes first, and remove clears it, so a second remove does nothing.
class EngineListenerRegistration : public ListenerRegistration {
 public:
  EngineListenerRegistration(InProcessCloudStore* store, int id) : store_(store), id_(id) {}
  ~EngineListenerRegistration() override { remove(); }
  void remove() override {
    if (store_) store_->removeListener(id_);
    store_ = nullptr;
  }

 private:
  QPointer<InProcessCloudStore> store_;
  int id_;
};

InProcessCloudStore::InProcessCloudStore(std::shared_ptr<InProcessCloudServer> server, QString name, QObject* parent)
    : QObject(parent), server_(std::move(server)), name_(std::move(name)) {
  QMutexLocker lock(&server_->mutex());
  server_->attach(this);
}

// Detaching under the lock waits for a running commit to finish, and later commits no longer reach
// a destroyed client.
InProcessCloudStore::~InProcessCloudStore() {
  QMutexLocker lock(&server_->mutex());
  server_->detach(this);
}

std::optional<Error> InProcessCloudStore::checkReachable() const {
  if (!reachable_) return unavailable();
  return std::nullopt;
}

// An empty value records that the document is known to be missing. That differs from having no
// entry: a cached get then succeeds with a snapshot that does not exist instead of failing.
void InProcessCloudStore::remember(const DocumentRef& ref, const std::optional<RowMap>& data) {
  cache_.insert(ref.path(), data);
}

void InProcessCloudStore::setReachable(bool reachable) {
  QMutexLocker lock(&server_->mutex());
  reachable_ = reachable;
  // A delivery that comes due while offline is dropped by deliver, so this one brings the
  // listeners up to date.
  if (reachable) scheduleDelivery();
}

Result<DocumentSnapshot> InProcessCloudStore::get(const DocumentRef& ref, ReadSource source, CallOptions) {
  QMutexLocker lock(&server_->mutex());
  if (auto bad = invalidRef(ref)) return Failure(*bad);
  // serverThenCache falls back only while the device is offline; an injected fault or a refusal is
  // still returned as an error.
  const bool useCache = source == ReadSource::cache || (source == ReadSource::serverThenCache && !reachable_);
  if (useCache) {
    const auto it = cache_.constFind(ref.path());
    if (it == cache_.cend())
      return Failure(cloudError(cloud_code::kUnavailable, QStringLiteral("The document is not in the local cache.")));
    return Success(DocumentSnapshot{ref, it->has_value(), it->value_or(RowMap()), pending_.contains(ref.path()), true});
  }
  // An offline call ends here and leaves injected faults for a later one.
  if (auto e = checkReachable()) return Failure(*e);
  if (auto f = server_->takeFault(CloudOp::get, {ref.collection})) return Failure(faultError(*f));
  if (auto e = server_->denied(CloudOp::get, this, ref, false)) return Failure(*e);
  const auto* stored = server_->find(ref);
  remember(ref, stored ? std::optional<RowMap>(stored->data) : std::nullopt);
  return Success(DocumentSnapshot{ref, stored != nullptr, stored ? stored->data : RowMap(), false, false});
}

Result<QuerySnapshot> InProcessCloudStore::query(const CloudQuery& q, ReadSource source, CallOptions) {
  QMutexLocker lock(&server_->mutex());
  if (auto bad = q.invalidReason()) return Failure(cloudError(cloud_code::kInvalidArgument, *bad));
  const bool useCache = source == ReadSource::cache || (source == ReadSource::serverThenCache && !reachable_);
  QList<DocumentSnapshot> matching;
  if (useCache) {
    // The slash keeps similar names apart: orders/ does not match a path that starts with
    // orders2/.
    const QString prefix = q.collection() + QLatin1Char('/');
    for (auto it = cache_.cbegin(); it != cache_.cend(); ++it) {
      // Entries known to be missing are skipped before their data is looked at, as matches needs a
      // document.
      if (!it.key().startsWith(prefix) || !it->has_value() || !q.matches(**it)) continue;
      const DocumentRef ref{q.collection(), it.key().mid(prefix.size())};
      matching.append(DocumentSnapshot{ref, true, **it, pending_.contains(it.key()), true});
    }
    QuerySnapshot out;
    out.documents = q.arrange(matching);
    out.fromCache = true;
    return Success(out);
  }
  if (auto e = checkReachable()) return Failure(*e);
  if (auto f = server_->takeFault(CloudOp::query, {q.collection()})) return Failure(faultError(*f));
  if (auto e = server_->denied(CloudOp::query, this, DocumentRef{q.collection(), {}}, false)) return Failure(*e);
  for (const auto& d : server_->documents(q.collection()))
    if (q.matches(d.data)) matching.append(d);
  QuerySnapshot out;
  out.documents = q.arrange(matching);
  // Caches what the query returned, not every match, if arrange leaves some out.
  for (const auto& d : out.documents) remember(d.ref, d.data);
  return Success(out);
}

// Shared path of set, update, remove and commit. Arguments are checked first, so an invalid call
// uses up no fault; op selects which faults and which rule request apply.
Result<Unit> InProcessCloudStore::write(CloudOp op, const QList<CloudWrite>& writes) {
  QMutexLocker lock(&server_->mutex());
  if (writes.size() > CloudWriteBatch::kMaxWrites)
    return Failure(cloudError(cloud_code::kInvalidArgument,
                              QStringLiteral("A batch takes at most %1 writes").arg(CloudWriteBatch::kMaxWrites)));
  for (const auto& w : writes) {
    if (auto bad = invalidRef(w.ref)) return Failure(*bad);
    if (auto bad = InProcessCloudServer::invalidFields(w.data, true))
      return Failure(cloudError(cloud_code::kInvalidArgument, *bad));
  }
  if (auto e = checkReachable()) return Failure(*e);
  // Taken once for the whole call. A fault with applyThenFail lets the write go through and is
  // reported after the commit.
  const auto fault = server_->takeFault(op, collectionsOf(writes));
  if (fault && !fault->applyThenFail) return Failure(faultError(*fault));
  for (const auto& w : writes)
    if (auto e = server_->denied(op, this, w.ref, true)) return Failure(*e);

  // This device's own view before the server answers: server timestamps none.
  QMap<QString, Pending> estimate;
  try {
    // The base is the newest state this device knows: an earlier write of the same batch, then an
    // unacknowledged estimate, then the server's document. This must run before commitWrites, or
    // increments would be counted twice: 3 raised by 1 would show as 5.
    for (const auto& w : writes) {
      std::optional<RowMap> base;
      if (estimate.contains(w.ref.path())) {
        base = estimate.value(w.ref.path()).data;
      } else if (pending_.contains(w.ref.path())) {
        base = pending_.value(w.ref.path()).data;
      } else if (const auto* s = server_->find(w.ref)) {
        base = s->data;
      }
      // An update of a missing document throws here, before the server is touched.
      estimate.insert(w.ref.path(), Pending{w.ref, InProcessCloudServer::applyWrite(base, w, std::nullopt)});
    }
  } catch (const CloudException& e) {
    return Failure(Error::fromException(e));
  }

  const auto r = server_->commitWrites(writes);
  if (r.isFailure()) return r;
  // Read back from the server, so the cache holds resolved timestamps and sums, not the estimate.
  for (const auto& w : writes) {
    const auto* s = server_->find(w.ref);
    remember(w.ref, s ? std::optional<RowMap>(s->data) : std::nullopt);
  }
  if (fault) return Failure(faultError(*fault));  // applied, but the answer was lost
  // A newer estimate takes the place of an older one for the same path. A lost answer returns
  // above, so such a write leaves no estimate.
  for (auto it = estimate.cbegin(); it != estimate.cend(); ++it) pending_.insert(it.key(), it.value());
  scheduleDelivery();
  // Writes made before the queued call runs share one acknowledgement. It is posted behind the
  // delivery above, giving listeners a chance to see the estimate first.
  if (autoAcknowledge_ && !acknowledgeScheduled_) {
    acknowledgeScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          acknowledgeScheduled_ = false;
          // Asked again because automatic acknowledgement may have been switched off meanwhile;
          // the estimates then stay pending.
          if (autoAcknowledge_) acknowledgePendingWrites();
        },
        Qt::QueuedConnection);
  }
  return Success();
}

// Confirms every pending write at once. Listeners hear of it only where server data differs from
// the estimate, as when an empty timestamp becomes a real time.
void InProcessCloudStore::acknowledgePendingWrites() {
  QMutexLocker lock(&server_->mutex());
  if (pending_.isEmpty()) return;
  pending_.clear();
  scheduleDelivery();
}

Result<Unit> InProcessCloudStore::set(const DocumentRef& ref, const RowMap& data, SetMode mode, CallOptions) {
  return write(CloudOp::set,
               {CloudWrite{mode == SetMode::merge ? CloudWrite::Kind::merge : CloudWrite::Kind::set, ref, data}});
}

Result<Unit> InProcessCloudStore::update(const DocumentRef& ref, const RowMap& data, CallOptions) {
  return write(CloudOp::update, {CloudWrite{CloudWrite::Kind::update, ref, data}});
}

Result<Unit> InProcessCloudStore::remove(const DocumentRef& ref, CallOptions) {
  return write(CloudOp::remove, {CloudWrite{CloudWrite::Kind::remove, ref, {}}});
}

Result<Unit> InProcessCloudStore::commit(const CloudWriteBatch& batch, CallOptions) {
  // An empty batch succeeds even offline and uses up no fault.
  if (batch.isEmpty()) return Success();
  return write(CloudOp::commit, batch.writes());
}

// Runs the handler, then commits its writes, and starts over on a conflict. The handler may run up
// to kMaxAttempts times, so effects outside the transaction can repeat. The lock is held
// throughout, which keeps writes from other threads from slipping in between read and commit.
Result<Unit> InProcessCloudStore::runTransaction(const std::function<void(CloudTransaction&)>& handler, CallOptions) {
  QMutexLocker lock(&server_->mutex());
  if (auto e = checkReachable()) return Failure(*e);
  // The collections are unknown before the handler runs, so only faults not bound to a collection
  // are met here. The fault is taken once, not per attempt.
  const auto fault = server_->takeFault(CloudOp::transaction, {});
  if (fault && !fault->applyThenFail) return Failure(faultError(*fault));
  for (int attempt = 0; attempt < CloudTransaction::kMaxAttempts; ++attempt) {
    ++server_->transactionAttempts_;
    EngineTransaction tx(*this);
    try {
      // Whatever the handler throws ends the transaction without a retry, and its collected writes
      // are dropped.
      handler(tx);
    } catch (...) {
      return Failure(Error::fromCurrentException());
    }
    const QList<CloudWrite> writes = tx.commitWrites();
    // A transaction that wrote nothing makes no commit and leaves commitCount as it was.
    if (writes.isEmpty()) return fault ? Result<Unit>(Failure(faultError(*fault))) : Result<Unit>(Success());
    // A transaction's commit is a commit: the same limit as a batch.
    if (writes.size() > CloudWriteBatch::kMaxWrites)
      return Failure(cloudError(cloud_code::kInvalidArgument,
                                QStringLiteral("A batch takes at most %1 writes").arg(CloudWriteBatch::kMaxWrites)));
    const auto r = commitOnce(writes);
    if (r.isFailure()) {
      // Only a conflict is worth another run, which reads the documents afresh; a refusal would
      // just come back.
      if (isTransactionConflict(r.error())) continue;
      return r;
    }
    if (fault) return Failure(faultError(*fault));
    return Success();
  }
  return Failure(
      cloudError(cloud_code::kAborted,
                 QStringLiteral("Transaction failed after %1 attempts.").arg(CloudTransaction::kMaxAttempts)));
}

// One try at committing, for callers that already hold the lock. These writes leave no estimate in
// pending_; the commit itself tells the listeners.
Result<Unit> InProcessCloudStore::commitOnce(const QList<CloudWrite>& writes) {
  for (const auto& w : writes)
    if (auto e = server_->denied(CloudOp::transaction, this, w.ref, true)) return Failure(*e);
  // The hook is cleared before it runs, so a transaction inside it does not call it again. A
  // document it changes now has a newer update time, which the preconditions in commitWrites then
  // notice.
  if (auto hook = std::exchange(server_->beforeCommit_, nullptr)) hook();
  if (server_->takeConflict())
    return Failure(
        cloudError(cloud_code::kAborted, QStringLiteral("Too much contention on these documents. Please try again.")));
  const auto r = server_->commitWrites(writes);
  if (r.isFailure()) return r;
  for (const auto& w : writes) {
    const auto* s = server_->find(w.ref);
    remember(w.ref, s ? std::optional<RowMap>(s->data) : std::nullopt);
  }
  return Success();
}

// Commits writes that already carry their conditions. There is no handler to run again, so a
// conflict goes back to the caller after one try.
Result<Unit> InProcessCloudStore::commitTransaction(const QList<CloudWrite>& writes) {
  QMutexLocker lock(&server_->mutex());
  if (writes.size() > CloudWriteBatch::kMaxWrites)
    return Failure(cloudError(cloud_code::kInvalidArgument,
                              QStringLiteral("A batch takes at most %1 writes").arg(CloudWriteBatch::kMaxWrites)));
  for (const auto& w : writes) {
    if (auto bad = invalidRef(w.ref)) return Failure(*bad);
    if (auto bad = InProcessCloudServer::invalidFields(w.data, true))
      return Failure(cloudError(cloud_code::kInvalidArgument, *bad));
  }
  if (auto e = checkReachable()) return Failure(*e);
  ++server_->transactionAttempts_;
  const auto fault = server_->takeFault(CloudOp::transaction, collectionsOf(writes));
  if (fault && !fault->applyThenFail) return Failure(faultError(*fault));
  const auto r = commitOnce(writes);
  if (r.isFailure()) return r;
  if (fault) return Failure(faultError(*fault));
  return Success();
}

// Returns a registration even when listening is refused: the error is kept on the listener and
// reaches onError through the queued delivery. No handler runs inside this call.
std::unique_ptr<ListenerRegistration> InProcessCloudStore::listen(const CloudQuery& q, SnapshotHandler onSnapshot,
                                                                  ListenErrorHandler onError) {
  QMutexLocker lock(&server_->mutex());
  auto l = std::make_shared<Listener>(Listener{q, std::move(onSnapshot), std::move(onError), false, {}, std::nullopt});
  if (auto bad = q.invalidReason()) {
    l->error = cloudError(cloud_code::kInvalidArgument, *bad);
  } else if (auto f = server_->takeFault(CloudOp::listen, {q.collection()})) {
    // A fault that may pass only delays the first delivery, as a retried poll does.
    if (const Error e = faultError(*f); !isPassingCloudError(e)) l->error = e;
  } else if (auto e = server_->denied(CloudOp::listen, this, DocumentRef{q.collection(), {}}, false)) {
    l->error = *e;
  }
  const int id = nextListenerId_++;
  listeners_.emplace(id, std::move(l));
  scheduleDelivery();
  // The caller must keep this object, since dropping it removes the listener.
  return std::make_unique<EngineListenerRegistration>(this, id);
}

// Erasing an unknown id does nothing. A delivery under way holds its own reference, so a handler
// may remove its own listener.
void InProcessCloudStore::removeListener(int id) {
  QMutexLocker lock(&server_->mutex());
  listeners_.erase(id);
}

// Runs inside another client's commit, perhaps on its thread, so it just queues work.
void InProcessCloudStore::serverChanged() {
  if (!listeners_.empty()) scheduleDelivery();
}

void InProcessCloudStore::failListeners(const QString& collection, const Error& error) {
  if (isPassingCloudError(error)) return;  // the listener keeps listening
  // The first error stands. The listener stays registered until deliver reports it.
  for (auto& [id, l] : listeners_)
    if (l->query.collection() == collection && !l->error) l->error = error;
  scheduleDelivery();
}

// Changes that arrive before the queued call runs are folded into one delivery.
void InProcessCloudStore::scheduleDelivery() {
  if (deliveryScheduled_) return;
  deliveryScheduled_ = true;
  QMetaObject::invokeMethod(
      this, [this] { deliver(); }, Qt::QueuedConnection);
}

// Lays the estimates over the server's documents. With a and b stored, b removed and c set while
// pending, the view holds c and a.
QList<DocumentSnapshot> InProcessCloudStore::view(const QString& collection) const {
  QList<DocumentSnapshot> out;
  QSet<QString> overlaid;
  const QString prefix = collection + QLatin1Char('/');
  for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
    if (!it.key().startsWith(prefix)) continue;
    // Noted before the data is looked at, so a pending removal hides the server's copy as well.
    overlaid.insert(it->ref.id);
    if (it->data) out.append(DocumentSnapshot{it->ref, true, *it->data, true, false});
  }
  for (const auto& d : server_->documents(collection))
    if (!overlaid.contains(d.ref.id)) out.append(d);
  return out;
}

void InProcessCloudStore::deliver() {
  QMutexLocker lock(&server_->mutex());
  // Cleared first, so a change made by a handler below queues another delivery.
  deliveryScheduled_ = false;
  if (!reachable_) return;
  // Handlers may add or remove listeners, which could upset a loop over listeners_ itself. One
  // added now waits for the next delivery.
  std::vector<int> ids;
  for (const auto& [id, l] : listeners_) ids.push_back(id);
  for (int id : ids) {
    const auto found = listeners_.find(id);
    if (found == listeners_.end()) continue;  // removed by an earlier handler
    // Keeps the listener alive even if its handler drops the registration.
    const std::shared_ptr<Listener> l = found->second;
    if (l->error) {
      const Error e = *l->error;
      // An error ends the listener. It is erased before onError runs, so the handler can start a
      // new one at once.
      listeners_.erase(found);
      if (l->onError) l->onError(e);
      continue;
    }
    QList<DocumentSnapshot> matching;
    for (const auto& d : view(l->query.collection()))
      if (l->query.matches(d.data)) matching.append(d);
    QuerySnapshot snap;
    snap.documents = l->query.arrange(matching);

    // Compares by id with the last result. If a was 1 and b was 2, and now b is 3 and c is 4, the
    // changes are a removed, b modified and c added. A document that no longer matches the query
    // counts as removed and carries its last seen data.
    QHash<QString, DocumentSnapshot> now;
    for (const auto& d : snap.documents) now.insert(d.ref.id, d);
    for (auto it = l->last.cbegin(); it != l->last.cend(); ++it)
      if (!now.contains(it.key())) snap.changes.append(DocumentChange{DocumentChangeType::removed, it.value()});
    for (const auto& d : snap.documents) {
      const auto before = l->last.constFind(d.ref.id);
      if (before == l->last.cend())
        snap.changes.append(DocumentChange{DocumentChangeType::added, d});
      else if (!(before->data == d.data))
        snap.changes.append(DocumentChange{DocumentChangeType::modified, d});
    }
    // The first snapshot is delivered even when it is empty, so a listener learns that nothing
    // matches.
    const bool first = !l->delivered;
    l->last = now;
    l->delivered = true;
    // Estimates stay out of the cache, as their server timestamps are still empty.
    for (const auto& d : snap.documents)
      if (!d.hasPendingWrites) remember(d.ref, d.data);
    if (!first && snap.changes.isEmpty()) continue;  // the pending mark alone changed
    if (l->onSnapshot) l->onSnapshot(snap);
  }
}

}  // namespace pos
