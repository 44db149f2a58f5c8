#pragma once
// The periods of the statistics page and the date arithmetic they need: the
// half-open range of a period, the range it is compared with, whether a range
// is charted by day or by month, the owner and date filter every statistics
// statement starts from, and the date texts of the page. Pure computation on
// local wall-clock date-times; nothing is stored.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <optional>

namespace pos {

enum class StatisticsPeriod { today, yesterday, week, month, year, all, custom };
inline constexpr StatisticsPeriod kAllStatisticsPeriods[] = {
    StatisticsPeriod::today, StatisticsPeriod::yesterday, StatisticsPeriod::week,  StatisticsPeriod::month,
    StatisticsPeriod::year,  StatisticsPeriod::all,       StatisticsPeriod::custom};
// The value's name ("today" ... "custom"); the chips' keys are "statsPeriod_" + it.
QString statisticsPeriodName(StatisticsPeriod period);

// Rows with start <= createdAt < end; a missing bound is open.
struct StatsDateRange {
  std::optional<QDateTime> start;
  std::optional<QDateTime> end;
  bool operator==(const StatsDateRange&) const = default;
};

// Local midnight of the day; the Sunday that starts its week.
QDateTime statsStartOfDay(const QDateTime& t);
QDateTime statsWeekStart(const QDateTime& t);

StatsDateRange statisticsDateRange(StatisticsPeriod period, const QDateTime& now,
                                   const std::optional<QDate>& customStart = std::nullopt,
                                   const std::optional<QDate>& customEnd = std::nullopt);
// The comparison range of range (the period's range at the same now); none for `all`.
std::optional<StatsDateRange> statisticsPreviousRange(StatisticsPeriod period, const StatsDateRange& range,
                                                      const QDateTime& now);
// True when charted by month: an open bound, or more than 62 whole days.
bool isWideDateRange(const StatsDateRange& range);

struct SqlFilter {
  QString where;
  QVariantList args;
};
// prefix + "createdById = ?" and the bounds as ISO texts with milliseconds.
SqlFilter ownerDateRangeFilter(const QString& accountId, const StatsDateRange& range,
                               const QString& prefix = QString());
// The bound as stored texts compare: 2025-03-01T00:00:00.000.
QString statsIsoText(const QDateTime& t);

QString twoDigits(qint64 value);
// 2025-03 (monthly) or 2025-03-07 (daily).
QString trendBucketKey(const QDate& date, bool monthly);
// 07/03/2025.
QString statsDateText(const QDate& date);
// One date, or "From <first> To <last>" (last = the last day inside).
QString statsRangeText(const StatsDateRange& range);
// 07/03 (daily) or 03/25 (monthly; the year modulo 100 without a leading zero).
QString trendLabelText(const QDate& date, bool monthly);

}  // namespace pos
