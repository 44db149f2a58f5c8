#pragma once
// The size of the store a benchmark builds, from VYK_BENCH_SIZE: "tenth" (a
// tenth of a year of a busy shop), "year" (the default) or "decade" (ten
// years), or a number of years ("0.5", "3"). Every benchmark of a path that
// grows with the store scales its rows by it, and keeps its cached store
// under a file name of that size.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pos::bench {

inline constexpr const char* kSizeVariable = "VYK_BENCH_SIZE";

struct BenchSize {
  QString name;  // the name as given, for file names and the table
  double years = 1.0;
};

inline BenchSize readBenchSize() {
  const QByteArray text = qgetenv(kSizeVariable).trimmed().toLower();
  if (text.isEmpty() || text == "year") return {QStringLiteral("year"), 1.0};
  if (text == "tenth") return {QStringLiteral("tenth"), 0.1};
  if (text == "decade") return {QStringLiteral("decade"), 10.0};
  bool ok = false;
  const double years = text.toDouble(&ok);
  if (!ok || !(years > 0) || years > 100) {
    std::fprintf(stderr, "%s: expected tenth, year, decade or a number of years, got \"%s\"\n", kSizeVariable,
                 text.constData());
    std::exit(2);
  }
  return {QString::fromLatin1(text), years};
}

inline const BenchSize& benchSize() {
  static const BenchSize size = readBenchSize();
  return size;
}

// A count given for a year, at the size asked for (never under `minimum`).
inline int scaled(int perYear, int minimum = 1) {
  return std::max(minimum, int(std::lround(double(perYear) * benchSize().years)));
}

// The runs of a benchmark whose every run grows with the store: `atYear` up
// to a year's size, fewer above it (at ten years one export of the whole
// store takes minutes), never under `minimum`. A benchmark and its raw side
// take the same count.
inline int runsAtSize(int atYear, int minimum = 1) {
  if (benchSize().years <= 1) return atYear;
  return std::max(minimum, int(std::lround(double(atYear) / benchSize().years)));
}

// A cached store's file name at the size asked for: "x_v3.db" -> "x_v3-year.db".
inline QString sizedFileName(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const QString suffix = QLatin1Char('-') + benchSize().name;
  return dot < 0 ? fileName + suffix : fileName.left(dot) + suffix + fileName.mid(dot);
}

// The size on the benchmark's line: the rows it grew to.
inline void reportSize(benchmark::State& state, double rows) { state.counters["rows"] = rows; }

// Marks a benchmark of the program's path with the raw side that does the
// same work (its name, arguments included or not): scripts/bench.sh pairs
// them in its table.
inline void pairWithRaw(benchmark::State& state, const char* rawName) {
  state.SetLabel(std::string("raw=") + rawName);
}

}  // namespace pos::bench
