#pragma once
// The inventory pages and dialogs, assembled from the shared kit.
//   InventoryCountsScreen  "/inventory": counts newest first, the guide, new count (owners)
//   InventoryCountScreen   "/inventory/:countId": counting page, and the review tab for owners
//   StockCardScreen        "/products/product-detail/:id/stock"
//   StockCardSection       the product detail's stock card section
//   CountEntryDialog, NewInventoryCountDialog

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "data/entities/product.h"
#include "inventory/screens/inventory_screen_env.h"

class QFont;
class QLabel;
class QPainter;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace pos {

class AppButton;
class AppTextField;
class PaintedList;
struct PaintedRowState;

struct CountEntryResult {
  bool add = false;
  qint64 quantity = 0;
};

// Quantity of one product; with an earlier quantity of this device, replace
// (the default) or add. Emits entered() then closes; rejected() on cancel.
class CountEntryDialog : public QDialog {
  Q_OBJECT
 public:
  CountEntryDialog(const QString& productName, std::optional<qint64> countedBefore, QWidget* parent);
  AppTextField* quantityField() const { return field_; }
  AppButton* saveButton() const { return save_; }
  AppButton* addChoice() const { return addChoice_; }
  void setAdd(bool add);
  void trySave();
  // The typed quantity (digits that fit in 64 bits), or none.
  std::optional<qint64> typedQuantity() const;
  // The quantity, or the earlier count plus it when adding, is past 64 bits:
  // "valueTooLarge" under the field and Save disabled.
  bool tooLarge() const;

 signals:
  void entered(const CountEntryResult& result);

 private:
  void refresh();
  std::optional<qint64> before_;
  bool add_ = false;
  AppTextField* field_ = nullptr;
  AppButton* save_ = nullptr;
  AppButton* replaceChoice_ = nullptr;
  AppButton* addChoice_ = nullptr;
};
// Opens the dialog (not waiting); onResult runs with what was entered.
CountEntryDialog* openCountEntryDialog(QWidget* parent, const QString& productName, std::optional<qint64> countedBefore,
                                       std::function<void(const CountEntryResult&)> onResult);

struct NewCountChoice {
  QList<qint64> categoryIds;
  QString notes;
  bool opening = false;
  QString scope = QStringLiteral("all");
};

class NewInventoryCountDialog : public QDialog {
  Q_OBJECT
 public:
  NewInventoryCountDialog(const InventoryScreenEnv& env, QWidget* parent);
  AppButton* startButton() const { return start_; }
  void setScope(const QString& scope);
  void toggleCategory(qint64 id);
  NewCountChoice choice() const;

 signals:
  void chosen(const NewCountChoice& choice);

 private:
  void refresh();
  InventoryScreenEnv env_;
  QString scope_ = QStringLiteral("all");
  QList<qint64> selected_;
  bool opening_ = false;
  AppButton* all_ = nullptr;
  AppButton* categories_ = nullptr;
  QWidget* chips_ = nullptr;
  QLabel* pickHint_ = nullptr;
  AppTextField* notes_ = nullptr;
  AppButton* start_ = nullptr;
  QList<QPair<qint64, AppButton*>> chipButtons_;
};

class InventoryCountsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit InventoryCountsScreen(InventoryScreenEnv env, QWidget* parent = nullptr);
  CountsListNotifier& notifier() { return notifier_; }
  AppButton* newButton() const { return new_; }
  void startNewCount();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The list and the guide beside it.
  void buildBody();
  void rebuild();
  InventoryScreenEnv env_;
  CountsListNotifier notifier_;
  QVBoxLayout* list_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  AppButton* new_ = nullptr;
};

class CountReviewPanel;

// A count of every product has thousands of lines: the lists show this many
// rows and a "More" button that adds the next ones below, leaving the rows
// shown where they are (the page, as tall as its rows, is what scrolls).
inline constexpr int kCountLinesShownAtOnce = 100;

