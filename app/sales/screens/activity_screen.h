#pragma once
// The history ("/transactions"): one list, newest first, grouped by day,
// with a search field, kind filters, periods with their totals, paging while
// scrolling, and on wide windows the detail pane of the pinned or hovered
// sale. A tap opens the matching detail.

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "sales/screens/activity_list_notifier.h"
#include "sales/screens/till_env.h"
#include "sales/screens/transaction_detail_panel.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace pos {

class ChipButton;
class SplitListDetail;

// "+" and the money text; negative sums keep their sign.
QString plusMoneyText(qint64 amount);
// 0 plainly, a negative value as "+" and its absolute value, a positive one as "−" and the value.
QString signedMoneyText(qint64 amount);

// One row of the history.
class ActivityEntryTile : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kColumnsWidth = 520;
  ActivityEntryTile(const ActivityEntry& entry, bool columns, std::function<void()> tap, QWidget* parent = nullptr);
  const ActivityEntry& entry() const { return entry_; }
  QString titleText() const { return title_; }
  QString badgeText() const { return badge_; }
  QString paymentText() const { return payment_; }
  QString amountText() const { return amount_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ActivityEntry entry_;
  std::function<void()> tap_;
  QString title_, badge_, payment_, amount_;
};

// Purchase rows: the detail page (narrow) and the pane beside the list
// (wide), given by the purchases' wiring; without them a tap does nothing.
struct ActivityPurchaseHooks {
  std::function<void(qint64 purchaseId)> open;
  // Null when the purchase cannot be shown.
  std::function<QWidget*(qint64 purchaseId, QWidget* parent)> pane;
};

class ActivityScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSearchDelayMs = 400;
  explicit ActivityScreen(TillEnv env, QWidget* parent = nullptr);
  ~ActivityScreen() override;

  ActivityListNotifier& notifier() { return *env_.activity; }
  QLineEdit* searchField() const { return search_; }
  QList<ChipButton*> filterChips() const { return filterChips_; }
  QList<ChipButton*> periodChips() const { return periodChips_; }
  QWidget* summaryBar() const { return summary_; }
  QList<ActivityEntryTile*> tiles() const { return tiles_; }
  QList<QLabel*> dayHeaders() const { return dayHeaders_; }
  TransactionSelection* selection() const { return selection_; }
  TransactionDetailPanel* detailPanel() const { return panel_; }
  bool isSplit() const;
  QScrollArea* listArea() const { return scroll_; }

  void tap(const ActivityEntry& entry);
  void setPurchaseHooks(ActivityPurchaseHooks hooks) { purchaseHooks_ = std::move(hooks); }
  // The purchase pane shown beside the list, or null.
  QWidget* purchasePane() const { return purchasePane_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  // The list's state changed: a load that starts or ends with the rows the
  // tiles show (a page of sales that completes no day, the same rows read
  // again) keeps the tiles; other changes render.
  void stateChanged();
  QString shownForOf(const ActivityListState& s) const;
  // Tiles from where the last ones stopped, up to shownLimit_: a year of
  // purchases is tens of thousands of entries, made a page at a time as the
  // list scrolls down.
  void appendTiles();
  void appendEntryTiles(const ActivityDayGroup& group, bool split);
  bool allTilesShown() const;
  void maybeLoadMore();

  TillEnv env_;
  QLineEdit* search_ = nullptr;
  QTimer debounce_;
  QList<ChipButton*> filterChips_;
  QList<ChipButton*> periodChips_;
  QWidget* summary_ = nullptr;
  QLabel* summaryText_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* listBox_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QWidget* loadingStrip_ = nullptr;
  QList<ActivityEntryTile*> tiles_;
  QList<QLabel*> dayHeaders_;
  TransactionSelection* selection_ = nullptr;
  TransactionDetailPanel* panel_ = nullptr;
  SplitListDetail* split_ = nullptr;
  class QStackedWidget* detailStack_ = nullptr;
  QWidget* purchasePane_ = nullptr;
  ActivityPurchaseHooks purchaseHooks_;
  bool columns_ = false;
  bool rendered_ = false;
  static constexpr int kTilesPerPage = 200;
  int shownLimit_ = kTilesPerPage;
  QString shownFor_;  // filter, period and text the limit was counted for
  // The rows the tiles were made from.
  std::optional<QList<ActivityDayGroup>> tiledGroups_;
  int nextGroup_ = 0, nextEntry_ = 0;
  bool pagePending_ = false;  // a page added, not laid out yet
};

}  // namespace pos
