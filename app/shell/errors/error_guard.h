#pragma once
// No error may leave the user in front of a broken window. The ErrorGuard of
// the routed application logs every error nobody handled, hands it to the
// crash reporting, and (unless it is a network error, a failed image load or a
// layout overflow) takes the user to "/error". Page factories that throw, Qt
// critical messages and errors passed to reportUnhandledError() reach it.
// UI thread only, except that Qt messages may arrive from any thread (they
// are handled on the UI thread).

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "data/result.h"

namespace pos {

class AppRouter;

// An error report of the toolkit (page build, layout, painting, Qt messages).
struct ToolkitErrorReport {
  QString error;       // the error's text
  QString errorClass;  // e.g. "SocketException"; empty when unknown
  QString stack;
  QString library;  // who reported it ("widgets library", "image resource service", ...)
  QString context;
};

// The extra object of "/error": one of the two is set.
struct ErrorScreenParam {
  std::optional<Error> error;
  std::optional<ToolkitErrorReport> details;
};

// The cloud platform's crash reporting has no client here: reports are
// accepted and dropped (undelivered reports may be dropped). A failure of the
// delivery is never reported again.
class CrashReporter {
 public:
  using Delivery = std::function<void(const QString& error, const QString& stack)>;
  static void recordError(const QString& error, const QString& stack = {});
  static void setDelivery(Delivery delivery);  // empty: drop
};

// Socket, HTTP protocol and TLS errors (handshake and certificates included).
bool isNetworkErrorClass(const QString& className);

class ErrorGuard : public QObject {
  Q_OBJECT
 public:
  explicit ErrorGuard(AppRouter& router, QObject* parent = nullptr);
  ~ErrorGuard() override;

  // The guard that handles errors now (the last one created and still alive).
  static ErrorGuard* active();

  void onToolkitError(const ToolkitErrorReport& report);
  // True when handled; false when no guard is shown.
  bool goToErrorScreen(const Error& error, const QString& stack = {});

 private:
  QPointer<AppRouter> router_;
};

// Entry point for errors nobody handled (a catch-all around a callback, say).
// Without a guard the error is only logged. Returns whether it was handled.
bool reportUnhandledError(const Error& error, const QString& stack = {});
// Installs the Qt message hook that turns critical messages into toolkit
// error reports (once per process; earlier handlers still run).
void installQtMessageHook();

}  // namespace pos

Q_DECLARE_METATYPE(pos::ErrorScreenParam)
