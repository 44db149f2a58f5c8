#pragma once
// The store-settings card with the two cash-count switches (count at sign-in,
// count at sign-out or user switch). Each shows the loaded value (off until
// loaded) and can be changed only once loaded and when the session may edit
// owner settings. A change saves that switch alone; a failed save shows
// "failed" and the error.

#include <QFrame>
#include <functional>

class QCheckBox;

namespace pos {

class CashCountSettings;

class CashCountSwitchesCard : public QFrame {
  Q_OBJECT
 public:
  // canEdit: SessionState.canOwnerEdit of the session. Loads the switches
  // when they are not loaded yet.
  CashCountSwitchesCard(CashCountSettings& settings, std::function<bool()> canEdit, QWidget* parent = nullptr);

  QCheckBox* loginSwitch() const { return login_; }
  QCheckBox* logoutSwitch() const { return logout_; }

 private:
  void refresh();
  void change(bool login, bool value);

  CashCountSettings& settings_;
  std::function<bool()> canEdit_;
  QCheckBox* login_;
  QCheckBox* logout_;
};

}  // namespace pos
