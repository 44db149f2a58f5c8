#pragma once
// The requests of a sync run, made through one seam (`LanSyncTransport`) so
// tests can drop, repeat or replay them. Replies are mapped like every LAN
// request (LanClientApi): failures hold a LanException error. UI thread only.

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "data/result.h"
#include "lan/lan_client_api.h"
#include "lan/lan_records.h"
#include "lan/sync/sync_change_log.h"

namespace pos {

// Sends one request to the link's host, pinned to its fingerprint.
using LanSyncTransport = std::function<QFuture<Result<QJsonObject>>(const HostLink& link, const LanRequest& request)>;
// The transport of a real client.
LanSyncTransport clientTransport(LanClientApi* api);

struct PushResult {
  qint64 pushedSeq = 0;
  std::optional<bool> ownerPermit;
};

// POST /api/sync/push {"changes", "rows", "clock"}; badResponse when the
// reply's "pushedSeq" is not an integer.
QFuture<Result<PushResult>> pushBatch(const LanSyncTransport& send, const HostLink& link, const PushBatch& batch,
                                      const std::optional<QString>& permit, const QDateTime& clock);
// GET /api/sync/pull?since=&limit=500.
QFuture<Result<QJsonObject>> pullPage(const LanSyncTransport& send, const HostLink& link, qint64 since,
                                      int limit = SyncChangeLog::kPullPageSize);
// POST /api/images/missing; badResponse unless "missing" is a list.
QFuture<Result<QStringList>> askMissingImages(const LanSyncTransport& send, const HostLink& link,
                                              const QStringList& hashes);
// POST /api/image?h= with the JPEG bytes.
QFuture<Result<Unit>> uploadImage(const LanSyncTransport& send, const HostLink& link, const QString& hash,
                                  const QByteArray& jpeg);
// POST /api/log {"events"}.
QFuture<Result<Unit>> postLog(const LanSyncTransport& send, const HostLink& link, const QJsonArray& events);

// GET /api/image?h= from the host with the link's token and pin: the bytes,
// none on 404; 401 unauthorized, 410 storeDeleted, other statuses
// badResponse "HTTP n"; more than 3 MiB is badResponse "too large".
using ImageDownload =
    std::function<QFuture<Result<std::optional<QByteArray>>>(const HostLink& link, const QString& hash)>;
ImageDownload hostImageDownload(LanClientApi* api);
// The status mapping of a picture reply.
Result<std::optional<QByteArray>> mapImageReply(const LanRawReply& reply);

inline constexpr qint64 kMaxImageBytes = 3145728;

}  // namespace pos
