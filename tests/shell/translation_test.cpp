// The three built-in tables and the lookup rules.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <limits>
#include <string>

#include "data/platform/preferences_store.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"

namespace pos {
namespace {

// Checks the loaded language tables against the key lists in both directions, then the lookups
// built on them: choice of language, fallbacks, count forms, French punctuation and the stored
// choice. listedKeys reads a list from the resources, one key to a line, and the table tests hold
// languageEntries() against it. Several tests index those entries by position, Arabic, French,
// English, an order one test pins. The interface language and the layout direction belong to the
// whole process, so a test that changes them affects what runs after it.
QStringList listedKeys(const QString& name = QStringLiteral("keys.txt")) {
  QFile file(QStringLiteral(":/translations/") + name);
  // A list that cannot be opened reads as no keys. For keys.txt the exact count in the test below
  // then fails; the keys of any other list would turn up as unlisted ones in the tables.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList keys = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Trimming drops the carriage return a file with Windows line ends leaves on each key, so
  // "cancel\r" still finds "cancel".
  for (QString& k : keys) k = k.trimmed();
  return keys;
}

// Mismatches are gathered in lists and judged after the loops, so one run names every key and
// language at fault instead of the first.
TEST(TranslationTables, EveryTableHoldsEveryListedKeyWithTheSamePlaceholders) {
  const QStringList files = translationSourceFiles();
  // Stops the test at once: with a source file not loaded, the list of missing keys below would
  // bury the cause.
  for (const char* expected : {"texts_a.tsv", "texts_b.tsv"}) {
    ASSERT_TRUE(files.contains(QString::fromLatin1(expected))) << expected << " was not loaded";
  }
  QStringList keys = listedKeys();
  // An exact number, so a key added to or dropped from keys.txt has to change it too. The
  // keys_*.txt files are not counted here.
  ASSERT_EQ(keys.size(), 1381);
  // Keys added after the first tables: keys_extra.txt and one keys_<subsystem>.txt per subsystem.
  const QStringList keyFiles =
      QDir(QStringLiteral(":/translations")).entryList({QStringLiteral("keys_*.txt")}, QDir::Files, QDir::Name);
  // The pattern keys_*.txt needs the underscore, so keys.txt is not read a second time.
  for (const QString& name : keyFiles) keys += listedKeys(name);
  EXPECT_TRUE(translationLoadProblems().isEmpty()) << translationLoadProblems().join(QLatin1Char('\n')).toStdString();

  const auto& entries = languageEntries();
  QStringList missing, placeholderMismatch;
  for (const QString& key : keys) {
    // English, the third entry, is the reference for placeholders. If a French text says {count}
    // where the English one says {n}, the French key is reported.
    const QStringList english = placeholdersIn(entries[2].texts->value(key));
    for (const LanguageEntry& e : entries) {
      const QString text = e.texts->value(key);
      // A text of only spaces counts as missing, and a missing text is not compared for
      // placeholders, so a key is reported once per language at most.
      if (text.trimmed().isEmpty())
        missing << e.languageCode + QLatin1Char(':') + key;
      else if (placeholdersIn(text) != english)
        placeholderMismatch << e.languageCode + QLatin1Char(':') + key;
    }
  }
  // The message gives the full number but names only the first 20.
  EXPECT_TRUE(missing.isEmpty()) << missing.size() << " missing, e.g. "
                                 << missing.mid(0, 20).join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(placeholderMismatch.isEmpty()) << placeholderMismatch.join(QStringLiteral(", ")).toStdString();
  // Exactly the listed keys: nothing else.
  const QSet<QString> listed(keys.begin(), keys.end());
  // The other direction: a key that stays in a table after leaving the lists, or never entered
  // them, fails here.
  for (const LanguageEntry& e : entries) {
    QStringList extra;
    for (auto it = e.texts->cbegin(); it != e.texts->cend(); ++it) {
      if (!listed.contains(it.key())) extra << it.key();
    }
    EXPECT_TRUE(extra.isEmpty()) << e.languageCode.toStdString() << " has unlisted keys "
                                 << extra.join(QStringLiteral(", ")).toStdString();
  }
}

// Comparing languages with each other cannot see a placeholder misspelt the same way in all three;
// this closed set can. A new placeholder has to be added here before a text may use it.
TEST(TranslationTables, PlaceholdersAreOnlyTheDocumentedOnes) {
  static const QSet<QString> known = {"{name}",     "{n}",       "{amount}",  "{reference}", "{number}",  "{count}",
                                      "{version}",  "{ratio}",   "{code}",    "{address}",   "{error}",   "{subnets}",
                                      "{old}",      "{new}",     "{changes}", "{sales}",     "{seconds}", "{device}",
                                      "{customer}", "{field}",   "{from}",    "{to}",        "{minutes}", "{total}",
                                      "{time}",     "{current}", "{latest}",  "{percent}",   "{email}"};
  for (const LanguageEntry& e : languageEntries()) {
    for (auto it = e.texts->cbegin(); it != e.texts->cend(); ++it) {
      for (const QString& p : placeholdersIn(it.value())) {
        EXPECT_TRUE(known.contains(p)) << e.languageCode.toStdString() << ":" << it.key().toStdString() << " uses "
                                       << p.toStdString();
      }
    }
  }
}

// The order and number of the entries are pinned first, since the other tests take Arabic as
// entries[0] and English as entries[2].
TEST(Translate, LanguageChoiceAndFallbacks) {
  const auto& entries = languageEntries();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0].localeName(), "ar_DZ");
  EXPECT_EQ(entries[1].localeName(), "fr_FR");
  EXPECT_EQ(entries[2].localeName(), "en_EN");
  // The country plays no part; a language without a table gets the first (Arabic).
  EXPECT_EQ(&languageEntryFor(canonicalLanguageCode(QLocale("ar_MA"))), &entries[0]);
  // No table exists for German, so the first entry stands in. The addresses are compared, which
  // proves it is the very same entry and not an equal copy.
  EXPECT_EQ(&languageEntryFor(canonicalLanguageCode(QLocale("de_DE"))), &entries[0]);
  EXPECT_EQ(&languageEntryFor(canonicalLanguageCode(QLocale("fr_CA"))), &entries[1]);
  // "iw" is the old code for Hebrew, "he" the current one; both have to end up as one code.
  EXPECT_EQ(canonicalLanguageCode(QLocale("iw")), "he");

