/*
 * Keeps one statistics notifier per app scope, made on first use and shared by the "/statistics"
 * pages opened there. Its reads go to the scope's read worker, while session changes tell it whose
 * figures to show.
 */
#include "cash/wiring/statistics_wiring.h"

#include "cash/screens/statistics_screen.h"
#include "cash/statistics_notifier.h"
#include "data/db/read_worker.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"

namespace pos {

namespace {

struct StatisticsHolder {
  std::unique_ptr<StatisticsNotifier> notifier;
};

}  // namespace

StatisticsNotifier& statisticsNotifier(AppScope& scope) {
  auto holder = scope.provide<StatisticsHolder>([](AppScope& s) {
    auto h = std::make_shared<StatisticsHolder>();
    std::shared_ptr<ReadWorker> reads = s.readWorker();
    AppScope* sp = &s;
    h->notifier =
        std::make_unique<StatisticsNotifier>(readWorkerStatisticsRunner(reads), [sp] { return currentUserId(*sp); });
    StatisticsNotifier* n = h->notifier.get();
    // The connection below reports only later changes, so the account already signed in is handed
    // over first.
    n->accountChanged(currentUserId(s));
    // With n as the context object, Qt drops the connection when the notifier is destroyed, so the
    // captured pointer cannot dangle here. A session without a user passes nullopt.
    QObject::connect(&s.session(), &SessionHolder::changed, n, [n](const SessionState& state) {
      n->accountChanged(state.user ? std::optional<QString>(state.user->id) : std::nullopt);
    });
    s.registerReloadable(QStringLiteral("statistics"), n, [n] { n->reloadIfWatched(); });
    return h;
  });
  return *holder->notifier;
}

void registerStatisticsScreen(AppComposition& composition) {
  composition.screens().registerScreen(QStringLiteral("/statistics"), [](const RouteContext& ctx) -> QWidget* {
    AppScope* s = ctx.scope;
    StatisticsScreenEnv env;
    env.notifier = &statisticsNotifier(*s);
    // Id 42 opens "/products/product-detail/42"; without a router the call does nothing.
    env.openProduct = [s](qint64 id) {
      if (s->hasRouter()) s->router().push(QStringLiteral("/products/product-detail/") + QString::number(id));
    };
    return new StatisticsScreen(env, ctx.parent);
  });
}

}  // namespace pos
