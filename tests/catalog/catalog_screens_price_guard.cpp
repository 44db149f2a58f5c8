#include "catalog_screens_fixture.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "catalog/price_guard.h"
#include "catalog/screens/price_guard_dialog.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/painted_list.h"
#include "support/screen_support.h"
#include "support/test_main.h"

namespace pos::test {
namespace {

// What a sheet import flags: a price ten times the stored one, per row.
QList<PriceIssue> flaggedRows(int n) {
  QList<PriceIssue> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    PriceIssue issue;
    issue.kind = i % 3 == 2 ? PriceIssueKind::belowCost : PriceIssueKind::tooHigh;
    issue.field = i % 3 == 2 ? PriceField::salePrice : PriceField::purchasePrice;
    issue.value = 100000 + i;
    issue.reference = 10000;
    issue.label = translate(QStringLiteral("rowNumber")) + QLatin1Char(' ') + QString::number(i + 2) +
                  QStringLiteral(" · Produit %1").arg(i + 1);
    out << issue;
  }
  return out;
}

class PriceGuardDialogTest : public CatalogScreensFixture {
 protected:
  // Opens the dialog from the event loop, as the import does, and returns it once shown.
  PriceGuardDialog* open(const QList<PriceIssue>& issues, bool canConfirm) {
    answer.reset();
    QTimer::singleShot(0, qApp, [this, issues, canConfirm] {
      askPriceGuard(nullptr, issues, canConfirm, [this](bool goOn) { answer = goOn; });
    });
    return qobject_cast<PriceGuardDialog*>(shownDialog());
  }

  std::optional<bool> answer;
};

struct Reply {
  const char* name;
  bool canConfirm;
  bool confirm;  // else Fix
};

// Twenty thousand flagged prices: the dialog opens with the widgets of a
// short one, scrolls to the last row, and answers, the event loop turning
// all along.
TEST_F(PriceGuardDialogTest, TwentyThousandRowsOpenScrollAndAnswerWithoutHoldingTheWindow) {
  setLanguage(QStringLiteral("fr"));
  constexpr int kRows = 20000;
  const QList<PriceIssue> many = flaggedRows(kRows);
  const QList<PriceIssue> few = flaggedRows(3);
  for (const Reply r : {Reply{"confirmed", true, true}, Reply{"fixed", true, false}, Reply{"ownerOnly", false, false}}) {
    SCOPED_TRACE(r.name);
    PriceGuardDialog* small = open(few, r.canConfirm);
    ASSERT_TRUE(small);
    const qsizetype smallWidgets = small->findChildren<QWidget*>().size();
    small->fixButton()->click();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    runPosted();

    // The UI thread's clock: the longest wait between two ticks.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();

    PriceGuardDialog* d = open(many, r.canConfirm);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->findChildren<QWidget*>().size(), smallWidgets) << "no widget per row";
    PaintedList* list = d->issueList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->rowCount(), kRows);
    EXPECT_EQ(d->confirmButton() != nullptr, r.canConfirm);
    auto* note = d->findChild<QLabel*>(QStringLiteral("ownerOnly"));
    EXPECT_EQ(note != nullptr && note->isVisible(), !r.canConfirm);

    // Down to the last row, a page at a time and then at once, as a person scrolls.
    list->setFocus();
    for (int i = 0; i < 5; ++i) QTest::keyClick(list, Qt::Key_PageDown);
    QTest::keyClick(list, Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] { return list->viewport()->rect().intersects(list->rowRect(kRows - 1)); }));
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    const QStringList last = list->rowTexts(kRows - 1);
    ASSERT_EQ(last.size(), 3);
    EXPECT_TRUE(last[0].endsWith(QStringLiteral("Produit 20000"))) << last[0].toStdString();
    EXPECT_TRUE(last[1].contains(translate(QStringLiteral("purchaseCost")))) << last[1].toStdString();
    settle();

    if (r.confirm) {
      d->confirmButton()->click();
    } else {
      d->fixButton()->click();
    }
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, r.confirm);
    runPosted();
    ticker.stop();
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kLongestAllowedGap = 1000;
#else
    constexpr qint64 kLongestAllowedGap = 250;