  const QString cancelAr = entries[0].texts->value("cancel");
  // Only meaningful with an Arabic text present; an absent one is already reported by the table
  // test.
  if (!cancelAr.isEmpty()) {
    EXPECT_EQ(translate(QLocale("de_DE"), "cancel"), cancelAr);
    EXPECT_EQ(translate(QLocale("ar_MA"), "cancel"), cancelAr);
  }
  // An unknown key comes back unchanged, so callers get a visible key rather than a blank.
  EXPECT_EQ(translate(QLocale("fr_FR"), "no.such.key"), "no.such.key");

  // Small tables made by hand show the order of the search without leaning on the shipped texts:
  // the language's own table, then English, then the key itself.
  const QHash<QString, QString> english{{"onlyEnglish", "Only in English"}, {"both", "Both"}};
  const QHash<QString, QString> arabic{{"both", "كلاهما"}};
  EXPECT_EQ(lookupText(arabic, english, "onlyEnglish"), "Only in English");
  EXPECT_EQ(lookupText(arabic, english, "both"), "كلاهما");
  EXPECT_EQ(lookupText(arabic, english, "neither"), "neither");
}

// Lookup does not fill anything in: the caller has to replace {minutes} itself, or the braces
// reach the screen.
TEST(Translate, TextsWithPlaceholdersAreReturnedVerbatim) {
  const QString text = translate(QLocale("en"), "lanBannerOffline");
  EXPECT_TRUE(text.contains("{minutes}"));
}

// The language is read from the preferences passed in, so the same key changes its text as soon as
// the stored code does, with no change of the interface language.
TEST(Translate, ReceiptKeyUsesTheStoredLanguage) {
  InMemoryPreferences prefs;
  const auto& entries = languageEntries();
  const QString closeAr = entries[0].texts->value("close");
  const QString closeEn = entries[2].texts->value("close");
  // With either text empty, the comparisons below would exercise the fallback and say nothing
  // about the language.
  ASSERT_FALSE(closeAr.isEmpty());
  ASSERT_FALSE(closeEn.isEmpty());
  // Nothing is stored yet, which gives Arabic, as does the stored "de" further down.
  EXPECT_EQ(translateReceiptKey(prefs, "close"), closeAr);
  prefs.setString("selected_language", "en");
  EXPECT_EQ(translateReceiptKey(prefs, "close"), closeEn);
  prefs.setString("selected_language", "de");
  EXPECT_EQ(translateReceiptKey(prefs, "close"), closeAr);
  EXPECT_EQ(translateReceiptKey(prefs, "no.such.key"), "no.such.key");
}

