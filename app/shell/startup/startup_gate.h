#pragma once
// The root view: the splash while the start-up work runs, "Startup error:"
// and the error when it failed (for the rest of the process), else the
// application scope with MainApp. UI thread only.

#include <QPointer>
#include <QStackedWidget>
#include <functional>

#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/startup/startup.h"

class QMainWindow;

namespace pos {

using SessionStarter = std::function<void(AppScope&)>;

// The routed application inside the scope: theme, language, router, error
// guard and the app-wide holders of the scope's composition.
class MainApp : public QWidget {
  Q_OBJECT
 public:
  // startSession: see StartupPlan::startSession.
  MainApp(AppScope& scope, const SessionStarter& startSession = {}, QWidget* parent = nullptr);

 private:
  AppScope& scope_;
};

class StartupGate : public QStackedWidget {
  Q_OBJECT
 public:
  // The scope is made from composition (null: an empty one).
  StartupGate(StartupRun* run, std::shared_ptr<AppComposition> composition, SessionStarter startSession = {},
              QWidget* parent = nullptr);
  ~StartupGate() override;
  AppScope* scope() const { return scope_; }
  MainApp* mainApp() const { return mainApp_; }
  // Holds the scope's splashElapsed false for ms (a gate made alone has no minimum).
  void startSplash(int ms);

 signals:
  void applicationBuilt();
  void startupFailed(const QString& error);

 private:
  void onFinished();
  void setSplashElapsed(bool elapsed);
  QPointer<StartupRun> run_;
  std::shared_ptr<AppComposition> composition_;
  SessionStarter startSession_;
  QPointer<AppScope> scope_;
  QPointer<MainApp> mainApp_;
  bool splashElapsed_ = true;
};

// The entry's work: splash minimum (splashMs), scanner input, start-up run,
// gate as the window's central widget; the application's scope is made from
// composition (the routes and wiring the entry put together).
StartupGate* startApplication(QMainWindow* window, std::shared_ptr<AppComposition> composition, StartupPlan plan,
                              int splashMs = 2500);

}  // namespace pos
