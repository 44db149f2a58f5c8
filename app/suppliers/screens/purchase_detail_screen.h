#pragma once
// The purchase detail ("/purchases/purchase-detail", a Purchase as extra):
// the header, one card per line with its figures, the totals, the returns
// made from it, and the return to the supplier, the cost correction and the
// repeat into the cart.

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "suppliers/purchase_detail.h"
#include "suppliers/screens/purchase_screen_env.h"

class QFrame;
class QLabel;
class QVBoxLayout;

namespace pos {

class AppButton;
class AppTextField;

class ReturnToSupplierDialog : public QDialog {
  Q_OBJECT
 public:
  ReturnToSupplierDialog(PurchaseDetailState state, QWidget* parent = nullptr);
  qint64 chosen(qint64 productId) const { return chosen_.value(productId, 0); }
  void change(qint64 productId, qint64 value);
  AppButton* plusButton(qint64 productId) const;
  AppButton* allButton(qint64 productId) const;
  AppButton* confirmButton() const { return confirm_; }
  AppTextField* reasonField() const { return reason_; }
  // The quantities in the order they were first given, and the reason typed.
  QList<QPair<qint64, qint64>> quantities() const;
  QString reason() const;

 private:
  void follow();
  PurchaseDetailState state_;
  QList<qint64> ids_;
  QHash<qint64, qint64> chosen_;
  QList<qint64> order_;
  QHash<qint64, QLabel*> value_;
  QHash<qint64, AppButton*> minus_, plus_, all_;
  QLabel* total_ = nullptr;
  AppTextField* reason_ = nullptr;
  AppButton* confirm_ = nullptr;
};

class EditPurchaseCostDialog : public QDialog {
  Q_OBJECT
 public:
  // confirm(cost, answer) checks a changed cost, possibly with a question;
  // answer(true) closes the dialog with it.
  using CostCheck = std::function<void(qint64 cost, std::function<void(bool ok)> answer)>;
  EditPurchaseCostDialog(PurchaseLine line, bool isLatestPurchase, CostCheck confirm, QWidget* parent = nullptr);
  AppTextField* costField() const { return field_; }
  AppButton* saveButton() const { return save_; }
  std::optional<qint64> parsedCost() const;
  std::optional<qint64> chosenCost() const { return chosen_; }
  void submit();

 private:
  void follow();
  PurchaseLine line_;
  CostCheck confirm_;
  AppTextField* field_;
  QLabel* hint_;
  AppButton* save_;
  bool busy_ = false;
  std::optional<qint64> chosen_;
};

class PurchaseDetailScreen : public QWidget {
  Q_OBJECT
 public:
  PurchaseDetailScreen(PurchaseScreenEnv env, Purchase purchase, QWidget* parent = nullptr);
  ~PurchaseDetailScreen() override;

  Purchase shown() const;
  AppButton* repeatButton() const { return repeat_; }
  AppButton* returnButton() const { return return_; }
  QList<QWidget*> lineCards() const { return lineCards_; }
  QString badgeText() const { return badge_; }
  QString titleText() const { return title_; }

  void runRepeat();
  void runReturn();
  void runCostEdit(const PurchaseLine& line);
  // Repeat after the choice (replace true/false).
  void repeatWith(bool replace);

 private:
  void render();
  // The parts render() lays out: the lines' column and the side column.
  QFrame* headerCard(const Purchase& p, const PurchaseDetailState& s, bool mine, bool isReturn);
  QFrame* lineCard(const PurchaseLine& line, const PurchaseDetailState& s, bool mine, bool isReturn, bool loading,
                   bool rtl);
  QFrame* totalsCard(const Purchase& p, const PurchaseDetailState& s, bool isReturn, bool loading);
  void addSideActions(QVBoxLayout* sv, QWidget* sideCol, const PurchaseDetailState& s, bool mine, bool loading);
  PurchaseScreenEnv env_;
  Purchase routePurchase_;
  PurchaseDetailNotifier& detail_;
  QVBoxLayout* mainLayout_ = nullptr;
  QVBoxLayout* sideLayout_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QWidget* body_ = nullptr;
  AppButton* repeat_ = nullptr;
  AppButton* return_ = nullptr;
  QList<QWidget*> lineCards_;
  QString badge_;
  QString title_;
  bool wide_ = false;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace pos
