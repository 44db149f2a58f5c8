#pragma once
// What the stand-in enforces of the cloud project's own configuration
// (deploy/ at the top of the repository), as the hosted service does.
//
// Indexes. The project's index file (deploy/firestore.indexes.json, built
// into the stand-in) declares the composite indexes. A query is served
// without one when single-field indexes serve it: conditions of equality
// kind only (==, in, is null) with no order, or one order (or one range
// field) and no other condition; every other query needs a declared index of
// its collection whose fields are the equality fields first (any order, either
// direction) and then the order fields exactly as the query orders them. A
// trailing `__name__` order in the direction of the order before it (or alone)
// is implied by every index; a range field the query does not order on is
// ordered after the given orders, as the service does. Choices where the
// description leaves the service open: directions must match as declared
// (an index is never taken backwards), array conditions need a declared
// index as soon as anything else is asked, and a disjunction is not checked.
// The refusal is the service's: 400 FAILED_PRECONDITION, "The query requires
// an index. ..." naming the index to declare. The index is checked before
// the access rule, for every caller.
//
// Access. The rule of deploy/firestore.rules, for a request that carries a
// user's ID token (a request without one passes, as the project's own
// trusted calls do: tests seed and inspect through it; the program always
// sends its user's token):
// - "User/<id>": only the user whose id it is;
// - "CustomerAccount/<id>": the user who owns "Customer/<id>" (as the commit
//   leaves it, for a write; as stored, for a read or a delete);
// - any other document: its text `createdById` is the user's id, as stored
//   before a change and as the change leaves it;
// - a document that does not exist may be read and deleted;
// - a query must hold `createdById ==` the user's id among its top-level
//   conditions; no query reads "User" or "CustomerAccount".
// The rules read "Customer/<id>" for each customer account a commit writes,
// and the service allows 20 document reads of the rules in one commit: a
// commit that writes more accounts is refused too.
// A refusal is 403 PERMISSION_DENIED "Missing or insufficient permissions."
// and a refused commit writes nothing.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "cloud/cloud_document_store.h"

namespace pos::test {

struct CompositeIndex {
  QString collection;
  bool collectionGroup = false;
  // Field path and "ASCENDING", "DESCENDING" or "CONTAINS" (an array field).
  QList<QPair<QString, QString>> fields;
};

// The "indexes" of an index file in the platform's deploy format. Throws
// CloudException "invalid-argument" when the file is not one.
QList<CompositeIndex> parseIndexFile(const QByteArray& json);
// The repository's own index file, as built into the stand-in.
QByteArray projectIndexFile();

// The message of the refusal when the structured query (as sent) needs a
// composite index the list does not hold; none when it can be served.
std::optional<QString> missingIndex(const QList<CompositeIndex>& declared, const QJsonObject& structuredQuery);

inline const QString kPermissionDenied = QStringLiteral("Missing or insufficient permissions.");

// The stored document, none when there is none.
using StoredDocument = std::function<std::optional<RowMap>(const DocumentRef&)>;

bool mayRead(const QString& uid, const DocumentRef& ref, const StoredDocument& stored);
bool mayQuery(const QString& uid, const QJsonObject& structuredQuery);
// All the writes of one commit, judged together.
bool mayWrite(const QString& uid, const QList<CloudWrite>& writes, const StoredDocument& stored);

}  // namespace pos::test
