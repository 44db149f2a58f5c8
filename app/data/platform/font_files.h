#pragma once
// Where the program finds the font files it embeds: its own "assets/fonts"
// beside the executable or a few folders above it (the build folder, or a
// test folder below it); a system font folder is the last resort.

#include <QString>
#include <QStringList>

namespace pos {

QStringList fontAssetFolders();
// The path of the file, or empty when it is nowhere.
QString findFontFile(const QString& fileName);

}  // namespace pos
