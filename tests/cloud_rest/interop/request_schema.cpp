/*
 * Loads API descriptions from a folder and judges single HTTP requests against them, giving back
 * the best-fitting method's id and its faults as text. The loader throws on bad input, whereas the
 * checks gather faults in lists. A request is split into path and query, a token refresh is
 * answered separately, and every method whose verb and path shape match becomes a candidate. A
 * candidate whose path parameters fit goes on to its query and body; the body is walked
 * recursively through the schemas of the same service. JSON strings and query values end in one
 * shared text check.
 */
#include "cloud_rest/interop/request_schema.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pos::test {
namespace {

// At least one digit is needed, so "-3" matches while "1.5" and an empty text do not.
const QRegularExpression kInt64(QStringLiteral(R"(^-?[0-9]+$)"));
// Takes the standard and the URL-safe alphabet alike, with up to two padding signs; an empty text
// matches, as empty bytes do.
const QRegularExpression kBase64(QStringLiteral(R"(^[A-Za-z0-9+/_-]*={0,2}$)"));
// The zone is mandatory and the fraction optional: "2024-06-01T10:00:00Z" matches,
// "2024-06-01T10:00:00.000" does not.
const QRegularExpression kDateTime(QStringLiteral(
    R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{1,9})?(Z|[+-][0-9]{2}:[0-9]{2})$)"));

// The whole JSON object is kept because check() reads the verb, path, parameters and request
// schema from it.
struct Method {
  QString id;
  QJsonObject json;
};

// Resources nest, so this appends a resource's own methods and then descends into its children. A
// missing key reads as an empty object, which ends the recursion.
void collectMethods(const QJsonObject& resources, QList<Method>& out) {
  for (auto it = resources.begin(); it != resources.end(); ++it) {
    const QJsonObject r = it.value().toObject();
    const QJsonObject methods = r.value(QLatin1String("methods")).toObject();
    for (auto m = methods.begin(); m != methods.end(); ++m) {
      const QJsonObject json = m.value().toObject();
      out.append({json.value(QLatin1String("id")).toString(), json});
    }
    collectMethods(r.value(QLatin1String("resources")).toObject(), out);
  }
}

// "v1/{+database}/documents:commit" -> a whole-path expression and the names
// of its parameters, in order.
QRegularExpression pathExpression(const QString& path, QStringList& names) {
  static const QRegularExpression param(QStringLiteral(R"(\{(\+?)([^}]+)\})"));
  // The description's paths have no leading slash but a request's path does. The example above
  // comes out, in effect, as ^/v1/(.+)/documents:commit$, and
  // "/v1/projects/p/databases/(default)/documents:commit" then yields
  // "projects/p/databases/(default)".
  QString pattern = QStringLiteral("^/");
  qsizetype at = 0;
  for (auto it = param.globalMatch(path); it.hasNext();) {
    const auto m = it.next();
    pattern += QRegularExpression::escape(path.mid(at, m.capturedStart() - at));
    // A plain {name} stays within one segment, while {+name} may cross slashes. Each parameter
    // adds exactly one capturing group, which lets check() pair names[i] with capture i + 1.
    pattern += m.captured(1).isEmpty() ? QStringLiteral("([^/]+)") : QStringLiteral("(.+)");
    names << m.captured(2);
    at = m.capturedEnd();
  }
  pattern += QRegularExpression::escape(path.mid(at)) + QLatin1Char('$');
  return QRegularExpression(pattern);
}

// The forms a parameter's description names: `projects/{project_id}/...`.
QList<QRegularExpression> describedForms(const QString& description) {
  QList<QRegularExpression> out;
  static const QRegularExpression quoted(QStringLiteral("`(projects/[^`]+)`"));
  for (auto it = quoted.globalMatch(description); it.hasNext();) {
    // Escaping comes first so the form's literal text matches itself; the two replacements below
    // therefore look for braces that already carry a backslash.
    QString form = QRegularExpression::escape(it.next().captured(1));
    // Must run before the general replacement, which would also match document_path and limit it
    // to a single segment.
    form.replace(QRegularExpression(QStringLiteral(R"(\\\{document_path\\\})")), QStringLiteral(".+"));
    form.replace(QRegularExpression(QStringLiteral(R"(\\\{[a-z_]+\\\})")), QStringLiteral("[^/]+"));
    out.append(QRegularExpression(QLatin1Char('^') + form + QLatin1Char('$')));
  }
  return out;
}

// Serves both query values and JSON strings; p is the parameter's or the schema's declaration, and
// where prefixes each fault. The format and enum checks are independent, so one text can produce
// two faults.
QStringList checkScalarText(const QString& text, const QJsonObject& p, const QString& where) {
  const QString type = p.value(QLatin1String("type")).toString();
  const QString format = p.value(QLatin1String("format")).toString();
  QStringList faults;
  // The format is looked at as well as the type because 64-bit integers are declared as strings
  // with an int64 or uint64 format.
  if (type == QLatin1String("integer") || format == QLatin1String("int64") || format == QLatin1String("uint64")) {
    if (!kInt64.match(text).hasMatch()) faults << where + QStringLiteral(": not an integer: ") + text;
  } else if (type == QLatin1String("boolean")) {
    if (text != QLatin1String("true") && text != QLatin1String("false"))
      faults << where + QStringLiteral(": not a boolean: ") + text;
  } else if (format == QLatin1String("byte")) {
    if (!kBase64.match(text).hasMatch()) faults << where + QStringLiteral(": not base64: ") + text;
  } else if (format == QLatin1String("google-datetime")) {
    if (!kDateTime.match(text).hasMatch()) faults << where + QStringLiteral(": not an RFC 3339 time: ") + text;
  }
  // A declaration without an enum gives an empty array, which means no restriction.
  const QJsonArray values = p.value(QLatin1String("enum")).toArray();
  if (!values.isEmpty() && !values.contains(text)) faults << where + QStringLiteral(": not one of its values: ") + text;
  return faults;
}

QStringList checkTokenRefresh(const QByteArray& method, const QUrlQuery& query, const QByteArray& body) {
  QStringList faults;
  if (method != "POST") faults << QStringLiteral("the token refresh is a POST");
  for (const auto& [key, value] : query.queryItems())
    if (key != QLatin1String("key")) faults << QStringLiteral("query: unknown parameter ") + key;
  if (!query.hasQueryItem(QStringLiteral("key"))) faults << QStringLiteral("query: the key is missing");
  // A JSON body such as {"refresh_token":"r"} has no "=" and parses as one oddly named field, so
  // it is reported as unknown and the two needed fields as missing.
  const QUrlQuery form(QString::fromUtf8(body));
  QStringList fields;
  for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) {
    // Recorded before the value is judged, so a field with a wrong value is not reported as
    // missing too.
    fields << key;
    if (key == QLatin1String("grant_type") && value != QLatin1String("refresh_token"))
      faults << QStringLiteral("body: grant_type is not refresh_token");
    else if (key == QLatin1String("refresh_token") && value.isEmpty())
      faults << QStringLiteral("body: an empty refresh_token");
    else if (key != QLatin1String("grant_type") && key != QLatin1String("refresh_token"))
      faults << QStringLiteral("body: unknown field ") + key;
  }
  if (!fields.contains(QStringLiteral("grant_type")) || !fields.contains(QStringLiteral("refresh_token")))
    faults << QStringLiteral("body: grant_type and refresh_token are both needed");
  return faults;
}

}  // namespace

