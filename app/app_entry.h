#pragma once
// The application library's entry. The host creates the Qt application and the
// one main window, registers its native plug-ins on the channel registry, then
// calls appMain. Returns once the start-up has been launched; the host runs the
// event loop.

#include <QStringList>
#include <functional>

#include "shell/startup/startup.h"

class QMainWindow;

namespace pos {

class AppComposition;
struct LanHostConfig;

struct AppEntryOptions {
  // The LAN host's settings (a benchmark keeps it on loopback, on a port of its own).
  std::function<void(LanHostConfig&)> lanHost{};
};

// Every subsystem's wiring and pages in the composition, as the program has
// them; the start-up plan to run it with. appMain's own work, for a tool
// that runs the whole program in a process of its own.
__attribute__((visibility("default"))) StartupPlan composeApplication(AppComposition& composition,
                                                                      QMainWindow* window,
                                                                      AppEntryOptions options = {});

__attribute__((visibility("default"))) void appMain(QMainWindow* window, const QStringList& args);

}  // namespace pos
