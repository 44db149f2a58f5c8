#include "shell/widgets/app_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStandardPaths>

namespace pos {
namespace {

QStringList assetFolders() {
  QStringList out;
  QDir dir(QCoreApplication::applicationDirPath());
  // The executable sits in the build folder, or a test folder a few levels below it.
  for (int i = 0; i < 4; ++i) {
    out << dir.filePath(QStringLiteral("assets/fonts"));
    if (!dir.cdUp()) break;
  }
  return out;
}

QString findFontFile(const QString& fileName) {
  for (const QString& folder : assetFolders()) {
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

AppFonts registerAll() {
  AppFonts fonts;
  const QStringList files = {
      QStringLiteral("Lato-Regular.ttf"),         QStringLiteral("Lato-Medium.ttf"),
      QStringLiteral("Lato-Semibold.ttf"),        QStringLiteral("Lato-Bold.ttf"),
      QStringLiteral("Lato-Heavy.ttf"),           QStringLiteral("Lato-Black.ttf"),
      QStringLiteral("NotoNaskhArabic-Regular.ttf"), QStringLiteral("NotoNaskhArabic-Bold.ttf"),
      QStringLiteral("MaterialIcons-Regular.ttf"),
  };
  for (const QString& file : files) {
    const QString path = findFontFile(file);
    if (path.isEmpty() || QFontDatabase::addApplicationFont(path) < 0) {
      fonts.missingFiles << file;
      continue;
    }
    fonts.loadedFiles << file;
  }
  fonts.hasIcons = fonts.loadedFiles.contains(QStringLiteral("MaterialIcons-Regular.ttf"));
  fonts.hasArabic = fonts.loadedFiles.contains(QStringLiteral("NotoNaskhArabic-Regular.ttf"));
  fonts.hasLato = fonts.loadedFiles.contains(QStringLiteral("Lato-Regular.ttf"));
  return fonts;
}

}  // namespace

const AppFonts& loadAppFonts() {
  static const AppFonts fonts = registerAll();
  return fonts;
}

}  // namespace pos
