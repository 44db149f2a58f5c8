/*
 * Registers the document font files with Qt and hands out their family names. loadDocumentFonts
 * asks registerFont for each file, which finds it through findDocumentFontFile and remembers the
 * answer for the rest of the process.
 */
#include "documents/document_fonts.h"

#include "data/platform/font_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QStandardPaths>

namespace pos {
namespace {

// Failures are remembered too, as an empty family, so a missing file is searched for once and a
// font added later is picked up only after a restart.
QString registerFont(const QString& fileName) {
  static QHash<QString, QString> families;  // file name -> family ("" when it failed)
  auto it = families.constFind(fileName);
  if (it != families.constEnd()) return *it;
  QString family;
  const QString path = findDocumentFontFile(fileName);
  if (!path.isEmpty()) {
    const int id = QFontDatabase::addApplicationFont(path);
    if (id >= 0) {
      const QStringList names = QFontDatabase::applicationFontFamilies(id);
      if (!names.isEmpty()) family = names.first();
    }
  }
  families.insert(fileName, family);
  return family;
}

}  // namespace

QStringList documentAssetFolders() { return fontAssetFolders(); }

QString findDocumentFontFile(const QString& fileName) { return findFontFile(fileName); }

DocumentFonts loadDocumentFonts() {
  DocumentFonts f;
  f.arabicRegular = registerFont(QStringLiteral("NotoNaskhArabic-Regular.ttf"));
  if (f.hasArabic()) {
    // Without the regular file the bold one is not used at all.
    const QString bold = registerFont(QStringLiteral("NotoNaskhArabic-Bold.ttf"));
    f.arabicBoldIsReal = !bold.isEmpty();
    f.arabicBold = bold.isEmpty() ? f.arabicRegular : bold;
  }
  // The result is not needed: once registered, this face belongs to the Liberation Sans family and
  // is chosen by asking for that family in bold.
  registerFont(QStringLiteral("LiberationSans-Bold.ttf"));
  f.latin = registerFont(QStringLiteral("LiberationSans-Regular.ttf"));
  if (f.latin.isEmpty()) f.latin = QStringLiteral("Helvetica");
  return f;
}

}  // namespace pos
