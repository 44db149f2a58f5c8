/*
 * Serves the documents, identity, token and storage calls of a cloud back end over loopback HTTP,
 * with in-process engines doing the work. Each request is recorded, may meet one switch that
 * spoils or delays it, and is otherwise routed by its path to a handler that decodes it, calls an
 * engine and turns the result or error into an Answer. The server and its sockets live on a thread
 * of their own. The test's thread sets switches and reads the records under mutex_, and goes
 * through onServerThread for whatever touches sockets.
 */
#include "cloud_rest/stand_in/cloud_stand_in.h"

#include <QTcpServer>

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <limits>

#include "cloud/in_process_cloud_store.h"
#include "cloud/rest/rest_codec.h"
#include "cloud_rest/stand_in/stand_in_project.h"

namespace pos::test {

namespace {

// What a handler hands back to handleRequest, which adds the HTTP head. Handlers never touch the
// socket, so switches can drop or delay a finished answer.
struct Answer {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
};

Answer json(const QJsonValue& v, int status = 200) {
  Answer a;
  a.status = status;
  a.body = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
  return a;
}

Answer cloudFailure(const Error& e) {
  // Only a CloudException carries a code fit for the wire; an error of another class goes out as
  // internal. The HTTP status follows from the code and is sent twice, in the response line and in
  // the body.
  const QString code = e.className == CloudException::kClassName ? e.kind : QStringLiteral("internal");
  const int status = rest::httpStatusForCode(code);
  return json(
      QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), status},
                                                        {QStringLiteral("message"), e.message},
                                                        {QStringLiteral("status"), rest::statusFromCode(code)}}}},
      status);
}

// Unlike cloudFailure this sends no "status" text: the client has to tell the errors apart by the
// message.
Answer identityFailure(const QString& message, int status = 400) {
  return json(QJsonObject{{QStringLiteral("error"),
                           QJsonObject{{QStringLiteral("code"), status}, {QStringLiteral("message"), message}}}},
              status);
}

