#pragma once
// The host's start: the single-instance decision, the main window "VYK POS"
// at (10, 10), 1280 x 720 (minimum 700 x 500), the native plug-ins, then the
// application's entry; the window is shown when the event loop draws its first
// frame. Returns the process exit code: 0 when the window closed or another
// instance serves the user, 1 when the window or the application's start
// failed.

#include <QString>
#include <QStringList>
#include <functional>

#include "start/instance_decision.h"

class QMainWindow;

namespace pos::host {

struct HostOptions {
  // The data folder actually used: one instance per folder.
  QString instanceKey;
  int lockWaitMs = kInstanceWaitMs;
  // Tests: keep the window hidden this long after start, and leave after this
  // long (0: never).
  int showDelayMs = 0;
  int quitAfterMs = 0;
  // Registers the native plug-ins; runs before the entry.
  std::function<void()> attachPlugins;
  // The application's entry; throws when it cannot start.
  std::function<void(QMainWindow*, const QStringList&)> entry;
  // Tests: "locked", "shown", "activated", "exit-other".
  std::function<void(const QString&)> trace;
};

int runHost(const QStringList& entryArguments, const HostOptions& options);

// The arguments after the program's name, each one "" when it is not valid text.
QStringList hostArguments(int argc, char** argv);

}  // namespace pos::host
