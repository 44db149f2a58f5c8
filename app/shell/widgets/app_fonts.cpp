/*
 * Registers the bundled font files with Qt on the first call and keeps the result for the life of
 * the process. Since QFontDatabase needs it, the application object must exist before that call.
 */
#include "shell/widgets/app_fonts.h"

#include "data/platform/font_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStandardPaths>

namespace pos {
namespace {

AppFonts registerAll() {
  AppFonts fonts;
  const QStringList files = {
      QStringLiteral("Lato-Regular.ttf"),
      QStringLiteral("Lato-Medium.ttf"),
      QStringLiteral("Lato-Semibold.ttf"),
      QStringLiteral("Lato-Bold.ttf"),
      QStringLiteral("Lato-Heavy.ttf"),
      QStringLiteral("Lato-Black.ttf"),
      QStringLiteral("NotoNaskhArabic-Regular.ttf"),
      QStringLiteral("NotoNaskhArabic-Bold.ttf"),
      QStringLiteral("MaterialIcons-Regular.ttf"),
  };
  for (const QString& file : files) {
    const QString path = findFontFile(file);
    // A negative id means Qt refused the file, so missingFiles also lists files that were found
    // but could not be loaded.
    if (path.isEmpty() || QFontDatabase::addApplicationFont(path) < 0) {
      fonts.missingFiles << file;
      continue;
    }
    fonts.loadedFiles << file;
  }
  // Each flag looks at one regular file only; a missing bold weight does not clear it.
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
