// The inventory pages offscreen: searching and scanning on the counting
// page, who sees what, the review panel's approval, the count from the
// product detail and the stock card; grabs in Arabic and French.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <sqlite3.h>

#include "data/db/read_worker.h"
#include "data/row_keys.h"
#include "inventory_screens_fixture.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/count_text.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/painted_list.h"
#include "support/statement_count.h"

namespace pos::test {
namespace {

class InventoryScreensTest : public InventoryScreensFixture {
 protected:
  // The new-count dialog as the list's button opens it (null if it did not).
  NewInventoryCountDialog* openNewCountDialog(InventoryCountsScreen& list) {
    QTest::mouseClick(list.newButton(), Qt::LeftButton);
    settle();
    return list.findChild<NewInventoryCountDialog*>();
  }
  // The review's painted rows, once its panel is made.
  static PaintedList* reviewRows(InventoryCountScreen& page) {
    return page.reviewPanel() ? page.reviewPanel()->lines() : nullptr;
  }
  static int reviewRowsShown(InventoryCountScreen& page) {
    PaintedList* rows = reviewRows(page);
    return rows && rows->isVisibleTo(&page) ? rows->rowCount() : 0;
  }
  static int reviewRowOf(InventoryCountScreen& page, qint64 productId) {
    PaintedList* rows = reviewRows(page);
    for (int r = 0; rows && r < rows->rowCount(); ++r)
      if (rows->rowKey(r) == productId) return r;
    return -1;
  }
  // This device's painted rows on the count's tab.
  static int myRowsShown(InventoryCountScreen& page) {
    PaintedList* rows = page.lines();
    return rows && rows->isVisibleTo(&page) ? rows->rowCount() : 0;
  }
  static int myRowOf(InventoryCountScreen& page, qint64 productId) {
    PaintedList* rows = page.lines();
    for (int r = 0; rows && r < rows->rowCount(); ++r)
      if (rows->rowKey(r) == productId) return r;
    return -1;
  }
  // The page's scroll area brought to a row of this device's lines.
  static QScrollArea* scrollToMyRow(InventoryCountScreen& page, int row) {
    PaintedList* rows = page.lines();
    for (QScrollArea* a : page.findChildren<QScrollArea*>())
      if (a->isVisibleTo(&page) && a->widget() && a->widget()->isAncestorOf(rows)) {
        const QRect r = rows->rowRect(row);
        const QPoint at = rows->viewport()->mapTo(a->widget(), r.center());
        a->ensureVisible(at.x(), at.y(), 0, r.height());
        return a;
      }
    return nullptr;
  }
  // A row offers its recount, as its button did.
  static bool anyRecountOffered(InventoryCountScreen& page) {
    PaintedList* rows = reviewRows(page);
    for (int r = 0; rows && r < rows->rowCount(); ++r)
      if (!page.reviewPanel()->recountArea(r).isEmpty()) return true;
    return false;
  }
};

TEST_F(InventoryScreensTest, ThreeLettersWithinTheWaitRunOneSearch) {
  addProduct(QStringLiteral("Milk"), 5);
  addProduct(QStringLiteral("Mint tea"), 5);
  InventoryCountScreen screen(env, newCount());
  show(&screen);
  QTest::keyClicks(screen.searchField()->lineEdit(), QStringLiteral("Mil"), Qt::NoModifier, 50);
  // A loaded machine fires the pause's timer late: wait for the search, then
  // one more pause, in which a second search would run.
  ASSERT_TRUE(waitUntil([&] { return !searches.isEmpty(); }));
  (void)neverWithin([&] { return searches.size() > 1; }, kInventorySearchDelayMs);
  EXPECT_EQ(searches, QStringList{QStringLiteral("Mil")});
  ASSERT_EQ(screen.notifier().state().results.size(), 1);
  EXPECT_TRUE(child(&screen, QStringLiteral("result_%1").arg(*screen.notifier().state().results[0].id)));
}

TEST_F(InventoryScreensTest, EnterOpensTheOnlyResultElseLooksTheTextUpAsABarcode) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 5, 0, 0, std::nullopt, 900001);
  addProduct(QStringLiteral("Mint tea"), 5);
  const qint64 count = newCount();
  InventoryCountScreen screen(env, count);
  show(&screen);
  QLineEdit* field = screen.searchField()->lineEdit();
  const auto searched = [&](const QString& text) {
    return waitUntil([&] { return !searches.isEmpty() && searches.last() == text; });
  };
  QTest::keyClicks(field, QStringLiteral("Milk"));
  ASSERT_TRUE(searched(QStringLiteral("Milk")));
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  ASSERT_TRUE(entryDialog()) << "one result: its entry opens";
  EXPECT_TRUE(lookups.isEmpty());
  enterQuantity(QStringLiteral("4"));
  EXPECT_EQ(repo.listLinesForDevice(count, QStringLiteral("dev-A")).valueOr({}).value(0).counted, 4);
  EXPECT_EQ(infos.value(0), translate(QStringLiteral("inventorySaved")).replace("{name}", "Milk").replace("{n}", "4"));
  EXPECT_TRUE(field->text().isEmpty()) << "ready for the next product";

  QTest::keyClicks(field, QStringLiteral("M"));
  ASSERT_TRUE(searched(QStringLiteral("M")));
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  EXPECT_FALSE(entryDialog()) << "two results: the text is a code";
  EXPECT_EQ(lookups.value(0), QStringLiteral("M"));
  EXPECT_EQ(errors.value(0), translate(QStringLiteral("productNotFound")));

  // A scanner types the code and Enter into the focused field; counted before: replace first, add on demand.
  field->clear();
  QTest::keyClicks(field, QStringLiteral("BC900001"));
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  ASSERT_TRUE(entryDialog());
  EXPECT_TRUE(child(entryDialog(), QStringLiteral("countedBefore")));
  QTest::mouseClick(entryDialog()->addChoice(), Qt::LeftButton);
  enterQuantity(QStringLiteral("3"));
  EXPECT_EQ(repo.listLinesForDevice(count, QStringLiteral("dev-A")).valueOr({}).value(0).counted, 7);
  EXPECT_EQ(stockOf(milk), 5) << "counting alone never moves stock";
}

