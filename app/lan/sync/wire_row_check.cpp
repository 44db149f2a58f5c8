/*
 * Judges rows from a peer and throws a SyncDataException at the first value that breaks a rule. A
 * row goes through checkRow or, one cell at a time, through checkCell; both turn the value into an
 * optional 64-bit id and hand it to checkId, which asks the database who owns the target. Ids
 * registered with addOwn are looked up before the database, so they must be added before the rows
 * that refer to them are checked. Whether a table holds rows of other stores is remembered in the
 * object, so a long body asks this once per table.
 */
#include "lan/sync/wire_row_check.h"

#include "data/db/table_relations.h"
#include "data/entities/row_models.h"
#include "data/json_sql_value.h"
#include "lan/sync/lan_local_data_source.h"

namespace pos {
namespace {

// A table without a known relation gives false here, so its key is held to the stricter rule and
// must be an integer.
bool keyedByText(const SyncTableSpec& spec) {
  const TableRelation* relation = findTableRelation(spec.table);
  return relation && !relation->integerKey;
}

[[noreturn]] void notAnId(const QString& table, const QString& column, const QString& value) {
  throw SyncDataException(SyncDataError::notAnId, table + QLatin1Char('.') + column + QStringLiteral(" = ") + value);
}

}  // namespace

QString SyncDataException::kindName(SyncDataError kind) {
  switch (kind) {
    case SyncDataError::notAnId: return QStringLiteral("notAnId");
    case SyncDataError::otherStoreRow: return QStringLiteral("otherStoreRow");
    case SyncDataError::outOfRange: return QStringLiteral("outOfRange");
    case SyncDataError::wrongType: return QStringLiteral("wrongType");
    case SyncDataError::unknownTable: return QStringLiteral("unknownTable");
    case SyncDataError::notStorable: return QStringLiteral("notStorable");
    case SyncDataError::unreadableRow: return QStringLiteral("unreadableRow");
  }
  // Reached only with a value outside the enum. The switch has no default, so a compiler can warn
  // when a new kind gets no name.
  return {};
}

SyncDataException::SyncDataException(SyncDataError kind, const QString& detail)
    : AppException(QStringLiteral("SyncDataException"), kindName(kind), detail), kind_(kind) {}

WireRowCheck::WireRowCheck(AppDatabase& db, QString storeId) : db_(db), storeId_(std::move(storeId)) {}

QString WireRowCheck::referencedTable(const QString& column) { return linkedTableOfColumn(column); }

bool WireRowCheck::isIntegerKey(const SyncTableSpec& spec, const QString& column) {
  return column == spec.keyColumn && !keyedByText(spec);
}

void WireRowCheck::checkKeyText(const SyncTableSpec& spec, const QString& key) {
  checkKeyText(spec, key, findTableRelation(spec.table));
}

void WireRowCheck::checkKeyText(const SyncTableSpec& spec, const QString& key, const TableRelation* relation) {
  if (relation && !relation->integerKey) return;  // keyed by text
  if (!sqlIdOfText(key)) notAnId(spec.table, spec.keyColumn, key);
}

void WireRowCheck::checkStoreColumn(const SyncTableSpec& spec, const QJsonObject& row) const {
  const TableRelation* relation = findTableRelation(spec.table);
  if (!relation) return;
  const QString& column = relation->storeColumn;
  // Where the relation always names its store, a missing column is tested too: its value is
  // undefined, which is no string, so the row is refused. Elsewhere a missing column passes, but
  // one that is present with null does not.
  if (!relation->namesStoreAlways() && !row.contains(column)) return;
  const QJsonValue v = row.value(column);
  // The value must be a JSON string: the number 7 does not match the store id "7".
  if (v.isString() && v.toString() == storeId_) return;
  throw SyncDataException(SyncDataError::otherStoreRow,
                          spec.table + QLatin1Char('.') + column + QStringLiteral(" = ") + jsonValueText(v));
}

// The first answer for a table stays for the life of this object. Rows of another store written
// after it would go unnoticed, so do not keep one WireRowCheck across such changes.
bool WireRowCheck::holdsOtherStores(const QString& table) {
  auto it = otherStores_.constFind(table);
  if (it != otherStores_.constEnd()) return *it;
  const bool any = LanLocalDataSource(db_).holdsOtherStores(table, storeId_);
  otherStores_.insert(table, any);
  return any;
}

void WireRowCheck::checkId(const SyncTableSpec& spec, const QString& column, const QString& target,
                           std::optional<qint64> id, const QString& shown) {
  // notAnId never returns, so the id can be dereferenced from here on.
  if (!id) notAnId(spec.table, column, shown);
  // The tests run from cheap to costly. An empty target means the column names no other table, so
  // being an integer is enough; the query per id below is made only when the target table holds
  // rows of another store.
  if (target.isEmpty() || isOwn(target, *id) || !holdsOtherStores(target)) return;
  // A target without a known owner passes, as the row may arrive later or be gone.
  const auto owner = LanLocalDataSource(db_).creatorOf(target, *id);
  if (owner && owner->toString() != storeId_)
    throw SyncDataException(SyncDataError::otherStoreRow, spec.table + QLatin1Char('.') + column +
                                                              QStringLiteral(" = ") + QString::number(*id) +
                                                              QStringLiteral(" (") + target + QLatin1Char(')'));
}

void WireRowCheck::checkRow(const SyncTableSpec& spec, const QJsonObject& row) {
  for (auto it = row.begin(); it != row.end(); ++it) {
    const QString& column = it.key();
    const bool isKey = column == spec.keyColumn && !keyedByText(spec);
    const QString target = referencedTable(column);
    if (!isKey && !isIdLinkColumn(column)) continue;
    const QJsonValue v = it.value();
    // An empty reference is allowed, but a null key is not skipped and has to pass as an id like
    // any other value.
    if (!isKey && v.isNull()) continue;
    const auto id = jsonIdValue(v);
    // The text for the error is built only when the value is no id; a string is shown as it came,
    // without JSON quoting.
    checkId(spec, column, target, id, id ? QString() : v.isString() ? v.toString() : jsonValueText(v));
  }
}

void WireRowCheck::checkReadsBack(const SyncTableSpec& spec, const RowMap& stored, const RowMap* written) {
  const std::optional<Error> error = rowModelError(spec.table, stored);
  // A value of another kind than the model reads (a real price) crosses as
  // it came, as on every wire; a value the model needs and the row left
  // empty makes the row unreadable.
  if (!error || !isMissingValue(*error)) return;
  // The reader names "<Table>.<column>".
  const QString field = error->message.section(QLatin1Char('.'), 1);
  // With "OrderedProduct.quantity" as the message, field is "quantity". If the stored row has that
  // column and `written` does not, the gap was there before and the change passes. If the stored
  // row lacks the column altogether, the row is still refused.
  if (written && !field.isEmpty() && stored.contains(field) && !written->contains(field)) return;
  const QJsonValue value = jsonFromSqlValue(stored.value(field));
  const QString shown = value.isNull() || value.isUndefined() ? QStringLiteral("null") : jsonValueText(value);
  throw SyncDataException(SyncDataError::unreadableRow,
                          (error->message.isEmpty() ? spec.table : error->message) + QStringLiteral(" = ") + shown +
                              QStringLiteral(" (") + error->toString() + QLatin1Char(')'));
}

void WireRowCheck::checkCell(const SyncTableSpec& spec, const QString& column, const QVariant& v) {
  const bool isKey = isIntegerKey(spec, column);
  if (!isKey && (!v.isValid() || v.isNull())) return;
  // QVariant readily converts true to 1, so a Bool is ruled out before the value is read as an id.
  const auto id = v.typeId() == QMetaType::Bool ? std::nullopt : sqlIdValue(v);
  checkId(spec, column, referencedTable(column), id, id ? QString() : v.toString());
}

}  // namespace pos
