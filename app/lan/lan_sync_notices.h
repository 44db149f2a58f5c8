#pragma once
// What a linked device tells its user about being out of step, and how many
// paired devices a sharing PC has heard from lately. Pure logic; the banner
// area and the badge hold these and draw them.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <optional>

#include "lan/lan_records.h"
#include "lan/sync/lan_sync_scheduler.h"

namespace pos {

enum class LanSyncNotice { offline, back };
QString lanSyncNoticeName(LanSyncNotice notice);

// One offline notice per offline period once it lasted a minute, and one
// "back" notice only after an offline notice was shown.
class LanNoticeMemo {
 public:
  static constexpr qint64 kOfflineNoticeSeconds = 60;
  // Called on each published sync state; the notice to show now, if any.
  std::optional<LanSyncNotice> next(bool linked, const LanSyncInfo& info, const QDateTime& now);
  const std::optional<QDateTime>& noticedOfflineSince() const { return noticed_; }

 private:
  std::optional<QDateTime> noticed_;
};

struct PairedOnlineCount {
  int online = 0;
  int total = 0;
  bool operator==(const PairedOnlineCount&) const = default;
};

inline constexpr qint64 kDeviceOnlineSeconds = 30;

// Devices whose last contact (this run's request time, else the stored one)
// is at most 30 seconds before now.
PairedOnlineCount countOnlineDevices(const QList<PairedDevice>& devices, const QHash<QString, QDateTime>& seenAt,
                                     const QDateTime& now);

}  // namespace pos