// The identity service's text for an auth error code.
QString messageForCode(const Error& e) {
  static const QHash<QString, QString> texts = {
      {auth_code::kWrongPassword, QStringLiteral("INVALID_PASSWORD")},
      {auth_code::kUserNotFound, QStringLiteral("EMAIL_NOT_FOUND")},
      {auth_code::kTooManyRequests,
       QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled")},
      {auth_code::kInvalidEmail, QStringLiteral("INVALID_EMAIL")},
      {auth_code::kEmailAlreadyInUse, QStringLiteral("EMAIL_EXISTS")},
      {auth_code::kWeakPassword, QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters")},
      {auth_code::kRequiresRecentLogin, QStringLiteral("CREDENTIAL_TOO_OLD_LOGIN_AGAIN")},
      {auth_code::kInvalidVerificationCode, QStringLiteral("INVALID_CODE")},
  };
  if (e.className != CloudAuthException::kClassName) return e.message;
  // A code missing from the table is turned into the service's style by rule: "user-disabled"
  // becomes "USER_DISABLED".
  return texts.value(e.kind, e.kind.toUpper().replace(QLatin1Char('-'), QLatin1Char('_')));
}

// The service writes its times with microseconds.
QString microsText(const CloudTimestamp& t) {
  QString text = rest::formatTimestamp(t);
  // Cuts off the last three digits and the Z, then puts the Z back, so a time ending in
  // .123456789Z ends in .123456Z. It cuts and does not round, and it counts on formatTimestamp
  // writing more than three digits before the Z.
  return text.left(text.size() - 4) + QLatin1Char('Z');
}

// A document with its times as the engine keeps them; the caller holds the server's lock.
QJsonObject documentJson(const QString& project, const InProcessCloudServer& server, const DocumentRef& ref,
                         const RowMap& data) {
  // A document the engine has no times for still gets both fields, filled from a default
  // timestamp.
  const auto times = server.documentTimes(ref);
  const CloudTimestamp none;
  return {{QStringLiteral("name"), rest::documentName(project, ref)},
          {QStringLiteral("fields"), rest::encodeFields(data)},
          {QStringLiteral("createTime"), microsText(times ? times->createTime : none)},
          {QStringLiteral("updateTime"), microsText(times ? times->updateTime : none)}};
}

// Shared by beginTransaction and batchGet, so both ways of opening a read-write transaction are
// refused with the same error.
Answer readWriteRefused() {
  return cloudFailure(cloudError(cloud_code::kPermissionDenied,
                                 QStringLiteral("Read-write transactions are not allowed for third-party auth "
                                                "requests.")));
}

// A write that holds a condition only a transaction's reads give.
bool guardsARead(const CloudWrite& w) {
  // An exists of true does not count, because an ordinary update carries it too. A required update
  // time, or a demand that the document be absent, sends the commit through commitTransaction.
  return w.precondition && (w.precondition->updateTime || w.precondition->exists == false);
}

}  // namespace

class StandInHttp : public QAbstractHttpServer {
 public:
  explicit StandInHttp(CloudStandIn& owner)
      : owner_(owner),
        client_(owner.server_, QStringLiteral("rest")),
        indexes_(parseIndexFile(owner.config_.indexFile.value_or(projectIndexFile()))) {}

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    // A kept connection brings many requests on one socket, so it is listed once.
    if (!sockets_.contains(socket)) sockets_.append(socket);
    const QString path = request.url().path(QUrl::FullyDecoded);
    // The text that switches and requestCount search: method, path and query, still
    // percent-encoded. A slash inside an object name shows as %2F here, so a path part has to be
    // given in that form.
    const QString line =
        methodName(request) + QLatin1Char(' ') + request.url().path(QUrl::FullyEncoded) +
        (request.url().hasQuery() ? QLatin1Char('?') + request.url().query(QUrl::FullyEncoded) : QString());
    std::optional<CloudStandIn::Switch> met;
    {
      QMutexLocker lock(&owner_.mutex_);
      // Recorded before anything can refuse the request, so dropped, stalled and unreachable calls
      // are counted as well. Both lists grow under one lock and keep the same index for one
      // request.
      owner_.requests_.append(line);
      owner_.bodies_.append(request.body());
      if (!owner_.reachable_) {
        socket->abort();
        // True tells the base class that the request is taken, although no answer goes out; false
        // would pass it on to missingHandler.
        return true;
      }
      // The first switch in the order they were added wins, and a request uses up one turn of that
      // switch only. With times 2 the count goes to 1 and the switch stays, then to 0 and it is
      // removed. The loop must end after removeAt, since s no longer refers to that entry; met is
      // a copy and stays good after the lock is released.
      for (int i = 0; i < owner_.switches_.size(); ++i) {
        CloudStandIn::Switch& s = owner_.switches_[i];
        if (!s.pathPart.isEmpty() && !line.contains(s.pathPart)) continue;
        if (!s.bodyPart.isEmpty() && !request.body().contains(s.bodyPart)) continue;
        met = s;
        if (--s.times <= 0) owner_.switches_.removeAt(i);
        break;
      }
    }
    using K = CloudStandIn::Switch::Kind;
    if (met && met->kind == K::drop) {
      socket->abort();
      return true;
    }
    if (met && met->kind == K::stall) {
      // The client's own time limit has to end this wait; options() sets it to 5000 ms.
      stalled_.append(socket);  // kept open, never answered
      return true;
    }
    Answer answer;
    // A switched status answers in place of route, so the engines are not touched and a retry
    // starts from unchanged data.
    if (met && met->kind == K::status) {
      answer.status = met->status;
      answer.body =
          met->body.isEmpty()
              ? QJsonDocument(QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), met->status},
                                                                                {QStringLiteral("message"),
                                                                                 QStringLiteral("Switched status")}}}})
                    .toJson(QJsonDocument::Compact)
              : met->body;
    } else {
      // Nothing thrown by a handler may leave this function, so a decoding error or an engine's
      // exception becomes an error answer like any other.
      try {
        answer = route(request, path);
      } catch (const CloudException& e) {
        answer = cloudFailure(Error::fromException(e));
      } catch (...) {
        answer = cloudFailure(cloudError(cloud_code::kInternal, QStringLiteral("The stand-in failed")));
      }
    }
    // The route has already run: a commit is stored although the client only sees a lost
    // connection. This is how a test gets a write whose outcome the client cannot know.
    if (met && met->kind == K::dropAfterWork) {
      socket->abort();
      return true;
    }
    // Connections are kept unless the client asks otherwise, as the hosted service does.
    const bool close = request.value("connection").toLower().contains("close");
    // The length tells the client where the answer ends, since a kept connection gives no other
    // sign of it. Without it the client would go on waiting for more body.
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: " + answer.contentType +
                       "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                       (close ? "\r\nConnection: close\r\n\r\n" : "\r\n\r\n");
    if (request.method() != QHttpServerRequest::Method::Head)
      bytes += answer.body;
    else
      bytes.replace("Content-Length: " + QByteArray::number(answer.body.size()), "Content-Length: 0");
    // The client may hang up during a delay, which can destroy the socket. The guarded pointer
    // turns null then, and send does nothing.
    QPointer<QTcpSocket> target(socket);
    auto send = [target, bytes, close] {
      if (!target) return;
      target->write(bytes);
      if (close) target->disconnectFromHost();
    };
    // Only the answer waits. The work was done above, so a request that times out at the client
    // during the delay has still taken effect.
    if (met && met->kind == K::delay)
      QTimer::singleShot(met->delayMs, socket, send);
    else
      send();
    return true;
  }

  void missingHandler(const QHttpServerRequest&, QTcpSocket* socket) override { socket->abort(); }

 private:
  static QString methodName(const QHttpServerRequest& r) {
    switch (r.method()) {
      case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
      case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
      case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
      case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
      case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
      case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
      default: return QStringLiteral("OTHER");
    }
  }

  // The order of the checks matters. The connectivity check and storage come before the key check
  // because they need no key, and the emulator host is cut off before paths are compared.
  Answer route(const QHttpServerRequest& request, QString path) {
    if (path.startsWith(QLatin1String("/check"))) return Answer{200, {}, "text/plain"};
    const QUrlQuery query(request.url());
    const QString project = owner_.config_.projectId;
    const QString root = QStringLiteral("/v1/") + rest::documentsRoot(project);
    if (path.startsWith(QLatin1String("/v0/b/"))) return storage(request, path, query);
    path = withoutEmulatorHost(path);
    // The documents service takes a call without a key (the official client
    // sends none); the identity services need it.
    const bool keyed = query.hasQueryItem(QStringLiteral("key")) || !path.startsWith(root);
    if (keyed && query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded) != owner_.config_.apiKey)
      return cloudFailure(
          cloudError(cloud_code::kInvalidArgument, QStringLiteral("API key not valid. Please pass a valid API key.")));
    // What is left of the path after the root starts with a slash for a document, as in
    // "/items/7", or with a colon for a method, as in ":commit".
    if (path.startsWith(root)) return documents(request, path.mid(root.size()), query);
    // The 13 characters cut off are "/v1/accounts:", so "/v1/accounts:lookup" gives the method
    // "lookup".
    if (path.startsWith(QLatin1String("/v1/accounts:"))) return identity(request, path.mid(13));
    if (path == QLatin1String("/v1/token")) return token(request);
    return Answer{404, "{}"};
  }

  // Takes the token from the body's idToken first, then from the Bearer header. A missing, unknown
  // or expired token gives nullopt alike, so callers that must tell "none" from "bad" look at the
  // header themselves.
  std::optional<QString> uidOfToken(const QHttpServerRequest& request, const QJsonObject& body) {
    QString token = body.value(QLatin1String("idToken")).toString();
    if (token.isEmpty()) {
      const QByteArray header = request.value("authorization");
      if (header.startsWith("Bearer ")) token = QString::fromLatin1(header.mid(7));
    }
    // Callers must not hold the owner's mutex, because a QMutex locked twice by one thread
    // deadlocks.
    QMutexLocker lock(&owner_.mutex_);
    const auto it = idTokens_.constFind(token);
    if (it == idTokens_.cend()) return std::nullopt;
    // Age is measured on the token clock that passTime moves, not in real time. With a lifetime of
    // 3600, a token issued at 100 is still good at 3699 and refused from 3700 on.
    if (owner_.tokenSeconds_ - idTokenIssued_.value(token) >= owner_.config_.idTokenLifetimeSecs) return std::nullopt;
    return *it;
  }

  // Each call makes a new ID token but keeps one refresh token per user. For a first user u1 the
  // serial gives id-1-u1 and refresh-2-u1; the next call gives id-3-u1 with the same refresh-2-u1.
  // Older ID tokens stay good until they expire or are cleared.
  QJsonObject tokensFor(const QString& uid) {
    const QString id = QStringLiteral("id-") + QString::number(++tokenSerial_) + QStringLiteral("-") + uid;
    QString refresh;
    for (auto it = refreshTokens_.cbegin(); it != refreshTokens_.cend(); ++it)
      if (*it == uid) refresh = it.key();
    if (refresh.isEmpty()) {
      refresh = QStringLiteral("refresh-") + QString::number(++tokenSerial_) + QStringLiteral("-") + uid;
      refreshTokens_.insert(refresh, uid);
    }
    {
      // Both tables change under one lock, so uidOfToken cannot see a token without its time of
      // issue.
      QMutexLocker lock(&owner_.mutex_);
      idTokens_.insert(id, uid);
      idTokenIssued_.insert(id, owner_.tokenSeconds_);
    }
    const auto account = owner_.auth_->account(uid);
    return {{QStringLiteral("localId"), uid},
            {QStringLiteral("email"), account ? account->email : QString()},
            {QStringLiteral("idToken"), id},
            {QStringLiteral("refreshToken"), refresh},
            {QStringLiteral("expiresIn"), QString::number(owner_.config_.idTokenLifetimeSecs)},
            {QStringLiteral("registered"), true}};
  }

  Answer identity(const QHttpServerRequest& request, const QString& method) {
    // A body that is not JSON gives an empty object, so its fields read as empty strings and the
    // engine or the token check has to refuse them.
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    const QString email = body.value(QLatin1String("email")).toString();
    const QString password = body.value(QLatin1String("password")).toString();
    if (method == QLatin1String("signUp")) {
      // This client serves one call and is thrown away; unlike a sign-in, signing up leaves no
      // entry in clients_.
      InProcessCloudAuth fresh(owner_.auth_);
      const auto r = fresh.createAccount(email, password);
      if (r.isFailure()) return identityFailure(r.error().message.isEmpty() ? r.error().kind : r.error().message);
      return json(tokensFor(owner_.auth_->accountByEmail(email.trimmed().toLower())->uid));
    }
    if (method == QLatin1String("signInWithPassword")) {
      auto client = std::make_shared<InProcessCloudAuth>(owner_.auth_);
      const auto r = client->signInWithEmailAndPassword(email, password);
      if (r.isFailure()) return identityFailure(messageForCode(r.error()));
      // The client that signed in is kept under its uid because later calls such as delete act as
      // its current user. A new sign-in replaces the earlier client.
      clients_.insert(r.data().uid, client);
      return json(tokensFor(r.data().uid));
    }
    // A password reset comes from someone who cannot sign in, so it is answered before the token
    // check below. The other mail requests need a token and are handled after it.
    if (method == QLatin1String("sendOobCode") &&
        body.value(QLatin1String("requestType")).toString() == QLatin1String("PASSWORD_RESET")) {
      InProcessCloudAuth fresh(owner_.auth_);
      const auto r = fresh.sendPasswordResetEmail(email);
      if (r.isFailure()) return identityFailure(messageForCode(r.error()));
      return json(QJsonObject{{QStringLiteral("email"), email}});
    }
    // From here on a call acts for the user its ID token names.
    const auto uid = uidOfToken(request, body);
    if (!uid) return identityFailure(QStringLiteral("INVALID_ID_TOKEN"));
    const auto account = owner_.auth_->account(*uid);
    // A token can outlive its account, since deleting the account leaves its ID tokens in the
    // table; this catches a call made with such a token.
    if (!account) return identityFailure(QStringLiteral("USER_NOT_FOUND"));
    auto client = clients_.value(*uid);
    if (!client) {
      client = std::make_shared<InProcessCloudAuth>(owner_.auth_);
      clients_.insert(*uid, client);
    }
    if (method == QLatin1String("lookup")) {
      QJsonArray providers;
      for (const QString& p : account->providerIds) providers.append(QJsonObject{{QStringLiteral("providerId"), p}});
      return json(QJsonObject{
          {QStringLiteral("users"), QJsonArray{QJsonObject{{QStringLiteral("localId"), account->uid},
                                                           {QStringLiteral("email"), account->email},
                                                           {QStringLiteral("emailVerified"), account->emailVerified},
                                                           {QStringLiteral("displayName"), account->displayName},
                                                           {QStringLiteral("photoUrl"), account->photoUrl},
                                                           {QStringLiteral("phoneNumber"), account->phoneNumber},
                                                           {QStringLiteral("providerUserInfo"), providers}}}}});
    }
    if (method == QLatin1String("delete")) {
      // A client with no signed-in user cannot delete, so the caller is told to sign in again,
      // with the same text as for a sign-in that is too old.
      if (!client->currentUser()) return identityFailure(QStringLiteral("CREDENTIAL_TOO_OLD_LOGIN_AGAIN"));
      const auto r = client->deleteCurrentUser();
      if (r.isFailure()) return identityFailure(messageForCode(r.error()));
      clients_.remove(*uid);
      return json(QJsonObject{});
    }
    if (method == QLatin1String("sendOobCode")) {
      const QString type = body.value(QLatin1String("requestType")).toString();
      // PASSWORD_RESET has returned above, so whatever is not VERIFY_EMAIL is taken as a change of
      // address.
      const auto r = type == QLatin1String("VERIFY_EMAIL")
                         ? client->sendEmailVerification()
                         : client->verifyBeforeUpdateEmail(body.value(QLatin1String("newEmail")).toString());
      if (r.isFailure()) return identityFailure(messageForCode(r.error()));
      return json(QJsonObject{{QStringLiteral("email"), account->email}});
    }
    return identityFailure(QStringLiteral("OPERATION_NOT_ALLOWED"));
  }

  // The secure token service: a form, not JSON; the answer in snake_case.
  Answer token(const QHttpServerRequest& request) {
    // Compared by its start only, so a charset after the type is accepted.
    if (!request.value("content-type").startsWith("application/x-www-form-urlencoded"))
      return identityFailure(QStringLiteral("MISSING_GRANT_TYPE"));
    QString form = QString::fromUtf8(request.body());
    // A form writes a space as a plus, which QUrlQuery leaves alone. Replacing it has to come
    // before percent-decoding, so that a real plus, sent as %2B, survives: "a+b%2Bc" reads as "a
    // b+c".
    form.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QUrlQuery fields(form);
    if (fields.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded) != QLatin1String("refresh_token"))
      return identityFailure(QStringLiteral("INVALID_GRANT_TYPE"));
    const QString refresh = fields.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
    const auto it = refreshTokens_.constFind(refresh);
    if (it == refreshTokens_.cend()) return identityFailure(QStringLiteral("INVALID_REFRESH_TOKEN"));
    // The uid has a refresh token, namely this one, so tokensFor inserts none and the iterator
    // stays valid for user_id below. The caller gets a new ID token and its old refresh token
    // back.
    const QJsonObject t = tokensFor(*it);
    return json(QJsonObject{{QStringLiteral("id_token"), t.value(QLatin1String("idToken"))},
                            {QStringLiteral("refresh_token"), refresh},
                            {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                            {QStringLiteral("user_id"), *it},
                            {QStringLiteral("project_id"), owner_.config_.projectId},
                            {QStringLiteral("expires_in"), QString::number(owner_.config_.idTokenLifetimeSecs)}});
  }

  Answer documents(const QHttpServerRequest& request, const QString& rest, const QUrlQuery& query) {
    const QString project = owner_.config_.projectId;
    const QByteArray auth = request.value("authorization");
    // A Bearer token that is unknown or expired is refused before any work. A call without one
    // goes on with no uid, and the access rules below are asked only when there is a uid.
    if (auth.startsWith("Bearer ") && !uidOfToken(request, {}))
      return cloudFailure(
          cloudError(cloud_code::kUnauthenticated, QStringLiteral("Request had invalid authentication credentials.")));
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    if (rest.startsWith(QLatin1Char('/')) && request.method() == QHttpServerRequest::Method::Get) {
      const QStringList parts = rest.mid(1).split(QLatin1Char('/'));
      // Only a collection and an id are taken: "/items/7" splits into two parts and passes, while
      // a nested path such as "/items/7/parts/1" gives four and is refused.
      if (parts.size() != 2)
        return cloudFailure(cloudError(cloud_code::kInvalidArgument, QStringLiteral("Bad document path")));
      const DocumentRef ref{parts[0], parts[1]};
      const QString tx = query.queryItemValue(QStringLiteral("transaction"), QUrl::FullyDecoded);
      // The transaction only has to be open; it does not pin the read to an earlier state, and the
      // current document is returned.
      if (!tx.isEmpty() && !readOnlyTransactions_.contains(tx))
        return cloudFailure(cloudError(cloud_code::kInvalidArgument, QStringLiteral("Transaction expired")));
      // Held over the rule check, the read and the times, so that all three speak of the same
      // state; documentJson needs it held too.
      QMutexLocker lock(&owner_.server_->mutex());
      // uidOfToken takes the owner's mutex while the server's is held. Code here must not take the
      // two the other way round, or the two threads could block each other.
      if (const auto uid = uidOfToken(request, {}); uid && !mayRead(*uid, ref, storedDocument()))
        return cloudFailure(cloudError(cloud_code::kPermissionDenied, kPermissionDenied));
      const auto r = client_.get(ref, ReadSource::server);
      if (r.isFailure()) return cloudFailure(r.error());
      if (!r.data().exists)
        return cloudFailure(cloudError(cloud_code::kNotFound, QStringLiteral("Document not found: ") + ref.path()));
      return json(documentJson(project, *owner_.server_, ref, r.data().data));
    }
    if (rest == QLatin1String(":batchGet")) return batchGet(body, uidOfToken(request, {}));
    if (rest == QLatin1String(":runQuery")) {
      // A refused query never reaches the decoder or the engine.
      if (const auto refusal = refusedQuery(request, body.value(QLatin1String("structuredQuery")).toObject()))
        return *refusal;
      const CloudQuery q = rest::decodeQuery(project, body.value(QLatin1String("structuredQuery")).toObject());
      QMutexLocker lock(&owner_.server_->mutex());
      const auto r = client_.query(q, ReadSource::server);
      if (r.isFailure()) return cloudFailure(r.error());
      QJsonArray out;
      // The read time is that of the last commit, not of the clock, so it stays the same until
      // something is written.
      const QString readTime = rest::formatTimestamp(owner_.server_->lastCommitTime());
      for (const auto& d : r.data().documents)
        out.append(QJsonObject{{QStringLiteral("document"), documentJson(project, *owner_.server_, d.ref, d.data)},
                               {QStringLiteral("readTime"), readTime}});
      // An empty result is still one entry, with a read time and no document, so the client has to
      // skip entries that hold no document.
      if (out.isEmpty()) out.append(QJsonObject{{QStringLiteral("readTime"), readTime}});
      return json(out);
    }
    if (rest == QLatin1String(":beginTransaction")) {
      // No options ask for a read-write transaction.
      if (!body.value(QLatin1String("options")).toObject().contains(QLatin1String("readOnly")))
        return readWriteRefused();
      return json(QJsonObject{{QStringLiteral("transaction"), newReadOnlyTransaction()}});
    }
    if (rest == QLatin1String(":rollback")) {
      // An unknown transaction is passed over, so rolling back twice gives the same empty answer.
      readOnlyTransactions_.remove(body.value(QLatin1String("transaction")).toString());
      return json(QJsonObject{});
    }
    if (rest == QLatin1String(":commit")) {
      // The access rule sees the writes before commit runs, so a refused commit neither stores
      // anything nor uses up a forced abort.
      if (const auto uid = uidOfToken(request, {}); uid && !mayCommit(*uid, body))
        return cloudFailure(cloudError(cloud_code::kPermissionDenied, kPermissionDenied));
      return commit(body);
    }
    return cloudFailure(cloudError(cloud_code::kNotFound, QStringLiteral("No such method")));
  }

  QString newReadOnlyTransaction() {
    // The id is the serial number in base64: 1 gives "MQ==" and 10 gives "MTA=". It stays open
    // until a commit or rollback names it, since transactions have no time limit here.
    const QString id = QString::fromLatin1(QByteArray::number(++transactionSerial_).toBase64());
    readOnlyTransactions_.insert(id);
    return id;
  }

  // A caller with an ID token reads only what the access rule lets it: one
  // refused document refuses the whole call, as the service does.
  Answer batchGet(const QJsonObject& body, const std::optional<QString>& uid) {
    const QString project = owner_.config_.projectId;
    // Refused rather than ignored, because a client that asked for a few fields would otherwise
    // get whole documents and not notice.
    if (body.contains(QLatin1String("mask")))
      return cloudFailure(cloudError(cloud_code::kInvalidArgument, QStringLiteral("The stand-in takes no mask")));
    const QString tx = body.value(QLatin1String("transaction")).toString();
    if (!tx.isEmpty() && !readOnlyTransactions_.contains(tx))
      return cloudFailure(cloudError(cloud_code::kInvalidArgument, QStringLiteral("Transaction expired")));
    QJsonArray out;
    if (body.contains(QLatin1String("newTransaction"))) {
      if (!body.value(QLatin1String("newTransaction")).toObject().contains(QLatin1String("readOnly")))
        return readWriteRefused();
      // The new transaction's id is an entry of its own ahead of the documents, so the client
      // finds it even when no documents were asked for.
      out.append(QJsonObject{{QStringLiteral("transaction"), newReadOnlyTransaction()}});
    }
    QList<DocumentRef> refs;
    for (const QJsonValue& v : body.value(QLatin1String("documents")).toArray()) {
      const auto ref = rest::refFromName(project, v.toString());
      if (!ref)
        return cloudFailure(cloudError(cloud_code::kInvalidArgument, QStringLiteral("Malformed document name")));
      // A name asked for twice is answered once: a, b, a gives two entries, in the order of first
      // mention.
      if (!refs.contains(*ref)) refs.append(*ref);
    }
    QMutexLocker lock(&owner_.server_->mutex());
    if (uid)
      for (const DocumentRef& ref : std::as_const(refs))
        if (!mayRead(*uid, ref, storedDocument()))
          return cloudFailure(cloudError(cloud_code::kPermissionDenied, kPermissionDenied));
    const QString readTime = rest::formatTimestamp(owner_.server_->lastCommitTime());
    // The rule was checked for the whole list first, so no document is read for a call that is
    // going to be refused. Each name then gives either "found" or "missing"; an absent document is
    // not an error here, unlike in a single GET.
    for (const DocumentRef& ref : refs) {
      const auto r = client_.get(ref, ReadSource::server);
      if (r.isFailure()) return cloudFailure(r.error());
      if (r.data().exists)
        out.append(QJsonObject{{QStringLiteral("found"), documentJson(project, *owner_.server_, ref, r.data().data)},
                               {QStringLiteral("readTime"), readTime}});
      else
        out.append(QJsonObject{{QStringLiteral("missing"), rest::documentName(project, ref)},
                               {QStringLiteral("readTime"), readTime}});
    }
    return json(out);
  }

  // A commit that names a transaction only closes a read-only one. Others first meet any forced
  // abort, then reach the engine by one of three ways, according to the conditions and number of
  // their writes.
  Answer commit(const QJsonObject& body) {
    const QString project = owner_.config_.projectId;
    QList<CloudWrite> writes;
    for (const QJsonValue& w : body.value(QLatin1String("writes")).toArray())
      writes.append(rest::decodeWrite(project, w.toObject()));
    const QString txId = body.value(QLatin1String("transaction")).toString();
    if (!txId.isEmpty()) {
      // remove both checks and closes the transaction, so a second commit with the same id is told
      // it expired. The id is used up even if the commit is then refused for holding writes.
      if (!readOnlyTransactions_.remove(txId))
        return cloudFailure(cloudError(cloud_code::kInvalidArgument, QStringLiteral("Transaction expired")));
      if (!writes.isEmpty())
        return cloudFailure(cloudError(cloud_code::kInvalidArgument,
                                       QStringLiteral("Cannot modify entities in a read-only transaction.")));
      return json(QJsonObject{{QStringLiteral("commitTime"), rest::formatTimestamp(owner_.server_->lastCommitTime())}});
    }
    {
      QMutexLocker lock(&owner_.mutex_);
      // Nothing has been written at this point, so the client can retry safely: after
      // abortNextCommits(2) two commits fail and the third goes through. Commits that close a
      // read-only transaction return earlier and do not use up the count.
      if (owner_.abortCommits_ > 0) {
        --owner_.abortCommits_;
        return cloudFailure(cloudError(cloud_code::kAborted,
                                       QStringLiteral("Too much contention on these documents. Please try again.")));
      }
    }
    // One write with no condition, or an update that asks only that the document exist, can use
    // the store's own single call. A lone merge or remove with a condition is not plain and goes
    // as a batch or a transaction.
    const bool plain = writes.size() == 1 && (!writes.first().precondition ||
                                              (writes.first().kind == CloudWrite::Kind::update &&
                                               writes.first().precondition == WritePrecondition{true, std::nullopt}));
    Result<Unit> r = Success();
    // Conditions that rest on earlier reads must be checked together with the writes, so one
    // guarded write sends the whole list through commitTransaction.
    if (std::any_of(writes.cbegin(), writes.cend(), guardsARead)) {
      r = client_.commitTransaction(writes);
    } else if (plain) {
      const CloudWrite& w = writes.first();
      switch (w.kind) {
        case CloudWrite::Kind::set: r = client_.set(w.ref, w.data); break;
        case CloudWrite::Kind::merge: r = client_.set(w.ref, w.data, SetMode::merge); break;
        case CloudWrite::Kind::update: r = client_.update(w.ref, w.data); break;
        case CloudWrite::Kind::remove: r = client_.remove(w.ref); break;
      }
    } else {
      // Takes several writes without read conditions as one unit. A commit with no writes at all
      // comes here too, as an empty batch.
      CloudWriteBatch batch;
      for (const auto& w : writes) batch.add(w);
      r = client_.commit(batch);
    }
    if (r.isFailure()) return cloudFailure(r.error());
    QJsonArray results;
    // Taken only now, after the engine call has returned, to read the times back.
    QMutexLocker lock(&owner_.server_->mutex());
    for (const auto& w : writes) {
      // One result per write, in the order sent. A document that was removed has no times and
      // gives an empty object; two writes to one document both show its final time.
      const auto times = owner_.server_->documentTimes(w.ref);
      results.append(times ? QJsonObject{{QStringLiteral("updateTime"), microsText(times->updateTime)}}
                           : QJsonObject{});
    }
    return json(QJsonObject{{QStringLiteral("writeResults"), results},
                            {QStringLiteral("commitTime"), rest::formatTimestamp(owner_.server_->lastCommitTime())}});
  }

  // With no object name, POST uploads and GET lists; with a name, GET reads and DELETE removes.
  // Another method gets 405.
  Answer storage(const QHttpServerRequest& request, const QString& path, const QUrlQuery& query) {
    const QString prefix = QStringLiteral("/v0/b/") + owner_.config_.bucket + QStringLiteral("/o");
    if (!path.startsWith(prefix))
      return cloudFailure(cloudError(cloud_code::kNotFound, QStringLiteral("No such bucket")));
    const QByteArray auth = request.value("authorization");
    if (auth.startsWith("Bearer ") && !uidOfToken(request, {})) return json(QJsonObject{}, 401);
    // The object name is one encoded segment; take it from the raw path.
    const QString rawPath = request.url().path(QUrl::FullyEncoded);
    const QString encodedName = rawPath.mid(rawPath.indexOf(QLatin1String("/o")) + 2);
    // Drops the slash before the name and decodes the rest: "/a%2Fb.txt" gives "a/b.txt". An empty
    // name means the call is on the bucket itself.
    const QString name = encodedName.isEmpty() ? QString() : QUrl::fromPercentEncoding(encodedName.mid(1).toUtf8());
    InProcessFileStorage& files = *owner_.files_;
    auto fail = [](const Error& e) {
      // Storage errors are mapped here because their kinds differ from those of the documents
      // service; one that is neither a missing object nor a refusal becomes 400.
      const int status = e.kind == QLatin1String("object-not-found") ? 404
                         : e.kind == cloud_code::kPermissionDenied   ? 403
                                                                     : 400;
      return json(QJsonObject{{QStringLiteral("error"),
                               QJsonObject{{QStringLiteral("code"), status}, {QStringLiteral("message"), e.message}}}},
                  status);
    };
    if (request.method() == QHttpServerRequest::Method::Post && name.isEmpty()) {
      const QString objectName = query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
      // putFile takes a path rather than bytes, so the body goes through a temporary file, which
      // is deleted when temp goes out of scope.
      QTemporaryFile temp;
      if (!temp.open()) return json(QJsonObject{}, 500);
      temp.write(request.body());
      // The engine opens the file by name, and bytes still in this object's buffer would be
      // missing from the stored object.
      temp.flush();
      const auto r = files.putFile(objectName, temp.fileName(), QString::fromUtf8(request.value("content-type")));
      if (r.isFailure()) return fail(r.error());
      const auto stored = files.file(objectName);
      return json(QJsonObject{{QStringLiteral("name"), objectName},
                              {QStringLiteral("bucket"), owner_.config_.bucket},
                              {QStringLiteral("contentType"), stored->contentType},
                              {QStringLiteral("downloadTokens"), stored->token}});
    }
    if (request.method() == QHttpServerRequest::Method::Get && name.isEmpty()) {
      QString folder = query.queryItemValue(QStringLiteral("prefix"), QUrl::FullyDecoded);
      // The request names a folder with a closing slash and listAll takes it without one:
      // "photos/" becomes "photos". The slash is put back on the folders in the answer.
      if (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
      const auto r = files.listAll(folder);
      if (r.isFailure()) return fail(r.error());
      QJsonArray prefixes, items;
      for (const QString& f : r.data().folders) prefixes.append(f + QLatin1Char('/'));
      for (const QString& f : r.data().files) items.append(QJsonObject{{QStringLiteral("name"), f}});
      return json(QJsonObject{{QStringLiteral("prefixes"), prefixes}, {QStringLiteral("items"), items}});
    }
    if (request.method() == QHttpServerRequest::Method::Get) {
      const auto stored = files.file(name);
      if (!stored) return fail(cloudError(QStringLiteral("object-not-found"), QStringLiteral("No such object")));
      // Only alt=media returns the bytes, and it needs the object's own download token, the one
      // given out by the upload. Without alt the answer is the object's name and type.
      if (query.queryItemValue(QStringLiteral("alt")) == QLatin1String("media")) {
        if (query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded) != stored->token)
          return json(QJsonObject{}, 403);
        return Answer{200, stored->bytes, stored->contentType.toUtf8()};
      }
      return json(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("contentType"), stored->contentType}});
    }
    if (request.method() == QHttpServerRequest::Method::Delete) {
      const auto r = files.deleteFile(name);
      if (r.isFailure()) return fail(r.error());
      return Answer{204, {}};
    }
    return json(QJsonObject{}, 405);
  }

  // The official clients address a loopback service as "<host>/<service's
  // own host>/v1/...": the identity and token calls come so.
  static QString withoutEmulatorHost(const QString& path) {
    for (const QLatin1String host :
         {QLatin1String("/identitytoolkit.googleapis.com/"), QLatin1String("/securetoken.googleapis.com/")})
      if (path.startsWith(host)) return path.mid(host.size() - 1);
    return path;
  }

  StoredDocument storedDocument() const {
    // Captures the shared server rather than this, and looks a document up only when the rule asks
    // for it.
    return [server = owner_.server_](const DocumentRef& ref) { return server->document(ref); };
  }

  // The project's indexes, then its access rule.
  std::optional<Answer> refusedQuery(const QHttpServerRequest& request, const QJsonObject& structuredQuery) {
    // Indexes come first, so a query that lacks its index and also breaks the rule is answered
    // with failed-precondition. No value means the query may run.
    if (const auto missing = missingIndex(indexes_, structuredQuery))
      return cloudFailure(cloudError(cloud_code::kFailedPrecondition, *missing));
    if (const auto uid = uidOfToken(request, {}); uid && !mayQuery(*uid, structuredQuery))
      return cloudFailure(cloudError(cloud_code::kPermissionDenied, kPermissionDenied));
    return std::nullopt;
  }

  bool mayCommit(const QString& uid, const QJsonObject& body) const {
    QList<CloudWrite> writes;
    for (const QJsonValue& w : body.value(QLatin1String("writes")).toArray())
      writes.append(rest::decodeWrite(owner_.config_.projectId, w.toObject()));
    // The rule judges the list as a whole, and gets a way to look up the documents as they stand
    // before the commit.
    return mayWrite(uid, writes, storedDocument());
  }

  // Outlives this object: the owner deletes it in its own destructor.
  CloudStandIn& owner_;
  InProcessCloudStore client_;
  QList<CompositeIndex> indexes_;
  // Needs no lock, because requests are handled on the server thread alone.
  QSet<QString> readOnlyTransactions_;
  int transactionSerial_ = 0;
  // Counts ID and refresh tokens together, so no two tokens share a number.
  int tokenSerial_ = 0;
  QHash<QString, QString> idTokens_;       // guarded by the owner's mutex
  QHash<QString, qint64> idTokenIssued_;   // guarded by the owner's mutex: on the token clock
  QHash<QString, QString> refreshTokens_;  // server thread only
  // The engine client kept for each uid, holding its sign-in between requests.
  QHash<QString, std::shared_ptr<InProcessCloudAuth>> clients_;
  QList<QPointer<QTcpSocket>> stalled_;
  QList<QPointer<QTcpSocket>> sockets_;  // every connection served, for dropping them

 public:
  // Must run on the server thread, where the sockets live. Stalled connections are in this list
  // too and end with the rest; sockets already gone have become null and are skipped.
  void dropConnections() {
    for (const auto& s : std::as_const(sockets_))
      if (s) s->abort();
    sockets_.clear();
  }

  friend class CloudStandIn;
};

