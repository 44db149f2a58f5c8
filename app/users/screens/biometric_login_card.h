#pragma once
// The fingerprint sign-in switch of the store settings: takes no space
// unless the platform's local authentication is available; switching on asks
// the owner's password (BiometricEnableDialog), switching off forgets the
// remembered owner of this device.

#include <QFrame>

class QCheckBox;

namespace pos {

class SessionController;

class BiometricLoginCard : public QFrame {
  Q_OBJECT
 public:
  explicit BiometricLoginCard(SessionController& session, QWidget* parent = nullptr);
  QCheckBox* switchButton() const { return switch_; }
  // The availability answer has arrived.
  bool answered() const { return answered_; }

 private:
  void refresh();
  void change(bool on);
  SessionController& session_;
  QCheckBox* switch_;
  bool answered_ = false;
};

}  // namespace pos
