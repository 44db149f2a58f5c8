#pragma once
// The app-wide holder of the statistics page: the chosen period, the custom
// days, the view shown on narrow windows and the last report loaded. Loads
// are numbered; only the newest load's answer is kept. The report belongs to
// the store account it was loaded for: when the session's account changes the
// report is dropped at once, so one store never sees another's figures.
// UI thread only; the report itself is computed elsewhere (a read job).

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "cash/statistics_report.h"
#include "data/result.h"

namespace pos {

class ReadWorker;

enum class StatisticsView { figures, charts };

struct StatisticsState {
  StatisticsPeriod period = StatisticsPeriod::month;
  std::optional<QDate> customStart;
  std::optional<QDate> customEnd;
  std::optional<StatisticsReport> report;
  bool loading = false;
  std::optional<QString> error;
  StatisticsView view = StatisticsView::figures;
  bool operator==(const StatisticsState&) const = default;
};

struct StatisticsLoadRequest {
  StatisticsPeriod period = StatisticsPeriod::month;
  QDateTime now;
  std::optional<QDate> customStart;
  std::optional<QDate> customEnd;
  QString accountId;
};

// Computes a report and calls done on the UI thread later (or never, when a
// newer job of the same receiver took its place).
using StatisticsReportRunner = std::function<void(QObject* receiver, const StatisticsLoadRequest& request,
                                                  std::function<void(Result<StatisticsReport>)> done)>;
// The report as a job of the read worker, on its read-only connection.
StatisticsReportRunner readWorkerStatisticsRunner(std::shared_ptr<ReadWorker> reads);

class StatisticsNotifier : public QObject {
  Q_OBJECT
 public:
  StatisticsNotifier(StatisticsReportRunner runner, std::function<std::optional<QString>()> accountId,
                     std::function<QDateTime()> clock = {}, QObject* parent = nullptr);

  const StatisticsState& state() const { return state_; }
  int requestCounter() const { return counter_; }

  // showSpinner false (a refresh) keeps a shown report without the waiting bar.
  void load(bool showSpinner = true);
  // Reloads unless the period is the one shown (custom always reloads).
  void selectPeriod(StatisticsPeriod period);
  void applyCustomRange(const QDate& firstDay, const QDate& lastDay);
  void setView(StatisticsView view);
  // A page shows the figures (something hears changed()).
  bool isWatched() const;
  // A reload after the store changed: skipped while no page shows the
  // figures, as the next opening loads them anyway.
  void reloadIfWatched();
  // The session's store account now; another account drops the report and
  // any answer still on its way.
  void accountChanged(const std::optional<QString>& accountId);

 signals:
  void changed();

 private:
  void setState(StatisticsState state);
  StatisticsReportRunner runner_;
  std::function<std::optional<QString>()> accountId_;
  std::function<QDateTime()> clock_;
  StatisticsState state_;
  std::optional<QString> reportAccount_;
  int counter_ = 0;
};

}  // namespace pos