// Counted before and added to, a quantity whose sum leaves 64 bits (a code
// scanned into the field) reads "too large" and keeps Save disabled; the
// line stays as it was.
TEST_F(InventoryScreensTest, AnAddedCountPastTheRangeKeepsSaveDisabled) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 5);
  const qint64 count = newCount();
  InventoryCountScreen screen(env, count);
  show(&screen);
  const qint64 big = std::numeric_limits<qint64>::max() - 6130000000016;
  screen.openEntry(milk, QStringLiteral("Milk"));
  enterQuantity(QString::number(big));
  screen.openEntry(milk, QStringLiteral("Milk"));
  CountEntryDialog* d = entryDialog();
  ASSERT_TRUE(d);
  QTest::mouseClick(d->addChoice(), Qt::LeftButton);
  d->quantityField()->lineEdit()->setFocus();
  QTest::keyClicks(d->quantityField()->lineEdit(), QStringLiteral("6130000000017"));
  EXPECT_TRUE(d->tooLarge());
  EXPECT_EQ(d->quantityField()->errorText(), translate(QStringLiteral("valueTooLarge")));
  EXPECT_FALSE(d->saveButton()->isEnabled());
  QTest::keyClick(d->quantityField()->lineEdit(), Qt::Key_Return);
  settle();
  EXPECT_TRUE(d->isVisible()) << "Enter saves nothing";
  EXPECT_EQ(repo.listLinesForDevice(count, QStringLiteral("dev-A")).valueOr({}).value(0).counted, big);
  grab(d, QStringLiteral("inventory_count_too_large_en"));
  // Replacing instead of adding, the same quantity is a count like any other.
  QTest::mouseClick(d->findChild<AppButton*>(QStringLiteral("replaceChoice")), Qt::LeftButton);
  EXPECT_FALSE(d->tooLarge());
  ASSERT_TRUE(d->saveButton()->isEnabled());
  QTest::mouseClick(d->saveButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(repo.listLinesForDevice(count, QStringLiteral("dev-A")).valueOr({}).value(0).counted, 6130000000017);
}

// A scanner types into whatever has the focus: the counting page's search
// takes it when the page shows, without a click first.
TEST_F(InventoryScreensTest, TheFirstScanLandsInTheSearchWithoutAClick) {
  addProduct(QStringLiteral("Milk"), 5, 0, 0, std::nullopt, 900001);
  InventoryCountScreen screen(env, newCount());
  show(&screen);
  QLineEdit* field = screen.searchField()->lineEdit();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }))
      << "focus on " << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "none");
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("BC900001"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  settle();
  EXPECT_TRUE(entryDialog()) << "the scanned code opens its product's entry";
}

TEST_F(InventoryScreensTest, ASellerCountsButSeesNoNewCountReviewOrCancel) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 5);
  const qint64 count = newCount();
  session = sessionOf(LocalUserRole::cashier);
  InventoryCountsScreen list(env);
  show(&list);
  EXPECT_FALSE(list.newButton());
  InventoryCountScreen screen(env, count);
  show(&screen);
  EXPECT_FALSE(child(&screen, QStringLiteral("tabReview")));
  EXPECT_FALSE(child(&screen, QStringLiteral("inventoryCancel")));
  EXPECT_FALSE(screen.reviewNotifier());
  screen.openEntry(milk, QStringLiteral("Milk"));
  enterQuantity(QStringLiteral("2"));
  EXPECT_EQ(screen.notifier().state().myLines.value(0).counted, 2);
  grab(&screen, QStringLiteral("inventory_seller_counting_en"));

  session = sessionOf(LocalUserRole::owner);
  InventoryCountsScreen ownerList(env);
  show(&ownerList);
  ASSERT_TRUE(ownerList.newButton());
  InventoryCountScreen ownerPage(env, count);
  show(&ownerPage);
  EXPECT_TRUE(child(&ownerPage, QStringLiteral("tabReview")));
  EXPECT_TRUE(child(&ownerPage, QStringLiteral("inventoryCancel")));
}

// A count opened on the computer reaches a linked device with a sync: the
// device's open list shows it without leaving the page.
TEST_F(InventoryScreensTest, ACountArrivingFromElsewhereJoinsTheShownList) {
  std::function<void()> dataChanged;
  env.watchData = [&](QObject*, std::function<void()> onChange) { dataChanged = std::move(onChange); };
  InventoryCountsScreen list(env);
  show(&list);
  settle();
  const auto shows = [&](const QString& number) {
    for (QLabel* l : list.findChildren<QLabel*>())
      if (l->isVisibleTo(&list) && l->text() == number) return true;
    return false;
  };
  EXPECT_FALSE(shows(QStringLiteral("I-2026-007")));
  newCount(QStringLiteral("all"), {}, false, QStringLiteral("I-2026-007"));  // as a sync writes it
  ASSERT_TRUE(dataChanged);
  dataChanged();
  EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("I-2026-007")); }));
}

// Each count of the list comes with the products counted in it, ten
// thousand lines for a count of every product: the list is read on the
// store's read worker, and the UI thread's connection reads none of it.
TEST_F(InventoryScreensTest, TheCountsListIsReadOnTheReadWorker) {
  const qint64 count = newCount(QStringLiteral("all"), {}, false, QStringLiteral("I-2026-009"));
  for (int i = 0; i < 3; ++i) save(count, addProduct(QStringLiteral("Product %1").arg(i), 10, 40), 7);
  env.ports.reads = ReadWorker::makeFor(db);
  test::StatementCount countReads(db.db(),
                                  [](const char* sql) { return std::strstr(sql, "FROM \"InventoryCount\" c"); });
  InventoryCountsScreen list(env);
  show(&list);
  const auto shows = [&](const QString& number) {
    for (QLabel* l : list.findChildren<QLabel*>())
      if (l->isVisibleTo(&list) && l->text() == number) return true;
    return false;
  };
  EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("I-2026-009")) && env.ports.reads->pendingJobs() == 0; }));
  countReads.stop();
  EXPECT_EQ(countReads.count(), 0) << "the counts were read on the UI thread";
  ASSERT_EQ(list.notifier().state().counts.size(), 1);
  EXPECT_EQ(list.notifier().state().counts[0].countedProducts, 3);
}

