/*
 * Decides from each sync state whether an offline or a back notice is due, and counts recently
 * heard devices. The memo keeps only the start of the offline period already announced, which ties
 * the two notices together.
 */
#include "lan/lan_sync_notices.h"

namespace pos {

QString lanSyncNoticeName(LanSyncNotice notice) {
  return notice == LanSyncNotice::offline ? QStringLiteral("offline") : QStringLiteral("back");
}

std::optional<LanSyncNotice> LanNoticeMemo::next(bool linked, const LanSyncInfo& info, const QDateTime& now) {
  if (!linked) {
    noticed_.reset();
    return std::nullopt;
  }
  // The unlinked and update banners speak for those states.
  const bool longOffline = info.offlineSince && !info.hostBusy && info.status != LanSyncStatus::unauthorized &&
                           info.status != LanSyncStatus::updateRequired &&
                           info.offlineSince->msecsTo(now) >= kOfflineNoticeSeconds * 1000;
  // Offline since 10:00:00 gives nothing at 10:00:59, a notice at 10:01:00, then silence until
  // offlineSince changes.
  if (longOffline && noticed_ != info.offlineSince) {
    noticed_ = info.offlineSince;
    return LanSyncNotice::offline;
  }
  if (info.status == LanSyncStatus::connected && noticed_) {
    noticed_.reset();
    return LanSyncNotice::back;
  }
  return std::nullopt;
}

PairedOnlineCount countOnlineDevices(const QList<PairedDevice>& devices, const QHash<QString, QDateTime>& seenAt,
                                     const QDateTime& now) {
  PairedOnlineCount count;
  count.total = static_cast<int>(devices.size());
  for (const PairedDevice& d : devices) {
    std::optional<QDateTime> last = d.lastSeenAt;
    // This run's contact time replaces the stored one, even for a device that has both.
    if (const auto it = seenAt.constFind(d.deviceId); it != seenAt.constEnd()) last = *it;
    if (!last || !last->isValid()) continue;
    // Exactly 30000 ms still counts as online.
    if (last->msecsTo(now) <= kDeviceOnlineSeconds * 1000) ++count.online;
  }
  return count;
}

}  // namespace pos
