#pragma once
// "/account/about": the product, the installed version, a check for updates
// at once with the update card, what the program is for, its maker and the
// toolkit's licences.

#include <QWidget>

#include "store/screens/update_card.h"

class QLabel;

namespace pos {

class AboutScreen : public QWidget {
  Q_OBJECT
 public:
  explicit AboutScreen(UpdateViews views = {}, QWidget* parent = nullptr);
  // Empty until the first frame has read it.
  QString versionText() const { return version_; }
  QLabel* versionLabel() const { return versionLabel_; }
  // "Check for updates"; null under the test harness.
  AppButton* checkButton() const { return check_; }

 private:
  void checkNow();
  UpdateViews views_;
  AppButton* check_ = nullptr;
  QString version_;
  QLabel* versionLabel_;
};

}  // namespace pos
