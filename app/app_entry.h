#pragma once
// The application library's entry. The host creates the Qt application and the
// one main window, registers its native plug-ins on the channel registry, then
// calls appMain. Returns once the start-up has been launched; the host runs the
// event loop.

#include <QStringList>

class QMainWindow;

namespace pos {

__attribute__((visibility("default"))) void appMain(QMainWindow* window, const QStringList& args);

}  // namespace pos