CloudStandIn::CloudStandIn() : CloudStandIn(Config{}) {}

// The engines are made before the thread starts, because StandInHttp takes server_ when it is
// built.
CloudStandIn::CloudStandIn(Config config)
    : config_(std::move(config)),
      server_(std::make_shared<InProcessCloudServer>()),
      auth_(std::make_shared<InProcessAuthBackend>()),
      files_(std::make_shared<InProcessFileStorage>()) {
  thread_.setObjectName(QStringLiteral("cloud-stand-in"));
  thread_.start();
  QObject context;
  // Work queued to an object runs on the thread that object belongs to; this one exists only to
  // carry the call over.
  context.moveToThread(&thread_);
  QMetaObject::invokeMethod(
      &context,
      [this] {
        // Built on the server thread so that its sockets and their events belong there. The call
        // blocks, so http_ and port_ are set before the constructor returns.
        http_ = new StandInHttp(*this);
        port_ = http_->listen(QHostAddress::LocalHost, 0);
      },
      Qt::BlockingQueuedConnection);
}

CloudStandIn::~CloudStandIn() {
  QObject context;
  context.moveToThread(&thread_);
  // Deleted on its own thread and before quit: once the event loop has ended, nothing would run
  // the queued call and this thread would wait forever.
  QMetaObject::invokeMethod(
      &context, [this] { delete http_; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

QString CloudStandIn::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

CloudOptions CloudStandIn::options() const {
  CloudOptions o;
  o.apiKey = config_.apiKey;
  o.projectId = config_.projectId;
  o.storageBucket = config_.bucket;
  // All four services share one address, and route tells them apart by path.
  o.documentsUrl = o.identityUrl = o.tokenUrl = o.storageUrl = baseUrl();
  o.checkerEndpoints = {baseUrl() + QStringLiteral("/check")};
  o.pingTarget = QStringLiteral("127.0.0.1");
  // Polling this often lets tests see a change soon after it is made.
  o.pollIntervalMs = 50;
  o.requestTimeoutMs = 5000;
  return o;
}

// Returns only when fn has finished, so fn may use the caller's locals. Calling it from the server
// thread itself would deadlock, and so could calling it with mutex_ held, since a request being
// handled may be waiting for that mutex.
void CloudStandIn::onServerThread(const std::function<void()>& fn) {
  QObject context;
  context.moveToThread(&thread_);
  QMetaObject::invokeMethod(&context, fn, Qt::BlockingQueuedConnection);
}

void CloudStandIn::failNext(int status, int times, const QString& pathPart, const QByteArray& body) {
  QMutexLocker lock(&mutex_);
  // With an empty body handleRequest writes a JSON error that carries the status: failNext(503,
  // ...) gives code 503 in both places.
  switches_.append(Switch{Switch::Kind::status, times, pathPart, status, 0, body, {}});
}

void CloudStandIn::refuseBodiesWith(const QByteArray& bodyPart) {
  QMutexLocker lock(&mutex_);
  // The count is large enough to last until clearSwitches, so retries of the same body go on
  // failing. An earlier switch that matches still goes first.
  Switch s{Switch::Kind::status, std::numeric_limits<int>::max(), {}, 400, 0, {}, {}};
  s.body = QJsonDocument(QJsonObject{{QStringLiteral("error"),
                                      QJsonObject{{QStringLiteral("code"), 400},
                                                  {QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT")},
                                                  {QStringLiteral("message"), QStringLiteral("Refused document")}}}})
               .toJson(QJsonDocument::Compact);
  s.bodyPart = bodyPart;
  switches_.append(s);
}

void CloudStandIn::delayNext(int ms, int times, const QString& pathPart) {
  QMutexLocker lock(&mutex_);
  // Status 200 is not used for a delay: the answer is the route's own, sent ms later.
  switches_.append(Switch{Switch::Kind::delay, times, pathPart, 200, ms, {}, {}});
}

void CloudStandIn::stallNext(int times, const QString& pathPart) {
  QMutexLocker lock(&mutex_);
  switches_.append(Switch{Switch::Kind::stall, times, pathPart, 0, 0, {}, {}});
}

void CloudStandIn::dropNext(int times, bool afterWork, const QString& pathPart) {
  QMutexLocker lock(&mutex_);
  // Either way the client sees the connection end without an answer; afterWork decides whether the
  // request was carried out first.
  switches_.append(Switch{afterWork ? Switch::Kind::dropAfterWork : Switch::Kind::drop, times, pathPart, 0, 0, {}, {}});
}

void CloudStandIn::abortNextCommits(int times) {
  QMutexLocker lock(&mutex_);
  // Adds to what is left over: 1 and then 2 makes three commits fail.
  abortCommits_ += times;
}

void CloudStandIn::setReachable(bool reachable) {
  {
    // Released before onServerThread below, because a request being handled there may be waiting
    // for this mutex while this thread waits for it.
    QMutexLocker lock(&mutex_);
    reachable_ = reachable;
  }
  // Out of reach refuses connections and ends the kept ones, as a server gone
  // from the network does; a request already sent is then never answered.
  onServerThread([this, reachable] {
    for (QTcpServer* s : http_->servers()) {
      // Listens on the same port again, so addresses already given out by options() go on working.
      // A server that is still listening is left alone.
      if (reachable && !s->isListening()) s->listen(QHostAddress::LocalHost, port_);
      if (!reachable) s->close();
    }
    if (!reachable) http_->dropConnections();
  });
}

void CloudStandIn::expireIdTokens() {
  QMutexLocker lock(&mutex_);
  // Refresh tokens stay, so a client whose call is refused can still get a new ID token without
  // signing in. The lock is needed because the server thread reads this table.
  http_->idTokens_.clear();
}

void CloudStandIn::passTime(qint64 seconds) {
  QMutexLocker lock(&mutex_);
  // Moves only the clock by which ID tokens age; nothing waits, and timers and document times do
  // not change.
  tokenSeconds_ += seconds;
}

// Also ends the forced aborts. Reachability, the token clock and the recorded requests stay as
// they are.
void CloudStandIn::clearSwitches() {
  QMutexLocker lock(&mutex_);
  switches_.clear();
  abortCommits_ = 0;
}

int CloudStandIn::requestCount(const QString& pathPart) const {
  QMutexLocker lock(&mutex_);
  int n = 0;
  for (const QString& r : requests_)
    if (pathPart.isEmpty() || r.contains(pathPart)) ++n;
  return n;
}

QStringList CloudStandIn::requests() const {
  QMutexLocker lock(&mutex_);
  return requests_;
}

QList<QByteArray> CloudStandIn::bodies() const {
  QMutexLocker lock(&mutex_);
  // Entry i belongs to entry i of requests(). The two are copied by separate calls, so a request
  // arriving in between shows in the later copy only.
  return bodies_;
}

}  // namespace pos::test