TEST_F(InventoryScreensTest, NewCountDialogNeedsACategoryForACategoriesScope) {
  InventoryCountsScreen list(env);
  show(&list);
  NewInventoryCountDialog* d = openNewCountDialog(list);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->startButton()->isEnabled());
  d->setScope(QStringLiteral("categories"));
  EXPECT_FALSE(d->startButton()->isEnabled());
  d->toggleCategory(2);
  EXPECT_TRUE(d->startButton()->isEnabled());
  grab(d, QStringLiteral("inventory_new_count_dialog_en"));
  d->setScope(QStringLiteral("all"));
  QTest::mouseClick(d->startButton(), Qt::LeftButton);
  settle();
  const auto counts = repo.listCounts(kOwner, 30, 0).valueOr({});
  ASSERT_EQ(counts.size(), 1);
  EXPECT_TRUE(counts[0].scopeIds.isEmpty()) << "a choice switched back to all keeps no ids";
  EXPECT_EQ(counts[0].number.value_or(QString()), QStringLiteral("B-I-2026-001"));
  EXPECT_EQ(pushed.value(0), QStringLiteral("/inventory/%1").arg(*counts[0].id));
}

// Choosing categories shows their chips above the notes: the dialog grows
// and the notes keep their two lines (they were squeezed to a thin bar with
// a scroll bar).
TEST_F(InventoryScreensTest, ChoosingCategoriesKeepsTheNotesTheirHeight) {
  InventoryCountsScreen list(env);
  show(&list);
  NewInventoryCountDialog* d = openNewCountDialog(list);
  ASSERT_TRUE(d);
  auto* notes = child<AppTextField>(d, QStringLiteral("notes"));
  ASSERT_TRUE(notes);
  auto* editor = notes->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(editor);
  const int before = editor->height();
  const int twoLines = 2 * editor->fontMetrics().lineSpacing();
  EXPECT_GE(before, twoLines);
  QTest::mouseClick(child<AppButton>(d, QStringLiteral("scopeCategories")), Qt::LeftButton);
  settle();
  ASSERT_TRUE(child(d, QStringLiteral("category_1")));
  EXPECT_TRUE(grab(d, QStringLiteral("inventory_new_count_categories_en")));
  EXPECT_GE(editor->height(), before) << "the notes were squeezed";
  EXPECT_FALSE(editor->verticalScrollBar()->isVisible());
  // Everything still inside the dialog, the notes above the buttons.
  const QRect notesBox(notes->mapTo(d, QPoint(0, 0)), notes->size());
  EXPECT_TRUE(d->rect().contains(notesBox));
  const QRect start(d->startButton()->mapTo(d, QPoint(0, 0)), d->startButton()->size());
  EXPECT_LE(notesBox.bottom(), start.top());
  EXPECT_TRUE(d->rect().contains(start));
}

TEST_F(InventoryScreensTest, ReviewApprovalAsksThenCorrectsStockAndRefreshesTheViews) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10, 40);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 3, 25);
  const qint64 count = newCount();
  save(count, milk, 8);
  save(count, tea, 5);
  InventoryCountScreen page(env, count);
  show(&page);
  page.showTab(1);
  settle();
  auto* approve = child<AppButton>(&page, QStringLiteral("inventoryApprove"));
  ASSERT_TRUE(approve);
  QTest::mouseClick(approve, Qt::LeftButton);
  settle();
  AppDialog* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<AppDialog*>(w); d && d->isVisible()) dialog = d;
  ASSERT_TRUE(dialog);
  const auto labels = dialog->findChildren<QLabel*>();
  bool asked = false;
  for (QLabel* l : labels) asked |= l->text() == translate("inventoryApproveConfirm").replace("{n}", "2");
  EXPECT_TRUE(asked);
  QAbstractButton* confirm = nullptr;
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    if (b->text() == translate("inventoryApprove")) confirm = b;
  ASSERT_TRUE(confirm);
  QTest::mouseClick(confirm, Qt::LeftButton);
  // Written on a worker: the screen answers when it is done.
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed == 1; }, 20000));
  settle();
  EXPECT_EQ(stockOf(milk), 8);
  EXPECT_EQ(stockOf(tea), 5);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(infos.value(0), countText(QStringLiteral("inventoryApproved"), 2));
  EXPECT_FALSE(child(&page, QStringLiteral("inventoryApprove"))) << "approved: no approve button";
  EXPECT_FALSE(anyRecountOffered(page));
  page.showTab(0);
  settle();
  EXPECT_TRUE(child(&page, QStringLiteral("closedBanner")));
  EXPECT_FALSE(child(&page, QStringLiteral("countSearch")));
}

// An approved count is only read: its page offers the way back to the list.
TEST_F(InventoryScreensTest, AnApprovedCountOffersTheWayBack) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10, 40);
  const qint64 count = newCount();
  save(count, milk, 8);
  int backs = 0;
  env.back = [&backs] { ++backs; };
  {
    InventoryCountScreen page(env, count);
    show(&page);
    page.showTab(1);
    settle();
    std::optional<Result<int>> approved;
    ASSERT_TRUE(page.reviewNotifier()->approve([&](const Result<int>& r) { approved = r; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return approved.has_value(); }, 20000));
    ASSERT_TRUE(approved->isSuccess());
  }
  for (const char* lang : {"fr", "ar"}) {
    setLanguage(QString::fromLatin1(lang));
    InventoryCountScreen page(env, count);
    show(&page, 900, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child(&page, QStringLiteral("closedBanner")) != nullptr; }, 5000));
    auto* back = child<QAbstractButton>(&page, QStringLiteral("back"));
    ASSERT_TRUE(back) << lang;
    EXPECT_TRUE(back->isVisible());
    EXPECT_TRUE(grab(&page, QStringLiteral("inventory_approved_back_%1").arg(lang)));
    QTest::mouseClick(back, Qt::LeftButton);
  }
  EXPECT_EQ(backs, 2);
}

