// The question after a sale with print: the receipt as it prints, small
// receipt or A4 (the suggested one filled), share that keeps the dialog open,
// and the plain text sent with a shared picture.

#include <gtest/gtest.h>
#include <QApplication>
#include <QTimer>

#include "printing/screens/receipt_view.h"
#include "sales/screens/till_printing.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "support/screen_support.h"

namespace pos::test {
namespace {

// Checks the question asked after a sale: which paper it suggests, which choice it returns, and
// the plain text made for sharing. The sales are built in memory, without a database, then turned
// into the preview data that the dialog draws. The number of lines drives the suggestion, while
// the gap between total and received amount drives the share text. The total is not computed here:
// a line is worth 2 x 150 = 300, so callers pass 300 per line to keep the two in agreement.
Transaction saleOfLines(int lines, qint64 total, qint64 received) {
  Transaction t;
  t.id = 77;
  t.receiptNumber = QStringLiteral("1226-0042");
  t.paymentMethod = received < total ? QStringLiteral("debt") : QStringLiteral("cash");
  t.createdAt = QStringLiteral("2026-03-05T09:07:31.000");
  t.totalAmount = total;
  t.receivedAmount = received;
  QList<OrderedProduct> ordered;
  for (int i = 0; i < lines; ++i) {
    OrderedProduct l;
    l.productId = i + 1;
    l.name = QStringLiteral("Produit %1").arg(i + 1);
    l.quantity = 2;
    l.price = 150;
    ordered << l;
  }
  t.orderedProducts = ordered;
  return t;
}

ReceiptViewData previewOf(const Transaction& t) {
  return ReceiptViewData::fromSale(receiptSaleOf(t), ReceiptTexts(QStringLiteral("fr")), ReceiptStoreInfo{});
}

// Gives null when no AppButton below root has this object name, so renaming a button in the dialog
// breaks these tests.
AppButton* buttonNamed(QWidget* root, const char* name) {
  return root->findChild<AppButton*>(QString::fromLatin1(name));
}

TEST(ReceiptChoice, MoreThanFiveLinesSuggestsA4) {
  // Five and six lines sit on either side of the limit; a sale with no lines also falls on the
  // small receipt.
  EXPECT_EQ(suggestedReceiptChoice(saleOfLines(5, 1500, 1500)), ReceiptChoice::thermal);
  EXPECT_EQ(suggestedReceiptChoice(saleOfLines(6, 1800, 1800)), ReceiptChoice::a4);
  EXPECT_EQ(suggestedReceiptChoice(saleOfLines(0, 0, 0)), ReceiptChoice::thermal);
}

// The suggested tile is the filled one; both stay enabled; Share keeps the
// dialog open; a tile pressed afterwards still gives its choice.
TEST(ReceiptChoice, TheDialogHighlightsTheSuggestionAndSharesWithoutClosing) {
  for (const int lines : {5, 6}) {
    const Transaction sale = saleOfLines(lines, lines * 300, lines * 300);
    int shared = 0;
    // The callback counts into a local declared before the dialog, so the counter outlives the
    // callback that refers to it. It gets a plain QWidget, and the cast proves that the view
    // handed over is the receipt itself.
    ReceiptChoiceDialog dialog(previewOf(sale), suggestedReceiptChoice(sale), [&](QWidget& view) {
      EXPECT_TRUE(dynamic_cast<ReceiptView*>(&view));
      ++shared;
    });
    dialog.show();
    settle();
    AppButton* thermal = buttonNamed(&dialog, "receipt-choice-thermal");
    AppButton* a4 = buttonNamed(&dialog, "receipt-choice-a4");
    ASSERT_TRUE(thermal && a4);
    EXPECT_TRUE(thermal->isEnabled() && a4->isEnabled());
    // Exactly one tile may be marked: with 5 lines the small receipt, with 6 the A4. An unset
    // property reads as false, so a missing mark fails here too.
    EXPECT_EQ(thermal->property("selected").toBool(), lines == 5) << lines;
    EXPECT_EQ(a4->property("selected").toBool(), lines == 6) << lines;
    EXPECT_TRUE(dialog.findChild<ReceiptView*>(QStringLiteral("receipt-choice-preview")));
    if (lines == 6) grab(&dialog, QStringLiteral("receipt_choice_a4_suggested"));

    buttonNamed(&dialog, "receipt-choice-share")->click();
    EXPECT_EQ(shared, 1);
    EXPECT_TRUE(dialog.isVisible());
    (lines == 5 ? a4 : thermal)->click();  // the other tile may be pressed too
    EXPECT_FALSE(dialog.isVisible());
    // The result is the tile pressed, not the one suggested: with 5 lines the small receipt is
    // suggested, A4 is pressed, and A4 comes back.
    EXPECT_EQ(dialog.choice(), lines == 5 ? ReceiptChoice::a4 : ReceiptChoice::thermal);
  }
}

TEST(ReceiptChoice, CancelOrCloseGiveNoChoice) {
  for (const char* name : {"receipt-choice-cancel", "receipt-choice-close"}) {
    const Transaction sale = saleOfLines(2, 600, 600);
    // The share callback can be empty because this test never presses Share.
    ReceiptChoiceDialog dialog(previewOf(sale), ReceiptChoice::thermal, {});
    dialog.show();
    settle();
    auto* closer = dialog.findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(closer) << name;
    closer->click();
    EXPECT_FALSE(dialog.isVisible()) << name;
    // The suggestion passed to the dialog must not leak out as an answer: leaving without pressing
    // a tile gives an empty optional, which callers can tell from a real choice.
    EXPECT_FALSE(dialog.choice().has_value()) << name;
  }
}

TEST(ReceiptChoice, ShareTextFollowsThePaymentAndNamesTheTill) {
  const Transaction paid = saleOfLines(1, 300, 300);
  // An empty till name makes the first line fall back to the translated cash register title.
  const QString text = buildReceiptShareText(paid, QString());
  const QStringList lines = text.split(QLatin1Char('\n'));
  EXPECT_EQ(lines.value(0), translate(QStringLiteral("cashRegister")));
  EXPECT_EQ(lines.value(1), translate(QStringLiteral("saleReceipt")));
  // The stored time 2026-03-05T09:07:31.000 is shown day first and without its seconds.
  EXPECT_EQ(lines.value(2), translate(QStringLiteral("date")) + QStringLiteral(": 05/03/2026 09:07"));
  EXPECT_EQ(lines.value(3), QString(30, QLatin1Char('-')));
  EXPECT_TRUE(text.contains(translate(QStringLiteral("transactionNumber")) + QStringLiteral(": #1226-0042")));
  EXPECT_TRUE(
      text.contains(QStringLiteral("Produit 1 | 2 x ") + formatMoney(150) + QStringLiteral(" | ") + formatMoney(300)));
  EXPECT_FALSE(text.contains(translate(QStringLiteral("remaining"))));
  EXPECT_FALSE(text.contains(translate(QStringLiteral("extraPaymentAdded"))));

  // The spaces around the name are trimmed before it becomes the title. Receiving 100 of 300 makes
  // the sale a debt with 200 remaining.
  const QString owed = buildReceiptShareText(saleOfLines(1, 300, 100), QStringLiteral(" Sara "));
  EXPECT_TRUE(owed.startsWith(QStringLiteral("Sara\n")));
  EXPECT_TRUE(
      owed.contains(translate(QStringLiteral("payment")) + QStringLiteral(": ") + translate(QStringLiteral("debt"))));
  EXPECT_TRUE(owed.contains(translate(QStringLiteral("remaining")) + QStringLiteral(": ") + formatMoney(200)));
  // Receiving 500 for 300 reports the 200 above the total as an extra payment.
  const QString extra = buildReceiptShareText(saleOfLines(1, 300, 500), QString());
  EXPECT_TRUE(extra.contains(translate(QStringLiteral("extraPaymentAdded")) + QStringLiteral(": ") + formatMoney(200)));
}

}  // namespace
}  // namespace pos::test
