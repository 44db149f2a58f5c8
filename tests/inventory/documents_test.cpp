// The count receipt's bytes and the A4 PDF in Arabic and French.

#include "inventory_fixture.h"

#include <QFile>

#include "inventory/inventory_documents.h"
#include "support/test_main.h"

namespace pos::test {
namespace {

// Builds the printed forms of a count from a real stored count and its review, then checks the
// output by its raw bytes. The sample helper saves three lines and flags one, and both the receipt
// and the PDF tests start from it. The naming test needs no store data and works on a count filled
// in by hand.
class InventoryDocumentsTest : public InventoryFixture {
 protected:
  // An open count with a shortage, a surplus and a line to recount.
  std::pair<InventoryCount, CountReview> sample(const QString& milkName) {
    const qint64 milk = addProduct(milkName, 10, 40);
    const qint64 tea = addProduct(QStringLiteral("Tea"), 3, 25);
    const qint64 oil = addProduct(QStringLiteral("Oil"), 7, 300);
    const qint64 count = newCount();
    save(count, milk, 8);
    save(count, tea, 5);
    save(count, oil, 7);
    // Flagged after the saves, since the flag needs an existing line and a new save of that line
    // would clear it.
    EXPECT_TRUE(repo.requestRecount(count, oil).isSuccess());
    return {*repo.getCount(count).valueOr(std::nullopt), *repo.getCountReview(count).valueOr(std::nullopt)};
  }
};

TEST_F(InventoryDocumentsTest, ReceiptOfAnOpenCountIsADraftWithQuestionMarksAndEndsWithFeedAndCut) {
  const auto [count, review] = sample(QStringLiteral("Milk"));
  const QByteArray bytes = buildInventoryReceipt(PaperSize::mm80, count, review, {QStringLiteral("Shop"), {}},
                                                 ReceiptTexts(QStringLiteral("en")), QDateTime::currentDateTime());
  EXPECT_TRUE(bytes.endsWith(QByteArray::fromHex("1b64030a0a1d5630")));
  EXPECT_TRUE(bytes.contains(ReceiptTexts(QStringLiteral("en")).text(QStringLiteral("inventoryDraft")).toLatin1()));
  // Oil was counted as 7 and matches its stock, yet the flag hides that figure. Milk prints 10 >
  // 8, and +2 is the tea surplus, 5 against 3.
  EXPECT_TRUE(bytes.contains("  7 > ?")) << "the recount line shows ? for counted";
  EXPECT_TRUE(bytes.contains("  10 > 8"));
  EXPECT_TRUE(bytes.contains("+2"));
}

// Without a number the job name falls back to the row id; once a number is set it takes the id's
// place.
TEST_F(InventoryDocumentsTest, JobNameAndTitleFollowTheNumber) {
  InventoryCount c;
  c.id = 42;
  EXPECT_EQ(inventoryDocumentJobName(c), QStringLiteral("inventaire_42"));
  c.number = QStringLiteral("B-I-2026-003");
  EXPECT_EQ(inventoryDocumentJobName(c), QStringLiteral("inventaire_B-I-2026-003"));
  const ReceiptTexts en(QStringLiteral("en"));
  EXPECT_TRUE(inventoryDocumentTitle(c, en).endsWith(QStringLiteral(" B-I-2026-003")));
  c.opening = true;
  EXPECT_TRUE(inventoryDocumentTitle(c, en).startsWith(en.text(QStringLiteral("openingInventory"))));
}

TEST_F(InventoryDocumentsTest, PdfsInArabicAndFrenchAreWrittenForLooking) {
  const auto [count, review] = sample(QString::fromUtf8("حليب كامل الدسم"));
  for (const char* lang : {"ar", "fr"}) {
    const QByteArray pdf =
        buildInventoryPdf(count, review, {QStringLiteral("Épicerie du Centre"), QStringLiteral("Alger")},
                          ReceiptTexts(QString::fromLatin1(lang)), QDateTime::currentDateTime());
    // Just the file signature is checked here. The layout is left to the eye, so each language
    // gets its own file.
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    QFile out(artifactsDir() + QStringLiteral("/inventory_count_%1.pdf").arg(lang));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf);
  }
}

}  // namespace
}  // namespace pos::test
