// Two application scopes in one process: each keeps its own services,
// session, router and shell services; two compositions side by side keep
// their own routes and wiring options.

#include <gtest/gtest.h>
#include <QLabel>

#include "data/platform/preferences_store.h"
#include "shell/app_flags.h"
#include "shell/feedback/user_feedback.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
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

// A subsystem's wiring options as the compositions keep them.
struct GreetingOptions {
  QString greeting;
};

TEST(AppScopes, TwoCompositionsSideBySideShowTheirOwnPagesAndOptions) {
  auto compositionA = std::make_shared<AppComposition>();
  auto compositionB = std::make_shared<AppComposition>();
  // One route, a different page in each; each page reads its scope's options.
  for (const auto& [composition, name] : {std::pair{compositionA, "startA"}, std::pair{compositionB, "startB"}}) {
    composition->screens().registerScreen(QStringLiteral("/start"), [name = name](const RouteContext& ctx) -> QWidget* {
      auto* page = new QLabel(ctx.scope->composition().options<GreetingOptions>().greeting);
      page->setObjectName(QString::fromLatin1(name));
      return page;
    });
  }
  compositionA->options<GreetingOptions>().greeting = QStringLiteral("Bonjour");
  compositionB->options<GreetingOptions>().greeting = QStringLiteral("Salam");
  int switchedWithA = 0;
  compositionA->options<HomeShellServices>().switchUser = [&](AppScope&, QWidget*) { ++switchedWithA; };

  AppScope a(std::make_shared<InMemoryPreferences>(), compositionA);
  AppScope b(std::make_shared<InMemoryPreferences>(), compositionB);
  EXPECT_EQ(&a.composition(), compositionA.get());
  EXPECT_EQ(&b.composition(), compositionB.get());
  a.session().setState(SessionState::signedOut());
  b.session().setState(SessionState::signedOut());
  ASSERT_EQ(a.router().currentLocation(), QStringLiteral("/start"));
  ASSERT_EQ(b.router().currentLocation(), QStringLiteral("/start"));
  auto* pageA = qobject_cast<QLabel*>(a.router().currentPage());
  auto* pageB = qobject_cast<QLabel*>(b.router().currentPage());
  ASSERT_TRUE(pageA && pageB);
  EXPECT_EQ(pageA->objectName(), QStringLiteral("startA"));
  EXPECT_EQ(pageA->text(), QStringLiteral("Bonjour"));
  EXPECT_EQ(pageB->objectName(), QStringLiteral("startB"));
  EXPECT_EQ(pageB->text(), QStringLiteral("Salam"));

  // The shell's default services and inputs: the composition's, then the scope's.
  ASSERT_TRUE(homeShellServices(a).switchUser);
  EXPECT_FALSE(homeShellServices(b).switchUser);
  homeShellServices(a).switchUser(a, nullptr);
  EXPECT_EQ(switchedWithA, 1);
  homeShellInputs(a).setUpdateLevel(UpdateLevel::available);
  EXPECT_EQ(homeShellInputs(b).updateLevel(), UpdateLevel::none);

  // A scope made without a composition has an empty one of its own.
  AppScope alone(std::make_shared<InMemoryPreferences>());
  EXPECT_NE(&alone.composition(), compositionA.get());
  EXPECT_FALSE(alone.composition().screens().factory(QStringLiteral("/start")));
  EXPECT_TRUE(alone.composition().options<GreetingOptions>().greeting.isEmpty());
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
