// Every text key the code asks for is in every language's table: a scan of
// the sources' lookup calls, so a key typed in code but never written down
// fails here instead of showing raw on a screen.

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "shell/i18n/translate.h"

namespace pos {
namespace {

QString sourceRoot() {
  const QString fromEnv = qEnvironmentVariable("VYK_SOURCE_DIR");
  if (!fromEnv.isEmpty()) return fromEnv;
  // This file sits in <root>/tests/shell.
  QDir dir = QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir();
  dir.cd(QStringLiteral("../.."));
  return dir.absolutePath();
}

// Lookups every file may call: the interface lookup and the subsystems' shared
// wrappers over it. tr(...) is the screens' usual short name for it.
const QStringList kLookups = {QStringLiteral("translate"),   QStringLiteral("tr_"),          QStringLiteral("tr"),
                              QStringLiteral("catalogText"), QStringLiteral("printingText"), QStringLiteral("lanText")};

// Local wrappers a file defines over the interface lookup, passing the key
// straight on: `QString tx(const char* key) { return translate(QString::fromLatin1(key)); }`
// or `auto text = [](const QString& k) { return translate(k); };`. Receipts and
// documents have wrappers of the same names over the receipt's own table,
// which this leaves out.
QStringList localLookups(const QString& text) {
  static const QRegularExpression wrapper(QString::fromLatin1(
      R"re(\b([A-Za-z_]\w*)\s*(?:=\s*\[[^\]]*\]\s*)?\(\s*(?:const\s+)?(?:QString\s*&?|char\s*\*)\s*(\w+)\s*\)\s*(?:const\s*)?(?:->\s*QString\s*)?\{\s*return\s+(?:pos::)?(?:translate|tr_|catalogText|printingText|lanText)\(\s*(?:QString::fromLatin1\(\s*)?\2\s*\)?\s*\)\s*;)re"));
  QStringList names;
  auto m = wrapper.globalMatch(text);
  while (m.hasNext()) names << m.next().captured(1);
  return names;
}

// Keys asked for by the .cpp and .h files under <root>/app; `where` gets each
// key once with the first file that asks for it.
QSet<QString> keysAskedFor(const QString& root, QStringList* where) {
  static const QRegularExpression lineComment(QStringLiteral("(^|\\s)//[^\\n]*"));
  QSet<QString> keys;
  QDirIterator it(root + QStringLiteral("/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    QString text = QString::fromUtf8(f.readAll());
    text.remove(lineComment);
    QStringList names = kLookups + localLookups(text);
    names.removeDuplicates();
    for (QString& n : names) n = QRegularExpression::escape(n);
    const QRegularExpression call(
        QStringLiteral(R"re((?<![\w.>:])(?:%1)\(\s*(?:QStringLiteral\(\s*)?"([a-z][A-Za-z0-9_]*)"\s*\)?\s*\))re")
            .arg(names.join(QLatin1Char('|'))));
    auto m = call.globalMatch(text);
    while (m.hasNext()) {
      const QString key = m.next().captured(1);
      if (key.endsWith(QLatin1Char('_'))) continue;  // a prefix the code completes
      if (!keys.contains(key))
        *where << key + QStringLiteral(" (") + QDir(root).relativeFilePath(path) + QLatin1Char(')');
      keys.insert(key);
    }
  }
  return keys;
}

// "<language>:<key> (<file>)" for every asked key a language has no text for.
QStringList missingTexts(const QStringList& where) {
  QStringList missing;
  for (const QString& line : where) {
    const QString key = line.section(QLatin1Char(' '), 0, 0);
    for (const LanguageEntry& e : languageEntries()) {
      if (e.texts->value(key).trimmed().isEmpty()) missing << e.languageCode + QLatin1Char(':') + line;
    }
  }
  return missing;
}

TEST(TranslationKeys, EveryKeyTheCodeAsksForIsInEveryLanguage) {
  QStringList where;
  const QSet<QString> keys = keysAskedFor(sourceRoot(), &where);
  ASSERT_GT(keys.size(), 300) << "the scan found too few calls: is the source folder right? "
                              << sourceRoot().toStdString();
  const QStringList missing = missingTexts(where);
  EXPECT_TRUE(missing.isEmpty()) << missing.size() << " missing:\n" << missing.join(QLatin1Char('\n')).toStdString();
}

// The scan itself: a planted source with each way of asking for a key, one of
// them a key no table holds, is read whole and the unknown key is reported.
TEST(TranslationKeys, APlantedKeyMissingFromTheTablesIsCaughtInEveryCallForm) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("app/planted")));
  QFile f(root.filePath(QStringLiteral("app/planted/planted_screen.cpp")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"src(
QString tx(const char* key) { return translate(QString::fromLatin1(key)); }
void build() {
  auto label = [](const QString& k) { return translate(k); };
  show(translate(QStringLiteral("plantedViaTranslate")));
  show(tr_("plantedViaShortName"));
  show(tr("plantedViaTr"));
  show(catalogText(QStringLiteral("plantedViaCatalog")));
  show(printingText(QStringLiteral("plantedViaPrinting")));
  show(tx("plantedViaLocalFunction"));
  show(label(QStringLiteral("plantedViaLocalLambda")));
  show(translate(QStringLiteral("cancel")));
  // translate(QStringLiteral("plantedInAComment"))
  show(receipt.text(QStringLiteral("plantedOnAnotherTable")));
  show(translate(QStringLiteral("deviceLog_")) + kind);
}
)src");
  f.close();

  QStringList where;
  const QSet<QString> keys = keysAskedFor(root.path(), &where);
  const QSet<QString> expected{QStringLiteral("plantedViaTranslate"),   QStringLiteral("plantedViaShortName"),
                               QStringLiteral("plantedViaTr"),          QStringLiteral("plantedViaCatalog"),
                               QStringLiteral("plantedViaPrinting"),    QStringLiteral("plantedViaLocalFunction"),
                               QStringLiteral("plantedViaLocalLambda"), QStringLiteral("cancel")};
  EXPECT_EQ(keys, expected);

  const QStringList missing = missingTexts(where);
  EXPECT_EQ(missing.size(), 7 * languageEntries().size()) << missing.join(QLatin1Char('\n')).toStdString();
  for (const LanguageEntry& e : languageEntries())
    EXPECT_TRUE(
        missing.contains(e.languageCode + QStringLiteral(":plantedViaTranslate (app/planted/planted_screen.cpp)")))
        << e.languageCode.toStdString();
  for (const QString& m : missing) EXPECT_FALSE(m.contains(QLatin1String(":cancel "))) << m.toStdString();
}

}  // namespace
}  // namespace pos
