#pragma once
// The root view: the splash while the start-up work runs, "Startup error:"
// and the error when it failed (for the rest of the process), else the
// application scope with MainApp. UI thread only.

#include <QPointer>
#include <QStackedWidget>
#include <functional>

#include "shell/scope/app_scope.h"
#include "shell/startup/startup.h"

class QMainWindow;

namespace pos {

using SessionStarter = std::function<void(AppScope&)>;

// Holders that must live as long as the window whatever screen is shown (LAN
// sync and host, cloud sellers, image exchange, device-log context, ...).
// Created in registration order when MainApp is built, owned by the scope.
using AppWideHolderFactory = std::function<QObject*(AppScope&)>;
void registerAppWideHolder(const QString& name, AppWideHolderFactory factory);

// The routed application inside the scope: theme, language, router, error
// guard and the app-wide holders.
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
  StartupGate(StartupRun* run, SessionStarter startSession = {}, QWidget* parent = nullptr);
  ~StartupGate() override;
  AppScope* scope() const { return scope_; }
  MainApp* mainApp() const { return mainApp_; }

 signals:
  void applicationBuilt();
  void startupFailed(const QString& error);

 private:
  void onFinished();
  QPointer<StartupRun> run_;
  SessionStarter startSession_;
  QPointer<AppScope> scope_;
  QPointer<MainApp> mainApp_;
};

// The entry's work: splash minimum (splashMs), scanner input, start-up run,
// gate as the window's central widget.
StartupGate* startApplication(QMainWindow* window, StartupPlan plan, int splashMs = 2500);

}  // namespace pos