#endif
    RecordProperty(std::string("longestGapMs_") + r.name, int(longestGap));
    EXPECT_LE(longestGap, kLongestAllowedGap) << "the UI thread was held for " << longestGap << " ms";
  }
}

// Each row shows its label, the field with its amount and what it was
// compared with, in the language and direction of the interface.
TEST_F(PriceGuardDialogTest, RowsShowTheLabelTheAmountAndTheComparison) {
  for (const QString& lang : {QStringLiteral("fr"), QStringLiteral("ar")}) {
    setLanguage(lang);
    for (const int n : {3, 20000}) {
      const QList<PriceIssue> issues = flaggedRows(n);
      PriceGuardDialog* d = open(issues, true);
      ASSERT_TRUE(d);
      PaintedList* list = d->issueList();
      const QStringList first = list->rowTexts(0);
      ASSERT_EQ(first.size(), 3);
      EXPECT_EQ(first[0], *issues[0].label);
      EXPECT_TRUE(first[1].contains(translate(QStringLiteral("purchaseCost"))));
      EXPECT_TRUE(first[1].contains(formatMoney(issues[0].value))) << first[1].toStdString();
      const TranslateFn tr = [](const QString& k) { return translate(k); };
      EXPECT_EQ(first[2], priceIssueText(tr, issues[0], [](qint64 a) { return formatMoney(a); }));
      EXPECT_EQ(list->layoutDirection(), lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
      EXPECT_TRUE(showsText(d, translate(QStringLiteral("priceGuardConfirm"))) ||
                  showsText(d, d->confirmButton()->text()));
      if (n > 3) list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
      settle();
      grab(d, QStringLiteral("price_guard_%1_rows_%2").arg(n).arg(lang));
      d->fixButton()->click();
      ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
      runPosted();
    }
  }
}

// French puts a space before "?" and ":": a non-breaking one, so that the
// mark never wraps onto a line of its own. Each text of the check, and a
// dialog whose comparisons end at many widths around the row's, to look at.
TEST_F(PriceGuardDialogTest, FrenchMarksStayOnTheLineOfTheWordBefore) {
  setLanguage(QStringLiteral("fr"));
  const TranslateFn tr = [](const QString& k) { return translate(k); };
  const auto money = [](qint64 a) { return formatMoney(a); };
  const auto loneMark = [](const QString& word) {
    return !word.isEmpty() && std::all_of(word.cbegin(), word.cend(), [](QChar c) { return c.isPunct(); });
  };
  const PriceIssueKind kinds[] = {PriceIssueKind::tooHigh,       PriceIssueKind::tooLow,
                                  PriceIssueKind::belowCost,     PriceIssueKind::costAboveSale,
                                  PriceIssueKind::aboveRetail,   PriceIssueKind::zero,
                                  PriceIssueKind::receivedTooHigh};
  QList<PriceIssue> issues;
  for (const PriceIssueKind kind : kinds) {
    const QString text = priceIssueText(tr, PriceIssue{kind, PriceField::salePrice, 120000, 12000, {}}, money);
    // The row's wrapping and the labels' both break at plain spaces only.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
      EXPECT_FALSE(loneMark(word)) << text.toStdString();
    // References of every length: some comparison ends right at the row's edge.
    for (qint64 reference = 7; reference < 100000000; reference = reference * 10 + 3)
      issues << PriceIssue{kind, PriceField::salePrice, reference * 11, reference, {}};
  }
  PriceGuardDialog* d = open(issues, true);
  ASSERT_TRUE(d);
  PaintedList* list = d->issueList();
  grab(d, QStringLiteral("price_guard_fr_marks"));
  // Down to the comparisons with a colon.
  const int belowCost = int(issues.size() / std::size(kinds)) * 2;
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + list->rowRect(belowCost).top());
  grab(d, QStringLiteral("price_guard_fr_marks_colon"));
  d->fixButton()->click();
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  runPosted();
}

}  // namespace
}  // namespace pos::test