// No shortage reads "0", not "-0": the sign belongs to a quantity.
TEST_F(InventoryScreensTest, TheReviewSumsCarryASignOnlyInFrontOfAQuantity) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10, 40);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 3, 25);
  const qint64 count = newCount();
  save(count, milk, 10);
  save(count, tea, 5);
  InventoryCountScreen page(env, count);
  show(&page);
  page.showTab(1);
  settle();
  const auto tileText = [&](const char* name) {
    QWidget* tile = child(&page, QString::fromLatin1(name));
    QStringList texts;
    if (tile)
      for (QLabel* l : tile->findChildren<QLabel*>()) texts << l->text();
    return texts.join(QLatin1Char('|'));
  };
  EXPECT_TRUE(tileText("sumShortage").contains(QStringLiteral("\u200E0 • ") + formatMoney(0)))
      << tileText("sumShortage").toStdString();
  EXPECT_FALSE(tileText("sumShortage").contains(QStringLiteral("-0"))) << tileText("sumShortage").toStdString();
  EXPECT_TRUE(tileText("sumSurplus").contains(QStringLiteral("\u200E+2 • "))) << tileText("sumSurplus").toStdString();
}

TEST_F(InventoryScreensTest, AnApprovalPastASecondShowsItsProgressAndCancelWritesNothing) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10, 40);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 3, 25);
  const qint64 count = newCount();
  save(count, milk, 8);
  save(count, tea, 5);
  InventoryCountScreen page(env, count);
  show(&page);
  page.showTab(1);
  settle();
  // The worker waits for the file while this connection holds a write, so
  // the approval is still running when the progress shows.
  db.exec(QStringLiteral("BEGIN IMMEDIATE"));
  std::optional<Result<int>> answer;
  ASSERT_TRUE(page.reviewNotifier()->approve([&](const Result<int>& r) { answer = r; }));
  settle();
  EXPECT_FALSE(child(&page, QStringLiteral("approvalProgress"))) << "a short approval shows only its busy button";
  ASSERT_TRUE(QTest::qWaitFor([&] { return child(&page, QStringLiteral("approvalProgress")) != nullptr; }, 5000));
  auto* approve = child<AppButton>(&page, QStringLiteral("inventoryApprove"));
  ASSERT_TRUE(approve);
  EXPECT_FALSE(approve->isEnabled());
  grab(&page, QStringLiteral("inventory_approval_progress_en"));
  auto* stop = child<AppButton>(&page, QStringLiteral("approvalCancel"));
  ASSERT_TRUE(stop);
  QTest::mouseClick(stop, Qt::LeftButton);
  db.exec(QStringLiteral("COMMIT"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
  EXPECT_TRUE(answer->isFailure());
  settle();
  EXPECT_EQ(stockOf(milk), 10);
  EXPECT_EQ(stockOf(tea), 3);
  EXPECT_EQ(refreshed, 0);
  EXPECT_FALSE(child(&page, QStringLiteral("approvalProgress")));
  EXPECT_TRUE(child(&page, QStringLiteral("inventoryApprove"))) << "the count stays open for another try";
}

TEST_F(InventoryScreensTest, ACountOfManyProductsShowsItsLinesAHundredAtATimeAndApprovesThemAll) {
  constexpr int kLines = 2 * kCountLinesShownAtOnce + 30;
  const qint64 count = newCount();
  QList<qint64> ids;
  db.transaction([&] {
    for (int i = 0; i < kLines; ++i) {
      ids << addProduct(QStringLiteral("Product %1").arg(i, 3, 10, QLatin1Char('0')), 10, 40);
      save(count, ids.last(), 7);
    }
  });
  InventoryCountScreen page(env, count);
  show(&page);
  const struct {
    int tab;
    const char* rows;
  } lists[] = {{0, "myLines"}, {1, "reviewLines"}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.rows);
    page.showTab(list.tab);
    settle();
    // Both tabs' rows are painted by one list each.
    PaintedList* rows = list.tab == 0 ? page.lines() : reviewRows(page);
    ASSERT_TRUE(rows);
    for (int expected : {kCountLinesShownAtOnce, 2 * kCountLinesShownAtOnce, kLines}) {
      EXPECT_EQ(list.tab == 0 ? myRowsShown(page) : reviewRowsShown(page), expected);
      auto* more = child<AppButton>(&page, QStringLiteral("moreLines"));
      ASSERT_EQ(more != nullptr, expected < kLines);
      if (!more) break;
      EXPECT_EQ(more->text(), translate("more"));
      // Apart from the last row as the page spaces its parts, not flush under it.
      int lastBottom = 0;
      for (QWidget* w : more->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != more && w->isVisibleTo(&page)) lastBottom = std::max(lastBottom, w->geometry().bottom());
      const int spacing = more->parentWidget()->layout()->spacing();
      EXPECT_GT(spacing, 0);
      EXPECT_EQ(more->geometry().top() - lastBottom - 1, spacing);
      // The rows shown stay as they are, the next ones painted below:
      // placing them all again made each step cost what was already shown.
      const QPoint listAt = rows->pos();
      QList<QRect> placed;
      for (int r = 0; r < rows->rowCount(); ++r) placed << rows->rowRect(r);
      QSignalSpy resets(rows->model(), &QAbstractItemModel::modelReset);
      QTest::mouseClick(more, Qt::LeftButton);
      settle();
      EXPECT_EQ(resets.count(), 0) << "the rows shown were made again";
      EXPECT_EQ(rows->pos(), listAt);
      for (int r = 0; r < placed.size(); ++r) ASSERT_EQ(rows->rowRect(r), placed[r]) << r;
      EXPECT_GE(rows->height(), rows->rowRect(rows->rowCount() - 1).bottom()) << "every row shows, the page scrolls";
    }
    EXPECT_TRUE(grab(&page, QStringLiteral("inventory_many_lines_%1").arg(list.tab)));
  }
  std::optional<Result<int>> approved;
  ASSERT_TRUE(page.reviewNotifier()->approve([&](const Result<int>& r) { approved = r; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return approved.has_value(); }, 20000));
  EXPECT_TRUE(approved->isSuccess());
  for (qint64 id : ids) ASSERT_EQ(stockOf(id), 7) << "every counted line is approved, shown or not";
}

