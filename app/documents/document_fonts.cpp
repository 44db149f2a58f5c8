#include "documents/document_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QStandardPaths>

namespace pos {
namespace {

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

QStringList documentAssetFolders() {
  QStringList out;
  QDir dir(QCoreApplication::applicationDirPath());
  // The executable sits in the build folder, or a test folder a few levels below it.
  for (int i = 0; i < 4; ++i) {
    out << dir.filePath(QStringLiteral("assets/fonts"));
    if (!dir.cdUp()) break;
  }
  return out;
}

QString findDocumentFontFile(const QString& fileName) {
  for (const QString& folder : documentAssetFolders()) {
    const QString candidate = QDir(folder).filePath(fileName);
    if (QFileInfo::exists(candidate)) return candidate;
  }
  QStringList systemFolders = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
  systemFolders << QStringLiteral("/usr/share/fonts") << QStringLiteral("/usr/local/share/fonts");
  for (const QString& folder : systemFolders) {
    if (!QFileInfo(folder).isDir()) continue;
    QDirIterator it(folder, {fileName}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) return it.next();
  }
  return {};
}

DocumentFonts loadDocumentFonts() {
  DocumentFonts f;
  f.arabicRegular = registerFont(QStringLiteral("NotoNaskhArabic-Regular.ttf"));
  if (f.hasArabic()) {
    // Without the regular file the bold one is not used at all.
    const QString bold = registerFont(QStringLiteral("NotoNaskhArabic-Bold.ttf"));
    f.arabicBoldIsReal = !bold.isEmpty();
    f.arabicBold = bold.isEmpty() ? f.arabicRegular : bold;
  }
  registerFont(QStringLiteral("LiberationSans-Bold.ttf"));
  f.latin = registerFont(QStringLiteral("LiberationSans-Regular.ttf"));
  if (f.latin.isEmpty()) f.latin = QStringLiteral("Helvetica");
  return f;
}

}  // namespace pos
