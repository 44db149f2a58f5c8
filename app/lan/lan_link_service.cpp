/*
 * Turns a pairing code into a stored host link through chained asynchronous requests whose
 * outcomes travel as Result values. linkNew pairs first, then either keeps the local data or runs
 * downloadAndImportSnapshot, and after an import stores the sync cursor before finishLink records
 * the host. relink probes the host, pairs again and goes straight to finishLink, so cursor and
 * rows stay as they were. The first failing step ends the chain with its error, and what earlier
 * steps stored is not rolled back.
 */
#include "lan/lan_link_service.h"

#include <stdexcept>

#include "data/json_sql_value.h"
#include "data/platform/app_context.h"

#include "data/db/app_database.h"
#include "data/platform/threads.h"
#include "lan/sync/lan_local_data_source.h"

namespace pos {
namespace {

// An empty fingerprint from the caller means that none is expected; the client API wants that as
// an absent optional, not as an empty text.
std::optional<QString> noneIfEmpty(const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); }

// The continuations that start further requests return a future, so their early exits need a
// finished future rather than a bare Result.
template <typename T>
QFuture<Result<T>> failed(const Error& e) {
  return QtFuture::makeReadyFuture(Result<T>::failure(e));
}

}  // namespace

// api and database are plain pointers and must outlive this service. They, records, deviceId and
// deviceName are used without a test, whereas the callbacks tested before each call may be left
// empty.
LanLinkService::LanLinkService(LanLinkDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

QFuture<Result<SnapshotImport>> LanLinkService::downloadAndImportSnapshot(const QString& address,
                                                                          const QString& fingerprint, int port,
                                                                          const QString& token) {
  // Thrown straight at the caller before any request goes out: a missing import is a wiring
  // mistake, not a failure to show as a Result.
  if (!deps_.readSnapshotHeader || !deps_.importSnapshot)
    throw std::logic_error("LanLinkService made without the snapshot import");
  // The continuation returns a future itself, so the chain is a future of a future until unwrap()
  // at the end flattens it.
  return thenWhileAlive(deps_.api->fetchSnapshot(address, port, noneIfEmpty(fingerprint), token), this,
                        [this](Result<QByteArray> fetched) -> QFuture<Result<SnapshotImport>> {
                          if (fetched.isFailure()) return failed<SnapshotImport>(fetched.error());
                          SnapshotHeader header;
                          // The header is read before the import starts, so an unreadable or too
                          // new document is refused while the database is still untouched.
                          try {
                            header = deps_.readSnapshotHeader(fetched.data());
                          } catch (const AppException&) {
                            return failed<SnapshotImport>(lanError(LanError::badResponse));
                          }
                          // Versions up to 1 are accepted; a header with sync 2 ends here as
                          // schemaMismatch.
                          if (header.sync > 1) return failed<SnapshotImport>(lanError(LanError::schemaMismatch));
                          // A year's rows take seconds to write: on a worker with its own
                          // connection, so the window keeps painting meanwhile.
                          QFuture<Result<QString>> written =
                              runLongWrite([importer = deps_.importSnapshot, path = deps_.database->filePath(),
                                            doc = fetched.data()] {
                                // The worker's lambda holds its own copies of importer, path and
                                // document, so it never reaches into deps_ from the other thread.
                                return guarded([&] { return importer(path, doc); });
                              });
                          // The import gives only the store id, so seq is carried over from the
                          // header to complete the answer.
                          return thenWhileAlive(
                              written, this,
                              [this, seq = header.seq](Result<QString> imported) -> Result<SnapshotImport> {
                                if (imported.isFailure()) return Failure(imported.error());
                                // Runs only after a successful import and before the caller gets
                                // its answer, so later steps follow the notice.
                                if (deps_.productsWrittenElsewhere) deps_.productsWrittenElsewhere();
                                return Success(SnapshotImport{seq, imported.data()});
                              });
                        })
      .unwrap();
}

Result<Unit> LanLinkService::finishLink(const QString& address, int port, const PairResult& result,
                                        const QString& storeId) {
  // Address and port are those the caller connected with; token, names and fingerprint come from
  // the pairing answer. storeId is passed separately because linkNew may take it from the
  // snapshot.
  HostLink link{address, port, result.token, storeId, result.storeName, result.hostDeviceName, result.fingerprint};
  return deps_.records->saveLink(link);
}

QFuture<Result<Unit>> LanLinkService::linkNew(const QString& address, const QString& code,
                                              const QString& expectedFingerprint, int port, const QString& secret) {
  const QString deviceId = deps_.deviceId();
  return thenWhileAlive(
             deps_.api->pair(address, port, code, deviceId, deps_.deviceName(), noneIfEmpty(expectedFingerprint),
                             secret),
             this,
             [this, address, port](Result<PairResult> paired) -> QFuture<Result<Unit>> {
               if (paired.isFailure()) return failed<Unit>(paired.error());
               const PairResult result = paired.data();
               if (result.deviceCode && deps_.setDeviceCode) deps_.setDeviceCode(*result.deviceCode);
               // A missing callback counts as success. The lambda is shared by the two ways out of
               // linkNew, with and without a snapshot.
               auto enter = [this](const QString& storeId) -> Result<Unit> {
                 return deps_.enterLinkedStore ? deps_.enterLinkedStore(storeId) : Success();
               };
               try {
                 // Only a store linked before can have a meaningful cursor here. With pushed at 40
                 // and three changes reported beyond it, the snapshot is skipped; with none
                 // reported, the import below runs.
                 if (deps_.records->pairedHostOf(result.storeId)) {
                   const SyncCursor cursor = deps_.records->readCursor(result.storeId);
                   if (LanLocalDataSource(*deps_.database).pendingCounts(cursor.pushed).changes > 0) {
                     // Unsent changes of this store stay; the next sync pushes them.
                     auto saved = finishLink(address, port, result, result.storeId);
                     if (saved.isFailure()) return failed<Unit>(saved.error());
                     return QtFuture::makeReadyFuture(enter(result.storeId));
                   }
                 }
               } catch (...) {
                 return failed<Unit>(Error::fromCurrentException());
               }
               // The download uses the token and fingerprint the pairing just gave, not the
               // fingerprint the caller expected.
               return thenWhileAlive(
                   downloadAndImportSnapshot(address, result.fingerprint, port, result.token), this,
                   [this, address, port, result, enter](Result<SnapshotImport> imported) -> Result<Unit> {
                     if (imported.isFailure()) return Failure(imported.error());
                     // From here on the id returned by the import is used for cursor, link and
                     // entry alike, so the three agree.
                     const QString storeId = imported.data().storeId;
                     try {
                       // Both positions start at the present end: with a local maximum of 12 and a
                       // snapshot seq of 340 the cursor is {12, 340}, so syncing continues from
                       // there instead of from 0.
                       const SyncCursor cursor{LanLocalDataSource(*deps_.database).maxChangeSeq(), imported.data().seq};
                       auto written = deps_.records->writeCursor(storeId, cursor);
                       if (written.isFailure()) return written;
                     } catch (...) {
                       return Failure(Error::fromCurrentException());
                     }
                     // Saved after the cursor, so a store not linked before never has a link
                     // without its starting positions.
                     auto saved = finishLink(address, port, result, storeId);
                     if (saved.isFailure()) return saved;
                     if (deps_.afterSnapshotImport) deps_.afterSnapshotImport(storeId);
                     return enter(storeId);
                   });
             })
      .unwrap();
}

QFuture<Result<Unit>> LanLinkService::relink(const QString& address, const QString& code,
                                             const QString& expectedFingerprint, int port, const QString& secret) {
  // Without the callback, or with an empty id, there is no current store to renew and no request
  // is made.
  const std::optional<QString> storeId = deps_.linkedStoreId ? deps_.linkedStoreId() : std::nullopt;
  if (!storeId || storeId->isEmpty())
    return failed<Unit>(lanError(LanError::badResponse, QStringLiteral("Not linked")));
  const std::optional<QString> expected = noneIfEmpty(expectedFingerprint);
  const QString deviceId = deps_.deviceId();
  const QString deviceName = deps_.deviceName();
  // The host's store is checked before the pairing code is sent, so a host of another store never
  // receives it from here.
  return thenWhileAlive(deps_.api->fetchInfo(address, port, expected), this,
                        [=, this](Result<DiscoveredHost> info) -> QFuture<Result<Unit>> {
                          if (info.isFailure()) return failed<Unit>(info.error());
                          if (info.data().storeId != *storeId) return failed<Unit>(lanError(LanError::differentStore));
                          return thenWhileAlive(
                              deps_.api->pair(address, port, code, deviceId, deviceName, expected, secret), this,
                              [=, this](Result<PairResult> paired) -> Result<Unit> {
                                if (paired.isFailure()) return Failure(paired.error());
                                // Checked again because pairing is a second request and its answer
                                // may name another store than the first did. The device code is
                                // taken over only after this test.
                                if (paired.data().storeId != *storeId)
                                  return Failure(lanError(LanError::differentStore));
                                if (paired.data().deviceCode && deps_.setDeviceCode)
                                  deps_.setDeviceCode(*paired.data().deviceCode);
                                // No import, cursor write or store entry follows; the link alone
                                // is replaced.
                                return finishLink(address, port, paired.data(), *storeId);
                              });
                        })
      .unwrap();
}

}  // namespace pos
