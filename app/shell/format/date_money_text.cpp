/*
 * Builds date and money strings for a locale; the overloads without one take the current interface
 * locale. Every date written from a pattern passes through formatDateSafely, which rewrites the
 * pattern for Qt, chooses the locale and makes the digits Latin. Stored timestamps are parsed
 * first, and each function has its own answer when that fails. Money goes through groupDigits and
 * then gets the currency sign, with direction marks only for Arabic.
 */
#include "shell/format/date_money_text.h"

#include "data/platform/clock.h"
#include "data/row_keys.h"
#include "shell/app_flags.h"
#include "shell/i18n/translate.h"

namespace pos {
namespace {

bool isArabic(const QLocale& locale) { return canonicalLanguageCode(locale) == QLatin1String("ar"); }

// Date patterns are written in the CLDR style; Qt's own format differs for the
// year ("y"), the weekday ("EEEE") and quoting.
QString toQtFormat(const QString& pattern) {
  // Reads the pattern run by run: "EEEE d MMMM y" becomes "dddd d MMMM yyyy".
  QString out;
  qsizetype i = 0;
  while (i < pattern.size()) {
    const QChar c = pattern.at(i);
    if (c == QLatin1Char('\'')) {  // quoted literal, kept as it is
      qsizetype j = pattern.indexOf(QLatin1Char('\''), i + 1);
      // An unclosed quote takes the rest of the pattern as its literal; i then lands on the end
      // and the loop stops.
      if (j < 0) j = pattern.size() - 1;
      out += pattern.mid(i, j - i + 1);
      i = j + 1;
      continue;
    }
    if (!c.isLetter()) {
      out += c;
      ++i;
      continue;
    }
    qsizetype j = i;
    while (j < pattern.size() && pattern.at(j) == c) ++j;
    const qsizetype n = j - i;
    switch (c.unicode()) {
      // A single "y" is the full year in CLDR but no year field in Qt, so every count except two
      // becomes "yyyy".
      case 'y': out += n == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
      // Qt names weekdays with "d" as well: three give the short name, four the long one.
      case 'E': out += n >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd"); break;
      case 'd':
      case 'M':
      case 'H':
      case 'h':
      case 'm':
      case 's':
      case 'a': out += QString(n, c); break;
      default:  // a letter with no meaning here is shown literally
        // The quotes keep Qt from reading the letter as one of its own fields, as it would "z"
        // (milliseconds).
        out += QLatin1Char('\'') + QString(n, c) + QLatin1Char('\'');
    }
    i = j;
  }
  return out;
}

QString groupDigits(qint64 amount) {
  const bool negative = amount < 0;
  // Work on the unsigned magnitude so the lowest qint64 does not overflow.
  quint64 magnitude = negative ? quint64(0) - quint64(amount) : quint64(amount);
  QString digits = QString::number(magnitude);
  QString out;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A space goes in wherever a multiple of three digits is left: "1234567" gets one before index
    // 1 (six left) and index 4 (three left), giving "1 234 567". The test on i keeps "123456" from
    // starting with a space.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(' ');
    out += digits.at(i);
  }
  return negative ? QLatin1Char('-') + out : out;
}

}  // namespace

QString dateFormatLocale(const QLocale& locale) {
  return isArabic(locale) ? QStringLiteral("ar_DZ") : canonicalLanguageCode(locale);
}

QString numberFormatLocale(const QLocale& locale) {
  const QString code = canonicalLanguageCode(locale);
  if (code == QLatin1String("ar")) return QStringLiteral("ar_DZ");
  if (code == QLatin1String("fr")) return QStringLiteral("fr");
  return QStringLiteral("en_DZ");
}

QString currencySign(const QLocale& locale) {
  const QString own = storeCurrencySymbol();
  if (!own.isEmpty()) return own;
  return isArabic(locale) ? QStringLiteral("دج") : QStringLiteral("DA");
}

QString isolatedLeftToRight(const QString& text) {
  // An empty text gets no marks, so a caller testing isEmpty() still sees it as empty.
  if (text.isEmpty()) return text;
  return QChar(0x2066) + text + QChar(0x2069);
}

QString toLatinDigits(const QString& text) {
  QString out = text;
  for (qsizetype i = 0; i < out.size(); ++i) {
    const char16_t u = out.at(i).unicode();
    // Both digit blocks run from 0 to 9 in order, so the offset is the digit: U+0663 minus U+0660
    // is 3. Each is a single UTF-16 unit, so replacing in place keeps the length.
    if (u >= 0x0660 && u <= 0x0669)
      out[i] = QChar(u'0' + (u - 0x0660));
    else if (u >= 0x06F0 && u <= 0x06F9)
      out[i] = QChar(u'0' + (u - 0x06F0));
  }
  return out;
}

