/*
 * Fills the composition's registry with the shell, the splash and start pages, and a stand-by page
 * for each section. The factories run later, when a route is opened, so they carry copies of what
 * they need.
 */
#include "shell/screens/home_screens.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_shell.h"
#include "shell/screens/shell_screens.h"
#include "shell/screens/splash_screen.h"
#include "shell/screens/start_screen.h"
#include "shell/widgets/app_fonts.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/brand.h"
#include "shell/widgets/theme_access.h"

namespace pos {

void installHomeScreens(AppComposition& composition) {
  loadAppFonts();
  if (qApp) qApp->setWindowIcon(QIcon(AppLogo::render(64)));
  ScreenRegistry& registry = composition.screens();
  registry.registerShell([](AppScope& scope) { return new HomeShell(scope); });
  registry.registerScreen(QStringLiteral("/"), [](const RouteContext&) { return new SplashScreen(); });
  registry.registerScreen(QStringLiteral("/start"), [](const RouteContext& ctx) -> QWidget* {
    return ctx.scope ? new StartScreen(*ctx.scope) : nullptr;
  });
  for (const ShellDestination& d : shellDestinations()) {
    // A section that already has a page keeps it. The title is translated inside the factory, not
    // here, so a page made after a change of language gets the new text.
    if (registry.factory(d.path)) continue;
    const QString path = d.path;
    const QString labelKey = d.labelKey;
    const char16_t icon = d.selectedIcon;
    registry.registerScreen(path, [path, labelKey, icon](const RouteContext&) {
      return PlaceholderScreen::forSection(path, translate(labelKey), icon);
    });
  }
}

}  // namespace pos
