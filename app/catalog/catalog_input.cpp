/*
 * Checks text before it becomes a number or part of an SQL statement. parseWholeNumber walks the
 * characters once and refuses a value that would not fit; orderClause compares the column with a
 * fixed list and the direction with two words. The two list functions supply those columns, so a
 * new sortable column has to be added there first.
 */
#include "catalog/catalog_input.h"

#include <limits>

namespace pos {

std::optional<qint64> parseWholeNumber(const QString& text) {
  const QString t = text.trimmed();
  int i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
    negative = t[i] == QLatin1Char('-');
    ++i;
  }
  int base = 10;
  if (i + 1 < t.size() && t[i] == QLatin1Char('0') && (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
    base = 16;
    i += 2;
  }
  // Empty text, a lone sign and a bare "0x" end here; without this test they would read as 0.
  if (i >= t.size()) return std::nullopt;
  // Accumulate the magnitude as unsigned so the most negative value still fits.
  const quint64 limit =
      negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
  quint64 value = 0;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return std::nullopt;
    // Tested before multiplying, since unsigned overflow would wrap silently. For a positive
    // number with 922337203685477580 read so far, a next digit 7 passes and 8 is refused, because
    // (limit - 8) / 10 is one lower; after a minus sign the limit is one higher and 8 passes.
    if (value > (limit - quint64(digit)) / quint64(base)) return std::nullopt;
    value = value * quint64(base) + quint64(digit);
  }
  // The magnitude 9223372036854775808 has no positive qint64, so it is mapped to the minimum
  // directly instead of being converted and negated.
  if (negative)
    return value == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                    : -qint64(value);
  return qint64(value);
}

Result<QString> orderClause(const QString& column, const QString& direction, const QStringList& allowed) {
  if (!allowed.contains(column)) return Failure(QStringLiteral("Unknown order column: ") + column);
  const QString dir = direction.trimmed().toUpper();
  if (dir != QLatin1String("ASC") && dir != QLatin1String("DESC"))
    return Failure(QStringLiteral("Unknown order direction: ") + direction);
  // Column name and direction " desc" give "name" DESC. The direction must stay the last word
  // after a space: the category search cuts it out there to order by id as well.
  return Success(QLatin1Char('"') + column + QStringLiteral("\" ") + dir);
}

const QStringList& productOrderColumns() {
  static const QStringList columns = {QStringLiteral("id"),
                                      QStringLiteral("name"),
                                      QStringLiteral("barcode"),
                                      QStringLiteral("barcode2"),
                                      QStringLiteral("stock"),
                                      QStringLiteral("sold"),
                                      QStringLiteral("price"),
                                      QStringLiteral("purchasePrice"),
                                      QStringLiteral("averageCost"),
                                      QStringLiteral("semiWholesalePrice"),
                                      QStringLiteral("wholesalePrice"),
                                      QStringLiteral("categoryId"),
                                      QStringLiteral("lowStockThreshold"),
                                      QStringLiteral("expiryDate"),
                                      QStringLiteral("createdAt"),
                                      QStringLiteral("updatedAt")};
  return columns;
}

const QStringList& categoryOrderColumns() {
  static const QStringList columns = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("color"),
                                      QStringLiteral("createdAt"), QStringLiteral("updatedAt")};
  return columns;
}

}  // namespace pos
