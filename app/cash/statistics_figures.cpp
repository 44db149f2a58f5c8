/*
 * Turns raw figures into the short texts and layout choices of the statistics page, keeping no
 * state. Badges start from changePercent, and both badges and shares get their digits from
 * percentText.
 */
#include "cash/statistics_figures.h"

#include <cmath>

namespace pos {

std::optional<double> changePercent(qint64 current, std::optional<qint64> previous) {
  if (!previous || *previous == 0) return std::nullopt;
  const double p = static_cast<double>(*previous);
  // Dividing by the size of previous keeps the direction right for a negative base: from -200 to
  // 100 gives 150, a rise.
  return (static_cast<double>(current) - p) * 100.0 / std::fabs(p);
}

QString percentText(double value, int decimals) { return QString::number(value, 'f', decimals); }

std::optional<ChangeBadge> changeBadge(qint64 current, std::optional<qint64> previous, bool upIsGood) {
  const auto p = changePercent(current, previous);
  // Under 0.05 the one-decimal text would read 0.0, so there is no badge.
  if (!p || *p == 0 || std::fabs(*p) < 0.05) return std::nullopt;
  ChangeBadge b;
  b.up = *p > 0;
  const double a = std::fabs(*p);
  b.text = QString(b.up ? QChar(0x25B2) : QChar(0x25BC)) + QLatin1Char(' ') + percentText(a, a >= 100 ? 0 : 1) +
           QStringLiteral(" %");
  b.good = b.up == upIsGood;
  return b;
}

int kpiColumns(int width) { return width >= 620 ? 4 : 2; }

int tileColumns(int width, int tileCount) { return (width >= 360 || tileCount <= 2) ? tileCount : 2; }

QList<bool> rowStripes(const QList<StatsRowKind>& rows) {
  QList<bool> out;
  int c = 0;
  for (StatsRowKind k : rows) {
    if (k == StatsRowKind::value) {
      out << (c % 2 == 1);
      ++c;
    } else {
      // A hint leaves the count alone: value, hint, value gives off, off, on.
      if (k == StatsRowKind::subheading) c = 0;
      out << false;
    }
  }
  return out;
}

QString shareText(qint64 amount, qint64 total) {
  if (total == 0) return QStringLiteral("0 %");
  const double share = static_cast<double>(amount) * 100.0 / static_cast<double>(total);
  // Decided before rounding: 5 of 1000 shows "0.5 %", 10 of 1000 shows "1 %".
  const bool small = static_cast<long double>(amount) * 100 < static_cast<long double>(total);
  return percentText(share, small ? 1 : 0) + QStringLiteral(" %");
}

}  // namespace pos
