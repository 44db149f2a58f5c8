#pragma once
// Puts the home shell, the start screen and the section pages into the
// composition's route registry. The entry calls installHomeScreens() once
// before the start-up gate is shown (it also loads the interface fonts).
//
// A subsystem registers the page of its section the same way, before or
// after this call (the later registration of a pattern wins, and this call
// never replaces a page that was registered before it):
//   composition.screens().registerScreen("/customers",
//       [](const RouteContext& ctx) { return new CustomersScreen(*ctx.scope); });
// Until then the section shows PlaceholderScreen::forSection: its icon and title.

#include <QString>
#include <QWidget>

namespace pos {

class AppComposition;

void installHomeScreens(AppComposition& composition);

}  // namespace pos
