#pragma once
// The wire form of documents on the document database's REST interface, both
// ways: typed values (integers as decimal text so 64-bit ids stay exact,
// timestamps as RFC 3339 text with nanoseconds), field paths (segments that are
// not plain identifiers quoted with backticks), document names, writes with
// their masks, transforms and preconditions, and structured queries. The
// adapter encodes with it; the loopback stand-in decodes with it.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "cloud/cloud_document_store.h"

namespace pos::rest {

// "2024-06-01T10:00:00.123456789Z"; none when the text is not such a time.
QString formatTimestamp(const CloudTimestamp& t);
std::optional<CloudTimestamp> parseTimestamp(const QString& text);

// Throws CloudException "invalid-argument" for a value no document may hold.
QJsonObject encodeValue(const QVariant& v);
QVariant decodeValue(const QJsonObject& value);
QJsonObject encodeFields(const RowMap& data);
RowMap decodeFields(const QJsonObject& fields);

// One segment as it appears in a field path: quoted unless [A-Za-z_][A-Za-z_0-9]*.
QString quoteSegment(const QString& segment);
QString fieldPath(const QStringList& segments);
// Splits a field path back into segments; none when malformed.
std::optional<QStringList> splitFieldPath(const QString& path);

// "projects/<p>/databases/(default)/documents"
QString documentsRoot(const QString& projectId);
QString documentName(const QString& projectId, const DocumentRef& ref);
// The reference of a full document name under the root; none when it is not one.
std::optional<DocumentRef> refFromName(const QString& projectId, const QString& name);

// One write of a commit. Set replaces; merge sends the leaf field paths of the
// given map as the mask (nested maps merge, an empty map replaces); update
// sends the top-level fields as the mask and needs the document to exist.
// Server-time and increment values travel as field transforms.
QJsonObject encodeWrite(const QString& projectId, const CloudWrite& write);
// The reverse, for the server side. Throws CloudException "invalid-argument".
CloudWrite decodeWrite(const QString& projectId, const QJsonObject& write);

QJsonObject encodeQuery(const QString& projectId, const CloudQuery& query);
// Throws CloudException "invalid-argument".
CloudQuery decodeQuery(const QString& projectId, const QJsonObject& structuredQuery);

// "PERMISSION_DENIED" -> "permission-denied".
QString codeFromStatus(const QString& status);
QString statusFromCode(const QString& code);
int httpStatusForCode(const QString& code);

}  // namespace pos::rest