// This device's first hundred lines come at once, painted, with the page's
// scroll bar: the page settling after them never narrows it under the rows
// already drawn (each row shown was placed and drawn again at the new
// width), and the page ends under "More".
TEST_F(InventoryScreensTest, TheFirstRowsOfALongListKeepTheirPlaceWhileThePageSettles) {
  constexpr int kLines = kCountLinesShownAtOnce + 50;
  const qint64 count = newCount();
  db.transaction([&] {
    for (int i = 0; i < kLines; ++i) save(count, addProduct(QStringLiteral("Product %1").arg(i), 10, 40), 7);
  });
  env.ports.reads = ReadWorker::makeFor(db);  // as the program reads them
  InventoryCountScreen page(env, count);
  page.resize(1000, 700);
  page.show();
  // Turn by turn until the first rows are in, then the layouts they ask for.
  QElapsedTimer clock;
  clock.start();
  while (myRowsShown(page) == 0 && clock.elapsed() < 10000) QCoreApplication::processEvents();
  ASSERT_EQ(myRowsShown(page), kCountLinesShownAtOnce) << "the first rows at once";
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  PaintedList* rows = page.lines();
  QScrollArea* area = scrollToMyRow(page, 0);
  ASSERT_TRUE(area);
  EXPECT_TRUE(area->verticalScrollBar()->isVisible()) << "the scroll bar comes with the first rows";
  const QRect listAt = rows->geometry();
  QList<QRect> placed;
  for (int r = 0; r < rows->rowCount(); ++r) placed << rows->rowRect(r);
  settle();
  EXPECT_EQ(myRowsShown(page), kCountLinesShownAtOnce);
  EXPECT_EQ(rows->geometry(), listAt) << "the rows were placed again";
  for (int r = 0; r < placed.size(); ++r) ASSERT_EQ(rows->rowRect(r), placed[r]) << r;
  auto* more = child<AppButton>(&page, QStringLiteral("moreLines"));
  ASSERT_TRUE(more);
  EXPECT_EQ(more->parentWidget()->height(),
            more->geometry().bottom() + 1 + more->parentWidget()->layout()->contentsMargins().bottom());
}

// Opened on the review tab, the page reads the count once and the review
// once: the review made when the count arrives is already reading, and
// showing its tab does not stop that read to start it over.
TEST_F(InventoryScreensTest, APageOpenedOnTheReviewReadsTheReviewOnce) {
  const qint64 count = newCount();
  for (int i = 0; i < 3; ++i) save(count, addProduct(QStringLiteral("Product %1").arg(i), 10, 40), 7);
  env.ports.reads = ReadWorker::makeFor(db);
  int jobs = 0;
  QObject::connect(env.ports.reads.get(), &ReadWorker::jobFinished, [&] { ++jobs; });
  InventoryCountScreen page(env, count);
  page.resize(1000, 700);
  page.show();
  page.showTab(1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return page.reviewNotifier() && page.reviewNotifier()->state().review && env.ports.reads->pendingJobs() == 0;
      },
      10000));
  settle();
  EXPECT_EQ(jobs, 1) << "the count with its lines and the review, in one read";
  EXPECT_EQ(page.reviewNotifier()->state().review->lines.size(), 3);
  // Shown again later, the review is read again.
  page.showTab(0);
  page.showTab(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return env.ports.reads->pendingJobs() == 0 && jobs == 2; }, 10000));
}

// The review read with the count's lines shows what the review's own read
// shows: the same figures over the rows and the same rows in the same order
// (a recount first, then by the larger difference); the count's tab, left
// unmade meanwhile, shows this device's lines once it is opened.
TEST_F(InventoryScreensTest, TheReviewReadWithTheLinesShowsWhatItsOwnReadShows) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10, 40);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 3, 25);
  const qint64 rice = addProduct(QStringLiteral("Rice"), 6, 5);
  addProduct(QStringLiteral("Salt"), 4, 2);
  const qint64 count = newCount();
  save(count, milk, 8);
  save(count, tea, 5);
  save(count, rice, 6);
  setDevice(QStringLiteral("dev-B"), QStringLiteral("Till B"), QStringLiteral("Nora"));
  save(count, milk, 7);
  save(count, tea, 1);
  ASSERT_TRUE(repo.requestRecount(count, tea).isSuccess());
  setDevice(QStringLiteral("dev-A"), QStringLiteral("Till A"), QStringLiteral("Samir"));
  struct Shown {
    QStringList texts;
    QStringList rows;
    QList<QImage> grabs;
  };
  const auto open = [&](bool worker) {
    SCOPED_TRACE(worker ? "on the read worker" : "in place");
    InventoryScreenEnv e = env;
    e.ports.reads = worker ? ReadWorker::makeFor(db) : nullptr;
    InventoryCountScreen page(e, count);
    page.resize(1000, 700);
    page.show();
    page.showTab(1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return reviewRowsShown(page) == 3 && (!e.ports.reads || e.ports.reads->pendingJobs() == 0); },
        10000));
    settle();
    Shown shown;
    PaintedList* rows = reviewRows(page);
    for (int r = 0; rows && r < rows->rowCount(); ++r) {
      shown.rows << QStringLiteral("review_%1").arg(rows->rowKey(r));
      shown.grabs << rows->viewport()->grab(rows->rowRect(r)).toImage();
    }
    auto* panel = child(&page, QStringLiteral("InventoryReviewPanel"));
    EXPECT_TRUE(panel);
    if (panel)
      for (QLabel* l : panel->findChildren<QLabel*>())
        if (l->isVisibleTo(panel)) shown.texts << l->text();
    page.showTab(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return myRowsShown(page) == 3; }, 10000));
    return shown;
  };
  const Shown inPlace = open(false);
  const Shown read = open(true);
  EXPECT_EQ(read.rows, inPlace.rows);
  EXPECT_EQ(read.texts, inPlace.texts);
  EXPECT_EQ(read.rows, (QStringList{QStringLiteral("review_%1").arg(tea), QStringLiteral("review_%1").arg(milk),
                                    QStringLiteral("review_%1").arg(rice)}));
  const auto figure = [&](const char* key) {
    const qsizetype at = read.texts.indexOf(translate(key));
    return at >= 0 && at + 1 < read.texts.size() ? read.texts[at + 1] : QString();
  };
  EXPECT_EQ(figure("inventorySumCounted"), QStringLiteral("2")) << read.texts.join(QLatin1Char('/')).toStdString();
  EXPECT_EQ(figure("inventorySumRecount"), QStringLiteral("1"));
  EXPECT_EQ(figure("inventorySumNotCounted"), QStringLiteral("1"));
  // The rows draw their own texts: each drawn the same.
  ASSERT_EQ(read.grabs.size(), inPlace.grabs.size());
  for (qsizetype i = 0; i < read.grabs.size(); ++i) EXPECT_EQ(read.grabs[i], inPlace.grabs[i]) << i;
}