// Files are taken in name order, which keeps the order of services, and so the choice between
// equally good methods in check(), stable from run to run.
RequestSchema RequestSchema::fromFolder(const QString& folder) {
  RequestSchema out;
  const QDir dir(folder);
  for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + name.toStdString());
    // Malformed JSON becomes an empty object here, has no rootUrl, and is rejected by the host
    // test below.
    const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
    const QString host = QUrl(doc.value(QLatin1String("rootUrl")).toString()).host();
    if (host.isEmpty()) throw std::runtime_error(name.toStdString() + " is not a discovery document");
    out.services_.append({host, doc});
  }
  if (out.services_.isEmpty()) throw std::runtime_error("no discovery document in " + folder.toStdString());
  return out;
}

RequestSchema::Verdict RequestSchema::check(const QByteArray& httpMethod, const QString& target,
                                            const QByteArray& body) const {
  Verdict v;
  // Only the first "?" separates path from query; later ones stay in the query.
  QString path = target.section(QLatin1Char('?'), 0, 0);
  const QUrlQuery query(target.section(QLatin1Char('?'), 1));
  QString hostInPath;
  // "/firestore.googleapis.com/v1/projects/p" splits into the host and "/v1/projects/p". Without
  // such a prefix the host stays empty and every service is tried.
  static const QRegularExpression hostPrefix(QStringLiteral(R"(^/([a-z0-9-]+\.googleapis\.com)(/.*)$)"));
  if (const auto m = hostPrefix.match(path); m.hasMatch()) {
    hostInPath = m.captured(1);
    path = m.captured(2);
  }
  // Compared after the host prefix is removed, so both address forms arrive here. It returns
  // before the services are searched.
  if (path == QLatin1String("/v1/token")) {
    v.methodId = QStringLiteral("securetoken.token");
    v.faults = checkTokenRefresh(httpMethod, query, body);
    return v;
  }

  // Since {+name} crosses slashes, one path can match several methods; all are kept and the best
  // is chosen at the end.
  struct Candidate {
    QString id;
    QStringList faults;
    bool pathFits = true;  // its path parameters fit: the method meant
  };
  QList<Candidate> candidates;
  for (const Service& service : services_) {
    if (!hostInPath.isEmpty() && hostInPath != service.host) continue;
    QList<Method> methods;
    collectMethods(service.document.value(QLatin1String("resources")).toObject(), methods);
    for (const Method& m : methods) {
      // A wrong verb never makes a candidate, so a PUT to an address that takes only POST ends as
      // "no method has this address" rather than as a fault of that method.
      if (m.json.value(QLatin1String("httpMethod")).toString().toUtf8() != httpMethod) continue;
      QStringList names;
      const auto match = pathExpression(m.json.value(QLatin1String("path")).toString(), names).match(path);
      if (!match.hasMatch()) continue;
      const QJsonObject params = m.json.value(QLatin1String("parameters")).toObject();
      QStringList faults;
      for (int i = 0; i < names.size(); ++i) {
        const QJsonObject p = params.value(names[i]).toObject();
        // Decoded after the match, so an encoded slash cannot be taken for a segment boundary, and
        // the pattern sees the plain value.
        const QString value = QUrl::fromPercentEncoding(match.captured(i + 1).toUtf8());
        const QString pattern = p.value(QLatin1String("pattern")).toString();
        if (pattern.isEmpty() || QRegularExpression(pattern).match(value).hasMatch()) continue;
        const auto forms = describedForms(p.value(QLatin1String("description")).toString());
        // With no described forms none_of is true, which leaves the pattern alone to decide.
        if (std::none_of(forms.cbegin(), forms.cend(), [&](const auto& f) { return f.match(value).hasMatch(); }))
          faults << QStringLiteral("path: %1 = %2 fits neither %3 nor the forms its description names")
                        .arg(names[i], value, pattern);
      }
      // The query and body are not judged for a path that does not fit, so this candidate's fault
      // count covers the path alone; the false flag keeps it behind the fitting ones.
      if (!faults.isEmpty()) {
        candidates.append({m.id, faults, false});
        continue;
      }
      // Query parameters: the method's, then the service's own.
      const QJsonObject global = service.document.value(QLatin1String("parameters")).toObject();
      QStringList seen;
      for (const auto& [key, raw] : query.queryItems(QUrl::FullyDecoded)) {
        // A path parameter's name used in the query does not count as the method's own; it falls
        // back to the service's parameters and is otherwise unknown.
        QJsonObject p = params.value(key).toObject();
        if (p.isEmpty() || p.value(QLatin1String("location")).toString() != QLatin1String("query"))
          p = global.value(key).toObject();
        if (p.isEmpty()) {
          faults << QStringLiteral("query: unknown parameter ") + key;
          continue;
        }
        if (seen.contains(key) && !p.value(QLatin1String("repeated")).toBool())
          faults << QStringLiteral("query: %1 given twice").arg(key);
        seen << key;
        faults << checkScalarText(raw, p, QStringLiteral("query ") + key);
      }
      // Required path parameters need no test here, as the path expression could not have matched
      // without them.
      for (auto it = params.begin(); it != params.end(); ++it) {
        const QJsonObject p = it.value().toObject();
        if (p.value(QLatin1String("required")).toBool() &&
            p.value(QLatin1String("location")) == QLatin1String("query") && !seen.contains(it.key()))
          faults << QStringLiteral("query: required parameter missing: ") + it.key();
      }
      // The body.
      const QJsonObject request = m.json.value(QLatin1String("request")).toObject();
      if (request.isEmpty()) {
        if (!body.isEmpty()) faults << QStringLiteral("body: the method takes none");
      } else {
        QJsonParseError error;
        // An empty body is a parse error, so a method with a request schema needs at least {}.
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
          faults << QStringLiteral("body: not a JSON object");
        else
          faults << checkValue(doc.object(), request, service, QStringLiteral("body"), 0);
      }
      candidates.append({m.id, faults, true});
    }
  }
  if (candidates.isEmpty()) {
    // Under /v1/ an unmatched address is a fault; elsewhere it is returned without faults and
    // marked as not described, for the caller to judge.
    v.described = path.startsWith(QLatin1String("/v1/"));
    if (v.described)
      v.faults << QStringLiteral("no method of the description has this address: ") + httpMethod + ' ' + path;
    return v;
  }
  // A fitting path outranks the fault count: three body faults on a fitting path beat one path
  // fault. On a tie the first candidate wins. The list is not empty here, so dereferencing the
  // result is valid.
  const auto best =
      std::min_element(candidates.cbegin(), candidates.cend(), [](const Candidate& a, const Candidate& b) {
        if (a.pathFits != b.pathFits) return a.pathFits;
        return a.faults.size() < b.faults.size();
      });
  v.methodId = best->id;
  v.faults = best->faults;
  return v;
}

