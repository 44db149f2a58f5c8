#pragma once
// The fonts embedded in A4 documents: Noto Naskh Arabic for Arabic and
// Liberation Sans (Helvetica's metrics) for everything else. They are loaded
// from the program's own assets folder ("assets/fonts" beside the executable
// or a few folders above it); a system font folder is the last resort.

#include <QString>
#include <QStringList>

namespace pos {

struct DocumentFonts {
  QString arabicRegular;  // family name; empty when the font could not be loaded
  QString arabicBold;     // the regular family when only the bold file is missing
  bool arabicBoldIsReal = false;
  QString latin;  // stands in for Helvetica / Helvetica-Bold
  bool hasArabic() const { return !arabicRegular.isEmpty(); }
};

// Finds a font file: assets/fonts of the program first, then system folders.
QString findDocumentFontFile(const QString& fileName);
// Registers and returns the document fonts (registration happens once per
// process; the answer is the same every time).
DocumentFonts loadDocumentFonts();
// Folders searched for "assets/fonts", in order (for messages and tests).
QStringList documentAssetFolders();

}  // namespace pos
