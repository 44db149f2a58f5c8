#include "sync/lan/push_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "catalog/product_price_log.h"
#include "data/db/row_delete.h"
#include "data/db/sync_triggers.h"
#include "data/db/table_relations.h"
#include "data/json_sql_value.h"
#include "data/row_keys.h"
#include "lan/sync/wire_row_check.h"

namespace pos {
namespace {

// ---- plan ---------------------------------------------------------------

bool isTextValue(const QVariant& v) { return v.isValid() && !v.isNull() && v.typeId() == QMetaType::QString; }

QString plainText(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

// Every cell of every pushed row passes here: an integer's or a text's own
// null flag is read without a call.
bool isNone(const QVariant& v) {
  const QVariant::Private& d = v.data_ptr();
  const QtPrivate::QMetaTypeInterface* type = d.typeInterface();
  if (type && (type == QMetaType::fromType<qlonglong>().iface() || type == QMetaType::fromType<QString>().iface()))
    return d.is_null;
  return !v.isValid() || v.isNull();
}

// plainText(v) == text, without making the text of an integer.
bool sameText(const QVariant& v, const QString& text) {
  if (!isNone(v) && v.typeId() == QMetaType::LongLong) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *static_cast<const qlonglong*>(v.constData())).ptr;
    const qsizetype n = end - digits;
    if (text.size() != n) return false;
    const QChar* units = text.constData();
    for (qsizetype i = 0; i < n; ++i)
      if (units[i].unicode() != char16_t(digits[i])) return false;
    return true;
  }
  return plainText(v) == text;
}

qint64 counterOf(const QVariant& v) {
  if (isNone(v)) return 0;
  bool ok = false;
  const qint64 n = v.toLongLong(&ok);
  return ok ? n : 0;
}

// Past the 64-bit range the row is refused; `what` names the counter. The
// name is made only then: every pushed row passes here.
template <typename Name>
qint64 addChecked(qint64 a, qint64 b, Name&& what) {
  qint64 out = 0;
  if (__builtin_add_overflow(a, b, &out))
    throw SyncDataException(SyncDataError::outOfRange, what() + QStringLiteral(" = ") + QString::number(a) +
                                                           QStringLiteral(" + ") + QString::number(b));
  return out;
}

// A device may name anything; the log keeps a readable piece of it.
QString clipped(const QString& text) { return text.size() <= 100 ? text : text.left(99) + QChar(0x2026); }

bool isOwnerProtected(const QString& table) {
  return table == QLatin1String("User") || table == QLatin1String("LocalUser");
}

bool isRestricted(const QString& table, bool permit) {
  if (table == QLatin1String("DeviceLog")) return true;
  return isOwnerProtected(table) && !permit;
}

bool isNeverDeleted(const QString& table) {
  return table == QLatin1String("User") || table == QLatin1String("Transaction") ||
         table == QLatin1String("OrderedProduct");
}

bool isOwnerRow(const RowMap& localUser) {
  return plainText(localUser.value(QStringLiteral("role"))) == QLatin1String("owner");
}

QVariantMap ownerEditDetails(const QString& table, const RowMap& row, bool deleted) {
  QVariant name;
  if (table == QLatin1String("User")) {
    name = row.value(QStringLiteral("storeName"));
  } else {
    const QString display = plainText(row.value(QStringLiteral("displayName")));
    name = display.isEmpty() ? row.value(QStringLiteral("username")) : QVariant(display);
  }
  QVariantMap details{{QStringLiteral("name"), name}};
  if (deleted) details.insert(QStringLiteral("deleted"), true);
  return details;
}

// The changes of one row since the device's last acknowledged push.
struct RowChangeGroup {
  SyncTableSpec spec;
  const TableRelation* relation = nullptr;  // of spec.table; none for a table without one
  int position = 0;  // in capture order
  QString key;
  QString text;  // "Table|key", made once
  QString op = QStringLiteral("upsert");
  qint64 delta[2] = {0, 0};
  bool refuse = false;  // sent back: the host's version goes to the device
  // Why the row cannot be taken, found before it is planned.
  std::optional<SyncDataException> fault;
};

struct Groups {
  QList<RowChangeGroup> list;
  QList<PushRefusal> unknown;  // rows of tables this host does not share
  qint64 pushedSeq = 0;
};

// The name of a counter for the device log: "Product.stock".
QString counterName(const RowChangeGroup& g, int i) {
  return g.spec.table + QLatin1Char('.') +
         (i < g.spec.counterColumns.size() ? g.spec.counterColumns.at(i) : QStringLiteral("delta%1").arg(i + 1));
}

// Every change after the device's last acknowledged one counts towards its
// new acknowledgement, those of a table not shared too: they are refused
// once, never waited for.
Groups groupChanges(const QList<PushedChange>& changes, qint64 lastPushSeq) {
  const QList<SyncTableSpec> specs = syncTableSpecs();
  QHash<QString, int> positionOf;
  QList<const TableRelation*> relationOf(specs.size(), nullptr);
  for (int i = 0; i < specs.size(); ++i) {
    positionOf.insert(specs.at(i).table, i);
    relationOf[i] = findTableRelation(specs.at(i).table);
  }
  Groups out;
  out.pushedSeq = lastPushSeq;
  QHash<QString, int> groupOf;
  groupOf.reserve(changes.size());
  out.list.reserve(changes.size());
  QSet<QString> unknown;
  // A table's changes mostly come together: its name is looked up once per run.
  const QString* lastTable = nullptr;
  int position = -1;
  for (const PushedChange& change : changes) {
    if (change.seq <= lastPushSeq) continue;
    out.pushedSeq = std::max(out.pushedSeq, change.seq);
    if (!lastTable || change.table != *lastTable) {
      position = positionOf.value(change.table, -1);
      lastTable = &change.table;
    }
    const QString text = rowKeyText(change.table, change.key);
    if (position < 0) {
      if (!unknown.contains(text)) {
        unknown.insert(text);
        out.unknown << PushRefusal{
            clipped(change.table), clipped(change.key), SyncDataError::unknownTable, clipped(text), {}};
      }
      continue;
    }
    auto it = groupOf.constFind(text);
    if (it == groupOf.constEnd()) {
      RowChangeGroup& g = out.list.emplace_back();
      g.spec = specs.at(position);
      g.position = position;
      g.relation = relationOf.at(position);
      g.key = change.key;
      g.text = text;
      it = groupOf.insert(text, int(out.list.size() - 1));
    }
    RowChangeGroup& g = out.list[*it];
    g.op = change.op;
    if (g.fault) continue;
    try {
      if (!change.badDelta.isEmpty())
        throw SyncDataException(SyncDataError::wrongType, g.spec.table + QLatin1Char('.') + clipped(change.badDelta));
      g.delta[0] = addChecked(g.delta[0], change.delta1, [&] { return counterName(g, 0); });
      g.delta[1] = addChecked(g.delta[1], change.delta2, [&] { return counterName(g, 1); });
    } catch (const SyncDataException& e) {
      g.fault = e;
    }
  }
  return out;
}

// A count corrects stock once. A device that approved a count the host has
// already closed (approved on another device, or cancelled) keeps none of
// that approval here: each of its count movements is refused and taken out of
// the product's pushed stock delta, and its count row is refused, so the
// device pulls back the host's stock, the count as closed and the removal of
// its own movements. A movement is also dropped when the host already holds
// one of the same count for the same product.
void dropLateCountApprovals(QList<RowChangeGroup>& groups, const PushRequest& request, const PushFacts& facts) {
  QHash<QString, int> productGroup;
  for (int i = 0; i < groups.size(); ++i)
    if (groups.at(i).spec.table == QLatin1String("Product")) productGroup.insert(groups.at(i).key, i);
  auto isClosed = [&](const QString& countId) {
    auto it = facts.countStatus.constFind(countId);
    return it != facts.countStatus.constEnd() && *it != QLatin1String("open");
  };
  QSet<QString> lateCounts;
  for (RowChangeGroup& g : groups) {
    if (g.spec.table != QLatin1String("StockMovement") || g.op == QLatin1String("delete")) continue;
    const auto pushed = pushedCountMovement(request, g.key);
    if (!pushed) continue;
    const RowMap& movement = *pushed->row;
    const QString& countId = pushed->countId;
    const QString& productId = pushed->productId;
    // Movements never change: one the host has is simply not new.
    if (facts.heldMovements.contains(g.key)) continue;
    const bool twice = facts.heldCountMovements.contains(countMovementKey(countId, productId));
    if (!twice && !isClosed(countId)) continue;
    g.refuse = true;
    lateCounts.insert(countId);
    const QVariant quantity = movement.value(QStringLiteral("quantity"));
    auto product = productGroup.constFind(productId);
    if (quantity.typeId() == QMetaType::LongLong && product != productGroup.constEnd() && !groups[*product].fault) {
      RowChangeGroup& p = groups[*product];
      qint64 stock = 0;
      if (__builtin_sub_overflow(p.delta[0], quantity.toLongLong(), &stock))
        p.fault = SyncDataException(SyncDataError::outOfRange, counterName(p, 0) + QStringLiteral(" = ") +
                                                                   QString::number(p.delta[0]) + QStringLiteral(" - ") +
                                                                   QString::number(quantity.toLongLong()));
      else
        p.delta[0] = stock;
    }
  }
  for (RowChangeGroup& g : groups)
    if (g.spec.table == QLatin1String("InventoryCount") && g.op != QLatin1String("delete") &&
        (lateCounts.contains(g.key) || isClosed(g.key)))
      g.refuse = true;
}

// Builds the plan group by group. The store's rows as the plan leaves them
// (`planned_`: none for a deleted row) stand in front of the facts, so a
// sale line sees the sale written before it, as it would in the store file.
class Planner {
 public:
  Planner(const PushRequest& request, const PushFacts& facts, const PushContext& context)
      : request_(request), facts_(facts), context_(context) {}

