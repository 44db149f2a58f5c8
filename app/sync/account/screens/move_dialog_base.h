#pragma once
// What the two store moves share: the dialog they sit in (cancel and "move
// now"), its buttons, the busy flag and the error line.

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pos {

class AppDialog;
class PendingActionsNotice;
struct Error;

class MoveDialogBase : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 440;

  virtual void confirm() = 0;
  bool isBusy() const { return busy_; }
  QString errorMessage() const;
  QPushButton* moveButton() const { return move_; }

 protected:
  explicit MoveDialogBase(QWidget* parent = nullptr) : QWidget(parent) {}
  // Opens the content in a dialog titled by titleKey that only cancel (when
  // not busy) or a finished move closes; onClosed gets the dialog's result.
  static AppDialog* openIn(MoveDialogBase* content, const QString& titleKey, std::function<void(bool)> onClosed);
  // The content's column at the dialog's width, named objectName.
  QVBoxLayout* startColumn(const char* objectName);
  // The error line, hidden until showError, and under it the notice of unsent changes.
  void addErrorLine(QVBoxLayout* layout);
  // While busy, the move button says so and neither it nor cancel answers.
  void setButtonsBusy(bool busy);
  void showError(const QString& text);
  // The error's sentence, and for a refusal over unsent changes the way to their page.
  void showFailure(const Error& error);

  bool busy_ = false;
  QPointer<AppDialog> dialog_;
  QLabel* error_ = nullptr;
  QPushButton* move_ = nullptr;
  QPushButton* cancel_ = nullptr;
  PendingActionsNotice* pending_ = nullptr;

 private:
  void attach(AppDialog* dialog);
};

}  // namespace pos
