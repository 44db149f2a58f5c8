#include "shell/screens/home_screens.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_shell.h"
#include "shell/screens/splash_screen.h"
#include "shell/screens/start_screen.h"
#include "shell/widgets/app_fonts.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/brand.h"
#include "shell/widgets/theme_access.h"

namespace pos {

SectionPlaceholderScreen::SectionPlaceholderScreen(const QString& path, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sectionPlaceholder"));
  setProperty("path", path);
  const ShellDestination* d = findDestination(path);
  title_ = d ? translate(d->labelKey) : path;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(28, 22, 28, 22);
  v->setSpacing(0);
  auto* header = new QLabel(title_, this);
  header->setObjectName(QStringLiteral("sectionTitle"));
  header->setProperty("role", QStringLiteral("pageTitle"));
  v->addWidget(header);
  v->addStretch(1);
  auto* icon = new IconView(d ? d->selectedIcon : icons::dashboard, 72, this);
  setTone(icon, QStringLiteral("faint"));
  v->addWidget(icon, 0, Qt::AlignHCenter);
  v->addSpacing(14);
  auto* title = new QLabel(title_, this);
  title->setProperty("role", QStringLiteral("sectionTitle"));
  title->setAlignment(Qt::AlignCenter);
  v->addWidget(title);
  v->addSpacing(6);
  auto* soon = new QLabel(translate(QStringLiteral("comingSoon")), this);
  soon->setObjectName(QStringLiteral("comingSoon"));
  soon->setAlignment(Qt::AlignCenter);
  setTone(soon, QStringLiteral("muted"));
  v->addWidget(soon);
  v->addStretch(2);
}

void installHomeScreens() {
  loadAppFonts();
  if (qApp) qApp->setWindowIcon(QIcon(AppLogo::render(64)));
  ScreenRegistry& registry = ScreenRegistry::instance();
  registry.registerShell([](AppScope& scope) { return new HomeShell(scope); });
  registry.registerScreen(QStringLiteral("/"), [](const RouteContext&) { return new SplashScreen(); });
  registry.registerScreen(QStringLiteral("/start"), [](const RouteContext& ctx) -> QWidget* {
    return ctx.scope ? new StartScreen(*ctx.scope) : nullptr;
  });
  for (const ShellDestination& d : shellDestinations()) {
    if (registry.factory(d.path)) continue;
    const QString path = d.path;
    registry.registerScreen(path, [path](const RouteContext&) { return new SectionPlaceholderScreen(path); });
  }
}

}  // namespace pos
