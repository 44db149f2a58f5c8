#pragma once
// The checkout ("/sale-payment") of the active retail cart: payment method,
// amount received or paid now, an optional customer (required for debt and
// for an amount above the total), a description, and sell with or without
// printing. Everything typed goes into the cart at once. From 1040 pixels of
// width a side pane shows the customer's account and a live receipt.

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "data/entities/customer.h"
#include "sales/screens/till_env.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace pos {

class AppButton;
class InfoBanner;

// Trimmed, lower case, runs of white space as one blank.
QString normalizeCustomerName(const QString& text);

// The customer's balance now and after this sale; "-" when unknown.
class CustomerAccountBox : public QFrame {
  Q_OBJECT
 public:
  CustomerAccountBox(const QString& name, std::optional<qint64> balance, qint64 saleEffect, QWidget* parent = nullptr);
  QString currentText() const;
  QString afterText() const;
  static QString balanceText(std::optional<qint64> balance);

 private:
  QLabel* current_;
  QLabel* after_;
};

// "customerNameChanged": cancel, a different customer, or rename it.
class CustomerNameChangeDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Choice { none, rename, different };
  CustomerNameChangeDialog(const QString& storedName, const QString& typedName, QWidget* parent = nullptr);
  Choice choice() const { return choice_; }

 private:
  Choice choice_ = Choice::none;
};

class CheckoutScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSideWidth = 1040;
  explicit CheckoutScreen(TillEnv env, QWidget* parent = nullptr);
  ~CheckoutScreen() override;

  QLineEdit* receivedField() const { return received_; }
  QLineEdit* paidField() const { return paid_; }
  QLineEdit* customerNameField() const { return customerName_; }
  QLineEdit* descriptionField() const { return description_; }
  AppButton* sellButton() const { return sell_; }
  AppButton* sellAndPrintButton() const { return sellPrint_; }
  AppButton* cancelButton() const { return cancel_; }
  AppButton* methodButton(const QString& method) const;
  QWidget* sidePane() const { return side_; }
  InfoBanner* note() const { return note_; }
  QLabel* remainingLabel() const { return remaining_; }
  QList<QAbstractButton*> suggestionRows() const { return suggestionRows_; }
  const std::optional<Customer>& linkedCustomer() const { return linked_; }
  std::optional<qint64> customerBalance() const { return balance_; }
  bool busy() const { return busy_; }

  // The cart's total; none when it is past 64 bits (nothing can be sold then).
  std::optional<qint64> total() const;
  bool isDebt() const;
  bool hasCustomer() const;
  qint64 amount() const;
  // The typed amount has more digits than any amount can hold.
  bool amountTooLarge() const;
  bool canSell() const;

  void setPaymentMethod(const QString& method);
  void moveShortfallToDebt();
  void selectCustomer(const Customer& customer);
  void clearLinkedCustomer();
  void addCustomer();
  void sell(bool print);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void sellAfterEnter();
  void refresh();
  void refreshSide();
  void applyWidth();
  // The page's parts, built once by the constructor.
  QFrame* buildTotalCard();
  QFrame* buildCustomerCard();
  void buildPaymentRows(QVBoxLayout* form);
  QScrollArea* buildSidePanel();
  QHBoxLayout* buildButtons();
  void searchCustomers(const QString& text);
  void runCustomerSearch();
  void loadBalance(std::optional<qint64> customerId);
  // The linked customer's name as typed: answer(true) to go on with the sale.
  void confirmCustomerName(std::function<void(bool go)> answer);
  bool applyCustomerNameChoice(CustomerNameChangeDialog::Choice choice, const QString& typed);
  void customerAdded(const QString& name);
  void onReceivedEnter();
  SaleFlowUi& ui();

  TillEnv env_;
  std::unique_ptr<SaleFlowUi> ui_;
  bool opened_ = false;
  bool busy_ = false;
  QTimer* searchDelay_ = nullptr;  // keystrokes settle before a search
  int searchGeneration_ = 0;
  int balanceGeneration_ = 0;
  std::optional<Customer> linked_;
  std::optional<qint64> balance_;
  QList<Customer> suggestions_;

  QWidget* form_ = nullptr;
  QScrollArea* formScroll_ = nullptr;
  QWidget* divider_ = nullptr;
  QWidget* side_ = nullptr;
  QVBoxLayout* sideLayout_ = nullptr;
  QLabel* totalTitle_ = nullptr;
  QLabel* totalValue_ = nullptr;
  QFrame* customerCard_ = nullptr;
  QLabel* customerHeading_ = nullptr;
  QLabel* customerOptional_ = nullptr;  // the field's caption while no debt asks for a customer
  QLabel* currentDebt_ = nullptr;
  QLineEdit* customerName_ = nullptr;
  QWidget* linkedRow_ = nullptr;
  QLabel* linkedName_ = nullptr;
  QProgressBar* searching_ = nullptr;
  QWidget* suggestionBox_ = nullptr;
  QVBoxLayout* suggestionLayout_ = nullptr;
  QList<QAbstractButton*> suggestionRows_;
  QLabel* amountLabel_ = nullptr;
  QLineEdit* received_ = nullptr;
  QLineEdit* paid_ = nullptr;
  QVBoxLayout* noteSlot_ = nullptr;
  InfoBanner* note_ = nullptr;
  QList<AppButton*> methods_;
  QFrame* remainingCard_ = nullptr;
  QLabel* remaining_ = nullptr;
  QLineEdit* description_ = nullptr;
  AppButton* cancel_ = nullptr;
  AppButton* sellPrint_ = nullptr;
  AppButton* sell_ = nullptr;
};

}  // namespace pos