class InventoryCountScreen : public QWidget {
  Q_OBJECT
 public:
  InventoryCountScreen(InventoryScreenEnv env, qint64 countId, QWidget* parent = nullptr);
  CountScreenNotifier& notifier() { return notifier_; }
  CountReviewNotifier* reviewNotifier() const;
  // The review tab's panel, once made.
  CountReviewPanel* reviewPanel() const { return review_; }
  // Made on the turn after the page (null before).
  AppTextField* searchField() const { return search_; }
  // Opens the entry for a product (nothing unless the count is open).
  void openEntry(const Product& product);
  void openEntry(qint64 productId, const QString& name);
  void handleCode(const QString& code);
  void submitSearch(const QString& text);
  void showTab(int index);
  // This device's lines, painted; a click on a row, or Enter or Space on the
  // keyboard's row, opens its entry. Letters and digits typed on the rows
  // (a scanner's) go to the search.
  PaintedList* lines() const { return lines_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildShell();
  void rebuildBody();
  // The search field and the scan button, in the bar made for them.
  void makeSearchField();
  // The review tab's panel, added to the stack.
  void makeReview();
  // The review not asked for, made once the count's rows are in.
  void makeQueuedReview();
  void askCancel();
  // The rows follow this device's lines; made again only when they change.
  void showMyLines(bool listed);
  void showMoreLines();
  void fitLinesHeight();
  // The page scrolled to show the rows' part from `top` (in the list), `height` tall.
  void keepLineInView(int top, int height);
  void activateLine(int row);
  InventoryScreenEnv env_;
  qint64 countId_;
  CountScreenNotifier notifier_;
  QLabel* title_ = nullptr;
  QWidget* tabs_ = nullptr;
  AppButton* cancel_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* countPage_ = nullptr;
  QWidget* searchBar_ = nullptr;
  QWidget* closedBanner_ = nullptr;
  AppTextField* search_ = nullptr;
  QScrollArea* bodyScroll_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  // What the body shows besides the lines (a wait, the results, an error),
  // made again with each change.
  QVBoxLayout* notes_ = nullptr;
  QLabel* linesHeader_ = nullptr;
  PaintedList* lines_ = nullptr;
  AppButton* more_ = nullptr;
  // This device's lines; the rows show the first shownLines_ of them.
  QList<InventoryLine> rows_;
  QPointer<CountReviewPanel> review_;
  bool shellBuilt_ = false;
  bool reviewQueued_ = false;
  int wantedTab_ = -1;
  // The review was made from the count's read just now: showing its tab
  // does not read it again.
  bool reviewFresh_ = false;
  QString shownStatus_;
  int shownLines_ = kCountLinesShownAtOnce;
};

class CountReviewPanel : public QWidget {
  Q_OBJECT
 public:
  // With read, the review shown is that one (read with the count's lines).
  CountReviewPanel(InventoryScreenEnv env, qint64 countId, std::function<std::optional<InventoryCount>()> count,
                   QWidget* parent = nullptr, std::optional<CountReview> read = std::nullopt);
  CountReviewNotifier& notifier() { return notifier_; }
  void askApprove();
  void recount(const CountReviewLine& line);
  // Builds the panel again (the count's status changed).
  void refresh() { rebuild(); }
  // The review's rows, painted; a click on a row's recount, or Enter or
  // Space on the keyboard's row, asks for its recount.
  PaintedList* lines() const { return lines_; }
  // Where a row's recount is drawn, in the list's viewport; empty for a row
  // that offers none (a recount asked, a count closed, a write running).
  QRect recountArea(int row) const;

 signals:
  void countChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  // Under the summary: the buttons, the approval's progress and the rows.
  void rebuildRest();
  // The list follows the review's lines; made again only when they change.
  void showLines();
  // The list as tall as its rows, those from `from` on measured again.
  void fitLinesHeight(int from = 0);
  void showMoreLines();
  // The page scrolled to show the list's rows from `top` (in the list), `height` tall.
  void keepInView(int top, int height);
  bool offersRecount(int row) const;
  int rowHeight(const QFont& font, int row) const;
  void paintRow(QPainter& painter, const PaintedRowState& state, int row) const;
  void activateRow(int row);
  InventoryScreenEnv env_;
  CountReviewNotifier notifier_;
  std::function<std::optional<InventoryCount>()> count_;
  QVBoxLayout* content_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  // The summary, the buttons and the progress, made again with the review.
  QVBoxLayout* head_ = nullptr;
  PaintedList* lines_ = nullptr;
  AppButton* more_ = nullptr;
  int shownLines_ = kCountLinesShownAtOnce;
  // The review's lines the list shows (the first shownLines_ of them).
  QList<CountReviewLine> rows_;
  bool recountsOffered_ = false;
  // Each row's top in the list, then the last one's bottom.
  QList<int> rowTops_;
  QPointer<QProgressBar> approvalBar_;
  QPointer<QLabel> approvalLabel_;
};

class StockCardScreen : public QWidget {
  Q_OBJECT
 public:
  StockCardScreen(InventoryScreenEnv env, qint64 productId, const QString& productName, QWidget* parent = nullptr);
  StockCardNotifier& notifier() { return notifier_; }

 private:
  void rebuild();
  InventoryScreenEnv env_;
  StockCardNotifier notifier_;
  QVBoxLayout* list_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

class StockCardSection : public QWidget {
  Q_OBJECT
 public:
  StockCardSection(InventoryScreenEnv env, const Product& product, QWidget* parent = nullptr);
  StockCardNotifier& movements() { return movements_; }
  ProductCountNotifier& pending() { return pending_; }
  qint64 productId() const { return product_.id.value_or(0); }

 private:
  void rebuild();
  InventoryScreenEnv env_;
  Product product_;
  StockCardNotifier movements_;
  ProductCountNotifier pending_;
  QVBoxLayout* rows_ = nullptr;
};

// One movement: kind, reference, time, actor, signed quantity, before -> after.
QWidget* stockCardRow(const InventoryScreenEnv& env, const StockMovement& movement, QWidget* parent);
// "+3" from 1 up, else the plain number.
QString signedQuantityText(qint64 quantity);

// The product detail's count action: the entry dialog, then the count.
void countProductFromDetail(const InventoryScreenEnv& env, const Product& product, QWidget* parent);

}  // namespace pos