// Read on a read worker as the program does: a row that "More" added takes
// a count by a click and by keys (Down to the next row, Enter opens it, the
// quantity typed, Enter saves), and a click on its recount asks for a recount.
TEST_F(InventoryScreensTest, RowsAddedByMoreTakeACountByClickAndKeysAndAskARecount) {
  constexpr int kLines = kCountLinesShownAtOnce + 30;
  const qint64 count = newCount();
  db.transaction([&] {
    for (int i = 0; i < kLines; ++i) save(count, addProduct(QStringLiteral("Product %1").arg(i), 10, 40), 7);
  });
  env.ports.reads = ReadWorker::makeFor(db);
  InventoryCountScreen page(env, count);
  show(&page);
  const auto more = [&] {
    auto* button = child<AppButton>(&page, QStringLiteral("moreLines"));
    if (button) QTest::mouseClick(button, Qt::LeftButton);
    return button != nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return myRowsShown(page) == kCountLinesShownAtOnce; }));
  ASSERT_TRUE(more());
  ASSERT_TRUE(waitUntil([&] { return myRowsShown(page) == kLines; }));
  PaintedList* rows = page.lines();
  const QList<InventoryLine> lines = page.notifier().state().myLines;
  const qint64 added = lines[kCountLinesShownAtOnce + 5].productId;
  const int row = myRowOf(page, added);
  ASSERT_EQ(row, kCountLinesShownAtOnce + 5);
  settle();  // the keyboard's row kept in view, where "More" was
  QScrollArea* area = scrollToMyRow(page, row);
  ASSERT_TRUE(area);
  settle();
  const int scrolled = area->verticalScrollBar()->value();
  EXPECT_GT(scrolled, 0);
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->rowRect(row).center());
  ASSERT_TRUE(waitUntil([&] { return entryDialog() != nullptr; }));
  QTest::keyClicks(entryDialog()->quantityField()->lineEdit(), QStringLiteral("12"));
  QTest::keyClick(entryDialog()->quantityField()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return page.notifier().findMyLine(added)->counted == 12; }));
  ASSERT_TRUE(waitUntil([&] {
    const int again = myRowOf(page, added);
    return again >= 0 && rows->rowTexts(again).contains(QStringLiteral("12"));
  })) << "the row shows the new quantity";
  EXPECT_TRUE(waitUntil([&] { return myRowsShown(page) == kLines; })) << "the rows shown stay shown";
  EXPECT_EQ(area->verticalScrollBar()->value(), scrolled) << "the list made again stays where it was scrolled";

  // Keys: Down moves to the next row, Enter opens its entry.
  const QList<InventoryLine> now = page.notifier().state().myLines;
  const int from = myRowOf(page, now[kCountLinesShownAtOnce + 10].productId);
  ASSERT_GE(from, 0);
  rows->setFocus();
  rows->setCurrentIndex(rows->model()->index(from, 0));
  QTest::keyClick(rows, Qt::Key_Down);
  const qint64 next = now[kCountLinesShownAtOnce + 11].productId;
  EXPECT_EQ(QApplication::focusWidget(), rows);
  EXPECT_EQ(rows->rowKey(rows->currentIndex().row()), next);
  QTest::keyClick(rows, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return entryDialog() != nullptr; }));
  QTest::keyClicks(entryDialog()->quantityField()->lineEdit(), QStringLiteral("3"));
  QTest::keyClick(entryDialog()->quantityField()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return page.notifier().findMyLine(next)->counted == 3; }));

  // The review: a row of the second hundred asks for its recount.
  page.showTab(1);  // reads the review again
  ASSERT_TRUE(waitUntil([&] {
    return env.ports.reads->pendingJobs() == 0 && reviewRowsShown(page) == kCountLinesShownAtOnce &&
           child(&page, QStringLiteral("moreLines"));
  }));
  ASSERT_TRUE(more());
  ASSERT_TRUE(waitUntil([&] { return reviewRowsShown(page) == kLines; })) << reviewRowsShown(page);
  const qint64 asked = page.reviewNotifier()->state().review->lines[kCountLinesShownAtOnce + 20].productId;
  const int askedRow = reviewRowOf(page, asked);
  ASSERT_EQ(askedRow, kCountLinesShownAtOnce + 20);
  const QRect recount = page.reviewPanel()->recountArea(askedRow);
  ASSERT_FALSE(recount.isEmpty());
  QTest::mouseClick(reviewRows(page)->viewport(), Qt::LeftButton, {}, recount.center());
  ASSERT_TRUE(waitUntil([&] {
    const int r = reviewRowOf(page, asked);
    return r >= 0 && page.reviewPanel()->recountArea(r).isEmpty() &&
           reviewRows(page)->rowTexts(r).contains(translate("inventoryNeedsRecount"));
  })) << "the row asks for its recount";
  EXPECT_TRUE(waitUntil([&] { return reviewRowsShown(page) == kLines; }));
  EXPECT_TRUE(grab(&page, QStringLiteral("inventory_review_more_en")));

  // Approved: the review and the count are read again, in either order; the
  // review then offers neither approval nor recounts.
  std::optional<Result<int>> approved;
  ASSERT_TRUE(page.reviewNotifier()->approve([&](const Result<int>& r) { approved = r; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return approved.has_value(); }, 20000));
  ASSERT_TRUE(approved->isSuccess());
  EXPECT_TRUE(waitUntil([&] {
    return !page.notifier().isOpen() && env.ports.reads->pendingJobs() == 0 &&
           !child(&page, QStringLiteral("inventoryApprove")) && !anyRecountOffered(page);
  })) << "the review still offers to approve an approved count";
}

