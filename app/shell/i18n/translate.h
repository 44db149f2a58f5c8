#pragma once
// The one text lookup of the interface: three built-in tables (Arabic first,
// then French and English) of the same keys. A key missing from a language's
// table falls back to the English text, then to the key itself; a language
// without a table uses the first one (Arabic). Never fails.
//
// Texts may hold placeholders such as "{name}"; the caller replaces them.
// Thread rules: the tables are built once (first use) and only read after.

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

namespace pos {

class PreferencesStore;

struct LanguageEntry {
  QString languageCode;  // "ar", "fr", "en"
  QString countryCode;   // "DZ", "FR", "EN"
  QString displayName;   // the language's own name
  const QHash<QString, QString>* texts = nullptr;

  QString localeName() const { return languageCode + QLatin1Char('_') + countryCode; }
  // The Qt locale used for formatting (the English entry's "EN" is no country).
  QLocale locale() const {
    return QLocale(languageCode == QLatin1String("ar")   ? QStringLiteral("ar_DZ")
                   : languageCode == QLatin1String("fr") ? QStringLiteral("fr_FR")
                                                         : QStringLiteral("en_US"));
  }
  bool isRightToLeft() const { return languageCode == QLatin1String("ar"); }
};

// The three entries, in table order.
const QVector<LanguageEntry>& languageEntries();
// The first entry of this language code; Arabic when none has it.
const LanguageEntry& languageEntryFor(const QString& languageCode);
// The canonical language code of a locale ("ar", "fr", "he" for "iw", ...).
QString canonicalLanguageCode(const QLocale& locale);

// The lookup rule over explicit tables: the language's text, else the
// English text, else the key.
QString lookupText(const QHash<QString, QString>& language, const QHash<QString, QString>& english, const QString& key);
// The text of key in the language of locale.
QString translate(const QLocale& locale, const QString& key);
// The text of key in the current interface language (LanguageNotifier).
QString translate(const QString& key);
// The same for a key written in the code: translate("cancel").
QString translate(const char* key);
// The current interface language when the application's language holder
// exists; before that, fallback unchanged.
QString translateWithRootContext(const QString& key, const QString& fallback);
// Translation outside any screen, in the stored interface language
// ("selected_language"; Arabic when absent), then English, then the key.
QString translateReceiptKey(const PreferencesStore& preferences, const QString& key);
// arabicText when the language code of locale is "ar", else otherText.
QString arabicOr(const QLocale& locale, const QString& arabicText, const QString& otherText);
QString arabicOr(const QString& arabicText, const QString& otherText);

// The interface locale that translate(key) uses; set by LanguageNotifier.
QLocale currentInterfaceLocale();
bool hasInterfaceLanguage();
void setInterfaceLocale(const QLocale& locale);

// Placeholders ("{name}", "{n}", ...) that a text holds, sorted.
QStringList placeholdersIn(const QString& text);

// Loading problems found while reading the built-in tables (bad lines,
// duplicate keys), for the completeness test.
QStringList translationLoadProblems();
// The names of the built-in text files that were loaded.
QStringList translationSourceFiles();

}  // namespace pos