  PushPlan run();

 private:
  // Plans one row; a row it cannot take is refused alone.
  void planRow(const RowChangeGroup& g, bool asDelete);
  void refuseBadRow(const RowChangeGroup& g, const SyncDataException& e);
  void planDelete(const RowChangeGroup& g);
  void planUpsert(const RowChangeGroup& g);
  // The update step of a row the store holds; throws before it adds anything.
  void planUpdate(const RowChangeGroup& g, const RowMap& current, const RowMap& incoming);
  bool acceptsLocalUser(const std::optional<RowMap>& current, const RowMap& incoming) const;
  bool usernameTaken(const RowMap& incoming) const;
  bool belongsToStore(const RowChangeGroup& g, const RowMap& row) const;
  bool parentBelongs(const QString& table, const QVariant& id) const;
  void checkIds(const SyncTableSpec& spec, const PushedRow& row) const;
  void checkTypes(const SyncTableSpec& spec, const RowMap& incoming) const;
  // The row as the store file will hold it has every value its table's row
  // model needs; `written`: only a fault in one of those columns counts.
  void checkReadable(const SyncTableSpec& spec, const RowMap& row, const RowMap* written) const;
  RowMap incomingRow(const SyncTableSpec& spec, const PushedRow& row) const;
  // What the store file's columns say of one row shape (its names in order).
  // A table's rows nearly always share one, so each name is looked up once
  // per push, not once per row.
  struct Shape {
    QStringList names;
    bool allColumns = false;  // every name is a column
    QList<bool> integer;      // by place: the column is declared INTEGER
    // A new row of this shape as it will read back: the table's columns in
    // their order, those the shape leaves out holding what the store file
    // puts there, and the row's own cells at `places` (by the row's order).
    // Refilled for each row, so that no row is copied to be checked.
    RowMap asStored;
    QList<int> places;
  };
  Shape& shapeOf(const SyncTableSpec& spec, const RowMap& row) const;
  // `row` (of the shape last asked for) as a new row of it will read back.
  const RowMap& asStoredRow(const SyncTableSpec& spec, const RowMap& row) const;
  std::optional<RowMap> stored(const RowChangeGroup& g) const {
    auto it = facts_.stored.constFind(g.text);
    return it == facts_.stored.constEnd() ? std::nullopt : std::optional<RowMap>(*it);
  }
  void refuse(const RowChangeGroup& g) { plan_.sendBack << std::make_pair(g.spec.table, g.key); }

