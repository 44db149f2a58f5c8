#pragma once
// One device's client of the in-process cloud engine. Implements the whole
// CloudDocumentStore contract against an InProcessCloudServer:
// - reads go to the server, or to this client's cache when it is unreachable
//   (default source) or when the cache is asked for;
// - plain writes and batches show at once in this client's listeners marked
//   with pending writes (server timestamps still none), and are confirmed in a
//   later turn of the event loop (or when the test says so);
// - listeners recompute their query after every change and deliver the
//   differences through the event loop;
// - while unreachable every server call fails with "unavailable" and
//   listeners stay quiet until the client is reachable again.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>

#include "cloud/cloud_document_store.h"
#include "cloud/in_process_cloud_server.h"

namespace pos {

class InProcessCloudStore : public QObject, public CloudDocumentStore {
 public:
  explicit InProcessCloudStore(std::shared_ptr<InProcessCloudServer> server, QString name = QStringLiteral("device"),
                               QObject* parent = nullptr);
  ~InProcessCloudStore() override;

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

  // One commit of writes a transaction made elsewhere (their preconditions
  // hold what it read), as the service takes it: the transaction faults, the
  // access rule, the conflict switches and the hook before a commit apply; a
  // condition not met fails it with its code; it never runs again.
  Result<Unit> commitTransaction(const QList<CloudWrite>& writes);

  InProcessCloudServer& server() { return *server_; }
  const QString& name() const { return name_; }

  void setReachable(bool reachable);
  bool isReachable() const { return reachable_; }
  // Off: writes stay pending until acknowledgePendingWrites().
  void setAutoAcknowledge(bool on) { autoAcknowledge_ = on; }
  void acknowledgePendingWrites();
  bool hasPendingWrites() const { return !pending_.isEmpty(); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }

 private:
  friend class InProcessCloudServer;
  friend class EngineTransaction;
  friend class EngineListenerRegistration;
  struct Listener {
    CloudQuery query;
    SnapshotHandler onSnapshot;
    ListenErrorHandler onError;
    bool delivered = false;
    QHash<QString, DocumentSnapshot> last;
    std::optional<Error> error;
  };
  struct Pending {
    DocumentRef ref;
    std::optional<RowMap> data;
  };

  Result<Unit> write(CloudOp op, const QList<CloudWrite>& writes);
  // A transaction's writes, once; the server's lock is held.
  Result<Unit> commitOnce(const QList<CloudWrite>& writes);
  std::optional<Error> checkReachable() const;
  void remember(const DocumentRef& ref, const std::optional<RowMap>& data);
  QList<DocumentSnapshot> view(const QString& collection) const;
  void serverChanged();
  void failListeners(const QString& collection, const Error& error);
  void scheduleDelivery();
  void deliver();
  void removeListener(int id);

  std::shared_ptr<InProcessCloudServer> server_;
  QString name_;
  bool reachable_ = true;
  bool autoAcknowledge_ = true;
  bool deliveryScheduled_ = false;
  bool acknowledgeScheduled_ = false;
  QHash<QString, std::optional<RowMap>> cache_;  // path -> last known document (none: known missing)
  QMap<QString, Pending> pending_;               // path -> this device's unconfirmed view
  std::map<int, std::shared_ptr<Listener>> listeners_;
  int nextListenerId_ = 1;
};

}  // namespace pos
