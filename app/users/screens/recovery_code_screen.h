#pragma once
// The recovery-code page ("/local/recovery-code"): shows a new recovery code
// once, with a copy button, and lets the user go on only after ticking that
// it was written down. It cannot be left by the back key.

#include <QWidget>

class QCheckBox;
class QLabel;

namespace pos {

class AppButton;
class SessionController;

class RecoveryCodeScreen : public QWidget {
  Q_OBJECT
 public:
  explicit RecoveryCodeScreen(SessionController& session, QWidget* parent = nullptr);
  void copy();
  void continueOn();
  QString code() const { return code_; }
  QCheckBox* confirmBox() const { return confirm_; }
  AppButton* continueButton() const { return continue_; }
  AppButton* copyButton() const { return copyButton_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  SessionController& session_;
  QString code_;
  QCheckBox* confirm_;
  AppButton* continue_;
  AppButton* copyButton_;
};

}  // namespace pos
