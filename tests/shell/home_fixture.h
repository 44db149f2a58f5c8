#pragma once
// A root scope with the home screens installed, the router's view inside a
// shown window of a chosen size, and sessions of an owner, a seller and a
// cloud store.

#include <gtest/gtest.h>
#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "data/platform/preferences_store.h"
#include "shell/app_flags.h"
#include "shell/errors/error_guard.h"
#include "shell/i18n/language_notifier.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_screens.h"
#include "shell/screens/home_shell.h"
#include "shell/screens/start_screen.h"
#include "support/screen_support.h"

namespace pos::test {

inline LocalUser localUser(LocalUserRole role, LocalPermissions permissions, const QString& name) {
  LocalUser u;
  u.id = QStringLiteral("luser-") + name;
  u.storeId = QStringLiteral("store-1");
  u.username = name;
  u.displayName = name;
  u.role = role;
  u.permissions = permissions;
  return u;
}

inline SessionState sessionOf(AppMode mode, std::optional<LocalUser> user) {
  SessionState s;
  s.mode = mode;
  s.user = User{};
  s.user->id = QStringLiteral("store-1");
  s.localUser = std::move(user);
  return s;
}

inline SessionState ownerSession() {
  return sessionOf(AppMode::standalone,
                   localUser(LocalUserRole::owner, {LocalPermission::sell}, QStringLiteral("Amina")));
}

class HomeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    composition_ = std::make_shared<AppComposition>();
    installHomeScreens(*composition_);
    prefs_ = std::make_shared<InMemoryPreferences>();
    prefs_->setString(QStringLiteral("selected_language"), language());
    prefs_->setString(QStringLiteral("selected_brightness"), QStringLiteral("light"));
  }
  void TearDown() override {
    window_.reset();
    guard_.reset();
    scope_.reset();
    composition_.reset();
  }
  virtual QString language() const { return QStringLiteral("en"); }

  // The scope, the router and a window of this size showing its view.
  void start(int width, int height = 700) {
    scope_ = std::make_unique<AppScope>(prefs_, composition_);
    setStartScreenServices(*scope_, startServices_);
    router_ = &scope_->router();
    guard_ = std::make_unique<ErrorGuard>(*router_);
    window_ = std::make_unique<QWidget>();
    auto* v = new QVBoxLayout(window_.get());
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(router_->widget());
    window_->resize(width, height);
    window_->show();
    settle();
  }
  void resizeWindow(int width, int height = 700) {
    window_->resize(width, height);
    settle();
  }
  static void settle() { test::settle(); }
  HomeShell* shell() const { return router_->widget()->findChild<HomeShell*>(); }
  template <typename T>
  T* page() const {
    return qobject_cast<T*>(router_->currentPage());
  }

  std::shared_ptr<InMemoryPreferences> prefs_;
  // The routes of the scope that start() makes.
  std::shared_ptr<AppComposition> composition_;
  // Given to the scope that start() makes.
  StartScreenServices startServices_;
  std::unique_ptr<AppScope> scope_;
  AppRouter* router_ = nullptr;
  std::unique_ptr<ErrorGuard> guard_;
  std::unique_ptr<QWidget> window_;
};

}  // namespace pos::test
