/*
 * Reads the tab-separated text files built into the program into one table per language and
 * answers lookups from them. The first call that reaches tables() loads everything; later calls
 * only read. translate goes from locale to language code, from code to entry and from entry to
 * text. The current interface locale is separate shared state behind a mutex, written by
 * setInterfaceLocale and read by the overloads that take no locale.
 */
#include "shell/i18n/translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <mutex>

#include "data/platform/preferences_store.h"
#include "shell/i18n/label_colon.h"

// Kept outside namespace pos because Q_INIT_RESOURCE declares a global function and does not work
// inside a namespace.
static void initTranslationResources() { Q_INIT_RESOURCE(translations); }

namespace pos {
namespace {

// The entries point at the three hashes of the same object, so a copied Tables would still refer
// to the hashes of the first.
struct Tables {
  QHash<QString, QString> arabic;
  QHash<QString, QString> french;
  QHash<QString, QString> english;
  QVector<LanguageEntry> entries;
  QStringList problems;
  QStringList files;
};

// A cell cannot hold a real tab or line break, since those separate columns and rows, so they are
// written as escapes. Going through once from left to right matters: two backslashes and an "n"
// give a backslash and an "n", not a line break.
QString unescape(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A backslash at the very end has nothing to escape and is kept.
    if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
      out.append(c);
      continue;
    }
    const QChar n = text.at(++i);
    if (n == QLatin1Char('n'))
      out.append(QLatin1Char('\n'));
    else if (n == QLatin1Char('t'))
      out.append(QLatin1Char('\t'));
    else if (n == QLatin1Char('\\'))
      out.append(QLatin1Char('\\'));
    else {
      // An unknown escape keeps both of its characters.
      out.append(c);
      out.append(n);
    }
  }
  return out;
}

void loadFile(const QString& path, Tables& t) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    t.problems << QStringLiteral("%1: cannot be read").arg(path);
    return;
  }
  t.files << QFileInfo(path).fileName();
  const QString content = QString::fromUtf8(file.readAll());
  const QStringList lines = content.split(QLatin1Char('\n'));
  for (int n = 0; n < lines.size(); ++n) {
    QString line = lines.at(n);
    // Without this, a file with CRLF line ends would leave a carriage return at the end of each
    // English text.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // Trimming serves only this test: the line itself keeps its trailing tabs, which stand for
    // empty cells.
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList cols = line.split(QLatin1Char('\t'));
    const QString where = QStringLiteral("%1:%2").arg(QFileInfo(path).fileName()).arg(n + 1);
    // The columns are key, Arabic, French and English. split keeps empty parts, so a row without
    // an English text still needs its third tab.
    if (cols.size() != 4) {
      t.problems << QStringLiteral("%1: expected 4 columns, found %2").arg(where).arg(cols.size());
      continue;
    }
    const QString key = cols.at(0).trimmed();
    // A duplicate is reported but still read, and its filled cells replace the earlier ones.
    if (t.english.contains(key)) t.problems << QStringLiteral("%1: duplicate key %2").arg(where, key);
    // An empty cell is left out, so the lookup falls back instead of showing nothing.
    if (!cols.at(1).isEmpty()) t.arabic.insert(key, unescape(cols.at(1)));
    if (!cols.at(2).isEmpty()) t.french.insert(key, unescape(cols.at(2)));
    if (!cols.at(3).isEmpty()) t.english.insert(key, unescape(cols.at(3)));
  }
}

// One per process: loaded once, never changed afterwards.
Tables& tables() {
  static Tables t;
  static std::once_flag once;
  // Threads that arrive during the first load wait here until it is finished.
  std::call_once(once, [] {
    initTranslationResources();
    QDir dir(QStringLiteral(":/translations"));
    // Sorted by name, so the file that wins a duplicate key is the same on every run.
    const QStringList names = dir.entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name);
    for (const QString& name : names) loadFile(dir.filePath(name), t);
    // Arabic must stay first: languageEntryFor and currentInterfaceLocale both fall back to the
    // first entry.
    t.entries = {
        {QStringLiteral("ar"), QStringLiteral("DZ"), QStringLiteral("العربية"), &t.arabic},
        {QStringLiteral("fr"), QStringLiteral("FR"), QStringLiteral("Français"), &t.french},
        {QStringLiteral("en"), QStringLiteral("EN"), QStringLiteral("English"), &t.english},
    };
  });
  return t;
}

