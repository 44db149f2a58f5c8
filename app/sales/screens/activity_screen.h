#pragma once
// The history ("/transactions"): one list, newest first, grouped by day,
// with a search field, kind filters, periods with their totals, paging while
// scrolling, and on wide windows the detail pane of the pinned or hovered
// sale. A tap opens the matching detail.

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QHash>
#include <QRect>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "sales/screens/activity_list_notifier.h"
#include "sales/screens/till_env.h"
#include "sales/screens/transaction_detail_panel.h"
#include "shell/widgets/painted_list.h"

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
// What one history row shows, read from its entry once.
struct ActivityEntryTexts {
  ActivityEntry entry;
  QString title, badge, number, time, count, payment, amount;
  bool fallbackTitle = false;  // "walkInCustomer", "noSupplier", "cashDrawer"
  bool paymentBold = false;    // a debt
  char16_t icon = 0;
  QColor color, paymentColor;
};
ActivityEntryTexts activityEntryTexts(const ActivityEntry& entry);

// Where a history row puts its parts inside its content rectangle (reading
// order, before mirroring), in columns from kActivityColumnsWidth up.
struct ActivityEntryLayout {
  QRect icon, number, time, title, badge, count, payment, amount;
};
inline constexpr int kActivityColumnsWidth = 520;
ActivityEntryLayout layoutActivityEntry(const ActivityEntryTexts& texts, const QRect& content, const QFont& font,
                                        bool columns);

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
  static constexpr int kLoadLatestMs = 100;
  explicit ActivityScreen(TillEnv env, QWidget* parent = nullptr);
  ~ActivityScreen() override;

  ActivityListNotifier& notifier() { return *env_.activity; }
  QLineEdit* searchField() const { return search_; }
  QList<ChipButton*> filterChips() const { return filterChips_; }
  QList<ChipButton*> periodChips() const { return periodChips_; }
  QWidget* summaryBar() const { return summary_; }
  // The entries shown so far, in the list's order, and the days heading them.
  const QList<ActivityEntryTexts>& shownEntries() const { return entries_; }
  QStringList dayHeaders() const;
  PaintedList* list() const { return list_; }
  // Where entry i is drawn, in the list viewport's coordinates; and where its
  // amount goes, as the row lays it out.
  QRect entryRect(int i) const;
  QRect amountRect(int i) const;
  TransactionSelection* selection() const { return selection_; }
  // The sale's pane beside the list, made now if it is not yet.
  TransactionDetailPanel* detailPanel();
  bool isSplit() const;
  class QAbstractScrollArea* listArea() const;

  void tap(const ActivityEntry& entry);
  void setPurchaseHooks(ActivityPurchaseHooks hooks) { purchaseHooks_ = std::move(hooks); }
  // The purchase pane shown beside the list, or null.
  QWidget* purchasePane() const { return purchasePane_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 public:
  // A row's parts laid out and cut at the content's width, with its top left
  // at the origin: a paint only moves them to the row.
  struct EntryDrawn {
    int width = -1;
    bool columns = false;
    int fonts = 0;  // the fonts' making they were measured with
    ActivityEntryLayout layout;
    QString title, badge, amount, number, time, count;
    QList<std::pair<QRect, QString>> payment;
  };
  struct DayDrawn {
    int width = -1;
    int fonts = 0;
    QRect day;
    QString dayText;
    struct Total {
      QRect rect;
      QString text;
      bool sales = false;
    };
    QList<Total> totals;
  };

 private:
  void render();
  // Rows from where the last ones stopped, up to shownLimit_ entries: a year
  // of purchases is tens of thousands of entries, added a page at a time as
  // the list scrolls down.
  void appendTiles(bool tellList = true);
  void appendEntryTiles(const ActivityDayGroup& group);
  // The painted list's rows: a day's heading (entry -1) or an entry.
  struct Row {
    int group = -1;
    int entry = -1;  // index into entries_, or -1 for a heading
    bool operator==(const Row&) const = default;
  };
  int rowHeight(const QFont& font, int width, int row) const;
  // Rows in columns from kActivityColumnsWidth of the list's width up; the
  // list lays its rows out again when its width changes.
  bool columnsShown() const;
  void paintRow(QPainter& p, const PaintedRowState& st, int row) const;
  // A row's parts laid out and cut, kept until its entry, the width or the font change.
  const EntryDrawn& entryDrawn(int entry, const QRect& content, const QFont& font) const;
  const DayDrawn& dayDrawn(int group, const QSize& box, const QFont& font) const;
  bool allTilesShown() const;
  // The shown limit whose last page holds the entry; 0 when it is gone.
  int pagesReaching(const QString& entryKey) const;
  void maybeLoadMore();
  // Tells the list which entry is the last in view: a reload reads down to it.
  void tellLastInView();

  TillEnv env_;
  QLineEdit* search_ = nullptr;
  QTimer debounce_;
  QList<ChipButton*> filterChips_;
  QList<ChipButton*> periodChips_;
  QWidget* summary_ = nullptr;
  QLabel* summaryText_ = nullptr;
  PaintedList* list_ = nullptr;
  QWidget* message_ = nullptr;  // waiting, error, empty or no results, in place of the rows
  QWidget* loadingStrip_ = nullptr;
  QList<Row> rows_;
  QList<ActivityEntryTexts> entries_;
  // The last render's texts by entry key, while a render makes the rows.
  struct Kept {
    ActivityEntryTexts texts;
    std::optional<EntryDrawn> drawn;
    int index = -1;  // where it was shown
  };
  QHash<QString, Kept> kept_;
  // Entries from the first shown before, still where they were, unchanged (render).
  int unchangedEntries_ = 0;
  QHash<QString, qint64> entryKeys_;
  // By entry and by day: what their rows draw (entryDrawn, dayDrawn).
  mutable QList<std::optional<EntryDrawn>> drawn_;
  mutable QList<std::optional<DayDrawn>> days_;  // an entry's key for the list, stable across rebuilds
  TransactionSelection* selection_ = nullptr;
  void ensureDetailPane();
  TransactionDetailPanel* panel_ = nullptr;
  QWidget* detailPane_ = nullptr;  // holds panel_
  bool paneWanted_ = false;        // made after the next paint
  // The list is read again after the first paint.
  void loadHeld();
  bool loadWanted_ = false;
  SplitListDetail* split_ = nullptr;
  class QStackedWidget* detailStack_ = nullptr;
  QWidget* purchasePane_ = nullptr;
  ActivityPurchaseHooks purchaseHooks_;
  static constexpr int kTilesPerPage = 200;
  int shownLimit_ = kTilesPerPage;
  QString shownFor_;  // filter, period and text the limit was counted for
  // Where the view was before this turn's renders: its scroll and the entry at its top.
  struct Place {
    int scrolled = 0;
    std::optional<PaintedList::ViewAnchor> anchor;
    QString entryKey;
  };
  std::optional<Place> place_;
  int nextGroup_ = 0, nextEntry_ = 0;
};

}  // namespace pos
