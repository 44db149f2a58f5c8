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

class QFrame;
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
  // What the list shows; the rows are made again only when it changes.
  struct ListShown {
    int tab = -1;
    bool waiting = false;
    std::optional<QString> error;
    QList<CashCount> counts;
    QList<Expense> movements;
    bool operator==(const ListShown&) const = default;
  };

  // The page is made once; each state of the notifier is applied to it.
  void apply();
  void buildPage();
  void buildSummary(QWidget* parent);
  void applySummary();
  void buildFilters(QWidget* parent);
  void applyFilters();
  void applyList();
  void openUserMenu();

  CashDrawerScreenEnv env_;
  std::unique_ptr<CashDrawerNotifier> notifier_;
  int tab_ = 0;
  QScrollArea* scroll_;
  QVBoxLayout* column_ = nullptr;
  AppButton* count_ = nullptr;
  AppButton* withdraw_ = nullptr;
  AppButton* deposit_ = nullptr;
  // The summary card's parts; the last count's row is made when there is one.
  QFrame* summaryCard_ = nullptr;
  QLabel* noCount_ = nullptr;
  AppButton* lastRow_ = nullptr;
  QLabel* lastAmount_ = nullptr;
  QLabel* lastLine_ = nullptr;
  QLabel* lastVerdict_ = nullptr;
  std::optional<CashCount> lastCount_;
  QFrame* expectedDivider_ = nullptr;
  QLabel* expectedTitle_ = nullptr;
  QLabel* expectedValue_ = nullptr;
  QLabel* expectedTerms_ = nullptr;
  QList<AppButton*> periodChips_;
  AppButton* userButton_ = nullptr;
  QList<AppButton*> tabButtons_;
  QWidget* list_ = nullptr;
  std::optional<ListShown> listShown_;
  QStringList rowTitles_;
  QString header_;
  QString summary_;
};

}  // namespace pos
