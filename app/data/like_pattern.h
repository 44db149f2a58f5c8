#pragma once
// The house rule for text search: outside text never becomes SQL. It is bound
// as a LIKE pattern with '\' as the escape character, so %, _ and \ typed by
// the user match themselves. Use with "LIKE ? ESCAPE '\'".

#include <QString>

namespace pos {

// Escapes \, % and _ with a backslash.
QString escapeLikeText(const QString& text);
// "%text%" of the trimmed, escaped text.
QString containsPattern(const QString& text);
// "text%" of the trimmed, escaped text.
QString prefixPattern(const QString& text);

}  // namespace pos
