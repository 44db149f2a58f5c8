#pragma once
// Left-to-right runs (receipt numbers such as 1226-0003, Latin names and
// addresses, times) kept whole inside right-to-left text: the runs are set
// apart with Unicode isolates where the text is built, so the bidirectional
// algorithm neither reverses a number around its dash nor moves "12" to the
// other end of "12 rue Didouche Mourad".

#include <QString>
#include <QStringList>

namespace pos {

inline constexpr QChar kFirstStrongIsolate{0x2068};
inline constexpr QChar kLeftToRightIsolate{0x2066};
inline constexpr QChar kPopDirectionalIsolate{0x2069};

// A letter of the Arabic script (Arabic and its presentation forms).
bool hasArabicLetter(const QString& text);

// The text as one piece whose direction comes from its own first strong
// letter; empty stays empty.
QString isolatedRun(const QString& text);

// The pieces, each isolated, joined by the separator (a line such as
// "Sara • 23:41 • 17 ديسمبر"), led by a mark of the interface's direction so
// the line reads in the interface's order whatever its first piece.
QString joinIsolated(const QStringList& pieces, const QString& separator, bool rightToLeft);

// For a right-to-left paragraph: every run of words without an Arabic letter
// that holds a Latin letter or a digit is isolated left to right, the rest
// is left as it is. A text with isolates already is returned unchanged.
QString keepLeftToRightRuns(const QString& text);

}  // namespace pos
