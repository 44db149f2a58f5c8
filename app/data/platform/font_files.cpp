/*
 * Finds a font file by name: the program's own asset folders come first, nearest to the
 * executable, then the system font folders searched with their subfolders; the first hit wins and
 * an empty string means no hit.
 */
#include "data/platform/font_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

namespace pos {

QStringList fontAssetFolders() {
  QStringList out;
  QDir dir(QCoreApplication::applicationDirPath());
  // Four tries at most: from /opt/pos/build/tests the last is /opt/assets/fonts.
  for (int i = 0; i < 4; ++i) {
    out << dir.filePath(QStringLiteral("assets/fonts"));
    if (!dir.cdUp()) break;
  }
  return out;
}

QString findFontFile(const QString& fileName) {
  for (const QString& folder : fontAssetFolders()) {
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

}  // namespace pos
