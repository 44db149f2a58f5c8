#pragma once
// The interface fonts, loaded by the program from its own assets folder
// ("assets/fonts" beside the executable or a few folders above it; a system
// font folder is the last resort): Lato for text, Lato Heavy/Black for
// headings, Noto Naskh Arabic for Arabic and the Material Icons font for the
// icons. UI thread only.

#include <QString>
#include <QStringList>

namespace pos {

inline const QString kIconFontFamily = QStringLiteral("Material Icons");

struct AppFonts {
  QStringList loadedFiles;   // file names that were registered
  QStringList missingFiles;  // file names found nowhere
  bool hasIcons = false;
  bool hasArabic = false;
  bool hasLato = false;
};

// Registers the font files once per process; later calls answer the same.
const AppFonts& loadAppFonts();

}  // namespace pos
