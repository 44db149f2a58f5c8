#pragma once
// How screens and services report to the user: one floating message bar
// (error colour or the theme's tertiary colour for information, 4 seconds, a
// new message replaces the shown one), one general dialog with a confirmation
// dialog on it, the "Oops!" dialog, the modal "Please wait" dialog around long
// tasks, and the texts of caught errors. All open on the application's root
// window, so code without a screen can use them. UI thread only.

#include <QColor>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <type_traits>

#include "data/app_exception.h"
#include "data/result.h"

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace pos {

// The window dialogs and the message bar open on: the one set here (the
// startup sets the program's window; tests set their own), else the window of
// the view the latest router offered.
QWidget* feedbackRoot();
void setFeedbackRoot(QWidget* root);
// Called by the router for its view; kept only while the view lives.
void setFeedbackRouterView(QWidget* view);

// ---- Message bar ----
struct MessageBarInsets {
  double left = 0, right = 0, bottom = 0;
};
// Insets of the bar in a window of this width: it spans the window when the
// content (the window less the 210-pixel side panel of wide windows) is under
// 1000 pixels, else it sits at the end side, a third of the content wide.
MessageBarInsets messageBarInsets(double windowWidth, bool rightToLeft);
bool isRightToLeftLanguage(const QString& languageCode);

void showAppSnackBar(const QString& message, bool isError);
inline void showErrorSnackBar(const QString& message) { showAppSnackBar(message, true); }
inline void showInfoSnackBar(const QString& message) { showAppSnackBar(message, false); }
// Lays out and draws, where nobody sees it, an info bar holding `texts`: the
// fonts, fallbacks and glyphs a first bar loads are loaded now, at an idle
// moment, not in the turn of the first bar shown. Nothing without a window.
void prepareMessageBar(const QStringList& texts);
// The bar shown now, if any (tests).
QWidget* currentMessageBar();
// A widget the bar must not cover (a till's pay buttons): a bar that would
// lie over it while it is shown sits just above it instead.
void keepClearOfMessageBar(QWidget* widget);
inline constexpr int kMessageBarMs = 4000;

// ---- Dialogs ----
class AppDialog;
using DialogAction = std::function<void(AppDialog* dialog)>;

struct AppDialogOptions {
  QString title;
  QString message;             // shown centred, or
  QWidget* content = nullptr;  // this element (owned by the dialog)
  QString firstLabel;          // empty: no actions row (content with buttons of its own)
  DialogAction firstAction;    // none: closes the dialog without a value
  QString secondLabel;         // empty: no second action
  DialogAction secondAction;
  QColor secondBackground, secondForeground, secondBorder;
  bool dismissible = true;
};

// Optional bold title, content, a row of equal-width actions. Closes with a
// value (closeWith) or without one (an action without callback, Escape when
// dismissible).
class AppDialog : public QDialog {
  Q_OBJECT
 public:
  AppDialog(const AppDialogOptions& options, QWidget* parent);
  const QVariant& value() const { return value_; }
  void closeWith(const QVariant& value);
  void reject() override;  // Escape / window close: only when dismissible

 protected:
  bool event(QEvent* event) override;

 private:
  QVariant value_;
  bool dismissible_;
};

// Opens the dialog without waiting (tests, asynchronous callers).
// Throws MessageException("No context for a dialog") without a root window.
AppDialog* openAppDialog(const AppDialogOptions& options);
// Opens the dialog without waiting; when it closes, answer gets the value it
// closed with (invalid when dismissed). Nothing is answered once receiver is
// gone. Throws like openAppDialog.
void askAppDialog(const AppDialogOptions& options, const QObject* receiver,
                  std::function<void(const QVariant& value)> answer);
// Opens dialog (window-modal, no loop of its own); when it closes, answer
// gets its result code (QDialog::Accepted or Rejected) while the dialog can
// still be read, then the dialog is deleted. Nothing is answered once
// receiver is gone.
void openDialog(QDialog* dialog, const QObject* receiver, std::function<void(int result)> answer);
// openDialog for Qt's file dialog: answer gets the first chosen path, or none
// when the dialog was closed without one.
// Qt's file dialog with the interface language's folder name and dates.
void localizeFileDialog(QFileDialog* dialog);
void openFileDialog(QFileDialog* dialog, const QObject* receiver, std::function<void(std::optional<QString>)> answer);
// "cancel" and "confirm"; confirm closes the dialog, then runs onConfirm.
void showConfirmDialog(const std::function<void()>& onConfirm, const QString& message, const QString& title);
// "Oops!", the fixed sentence and the error text (first 200 characters),
// "Close". Opens it modal and returns at once.
void showErrorDialog(const std::optional<QString>& errorText);
AppDialog* openErrorDialog(const std::optional<QString>& errorText);

// Closing operations for actions inside a dialog: close the dialog that
// holds widget with true, false or no value.
void closeDialogWithTrue(QWidget* widget);
void closeDialogWithFalse(QWidget* widget);
void closeDialog(QWidget* widget);

// ---- Please wait ----
// The modal, undismissible "Please wait" dialog. It never waits itself: it
// opens at once and the code that owns the work updates and closes it, so
// work on a worker or in slices between events keeps the UI thread free.
class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressDialog(QWidget* parent);
  // A title above the bar (empty: none).
  void setTitle(const QString& title);
  // done of total; total 0 shows a busy bar. The text reads "done / total".
  void setProgress(qint64 done, qint64 total);
  // A Cancel action; onCancel runs once, then the action is disabled (the
  // owner closes the dialog when the work has stopped).
  void setCancelAction(const QString& label, std::function<void()> onCancel);
  void finish();
  void reject() override {}  // Escape does not close it

  int progressValue() const;    // tests
  int progressMaximum() const;  // tests
  QAbstractButton* cancelButton() const { return cancel_; }

 private:
  QLabel* title_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* count_ = nullptr;
  QAbstractButton* cancel_ = nullptr;
  std::function<void()> onCancel_;
};
ProgressDialog* openProgressDialog();  // throws without a root window

// Work a person waits for runs on a worker with this dialog shown:
// runWithProgressDialog (shell/feedback/progress_work.h).

// ---- Error texts ----
// The translated sentence of a caught error's kind for message bars and
// dialogs; the general "something went wrong" for a kind without one.
QString errorMessageKey(const Error& error);
// The same for one line of the dialogs of long store operations; the
// error's own text goes to the log.
QString errorMessageText(const Error& error);
// The translation when the application's language exists, else fallback.
QString translateOrDefault(const QString& key, const QString& fallback);
// "• name\n   Requested: n   Available: m" lines of the sale screen's stock check.
QString stockShortageLine(const QString& productName, qint64 requested, qint64 available);

}  // namespace pos
