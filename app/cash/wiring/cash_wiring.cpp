#include "cash/wiring/cash_wiring.h"

#include <QPointer>

#include "cash/cash_count_repository.h"
#include "cash/cash_count_service.h"
#include "cash/cash_running_totals.h"
#include "cash/expense_repository.h"
#include "cash/report_indexes.h"
#include "cash/screens/cash_count_flow.h"
#include "cash/screens/cash_count_screen.h"
#include "cash/screens/cash_drawer_screen.h"
#include "cash/wiring/cash_activity_link.h"
#include "cash/wiring/statistics_wiring.h"
#include "cloud/cloud_services.h"
#include "cloud/queued_action_vocabulary.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/failure_text.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_shell.h"
#include "users/async_support.h"
#include "users/cash_count_settings.h"
#include "users/screens/account_widgets.h"
#include "users/session_controller.h"
#include "users/session_store.h"
#include "users/store_profile_repository.h"
#include "users/wiring/users_wiring.h"

namespace pos {

namespace {

CashCountFlowEnv flowEnv(AppScope& scope) {
  AppScope* s = &scope;
  return CashCountFlowEnv{[s] { return s->session().state(); }, cashServices(scope).service.get()};
}

// Sign-out on any settings page: the count first; when it had to wait for
// the dialog the button's own sign-out runs once the user may leave.
void hookSignOutButtons(QWidget* page, AppScope& scope) {
  if (!page) return;
  AppScope* s = &scope;
  for (SignOutButton* button : page->findChildren<SignOutButton*>()) {
    QPointer<SignOutButton> b(button);
    button->askCountOnSignOut = [b, s]() -> bool {
      if (!b) return false;
      struct Answer {
        bool given = false;
        bool go = false;
        bool waiting = false;
      };
      auto answer = std::make_shared<Answer>();
      askCountOnSignOut(b, flowEnv(*s), QStringLiteral("logout"), [answer, b](bool go) {
        if (!answer->waiting) {
          answer->given = true;
          answer->go = go;
          return;
        }
        if (!go || !b) return;
        // The dialog answered later: sign out now, without asking again.
        auto hook = std::exchange(b->askCountOnSignOut, nullptr);
        b->signOutNow();
        if (b) b->askCountOnSignOut = std::move(hook);
      });
      if (answer->given) return answer->go;
      answer->waiting = true;
      return false;
    };
  }
}

}  // namespace

CashServices::~CashServices() = default;

CashServices& cashServices(AppScope& scope) {
  auto made = scope.provide<CashServices>([](AppScope& s) {
    auto c = std::make_shared<CashServices>();
    // Made with the application, so the statistics and the expected cash find
    // their indexes from the first read on; those a large store of an older
    // copy lacks are built off the UI thread, the reads answering the same
    // meanwhile, only slower. The kept cash sums of a large history are filled
    // off the UI thread; the expected cash sums the history until they are
    // there. The sums' own short write comes first: an index being built
    // refuses it busy.
    startCashRunningTotals(s.database(), &s);
    startReportIndexes(s.database(), &s);
    c->expenseLocal = std::make_unique<ExpenseLocalDataSource>(s.database());
    c->expenses = std::make_unique<ExpenseRepositoryImpl>(
        *c->expenseLocal, cloudGate(s), [sp = &s]() -> CloudDocumentStore* { return cloudServices(*sp).store.get(); });
    c->countLocal = std::make_unique<CashCountLocalDataSource>(s.database());
    c->counts = std::make_unique<CashCountRepositoryImpl>(*c->countLocal);
    UsersServices& users = usersServices(s);
    AppScope* sp = &s;
    c->settings = std::make_unique<CashCountSettings>(*users.controller, users.profiles, users.updateProfile,
                                                      [sp](const User& saved) { publishSyncStoreProfile(*sp, saved); });
    c->settings->setErrorBar([](const QString& text) { showErrorSnackBar(text); });
    CashCountServiceDeps deps;
    deps.counts = c->counts.get();
    CashCountSettings* settings = c->settings.get();
    deps.loadFlags = [settings](const QString& storeId) { return settings->loadFlags(storeId); };
    std::shared_ptr<SessionStore> store = users.sessionStore;
    deps.storeMode = [store] { return store->mode(); };
    deps.sync = s.composition().options<CashWiringOptions>().sync;
    // The expected cash of a count at sign-in, sign-out or switch, and of the
    // drawer, is read on the read worker; the UI thread only writes the count.
    c->readExpected = [sp](QObject* receiver, const QString& storeId,
                           std::function<void(Result<ExpectedCashBreakdown>)> done) {
      static quint64 serial = 0;
      std::shared_ptr<ReadWorker> reads = sp->readWorker();
      reads->run(
          receiver, QStringLiteral("expectedCash%1").arg(++serial),
          [storeId](ReadContext& context) {
            return CashCountLocalDataSource(context.db()).expectedOrThrow(storeId, std::nullopt);
          },
          [done](Result<ExpectedCashBreakdown> read) {
            if (read.isFailure())
              writeLog(LogLevel::warning, QStringLiteral("expected cash read: ") + read.error().toString());
            done(std::move(read));
          });
    };
    deps.readExpected = c->readExpected;
    c->service = std::make_unique<CashCountService>(deps);
    ExpenseRepositoryImpl* expenses = c->expenses.get();
    s.provide<CashActivityLink>([expenses](AppScope& scope) {
      auto link = std::make_shared<CashActivityLink>();
      link->load = [expenses](const QString& owner) { return activityCashMovementsOf(loadExpenses(*expenses, owner)); };
      // The history's read and the reading of its times are the worker's;
      // the UI thread only starts the cloud's merge from the rows read.
      link->loadLater = [sp = &scope, expenses](QObject* receiver, const QString& owner,
                                                std::function<void(Result<QList<ActivityEntry>>)> reply) {
        struct Read {
          Result<QList<ExpenseModel>> rows = Failure(QStringLiteral("not read"));
          QList<ActivityEntry> entries;
        };
        sp->readWorker()->run(
            receiver, QStringLiteral("historyCash"),
            [owner](ReadContext& context) {
              Read read;
              read.rows = ExpenseLocalDataSource(context.db()).getByUser(owner);
              if (read.rows.isSuccess()) {
                QList<ActivityCashMovement> movements;
                movements.reserve(read.rows.data().size());
                for (const ExpenseModel& m : read.rows.data())
                  movements.append(activityCashMovementOf(Expense::fromModel(m)));
                read.entries = activityCashEntries(movements);
              }
              return read;
            },
            [expenses, owner, reply](Result<Read> read) {
              if (read.isFailure()) return reply(Failure(read.error()));
              const auto taken = takeExpenses(*expenses, owner, read.data().rows);
              if (taken.isFailure()) return reply(Failure(taken.error()));
              reply(Success(std::move(read.data().entries)));
            });
      };
      link->watch = [expenses](QObject* receiver, std::function<void()> onChanged) {
        expenses->cloudRefresh().listen(receiver, std::move(onChanged));
      };
      return link;
    });
    return c;
  });
  return *made;
}

std::function<QFuture<bool>(const SessionState&)> cashLoginCountCheck(AppScope& scope) {
  QPointer<AppScope> s(&scope);
  return [s](const SessionState& state) -> QFuture<bool> {
    if (!s) return readyFuture(false);
    return readyFuture(cashServices(*s).service->checkLoginCount(state));
  };
}

void registerCashScreens(AppComposition& composition) {
  ScreenRegistry& registry = composition.screens();
  registry.registerScreen(QStringLiteral("/cash-count"), [](const RouteContext& ctx) -> QWidget* {
    AppScope* s = ctx.scope;
    CashCountScreenEnv env;
    env.flow = flowEnv(*s);
    env.markCountDone = [s] { sessionController(*s).clearCashCountRequired(); };
    env.signOut = [s] {
      const Result<Unit> out = sessionController(*s).logout();
      if (out.isFailure())
        showErrorSnackBar(failureSentence(out.error(), "somethingWentWrongTryLater", QStringLiteral("sign-out")));
    };
    return new CashCountScreen(env);
  });
  registry.registerScreen(QStringLiteral("/cash-drawer"), [](const RouteContext& ctx) -> QWidget* {
    AppScope* s = ctx.scope;
    CashServices& cash = cashServices(*s);
    CashDrawerScreenEnv env;
    env.deps.counts = cash.counts.get();
    env.deps.expenses = cash.expenses.get();
    env.deps.accountId = [s] { return currentUserId(*s); };
    env.deps.readExpected = cash.readExpected;
    // The drawer's whole load is read on the read worker; a newer load of the page takes its place.
    env.deps.readDrawer = [s](QObject* receiver, const CashDrawerQuery& query,
                              std::function<void(Result<CashDrawerRead>)> done) {
      s->readWorker()->run(
          receiver, QStringLiteral("cashDrawer"),
          [query](ReadContext& context) { return readCashDrawer(context.db(), query); },
          [done](Result<CashDrawerRead> read) {
            if (read.isFailure())
              writeLog(LogLevel::warning, QStringLiteral("cash drawer read: ") + read.error().toString());
            done(std::move(read));
          });
    };
    env.isOwner = [s] { return s->session().state().isOwner(); };
    env.watch = [s](QObject* receiver, std::function<void()> onChange) {
      QObject::connect(s, &AppScope::dataRevisionChanged, receiver, [onChange] { onChange(); });
      QObject::connect(&s->session(), &SessionHolder::changed, receiver, [onChange] { onChange(); });
    };
    return new CashDrawerScreen(env, ctx.parent);
  });
  registerStatisticsScreen(composition);
  // Whatever page shows the sign-out button asks for the count first.
  const ScreenFactory account = registry.factory(QStringLiteral("/account"));
  if (account) {
    registry.registerScreen(QStringLiteral("/account"), [account](const RouteContext& ctx) -> QWidget* {
      QWidget* page = account(ctx);
      if (ctx.scope) hookSignOutButtons(page, *ctx.scope);
      return page;
    });
  }
}

void installCashWiring(AppComposition& composition, CashWiringOptions options) {
  composition.options<CashWiringOptions>() = std::move(options);
  registerCashScreens(composition);
  composition.options<HomeShellServices>().switchUser = [](AppScope& scope, QWidget* shellWidget) {
    QPointer<AppScope> s(&scope);
    askCountOnSignOut(shellWidget, flowEnv(scope), QStringLiteral("switch"), [s](bool go) {
      if (go && s && s->hasRouter()) s->router().push(QStringLiteral("/switch-user"));
    });
  };
  // Made with the application so that the history finds the movements.
  composition.addAppWideHolder(QStringLiteral("cashDrawer"), [](AppScope& scope) -> QObject* {
    (void)cashServices(scope);
    return nullptr;
  });
}

}  // namespace pos
