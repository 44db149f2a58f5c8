#pragma once
// The page of "/customers": four money totals and a count, a search field,
// the customers with their balances, and on wide windows the selected
// customer's account beside the list.

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <optional>

#include "customers/screens/customer_screen_env.h"
#include "shell/selection/selection_notifier.h"

class QStackedWidget;

namespace pos {

class CustomerAccountScreen;
class CustomersSplitPane;
class CustomerTotalsCards;
class PaintedList;
struct PaintedRowState;

class CustomersScreen : public QWidget {
  Q_OBJECT
 public:
  explicit CustomersScreen(CustomerScreenEnv env, QWidget* parent = nullptr);
  ~CustomersScreen() override;

  static constexpr int kSearchPauseMs = 350;
  static constexpr int kTotalsMinHeight = 400;

  void addCustomerAction();
  void openCustomerFromList(const Customer& customer);
  void clearCustomerSearch();

  QLineEdit* searchField() const { return search_; }
  bool isSplit() const;
  double listMargin() const { return margin_; }
  // The five totals above the list, painted as one.
  CustomerTotalsCards* totalsCard() const { return totals_; }
  CustomerAccountScreen* detailScreen() const { return detail_; }
  // The customer rows now shown: painted, one view for any number of them.
  PaintedList* list() const { return list_; }
  int rowCount() const;

 signals:
  // A debounced search or reload started, with the trimmed text (empty: first page).
  void searchRun(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void searchCustomersDebounced();
  void runSearch();
  // What a painted row shows, kept apart from the notifier's state so the
  // count the view holds always matches the rows it paints.
  struct Row {
    Customer customer;
    qint64 balance = 0;
  };
  void build();
  void rebuild();
  void updateTotals();
  void updateList();
  void showMessage(const QString& kind);
  void paintRow(QPainter& p, const PaintedRowState& st, int row) const;
  int rowHeight(const QFont& font, int row) const;
  void syncDetail();
  void applyMargins();

  CustomerScreenEnv env_;
  SelectionNotifier<Customer, qint64>* selection_;
  QVBoxLayout* root_;
  bool built_ = false;
  // The account beside is made a turn after the list, not in the list's turn.
  bool detailLater_ = false;
  QTimer detailTimer_;
  QTimer detailShow_;
  QLineEdit* search_ = nullptr;
  QTimer debounce_;
  QWidget* listPane_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  CustomerTotalsCards* totals_ = nullptr;
  QStackedWidget* listStack_ = nullptr;
  PaintedList* list_ = nullptr;
  QList<Row> rows_;
  QWidget* message_ = nullptr;
  QVBoxLayout* messageLayout_ = nullptr;
  QString messageKind_;
  QWidget* detailPane_ = nullptr;
  QVBoxLayout* detailLayout_ = nullptr;
  QPointer<CustomerAccountScreen> detail_;
  CustomersSplitPane* split_ = nullptr;
  mutable std::optional<QFont> heightsFont_;
  mutable int titleHeight_ = 0;
  mutable int detailHeight_ = 0;
  double margin_ = 18;
};

}  // namespace pos
