/*
 * Runs the host from the single-instance decision to the end of the event loop. decideStart comes
 * first, and only a process that is to stay builds the InstanceServer and the window, then
 * attaches plug-ins and runs the entry. Showing the window is queued as a timer, so it happens
 * once events are processed. The command line is prepared separately by hostArguments, whose
 * result the caller passes in.
 */
#include "qt/host_runner.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <exception>

#include "qt/qt_instance_os.h"
#include "start/entry_arguments.h"
#include "start/window_geometry.h"

#ifdef Q_OS_WIN
#include "win32/win32_desktop.h"
#include "win32/win32_instance_os.h"
#endif

namespace pos::host {

QStringList hostArguments(int argc, char** argv) {
#ifdef Q_OS_WIN
  // The system's own split of the command line, in UTF-16.
  Q_UNUSED(argc);
  Q_UNUSED(argv);
  QStringList converted;
  for (const std::string& a : win32::commandLineArguments()) converted << QString::fromStdString(a);
  return converted;
#endif
  // A null argv entry is stored as "" so that the arguments after it keep their positions.
  std::vector<std::string> raw;
  for (int i = 0; i < argc; ++i) raw.emplace_back(argv[i] ? argv[i] : "");
  QStringList out;
  for (const std::string& a : entryArgumentsFromBytes(raw)) out << QString::fromStdString(a);
  return out;
}

int runHost(const QStringList& entryArguments, const HostOptions& options) {
  const auto trace = [&options](const QString& event) {
    if (options.trace) options.trace(event);
  };
  const InstanceNames names = instanceNamesFor(options.instanceKey);
#ifdef Q_OS_WIN
  win32::attachConsole();
  // Qt names its own window classes: the running window is found by title.
  win32::Win32InstanceOs os;
#else
  QtInstanceOs os(names);
#endif
  // This can block for the lock wait plus the socket waits, before any window exists.
  const StartDecision decision = decideStart(os, options.lockWaitMs);
  if (decision == StartDecision::Exit) {
    trace(QStringLiteral("exit-other"));
    return 0;
  }
  if (decision == StartDecision::StartOwningLock) trace(QStringLiteral("locked"));

  // The server must come after the decision: its constructor removes any socket of the same name,
  // which would cut off a running instance. It is also declared before the window, so the window
  // is destroyed first and the server's QPointer turns null.
  InstanceServer server(names.serverName);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("VYK POS"));
  // Qt scales logical pixels by the screen's DPI itself.
  window.setMinimumSize(kWindowMinWidth, kWindowMinHeight);
  WindowGeometry place{kWindowX, kWindowY, kWindowWidth, kWindowHeight, kWindowMinWidth, kWindowMinHeight};
  // Without a screen the default place is kept. On a free area of 1024 x 600 at (0, 0), the window
  // becomes 1024 x 600 at (0, 0).
  if (const QScreen* screen = window.screen()) {
    const QRect free = screen->availableGeometry();
    place = fittedInto(place, free.x(), free.y(), free.width(), free.height());
  }
  window.resize(place.width, place.height);
  window.move(place.x, place.y);
  server.setWindow(&window);
#ifdef Q_OS_WIN
  win32::applyTitleBarTheme(reinterpret_cast<HWND>(window.winId()));
#endif
  QObject::connect(&server, &InstanceServer::activated, &window, [&] { trace(QStringLiteral("activated")); });

  // Runs outside the try block, so an exception from a plug-in's registration leaves runHost
  // instead of becoming exit code 1.
  if (options.attachPlugins) options.attachPlugins();
  try {
    if (options.entry) options.entry(&window, entryArguments);
  } catch (const std::exception&) {
    return 1;
  }
  // Shown once the loop runs: a second start meanwhile sees a hidden window
  // and waits instead of leaving.
  QTimer::singleShot(options.showDelayMs, &window, [&] {
    window.show();
    trace(QStringLiteral("shown"));
  });
  if (options.quitAfterMs > 0) QTimer::singleShot(options.quitAfterMs, qApp, &QCoreApplication::quit);
  return QApplication::exec() == 0 ? 0 : 1;
}

}  // namespace pos::host
