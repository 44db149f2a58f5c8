/*
 * Decides two things about a request: whether the project declares the composite index a query
 * needs, and whether a user may read, query or commit what is asked. For indexes, parseIndexFile
 * turns the deploy file into CompositeIndex entries; missingIndex reduces a query to a QueryShape
 * and looks for an entry that fits it, answering with refusal text when none does. The access
 * functions stand apart from this and keep no state between calls: mayRead and mayWrite look
 * documents up through the callback they are given, while mayQuery judges the query alone.
 */
#include "cloud_rest/stand_in/stand_in_project.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_server.h"
#include "cloud/rest/rest_codec.h"

namespace pos::test {
namespace {

const QString kName = QStringLiteral("__name__");
const QString kAscending = QStringLiteral("ASCENDING");
const QString kDescending = QStringLiteral("DESCENDING");
const QString kContains = QStringLiteral("CONTAINS");

// Callers rely on this throwing: parseIndexFile goes on to use a value right after its check, with
// no else branch.
[[noreturn]] void badFile(const QString& why) {
  throw CloudException(cloud_code::kInvalidArgument, QStringLiteral("Index file: ") + why);
}

// "a.`b c`" and "a.b c" name the same field; compare in one spelling.
QString plainPath(const QString& path) {
  // A path that cannot be split is kept as written, so it still equals the same spelling
  // elsewhere.
  const auto segments = rest::splitFieldPath(path);
  return segments ? segments->join(QLatin1Char('.')) : path;
}

// Filters and orders hold their field in the same place, so this serves both.
QString fieldOf(const QJsonObject& o) {
  return plainPath(o.value(QLatin1String("field")).toObject().value(QLatin1String("fieldPath")).toString());
}

// Two conditions on one field must count once, since fits compares list sizes with the index:
// stock > 1 and stock < 9 give the single range stock.
void addOnce(QStringList& list, const QString& field) {
  if (!list.contains(field)) list.append(field);
}

// What a query asks of an index, however it was written. The condition lists hold a field once
// each; orders ends up as the effective order worked out by shapeOf, not the order as sent.
struct QueryShape {
  QString collection;
  bool group = false;
  QStringList equality;  // ==, in, is null
  QStringList arrays;    // array-contains (any)
  QStringList ranges;    // <, <=, >, >=, !=, not in, is not null
  QList<QPair<QString, QString>> orders;
  bool checkable = true;
};

// Adds the conditions under one filter node to the shape, flattening nested ANDs into the same
// lists. An empty object, as from a query without "where", adds nothing.
void collectFilter(const QJsonObject& filter, QueryShape& s) {
  if (filter.contains(QLatin1String("compositeFilter"))) {
    const QJsonObject c = filter.value(QLatin1String("compositeFilter")).toObject();
    if (c.value(QLatin1String("op")).toString() != QLatin1String("AND")) {
      // Nothing sets this back to true, so one disjunction in the tree leaves the whole query
      // unchecked, even if sibling filters are still collected.
      s.checkable = false;
      return;
    }
    for (const QJsonValue& f : c.value(QLatin1String("filters")).toArray()) collectFilter(f.toObject(), s);
  } else if (filter.contains(QLatin1String("fieldFilter"))) {
    const QJsonObject f = filter.value(QLatin1String("fieldFilter")).toObject();
    const QString op = f.value(QLatin1String("op")).toString();
    // The prefix test below also takes ARRAY_CONTAINS_ANY, and the last branch is a catch-all:
    // NOT_EQUAL, NOT_IN and operators unknown here count as ranges.
    if (op == QLatin1String("EQUAL") || op == QLatin1String("IN"))
      addOnce(s.equality, fieldOf(f));
    else if (op.startsWith(QLatin1String("ARRAY_CONTAINS")))
      addOnce(s.arrays, fieldOf(f));
    else
      addOnce(s.ranges, fieldOf(f));
  } else if (filter.contains(QLatin1String("unaryFilter"))) {
    const QJsonObject f = filter.value(QLatin1String("unaryFilter")).toObject();
    const QString op = f.value(QLatin1String("op")).toString();
    if (op == QLatin1String("IS_NULL") || op == QLatin1String("IS_NAN"))
      addOnce(s.equality, fieldOf(f));
    else
      addOnce(s.ranges, fieldOf(f));
  }
}

// The order of the steps matters. The trailing name goes first, so that range fields are not
// appended behind it; equality fields leave last, so that an order on one still sets the
// direction. With a == 1, b > 2 and an order of a DESCENDING, b is appended as DESCENDING and a is
// then dropped, leaving b DESCENDING alone.
QueryShape shapeOf(const QJsonObject& sq) {
  QueryShape s;
  const QJsonObject from = sq.value(QLatin1String("from")).toArray().first().toObject();
  s.collection = from.value(QLatin1String("collectionId")).toString();
  s.group = from.value(QLatin1String("allDescendants")).toBool(false);
  collectFilter(sq.value(QLatin1String("where")).toObject(), s);
  for (const QJsonValue& v : sq.value(QLatin1String("orderBy")).toArray()) {
    const QJsonObject o = v.toObject();
    const QString direction = o.value(QLatin1String("direction")).toString();
    // A missing or unknown direction is taken as ascending.
    s.orders.append({fieldOf(o), direction == kDescending ? kDescending : kAscending});
  }
  // Every index ends with the document name in the direction of its last field.
  if (!s.orders.isEmpty() && s.orders.last().first == kName &&
      (s.orders.size() == 1 || s.orders.at(s.orders.size() - 2).second == s.orders.last().second))
    s.orders.removeLast();
  // A range field the query does not order on is ordered after the others.
  QStringList unordered;
  for (const QString& f : std::as_const(s.ranges))
    if (std::none_of(s.orders.cbegin(), s.orders.cend(), [&](const auto& o) { return o.first == f; }))
      unordered.append(f);
  // Sorted so that the same conditions give the same shape in whatever order they were sent.
  unordered.sort();
  const QString direction = s.orders.isEmpty() ? kAscending : s.orders.last().second;
  for (const QString& f : std::as_const(unordered)) s.orders.append({f, direction});
  // An order on a field held equal orders nothing.
  s.orders.erase(
      std::remove_if(s.orders.begin(), s.orders.end(), [&](const auto& o) { return s.equality.contains(o.first); }),
      s.orders.end());
  return s;
}

// The prefix is a set and the rest is a sequence. For createdById == uid ordered by createdAt
// DESCENDING the prefix is 1, so the index must have exactly two fields: createdById in either
// direction, then createdAt DESCENDING.
bool fits(const CompositeIndex& index, const QueryShape& s) {
  if (index.collection != s.collection || index.collectionGroup != s.group) return false;
  QList<QPair<QString, QString>> fields = index.fields;
  // The same trimming as in shapeOf; done on one side only, it would make the sizes below
  // disagree.
  if (!fields.isEmpty() && fields.last().first == kName &&
      (fields.size() == 1 || fields.at(fields.size() - 2).second == fields.last().second))
    fields.removeLast();
  const qsizetype prefix = s.equality.size() + s.arrays.size();
  // Equal sizes also keep the at() calls below in range.
  if (fields.size() != prefix + s.orders.size()) return false;
  QStringList equality = s.equality, arrays = s.arrays;
  for (qsizetype i = 0; i < prefix; ++i) {
    const auto& [path, mode] = fields.at(i);
    // Each match uses up its entry, so an index that repeats a field cannot match one condition
    // twice.
    if (mode == kContains ? !arrays.removeOne(path) : !equality.removeOne(path)) return false;
  }
  for (qsizetype i = 0; i < s.orders.size(); ++i)
    if (fields.at(prefix + i) != s.orders.at(i)) return false;
  return true;
}

// Lists the fields in the order fits expects them. The ASCENDING shown for an equality field is
// only one valid choice, as fits takes either direction there.
QString describe(const QueryShape& s) {
  QStringList fields;
  for (const QString& f : s.equality) fields << f + QStringLiteral(" ASCENDING");
  for (const QString& f : s.arrays) fields << f + QStringLiteral(" CONTAINS");
  for (const auto& [f, direction] : s.orders) fields << f + QLatin1Char(' ') + direction;
  return QStringLiteral("collection group \"%1\"%2, fields %3")
      .arg(s.collection, s.group ? QStringLiteral(" (COLLECTION_GROUP)") : QString(),
           fields.join(QStringLiteral(", ")));
}

// The type check matters because QVariant would turn the number 42 into "42" and let it pass for
// that user id. A document without the field is owned by nobody.
bool owned(const std::optional<RowMap>& doc, const QString& uid) {
  if (!doc) return false;
  const QVariant owner = doc->value(kCreatedByIdField);
  return owner.typeId() == QMetaType::QString && owner.toString() == uid;
}

}  // namespace

// A file without "indexes" gives an empty list rather than an error; a malformed entry throws, so
// no partial list is returned.
QList<CompositeIndex> parseIndexFile(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) badFile(QStringLiteral("not a JSON object"));
  QList<CompositeIndex> out;
  for (const QJsonValue& v : doc.object().value(QLatin1String("indexes")).toArray()) {
    const QJsonObject o = v.toObject();
    CompositeIndex index;
    index.collection = o.value(QLatin1String("collectionGroup")).toString();
    if (index.collection.isEmpty()) badFile(QStringLiteral("an index without its collectionGroup"));
    const QString scope = o.value(QLatin1String("queryScope")).toString(QStringLiteral("COLLECTION"));
    if (scope != QLatin1String("COLLECTION") && scope != QLatin1String("COLLECTION_GROUP"))
      badFile(QStringLiteral("unknown queryScope ") + scope);
    index.collectionGroup = scope == QLatin1String("COLLECTION_GROUP");
    for (const QJsonValue& fv : o.value(QLatin1String("fields")).toArray()) {
      const QJsonObject f = fv.toObject();
      const QString path = plainPath(f.value(QLatin1String("fieldPath")).toString());
      // An arrayConfig wins over an order when a field has both; with neither, the mode is empty
      // and the check below throws.
      const QString mode = f.contains(QLatin1String("arrayConfig")) ? f.value(QLatin1String("arrayConfig")).toString()
                                                                    : f.value(QLatin1String("order")).toString();
      if (path.isEmpty() || (mode != kAscending && mode != kDescending && mode != kContains))
        badFile(QStringLiteral("a field of %1 without a path and an order").arg(index.collection));
      index.fields.append({path, mode});
    }
    if (index.fields.size() < 2)
      badFile(QStringLiteral("a composite index of %1 has fewer than two fields").arg(index.collection));
    out.append(index);
  }
  return out;
}

