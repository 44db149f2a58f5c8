#pragma once
// The purchases list ("/purchases") with its search and totals, the detail
// pane beside it on wide windows, the on-screen note of one purchase and the
// preview dialog that prints or shares it.

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>

#include "data/entities/purchase.h"
#include "shell/selection/selection_notifier.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/purchase_rows.h"
#include "suppliers/purchase_list.h"
#include "suppliers/purchase_notes.h"
#include "suppliers/screens/purchase_screen_env.h"

class QLabel;
class QVBoxLayout;

namespace pos {

class AppButton;
class AppTextField;
class PurchaseFigureCard;
class SplitListDetail;

using PurchaseSelection = SelectionNotifier<Purchase, qint64>;

// The note drawn like paper, whatever the theme; what is shared as a picture.
class PurchaseNoteView : public QWidget {
  Q_OBJECT
 public:
  PurchaseNoteView(const PurchaseScreenEnv& env, const Purchase& purchase, QWidget* parent = nullptr);
  const PurchaseNoteModel& model() const { return model_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PurchaseNoteModel model_;
};
PurchaseNoteModel purchaseNoteModelFor(const PurchaseScreenEnv& env, const Purchase& purchase);

// Share, A4, print and an optional extra button; all disabled while busy.
class PurchaseDocumentActions : public QWidget {
  Q_OBJECT
 public:
  PurchaseDocumentActions(std::function<void()> share, std::function<void()> a4, std::function<void()> print,
                          QWidget* extra = nullptr, QWidget* parent = nullptr);
  void setBusy(bool busy);
  AppButton* shareButton() const { return share_; }
  AppButton* a4Button() const { return a4_; }
  AppButton* printButton() const { return print_; }

 private:
  AppButton* share_;
  AppButton* a4_;
  AppButton* print_;
};

// The three document actions of one purchase, with their messages.
void sharePurchaseNote(const PurchaseScreenEnv& env, QWidget& noteView, const Purchase& purchase);
void printPurchaseNoteA4(const PurchaseScreenEnv& env, const Purchase& purchase);
void printPurchaseNoteThermal(const PurchaseScreenEnv& env, const Purchase& purchase, std::function<void()> done = {});

class PurchasePreviewDialog : public QDialog {
  Q_OBJECT
 public:
  PurchasePreviewDialog(PurchaseScreenEnv env, Purchase purchase, QWidget* parent = nullptr);
  PurchaseNoteView* note() const { return note_; }
  PurchaseDocumentActions* actions() const { return actions_; }

 private:
  PurchaseScreenEnv env_;
  Purchase purchase_;
  PurchaseNoteView* note_;
  PurchaseDocumentActions* actions_;
};
void openPurchaseDocumentPreview(const PurchaseScreenEnv& env, const Purchase& purchase);

// The pane beside the purchases list (and the history): the note of the
// current selection with its actions, or a hint.
class PurchaseDetailPane : public QWidget {
  Q_OBJECT
 public:
  // `shown` gives the purchase of an id when the list beside shows it.
  PurchaseDetailPane(PurchaseScreenEnv env, PurchaseSelection* selection,
                     std::function<std::optional<Purchase>(qint64 id)> shown, QWidget* parent = nullptr);
  bool showsHint() const { return hint_; }
  PurchaseNoteView* note() const { return note_; }
  PurchaseDocumentActions* actions() const { return actions_; }
  AppButton* manageButton() const { return manage_; }
  AppButton* unpinButton() const { return unpin_; }
  void rebuild();

 private:
  PurchaseScreenEnv env_;
  QPointer<PurchaseSelection> selection_;
  std::function<std::optional<Purchase>(qint64 id)> shown_;
  QVBoxLayout* layout_;
  bool hint_ = true;
  bool busy_ = false;
  bool hintShown_ = false;
  QPointer<PurchaseNoteView> note_;
  QPointer<PurchaseDocumentActions> actions_;
  QPointer<AppButton> manage_;
  QPointer<AppButton> unpin_;
};

// The pane of one purchase read by id (the history's wide layout).
QWidget* purchasePaneFor(const PurchaseScreenEnv& env, const Purchase& purchase, QWidget* parent);

// A purchase as its list row shows it (local date and time).
PurchaseRowData purchaseRowDataOf(const Purchase& purchase);

class PurchasesScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PurchasesScreen(PurchaseScreenEnv env, QWidget* parent = nullptr);
  ~PurchasesScreen() override;

