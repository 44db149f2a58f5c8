#pragma once
// Page of "/cash-count": where the router keeps a user whose count at
// sign-in is due. "Count the drawer" opens the count dialog; a recorded
// count (after its result sheet) or the owner's skip ends the due count;
// "Sign out" leaves without counting.

#include <QWidget>
#include <functional>

#include "cash/screens/cash_count_flow.h"

class QLabel;

namespace pos {

class AppButton;

struct CashCountScreenEnv {
  CashCountFlowEnv flow;
  // SessionController.clearCashCountRequired.
  std::function<void()> markCountDone;
  // SessionController.logout, without any count.
  std::function<void()> signOut;
};

class CashCountScreen : public QWidget {
  Q_OBJECT
 public:
  explicit CashCountScreen(CashCountScreenEnv env, QWidget* parent = nullptr);

  void countNow();
  bool isBusy() const { return busy_; }
  AppButton* countButton() const { return count_; }
  AppButton* skipButton() const { return skip_; }
  AppButton* signOutButton() const { return signOut_; }

 private:
  void setBusy(bool busy);
  CashCountScreenEnv env_;
  bool busy_ = false;
  AppButton* count_;
  AppButton* skip_ = nullptr;
  AppButton* signOut_;
};

}  // namespace pos
