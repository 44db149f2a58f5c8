#pragma once
// A full copy of one store for a newly linked device: every synchronised
// table's rows of the store, with the host's highest change number read in
// the same read transaction, so later changes come with the pulls after it.
// The host writes the document off the UI thread on the read worker, in
// pieces of a megabyte that it sends one after another; the
// device imports it in one transaction with change capture off, replacing
// that store's rows only (a LongWrite on a worker, importStoreSnapshotOnWorker).

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <memory>

#include "data/platform/clock.h"
#include "lan/lan_services.h"

namespace pos {

class AppDatabase;
class ReadWorker;

// The document as compact JSON: "format" 1, "schema", "sync" 1, "storeId",
// "storeName" (null without a User row), "seq", "exportedAt", "tables".
// Runs inside the caller's read transaction; throws on a database failure.
// `cancelled` is polled between rows.
QByteArray exportStoreSnapshot(AppDatabase& db, const QString& storeId, const QDateTime& now,
                               const std::function<bool()>& cancelled = {});
// The same document in pieces of about `pieceBytes` each (a piece ends after
// a row), in order: joined they are the bytes above. The host sends them one
// after another and drops each once sent.
inline constexpr qsizetype kSnapshotPieceBytes = 1 << 20;
inline constexpr qsizetype kWholeDocument = std::numeric_limits<qsizetype>::max();
QList<QByteArray> exportStoreSnapshotPieces(AppDatabase& db, const QString& storeId, const QDateTime& now,
                                            const std::function<bool()>& cancelled = {},
                                            qsizetype pieceBytes = kSnapshotPieceBytes);

// Checks and imports a document; the imported store id. Throws
// MessageException("Invalid store snapshot") for a malformed document and
// database errors as they come (nothing is written then). The text is read
// as it stands, a row at a time (never parsed whole), with the JSON-SQL codec:
// every 64-bit integer arrives exact.
QString importStoreSnapshot(AppDatabase& db, const QByteArray& document);
// The same for a document already parsed (tests, tools).
QString importStoreSnapshot(AppDatabase& db, const QJsonObject& document);
// The import as one LongWrite on a connection of its own to the store file
// (data/db/app_database.h): call it on a worker thread. Meanwhile every other
// writer of the file is refused with busy; the WAL is checkpointed after the
// commit. The triggers of other connections (the search index's) never see
// these rows.
QString importStoreSnapshotOnWorker(const QString& databasePath, const QByteArray& document);

// The "sync" version of a document: a number, or a text holding an integer;
// 1 when missing or unreadable.
int snapshotSyncVersion(const QJsonObject& document);

// The header members of a document's text, read without its rows when they
// come first (as the host writes them). Throws MessageException("Invalid
// store snapshot") for text that is not JSON.
SnapshotHeader readSnapshotHeader(const QByteArray& document);

// The host's snapshot endpoint: each request is its own job on the read
// worker, so two devices never cancel each other.
class SnapshotHostService : public QObject, public LanSnapshotService {
  Q_OBJECT
 public:
  SnapshotHostService(std::shared_ptr<ReadWorker> reads, std::shared_ptr<const Clock> clock, QObject* parent = nullptr);
  QFuture<QByteArray> snapshot(const QString& storeId) override;
  QFuture<std::shared_ptr<ReplyPieces>> snapshotPieces(const QString& storeId) override;

 private:
  std::shared_ptr<ReadWorker> reads_;
  std::shared_ptr<const Clock> clock_;
  quint64 jobs_ = 0;
};

}  // namespace pos