  const PushRequest& request_;
  const PushFacts& facts_;
  const PushContext& context_;
  PushPlan plan_;
  QHash<QString, std::optional<RowMap>> planned_;
  mutable QHash<QString, Shape> shapes_;  // table -> the shape last seen
  // The last table asked for and its shape: a table's rows come together.
  mutable QString lastShapeTable_;
  mutable Shape* lastShape_ = nullptr;
};

PushPlan Planner::run() {
  Groups groups = groupChanges(request_.changes, facts_.lastPushSeq);
  plan_.pushedSeq = groups.pushedSeq;
  plan_.refused = groups.unknown;
  for (RowChangeGroup& g : groups.list) {
    try {
      WireRowCheck::checkKeyText(g.spec, g.key, g.relation);
    } catch (const SyncDataException& e) {
      g.fault = e;
    }
  }
  dropLateCountApprovals(groups.list, request_, facts_);

  planned_.reserve(groups.list.size());
  plan_.steps.reserve(groups.list.size());
  QList<const RowChangeGroup*> deletes;
  QList<const RowChangeGroup*> upserts;
  for (const RowChangeGroup& g : std::as_const(groups.list)) {
    const bool hasRow = request_.rows.contains(g.text);
    (g.op == QLatin1String("delete") || !hasRow ? deletes : upserts) << &g;
  }
  // Children go before their parents, parents are written before children.
  std::stable_sort(deletes.begin(), deletes.end(),
                   [](const RowChangeGroup* a, const RowChangeGroup* b) { return a->position > b->position; });
  std::stable_sort(upserts.begin(), upserts.end(),
                   [](const RowChangeGroup* a, const RowChangeGroup* b) { return a->position < b->position; });
  for (const RowChangeGroup* g : std::as_const(deletes)) planRow(*g, true);
  for (const RowChangeGroup* g : std::as_const(upserts)) planRow(*g, false);
  return plan_;
}

void Planner::planRow(const RowChangeGroup& g, bool asDelete) {
  if (g.fault) return refuseBadRow(g, *g.fault);
  try {
    asDelete ? planDelete(g) : planUpsert(g);
  } catch (const SyncDataException& e) {
    refuseBadRow(g, e);
  }
}

// The host's own version goes back when it holds the row: the device's copy
// is put right. A row the host does not hold stays on the device as it is;
// the device log names it. A key that is no id names no held row, so it is
// never sent back: no device could take that line.
void Planner::refuseBadRow(const RowChangeGroup& g, const SyncDataException& e) {
  const QString& text = g.text;
  QString name;
  if (auto pushed = request_.rows.constFind(text); pushed != request_.rows.constEnd())
    name = plainText(pushed->values.value(QStringLiteral("name")));
  if (auto kept = facts_.stored.constFind(text); name.isEmpty() && kept != facts_.stored.constEnd())
    name = plainText(kept->value(QStringLiteral("name")));
  plan_.refused << PushRefusal{g.spec.table, clipped(g.key), e.kind(), clipped(e.detail()), clipped(name)};
  auto planned = planned_.constFind(text);
  const bool held = planned != planned_.constEnd() ? planned->has_value() : facts_.stored.contains(text);
  if (held) refuse(g);
}

void Planner::planDelete(const RowChangeGroup& g) {
  const QString& table = g.spec.table;
  if (isRestricted(table, context_.ownerPermit) || isNeverDeleted(table)) return refuse(g);
  const auto current = stored(g);
  if (current && table == QLatin1String("LocalUser") && isOwnerRow(*current)) return refuse(g);
  if (!current || !belongsToStore(g, *current)) return;
  PushStep step{PushStep::Kind::remove, table, g.key, *current, syncedEntityTables().contains(table), {}};
  if (table == QLatin1String("LocalUser"))
    step.logs << PushLogEntry{QStringLiteral("ownerEdit"), ownerEditDetails(table, *current, true)};
  plan_.steps << step;
  planned_.insert(g.text, std::nullopt);
  ++plan_.applied;
}

void Planner::planUpsert(const RowChangeGroup& g) {
  const QString& table = g.spec.table;
  if (g.refuse || isRestricted(table, context_.ownerPermit)) return refuse(g);
  const PushedRow& pushed = *request_.rows.constFind(g.text);
  const RowMap incoming = incomingRow(g.spec, pushed);
  const auto current = stored(g);
  const QVariant* keyValue = incoming.find(g.spec.keyColumn);
  if (!keyValue || !sameText(*keyValue, g.key)) return;
  if (!belongsToStore(g, incoming)) return;
  if (current && !belongsToStore(g, *current)) return;
  checkIds(g.spec, pushed);
  checkTypes(g.spec, incoming);
  if (table == QLatin1String("LocalUser") && !acceptsLocalUser(current, incoming)) return refuse(g);
  if (!current) {
    // The row as it will read back: what it brings, and the defaults of the
    // columns it leaves out.
    checkReadable(g.spec, asStoredRow(g.spec, incoming), nullptr);
    PushStep step{PushStep::Kind::insert, table, g.key, incoming, false, {}};
    if (isOwnerProtected(table))
      step.logs << PushLogEntry{QStringLiteral("ownerEdit"), ownerEditDetails(table, incoming, false)};
    plan_.steps << std::move(step);
    planned_.insert(g.text, incoming);
  } else {
    planUpdate(g, *current, incoming);
  }
  ++plan_.applied;
}

void Planner::planUpdate(const RowChangeGroup& g, const RowMap& current, const RowMap& incoming) {
  const QString& table = g.spec.table;
  PushStep step{PushStep::Kind::update, table, g.key, {}, false, {}};
  RowMap& set = step.values;
  // Newer wins; the same time takes the pushed row.
  const QVariant incomingAt = incoming.value(QStringLiteral("updatedAt"));
  const QVariant currentAt = current.value(QStringLiteral("updatedAt"));
  const bool older = isTextValue(incomingAt) && isTextValue(currentAt) && incomingAt.toString() < currentAt.toString();
  if (!older) {
    set.reserve(incoming.size());
    // The incoming row's names are unique.
    for (const auto& [name, value] : incoming)
      if (name != g.spec.keyColumn && !g.spec.counterColumns.contains(name)) set.append(name, value);
  }
  RowMap merged = current;
  // The set columns come in about the stored row's order.
  int next = 0;
  for (const auto& [name, value] : set) merged.insert(name, value, next);
  // Only a column set can change a price: the few set, not the whole row,
  // are compared (a column left out reads as it was).
  if (table == QLatin1String("Product") && !set.isEmpty())
    logProductPriceChanges(current, set, [&](const QVariantMap& details) {
      step.logs << PushLogEntry{QStringLiteral("price"), details};
    });
  if (isOwnerProtected(table) && !set.isEmpty())
    step.logs << PushLogEntry{QStringLiteral("ownerEdit"), ownerEditDetails(table, merged, false)};
  // Counters add what the device counted since its last push.
  for (int i = 0; i < g.spec.counterColumns.size() && i < 2; ++i) {
    const QString& counter = g.spec.counterColumns.at(i);
    const qint64 total =
        addChecked(counterOf(current.value(counter)), g.delta[i], [&] { return table + QLatin1Char('.') + counter; });
    set.insert(counter, total);
    merged.insert(counter, total);
  }
  if (set.isEmpty()) set.insert(g.spec.keyColumn, current.value(g.spec.keyColumn));
  checkReadable(g.spec, merged, &set);
  plan_.steps << std::move(step);
  planned_.insert(g.text, std::move(merged));
}

// The owner row stays an active owner, nobody becomes owner from a device,
// and a username stays unique in its store.
bool Planner::acceptsLocalUser(const std::optional<RowMap>& current, const RowMap& incoming) const {
  const bool currentOwner = current && isOwnerRow(*current);
  const bool incomingOwner = isOwnerRow(incoming);
  const QVariant activeValue = incoming.value(QStringLiteral("isActive"), qlonglong(1));
  const bool incomingActive = (activeValue.isNull() ? QString() : activeValue.toString()) == QLatin1String("1");
  if (currentOwner && (!incomingOwner || !incomingActive)) return false;
  if (!currentOwner && incomingOwner) return false;
  return !usernameTaken(incoming);
}

bool Planner::usernameTaken(const RowMap& incoming) const {
  const QVariant storeId = incoming.value(QStringLiteral("storeId"));
  const QVariant username = incoming.value(QStringLiteral("username"));
  if (isNone(storeId) || isNone(username)) return false;
  const QString id = plainText(incoming.value(QStringLiteral("id")));
  auto holds = [&](const RowMap& row) {
    return plainText(row.value(QStringLiteral("storeId"))) == storeId.toString() &&
           plainText(row.value(QStringLiteral("username"))) == username.toString();
  };
  for (const QString& holder : facts_.usernameHolders.value(usernameKey(storeId.toString(), username.toString()))) {
    if (holder == id) continue;
    auto it = planned_.constFind(rowKeyText(QStringLiteral("LocalUser"), holder));
    if (it == planned_.constEnd() || (*it && holds(**it))) return true;
  }
  for (auto it = planned_.constBegin(); it != planned_.constEnd(); ++it)
    if (it.key().startsWith(QStringLiteral("LocalUser|")) && *it &&
        plainText((*it)->value(QStringLiteral("id"))) != id && holds(**it))
      return true;
  return false;
}

bool Planner::belongsToStore(const RowChangeGroup& g, const RowMap& row) const {
  const QString& storeId = context_.storeId;
  const TableRelation* relation = g.relation;
  if (!relation) return false;
  // The store column looked up once: whether the row has it, and what it holds.
  const QVariant* v = row.find(relation->storeColumn);
  if (!v) {
    if (const ParentLink* via = relation->owner()) return parentBelongs(via->table, row.value(via->column));
    return false;
  }
  if (isNone(*v) || storeId.isEmpty()) return false;
  if (v->typeId() == QMetaType::QString) return *static_cast<const QString*>(v->constData()) == storeId;
  return v->toString() == storeId;
}

bool Planner::parentBelongs(const QString& table, const QVariant& value) const {
  const auto id = sqlIdValue(value);
  if (!id) return false;
  auto planned = planned_.constFind(rowKeyText(table, *id));
  if (planned != planned_.constEnd())
    return *planned && plainText((*planned)->value(QStringLiteral("createdById"))) == context_.storeId;
  const auto owners = facts_.owners.constFind(table);
  if (owners == facts_.owners.constEnd()) return false;
  auto owner = owners->constFind(*id);
  return owner != owners->constEnd() && *owner == context_.storeId;
}

void Planner::checkIds(const SyncTableSpec& spec, const PushedRow& row) const {
  for (const PushedId& cell : row.ids) {
    const auto where = [&] { return spec.table + QLatin1Char('.') + cell.column + QStringLiteral(" = "); };
    if (!cell.id) throw SyncDataException(SyncDataError::notAnId, where() + cell.shown);
    if (facts_.otherStoreTables.isEmpty()) continue;  // no reference can name another store's row
    const QString target = WireRowCheck::referencedTable(cell.column);
    if (target.isEmpty() || !facts_.otherStoreTables.contains(target)) continue;
    const auto owners = facts_.owners.value(target);
    auto owner = owners.constFind(*cell.id);
    if (owner != owners.constEnd() && *owner != context_.storeId)
      throw SyncDataException(SyncDataError::otherStoreRow,
                              where() + QString::number(*cell.id) + QStringLiteral(" (") + target + QLatin1Char(')'));
  }
}

// Money, quantities, counters and flags are numbers: a word (or bytes) in a
// column the store file declares INTEGER is not written, as SQLite would keep
// it as it came. A real is a number and crosses as it is, like on every wire.
void Planner::checkTypes(const SyncTableSpec& spec, const RowMap& incoming) const {
  if (!facts_.integerColumns.contains(spec.table)) return;
  const Shape& shape = shapeOf(spec, incoming);
  int i = -1;
  for (const auto& [name, value] : incoming) {
    ++i;
    if (isNone(value)) continue;
    const int type = value.typeId();
    if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Bool || type == QMetaType::Double)
      continue;
    if (!shape.integer.at(i)) continue;
    if (type == QMetaType::QString) {
      // Only checked, never converted: the text crosses as it came.
      const QString text = value.toString().trimmed();
      bool whole = false;
      text.toLongLong(&whole);
      bool number = whole;
      if (!whole) {
        const double n = text.toDouble(&number);  // a fraction: a real, as SQLite would keep it
        number = number && std::isfinite(n);
      }
      if (sqlIdValue(value) || number) continue;
    }
    throw SyncDataException(SyncDataError::wrongType, spec.table + QLatin1Char('.') + name + QStringLiteral(" = ") +
                                                          clipped(pushedCellText(value)));
  }
}

