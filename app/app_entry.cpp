#include "app_entry.h"

#include <QMainWindow>

#include "shell/screens/home_screens.h"
#include "shell/startup/startup_gate.h"
#include "users/wiring/users_wiring.h"

namespace pos {

void appMain(QMainWindow* window, const QStringList& args) {
  Q_UNUSED(args);  // the host passes them; nothing reads them
  installUsersWiring();
  installHomeScreens();
  startApplication(window, defaultStartupPlan());
}

}  // namespace pos
