// The host: one instance per user, one main window, then the application's entry.

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QScreen>
#include <QStandardPaths>

#include "app_entry.h"
#include "data/platform/channel_registry.h"
#include "plugins/printer/receipt_printer_plugin.h"

namespace {

const char* const kInstanceName = "VYK_POS_single_instance";

// Asks a running instance to come to the front. True when one answered.
bool signalRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(QString::fromLatin1(kInstanceName));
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
  QLocalServer::removeServer(QString::fromLatin1(kInstanceName));  // a crashed instance may leave its socket
  QLocalServer instanceServer;
  instanceServer.listen(QString::fromLatin1(kInstanceName));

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
  return app.exec();
}