QByteArray projectIndexFile() {
  // The ":/" prefix names a Qt resource, so the working directory plays no part. Throwing here
  // names the cause, where empty bytes would only be reported as bad JSON later.
  QFile file(QStringLiteral(":/deploy/firestore.indexes.json"));
  if (!file.open(QIODevice::ReadOnly)) badFile(QStringLiteral("not built into the stand-in"));
  return file.readAll();
}

std::optional<QString> missingIndex(const QList<CompositeIndex>& declared, const QJsonObject& structuredQuery) {
  const QueryShape s = shapeOf(structuredQuery);
  if (!s.checkable) return std::nullopt;
  // These tests run on the reduced shape, so createdById == uid ordered by `__name__` has no
  // orders left and needs no index, while the same condition ordered by createdAt has one equality
  // and one order and does.
  const bool singleField = (s.arrays.isEmpty() && s.orders.isEmpty()) ||
                           (s.arrays.isEmpty() && s.equality.isEmpty() && s.orders.size() == 1) ||
                           (s.arrays.size() == 1 && s.equality.isEmpty() && s.orders.isEmpty());
  if (singleField) return std::nullopt;
  for (const CompositeIndex& index : declared)
    if (fits(index, s)) return std::nullopt;
  return QStringLiteral(
             "The query requires an index. The project's index file (deploy/firestore.indexes.json) declares none "
             "for it: add %1.")
      .arg(describe(s));
}