  void load();
  const QList<Purchase>& purchases() const { return index_.rows(); }
  // False while only the first page is loaded and the rest is on its way.
  bool hasWholeList() const { return whole_; }
  QList<Purchase> filteredPurchases() const;
  PurchaseListTotals totals() const;
  AppTextField* searchField() const { return search_; }
  // The painted rows: one per match shown so far, in the list's order.
  PaintedList* list() const { return list_; }
  // The ids of the purchases the rows show, in order.
  QList<qint64> shownIds() const { return shownIds_; }
  QStringList totalTiles() const;
  // The store has no purchase yet.
  bool showsEmptyView() const { return empty_; }
  // A search that keeps none of them.
  bool showsNoResults() const { return noResults_; }
  // The sentences shown in place of rows (empty, no results, error).
  QStringList messageTexts() const;
  bool isSplit() const;
  PurchaseSelection* selection() const { return selection_; }
  PurchaseDetailPane* pane() const { return pane_; }
  void tap(const Purchase& purchase);
  // The characters of text one slice of the search reads (tests make it small).
  void setSearchSlice(qsizetype chars) { sliceChars_ = std::max<qsizetype>(1, chars); }

 private:
  void render();
  void renderTotals();
  // The rows of the current matches up to the limit that are not made yet.
  void appendRows();
  // After the whole list came: true when the rows shown are its first
  // matches, which then stay as they are.
  bool keepShownRows();
  // The first page came (read in place or on the read worker): it shows, and
  // the whole list and the totals are asked for.
  void showFirstPage(int serial, const QString& owner, PurchaseListIndex first, QList<PurchaseRowData> rows,
                     const PurchaseListTotals& totals);
  // The search runs over years of rows a slice per turn of the event loop, so
  // a keystroke never holds the window: hits_ holds the matches of the rows
  // before matchedTo_. startMatch() begins again with the field's text and
  // runs the first slice; the rest follow from the event loop.
  void startMatch();
  void matchSlice();
  void matchLater();
  bool matchDone() const { return matchedTo_ >= index_.rows().size(); }
  // The rows of the matches so far, or the sentence shown in their place.
  void showMatches();
  PurchaseScreenEnv env_;
  PurchaseSelection* selection_;
  static constexpr int kPageRows = 100;
  PurchaseListIndex index_;
  int limit_ = kPageRows;
  bool loading_ = true;
  bool whole_ = false;
  std::optional<QString> error_;
  AppTextField* search_ = nullptr;
  QWidget* totalsBox_ = nullptr;
  // Made once, their figures set in place; the returns' card only when there are returns.
  QList<PurchaseFigureCard*> cards_;
  PaintedList* list_ = nullptr;
  // What shows in place of rows: loading, error, empty or no results.
  QWidget* message_ = nullptr;
  // What message_ holds: "loading", "error:" and the text, "noResults",
  // "empty", or nothing (rows listed).
  QString messageShows_ = QStringLiteral("none");
  // The texts of the rows shown, made a page at a time.
  QList<PurchaseRowData> shown_;
  QList<qint64> shownIds_;
  // The row texts of index_'s first rows, made with them off the UI thread.
  QList<PurchaseRowData> preparedRows_;
  // The matches the rows show, and whether rows (not an empty or error view) are listed.
  QList<int> hits_;
  QString matchQuery_;
  int matchedTo_ = 0;
  int matchSerial_ = 0;
  // About 2 ms of text a slice.
  qsizetype sliceChars_ = qsizetype(1) << 20;
  bool listed_ = false;
  QStringList tiles_;
  bool empty_ = false;
  bool noResults_ = false;
  SplitListDetail* split_ = nullptr;
  PurchaseDetailPane* pane_ = nullptr;
  int loadSerial_ = 0;
};

}  // namespace pos
