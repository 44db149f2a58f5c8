#pragma once
// Date and money texts shared by every screen. Dates are written in the
// language of the given locale with Latin digits; money as whole units with
// single spaces between digit groups and the currency sign after the number.
// None of these fail: bad input gives the texts documented below.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

class QObject;

namespace pos {

// "ar_DZ" for Arabic, else the bare language code ("fr", "en").
QString dateFormatLocale(const QLocale& locale);
// "ar_DZ" for Arabic, "fr" for French, "en_DZ" otherwise.
QString numberFormatLocale(const QLocale& locale);
// The store's own currency symbol when set, else "DA" (French, English) or "دج" (Arabic).
QString currencySign(const QLocale& locale);

// Arabic-Indic and Extended Arabic-Indic digits become Latin digits.
QString toLatinDigits(const QString& text);
// A number or code shown inside a sentence that may be right to left: kept as
// one left-to-right run ("1226-0003" never reads "0003-1226" in Arabic).
// Screens only; printed and shared texts carry no marks.
QString isolatedLeftToRight(const QString& text);
// Formats with a date pattern ("d MMM y • HH:mm", "EEEE d MMMM y", ...).
QString formatDateSafely(const QLocale& locale, const QString& pattern, const QDateTime& date);
QString formatDatePattern(const QString& pattern, const QDateTime& date);  // interface locale

// "d MMM • HH:mm" of a stored timestamp in local time; "" when it does not parse.
QString formatShortDateTime(const QLocale& locale, const std::optional<QString>& isoText);
QString formatShortDateTime(const std::optional<QString>& isoText);
// "d MMM y" of a stored timestamp (not converted); the text itself when it does not parse.
QString formatDateText(const QLocale& locale, const QString& isoText);
QString formatDateText(const QString& isoText);
// Heading of a group of rows of one calendar day: "Today", "Yesterday" (the
// previous calendar day, also across a daylight-saving change) or the weekday
// and date. Today is taken from appClock().
QString dayHeaderText(const QLocale& locale, const QDate& day);
QString dayHeaderText(const QDate& day);
// "(Invalid date format)" when isoText does not parse.
QString parseAndFormatDate(const QString& isoText, const QString& pattern);

// 1234567 -> "1 234 567 DA" (French, English) or RLM + "1 234 567 دج" (Arabic).
QString formatMoney(qint64 amount, const QLocale& locale);
QString formatMoney(qint64 amount);  // interface locale
// A sign ("+", "−") and the amount as one left-to-right piece, then the currency.
QString formatSignedMoney(const QString& sign, qint64 magnitude, const QLocale& locale);
QString formatSignedMoney(const QString& sign, qint64 magnitude);  // interface locale
// The money text for a screen: the interface locale, which every page of
// the window follows (context is the widget asking; it may be null).
QString formatMoneyForContext(const QObject* context, qint64 amount);

}  // namespace pos
