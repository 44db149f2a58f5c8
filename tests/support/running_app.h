#pragma once
// The whole program in a test: users wiring with in-memory secrets, the
// pages the test registers (in the entry's order), the start-up run on an
// empty data folder of its own, and a shown window. Header only: it needs
// the users and shell libraries, which only the application tests link.
//
//   RunningApp app({.registerScreens = [](AppComposition& c) { registerCatalogScreens(c); installHomeScreens(c); }});
//   ASSERT_TRUE(app.session().startStandaloneStore().isSuccess());
//   ASSERT_TRUE(app.waitFor("/local/setup"));

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QMainWindow>
#include <QSize>
#include <QTest>
#include <functional>
#include <memory>

#include "data/db/app_database.h"
#include "data/db/data_folder.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/startup/startup.h"
#include "shell/startup/startup_gate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "support/app_data_folder.h"
#include "support/screen_support.h"
#include "users/screens/sign_in_screen.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos::test {

struct RunningAppOptions {
  QSize size{1280, 760};
  // Ports beyond the in-memory secrets (login count check, ...).
  std::function<void(UsersWiringOptions&, AppComposition&)> users{};
  // The pages and wiring the test needs in the app's own composition, called
  // after the users wiring.
  std::function<void(AppComposition&)> registerScreens{};
};

class RunningApp {
 public:
  explicit RunningApp(RunningAppOptions options = {}) {
    const QString prefsDir = appData_.filePath(QStringLiteral("prefs"));
    QDir().mkpath(prefsDir);
    UsersWiringOptions users;
    users.secrets = [] { return std::make_shared<InMemorySecrets>(); };
    if (options.users) options.users(users, *composition_);
    installUsersWiring(*composition_, std::move(users));
    if (options.registerScreens) options.registerScreens(*composition_);
    StartupPlan plan = defaultStartupPlan();
    plan.startSession = usersSessionStarter();
    plan.loadPreferences = [prefsDir](std::function<void(Result<PreferencesPtr>)> done) {
      auto loaded = FilePreferences::load(prefsDir + QStringLiteral("/shared_preferences.json"));
      if (loaded.isFailure())
        done(Result<PreferencesPtr>::failure(loaded.error()));
      else
        done(Success<PreferencesPtr>(loaded.data()));
    };
    window_ = std::make_unique<QMainWindow>();
    window_->resize(options.size);
    window_->show();
    gate_ = startApplication(window_.get(), composition_, plan, 50);
    // The start-up took over 8 s under the sanitizers on a loaded machine.
    const bool ready = QTest::qWaitFor([&] { return gate_->scope() && location() == QLatin1String("/start"); }, 30000);
    EXPECT_TRUE(ready) << location().toStdString();
  }
  virtual ~RunningApp() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) delete w;
    window_.reset();
    // The window's scope closes its store connection.
    QCoreApplication::processEvents();
  }
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  AppScope& scope() { return *gate_->scope(); }
  AppComposition& composition() { return *composition_; }
  AppRouter& router() { return scope().router(); }
  SessionController& session() { return sessionController(scope()); }
  QMainWindow& window() { return *window_; }
  QString location() { return gate_->scope() ? router().currentLocation() : QString(); }
  bool waitFor(const QString& where, int ms = 8000) {
    return QTest::qWaitFor([&] { return location() == where; }, ms);
  }
  // The routed page, when it is a T.
  template <typename T>
  T* page() {
    QCoreApplication::processEvents();
    return qobject_cast<T*>(router().currentPage());
  }
  // The last visible T in the window, waited for up to 5 s.
  template <typename T>
  T* find() {
    T* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (T* w : window_->findChildren<T*>())
            if (w->isVisible()) found = w;
          return found != nullptr;
        },
        5000);
    return found;
  }
  // A new standalone store with its owner "owner" signed in, on the home page.
  // Names differ from test to test: a store name is taken on this device once used.
  void openStandaloneStore(const QString& name, const QString& ownerPassword) {
    ASSERT_TRUE(session().startStandaloneStore().isSuccess());
    ASSERT_TRUE(waitFor(QStringLiteral("/local/setup")));
    auto f = session().createStore(name, QStringLiteral("Owner"), QStringLiteral("owner"), ownerPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, 60000));
    ASSERT_TRUE(f.result().isSuccess()) << f.result().error().toString().toStdString();
    session().clearPendingRecoveryCode();
    ASSERT_TRUE(waitFor(QStringLiteral("/home")));
  }
  // Signs out, then in through the sign-in page; true once it left the page.
  bool signIn(const QString& user, const QString& password) {
    if (!session().logout().isSuccess() || !waitFor(QStringLiteral("/local/sign-in"))) return false;
    auto* screen = find<SignInScreen>();
    if (!screen) return false;
    screen->usernameField()->setText(user);
    screen->passwordField()->setText(password);
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    return QTest::qWaitFor([&] { return location() != QLatin1String("/local/sign-in"); }, 20000);
  }

  // What target gives (the window when empty) grabbed in Arabic and in French.
  void grabBoth(const QString& name, const std::function<QWidget*()>& target = {},
                const std::function<void()>& ready = {}) {
    EXPECT_TRUE(test::grabBoth(
        scope().language(), name, target ? target : [this]() -> QWidget* { return window_.get(); }, ready))
        << name.toStdString();
  }

 private:
  AppDataFolder appData_;
  std::shared_ptr<AppComposition> composition_ = std::make_shared<AppComposition>();
  std::unique_ptr<QMainWindow> window_;
  StartupGate* gate_ = nullptr;
};

}  // namespace pos::test
