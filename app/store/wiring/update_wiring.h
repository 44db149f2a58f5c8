#pragma once
// Connects the update service to the running application: one checker and
// one installer per application scope (the checker's timers start with the
// application), the settings badge and the update-required flag following
// the checker, the LAN client's request for a check, the close of the main
// window waiting for an install chosen for the close, and the pages
// "/update-required" and "/account/about". UI thread only.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "store/screens/update_card.h"

class QMainWindow;

namespace pos {

class AppComposition;
class AppScope;
class UpdateCheck;

// Registers the pages and the app-wide holder; gives the check the LAN sync
// asks for (LanSyncWiringOptions::updateCheck). Call after installSettingsHub.
// window: its close runs an install chosen for the close. outsideTests:
// empty for isOutsideTests (tests of the running program set it).
std::shared_ptr<UpdateCheck> installUpdateWiring(AppComposition& composition, QMainWindow* window = nullptr,
                                                 std::function<bool()> outsideTests = {});

// The scope's checker and installer for the update pieces of a page.
UpdateViews updateViews(AppScope& scope);
// The update card of a page (the settings hub: bottomMargin 18); it takes no
// space while no update is known.
QWidget* makeUpdateCard(AppScope& scope, int bottomMargin, QWidget* parent);

}  // namespace pos
