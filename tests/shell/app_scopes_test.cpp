// Two application scopes in one process: each keeps its own services,
// session, router and shell services.

#include <gtest/gtest.h>

#include "data/platform/preferences_store.h"
#include "shell/feedback/user_feedback.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_shell.h"
#include "shell/screens/start_screen.h"

namespace pos {
namespace {

struct Counter {
  int value = 0;
};

std::shared_ptr<Counter> counterOf(AppScope& scope) {
  return scope.provide<Counter>([](AppScope&) { return std::make_shared<Counter>(); });
}

TEST(AppScopes, TwoScopesSideBySideDoNotSeeEachOthersServices) {
  auto prefsA = std::make_shared<InMemoryPreferences>();
  auto prefsB = std::make_shared<InMemoryPreferences>();
  AppScope a(prefsA);
  AppScope b(prefsB);

  counterOf(a)->value = 5;
  EXPECT_FALSE(b.exists<Counter>());
  EXPECT_EQ(counterOf(b)->value, 0);
  EXPECT_EQ(counterOf(a)->value, 5);
  EXPECT_NE(counterOf(a).get(), counterOf(b).get());

  EXPECT_EQ(&a.preferences(), prefsA.get());
  EXPECT_EQ(&b.preferences(), prefsB.get());
  a.session().setState(SessionState::signedOut());
  EXPECT_FALSE(b.session().state() == a.session().state());
  EXPECT_NE(&a.router(), &b.router());

  // Shell services given to one scope stay with it; the other keeps the defaults.
  int switchedInA = 0;
  HomeShellServices servicesA;
  servicesA.switchUser = [&](AppScope& scope, QWidget*) { switchedInA += &scope == &a ? 1 : 100; };
  setHomeShellServices(a, servicesA);
  ASSERT_TRUE(homeShellServices(a).switchUser);
  EXPECT_FALSE(homeShellServices(b).switchUser);
  homeShellServices(a).switchUser(a, nullptr);
  EXPECT_EQ(switchedInA, 1);

  // So are the start screen's: the store list and actions of one scope only.
  QStringList openedInB;
  StartScreenServices startB;
  startB.openStore = [&](const QString& id) { openedInB << id; };
  setStartScreenServices(b, startB);
  EXPECT_FALSE(startScreenServices(a).openStore);
  ASSERT_TRUE(startScreenServices(b).openStore);
  startScreenServices(b).openStore(QStringLiteral("store-b"));
  EXPECT_EQ(openedInB, QStringList{QStringLiteral("store-b")});
}

TEST(AppScopes, FeedbackOpensOnTheGivenWindowElseOnTheLatestRoutersWindow) {
  setFeedbackRoot(nullptr);
  AppScope a(std::make_shared<InMemoryPreferences>());
  QWidget* viewA = a.router().widget();
  ASSERT_TRUE(viewA);
  EXPECT_EQ(feedbackRoot(), viewA->window());
  {
    AppScope b(std::make_shared<InMemoryPreferences>());
    EXPECT_EQ(feedbackRoot(), b.router().widget()->window());
  }
  // A router that is gone leaves no dangling window behind.
  EXPECT_EQ(feedbackRoot(), nullptr);
  QWidget window;
  setFeedbackRoot(&window);
  EXPECT_EQ(feedbackRoot(), &window);
  setFeedbackRoot(nullptr);
}

}  // namespace
}  // namespace pos