// A "User" read is settled by the id alone, before storage is asked. A missing account is
// readable, but an existing one whose customer is missing is refused.
bool mayRead(const QString& uid, const DocumentRef& ref, const StoredDocument& stored) {
  if (ref.collection == cloud_collection::kUser) return ref.id == uid;
  const std::optional<RowMap> doc = stored(ref);
  if (!doc) return true;
  if (ref.collection == cloud_collection::kCustomerAccount)
    return owned(stored(DocumentRef{cloud_collection::kCustomer, ref.id}), uid);
  return owned(doc, uid);
}

bool mayQuery(const QString& uid, const QJsonObject& sq) {
  const QString collection =
      sq.value(QLatin1String("from")).toArray().first().toObject().value(QLatin1String("collectionId")).toString();
  if (collection == cloud_collection::kUser || collection == cloud_collection::kCustomerAccount) return false;
  const QJsonObject where = sq.value(QLatin1String("where")).toObject();
  QJsonArray filters;
  const QJsonObject composite = where.value(QLatin1String("compositeFilter")).toObject();
  // Nested ANDs are not opened, unlike in collectFilter. A lone condition is wrapped as a list of
  // one; a disjunction or an absent "where" is wrapped too, but holds no fieldFilter and so is
  // refused.
  if (composite.value(QLatin1String("op")).toString() == QLatin1String("AND"))
    filters = composite.value(QLatin1String("filters")).toArray();
  else
    filters.append(where);
  return std::any_of(filters.cbegin(), filters.cend(), [&](const QJsonValue& v) {
    const QJsonObject f = v.toObject().value(QLatin1String("fieldFilter")).toObject();
    return fieldOf(f) == kCreatedByIdField && f.value(QLatin1String("op")).toString() == QLatin1String("EQUAL") &&
           f.value(QLatin1String("value")).toObject().value(QLatin1String("stringValue")).toString() == uid;
  });
}

