// The host: one instance per data folder, one main window, the native
// plug-ins, then the application's entry.

#include <QApplication>
#include <QStandardPaths>
#include <exception>

#include "app_entry.h"
#include "attach_host_plugins.h"
#include "data/db/data_folder.h"
#include "data/platform/channel_registry.h"
#include "data/platform/memory_tuning.h"
#include "qt/host_runner.h"

namespace {

// The folder the application will actually use (it honours APPDATA).
QString dataFolderKey() {
  try {
    return pos::resolveAppDataDir();
  } catch (const std::exception&) {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  }
}

}  // namespace

int main(int argc, char** argv) {
  pos::keepFreedMemoryForReuse();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VYK POS"));
  QApplication::setOrganizationName(QStringLiteral("VYK"));
  QApplication::setApplicationVersion(QStringLiteral(VYK_VERSION));

  pos::host::HostOptions options;
  options.instanceKey = dataFolderKey();
  options.attachPlugins = [] { pos::host::attachHostPlugins(pos::ChannelRegistry::instance()); };
  options.entry = [](QMainWindow* window, const QStringList& args) { pos::appMain(window, args); };
  // The start-up smoke test runs the real program for a while, then quits.
  options.quitAfterMs = qEnvironmentVariableIntValue("VYK_QUIT_AFTER_MS");
  return pos::host::runHost(pos::host::hostArguments(argc, argv), options);
}
