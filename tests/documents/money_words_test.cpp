// Money of documents: taxes and stamp duty in hundredths, printed money,
// amounts in words, customer codes and the receipt wording.

#include <gtest/gtest.h>

#include <QSet>

#include "data/platform/preferences_store.h"
#include "documents/amount_in_words.h"
#include "documents/document_parties.h"
#include "documents/document_totals.h"
#include "printing/receipt_texts.h"

using namespace pos;

namespace {

// Holds tables of expected results for the calculations and texts printed on documents. Units
// matter throughout: prices, sale totals and the stamp cap are whole dinars, while computed
// totals, the stamp duty and the amounts to spell are hundredths. The two small helpers build tax
// settings, which then go through computeDocumentTotals or computeStampDuty. The later tests check
// how amounts are formatted and spelled, and how store and customer data are cleaned before
// printing.
TaxSettings vat(qint64 rate) {
  TaxSettings s;
  s.vatRate = rate;
  return s;
}

// Goes through the real parser, so the rate and the cap are read from text just as profile values
// are. Leaving out the cap means the duty has no upper limit.
TaxSettings stamp(const char* percent, std::optional<QString> cap = std::nullopt) {
  return parseTaxSettings(19, true, QString::fromUtf8(percent), cap, std::nullopt);
}

// Thousands are separated by a no-break space, which looks like a plain space but does not compare
// equal to one. The space before the currency is a plain one.
const QString kNbsp = QString(QChar(0x00A0));

}  // namespace

TEST(DocumentTotals, VatTable) {
  struct Case {
    qint64 rate, price, qty, total;
    qint64 unitHt, lineHt, totalHt, vatAmount, ttc;
  };
  // The second row traced: 100 DA gives 10000 * 100 / 119 = 8403.4, so 8403, and the line gives
  // 10000 * 300 / 119 = 25210.1, so 25210. VAT is the rest, 30000 - 25210 = 4790.
  const Case cases[] = {
      {19, 119, 1, 119, 10000, 10000, 10000, 1900, 11900},
      {19, 100, 3, 300, 8403, 25210, 25210, 4790, 30000},
      // A sale total that differs from the lines: HT from the total, lines unchanged.
      {19, 100, 3, 250, 8403, 25210, 21008, 3992, 25000},
      {0, 100, 3, 300, 10000, 30000, 30000, 0, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " total " << c.total);
    // Payment by bank carries no stamp duty, so only the VAT is at work in these rows.
    const DocumentTotals t = computeDocumentTotals({{c.price, c.qty}}, QStringLiteral("bank"), vat(c.rate), c.total);
    ASSERT_EQ(t.lines.size(), 1);
    EXPECT_EQ(t.lines[0].unitPriceHt, c.unitHt);
    EXPECT_EQ(t.lines[0].lineTotalHt, c.lineHt);
    EXPECT_EQ(t.totalHt, c.totalHt);
    EXPECT_EQ(t.vatAmount, c.vatAmount);
    EXPECT_EQ(t.totalTtc, c.ttc);
    // The two printed parts must add up to the printed total without a centime left over, as in
    // 21008 + 3992 = 25000.
    EXPECT_EQ(t.totalHt + t.vatAmount, t.totalTtc);
  }
}

TEST(DocumentTotals, LineTotalRoundedOnceFromExactProduct) {
  // 7 x round(10000*10/119)=840.34 would give 5882; the exact 70 DA gives 5882.35 -> 5882,
  // while 13 pieces: 13*840=10920 vs round(130*10000/119)=10924.
  const DocumentTotals t = computeDocumentTotals({{10, 13}}, QStringLiteral("cash"), vat(19), 130);
  EXPECT_EQ(t.lines[0].unitPriceHt, 840);
  EXPECT_EQ(t.lines[0].lineTotalHt, 10924);
}