// A value of the wrong JSON kind returns one fault at once, while objects and arrays collect the
// faults of all their members. The where text grows on the way down, as in
// "body.writes[0].update".
QStringList RequestSchema::checkValue(const QJsonValue& value, const QJsonObject& schemaIn, const Service& service,
                                      const QString& where, int depth) const {
  // Schemas may refer to themselves, so the depth follows the request's own nesting; the limit
  // bounds the recursion.
  if (depth > 64) return {where + QStringLiteral(": nested too deep")};
  QJsonObject schema = schemaIn;
  QString schemaId;
  if (schema.contains(QLatin1String("$ref"))) {
    schemaId = schema.value(QLatin1String("$ref")).toString();
    // References are resolved within the same service's document. The id is kept for the
    // unknown-field message and the Value rule below.
    schema = service.document.value(QLatin1String("schemas")).toObject().value(schemaId).toObject();
    if (schema.isEmpty()) return {where + QStringLiteral(": the description has no schema ") + schemaId};
  }
  const QString type = schema.value(QLatin1String("type")).toString();
  QStringList faults;
  if (type == QLatin1String("any")) return faults;
  if (type == QLatin1String("object")) {
    if (!value.isObject()) return {where + QStringLiteral(": not an object")};
    const QJsonObject o = value.toObject();
    const QJsonObject properties = schema.value(QLatin1String("properties")).toObject();
    // Describes maps with free keys: a key that is not a declared property is checked against this
    // schema, and is unknown when there is none.
    const QJsonObject additional = schema.value(QLatin1String("additionalProperties")).toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
      const QString at = where + QLatin1Char('.') + it.key();
      if (properties.contains(it.key()))
        faults << checkValue(it.value(), properties.value(it.key()).toObject(), service, at, depth + 1);
      else if (!additional.isEmpty())
        faults << checkValue(it.value(), additional, service, at, depth + 1);
      else
        faults << at + QStringLiteral(": unknown field") +
                      (schemaId.isEmpty() ? QString() : QStringLiteral(" of ") + schemaId);
    }
    // The properties alone would let {"integerValue":"1","stringValue":"1"} pass, as both are
    // declared, and {} as well; the count rejects both.
    if (schemaId == QLatin1String("Value") && o.size() != 1)
      faults << where + QStringLiteral(": a Value holds exactly one kind, not %1").arg(o.size());
    return faults;
  }
  if (type == QLatin1String("array")) {
    if (!value.isArray()) return {where + QStringLiteral(": not an array")};
    const QJsonArray a = value.toArray();
    for (qsizetype i = 0; i < a.size(); ++i)
      faults << checkValue(a.at(i), schema.value(QLatin1String("items")).toObject(), service,
                           where + QStringLiteral("[%1]").arg(i), depth + 1);
    return faults;
  }
  if (type == QLatin1String("string")) {
    if (!value.isString()) return {where + QStringLiteral(": not a string")};
    return checkScalarText(value.toString(), schema, where);
  }
  if (type == QLatin1String("integer")) {
    // JSON numbers are read as doubles, so 3 and 3.0 pass and 3.5 fails.
    if (!value.isDouble() || value.toDouble() != std::floor(value.toDouble()))
      return {where + QStringLiteral(": not a JSON integer")};
    return faults;
  }
  if (type == QLatin1String("number")) {
    // JSON has no literals for these three values, so they are accepted as strings.
    if (!value.isDouble() &&
        !(value.isString() && QStringList{"NaN", "Infinity", "-Infinity"}.contains(value.toString())))
      return {where + QStringLiteral(": not a number")};
    return faults;
  }
  if (type == QLatin1String("boolean")) {
    if (!value.isBool()) return {where + QStringLiteral(": not a boolean")};
    return faults;
  }
  // A schema with a missing or unfamiliar type is reported instead of being passed unchecked.
  return {where + QStringLiteral(": the description's type %1 is not known to the checker").arg(type)};
}

}  // namespace pos::test
