#pragma once
// What the LAN host serves on behalf of other parts of the LAN subsystem.
// Each is given to the host when it is built; an endpoint whose service was
// not given is not registered (it answers 404 like any unknown path).
// Calls run on the UI thread; a call that throws is answered with 500.

#include <QDateTime>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

#include "lan/lan_records.h"
#include "lan/sync/push_request.h"

namespace pos {

// Who sent a request that passed authentication.
struct LanCaller {
  PairedDevice device;
  QString storeId;  // the hosted store
};

// POST /api/pair. The reply may wait for the owner's decision.
class LanPairingService {
 public:
  virtual ~LanPairingService() = default;
  // The body (none when absent or not a JSON object); the future gives the
  // status and the JSON object to send.
  virtual QFuture<std::pair<int, QJsonObject>> pair(const std::optional<QJsonObject>& body, const QString& storeId,
                                                    const QString& storeName, const QString& remoteAddress) = 0;
  // The pairing window closes with the host (a waiting request is refused).
  virtual void closePairingWindow() = 0;
};

// A reply body in pieces, in order. The sender moves the list out and drops
// each piece once the socket has it, so a body of hundreds of megabytes is
// never released on the UI thread in one go.
struct ReplyPieces {
  QList<QByteArray> pieces;
};

// GET /api/snapshot. The future gives the document as compact JSON bytes
// (made off the UI thread, so sales go on meanwhile); a failed future is 500.
class LanSnapshotService {
 public:
  virtual ~LanSnapshotService() = default;
  virtual QFuture<QByteArray> snapshot(const QString& storeId) = 0;
  // The same document in pieces (what the host sends); by default the whole
  // of snapshot() as one piece.
  virtual QFuture<std::shared_ptr<ReplyPieces>> snapshotPieces(const QString& storeId) {
    return snapshot(storeId).then(QtFuture::Launch::Sync, [](QByteArray document) {
      auto body = std::make_shared<ReplyPieces>();
      body->pieces.append(std::move(document));
      return body;
    });
  }
};

// The header members of a store copy, read without its rows.
struct SnapshotHeader {
  int sync = 1;    // the document's "sync" version; 1 when missing or unreadable
  qint64 seq = 0;  // the host's change number the rows show; 0 when absent
};

struct LanPushBatch {
  LanCaller caller;
  PushRequest request;              // decoded, with the device's clock offset
  std::optional<bool> ownerPermit;  // outcome of the permit test, when one was sent
};
struct LanPushOutcome {
  qint64 pushedSeq = 0;
  int applied = 0;
  QSet<QString> tables;  // the tables whose rows the push wrote or deleted
};

// POST /api/sync/push and GET /api/sync/pull.
class LanSyncService {
 public:
  virtual ~LanSyncService() = default;
  virtual LanPushOutcome applyPush(const LanPushBatch& batch) = 0;
  // The same, the future ending once the batch is committed (the host answers
  // then); a service that writes off the UI thread does so here, so the
  // server goes on answering the other devices meanwhile. A failed future
  // stored nothing (busy: 409, else 500); a cancelled one is 500.
  virtual QFuture<LanPushOutcome> applyPushLater(LanPushBatch batch) {
    try {
      return QtFuture::makeReadyFuture(applyPush(batch));
    } catch (...) {
      return QtFuture::makeExceptionalFuture<LanPushOutcome>(std::current_exception());
    }
  }
  // {"changes", "seq", "hasMore"}; limit already clamped to 1..2000.
  virtual QJsonObject readPage(const QString& storeId, qint64 since, int limit) = 0;
  // The same page as the reply's compact JSON, which the host sends when the
  // future is ready; a service that reads off the UI thread does so here (a
  // page of rows takes a while to read and write, and twelve devices catch
  // up at once after an import). A failed or cancelled future is 500.
  virtual QFuture<QByteArray> readPageLater(const QString& storeId, qint64 since, int limit) {
    return QtFuture::makeReadyFuture(QJsonDocument(readPage(storeId, since, limit)).toJson(QJsonDocument::Compact));
  }
};

// GET /api/image, POST /api/image, POST /api/images/missing.
class LanImageService {
 public:
  virtual ~LanImageService() = default;
  virtual std::optional<QByteArray> image(const QString& hash) = 0;
  // False when refused (wrong hash form, or the bytes' SHA-1 is not the hash).
  virtual bool saveImage(const QString& hash, const QByteArray& jpeg) = 0;
  // The well-formed hashes of the list whose image is not here, in order.
  virtual QStringList missing(const QStringList& hashes) = 0;
};

// POST /api/device-code and POST /api/invoice-number.
class LanNumberService {
 public:
  virtual ~LanNumberService() = default;
  // The caller's receipt device code, given now when it had none; none when
  // no code is free.
  virtual std::optional<QString> deviceCode(const LanCaller& caller) = 0;
  virtual QString nextInvoiceNumber(const QString& storeId, const QDateTime& at) = 0;
};

// POST /api/log: the sign-in events a device uploaded; the number kept.
class LanLogRecorder {
 public:
  virtual ~LanLogRecorder() = default;
  virtual int recordUploadedEvents(const QJsonArray& events, const LanCaller& caller) = 0;
};

// POST /api/owner-permit and the permit test of a push.
class LanOwnerPermitService {
 public:
  virtual ~LanOwnerPermitService() = default;
  // A new permit for the device when the owner's password holds, none when
  // it is refused.
  virtual QFuture<std::optional<QString>> issuePermit(const LanCaller& caller, const QString& userId,
                                                      const QString& password) = 0;
  // The permit the device sent with a push is still good.
  virtual bool verifyPermit(const LanCaller& caller, const QString& permit) = 0;
};

}  // namespace pos