TEST(DocumentTotals, StampDuty) {
  struct Case {
    const char* percent;
    // The cap is text in whole dinars, whereas the total and the expected duty are hundredths: a
    // cap of 2500 allows 250000. A missing, zero, negative or unreadable cap means no limit, but
    // an unreadable rate means no duty.
    std::optional<QString> cap;
    const char* payment;
    qint64 ttc, expected;
  };
  // The comma row traced: 1.5 % of 1000 DA is 15 DA, or 1500. The duty comes out in whole dinars,
  // so the expected values are multiples of 100.
  const Case cases[] = {
      {"1", std::nullopt, "cash", 25000, 300},                    // 2.5 DA rounds half away -> 3 DA
      {"1", std::nullopt, "cash", 123456, 1200},                  // 12.3456 -> 12
      {"1", QStringLiteral("2500"), "cash", 1000000000, 250000},  // 100000 DA capped at 2500
      {"1,5", std::nullopt, "cash", 100000, 1500},                // comma read as a point
      {"1", QStringLiteral("0"), "cash", 1000000000, 10000000},   // 0 means no cap
      {"1", QStringLiteral("-4"), "cash", 1000000000, 10000000},
      {"1", QStringLiteral("abc"), "cash", 1000000000, 10000000},
      {"1", std::nullopt, "debt", 25000, 0},
      {"1", std::nullopt, "bank", 25000, 0},
      {"1", std::nullopt, "Cash", 25000, 0},  // exact method only
      {"0", std::nullopt, "cash", 25000, 0},
      {"x", std::nullopt, "cash", 25000, 0},
      {"150", std::nullopt, "cash", 10000, 10000},  // rate clamped to 100 %
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.percent << " " << c.payment << " " << c.ttc);
    EXPECT_EQ(computeStampDuty(c.ttc, QString::fromLatin1(c.payment), stamp(c.percent, c.cap)), c.expected);
  }
  // Rate and payment would give a duty of 300 here, so the 0 comes from the switch alone.
  TaxSettings off = stamp("1");
  off.stampEnabled = false;
  EXPECT_EQ(computeStampDuty(25000, QStringLiteral("cash"), off), 0);
}

TEST(DocumentTotals, NetToPayAddsStampOnCashOnly) {
  const TaxSettings s = stamp("1");
  const DocumentTotals cash = computeDocumentTotals({{250, 1}}, QStringLiteral("cash"), s, 250);
  EXPECT_EQ(cash.stampDuty, 300);
  // The duty is added after tax: 25000 for the goods plus 300 for the stamp. The debt sale below
  // has the same goods and stays at 25000.
  EXPECT_EQ(cash.netToPay(), 25300);
  const DocumentTotals debt = computeDocumentTotals({{250, 1}}, QStringLiteral("debt"), s, 250);
  EXPECT_EQ(debt.netToPay(), 25000);
}

TEST(DocumentTotals, TaxSettingsFromProfileTexts) {
  // Negative rates become 0 and a cap of 2500.5 is rounded to 2501 whole dinars. The two missing
  // switches fall to opposite defaults: stamp duty off, sale date shown.
  const TaxSettings s =
      parseTaxSettings(-5, std::nullopt, QStringLiteral(" -3 "), QStringLiteral("2500.5"), std::nullopt);
  EXPECT_EQ(s.vatRate, 0);
  EXPECT_FALSE(s.stampEnabled);
  EXPECT_EQ(s.stampRateMicro, 0);
  EXPECT_EQ(s.stampMax, 2501);
  EXPECT_TRUE(s.showSaleDate);
}

TEST(DocumentTotals, PackBreakdown) {
  const ReceiptTexts fr(QStringLiteral("fr"));
  // 27 pieces in cartons of 12 are 2 cartons and 3 pieces. A remainder of zero is left out, and a
  // quantity below one carton, or a line not sold by the carton, gives no text at all.
  EXPECT_EQ(packBreakdownText(true, 12, 27, fr), QStringLiteral("2 ctn + 3 pcs"));
  EXPECT_EQ(packBreakdownText(true, 12, 24, fr), QStringLiteral("2 ctn"));
  EXPECT_EQ(packBreakdownText(true, 12, 11, fr), std::nullopt);
  EXPECT_EQ(packBreakdownText(false, 12, 27, fr), std::nullopt);
}

