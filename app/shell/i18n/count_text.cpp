/*
 * Chooses the text form that fits a count and writes the formatted count into it. countText gets
 * the ending from countFormSuffix, looks for that key in the language's own table, falls back to
 * the base key through translate, and replaces the placeholder last.
 */
#include "shell/i18n/count_text.h"

#include "shell/i18n/translate.h"

namespace pos {

QString countFormSuffix(const QString& languageCode, qint64 n) {
  const quint64 magnitude = n < 0 ? quint64(0) - quint64(n) : quint64(n);
  if (languageCode == QLatin1String("ar")) {
    if (magnitude == 1) return QStringLiteral("_one");
    if (magnitude == 2) return QStringLiteral("_two");
    // Larger Arabic counts go by their last two digits: 103 gives "_few" and 111 "_many", while 0,
    // 100, 101 and 102 use the base key.
    const quint64 last = magnitude % 100;
    if (last >= 3 && last <= 10) return QStringLiteral("_few");
    if (last >= 11 && last <= 99) return QStringLiteral("_many");
    return {};
  }
  // French counts 0 and 1 as singular, English only 1.
  if (magnitude == 1 || (magnitude == 0 && languageCode == QLatin1String("fr"))) return QStringLiteral("_one");
  return {};
}

QString countText(const QLocale& locale, const QString& key, qint64 n, const QString& placeholder) {
  const LanguageEntry& entry = languageEntryFor(canonicalLanguageCode(locale));
  const QString suffix = countFormSuffix(entry.languageCode, n);
  QString text;
  // Read straight from the language's table, because translate would offer the English form before
  // this language's base key was tried.
  if (!suffix.isEmpty() && entry.texts) text = entry.texts->value(key + suffix);
  if (text.isEmpty()) text = translate(locale, key);
  return text.replace(placeholder, countNumber(locale, n));
}

QString countText(const QString& key, qint64 n, const QString& placeholder) {
  return countText(currentInterfaceLocale(), key, n, placeholder);
}

QString countNumber(const QLocale& locale, qint64 n) { return locale.toString(n); }

QString countNumber(qint64 n) { return countNumber(currentInterfaceLocale(), n); }

}  // namespace pos