// This device's lines are rows painted by one list, not a widget each, with
// the line's name, time and quantity: a click on a row opens its entry, and
// Space on the keyboard's row; a scanner typing while the rows have the
// focus lands in the search, where its Enter counts the scanned product, not
// the row's.
TEST_F(InventoryScreensTest, ThisDevicesLinesArePaintedAndAScanOnThemGoesToTheSearch) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 5);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 5);
  const qint64 rice = addProduct(QStringLiteral("Rice"), 5);
  const qint64 count = newCount();
  save(count, milk, 2);
  save(count, tea, 3);
  InventoryCountScreen page(env, count);
  show(&page);
  ASSERT_TRUE(waitUntil([&] { return myRowsShown(page) == 2; }));
  settle();
  PaintedList* rows = child<PaintedList>(&page, QStringLiteral("myLines"));
  ASSERT_EQ(rows, page.lines());
  const int teaRow = myRowOf(page, tea);
  ASSERT_GE(teaRow, 0);
  const InventoryLine teaLine = *page.notifier().findMyLine(tea);
  EXPECT_EQ(rows->rowTexts(teaRow),
            (QStringList{QStringLiteral("Tea"),
                         formatDatePattern(QStringLiteral("HH:mm"), *parseTimestamp(*teaLine.updatedAt)),
                         QStringLiteral("3")}));
  EXPECT_TRUE(rows->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size() <= 3) << "no widget per row";

  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->rowRect(teaRow).center());
  ASSERT_TRUE(waitUntil([&] { return entryDialog() != nullptr; }));
  enterQuantity(QStringLiteral("4"));
  ASSERT_TRUE(waitUntil([&] { return page.notifier().findMyLine(tea)->counted == 4; }));
  ASSERT_TRUE(waitUntil([&] { return myRowsShown(page) == 2 && rows->rowTexts(myRowOf(page, tea)).contains("4"); }));

  rows->setFocus();
  rows->setCurrentIndex(rows->model()->index(myRowOf(page, milk), 0));
  QTest::keyClick(rows, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return entryDialog() != nullptr; }));
  enterQuantity(QStringLiteral("6"));
  ASSERT_TRUE(waitUntil([&] { return page.notifier().findMyLine(milk)->counted == 6; }));

  // The scan, key by key where the focus is, on the milk's row.
  ASSERT_TRUE(waitUntil([&] { return myRowsShown(page) == 2; }));
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  rows->setFocus();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == rows; }));
  rows->setCurrentIndex(rows->model()->index(myRowOf(page, milk), 0));
  const QString code = QStringLiteral("BC") + QString::number(rice % 1000000);
  for (QChar c : code) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  EXPECT_EQ(QApplication::focusWidget(), page.searchField()->lineEdit());
  EXPECT_EQ(page.searchField()->lineEdit()->text(), code) << "every key of the code reached the search";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return entryDialog() != nullptr; })) << "the code opens its product's entry";
  enterQuantity(QStringLiteral("9"));
  ASSERT_TRUE(waitUntil([&] { return page.notifier().findMyLine(rice).has_value(); }));
  EXPECT_EQ(page.notifier().findMyLine(rice)->counted, 9);
  EXPECT_EQ(page.notifier().findMyLine(milk)->counted, 6) << "the focused row was counted instead";
}

// The review's rows are painted in the review's order with their texts; a
// click on a row's recount, or Enter or Space on the keyboard's row, asks for
// its recount as the row's button did, and a click beside it does nothing;
// the same lines read again keep the rows and the keyboard's row.
TEST_F(InventoryScreensTest, TheReviewsPaintedRowsShowTheLinesAndAskForARecount) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10, 40);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 3, 25);
  const qint64 rice = addProduct(QStringLiteral("Rice"), 6, 5);
  const qint64 count = newCount();
  save(count, milk, 8);
  save(count, tea, 5);
  save(count, rice, 6);
  InventoryCountScreen page(env, count);
  show(&page);
  page.showTab(1);
  ASSERT_TRUE(waitUntil([&] { return reviewRowsShown(page) == 3; }));
  settle();
  PaintedList* rows = reviewRows(page);
  const auto under = [](int expected, int counted) {
    return translate("inventoryExpected").replace(QStringLiteral("{n}"), QString::number(expected)) +
           QStringLiteral(" • ") +
           translate("inventoryCounted").replace(QStringLiteral("{n}"), QString::number(counted));
  };
  const QString who = QStringLiteral("Samir • Till A");
  const QStringList milkRow{QStringLiteral("Milk"), under(10, 8), who, QStringLiteral("\u200E-2"), formatMoney(-80)};
  EXPECT_EQ(rows->rowTexts(0), milkRow) << "the larger difference first";
  EXPECT_EQ(rows->rowTexts(1),
            (QStringList{QStringLiteral("Tea"), under(3, 5), who, QStringLiteral("\u200E+2"), formatMoney(50)}));
  EXPECT_EQ(rows->rowTexts(2), (QStringList{QStringLiteral("Rice"), under(6, 6), who, QStringLiteral("\u200E0")}));
  EXPECT_TRUE(grab(&page, QStringLiteral("inventory_review_rows_en")));

  // Read again with the same lines: the rows stay, and the keyboard's row.
  QSignalSpy resets(rows->model(), &QAbstractItemModel::modelReset);
  rows->setFocus();
  rows->setCurrentIndex(rows->model()->index(2, 0));
  page.reviewNotifier()->load();
  settle();
  EXPECT_EQ(resets.count(), 0) << "the rows were made again";
  EXPECT_EQ(rows->currentIndex().row(), 2);
  EXPECT_EQ(rows->rowTexts(0), milkRow);

  // A click beside the recount does nothing; on it, the recount is asked.
  const QRect teaRecount = page.reviewPanel()->recountArea(1);
  ASSERT_FALSE(teaRecount.isEmpty());
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->rowRect(1).center());
  settle();
  EXPECT_TRUE(infos.isEmpty());
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, teaRecount.center());
  ASSERT_TRUE(waitUntil([&] { return !infos.isEmpty(); }));
  settle();
  EXPECT_EQ(infos.value(0), translate("inventoryRecountRequested").replace(QStringLiteral("{name}"), "Tea"));
  EXPECT_TRUE(page.notifier().findMyLine(tea)->recount) << "the count's page read again";
  ASSERT_EQ(rows->rowKey(0), tea) << "a recount first";
  EXPECT_TRUE(rows->rowTexts(0).contains(translate("inventoryNeedsRecount")));
  EXPECT_TRUE(page.reviewPanel()->recountArea(0).isEmpty()) << "asked already";

  // Keys: Down to the milk's row, Enter; then the rice's row, Space.
  for (const auto& step : {std::pair{milk, Qt::Key_Return}, std::pair{rice, Qt::Key_Space}}) {
    const qint64 product = step.first;
    const Qt::Key key = step.second;
    rows->setFocus();
    rows->setCurrentIndex(rows->model()->index(0, 0));
    QTest::keyClick(rows, Qt::Key_Down);
    if (rows->rowKey(rows->currentIndex().row()) != product) QTest::keyClick(rows, Qt::Key_Down);
    ASSERT_EQ(rows->rowKey(rows->currentIndex().row()), product);
    QTest::keyClick(rows, key);
    ASSERT_TRUE(waitUntil([&] { return page.notifier().findMyLine(product)->recount; })) << product;
  }
  settle();
  EXPECT_EQ(infos.size(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(rows->rowTexts(r).contains(translate("inventoryNeedsRecount"))) << r;
  EXPECT_FALSE(anyRecountOffered(page));
}

TEST_F(InventoryScreensTest, CountFromTheProductDetailWithoutAnOpenCount) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  Product product;
  product.id = milk;
  product.name = QStringLiteral("Milk");
  QWidget host;
  show(&host);
  session = sessionOf(LocalUserRole::cashier);
  countProductFromDetail(env, product, &host);
  enterQuantity(QStringLiteral("6"));
  EXPECT_EQ(errors.value(0), translate("inventoryNoOpenCount"));
  EXPECT_EQ(rows("InventoryCount"), 0);

  session = sessionOf(LocalUserRole::owner);
  auto* section = new StockCardSection(env, product, &host);
  countProductFromDetail(env, product, &host);
  enterQuantity(QStringLiteral("6"));
  EXPECT_EQ(section->pending().state().lines.size(), 1) << "the detail's section lists the pending line";
  const auto counts = repo.listCounts(kOwner, 30, 0).valueOr({});
  ASSERT_EQ(counts.size(), 1);
  EXPECT_EQ(counts[0].scope, "products");
  EXPECT_EQ(counts[0].scopeIds, QList<qint64>{milk});
  EXPECT_EQ(infos.value(0),
            translate("inventoryProductCountSaved").replace("{n}", "6").replace("{number}", "B-I-2026-001"));
}

