#pragma once
// A row of a table, or a cloud document: column name -> value, kept in the
// order the columns were inserted. A missing value and SQL NULL are both an
// invalid QVariant ("none"). 64-bit integers are held as qlonglong, never as
// double, so row ids near 2^60 pass through exactly.

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <initializer_list>
#include <utility>

namespace pos {

class RowMap {
 public:
  using Entry = QPair<QString, QVariant>;
  using const_iterator = QList<Entry>::const_iterator;

  RowMap() = default;
  RowMap(std::initializer_list<Entry> entries);

  bool contains(const QString& key) const { return indexOf(key) >= 0; }
  // The value, or `fallback` when the key is absent.
  QVariant value(const QString& key, const QVariant& fallback = {}) const;
  QVariant operator[](const QString& key) const { return value(key); }
  // The stored value without a copy, or nullptr when the key is absent. Valid
  // until the map changes.
  const QVariant* find(const QString& key) const {
    const int i = indexOf(key);
    return i < 0 ? nullptr : &entries_.at(i).second;
  }
  // The same, looking from `next` on (and round to the start): a reader that
  // asks for the columns in about the row's order finds each one at once.
  // `next` is left just past the found entry.
  const QVariant* find(const QString& key, int& next) const {
    const int i = indexOf(key, next);
    if (i < 0) return nullptr;
    next = i + 1;
    return &entries_.at(i).second;
  }
  // Replaces the value of the i-th entry (0 <= i < size()).
  void setValueAt(int i, QVariant value) { entries_[i].second = std::move(value); }
  // Replaces in place when present, else appends.
  void insert(const QString& key, const QVariant& value);
  // The same, looking from `next` on as find(key, next) does.
  void insert(const QString& key, const QVariant& value, int& next);
  // Appends without looking for the key: the caller knows it is not there
  // (the members of one JSON object, the columns of one result row). A row
  // read cell by cell pays for no search per cell.
  void append(QString key, QVariant value) { entries_.append(Entry(std::move(key), std::move(value))); }
  void reserve(int size) { entries_.reserve(size); }
  bool remove(const QString& key);
  // The entries whose key `keep` accepts, in their order. Keys are unique
  // already, so nothing is searched: a big import filters every row.
  template <typename Keep>
  RowMap filtered(Keep keep) const {
    RowMap out;
    out.entries_.reserve(entries_.size());
    for (const Entry& e : entries_)
      if (keep(e.first)) out.entries_.append(e);
    return out;
  }
  QStringList keys() const;
  int size() const { return static_cast<int>(entries_.size()); }
  bool isEmpty() const { return entries_.isEmpty(); }
  const_iterator begin() const { return entries_.cbegin(); }
  const_iterator end() const { return entries_.cend(); }

  QVariantMap toVariantMap() const;
  static RowMap fromVariantMap(const QVariantMap& map);
  // JSON keeps 64-bit integers exact (Qt 6 stores them as integers).
  QJsonObject toJson() const;
  static RowMap fromJson(const QJsonObject& object);

  // Same keys with equal values; order does not matter.
  bool operator==(const RowMap& other) const;

 private:
  int indexOf(const QString& key, int from = 0) const;
  QList<Entry> entries_;
};

}  // namespace pos