// A count picks the form its language gives it; a form a language has no
// text for takes the base text of that language, never another language's.
TEST(CountText, EachLanguagePicksItsFormForTheCount) {
  // The suffix is what gets added to the key. Arabic goes by the last two digits: 103 ends in 03
  // and takes "_few", while 100 ends in 00 and takes the base text. The smallest qint64 ends in
  // 08, so "_few" again; it has no positive counterpart, so simply negating it would overflow.
  // French treats 0 as singular, English does not, and -1 counts like 1.
  const struct {
    const char* language;
    qint64 n;
    const char* suffix;
  } forms[] = {
      {"en", 0, ""},      {"en", 1, "_one"},   {"en", 2, ""},
      {"en", -1, "_one"}, {"fr", 0, "_one"},   {"fr", 1, "_one"},
      {"fr", 2, ""},      {"fr", 1000, ""},    {"ar", 0, ""},
      {"ar", 1, "_one"},  {"ar", 2, "_two"},   {"ar", 3, "_few"},
      {"ar", 10, "_few"}, {"ar", 11, "_many"}, {"ar", 99, "_many"},
      {"ar", 100, ""},    {"ar", 103, "_few"}, {"ar", std::numeric_limits<qint64>::min(), "_few"},
  };
  for (const auto& f : forms)
    EXPECT_EQ(countFormSuffix(QString::fromLatin1(f.language), f.n), QString::fromLatin1(f.suffix))
        << f.language << " " << f.n;

  // Full locales here, bare codes in the table above: the country must not matter for the form.
  const QLocale fr(QStringLiteral("fr_FR")), en(QStringLiteral("en_US")), ar(QStringLiteral("ar_DZ"));
  // These texts hold {count}, so the placeholder is named in the call; the calls below that leave
  // it out fill {n}.
  EXPECT_EQ(countText(fr, QStringLiteral("lanPendingSales"), 1, QStringLiteral("{count}")),
            QStringLiteral("1 vente pas encore envoyée."));
  EXPECT_EQ(countText(fr, QStringLiteral("lanPendingSales"), 2, QStringLiteral("{count}")),
            QStringLiteral("2 ventes pas encore envoyées."));
  EXPECT_EQ(countText(en, QStringLiteral("inventoryDevices"), 1), QStringLiteral("1 device"));
  EXPECT_EQ(countText(en, QStringLiteral("inventoryDevices"), 3), QStringLiteral("3 devices"));
  // The expected text is built from the table, so rewording the Arabic does not break the test. It
  // is 5 that asks for "_few".
  EXPECT_EQ(countText(ar, QStringLiteral("inventoryDevices"), 5),
            translate(ar, QStringLiteral("inventoryDevices_few")).replace("{n}", "5"));
  // 11 to 99 have no form of their own here: the Arabic base text, not the English one.
  EXPECT_EQ(countText(ar, QStringLiteral("inventoryDevices"), 12),
            translate(ar, QStringLiteral("inventoryDevices")).replace("{n}", "12"));
}