TEST_F(InventoryScreensTest, StockCardSectionShowsFiveRowsAndShowAllOnlyFromSix) {
  StockMovementLocalDataSource movements(db);
  const auto add = [&](qint64 id, qint64 quantity, const char* type, const char* refType) {
    StockMovementModel m;
    m.id = id;
    m.createdById = kOwner;
    m.productId = 9;
    m.type = QString::fromLatin1(type);
    m.quantity = quantity;
    m.refType = QString::fromLatin1(refType);
    m.refId = 4000 + id;
    m.stockBefore = 10;
    m.stockAfter = 10 + quantity;
    m.createdAt = m.updatedAt = QStringLiteral("2026-03-01T10:00:%1.000").arg(id, 2, 10, QLatin1Char('0'));
    ASSERT_EQ(movements.applyRemoteMovements({}, {m}).valueOr(0), 1);
  };
  add(1, 0, "inventory", "inventory");
  add(2, -3, "sale", "transaction");
  add(3, 5, "purchase", "purchase");
  add(4, 2, "saleReturn", "transaction");
  add(5, 1, "opening", "product");
  Product product;
  product.id = 9;
  product.name = QStringLiteral("Milk");
  {
    StockCardSection section(env, product);
    show(&section, 600, 700);
    EXPECT_FALSE(child(&section, QStringLiteral("showAll")));
    // Only rows of a sale or a return open their transaction.
    EXPECT_EQ(section.findChildren<AppButton*>(QStringLiteral("opensTransaction")).size(), 2);
    QTest::mouseClick(section.findChildren<AppButton*>(QStringLiteral("opensTransaction")).value(0), Qt::LeftButton);
    EXPECT_TRUE(pushed.value(0).startsWith("/transactions/transaction-detail/400"));
    QLabel* zero = nullptr;
    for (QLabel* q : section.findChildren<QLabel*>(QStringLiteral("quantity")))
      if (q->text().remove(QChar(0x200E)) == "0") zero = q;
    ASSERT_TRUE(zero) << "0 shows without a sign";
    EXPECT_EQ(zero->palette().color(QPalette::WindowText), activeTheme().scheme.error);
  }
  add(6, -1, "sale", "transaction");
  StockCardSection section(env, product);
  show(&section, 600, 700);
  EXPECT_TRUE(child(&section, QStringLiteral("showAll")));
  EXPECT_EQ(section.findChildren<QLabel*>(QStringLiteral("quantity")).size(), 5);
  grab(&section, QStringLiteral("inventory_stock_card_section_en"));
}

TEST_F(InventoryScreensTest, GrabsInArabicAndFrench) {
  const qint64 milk = addProduct(QString::fromUtf8("حليب"), 10, 40);
  const qint64 tea = addProduct(QStringLiteral("Thé vert"), 3, 25);
  const qint64 oil = addProduct(QString::fromUtf8("زيت"), 7, 300);
  const qint64 count = newCount();
  save(count, milk, 8);
  save(count, tea, 5);
  save(count, oil, 7);
  ASSERT_TRUE(repo.requestRecount(count, oil).isSuccess());
  StockMovementLocalDataSource movements(db, [this] { return actor; });
  movements.writeOpening(milk, QString::fromUtf8("حليب"), 10, kOwner);
  for (const char* lang : {"ar", "fr"}) {
    setLanguage(QString::fromLatin1(lang));
    InventoryCountsScreen list(env);
    show(&list, 1200, 700);
    EXPECT_TRUE(grab(&list, QStringLiteral("inventory_counts_%1").arg(lang)));
    InventoryCountScreen page(env, count);
    show(&page, 900, 700);
    EXPECT_TRUE(grab(&page, QStringLiteral("inventory_counting_%1").arg(lang)));
    page.showTab(1);
    settle();
    EXPECT_TRUE(grab(&page, QStringLiteral("inventory_review_%1").arg(lang)));
    page.openEntry(milk, QString::fromUtf8("حليب"));
    settle();
    ASSERT_TRUE(entryDialog());
    EXPECT_TRUE(grab(entryDialog(), QStringLiteral("inventory_entry_%1").arg(lang)));
    entryDialog()->reject();
    settle();
    StockCardScreen card(env, milk, QString::fromUtf8("حليب"));
    show(&card, 800, 500);
    EXPECT_TRUE(grab(&card, QStringLiteral("inventory_stock_card_%1").arg(lang)));
  }
}

}  // namespace
}  // namespace pos::test
