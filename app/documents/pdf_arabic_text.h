#pragma once
// Arabic that a reader can copy and search out of our PDFs.
//
// Qt's PDF writer tells readers which characters a glyph stands for by
// looking the glyph up in the font's character map. The Arabic font shapes
// lam + alef into a ligature glyph that the map does not reach, so the two
// letters vanish from copied text ("السلام" comes out as "السم"), and every
// joined letter comes back as a presentation form ("ﻣﻴﺎه"), which a search
// for "مياه" does not find. Two steps mend both:
// - before layout, Arabic words are written in their joined presentation
//   forms, lam-alef included: each glyph drawn is then one the map reaches,
//   and the page looks as HarfBuzz would have joined it;
// - after writing, each font's character map in the file gives the plain
//   letters of those forms instead.

#include <QByteArray>
#include <QString>

namespace pos {

// The text with each word made only of the basic Arabic letters (and the
// Algerian ones: ڤ, گ, پ, چ) written in its joined presentation forms; any
// other word, and every other character, is left as it is.
QString arabicPresentationForms(const QString& text);

// The PDF with the destinations of its fonts' character maps that are
// Arabic presentation forms replaced by their plain letters (lam-alef as
// lam then alef). A file not laid out as Qt writes it is returned unchanged.
QByteArray plainArabicInTextMaps(const QByteArray& pdf);

}  // namespace pos