// Counts shown on screens (a cart closed, products exported, changes waiting,
// devices online) read "1 produit", never "1 produits" or "appareil(s)".
TEST(CountText, ScreenCountsTakeTheFormOfTheirNumber) {
  // Each row names the placeholder its count goes into, and only that one is filled: with {total},
  // the text of syncPairedCount keeps its {count} for the caller. The form follows the number and
  // the digits follow the language, as in Arabic 1105, which ends in 05 and takes "_few" but is
  // written 1.105.
  const struct {
    const char* language;
    const char* key;
    qint64 n;
    const char* placeholder;
    QString expected;
  } cases[] = {
      {"fr_FR", "cartProductsCount", 1, "{n}", "1 produit"},
      {"fr_FR", "cartProductsCount", 0, "{n}", "0 produit"},
      {"fr_FR", "cartProductsCount", 3, "{n}", "3 produits"},
      {"en_US", "cartProductsCount", 1, "{n}", "1 product"},
      {"ar_DZ", "cartProductsCount", 2, "{n}", QStringLiteral("2 منتجان")},
      {"ar_DZ", "cartProductsCount", 5, "{n}", QStringLiteral("5 منتجات")},
      {"fr_FR", "productsExportedCount", 1, "{n}", "1 produit exporté avec succès."},
      {"en_US", "productsExportedCount", 20, "{n}", "20 products exported successfully."},
      {"fr_FR", "pendingActionsWaiting", 1, "{count}", "1 modification en attente"},
      {"fr_FR", "pendingActionsWaiting", 4, "{count}", "4 modifications en attente"},
      {"fr_FR", "pendingActionsParked", 1, "{count}", "1 n'a pas pu être envoyée"},
      {"fr_FR", "cloudStripParked", 2, "{count}", "2 non envoyées"},
      {"fr_FR", "syncSharingPhones", 1, "{count}", QStringLiteral("Partage • 1 appareil en ligne")},
      {"en_US", "syncSharingPhones", 2, "{count}", QStringLiteral("Sharing • 2 devices online")},
      {"fr_FR", "syncPairedCount", 1, "{total}", QStringLiteral("{count} sur 1 appareil appairé en ligne")},
      // Counts a year of trading reaches take the language's digit groups.
      {"fr_FR", "productsExportedCount", 10000, "{n}", QStringLiteral("10\u202F000 produits exportés avec succès.")},
      {"en_US", "productsExportedCount", 12345, "{n}", "12,345 products exported successfully."},
      {"ar_DZ", "cartProductsCount", 1105, "{n}", QStringLiteral("1.105 منتجات")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(countText(QLocale(QString::fromLatin1(c.language)), QString::fromLatin1(c.key), c.n,
                        QString::fromLatin1(c.placeholder)),
              c.expected)
        << c.language << " " << c.key << " " << c.n;
  // No table text leaves the choice to the reader.
  for (const LanguageEntry& e : languageEntries())
    for (auto it = e.texts->cbegin(); it != e.texts->cend(); ++it)
      EXPECT_FALSE(it.value().contains(QStringLiteral("(s)")))
          << e.languageCode.toStdString() << ":" << it.key().toStdString();
}

// French sets a space before a colon, in the tables and where a screen joins a
// label to its value ("Ajoutés : 20", the space a no-break one); Arabic and
// English do not.
TEST(Translate, FrenchSetsASpaceBeforeTheColon) {
  // With a code given, the answer does not depend on the interface language; the calls without one
  // further down follow it.
  EXPECT_EQ(colonAfterLabel(QStringLiteral("fr")), QStringLiteral("\u00A0: "));
  EXPECT_EQ(colonAfterLabel(QStringLiteral("en")), QStringLiteral(": "));
  EXPECT_EQ(colonAfterLabel(QStringLiteral("ar")), QStringLiteral(": "));
  // The interface language outlives the test, so it is kept here and put back below. The checks in
  // between are EXPECTs, which let a failing run reach that line.
  const QLocale before = currentInterfaceLocale();
  setInterfaceLocale(QLocale(QStringLiteral("fr_FR")));
  EXPECT_EQ(translate(QStringLiteral("added")) + colonAfterLabel() + QStringLiteral("20"),
            QStringLiteral("Ajoutés\u00A0: 20"));
  setInterfaceLocale(QLocale(QStringLiteral("en_US")));
  EXPECT_EQ(colonAfterLabel(), QStringLiteral(": "));
  setInterfaceLocale(before);

  // A colon glued to a word and followed by a value or the end of the text;
  // times ("23:41"), addresses and "{key}:" are not labels. A no-break space
  // before it is a space (it keeps the colon from wrapping alone).
  const QRegularExpression glued(QStringLiteral("[^\\s\\x{00A0}\\x{202F}\\d}/]:(\\s|$)"));
  const LanguageEntry& french = languageEntryFor(QStringLiteral("fr"));
  for (auto it = french.texts->cbegin(); it != french.texts->cend(); ++it)
    EXPECT_FALSE(glued.match(it.value()).hasMatch()) << it.key().toStdString() << ": " << it.value().toStdString();
}

// The space French sets before "?", "!", ":" and ";" is a no-break one, so
// that a line never starts with the lone mark; "?", "!" and ";" always have
// it (a colon may end a time or an address).
TEST(Translate, FrenchMarksKeepTheirNoBreakSpace) {
  // Catches an ordinary space before any of the four marks, as in "Oups !" typed with the space
  // bar.
  const QRegularExpression plainSpaceBefore(QStringLiteral(" [?!:;]"));
  // Catches a mark with anything but a no-break space before it, as the "s!" of "Oups!", and a
  // mark that opens the text. The colon is left out because times and addresses use it unspaced.
  const QRegularExpression noSpaceBefore(QStringLiteral("(^|[^\\x{00A0}\\x{202F}])[?!;]"));
  const LanguageEntry& french = languageEntryFor(QStringLiteral("fr"));
  for (auto it = french.texts->cbegin(); it != french.texts->cend(); ++it) {
    const std::string where = it.key().toStdString() + ": " + it.value().toStdString();
    EXPECT_FALSE(plainSpaceBefore.match(it.value()).hasMatch()) << where;
    EXPECT_FALSE(noSpaceBefore.match(it.value()).hasMatch()) << where;
  }
  // One text checked in full: over an empty French table the loop above would pass without testing
  // anything.
  EXPECT_EQ(french.texts->value(QStringLiteral("oops")), QStringLiteral("Oups\u00A0!"));
}

// Both texts come from the caller: the first is for Arabic, and French gets the second.
TEST(Translate, ArabicOr) {
  EXPECT_EQ(arabicOr(QLocale("ar_DZ"), "المطلوب", "Requested"), "المطلوب");
  EXPECT_EQ(arabicOr(QLocale("fr_FR"), "المطلوب", "Requested"), "Requested");
}

// First what a new notifier makes of the stored value, then what switching does to the store, the
// layout direction, the interface language and the signal.
TEST(LanguageNotifier, StartsFromThePreferenceAndStoresChoices) {
  struct Case {
    std::optional<QString> stored;
    QString expected;
  };
  // Nothing stored and a stored language without a table both start in Arabic. Every round has its
  // own store, so no choice leaks into the next.
  for (const Case& c :
       {Case{std::nullopt, "ar"}, Case{QString("en"), "en"}, Case{QString("fr"), "fr"}, Case{QString("de"), "ar"}}) {
    InMemoryPreferences prefs;
    if (c.stored) prefs.setString("selected_language", *c.stored);
    LanguageNotifier notifier(prefs);
    EXPECT_EQ(notifier.languageCode(), c.expected) << c.stored.value_or("none").toStdString();
  }

  InMemoryPreferences prefs;
  LanguageNotifier notifier(prefs);
  // Read before any call to setLanguage: the direction is already right for the Arabic it starts
  // in.
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  int changes = 0;
  // A counter rather than a flag, so a signal sent twice shows as well as one not sent.
  QObject::connect(&notifier, &LanguageNotifier::changed, [&] { ++changes; });
  ASSERT_TRUE(notifier.setLanguage(QLocale("fr_FR")).isSuccess());
  EXPECT_EQ(prefs.getString("selected_language"), std::optional<QString>("fr"));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(canonicalLanguageCode(currentInterfaceLocale()), "fr");
  EXPECT_EQ(changes, 1);
  // The current language again: no write, no rebuild.
  prefs.remove("selected_language");
  // The stored value was removed just before, so a write would show by bringing it back. fr_CA
  // comes down to the code "fr", the language already in use.
  ASSERT_TRUE(notifier.setLanguage(QLocale("fr_CA")).isSuccess());
  EXPECT_FALSE(prefs.contains("selected_language"));
  EXPECT_EQ(changes, 1);
  // A failed write keeps the language.
  prefs.setFailWrites(true);
  // The store refuses the write, and the caller hears of it as a failure instead of seeing a
  // language that would be gone at the next start.
  EXPECT_TRUE(notifier.setLanguageCode("en").isFailure());
  EXPECT_EQ(notifier.languageCode(), "fr");
  prefs.setFailWrites(false);
  // With writes working again the switch goes through, and the direction turns back with it.
  notifier.setLanguageCode("ar");
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
}

}  // namespace
}  // namespace pos
