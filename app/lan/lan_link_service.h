#pragma once
// The device's side of pairing: ask the host for a token, trust only the
// certificate seen in the handshake, store the link and enter the host's
// store. A new device starts from a snapshot; one that belonged to the store
// and still holds unsent changes keeps its data. A relink renews token and
// fingerprint of the current store without touching data. UI thread only.

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/result.h"
#include "lan/lan_client_api.h"
#include "lan/lan_records.h"
#include "lan/lan_services.h"

namespace pos {

class AppDatabase;

struct LanLinkDeps {
  LanClientApi* api = nullptr;
  std::shared_ptr<LanClient> records;
  AppDatabase* database = nullptr;
  std::function<QString()> deviceId;
  std::function<QString()> deviceName;
  // Stores the receipt device code the host gave.
  std::function<void(const QString&)> setDeviceCode;
  // Linked mode for the store, nobody signed in, session restored.
  std::function<Result<Unit>(const QString& storeId)> enterLinkedStore;
  // The store of the session when it is in linked mode.
  std::function<std::optional<QString>()> linkedStoreId;
  // After a link that imported a snapshot (the sync learns the host's position).
  std::function<void(const QString& storeId)> afterSnapshotImport;
  // A snapshot's rows were written on a connection of its own, which the
  // search index's triggers never see: it compares its file again.
  std::function<void()> productsWrittenElsewhere;
  // The store copy's reading, which knows every table: its header without
  // the rows (throws AppException for text that is no JSON), and its import
  // on a worker thread over a connection of its own to the file at
  // `databasePath`, giving the imported store's id. Both must be given.
  std::function<SnapshotHeader(const QByteArray& document)> readSnapshotHeader;
  std::function<QString(const QString& databasePath, const QByteArray& document)> importSnapshot;
};

struct SnapshotImport {
  qint64 seq = 0;
  QString storeId;
};

class LanLinkService : public QObject {
  Q_OBJECT
 public:
  explicit LanLinkService(LanLinkDeps deps, QObject* parent = nullptr);

  QFuture<Result<Unit>> linkNew(const QString& address, const QString& code, const QString& expectedFingerprint,
                                int port, const QString& secret = {});
  QFuture<Result<Unit>> relink(const QString& address, const QString& code, const QString& expectedFingerprint,
                               int port, const QString& secret = {});
  // Fetches the snapshot and imports it on a worker (one LongWrite; other
  // writers of the file get busy meanwhile); answers on this thread after the
  // commit. A newer sync version is schemaMismatch and nothing is imported.
  QFuture<Result<SnapshotImport>> downloadAndImportSnapshot(const QString& address, const QString& fingerprint,
                                                            int port, const QString& token);

 private:
  Result<Unit> finishLink(const QString& address, int port, const PairResult& result, const QString& storeId);
  LanLinkDeps deps_;
};

}  // namespace pos
