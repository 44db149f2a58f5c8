#pragma once
// The one routine through which a device sends every LAN request: HTTPS to
// the host, trusting no certificate authority, the certificate accepted only
// when its fingerprint is the pinned one (checked when the handshake ends,
// before any request byte is sent), the protocol headers, time-outs, and the
// mapping of replies to LanException kinds. UI thread only.
//
// Requests that expect a fingerprint share one network manager per host
// address, port and fingerprint, so its connections are kept and reused (one
// TLS handshake for many requests); a connection is only ever made under the
// same pin, so a reused one was checked when it was made. A request that
// expects none (pairing, discovery) has a manager of its own, closed after it.

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

#include "data/result.h"
#include "lan/lan_error.h"
#include "lan/lan_records.h"

class QNetworkAccessManager;

namespace pos {

struct LanRequest {
  QByteArray method = "GET";
  QString path;
  std::optional<QString> token;
  QList<QPair<QString, QString>> query;
  QList<QPair<QByteArray, QByteArray>> headers;
  std::optional<QJsonObject> json;
  std::optional<QByteArray> jpeg;
  bool longTimeout = false;      // push, pull, snapshot: ten times the base
  std::optional<int> timeoutMs;  // wins over both
  // Called with the fingerprint of every certificate a server presents.
  std::function<void(const QString&)> fingerprintObserver;
};

// What a device learns from a successful pairing.
struct PairResult {
  QString token;
  QString storeId;
  std::optional<QString> storeName;
  std::optional<QString> hostDeviceName;
  std::optional<QString> deviceCode;
  QString fingerprint;  // the trusted one, seen in the handshake
};

struct LanRawReply {
  int status = 0;
  QByteArray contentType;
  QByteArray body;
};

class LanClientApi : public QObject {
  Q_OBJECT
 public:
  static constexpr int kBaseTimeoutMs = 6000;
  static constexpr int kSyncVersion = 1;

  explicit LanClientApi(QString appVersion, int baseTimeoutMs = kBaseTimeoutMs, QObject* parent = nullptr);

  // The reply whatever its status; failures before a status are LAN errors:
  // time-out -> unreachable "timeout"; connection -> unreachable; TLS or pin
  // -> untrustedHost. An empty or absent fingerprint accepts any certificate.
  QFuture<Result<LanRawReply>> sendRaw(const QString& address, int port, const std::optional<QString>& fingerprint,
                                       const LanRequest& request);
  // The reply's JSON object on 200; otherwise the LAN error of the status
  // (a body that is not UTF-8 JSON is badResponse whatever the status).
  QFuture<Result<QJsonObject>> send(const QString& address, int port, const std::optional<QString>& fingerprint,
                                    const LanRequest& request);
  // GET /api/info: the host with the fingerprint it presented (or the
  // expected one); badResponse for another program, notHosting without store.
  QFuture<Result<DiscoveredHost>> fetchInfo(const QString& address, int port,
                                            const std::optional<QString>& fingerprint);

  // POST /api/pair without a token, 75 s for the owner's answer. The reply
  // must name the certificate seen in the handshake (else the expected one):
  // otherwise untrustedHost.
  QFuture<Result<PairResult>> pair(const QString& address, int port, const QString& code, const QString& deviceId,
                                   const QString& deviceName, const std::optional<QString>& fingerprint,
                                   const QString& secret = {});
  // The first of the addresses whose /api/info answers; the last LAN error
  // when none does (unreachable when there was none).
  QFuture<Result<DiscoveredHost>> probeQrAddresses(const QStringList& addresses, int port,
                                                   const std::optional<QString>& fingerprint);
  // GET /api/snapshot with the long time-out: the document's text on 200 (it
  // can hold a million rows, so it is handed on unparsed; badResponse when it
  // is not UTF-8), the LAN error of any other status.
  QFuture<Result<QByteArray>> fetchSnapshot(const QString& address, int port, const std::optional<QString>& fingerprint,
                                            const QString& token);
  QFuture<Result<QString>> requestInvoiceNumber(const HostLink& link, const QDateTime& at);
  // The code the host gives this device; none when no letter is free.
  QFuture<Result<std::optional<QString>>> requestDeviceCode(const HostLink& link);
  // POST /api/owner-permit; the reply's "permit" text (badResponse when not a text).
  QFuture<Result<QString>> postOwnerPermit(const HostLink& link, const QString& userId, const QString& password);

  // The status mapping alone (after the body was read as a JSON object).
  static Result<QJsonObject> mapReply(const LanRawReply& reply);

 private:
  QNetworkAccessManager* managerFor(const QString& address, int port, const QString& fingerprint);

  QString appVersion_;
  int baseTimeoutMs_;
  // The kept managers by "address|port|fingerprint", with when each was last used.
  struct Kept {
    QNetworkAccessManager* manager = nullptr;
    quint64 used = 0;
  };
  std::map<QString, Kept> kept_;
  quint64 uses_ = 0;
};

}  // namespace pos
