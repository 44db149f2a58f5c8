#pragma once
// Checks a request sent to the cloud platform against the platform's own
// published description of its REST interfaces (the discovery documents in
// discovery/): the method and path must be one of its methods (the path's
// parameters matching their patterns), every query parameter one the method
// or the service declares, of its declared type, and the JSON body the
// method's request schema, recursively: an unknown field, a value of the wrong
// JSON type or format, or a value outside an enum is a fault. A Value holds
// exactly one of its kinds.
// The token refresh has no discovery document: it is checked against the
// facts the platform publishes (POST, the key in the query, a form body of
// grant_type=refresh_token and refresh_token).
// Where a description's own words allow more than its pattern, the words
// count: runQuery's parent "projects/{project_id}/databases/{database_id}/
// documents", the root of the documents, is named in its description and left
// out of its pattern.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace pos::test {

class RequestSchema {
 public:
  // Reads every discovery document of the folder; throws std::runtime_error.
  static RequestSchema fromFolder(const QString& folder);

  struct Verdict {
    QString methodId;  // e.g. "firestore.projects.databases.documents.commit"; empty: none fits
    QStringList faults;
    bool described = true;  // false: no description covers the address (file storage, our checker)
  };
  // `target` is the request line's "path?query" as sent (percent-encoded).
  // An address under "/<service host>/" (how the official client reaches a
  // loopback service) is taken as the service's own.
  Verdict check(const QByteArray& method, const QString& target, const QByteArray& body) const;

 private:
  struct Service {
    QString host;  // "firestore.googleapis.com"
    QJsonObject document;
  };
  QStringList checkValue(const QJsonValue& value, const QJsonObject& schema, const Service& service,
                         const QString& where, int depth) const;
  QList<Service> services_;
};

}  // namespace pos::test
