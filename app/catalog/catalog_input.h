#pragma once
// Small text rules shared by the catalog: the LIKE escaping of every search,
// the whole-number reading of typed amounts, and the fixed list of columns a
// list may be ordered by.

#include <QString>
#include <QStringList>
#include <optional>

#include "data/like_pattern.h"
#include "data/result.h"

namespace pos {

// A whole number as staff type it: optional sign, decimal digits, or "0x" and
// hexadecimal digits; white space around is ignored. Anything else, and any
// number outside the 64-bit range, gives none (never a wrapped value).
std::optional<qint64> parseWholeNumber(const QString& text);

// "<column> <direction>" for an ORDER BY: the column must be one of `allowed`
// and the direction ASC or DESC (any case); otherwise a Failure, so no
// caller text ever reaches the statement.
Result<QString> orderClause(const QString& column, const QString& direction, const QStringList& allowed);

// The columns of table Product and of table Category a list may be ordered by.
const QStringList& productOrderColumns();
const QStringList& categoryOrderColumns();

}  // namespace pos