// Plays the writes through in memory first, then judges each document once by its stored state and
// its final state; states in between are not judged.
bool mayWrite(const QString& uid, const QList<CloudWrite>& writes, const StoredDocument& stored) {
  QHash<QString, std::optional<RowMap>> after;
  QList<DocumentRef> touched;
  // Sees the writes played so far, so two writes to one document build on each other, and a
  // customer created in this commit can be found.
  auto current = [&](const DocumentRef& ref) {
    const auto it = after.constFind(ref.path());
    return it != after.cend() ? *it : stored(ref);
  };
  try {
    for (const CloudWrite& w : writes) {
      const std::optional<RowMap> next = InProcessCloudServer::applyWrite(current(w.ref), w, std::nullopt);
      // Must come before the insert, which would make the document look already touched.
      if (!after.contains(w.ref.path())) touched.append(w.ref);
      after.insert(w.ref.path(), next);
    }
  } catch (...) {
    return true;  // the commit fails as a whole for its own reason
  }
  // The rules read a customer per account written; the service takes at most
  // kOwnerReadsPerCommit such reads in one commit.
  QStringList customersRead;
  for (const DocumentRef& ref : std::as_const(touched))
    if (ref.collection == cloud_collection::kCustomerAccount && !customersRead.contains(ref.id))
      customersRead << ref.id;
  if (customersRead.size() > kOwnerReadsPerCommit) return false;
  for (const DocumentRef& ref : std::as_const(touched)) {
    const std::optional<RowMap> before = stored(ref);
    const std::optional<RowMap> now = after.value(ref.path());
    if (ref.collection == cloud_collection::kUser) {
      if (ref.id != uid) return false;
    } else if (ref.collection == cloud_collection::kCustomerAccount) {
      const DocumentRef customer{cloud_collection::kCustomer, ref.id};
      // A commit creating customer and account together passes because the customer is looked up
      // as the commit leaves it. One deleting both passes because the stored customer is used;
      // after the commit there would be no owner to find.
      if ((now || before) && !owned(now ? current(customer) : stored(customer), uid)) return false;
    } else if (now) {
      // Both sides are checked: the stored owner stops a user taking over another's document, and
      // the new owner stops them giving one away or dropping the field.
      if ((before && !owned(before, uid)) || !owned(now, uid)) return false;
    } else if (before && !owned(before, uid)) {
      return false;
    }
  }
  return true;
}

}  // namespace pos::test
