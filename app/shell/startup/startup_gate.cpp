#include "shell/startup/startup_gate.h"

#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

#include "data/platform/log.h"
#include "data/row_keys.h"
#include "shell/app_flags.h"
#include "shell/errors/error_guard.h"
#include "shell/i18n/language_notifier.h"
#include "shell/input/scanner_input_handler.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/shell_screens.h"
#include "shell/theme/app_theme.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"

namespace pos {
namespace {

void defaultSessionStart(AppScope& scope) {
  QPointer<AppScope> target(&scope);
  QTimer::singleShot(0, &scope, [target] {
    if (!target) return;
    target->clock().setCloudModeActive(true);
    target->session().setState(SessionState::signedOut());
  });
}

}  // namespace

StartupGate::StartupGate(StartupRun* run, std::shared_ptr<AppComposition> composition, SessionStarter startSession,
                         QWidget* parent)
    : QStackedWidget(parent), run_(run), composition_(std::move(composition)), startSession_(std::move(startSession)) {
  setObjectName(QStringLiteral("startupGate"));
  addWidget(new SplashScreen(this));
  if (run_) {
    if (!run_->parent()) run_->setParent(this);
    if (run_->isFinished())
      onFinished();
    else
      connect(run_, &StartupRun::finished, this, &StartupGate::onFinished);
  }
}

StartupGate::~StartupGate() {
  // Work off the UI thread stops first; then the pages, which may read the scope while they go.
  if (scope_) scope_->close();
  delete mainApp_.data();
  delete scope_.data();
}

void StartupGate::onFinished() {
  const Result<PreferencesPtr>& result = run_->result();
  if (result.isFailure()) {
    const Error& e = result.error();
    QString error = e.toString();
    if (e.isTyped() && !e.message.isEmpty()) error += QStringLiteral(": ") + e.message;
    logError(QStringLiteral("Startup error: %1").arg(error));
    // The person reads the kind's sentence; the text above stays in the log.
    auto* page = new StartupErrorScreen(translate(failureSentenceKey(e).value_or(QStringLiteral("somethingWentWrongTryLater"))), this);
    addWidget(page);
    setCurrentWidget(page);
    emit startupFailed(error);
    return;
  }
  scope_ = new AppScope(result.data(), composition_, run_->database(), this);
  scope_->flags().splashElapsed.set(splashElapsed_);
  // The program's clock: the offset stored at the last measurement, and the
  // row stamps of code that is not handed the clock.
  scope_->clock().setServerClockOffsetMs(run_->serverClockOffsetMs());
  installRowStampClock(scope_->clockPtr());
  mainApp_ = new MainApp(*scope_, startSession_, this);
  addWidget(mainApp_);
  setCurrentWidget(mainApp_);
  emit applicationBuilt();
}

MainApp::MainApp(AppScope& scope, const SessionStarter& startSession, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("mainApp"));
  scope_.theme();     // applies the palette and style sheet
  scope_.language();  // applies the locale and the layout direction
  AppRouter& router = scope_.router();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(router.widget());
  new ErrorGuard(router, this);

  // The currency of money texts follows the signed-in store account.
  auto updateCurrency = [](const SessionState& state) {
    const QString symbol = state.user ? state.user->currencySymbol.value_or(QString()).trimmed() : QString();
    if (symbol != storeCurrencySymbol()) setStoreCurrencySymbol(symbol);
  };
  updateCurrency(scope_.session().state());
  connect(&scope_.session(), &SessionHolder::changed, this, updateCurrency);

  for (const auto& [name, factory] : scope_.composition().appWideHolders()) {
    try {
      if (QObject* holder = factory(scope_)) {
        holder->setObjectName(name);
        if (!holder->parent()) holder->setParent(&scope_);
      }
    } catch (...) {
      reportUnhandledError(Error::fromCurrentException());
    }
  }

  if (startSession)
    startSession(scope_);
  else
    defaultSessionStart(scope_);
}

void StartupGate::startSplash(int ms) {
  setSplashElapsed(false);
  // Tied to the gate: a window closed early leaves no timer behind.
  QTimer::singleShot(ms, this, [this] { setSplashElapsed(true); });
}

void StartupGate::setSplashElapsed(bool elapsed) {
  splashElapsed_ = elapsed;
  if (scope_) scope_->flags().splashElapsed.set(elapsed);
}

StartupGate* startApplication(QMainWindow* window, std::shared_ptr<AppComposition> composition, StartupPlan plan,
                              int splashMs) {
  // The window's scanner input, owned by the window.
  if (window) (new ScannerInputHandler(window))->install();
  SessionStarter startSession = plan.startSession;
  StartupRun* run = runStartup(std::move(plan));
  auto* gate = new StartupGate(run, std::move(composition), std::move(startSession), window);
  gate->startSplash(splashMs);
  if (window) {
    window->setWindowTitle(QStringLiteral("VYK POS"));
    window->setCentralWidget(gate);
  }
  return gate;
}

}  // namespace pos
