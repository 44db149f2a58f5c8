#pragma once
// Checks the rows of a snapshot, push or pull body before anything of it is
// written. A snapshot or pulled page with an id that is not an integer (1.5,
// a number beyond qint64, a word) or with a row that points at a row of
// another store on this database is refused as a whole: the caller throws
// before its transaction commits, so nothing of the body stays. A push
// refuses only the row (push_plan.h), so one bad row never holds back the
// device's later sales.
//
// Ids are the key of every table keyed by an integer and the columns that
// name a row of another table (productId, customerId, ...). A reference to a
// row this database does not hold is fine: it may come later or be gone.
//
// Every other field is held to what the screens read: a pushed row, as the
// store file will hold it, must hold every value its table's row model (the
// reader of the history, the lists and the documents) needs, or the push
// refuses it (push_plan.h). A column the schema lets be empty and a device may leave so
// reads as empty in its model (a sale line's picture).

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <optional>

#include "data/app_exception.h"
#include "data/db/sync_triggers.h"
#include "data/db/table_relations.h"
#include "data/row_map.h"

namespace pos {

class AppDatabase;

// Why a row from a peer cannot be taken. The first two refuse a snapshot or
// a pulled page whole; in a push every kind refuses the one row (push_plan.h).
enum class SyncDataError {
  notAnId,        // an id or a reference that is not a 64-bit integer
  otherStoreRow,  // a row pointing at a row of another store
  outOfRange,     // a counter that would pass the 64-bit range
  wrongType,      // a word where a number belongs, a counter change that is no integer
  unknownTable,   // a change of a table this host does not share
  notStorable,    // the store file refused the row (a NOT NULL or UNIQUE rule)
  unreadableRow,  // a value its row model needs is missing (a sale line without its quantity)
};

// Prints as "SyncDataException(notAnId)"; the detail names the table, the
// column and the value, for the device log.
class SyncDataException : public AppException {
 public:
  SyncDataException(SyncDataError kind, const QString& detail);
  SyncDataError kind() const { return kind_; }
  static QString kindName(SyncDataError kind);

 private:
  SyncDataError kind_;
};

class WireRowCheck {
 public:
  WireRowCheck(AppDatabase& db, QString storeId);

  // The row key of a change: an integer for tables keyed by an integer.
  void checkKey(const SyncTableSpec& spec, const QString& key) const { checkKeyText(spec, key); }
  static void checkKeyText(const SyncTableSpec& spec, const QString& key);
  // The same with the table's relation (findTableRelation) already in hand.
  static void checkKeyText(const SyncTableSpec& spec, const QString& key, const TableRelation* relation);
  // The row's id columns and the rows they point at.
  void checkRow(const SyncTableSpec& spec, const QJsonObject& row);
  // checkRow's step for one column that isIdColumn, its value read with the
  // JSON-SQL codec (a streamed document; true and false are no ids).
  void checkCell(const SyncTableSpec& spec, const QString& column, const QVariant& value);
  // A row that names its store (createdById, storeId, the store's own User
  // row) must name this one. Rows known only through a parent are not tested.
  void checkStoreColumn(const SyncTableSpec& spec, const QJsonObject& row) const;
  // A row as the store file will hold it must hold every value its table's
  // row model (data/entities/row_models.h) needs; otherwise unreadableRow, naming the
  // table, the field and its value ("OrderedProduct.quantity = null"). With
  // `written`, only a fault in one of those columns counts: a row stored
  // unreadable before (by an older release) does not refuse a change to its
  // other columns.
  // `written` holds the columns written (their values are not read).
  static void checkReadsBack(const SyncTableSpec& spec, const RowMap& stored, const RowMap* written = nullptr);
  // Ids that the same body brings for the store (a snapshot's own rows): a
  // reference to one of them is the store's, whatever this database holds.
  void addOwn(const QString& table, qint64 id) { own_[table].insert(id); }
  void addOwn(const QString& table, QSet<qint64>&& ids) {
    QSet<qint64>& own = own_[table];
    if (own.isEmpty())
      own = std::move(ids);
    else
      own.unite(ids);
  }
  bool isOwn(const QString& table, qint64 id) const {
    auto it = own_.constFind(table);
    return it != own_.constEnd() && it->contains(id);
  }

  // The table a reference column points at, or empty for no reference.
  static QString referencedTable(const QString& column);
  // Whether the column is the table's key and that key is an integer.
  static bool isIntegerKey(const SyncTableSpec& spec, const QString& column);
  // Whether checkRow looks at the column at all.
  static bool isIdColumn(const SyncTableSpec& spec, const QString& column) {
    return isIntegerKey(spec, column) || isIdLinkColumn(column);
  }

 private:
  bool holdsOtherStores(const QString& table);
  // One id column's value: `id` is none when the value is no id; `target` is
  // referencedTable(column); `shown` names the value in the error.
  void checkId(const SyncTableSpec& spec, const QString& column, const QString& target, std::optional<qint64> id,
               const QString& shown);

  AppDatabase& db_;
  QString storeId_;
  QHash<QString, QSet<qint64>> own_;
  QHash<QString, bool> otherStores_;
};

}  // namespace pos
