// The host: one instance per user, one main window, then the application's entry.

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QCryptographicHash>

#include "app_entry.h"
#include "data/platform/channel_registry.h"
#include "plugins/printer/receipt_printer_plugin.h"

namespace {

// One instance per data folder: two programs writing one store is what must
// never happen; another user (or a test's own folder) runs apart.
QString instanceName() {
  const QByteArray folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toUtf8();
  return QStringLiteral("VYK_POS_single_instance_") +
         QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
}

// Asks a running instance to come to the front. True when one answered.
bool signalRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(instanceName());
  if (!socket.waitForConnected(500)) return false;
  socket.write("raise\n");
  socket.waitForBytesWritten(500);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VYK POS"));
  QApplication::setOrganizationName(QStringLiteral("VYK"));
  QApplication::setApplicationVersion(QStringLiteral(VYK_VERSION));

  if (signalRunningInstance()) return 0;
  QLocalServer::removeServer(instanceName());  // a crashed instance may leave its socket
  QLocalServer instanceServer;
  instanceServer.setSocketOptions(QLocalServer::UserAccessOption);
  instanceServer.listen(instanceName());

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("VYK POS"));
  window.setMinimumSize(700, 500);
  window.resize(1280, 720);
  window.move(10, 10);

  QObject::connect(&instanceServer, &QLocalServer::newConnection, &window, [&]() {
    while (QLocalSocket* s = instanceServer.nextPendingConnection()) {
      s->deleteLater();
      if (window.isMinimized()) window.showNormal();
      window.raise();
      window.activateWindow();
    }
  });

  QStringList args = QApplication::arguments();
  if (!args.isEmpty()) args.removeFirst();
  pos::host::registerReceiptPrinterPlugin(pos::ChannelRegistry::instance());
  pos::appMain(&window, args);
  window.show();
  // The start-up smoke test runs the real program for a while, then quits.
  bool timed = false;
  const int quitAfterMs = qEnvironmentVariableIntValue("VYK_QUIT_AFTER_MS", &timed);
  if (timed && quitAfterMs > 0) QTimer::singleShot(quitAfterMs, &app, &QApplication::quit);
  return app.exec();
}
