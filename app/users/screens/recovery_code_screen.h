#pragma once
// The recovery-code page ("/local/recovery-code"): shows a new recovery code
// once, with a copy button, and lets the user go on only after ticking that
// it was written down. It cannot be left by the back key.

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace pos {

class SessionController;

namespace users_ui {
class MainButton;
}

class RecoveryCodeScreen : public QWidget {
  Q_OBJECT
 public:
  explicit RecoveryCodeScreen(SessionController& session, QWidget* parent = nullptr);
  void copy();
  void continueOn();
  QString code() const { return code_; }
  QCheckBox* confirmBox() const { return confirm_; }
  users_ui::MainButton* continueButton() const { return continue_; }
  QPushButton* copyButton() const { return copyButton_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  SessionController& session_;
  QString code_;
  QCheckBox* confirm_;
  users_ui::MainButton* continue_;
  QPushButton* copyButton_;
};

}  // namespace pos
