#include "app_entry.h"

#include <QMainWindow>

#include "shell/screens/home_screens.h"
#include "shell/startup/startup_gate.h"

namespace pos {

void appMain(QMainWindow* window, const QStringList& args) {
  Q_UNUSED(args);  // the host passes them; nothing reads them
  installHomeScreens();
  startApplication(window, defaultStartupPlan());
}

}  // namespace pos
