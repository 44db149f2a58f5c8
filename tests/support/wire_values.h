#pragma once
// Values that must cross every wire unchanged, in type and in value: the
// ids a shop really has (near 1.8e18, above 2^53, made one after another),
// the edges of qint64, money, a real price, texts that look like numbers,
// null and JSON kept in a text column. Each is a Product column value.

#include <QList>
#include <QString>
#include <QVariant>
#include <limits>

#include "data/row_keys.h"

namespace pos::test {

// The first of n ids one after another, as an import makes them, with the
// generator moved past the run: an id drawn later in the same millisecond
// would otherwise land inside it and collide.
inline qint64 consecutiveRowIds(int n) {
  const qint64 first = generateRowId();
  while (generateRowId() < first + n) {
  }
  return first;
}

struct WireValueCase {
  const char* label;
  QString column;  // a Product column
  QVariant value;
};

inline QList<WireValueCase> wireValueCases(qint64 generatedId) {
  const qint64 two53 = qint64(1) << 53;
  return {
      {"generated id", QStringLiteral("id"), qlonglong(generatedId)},
      {"its neighbour", QStringLiteral("id"), qlonglong(generatedId + 1)},
      {"2^53", QStringLiteral("id"), qlonglong(two53)},
      {"2^53 + 1", QStringLiteral("id"), qlonglong(two53 + 1)},
      {"largest qint64", QStringLiteral("id"), qlonglong(std::numeric_limits<qint64>::max())},
      {"smallest qint64", QStringLiteral("id"), qlonglong(std::numeric_limits<qint64>::min())},
      {"zero", QStringLiteral("id"), qlonglong(0)},
      {"negative money", QStringLiteral("price"), qlonglong(-250)},
      {"largest counter", QStringLiteral("sold"), qlonglong(std::numeric_limits<qint64>::max())},
      {"money above 2^53", QStringLiteral("purchasePrice"), qlonglong(two53 + 1)},
      {"real price with cents", QStringLiteral("wholesalePrice"), 12.35},
      {"text that looks like an id", QStringLiteral("barcode"), QStringLiteral("1844674407370955161")},
      {"text that looks like a real", QStringLiteral("barcode2"), QStringLiteral("0012.50")},
      {"null", QStringLiteral("categoryId"), QVariant()},
      {"nested JSON", QStringLiteral("description"),
       QStringLiteral(R"({"a":[1,{"b":9007199254740993}],"c":null,"d":"x"})")},
  };
}

}  // namespace pos::test
