/*
 * Funnels errors from two sources, Qt critical messages and calls to reportUnhandledError(), into
 * the active guard, which logs them, passes them to the crash delivery and may route to "/error".
 * The guard, the delivery and the earlier Qt handler sit in process-wide slots, because Qt's
 * message handler is a plain function with no object to carry them. Creating a guard fills its
 * slot and installs the hook. Filtering only decides about navigation: an error that is filtered
 * out has already been logged and recorded.
 */
#include "shell/errors/error_guard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <mutex>

#include "data/platform/log.h"
#include "shell/router/app_router.h"

namespace pos {
namespace {

// One per process, as Qt's message handler and the crash reporter they serve are.
QPointer<ErrorGuard>& activeSlot() {
  // The QPointer turns null when the guard is destroyed, so the destructor has nothing to clear.
  static QPointer<ErrorGuard> guard;
  return guard;
}

CrashReporter::Delivery& deliverySlot() {
  static CrashReporter::Delivery d;
  return d;
}

QtMessageHandler g_previousHandler = nullptr;

void qtMessageHook(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_previousHandler) g_previousHandler(type, context, message);
  if (type != QtCriticalMsg) return;
  ToolkitErrorReport report;
  report.error = message;
  report.library = QString::fromLatin1(context.category ? context.category : "qt");
  report.context = QStringLiteral("Qt critical message");
  // Qt may report from any thread; the guard works on the UI thread.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // Queued to the application's thread with the report captured by value, since the message and
    // context references end with this call. The guard is looked up when the timer fires, so one
    // destroyed in between is not touched.
    QTimer::singleShot(0, app, [report] {
      if (ErrorGuard* guard = ErrorGuard::active()) {
        guard->onToolkitError(report);
      } else {
        logError(QStringLiteral("Qt: %1").arg(report.error));
      }
    });
  }
}

}  // namespace

void CrashReporter::recordError(const QString& error, const QString& stack) {
  logError(error);
  // A copy, so a delivery that calls setDelivery() does not destroy itself while running.
  const Delivery delivery = deliverySlot();
  if (!delivery) return;
  try {
    delivery(error, stack);
  } catch (...) {
    // A report that cannot be delivered is dropped, never reported again.
  }
}

void CrashReporter::setDelivery(Delivery delivery) { deliverySlot() = std::move(delivery); }

bool isNetworkErrorClass(const QString& className) {
  static const QStringList names = {
      QStringLiteral("SocketException"),    QStringLiteral("HttpException"),        QStringLiteral("TlsException"),
      QStringLiteral("HandshakeException"), QStringLiteral("CertificateException"), QStringLiteral("SslException"),
  };
  // Exact, case-sensitive match; an empty class, as in the reports of the Qt hook, is not a
  // network error.
  return names.contains(className);
}

ErrorGuard::ErrorGuard(AppRouter& router, QObject* parent) : QObject(parent), router_(&router) {
  activeSlot() = this;
  installQtMessageHook();
}

ErrorGuard::~ErrorGuard() = default;

ErrorGuard* ErrorGuard::active() { return activeSlot().data(); }

void ErrorGuard::onToolkitError(const ToolkitErrorReport& report) {
  logError(QStringLiteral("%1: %2").arg(report.library, report.error));
  CrashReporter::recordError(report.error, report.stack);
  if (!router_) return;
  if (report.library.toLower().contains(QLatin1String("image resource service"))) return;
  if (report.error.contains(QLatin1String("overflowed"))) return;
  if (isNetworkErrorClass(report.errorClass)) return;
  if (router_->currentPath() == QLatin1String("/error")) return;
  // Navigation waits for the event loop, as the report may come from the middle of a page build or
  // painting. Several reports can queue up before the first one navigates, so the path is checked
  // again inside.
  QTimer::singleShot(0, this, [this, report] {
    if (!router_ || router_->currentPath() == QLatin1String("/error")) return;
    ErrorScreenParam param;
    param.details = report;
    router_->go(QStringLiteral("/error"), QVariant::fromValue(param));
  });
}

bool ErrorGuard::goToErrorScreen(const Error& error, const QString& stack) {
  logError(error.toString());
  CrashReporter::recordError(error.toString(), stack);
  if (!router_) return false;
  if (isNetworkErrorClass(error.className)) {
    writeLog(LogLevel::warning, error.toString());
    return true;
  }
  // The error already on screen stays; a later one counts as handled without replacing it.
  if (router_->currentPath() == QLatin1String("/error")) return true;
  ErrorScreenParam param;
  param.error = error;
  router_->go(QStringLiteral("/error"), QVariant::fromValue(param));
  return true;
}

bool reportUnhandledError(const Error& error, const QString& stack) {
  if (ErrorGuard* guard = ErrorGuard::active()) return guard->goToErrorScreen(error, stack);
  logError(error.toString());
  return false;
}

void installQtMessageHook() {
  static std::once_flag once;
  // Installing twice would make the hook its own previous handler, and the next message would
  // recurse without end.
  std::call_once(once, [] { g_previousHandler = qInstallMessageHandler(qtMessageHook); });
}

}  // namespace pos