TEST(DocumentMoney, MoneyFormats) {
  const ReceiptTexts fr(QStringLiteral("fr")), ar(QStringLiteral("ar"));
  // formatMoneyHundredths takes centimes and prints two decimals, whereas formatMoney takes whole
  // dinars and prints none. Mixing them up makes an amount wrong by a factor of 100.
  EXPECT_EQ(fr.formatMoneyHundredths(123456), QStringLiteral("1") + kNbsp + QStringLiteral("234,56 DA"));
  EXPECT_EQ(fr.formatMoney(1234567),
            QStringLiteral("1") + kNbsp + QStringLiteral("234") + kNbsp + QStringLiteral("567 DA"));
  EXPECT_EQ(fr.formatMoney(0), QStringLiteral("0 DA"));
  EXPECT_EQ(fr.formatMoney(-1500), QStringLiteral("-1") + kNbsp + QStringLiteral("500 DA"));
  // The whole part is 0, which has no sign of its own, so the minus must be taken from the full
  // amount.
  EXPECT_EQ(fr.formatMoneyHundredths(-5), QStringLiteral("-0,05 DA"));
  // In Arabic the currency sign changes while the digits stay as they are.
  EXPECT_EQ(ar.formatMoney(12), QStringLiteral("12 ") + QString::fromUtf8("دج"));
}

TEST(AmountInWords, Table) {
  struct Case {
    // Amounts are hundredths, so 2150 is 21 dinars and 50 centimes. Centimes are left out when
    // they are zero, but the dinars are named even at zero. A negative amount is spelled without
    // its sign.
    qint64 amount;
    const char* lang;
    const char* expected;
  };
  // The French rows guard the agreement rules. "Cents" and "quatre-vingts" lose their s before
  // another number word, as in "deux cent un" and "quatre-vingt mille". "Million" takes "de" only
  // when nothing follows it. The Arabic rows cover the dual forms, the plural for 3 to 10 thousand
  // and the singular from 11 on.
  const Case cases[] = {
      {100, "en", "One Algerian dinar"},
      {100, "fr", "Un dinar algérien"},
      {2150, "en", "Twenty-one Algerian dinars and fifty centimes"},
      {2150, "fr", "Vingt et un dinars algériens et cinquante centimes"},
      {123401, "en", "One thousand two hundred thirty-four Algerian dinars and one centime"},
      {75, "en", "Zero Algerian dinars and seventy-five centimes"},
      {75, "fr", "Zéro dinar algérien et soixante-quinze centimes"},
      {0, "en", "Zero Algerian dinars"},
      {0, "fr", "Zéro dinar algérien"},
      {0, "ar", "صفر دينار جزائري"},
      {7100, "fr", "Soixante et onze dinars algériens"},
      {8000, "fr", "Quatre-vingts dinars algériens"},
      {8000000, "fr", "Quatre-vingt mille dinars algériens"},
      {20000, "fr", "Deux cents dinars algériens"},
      {20100, "fr", "Deux cent un dinars algériens"},
      {20000000, "fr", "Deux cent mille dinars algériens"},
      {100000000, "fr", "Un million de dinars algériens"},
      {150000000, "fr", "Un million cinq cent mille dinars algériens"},
      {8080, "fr", "Quatre-vingts dinars algériens et quatre-vingts centimes"},
      {9700, "fr", "Quatre-vingt-dix-sept dinars algériens"},
      {250000, "ar", "ألفان وخمسمائة دينار جزائري"},
      {300000, "ar", "ثلاثة آلاف دينار جزائري"},
      {1100000, "ar", "أحد عشر ألف دينار جزائري"},
      {1250, "ar", "اثنا عشر دينار جزائري وخمسون سنتيم"},
      {2500, "ar", "خمسة وعشرون دينار جزائري"},
      {8100, "fr", "Quatre-vingt-un dinars algériens"},
      {9100, "fr", "Quatre-vingt-onze dinars algériens"},
      {100000, "fr", "Mille dinars algériens"},
      {100100, "fr", "Mille un dinars algériens"},
      {200000, "fr", "Deux mille dinars algériens"},
      {123456789, "fr",
       "Un million deux cent trente-quatre mille cinq cent soixante-sept dinars algériens et quatre-vingt-neuf "
       "centimes"},
      {100, "ar", "واحد دينار جزائري"},
      {200, "ar", "اثنان دينار جزائري"},
      {2100, "ar", "واحد وعشرون دينار جزائري"},
      {10500, "ar", "مائة وخمسة دينار جزائري"},
      {20000, "ar", "مئتان دينار جزائري"},
      {100000, "ar", "ألف دينار جزائري"},
      {200000, "ar", "ألفان دينار جزائري"},
      {1000000, "ar", "عشرة آلاف دينار جزائري"},
      {10000000, "ar", "مائة ألف دينار جزائري"},
      {100000000, "ar", "مليون دينار جزائري"},
      {300000000, "ar", "ثلاثة ملايين دينار جزائري"},
      {123456789, "ar", "مليون ومئتان وأربعة وثلاثون ألف وخمسمائة وسبعة وستون دينار جزائري وتسعة وثمانون سنتيم"},
      {-2150, "en", "Twenty-one Algerian dinars and fifty centimes"},
      {2150, "", "Twenty-one Algerian dinars and fifty centimes"},
      // The largest amount spelled: 999 999 999 999,99 DA.
      {99999999999999, "en",
       "Nine hundred ninety-nine billion nine hundred ninety-nine million nine hundred ninety-nine thousand "
       "nine hundred ninety-nine Algerian dinars and ninety-nine centimes"},
      {99999999999999, "fr",
       "Neuf cent quatre-vingt-dix-neuf milliards neuf cent quatre-vingt-dix-neuf millions neuf cent "
       "quatre-vingt-dix-neuf mille neuf cent quatre-vingt-dix-neuf dinars algériens et quatre-vingt-dix-neuf "
       "centimes"},
      {99999999999999, "ar",
       "تسعمائة وتسعة وتسعون مليار وتسعمائة وتسعة وتسعون مليون وتسعمائة وتسعة وتسعون ألف وتسعمائة وتسعة "
       "وتسعون دينار جزائري وتسعة وتسعون سنتيم"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount << " " << c.lang);
    // Compared as UTF-8 standard strings, which lets the test output show both texts when they
    // differ.
    EXPECT_EQ(amountInWords(c.amount, QString::fromLatin1(c.lang)).toStdString(), std::string(c.expected));
  }
}

