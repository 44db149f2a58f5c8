/*
 * Turns a chosen period into date ranges, the range to compare it with, the SQL filter for its
 * rows and the texts that name it. Ranges include their start and exclude their end, and a missing
 * bound means open on that side. The filter and the range text both depend on that: one compares
 * with "<", the other steps back from the end to find the last day.
 */
#include "cash/statistics_periods.h"

#include "sales/activity_period.h"
#include "shell/i18n/translate.h"

namespace pos {

namespace {

// A date from calendar fields where day and month may run over (day 0 is the
// last day of the month before, month 13 is January of the next year).
QDateTime fromFields(int year, int month, int day) {
  const int m0 = month - 1;
  // Rounds down for months below 1 as well: month 0 gives m0 = -1, so the year drops by one and
  // the month below becomes 12.
  const int y = year + (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12));
  const int m = ((m0 % 12) + 12) % 12 + 1;
  // Counting days from the 1st lets the day run over: 32 January becomes 1 February, and day 0 of
  // March the last day of February.
  return QDateTime(QDate(y, m, 1).addDays(day - 1), QTime(0, 0));
}

}  // namespace

QString statisticsPeriodName(StatisticsPeriod period) {
  switch (period) {
    case StatisticsPeriod::today: return QStringLiteral("today");
    case StatisticsPeriod::yesterday: return QStringLiteral("yesterday");
    case StatisticsPeriod::week: return QStringLiteral("week");
    case StatisticsPeriod::month: return QStringLiteral("month");
    case StatisticsPeriod::year: return QStringLiteral("year");
    case StatisticsPeriod::all: return QStringLiteral("all");
    case StatisticsPeriod::custom: return QStringLiteral("custom");
  }
  return QStringLiteral("month");
}

// Both this and the week start rely on activityPeriodStart returning a value for their period, as
// the result is dereferenced directly.
QDateTime statsStartOfDay(const QDateTime& t) { return *activityPeriodStart(ActivityPeriod::today, t); }
QDateTime statsWeekStart(const QDateTime& t) { return *activityPeriodStart(ActivityPeriod::week, t); }

StatsDateRange statisticsDateRange(StatisticsPeriod period, const QDateTime& now,
                                   const std::optional<QDate>& customStart, const std::optional<QDate>& customEnd) {
  // Ends are built from calendar fields rather than by adding 24 hours, so they fall on midnight
  // even when a clock change makes a day shorter or longer.
  const QDateTime d0 = statsStartOfDay(now);
  const QDate d = d0.date();
  switch (period) {
    case StatisticsPeriod::today: return {d0, fromFields(d.year(), d.month(), d.day() + 1)};
    case StatisticsPeriod::yesterday: return {fromFields(d.year(), d.month(), d.day() - 1), d0};
    case StatisticsPeriod::week: {
      const QDate w = statsWeekStart(now).date();
      return {QDateTime(w, QTime(0, 0)), fromFields(w.year(), w.month(), w.day() + 7)};
    }
    case StatisticsPeriod::month:
      return {*activityPeriodStart(ActivityPeriod::month, now), fromFields(d.year(), d.month() + 1, 1)};
    case StatisticsPeriod::year: return {fromFields(d.year(), 1, 1), fromFields(d.year() + 1, 1, 1)};
    // Both bounds stay empty, which also means there is no previous range and no range text.
    case StatisticsPeriod::all: return {};
    case StatisticsPeriod::custom: {
      // A missing first day falls back to today and a missing last day to the first, giving a
      // single day. The last day counts in full, hence the day + 1 in the end.
      const QDate s = customStart ? *customStart : d;
      const QDate e = customEnd ? *customEnd : s;
      return {QDateTime(s, QTime(0, 0)), fromFields(e.year(), e.month(), e.day() + 1)};
    }
  }
  return {};
}

