#pragma once
// The return of goods of one sale ("/transactions/transaction-detail/:id/
// sale-return"): what may still be returned line by line, the refund mode
// (cash, or the customer's account), a reason, the confirmation, and the
// saved view with its receipt.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "sales/sale_returns.h"
#include "sales/screens/till_env.h"

class QFrame;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace pos {

class AppButton;

class SaleReturnScreen : public QWidget {
  Q_OBJECT
 public:
  SaleReturnScreen(TillEnv env, qint64 saleId, QWidget* parent = nullptr);
  ~SaleReturnScreen() override;

  SaleReturnController& controller() { return *controller_; }
  AppButton* confirmButton() const { return confirm_; }
  AppButton* returnAllButton() const { return all_; }
  QLineEdit* reasonField() const { return reason_; }
  QLabel* totalLabel() const { return total_; }
  QString bodyTitle() const { return bodyTitle_; }

  // Asks, then saves when confirmed.
  void confirmReturn();

 private:
  void saveReturn();
  void render();
  // The parts render() puts together.
  QWidget* savedView(const Transaction& r);
  QFrame* sourceCard(const Transaction& sale, QWidget* parent);
  QFrame* lineTile(const ReturnableLine& line, const SaleReturnState& s, QWidget* parent);
  QFrame* bottomBar(const SaleReturnState& s);

  TillEnv env_;
  std::unique_ptr<SaleReturnController> controller_;
  QLabel* title_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QWidget* body_ = nullptr;
  QLineEdit* reason_ = nullptr;
  QString reasonText_;
  QLabel* total_ = nullptr;
  AppButton* confirm_ = nullptr;
  AppButton* all_ = nullptr;
  QString bodyTitle_;
  bool printing_ = false;
};

}  // namespace pos