TEST(DocumentParties, StoreInfoAndCustomer) {
  // Four digits is a minimum width: short ids are padded with zeros, and longer ones are printed
  // whole.
  EXPECT_EQ(customerCode(42), QStringLiteral("C-0042"));
  EXPECT_EQ(customerCode(7), QStringLiteral("C-0007"));
  EXPECT_EQ(customerCode(12345), QStringLiteral("C-12345"));

  // A dash or blanks count as missing. The store name is therefore skipped in favour of the
  // owner's name, and the footer has no value.
  DocumentStoreInfo s = buildDocumentStoreInfo(QVariantMap{
      {"storeName", " - "}, {"name", "Karim"}, {"storeRc", "-"}, {"storeNif", ""}, {"receiptFooter", "   "}});
  EXPECT_EQ(s.name, QStringLiteral("Karim"));
  // storeNis and storeAi are not in the map at all and are still reported, in a fixed order.
  EXPECT_EQ(s.missingLegalIds(), (QStringList{"storeRc", "storeNif", "storeNis", "storeAi"}));
  EXPECT_FALSE(s.receiptFooter.has_value());
  // With neither a store name nor an owner name, a fixed default is used, whether the profile is
  // empty or absent.
  EXPECT_EQ(buildDocumentStoreInfo(QVariantMap{}).name, QStringLiteral("VYK POS"));
  EXPECT_EQ(buildDocumentStoreInfo(std::optional<QVariantMap>{}).name, QStringLiteral("VYK POS"));
  EXPECT_TRUE(
      buildDocumentStoreInfo(QVariantMap{{"storeRc", "1"}, {"storeNif", "2"}, {"storeNis", "3"}, {"storeAi", "4"}})
          .missingLegalIds()
          .isEmpty());
  // Text that cannot be decoded gives no logo instead of an error.
  EXPECT_FALSE(decodeStoreLogo(QStringLiteral("***")).has_value());

  // The record's name is blank, so the name passed beside it is used. Both values are trimmed, and
  // the absent address becomes an empty text.
  EXPECT_EQ(DocumentCustomer::fromCustomer(QVariantMap{{"name", "  "}, {"phone", " 0555 "}}, QStringLiteral(" Ali ")),
            (DocumentCustomer{"Ali", "0555", ""}));
  EXPECT_EQ(DocumentCustomer::fromCustomer(std::nullopt, std::nullopt), DocumentCustomer{});
}
