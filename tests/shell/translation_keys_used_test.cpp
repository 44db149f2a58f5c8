// Every text key the code asks for is in every language's table: a scan of
// the sources' lookup calls, so a key typed in code but never written down
// fails here instead of showing raw on a screen.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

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

// translate(...), tr_(...), and the short local wrappers t(...) / tr(...)
// that screens define over the same lookup.
QSet<QString> keysAskedFor(QStringList* where) {
  static const QRegularExpression call(QString::fromLatin1(
      R"re((?:\btranslate|\btr_|\btr|(?<![\w.>])t)\(\s*(?:QStringLiteral\(\s*)?"([a-z][A-Za-z0-9_]*)"\s*\)?\s*\))re"));
  static const QRegularExpression lineComment(QStringLiteral("(^|\\s)//[^\\n]*"));
  static const QRegularExpression tOverLookup(QString::fromLatin1(
      R"re(\bt\s*(?:=\s*\[[^\]]*\]\s*)?\([^)]*\)\s*(?:const\s*)?(?:->\s*QString\s*)?\{\s*return\s+(?:translate|catalogText|tr_)\()re"));
  QSet<QString> keys;
  QDirIterator it(sourceRoot() + QStringLiteral("/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    QString text = QString::fromUtf8(f.readAll());
    text.remove(lineComment);
    // A bare t(...) counts only where the file makes t the interface lookup
    // (receipts have their own t over the receipt's language table).
    const bool tIsLookup = tOverLookup.match(text).hasMatch();
    auto m = call.globalMatch(text);
    while (m.hasNext()) {
      const QRegularExpressionMatch hit = m.next();
      if (hit.captured(0).startsWith(QLatin1Char('t')) && !hit.captured(0).startsWith(QLatin1String("tr")) && !tIsLookup)
        continue;
      const QString key = hit.captured(1);
      if (key.endsWith(QLatin1Char('_'))) continue;  // a prefix the code completes
      if (!keys.contains(key)) *where << key + QStringLiteral(" (") + QDir(sourceRoot()).relativeFilePath(path) + QLatin1Char(')');
      keys.insert(key);
    }
  }
  return keys;
}

TEST(TranslationKeys, EveryKeyTheCodeAsksForIsInEveryLanguage) {
  QStringList where;
  const QSet<QString> keys = keysAskedFor(&where);
  ASSERT_GT(keys.size(), 300) << "the scan found too few calls: is the source folder right? " << sourceRoot().toStdString();
  QStringList missing;
  for (const QString& line : where) {
    const QString key = line.section(QLatin1Char(' '), 0, 0);
    for (const LanguageEntry& e : languageEntries()) {
      if (e.texts->value(key).trimmed().isEmpty()) missing << e.languageCode + QLatin1Char(':') + line;
    }
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.size() << " missing:\n" << missing.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace pos
