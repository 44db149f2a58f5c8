#pragma once
// Page of "/cash-drawer": the last count with its difference, the expected
// cash now (owner only), the buttons to count, take out and put in, the
// period and user filters, and the movements or the counts. Its state holder
// lives as long as the page; every opening starts at today, all users.

#include <QWidget>
#include <functional>
#include <memory>

#include "cash/screens/cash_count_flow.h"
#include "cash/screens/cash_drawer_notifier.h"

class QLabel;
class QVBoxLayout;
class QScrollArea;

namespace pos {

class AppButton;

struct CashDrawerScreenEnv {
  CashDrawerDeps deps;
  std::function<bool()> isOwner;
  // Connects a reload of the page to the changes that call for one (the
  // session, data from other devices); the connection lives with receiver.
  std::function<void(QObject* receiver, std::function<void()> onChange)> watch;
};

class CashDrawerScreen : public QWidget {
  Q_OBJECT
 public:
  explicit CashDrawerScreen(CashDrawerScreenEnv env, QWidget* parent = nullptr);
  ~CashDrawerScreen() override;

  CashDrawerNotifier& notifier() { return *notifier_; }
  int tab() const { return tab_; }
  void setTab(int tab);

  // Flows of the page; each stops quietly once the page is gone.
  void openCashMovement(const std::optional<Expense>& existing, const std::optional<QString>& kind);
  void countNowFromDrawer();
  void showCashCountResult(const CashCount& count);

  AppButton* countButton() const { return count_; }
  AppButton* withdrawButton() const { return withdraw_; }
  AppButton* depositButton() const { return deposit_; }
  // The texts shown in the summary card, the list header and the rows (tests).
  QString summaryText() const;
  QStringList rowTitles() const;
  QString listHeaderText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  QWidget* buildSummary(QWidget* parent);
  QWidget* buildFilters(QWidget* parent);
  QWidget* buildList(QWidget* parent);

  CashDrawerScreenEnv env_;
  std::unique_ptr<CashDrawerNotifier> notifier_;
  int tab_ = 0;
  QScrollArea* scroll_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* dynamic_ = nullptr;
  AppButton* count_;
  AppButton* withdraw_;
  AppButton* deposit_;
  QStringList rowTitles_;
  QString header_;
  QString summary_;
};

}  // namespace pos