Planner::Shape& Planner::shapeOf(const SyncTableSpec& spec, const RowMap& row) const {
  if (!lastShape_ || lastShapeTable_ != spec.table) {
    lastShape_ = &shapes_[spec.table];  // the only insertion: no other pointer into the table is kept
    lastShapeTable_ = spec.table;
  }
  Shape& shape = *lastShape_;
  auto same = [&] {
    if (shape.names.size() != row.size()) return false;
    int i = 0;
    for (const auto& entry : row) {
      const QString& name = shape.names.at(i++);
      if (!(entry.first.constData() == name.constData() && entry.first.size() == name.size()) && entry.first != name)
        return false;
    }
    return true;
  };
  if (!shape.names.isEmpty() && same()) return shape;
  static const QSet<QString> none;
  const auto known = facts_.columns.constFind(spec.table);
  const QSet<QString>& columns = known == facts_.columns.constEnd() ? none : *known;
  const auto integers = facts_.integerColumns.constFind(spec.table);
  shape.names = row.keys();
  shape.allColumns = true;
  shape.integer.clear();
  shape.integer.reserve(row.size());
  for (const auto& entry : row) {
    shape.allColumns = shape.allColumns && columns.contains(entry.first);
    shape.integer << (integers != facts_.integerColumns.constEnd() && integers->contains(entry.first));
  }
  // The table's columns first, in their order; without them (no defaults
  // known) the row's own names.
  shape.asStored = RowMap();
  shape.places = QList<int>(row.size(), -1);
  if (auto defaults = facts_.defaults.constFind(spec.table); defaults != facts_.defaults.constEnd()) {
    shape.asStored.reserve(defaults->size() + row.size());
    for (const auto& [name, value] : *defaults) {
      const int i = shape.names.indexOf(name);
      if (i >= 0) shape.places[i] = shape.asStored.size();
      shape.asStored.append(name, i >= 0 ? QVariant() : value);
    }
  }
  for (int i = 0; i < row.size(); ++i) {
    if (shape.places.at(i) >= 0) continue;
    shape.places[i] = shape.asStored.size();
    shape.asStored.append(shape.names.at(i), QVariant());
  }
  return shape;
}

