#pragma once
// One customer's account: contact data with five actions, the balance, take
// and give, and every movement with the balance after it. Full page (with an
// app bar) or embedded in the customers screen's detail pane.

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>

#include "customers/screens/customer_screen_env.h"
#include "data/entities/account_movement.h"

class QHBoxLayout;
class QScrollArea;

namespace pos {

class PaintedList;
struct PaintedRowState;

class CustomerAccountScreen : public QWidget {
  Q_OBJECT
 public:
  CustomerAccountScreen(CustomerScreenEnv env, Customer customer, bool embedded, QWidget* parent = nullptr);

  const Customer& heldCustomer() const { return customer_; }
  // customerAccountBalance: the account state's balance when it is this
  // customer's, else the list's balance, else 0.
  qint64 shownBalance() const;
  bool isWide() const { return wide_; }
  static constexpr int kWideWidth = 900;
  // The movements' busy bar shows when their answer takes longer than this.
  static constexpr int kBusyAfterMs = 60;

  // The actions of the chips and buttons.
  void openMovementDialog(const QString& type);
  void openEditMovement(const AccountMovement& movement);
  void editCustomerAction();
  void editCustomerNoteAction();
  void deleteCustomerAction();
  void shareCustomerBalanceAction();

  QPushButton* takeButton() const { return take_; }
  QPushButton* giveButton() const { return give_; }
  // Null until the movements' answer came (or the busy bar showed).
  QWidget* movementsSection() const { return movements_; }
  // The movements, one painted row each, newest first; made with the first
  // movements, or here when asked before.
  PaintedList* movementList();

 signals:
  // The contact lines and chips were made (a turn after the account).
  void headerMade();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void saveCustomer(const Customer& edited);
  void deleteCustomer();
  void rebuild();
  void rebuildHeader();
  void rebuildMovements();
  void makeMovementList();
  void makeMovementsSection();
  // What a painted movement row shows, kept apart from the notifier's state
  // so the rows the view counts are always the ones it paints.
  struct MovementRow {
    AccountMovement movement;
    qint64 after = 0;
    bool pending = false;
    bool operator==(const MovementRow&) const = default;
  };
  void paintMovement(QPainter& p, const PaintedRowState& st, int row) const;
  int movementHeight(const QFont& font, int row) const;
  QStringList movementTexts(int row) const;
  void arrange();
  void makeMainColumn();
  void onCustomersChanged();

  CustomerScreenEnv env_;
  Customer customer_;
  bool embedded_;
  bool wide_ = false;
  QWidget* header_;
  QWidget* contact_ = nullptr;  // the avatar, name and contact lines, painted
  QWidget* smsChip_ = nullptr;
  QWidget* balance_;  // the caption and the balance, painted
  QWidget* buttons_;
  QPushButton *take_, *give_;
  QWidget* movements_ = nullptr;
  QVBoxLayout* movementsLayout_ = nullptr;
  QProgressBar* movementsBusy_ = nullptr;
  QLabel* movementsEmpty_ = nullptr;
  QLabel* movementsHeading_ = nullptr;
  QTimer sectionLater_;
  QTimer headerLater_;
  PaintedList* movementList_ = nullptr;
  QList<MovementRow> movementRows_;
  bool rowsBusy_ = false;
  QWidget* sideColumn_;
  QVBoxLayout* sideLayout_;
  QHBoxLayout* content_;
  QScrollArea* mainScroll_ = nullptr;
  QWidget* mainColumn_ = nullptr;
  QVBoxLayout* mainLayout_ = nullptr;
  QWidget* bottomBar_;
  QVBoxLayout* bottomLayout_;
  QWidget* divider_ = nullptr;
  mutable std::optional<QFont> heightsFont_;
  mutable int lineHeights_ = 0;
  mutable int actorHeight_ = 0;
};

// "today HH:mm", or "d MMMM at HH:mm"; the text itself when it does not
// parse; empty for none.
QString movementDateText(const std::optional<QString>& createdAt);

}  // namespace pos
