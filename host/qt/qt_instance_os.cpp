/*
 * Lets two starts on the same data folder find each other through a lock file and a local socket,
 * both named from a hash of the folder. The second start sends one-word lines ending in a newline,
 * and the running instance's InstanceServer handles them from its event loop. Only "query" gets an
 * answer; "restore" and "raise" act on the window. The client keeps one socket from
 * findOtherWindow through the later requests, so that call has to come first.
 */
#include "qt/qt_instance_os.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

namespace pos::host {

namespace {
constexpr int kSocketWaitMs = 1000;
}

// cleanPath makes "/data/pos/" and "/data/pos" give the same names, but it works on the text
// alone: symbolic links are not resolved, so two routes to one folder count as two instances. The
// first 16 hex digits keep 64 bits of the hash, which keeps the socket name short.
InstanceNames instanceNamesFor(const QString& dataFolder) {
  const QString hash = QString::fromLatin1(
      QCryptographicHash::hash(QDir::cleanPath(dataFolder).toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
  const QString name = QStringLiteral("VYK_POS_single_instance_") + hash;
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) runtime = QDir::tempPath();
  return {QDir(runtime).filePath(name + QStringLiteral(".lock")), name};
}

QtInstanceOs::QtInstanceOs(const InstanceNames& names) : names_(names), lock_(names.lockFile) {
  // Never stale by age: only a lock whose process is gone is abandoned.
  lock_.setStaleLockTime(0);
}

QtInstanceOs::~QtInstanceOs() = default;

LockState QtInstanceOs::createLock() {
  // The lock file cannot be created in a folder that does not exist.
  QDir().mkpath(QFileInfo(names_.lockFile).absolutePath());
  if (lock_.tryLock(0)) return LockState::Owned;
  // LockFailedError means that another process holds the lock. Other errors, such as a missing
  // permission, say nothing about another instance and are reported as Unavailable.
  return lock_.error() == QLockFile::LockFailedError ? LockState::HeldByOther : LockState::Unavailable;
}

OtherWindow QtInstanceOs::findOtherWindow() {
  socket_ = std::make_unique<QLocalSocket>();
  socket_->connectToServer(names_.serverName);
  if (!socket_->waitForConnected(kSocketWaitMs)) return OtherWindow::None;
  if (!send("query\n")) return OtherWindow::None;
  // The answer may already have arrived while send was waiting, and waitForReadyRead would then
  // wait for new data in vain. An instance whose event loop is not running yet does not answer, so
  // the wait ends in None.
  if (!socket_->canReadLine() && !socket_->waitForReadyRead(kSocketWaitMs)) return OtherWindow::None;
  const QByteArray answer = socket_->readLine().trimmed();
  if (answer == "visible") return OtherWindow::Visible;
  if (answer == "minimised") return OtherWindow::Minimised;
  if (answer == "hidden") return OtherWindow::Hidden;
  return OtherWindow::None;
}

void QtInstanceOs::restoreOtherWindow() { send("restore\n"); }

void QtInstanceOs::bringOtherWindowForward() { send("raise\n"); }

LockWait QtInstanceOs::waitForLock(int timeoutMs) {
  // The connection is dropped first because the wait can be long and needs only the lock file.
  socket_.reset();
  if (lock_.tryLock(timeoutMs)) return LockWait::Owned;
  return lock_.error() == QLockFile::LockFailedError ? LockWait::TimedOut : LockWait::Failed;
}

void QtInstanceOs::closeLock() {
  if (socket_) socket_->disconnectFromServer();
  socket_.reset();
}

// Without a connection this returns false and writes nothing, so a restore or raise without a
// successful findOtherWindow does nothing.
bool QtInstanceOs::send(const QByteArray& line) {
  if (!socket_ || socket_->state() != QLocalSocket::ConnectedState) return false;
  socket_->write(line);
  return socket_->waitForBytesWritten(kSocketWaitMs);
}

InstanceServer::InstanceServer(const QString& serverName, QObject* parent) : QObject(parent) {
  // Only this instance owns the lock, so a socket left by a crashed one is stale.
  QLocalServer::removeServer(serverName);
  // Access is limited to the current user; the option has to be set before listen, which creates
  // the socket.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(serverName);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_.nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] { handle(s); });
      // A line that arrived before readyRead was connected may raise no further signal, so it is
      // handled at once.
      if (s->canReadLine()) handle(s);
    }
  });
}

void InstanceServer::handle(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    const QByteArray line = socket->readLine().trimmed();
    QWidget* w = window_.data();
    if (line == "query") {
      // Visibility is tested first because Qt also counts a minimised window as visible. No
      // window, or one already destroyed, answers "hidden", which makes the other start wait for
      // the lock.
      const char* state = (!w || !w->isVisible()) ? "hidden\n" : w->isMinimized() ? "minimised\n" : "visible\n";
      socket->write(state);
      socket->flush();
    } else if (line == "restore") {
      if (w && w->isMinimized()) w->showNormal();
    } else if (line == "raise") {
      if (w) {
        w->raise();
        w->activateWindow();
      }
      emit activated();
    }
  }
}

}  // namespace pos::host
