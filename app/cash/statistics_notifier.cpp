/*
 * Loads the statistics report for the session's account and publishes it, together with the page's
 * choices, as one state. A load takes a new number and hands a request to the runner; the answer
 * is kept only while that number and the account still hold. Changes pass through setState, which
 * signals listeners to read the state again. Choosing a period or custom days stores the choice
 * before loading, because the request is built from the state.
 */
#include "cash/statistics_notifier.h"

#include <QMetaMethod>

#include "cash/statistics_repository.h"
#include "data/db/read_worker.h"
#include "data/platform/log.h"
#include "shell/i18n/failure_text.h"

namespace pos {

StatisticsReportRunner readWorkerStatisticsRunner(std::shared_ptr<ReadWorker> reads) {
  return [reads](QObject* receiver, const StatisticsLoadRequest& request,
                 std::function<void(Result<StatisticsReport>)> done) {
    reads->run(
        receiver, QStringLiteral("statistics"),
        [request](ReadContext& context) {
          // The clock is pinned to the request's moment, so the data source and the report share
          // one now however late the job runs.
          StatisticsLocalDataSource local(context.db(), [now = request.now] { return now; });
          StatisticsRepositoryImpl repository(local);
          return loadStatisticsReport(repository, request.period, request.now, request.customStart, request.customEnd,
                                      request.accountId);
        },
        [done](Result<Result<StatisticsReport>> answer) {
          // The outer Result tells whether the job ran, the inner one whether the report
          // succeeded; done gets either failure in the same form.
          if (answer.isFailure())
            done(Failure(answer.error()));
          else
            done(std::move(answer.data()));
        });
  };
}

StatisticsNotifier::StatisticsNotifier(StatisticsReportRunner runner, std::function<std::optional<QString>()> accountId,
                                       std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent),
      runner_(std::move(runner)),
      accountId_(std::move(accountId)),
      clock_(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); }) {}

void StatisticsNotifier::setState(StatisticsState state) {
  if (state == state_) return;
  state_ = std::move(state);
  emit changed();
}

void StatisticsNotifier::accountChanged(const std::optional<QString>& accountId) {
  if (accountId == reportAccount_) return;
  ++counter_;  // answers for the old account are dropped on arrival
  reportAccount_ = accountId;
  StatisticsState s = state_;
  s.report.reset();
  s.error.reset();
  // A dropped answer can no longer clear the waiting mark, so it is cleared here. Period, custom
  // days and view stay as chosen.
  s.loading = false;
  setState(std::move(s));
}

void StatisticsNotifier::load(bool showSpinner) {
  const std::optional<QString> account = accountId_ ? accountId_() : std::nullopt;
  if (!account || account->isEmpty()) {
    StatisticsState s = state_;
    s.error = QStringLiteral("userNotAuthenticated");
    s.loading = false;
    setState(std::move(s));
    return;
  }
  // Done before this load takes its number: accountChanged also advances the counter, and
  // afterwards it would make this load's own answer stale.
  if (account != reportAccount_) accountChanged(account);
  const int r = ++counter_;
  // A refresh over a shown report leaves the state alone until the answer comes; without a report
  // the waiting mark is set even then.
  if (showSpinner || !state_.report) {
    StatisticsState s = state_;
    s.loading = true;
    s.error.reset();
    setState(std::move(s));
  }
  StatisticsLoadRequest request{state_.period, clock_(), state_.customStart, state_.customEnd, *account};
  const StatisticsPeriod period = state_.period;
  runner_(this, request, [this, r, period, account](Result<StatisticsReport> answer) {
    if (r != counter_ || account != reportAccount_) return;
    StatisticsState s = state_;
    s.loading = false;
    if (answer.isFailure()) {
      // The report already held stays in the state beside the error.
      s.error = failureSentenceKeyOr(answer.error(), "somethingWentWrongTryLater", QStringLiteral("Statistics load"));
      setState(std::move(s));
      return;
    }
    // Refers into the answer, so the log line has to be written before the report is moved out
    // below.
    const StatsSummary& m = answer.data().summary;
    writeLog(LogLevel::info, QStringLiteral("%1: net %2, gross profit %3, net profit %4, owner %5")
                                 .arg(statisticsPeriodName(period))
                                 .arg(m.netSales())
                                 .arg(m.grossProfit())
                                 .arg(m.netProfit())
                                 .arg(m.ownerDraws));
    s.report = std::move(answer.data());
    s.error.reset();
    setState(std::move(s));
  });
}

bool StatisticsNotifier::isWatched() const {
  return isSignalConnected(QMetaMethod::fromSignal(&StatisticsNotifier::changed));
}

void StatisticsNotifier::reloadIfWatched() {
  if (isWatched()) load(false);
}

void StatisticsNotifier::selectPeriod(StatisticsPeriod period) {
  // Custom passes even when already selected, since its days may differ while the period is the
  // same.
  if (period == state_.period && period != StatisticsPeriod::custom) return;
  StatisticsState s = state_;
  s.period = period;
  setState(std::move(s));
  load(true);
}

void StatisticsNotifier::applyCustomRange(const QDate& firstDay, const QDate& lastDay) {
  StatisticsState s = state_;
  s.period = StatisticsPeriod::custom;
  s.customStart = firstDay;
  s.customEnd = lastDay;
  setState(std::move(s));
  load(true);
}

void StatisticsNotifier::setView(StatisticsView view) {
  StatisticsState s = state_;
  s.view = view;
  setState(std::move(s));
}

}  // namespace pos