const RowMap& Planner::asStoredRow(const SyncTableSpec& spec, const RowMap& row) const {
  Shape& shape = shapeOf(spec, row);
  int i = 0;
  for (const auto& entry : row) shape.asStored.setValueAt(shape.places.at(i++), entry.second);
  return shape.asStored;
}

void Planner::checkReadable(const SyncTableSpec& spec, const RowMap& row, const RowMap* written) const {
  WireRowCheck::checkReadsBack(spec, row, written);
}

// The pushed row in the host's time, with the columns the store file has.
RowMap Planner::incomingRow(const SyncTableSpec& spec, const PushedRow& row) const {
  static const QSet<QString> none;
  const auto known = facts_.columns.constFind(spec.table);
  const QSet<QString>& columns = known == facts_.columns.constEnd() ? none : *known;
  if (request_.clockShiftUs == 0) {
    // Nearly always every name is a column: the row is shared, not copied.
    if (shapeOf(spec, row.values).allColumns) return row.values;
    return row.values.filtered([&](const QString& name) { return columns.contains(name); });
  }
  RowMap out;
  out.reserve(row.values.size());
  for (const auto& [name, value] : row.values) {
    if (!columns.contains(name)) continue;
    if (request_.clockShiftUs != 0 && name == QLatin1String("updatedAt") && value.typeId() == QMetaType::QString)
      out.append(name, shiftedTimestampText(value.toString(), request_.clockShiftUs));
    else
      out.append(name, value);
  }
  return out;
}

}  // namespace

QString pushedCellText(const QVariant& value) {
  // Decoding keeps whole numbers as qint64; only a value the device sent with
  // a fraction is a double here, and it is written as the wire wrote it.
  if (value.typeId() == QMetaType::Double) return jsonValueText(QJsonValue(value.toDouble()));
  return plainText(value);
}

std::optional<PushedCountMovement> pushedCountMovement(const PushRequest& request, const QString& key) {
  auto pushed = request.rows.constFind(rowKeyText(QStringLiteral("StockMovement"), key));
  if (pushed == request.rows.constEnd()) return std::nullopt;
  const RowMap& movement = pushed->values;
  if (pushedCellText(movement.value(QStringLiteral("refType"))) != QLatin1String("inventory")) return std::nullopt;
  PushedCountMovement out{&movement, pushedCellText(movement.value(QStringLiteral("refId"))),
                          pushedCellText(movement.value(QStringLiteral("productId")))};
  if (out.countId.isEmpty()) return std::nullopt;
  return out;
}

PushPlan planPush(const PushRequest& request, const PushFacts& facts, const PushContext& context) {
  return Planner(request, facts, context).run();
}

}  // namespace pos
