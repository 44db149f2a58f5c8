/*
 * Computes the local midnight at which an activity period begins, counted back from the date of
 * the given moment.
 */
#include "sales/activity_period.h"

namespace pos {

std::optional<QDateTime> activityPeriodStart(ActivityPeriod period, const QDateTime& now) {
  const QDate today = now.date();
  switch (period) {
    case ActivityPeriod::today: return QDateTime(today, QTime(0, 0));
    case ActivityPeriod::week: {
      // Qt numbers Monday 1 .. Sunday 7; Sunday starts the week.
      const int back = today.dayOfWeek() % 7;
      // Wednesday (3) goes back 3 days; Sunday (7 % 7 = 0) stays on its own date.
      return QDateTime(today.addDays(-back), QTime(0, 0));
    }
    case ActivityPeriod::month: return QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0));
    case ActivityPeriod::all: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pos
