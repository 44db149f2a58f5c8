#pragma once
// The small rules of the statistics page's display pieces, kept apart from
// the widgets so they are checked without a screen: change badges, column
// counts, row striping and shares of a whole.

#include <QList>
#include <QString>
#include <optional>

namespace pos {

// (current - previous) * 100 / |previous|; none when previous is none or 0.
std::optional<double> changePercent(qint64 current, std::optional<qint64> previous);

struct ChangeBadge {
  QString text;  // "▲ 12.5 %", "▼ 150 %"
  bool up = false;
  bool good = false;  // up == upIsGood
};
// None when there is no change worth showing (no previous, 0, or under 0.05 %).
std::optional<ChangeBadge> changeBadge(qint64 current, std::optional<qint64> previous, bool upIsGood);

// Key figure cards: 4 a row from 620 wide, else 2.
int kpiColumns(int width);
// Section tiles: all in one row from 360 wide or with at most 2 tiles, else 2.
int tileColumns(int width, int tileCount);

enum class StatsRowKind { value, subheading, hint };
// The stripe flag of each row (false for sub-headings and hints): value rows
// alternate off, on, ... and a sub-heading starts again at off.
QList<bool> rowStripes(const QList<StatsRowKind>& rows);

// amount * 100 / total with one decimal when under 1 %, else none, + " %".
QString shareText(qint64 amount, qint64 total);
// A percentage with at most one decimal ("12.5").
QString percentText(double value, int decimals = 1);

}  // namespace pos