std::optional<StatsDateRange> statisticsPreviousRange(StatisticsPeriod period, const StatsDateRange& range,
                                                      const QDateTime& now) {
  if (!range.start || !range.end) return std::nullopt;
  const QDateTime start = *range.start;
  const QDateTime end = *range.end;
  const QDate s = start.date();
  QDateTime ps;
  switch (period) {
    case StatisticsPeriod::month: ps = fromFields(s.year(), s.month() - 1, 1); break;
    case StatisticsPeriod::year: ps = fromFields(s.year() - 1, 1, 1); break;
    case StatisticsPeriod::week: ps = fromFields(s.year(), s.month(), s.day() - 7); break;
    // Today, yesterday and custom step back by their own length: 10 to 12 May is compared with 7
    // to 9 May.
    default: ps = start.addMSecs(-start.msecsTo(end)); break;
  }
  // A period still running is compared only up to the same point: at noon on 10 March, the month
  // so far is set against 1 February to noon on 10 February.
  const QDateTime e = (now > start && now < end) ? now : end;
  QDateTime pe = ps.addMSecs(start.msecsTo(e));
  // A shorter previous month could reach into the current range: 29.5 days from 1 February end on
  // 2 March in a 28-day year, so the end is cut to 1 March.
  if (pe > start) pe = start;
  return StatsDateRange{ps, pe};
}

bool isWideDateRange(const StatsDateRange& range) {
  if (!range.start || !range.end) return true;
  // Whole 24-hour days, the rest cut off: July and August together make 62 and are not wide, 63
  // days are.
  const qint64 days = range.start->msecsTo(*range.end) / (24LL * 3600 * 1000);
  return days > 62;
}

// Fixed-width fields from year down to milliseconds make these texts sort in time order for
// four-digit years, which the filter's comparisons need.
QString statsIsoText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

SqlFilter ownerDateRangeFilter(const QString& accountId, const StatsDateRange& range, const QString& prefix) {
  SqlFilter f;
  // The prefix is joined on as it stands, so an alias must bring its own dot, as in "s.". Each "?"
  // is added together with its argument, which keeps the two in the same order.
  f.where = prefix + QStringLiteral("createdById = ?");
  f.args << accountId;
  if (range.start) {
    f.where += QStringLiteral(" AND ") + prefix + QStringLiteral("createdAt >= ?");
    f.args << statsIsoText(*range.start);
  }
  if (range.end) {
    f.where += QStringLiteral(" AND ") + prefix + QStringLiteral("createdAt < ?");
    f.args << statsIsoText(*range.end);
  }
  return f;
}

QString twoDigits(qint64 value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); }

QString trendBucketKey(const QDate& date, bool monthly) {
  QString key = QString::number(date.year()) + QLatin1Char('-') + twoDigits(date.month());
  if (!monthly) key += QLatin1Char('-') + twoDigits(date.day());
  return key;
}

QString statsDateText(const QDate& date) {
  return twoDigits(date.day()) + QLatin1Char('/') + twoDigits(date.month()) + QLatin1Char('/') +
         QString::number(date.year());
}

QString statsRangeText(const StatsDateRange& range) {
  if (!range.start || !range.end) return QString();
  const QString first = statsDateText(range.start->date());
  // The end is excluded, so one millisecond earlier lies in the last day covered: an end of 1
  // April at midnight shows 31/03.
  const QString last = statsDateText(range.end->addMSecs(-1).date());
  if (first == last) return first;
  return translate(QStringLiteral("statsFrom")) + QLatin1Char(' ') + first + QLatin1Char(' ') +
         translate(QStringLiteral("statsTo")) + QLatin1Char(' ') + last;
}

QString trendLabelText(const QDate& date, bool monthly) {
  if (monthly) return twoDigits(date.month()) + QLatin1Char('/') + QString::number(date.year() % 100);
  return twoDigits(date.day()) + QLatin1Char('/') + twoDigits(date.month());
}

}  // namespace pos
