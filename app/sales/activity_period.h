#pragma once
// The periods of the activity list and the cash drawer, and the local
// midnight each starts at. Pure computation on local date-times.

#include <QDateTime>
#include <optional>

namespace pos {

enum class ActivityPeriod { today, week, month, all };
// 00:00 of the period's first day (the week starts on Sunday); none for `all`.
std::optional<QDateTime> activityPeriodStart(ActivityPeriod period, const QDateTime& now);

}  // namespace pos
