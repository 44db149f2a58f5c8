#pragma once
// The instance lock of the Qt host: a lock file in the user's runtime folder
// (a lock of a process that died counts as abandoned) and a local socket to
// the running instance, which answers whether its window is shown and comes
// forward when asked. Keyed on the data folder, so each data folder (a user,
// a test) has its own instance.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "start/instance_decision.h"

class QLocalSocket;

namespace pos::host {

struct InstanceNames {
  QString lockFile;
  QString serverName;
};

// Names derived from the data folder actually used.
InstanceNames instanceNamesFor(const QString& dataFolder);

// The second start's side.
class QtInstanceOs : public InstanceOs {
 public:
  explicit QtInstanceOs(const InstanceNames& names);
  ~QtInstanceOs() override;

  LockState createLock() override;
  OtherWindow findOtherWindow() override;
  void restoreOtherWindow() override;
  void bringOtherWindowForward() override;
  LockWait waitForLock(int timeoutMs) override;
  void closeLock() override;

 private:
  bool send(const QByteArray& line);

  InstanceNames names_;
  QLockFile lock_;
  std::unique_ptr<QLocalSocket> socket_;
};

// The first instance's side: answers "query" with "visible", "minimised" or
// "hidden", and "restore" / "raise" by showing its window.
class InstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit InstanceServer(const QString& serverName, QObject* parent = nullptr);
  bool listening() const { return server_.isListening(); }
  void setWindow(QWidget* window) { window_ = window; }

 signals:
  void activated();

 private:
  void handle(QLocalSocket* socket);

  QLocalServer server_;
  QPointer<QWidget> window_;
};

}  // namespace pos::host
