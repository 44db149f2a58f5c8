#pragma once
// Small helpers shared by the record tests.

#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include "data/result.h"
#include "data/row_map.h"

namespace pos::test {

inline constexpr qint64 kBigId = (qint64(1) << 60) + 987654321;

// The map as a cloud document would carry it: encoded to JSON text and back.
inline RowMap throughJson(const RowMap& map) {
  const QByteArray text = QJsonDocument(map.toJson()).toJson(QJsonDocument::Compact);
  return RowMap::fromJson(QJsonDocument::fromJson(text).object());
}

inline QStringList keysOf(const char* spaceSeparated) {
  return QString::fromLatin1(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

template <typename T>
QString errorText(const Result<T>& r) {
  return r.isSuccess() ? QString() : r.error().toString() + QLatin1Char(' ') + r.error().message;
}

}  // namespace pos::test
