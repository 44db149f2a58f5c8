#pragma once
// The statistics reads: every figure of the page computed on demand from the
// store's tables with bound statements, folded into the records of
// statistics_report.h. Nothing is cached or written. The passes over many
// rows run inside one step through an aggregate of their own, stats_fold,
// which a data source adds to its connection the first time it reads.
//
// Threads (data/platform/threads.h): a data source works on the connection
// it is given and keeps no state, so the report runs on the read worker.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cash/statistics_report.h"
#include "data/result.h"

namespace pos {

// Each statistics list shows at most this many rows.
inline constexpr int kStatsListLimit = 10;

class AppDatabase;

// A period's summary and charts, read together.
struct StatsPeriod {
  StatsSummary summary;
  StatsCharts charts;
};

class StatisticsRepository {
 public:
  virtual ~StatisticsRepository() = default;
  // The same as getSummary and getCharts, which may share their reads.
  virtual Result<StatsPeriod> getPeriod(const QString& accountId, const StatsDateRange& range) {
    auto summary = getSummary(accountId, range);
    if (summary.isFailure()) return Failure(summary.error());
    auto charts = getCharts(accountId, range);
    if (charts.isFailure()) return Failure(charts.error());
    return Success(StatsPeriod{std::move(summary.data()), std::move(charts.data())});
  }
  virtual Result<StatsSummary> getSummary(const QString& accountId, const StatsDateRange& range) = 0;
  virtual Result<StatsSnapshot> getSnapshot(const QString& accountId) = 0;
  virtual Result<StatsCharts> getCharts(const QString& accountId, const StatsDateRange& range) = 0;
};

class StatisticsLocalDataSource {
 public:
  // now: the clock the trend's last bucket is cut at.
  explicit StatisticsLocalDataSource(AppDatabase& db, std::function<QDateTime()> now = {});
  Result<StatsSummary> getSummary(const QString& accountId, const StatsDateRange& range);
  Result<StatsSnapshot> getSnapshot(const QString& accountId);
  Result<StatsCharts> getCharts(const QString& accountId, const StatsDateRange& range);
  // Summary and charts with one pass over the period's sale lines.
  Result<StatsPeriod> getPeriod(const QString& accountId, const StatsDateRange& range);

 private:
  AppDatabase& db_;
  std::function<QDateTime()> now_;
};

class StatisticsRepositoryImpl : public StatisticsRepository {
 public:
  explicit StatisticsRepositoryImpl(StatisticsLocalDataSource& local) : local_(local) {}
  Result<StatsSummary> getSummary(const QString& accountId, const StatsDateRange& range) override {
    return local_.getSummary(accountId, range);
  }
  Result<StatsSnapshot> getSnapshot(const QString& accountId) override { return local_.getSnapshot(accountId); }
  Result<StatsCharts> getCharts(const QString& accountId, const StatsDateRange& range) override {
    return local_.getCharts(accountId, range);
  }
  Result<StatsPeriod> getPeriod(const QString& accountId, const StatsDateRange& range) override {
    return local_.getPeriod(accountId, range);
  }

 private:
  StatisticsLocalDataSource& local_;
};

// Product id -> purchased quantity and amount over purchase rows (kind,
// itemsJson); returns are deducted. Kept: amount > 0, largest first; the
// first 10 and the sum of the rest. Bad itemsJson throws.
struct TopPurchased {
  QList<ProductSalesRow> top;
  qint64 others = 0;
};
TopPurchased foldTopPurchased(const QList<QPair<QString, QVariant>>& kindAndItemsJson);

// The same fold one purchase row at a time; sign is -1 for a return.
class PurchasedFold {
 public:
  PurchasedFold();
  ~PurchasedFold();
  // The row's itemsJson as stored text: the plain form or any JSON list.
  void addText(qint64 sign, const QString& text);
  // The plain form straight from its UTF-8 bytes, read as addText reads its
  // text; false, with nothing added, for anything else.
  bool addPlain(qint64 sign, QByteArrayView text);
  TopPurchased top() const;

 private:
  // True when the product is new: its row is added, and its name is to be
  // kept (keepName*).
  bool add(qint64 sign, qint64 productId, qint64 quantity, qint64 cost);
  void keepNameBytes(const char* start, qsizetype size);
  void keepNameText(const QString& name);
  QString nameOf(size_t row) const;
  struct Positions;
  // A row's name as read, decoded only for the rows top() gives: of a
  // hundred thousand products ten are shown.
  struct KeptName {
    qsizetype offset = 0;  // in nameBytes_, or in nameTexts_ when text
    qsizetype size = -1;   // -1: the line had no name
    bool text = false;
  };
  std::vector<ProductSalesRow> rows_;  // names empty: see names_
  std::vector<KeptName> names_;        // one per row
  QByteArray nameBytes_;
  QList<QString> nameTexts_;
  std::unique_ptr<Positions> byProduct_;  // product id -> its row
};

// One point per day (or month) from the range's start (or the earliest
// bucket) up to its end or now, at most 400; buckets keyed by trendBucketKey.
QList<TrendPoint> fillTrendSeries(const QMap<QString, TrendPoint>& buckets, const StatsDateRange& range, bool monthly,
                                  const QDateTime& now);

// The whole report of a period, all or nothing: the period's summary, the
// comparison summary (none for `all`), the snapshot and the charts.
Result<StatisticsReport> loadStatisticsReport(StatisticsRepository& repository, StatisticsPeriod period,
                                              const QDateTime& now, const std::optional<QDate>& customStart,
                                              const std::optional<QDate>& customEnd, const QString& accountId);

}  // namespace pos
