// Money and date texts in the three languages.

#include <gtest/gtest.h>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>

#include "data/platform/clock.h"
#include "shell/app_flags.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"

namespace pos {
namespace {

// The right-to-left mark opens each Arabic amount expected below, so a text that starts with
// digits is still laid out from the right.
const QString kRlm = QString(QChar(0x200F));
// An Arabic amount's number, isolated left to right: its space-separated
// groups would otherwise be reordered inside right-to-left text.
QString ltr(const QString& number) { return QChar(0x2066) + number + QChar(0x2069); }

// The currency symbol is shared state that outlives a test, so it is cleared first; the DA and دج
// texts hold only when no store symbol is set.
TEST(FormatMoney, GroupsWithSpacesAndPutsTheSignAfter) {
  setStoreCurrencySymbol({});
  struct Case {
    qint64 amount;
    const char* locale;
    QString expected;
  };
  // 999 and 1000 stand on either side of the first group break. The lowest 64-bit value is here
  // because its positive counterpart does not fit in qint64: code that negates the amount before
  // grouping it would overflow. In Arabic the minus sign belongs inside the isolate, next to the
  // digits.
  const Case cases[] = {
      {1234567, "fr_FR", "1 234 567 DA"},
      {1234567, "en_US", "1 234 567 DA"},
      {1234567, "ar_DZ", kRlm + ltr("1 234 567") + " دج"},
      {0, "fr_FR", "0 DA"},
      {-500, "en_US", "-500 DA"},
      {-1234, "ar_DZ", kRlm + ltr("-1 234") + " دج"},
      {999, "fr_FR", "999 DA"},
      {1000, "fr_FR", "1 000 DA"},
      {std::numeric_limits<qint64>::min(), "en_US", "-9 223 372 036 854 775 808 DA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatMoney(c.amount, QLocale(c.locale)), c.expected) << c.amount << " " << c.locale;
  }
}

TEST(FormatMoney, StoreCurrencySymbolReplacesTheDefaultSign) {
  // The spaces around the symbol must be dropped: 1500 gives "1 500 €", with one space. In Arabic
  // the symbol takes the place of دج, after the isolated number.
  setStoreCurrencySymbol("  €  ");
  EXPECT_EQ(formatMoney(1500, QLocale("fr_FR")), "1 500 €");
  EXPECT_EQ(formatMoney(1500, QLocale("ar_DZ")), kRlm + ltr("1 500") + " €");
  // A symbol made only of spaces counts as none, so the default sign comes back.
  setStoreCurrencySymbol("   ");
  EXPECT_EQ(formatMoney(1500, QLocale("en_US")), "1 500 DA");
  // Cleared again so that tests running later in this process see the default sign.
  setStoreCurrencySymbol({});
}

TEST(DateTexts, LatinDigitsAndLocales) {
  // Two sets of digits are converted, the Arabic-Indic and the extended one used for Persian;
  // Latin digits and letters pass through.
  EXPECT_EQ(toLatinDigits(QString::fromUtf8("١٢ ۱۲ 12 abc")), "12 12 12 abc");
  // The emoji takes two UTF-16 units, so this fails if the conversion splits or drops half of a
  // pair.
  EXPECT_EQ(toLatinDigits(QString::fromUtf8("😀٣")), QString::fromUtf8("😀3"));
  // The region given is not kept: ar_MA is formatted as ar_DZ, and fr_CA as plain fr.
  EXPECT_EQ(dateFormatLocale(QLocale("ar_MA")), "ar_DZ");
  EXPECT_EQ(dateFormatLocale(QLocale("fr_CA")), "fr");
  EXPECT_EQ(numberFormatLocale(QLocale("en_GB")), "en_DZ");
  EXPECT_EQ(numberFormatLocale(QLocale("fr_FR")), "fr");
}

TEST(DateTexts, ShortDateTimeInFrenchAndArabic) {
  const QString stored = "2024-03-05T14:07:00.000";
  const QString fr = formatShortDateTime(QLocale("fr_FR"), stored);
  // The month name is asked of QLocale instead of being written out, because Qt's locale data
  // decides its spelling.
  EXPECT_EQ(fr, QStringLiteral("5 %1 • 14:07").arg(QLocale("fr").monthName(3, QLocale::ShortFormat)));
  const QString ar = formatShortDateTime(QLocale("ar_DZ"), stored);
  EXPECT_TRUE(ar.startsWith("5 ")) << ar.toStdString();
  EXPECT_TRUE(ar.endsWith(" • 14:07")) << ar.toStdString();
  EXPECT_TRUE(ar.contains(QLocale("ar_DZ").monthName(3, QLocale::ShortFormat))) << ar.toStdString();

  // Each function answers bad input in its own way: an empty text, the input unchanged, or a fixed
  // message.
  EXPECT_EQ(formatShortDateTime(QLocale("fr_FR"), QString("not a date")), "");
  EXPECT_EQ(formatShortDateTime(QLocale("fr_FR"), std::nullopt), "");
  EXPECT_EQ(formatDateText(QLocale("fr_FR"), "not a date"), "not a date");
  EXPECT_EQ(formatDateText(QLocale("en_US"), "2024-03-05T14:07:00"), "5 Mar 2024");
  EXPECT_EQ(parseAndFormatDate("nope", "d MMM y"), "(Invalid date format)");
  EXPECT_EQ(formatDateSafely(QLocale("en_US"), "EEEE d MMMM y", QDateTime(QDate(2024, 3, 5), QTime(0, 0))),
            "Tuesday 5 March 2024");
  EXPECT_EQ(formatDateSafely(QLocale("en_US"), "dd/MM/yy • HH:mm", QDateTime(QDate(2024, 3, 5), QTime(9, 4))),
            "05/03/24 • 09:04");
}

class DayHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string before setenv, which may invalidate the pointer from
    // getenv. An unset TZ is kept apart from an empty one, so that it can be unset again.
    const char* tz = std::getenv("TZ");
    oldTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    // A zone with daylight saving: 31 March 2024 has 23 hours there.
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    // The clock is shared with the app, so a test can move the time after installing it.
    clock_ = std::make_shared<FixedClock>();
    setAppClock(clock_);
  }
  void TearDown() override {
    // The app clock and the zone belong to the whole process; both are put back, and tzset makes
    // the C library read TZ again.
    setAppClock(nullptr);
    if (oldTz_)
      setenv("TZ", oldTz_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::shared_ptr<FixedClock> clock_;
  std::optional<std::string> oldTz_;
};

TEST_F(DayHeader, TodayYesterdayAndOtherDaysAlsoAcrossDaylightSaving) {
  const QLocale en("en_US");
  const QString today = translate(en, "periodToday");
  const QString yesterday = translate(en, "yesterday");
  struct Case {
    QDateTime now;
    QDate day;
    QString expected;
  };
  const Case cases[] = {
      {QDateTime(QDate(2024, 3, 20), QTime(10, 0)), QDate(2024, 3, 20), today},
      {QDateTime(QDate(2024, 3, 20), QTime(0, 0)), QDate(2024, 3, 19), yesterday},
      {QDateTime(QDate(2024, 3, 20), QTime(23, 59)), QDate(2024, 3, 18), "Monday 18 March 2024"},
      // The day after the spring change: midnight minus 24 hours is 23:00 of the day before yesterday.
      {QDateTime(QDate(2024, 4, 1), QTime(10, 0)), QDate(2024, 3, 31), yesterday},
      {QDateTime(QDate(2024, 4, 1), QTime(0, 30)), QDate(2024, 3, 30), "Saturday 30 March 2024"},
      // The day after the autumn change (a 25-hour day).
      {QDateTime(QDate(2024, 10, 28), QTime(8, 0)), QDate(2024, 10, 27), yesterday},
      {QDateTime(QDate(2024, 10, 28), QTime(8, 0)), QDate(2024, 10, 28), today},
  };
  for (const Case& c : cases) {
    // The day is compared with the clock at the time of the call, so each case moves the clock
    // first.
    clock_->setLocal(c.now);
    EXPECT_EQ(dayHeaderText(en, c.day), c.expected) << c.now.toString().toStdString();
  }
}

}  // namespace
}  // namespace pos