QString formatDateSafely(const QLocale& locale, const QString& pattern, const QDateTime& date) {
  const QString format = toQtFormat(pattern);
  QLocale dateLocale(dateFormatLocale(locale));
  QString text = dateLocale.toString(date, format);
  // The retry matters only for Arabic, where "ar_DZ" gives way to plain "ar"; for other languages
  // both names are the same. An invalid date skips it and stays empty.
  if (text.isEmpty() && date.isValid()) text = QLocale(canonicalLanguageCode(locale)).toString(date, format);
  return toLatinDigits(text);
}

QString formatDatePattern(const QString& pattern, const QDateTime& date) {
  return formatDateSafely(currentInterfaceLocale(), pattern, date);
}

QString formatShortDateTime(const QLocale& locale, const std::optional<QString>& isoText) {
  const auto parsed = parseTimestamp(isoText.value_or(QString()));
  if (!parsed || !parsed->isValid()) return {};
  // Converted to local time because the hour is shown.
  const QString text = formatDateSafely(locale, QStringLiteral("d MMM • HH:mm"), parsed->toLocalTime());
  return text.isEmpty() ? isoText.value_or(QString()) : text;
}

QString formatShortDateTime(const std::optional<QString>& isoText) {
  return formatShortDateTime(currentInterfaceLocale(), isoText);
}

// Unlike formatShortDateTime, this keeps the parsed time as it is, so when that is not local time
// the two can show different days for one timestamp near midnight.
QString formatDateText(const QLocale& locale, const QString& isoText) {
  const auto parsed = parseTimestamp(isoText);
  if (!parsed || !parsed->isValid()) return isoText;
  const QString text = formatDateSafely(locale, QStringLiteral("d MMM y"), *parsed);
  return text.isEmpty() ? isoText : text;
}

QString formatDateText(const QString& isoText) { return formatDateText(currentInterfaceLocale(), isoText); }

QString dayHeaderText(const QLocale& locale, const QDate& day) {
  // Compare calendar dates, not "midnight minus 24 hours": across a
  // daylight-saving change a day is 23 or 25 hours long.
  const QDate today = appClock().nowLocal().date();
  if (day == today) return translate(locale, QStringLiteral("periodToday"));
  if (day == today.addDays(-1)) return translate(locale, QStringLiteral("yesterday"));
  // startOfDay() gives the first moment that exists on that day, even where a clock change skips
  // midnight.
  const QString text = formatDateSafely(locale, QStringLiteral("EEEE d MMMM y"), day.startOfDay());
  if (!text.isEmpty()) return text;
  // An invalid day ends here too and gives an empty text.
  return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString dayHeaderText(const QDate& day) { return dayHeaderText(currentInterfaceLocale(), day); }

QString parseAndFormatDate(const QString& isoText, const QString& pattern) {
  const auto parsed = parseTimestamp(isoText);
  if (!parsed || !parsed->isValid()) return QStringLiteral("(Invalid date format)");
  return formatDatePattern(pattern, *parsed);
}

// In Arabic 1860 becomes U+200F, the isolated "1 860", a space and the currency sign. Isolated
// text does not count when a line's direction is detected, so the leading mark makes it right to
// left even if the store's own symbol is in Latin letters.
QString formatMoney(qint64 amount, const QLocale& locale) {
  const QString number = groupDigits(amount);
  // The groups are spaced with plain spaces, which right-to-left text would
  // reorder ("1 860" read as "860 1"): the number is isolated left to right.
  if (isArabic(locale)) return QChar(0x200F) + isolatedLeftToRight(number) + QLatin1Char(' ') + currencySign(locale);
  return number + QLatin1Char(' ') + currencySign(locale);
}

QString formatMoney(qint64 amount) { return formatMoney(amount, currentInterfaceLocale()); }

// The magnitude must not be negative: groupDigits writes a minus of its own, so "+" with -5 would
// read "+-5".
QString formatSignedMoney(const QString& sign, qint64 magnitude, const QLocale& locale) {
  const QString number = sign + groupDigits(magnitude);
  // The sign stays before the digits it belongs to: in right-to-left text a
  // lone "+" would go to the far end ("55 148+").
  if (isArabic(locale)) return QChar(0x200F) + isolatedLeftToRight(number) + QLatin1Char(' ') + currencySign(locale);
  return number + QLatin1Char(' ') + currencySign(locale);
}

QString formatSignedMoney(const QString& sign, qint64 magnitude) {
  return formatSignedMoney(sign, magnitude, currentInterfaceLocale());
}

QString formatMoneyForContext(const QObject*, qint64 amount) { return formatMoney(amount); }

}  // namespace pos
