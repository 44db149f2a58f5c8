#pragma once
// The frame of the users' dialogs: a bold centred title, the content (at a
// given width, scrolling when too tall), an error box and one row of equal
// buttons. Over a signed-out page it takes the navy look. Busy disables the
// buttons and the inputs the dialog registered. Closing with true is
// accept(); every other way out (cancel, Escape, the window's close) gives
// no true value.

#include <QDialog>
#include <QList>

class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;

namespace pos {
class AppButton;
class AppTextField;
class InlineErrorBox;
}  // namespace pos

namespace pos::users_ui {

class UsersDialog : public QDialog {
  Q_OBJECT
 public:
  UsersDialog(const QString& title, int contentWidth, QWidget* parent);
  QVBoxLayout* content() const { return content_; }
  AppButton* addButton(const QString& label, bool filled);
  // Inputs disabled while busy.
  void addInput(QWidget* input) { inputs_ << input; }
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  void setError(const QString& error);
  QString errorText() const;
  QList<AppButton*> buttons() const { return buttons_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QScrollArea* scroll_;
  QWidget* body_;
  QVBoxLayout* content_;
  QHBoxLayout* buttonRow_;
  InlineErrorBox* error_;
  QList<AppButton*> buttons_;
  QList<QWidget*> inputs_;
  bool busy_ = false;
};

// True when w or one of its parents is a signed-out page.
bool onAuthPage(const QWidget* w);

// The dialogs' fields: a labelled field with an icon, and a hidden password
// field with the lock icon.
AppTextField* iconField(const QString& label, char16_t icon, QWidget* parent);
AppTextField* secretField(const QString& label, QWidget* parent);

}  // namespace pos::users_ui