struct InterfaceLanguage {
  QMutex mutex;
  QLocale locale;
  bool set = false;
};
// One per process, like the default QLocale and the layout direction set beside it.
InterfaceLanguage& interfaceLanguage() {
  static InterfaceLanguage l;
  return l;
}

QString lookup(const LanguageEntry& entry, const QString& key) {
  return lookupText(*entry.texts, tables().english, key);
}

}  // namespace

QString lookupText(const QHash<QString, QString>& language, const QHash<QString, QString>& english,
                   const QString& key) {
  auto it = language.constFind(key);
  if (it != language.constEnd()) return *it;
  auto en = english.constFind(key);
  if (en != english.constEnd()) return *en;
  return key;
}

const QVector<LanguageEntry>& languageEntries() { return tables().entries; }

const LanguageEntry& languageEntryFor(const QString& languageCode) {
  const auto& entries = languageEntries();
  for (const auto& e : entries) {
    if (e.languageCode == languageCode) return e;
  }
  // Never an empty list: tables() fills in the three entries before it returns.
  return entries.first();
}

QString canonicalLanguageCode(const QLocale& locale) {
  // Qt already maps deprecated subtags ("iw", "in") to their current language.
  return QLocale::languageToCode(locale.language());
}

QString translate(const QLocale& locale, const QString& key) {
  return lookup(languageEntryFor(canonicalLanguageCode(locale)), key);
}

QString translate(const QString& key) { return translate(currentInterfaceLocale(), key); }
QString translate(const char* key) { return translate(QString::fromLatin1(key)); }

QString translateWithRootContext(const QString& key, const QString& fallback) {
  if (!hasInterfaceLanguage()) return fallback;
  return translate(key);
}

// Reads the preference on each call, so it does not depend on setInterfaceLocale having run.
QString translateReceiptKey(const PreferencesStore& preferences, const QString& key) {
  const QString code = preferences.getString(QStringLiteral("selected_language")).value_or(QString());
  return lookup(languageEntryFor(code), key);
}

QString arabicOr(const QLocale& locale, const QString& arabicText, const QString& otherText) {
  return canonicalLanguageCode(locale) == QLatin1String("ar") ? arabicText : otherText;
}

QString arabicOr(const QString& arabicText, const QString& otherText) {
  return arabicOr(currentInterfaceLocale(), arabicText, otherText);
}

QLocale currentInterfaceLocale() {
  auto& l = interfaceLanguage();
  QMutexLocker lock(&l.mutex);
  // Returns a copy made under the lock, so a switch on another thread cannot change it halfway.
  return l.set ? l.locale : languageEntries().first().locale();
}

bool hasInterfaceLanguage() {
  auto& l = interfaceLanguage();
  QMutexLocker lock(&l.mutex);
  return l.set;
}

void setInterfaceLocale(const QLocale& locale) {
  auto& l = interfaceLanguage();
  QMutexLocker lock(&l.mutex);
  l.locale = locale;
  l.set = true;
}

QStringList placeholdersIn(const QString& text) {
  static const QRegularExpression re(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*\\}"));
  QStringList found;
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const QString p = it.next().captured(0);
    // Repeats count once, so "{n} / {total} ({n})" gives "{n}" and "{total}", and sorting lets two
    // languages be compared whatever their word order.
    if (!found.contains(p)) found << p;
  }
  found.sort();
  return found;
}

QStringList translationLoadProblems() { return tables().problems; }
QStringList translationSourceFiles() { return tables().files; }

QString colonAfterLabel(const QString& languageCode) {
  return languageCode == QLatin1String("fr") ? QStringLiteral("\u00A0: ") : QStringLiteral(": ");
}

QString colonAfterLabel() { return colonAfterLabel(canonicalLanguageCode(currentInterfaceLocale())); }

}  // namespace pos
