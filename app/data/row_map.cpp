/*
 * Keeps a row as a flat list of name and value pairs and finds names by linear search. Lookup,
 * insert, remove and comparison all go through indexOf, which can start from a caller's position
 * hint. The conversions to and from QVariantMap and JSON rebuild the row entry by entry, and some
 * types change on the way.
 */
#include "data/row_map.h"

#include <QJsonValue>
#include <cstring>

namespace pos {

// Goes through insert, so a name listed twice keeps its first place and takes the last value.
RowMap::RowMap(std::initializer_list<Entry> entries) {
  entries_.reserve(static_cast<qsizetype>(entries.size()));
  for (const auto& e : entries) insert(e.first, e.second);
}

// Asked for every field a row model reads: names of another length are
// passed over without a call, equal ones compared as plain memory. Keys are
// unique, so where the search starts changes only its length.
int RowMap::indexOf(const QString& key, int from) const {
  const qsizetype length = key.size();
  const QChar* text = key.constData();
  const Entry* entries = entries_.constData();
  const qsizetype n = entries_.size();
  // A hint at or past the end, as left after finding the last entry, restarts at 0.
  const qsizetype start = from > 0 && from < n ? from : 0;
  auto matches = [&](qsizetype i) {
    const QString& name = entries[i].first;
    if (name.size() != length) return false;
    const QChar* other = name.constData();
    // Copies of a QString share one buffer until changed, so the same pointer with the same length
    // means equal text.
    if (other == text) return true;
    // Names of one length mostly differ in their first letter: no call for those.
    if (length > 0 && other[0] != text[0]) return false;
    return std::memcmp(other, text, size_t(length) * sizeof(QChar)) == 0;
  };
  for (qsizetype i = start; i < n; ++i)
    if (matches(i)) return int(i);
  for (qsizetype i = 0; i < start; ++i)
    if (matches(i)) return int(i);
  return -1;
}

QVariant RowMap::value(const QString& key, const QVariant& fallback) const {
  const int i = indexOf(key);
  return i < 0 ? fallback : entries_[i].second;
}

void RowMap::insert(const QString& key, const QVariant& value) {
  const int i = indexOf(key);
  if (i >= 0)
    entries_[i].second = value;
  else
    entries_.append({key, value});
}

// With entries a, b, c and next = 1, inserting b hits at once and leaves next = 2. An append
// leaves `next` as it was.
void RowMap::insert(const QString& key, const QVariant& value, int& next) {
  const int i = indexOf(key, next);
  if (i >= 0) {
    entries_[i].second = value;
    next = i + 1;
  } else {
    entries_.append({key, value});
  }
}

bool RowMap::remove(const QString& key) {
  const int i = indexOf(key);
  if (i < 0) return false;
  // Later entries move down one place, so indexes held for them no longer fit.
  entries_.removeAt(i);
  return true;
}

QStringList RowMap::keys() const {
  QStringList out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out << e.first;
  return out;
}

QVariantMap RowMap::toVariantMap() const {
  // QVariantMap sorts by key, so the column order is lost here and a row made back from it is in
  // key order.
  QVariantMap out;
  for (const auto& e : entries_) out.insert(e.first, e.second);
  return out;
}

RowMap RowMap::fromVariantMap(const QVariantMap& map) {
  RowMap out;
  for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), it.value());
  return out;
}

QJsonObject RowMap::toJson() const {
  QJsonObject out;
  for (const auto& e : entries_) {
    const QVariant& v = e.second;
    switch (v.typeId()) {
      case QMetaType::LongLong:
      case QMetaType::Int:
      case QMetaType::UInt: out.insert(e.first, QJsonValue(v.toLongLong())); break;
      // Bytes travel as base64 text. fromJson cannot tell it from other text, so it comes back as
      // a string, still encoded.
      case QMetaType::QByteArray: out.insert(e.first, QString::fromLatin1(v.toByteArray().toBase64())); break;
      default: out.insert(e.first, QJsonValue::fromVariant(v));
    }
  }
  return out;
}

RowMap RowMap::fromJson(const QJsonObject& object) {
  RowMap out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QJsonValue v = it.value();
    if (v.isNull() || v.isUndefined()) {
      // The key stays, with an invalid QVariant. toVariant() on a JSON null would give a valid
      // variant holding a null pointer instead.
      out.insert(it.key(), QVariant());
    } else if (v.isDouble()) {
      // Integers arrive as qlonglong; only true fractions stay double.
      const QVariant var = v.toVariant();
      out.insert(it.key(), var);
    } else {
      out.insert(it.key(), v.toVariant());
    }
  }
  return out;
}

bool RowMap::operator==(const RowMap& other) const {
  if (size() != other.size()) return false;
  for (const auto& e : entries_) {
    // Looking one way is enough: with equal sizes and unique keys, finding each name here in
    // `other` leaves no extra ones there.
    const int j = other.indexOf(e.first);
    if (j < 0 || other.entries_[j].second != e.second) return false;
  }
  return true;
}

}  // namespace pos
