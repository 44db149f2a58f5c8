// Product labels: copies clamped, barcode limits per paper, the bytes of one
// label, and a series that stops at the first failed job.

#include <gtest/gtest.h>

#include "data/platform/preferences_store.h"
#include "documents/product_labels.h"

using namespace pos;

// Covers the path of a label from the typed number of copies to the printer. buildLabelJobs checks
// the barcode against the paper and returns one byte array per copy, and printBarcodeLabels hands
// such jobs to a sink one at a time, going on only after a success. No printer is needed, because
// the bytes are compared directly and the sink is a lambda.
TEST(ProductLabels, CopiesAreClamped) {
  EXPECT_EQ(labelCopiesFromText(QStringLiteral("0")), 1);
  EXPECT_EQ(labelCopiesFromText(QStringLiteral("999")), 200);
  EXPECT_EQ(labelCopiesFromText(QStringLiteral("")), 1);
  EXPECT_EQ(labelCopiesFromText(QStringLiteral("abc")), 1);
  EXPECT_EQ(labelCopiesFromText(QStringLiteral(" 12 ")), 12);
  // The job builder applies the limit of 200 itself, so a caller that does not go through the text
  // parser is held to it as well.
  EXPECT_EQ(buildLabelJobs(PaperSize::mm80, QStringLiteral("123"), 999, {}, 0, false).data().size(), 200);
}

TEST(ProductLabels, BarcodeLimitsPerPaper) {
  struct Case {
    PaperSize paper;
    const char* barcode;
    const char* error;  // empty: accepted
  };
  // The length limit depends on the paper: 58 mm takes 13 characters but not 14, while 80 mm takes
  // 14. Spaces alone count as no barcode, and a letter outside ASCII is refused whatever the
  // length.
  const Case cases[] = {
      {PaperSize::mm58, "1234567890123", ""},
      {PaperSize::mm58, "12345678901234", "labelBarcodeTooLong"},
      {PaperSize::mm80, "12345678901234", ""},
      {PaperSize::mm58, "   ", "labelNoBarcode"},
      {PaperSize::mm58, "caf\xC3\xA9", "labelBarcodeInvalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barcode);
    auto r = buildLabelJobs(c.paper, QString::fromUtf8(c.barcode), 1, QStringLiteral("X"), 10, true);
    if (*c.error) {
      ASSERT_TRUE(r.isFailure());
      EXPECT_EQ(r.error().message, QLatin1String(c.error));
    } else {
      EXPECT_TRUE(r.isSuccess());
    }
  }
}

TEST(ProductLabels, BytesOfOneLabel) {
  // 13 digits on 58 mm: module width 2.
  auto r = buildLabelJobs(PaperSize::mm58, QStringLiteral("6130000000017"), 1, QStringLiteral("Lait"), 1200, true);
  ASSERT_TRUE(r.isSuccess());
  const QByteArray label = r.data().first();
  // The 0F just before the data is its length, 15: the two characters {B plus 13 digits. A barcode
  // of another length needs another value there.
  const QByteArray barcode = QByteArray::fromHex("1B61011D48021D66001D68501D77021D6B490F") + "{B6130000000017" + "\n";
  const QByteArray init("\x1B\x40", 2);
  ASSERT_TRUE(label.startsWith(init));
  const int at = label.indexOf(barcode);
  // The reset command takes the first two bytes, so a position above 2 means that something is
  // printed ahead of the barcode.
  ASSERT_GT(at, 2) << "name line comes before the barcode";
  EXPECT_TRUE(label.mid(2, at - 2).contains("Lait"));
  // After the barcode the printer is reset again, so the barcode's settings do not carry over into
  // the price.
  const QByteArray tail = label.mid(at + barcode.size());
  ASSERT_TRUE(tail.startsWith(init));
  EXPECT_TRUE(tail.contains("1 200 DA"));
  EXPECT_TRUE(tail.contains(QByteArray::fromHex("1D2111"))) << "double width and height";
  EXPECT_TRUE(tail.endsWith(QByteArray::fromHex("1B6402") + QByteArray::fromHex("0A1D5630")));

  auto plain = buildLabelJobs(PaperSize::mm80, QStringLiteral("6130000000017"), 1, QString(), 1200, false);
  const QByteArray p = plain.data().first();
  EXPECT_TRUE(p.contains(QByteArray::fromHex("1D7703"))) << "module width 3 on 80 mm";
  // The line feed is searched from the barcode data onwards, so an earlier one cannot match.
  // Without a price, only the reset and the closing bytes may follow.
  EXPECT_EQ(p.mid(p.indexOf("\n", p.indexOf("{B")) + 1), init + QByteArray::fromHex("1B64020A1D5630"));
}

TEST(ProductLabels, SeriesStopsAtTheFirstFailure) {
  InMemoryPreferences prefs;
  int sent = 0;
  std::optional<Result<Unit>> outcome;
  // The sink calls back before it returns, so the whole series is over when printBarcodeLabels
  // returns and the outcome can be read at once.
  const LabelSink failingThird = [&](const QByteArray&, std::function<void(Result<Unit>)> done) {
    ++sent;
    done(sent == 3 ? Result<Unit>(Failure(QStringLiteral("printer offline"))) : Success());
  };
  printBarcodeLabels(prefs, failingThird, QStringLiteral("123"), 5, QStringLiteral("X"), 10, true,
                     [&](Result<Unit> r) { outcome = r; });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->isFailure());
  EXPECT_EQ(outcome->error().message, QStringLiteral("printer offline"));
  // Five copies were asked for; the third fails, so the fourth and fifth are never sent.
  EXPECT_EQ(sent, 3);

  outcome.reset();
  printBarcodeLabels(prefs, failingThird, QStringLiteral("caf\u00E9"), 5, QStringLiteral("X"), 10, true,
                     [&](Result<Unit> r) { outcome = r; });
  ASSERT_TRUE(outcome->isFailure());
  // buildLabelJobs reports the bare key, as the table above expects. The printing function has to
  // replace it with wording for the user.
  EXPECT_NE(outcome->error().message, QStringLiteral("labelBarcodeInvalid")) << "shown translated";
}
