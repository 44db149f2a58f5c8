/*
 * Carries out document reads, writes, transactions and listeners as HTTP requests to the document
 * database. Blocking methods fill a Call; call() adds the token and repeats once after a refused
 * one, and send() turns the outcome into a Reply or an Error. Answers feed cache_, guarded by
 * cacheMutex_, which serves cache reads and some reads that fail to reach the server. Listeners
 * are polled: a timer starts poll(), a worker sends the request, and pollDone() compares the
 * answer with what the listener saw before. Their state has no lock, so it has to stay on the
 * store's own thread.
 */
#include "cloud/rest/rest_document_store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QUrlQuery>

#include "cloud/cloud_call.h"
#include "cloud/in_process_cloud_server.h"
#include "cloud/rest/rest_codec.h"
#include "data/platform/clock.h"
#include "data/platform/log.h"

namespace pos {
namespace {

// The status text in the error body takes precedence, so a 409 saying ALREADY_EXISTS stays
// already-exists. Just when the body holds none, for instance because it is not JSON, does the
// HTTP number decide, and 409 then means aborted.
Error errorFromReply(int status, const QByteArray& body) {
  const QJsonObject e = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject();
  QString code = rest::codeFromStatus(e.value(QLatin1String("status")).toString());
  if (code.isEmpty()) {
    switch (status) {
      case 400: code = cloud_code::kInvalidArgument; break;
      case 401: code = cloud_code::kUnauthenticated; break;
      case 403: code = cloud_code::kPermissionDenied; break;
      case 404: code = cloud_code::kNotFound; break;
      case 409: code = cloud_code::kAborted; break;
      case 429: code = cloud_code::kResourceExhausted; break;
      case 502:
      case 503: code = cloud_code::kUnavailable; break;
      case 504: code = cloud_code::kDeadlineExceeded; break;
      default: code = status >= 500 ? cloud_code::kInternal : cloud_code::kUnknown;
    }
  }
  return cloudError(code, e.value(QLatin1String("message")).toString());
}

QJsonObject parseObject(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

// A name outside the project leaves s.ref at its default, which is why get() and the transaction
// set the reference they asked for. decodeFields throws on a malformed value, so callers catch it
// or, inside a transaction, let it travel to runTransaction.
DocumentSnapshot snapshotOf(const QString& project, const QJsonObject& doc) {
  DocumentSnapshot s;
  if (const auto ref = rest::refFromName(project, doc.value(QLatin1String("name")).toString())) s.ref = *ref;
  s.exists = true;
  s.data = rest::decodeFields(doc.value(QLatin1String("fields")).toObject());
  return s;
}

// Hashes the encoded form because QJsonObject keeps its keys sorted, so equal fields give equal
// bytes. A listener can then notice a change while keeping 20 bytes for a document instead of its
// data.
QByteArray digestOf(const RowMap& data) {
  return QCryptographicHash::hash(QJsonDocument(rest::encodeFields(data)).toJson(QJsonDocument::Compact),
                                  QCryptographicHash::Sha1);
}

// Runs before anything is sent and reports the first problem found; nullopt means the writes may
// go out. The size limit applies to the list as a whole, so a check of one write at a time does
// not cover it.
std::optional<Error> checkWrites(const QList<CloudWrite>& writes) {
  if (writes.size() > CloudWriteBatch::kMaxWrites)
    return cloudError(cloud_code::kInvalidArgument,
                      QStringLiteral("A batch takes at most %1 writes").arg(CloudWriteBatch::kMaxWrites));
  for (const auto& w : writes) {
    if (!w.ref.isValid())
      return cloudError(cloud_code::kInvalidArgument, QStringLiteral("Invalid document reference: ") + w.ref.path());
    if (auto bad = InProcessCloudServer::invalidFields(w.data, true))
      return cloudError(cloud_code::kInvalidArgument, *bad);
  }
  return std::nullopt;
}

// The field a polled query reads on from: one greater-or-equal condition on a
// timestamp, ordered ascending on that field.
std::optional<QString> readOnField(const CloudQuery& q) {
  std::optional<QueryFilter> range;
  // If there are several lower bounds, the last one is taken. listen() picks its starting value
  // with the same loop, and the two must agree on the filter.
  for (const auto& f : q.filters())
    if (f.op == FilterOp::greaterOrEqual) range = f;
  if (!range || cloudValueKind(range->value) != cloudValueKind(QVariant::fromValue(CloudTimestamp{})))
    return std::nullopt;
  const auto orders = q.effectiveOrders();
  if (orders.isEmpty() || orders.first().field != range->field || orders.first().direction != SortDirection::ascending)
    return std::nullopt;
  return range->field;
}

// The field a query without a lower bound reads on after its first whole
// read: it is ordered ascending on it and has no range condition.
std::optional<QString> orderedOnField(const CloudQuery& q) {
  for (const auto& f : q.filters())
    if (f.op != FilterOp::equal && f.op != FilterOp::in) return std::nullopt;
  // The field's type is not known at this point. poll() therefore reads on from it just after a
  // timestamp has been seen there, and otherwise repeats the whole query.
  const auto orders = q.orders();
  if (orders.isEmpty() || orders.first().direction != SortDirection::ascending) return std::nullopt;
  return orders.first().field;
}

// Builds the query for the next incremental poll, replacing the lower bound on field or adding one
// if there is none. The bound includes its own value, so a document written at the very same time
// is still found. Those already seen come back as well, and pollDone() drops them by their digest.
CloudQuery withRangeStart(const CloudQuery& q, const QString& field, const QVariant& from) {
  CloudQuery out(q.collection());
  bool bounded = false;
  for (const auto& f : q.filters()) {
    if (f.op == FilterOp::equal)
      out = out.whereEqual(f.field, f.value);
    else if (f.op == FilterOp::in)
      out = out.whereIn(f.field, f.value.toList());
    else {
      out = out.whereGreaterOrEqual(f.field, f.field == field ? from : f.value);
      bounded = bounded || f.field == field;
    }
  }
  if (!bounded) out = out.whereGreaterOrEqual(field, from);
  for (const auto& o : q.orders()) out = out.orderBy(o.field, o.direction);
  if (q.limitCount()) out = out.limit(*q.limitCount());
  return out;
}

bool isTimestamp(const QVariant& v) { return v.metaType() == QMetaType::fromType<CloudTimestamp>(); }

// The encoded address of the documents root, made again only when the
// configuration a thread uses changes (every request starts with it).
const QByteArray& documentsBase(const CloudOptions& options) {
  struct Base {
    QString url;
    QString project;
    QByteArray root;
  };
  // Requests leave from workers as well as from the calling thread, so each thread keeps its own
  // copy and no lock is needed. The returned reference holds until the same thread asks with other
  // options; send() copies from it at once.
  thread_local Base base;
  if (base.root.isEmpty() || base.url != options.documentsUrl || base.project != options.projectId) {
    const QUrl url(options.documentsUrl);
    QString path = url.path();
    // Without this, a configured address ending in a slash would get a double slash in front of
    // v1.
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    base.url = options.documentsUrl;
    base.project = options.projectId;
    base.root = url.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) + path.toUtf8() + "/v1/" +
                rest::documentsRoot(options.projectId).toUtf8();
  }
  return base.root;
}

}  // namespace

// What one listen() call keeps between polls. It is held by shared_ptr so that pollDone() and
// fail() can still use its handlers after the listener has been taken out of listeners_.
struct RestDocumentStore::Listener {
  CloudQuery query;
  SnapshotHandler onSnapshot;
  ListenErrorHandler onError;
  std::optional<QString> readOn;  // incremental polling on this field
  // Starts as the query's own bound, or invalid if it has none, and then moves forward to the
  // latest timestamp received.
  QVariant from;                  // where the next incremental poll starts
  // Set by the first good answer. Until then poll() sends the query as given, and that first
  // answer is reported even if it is empty.
  bool delivered = false;
  bool inFlight = false;
  int failures = 0;                       // polls failed in a row
  QHash<QString, QByteArray> seen;        // incremental: id -> digest of the data (bounded)
  QHash<QString, DocumentSnapshot> last;  // whole-result polling
  QTimer* timer = nullptr;
};

// Ties a listener to the life of its handle: destroying the handle ends the polling. The QPointer
// becomes null if the store goes first, and clearing it in remove() makes a second call, such as
// the one from the destructor, do nothing.
class RestListenerRegistration : public ListenerRegistration {
 public:
  RestListenerRegistration(RestDocumentStore* store, int id) : store_(store), id_(id) {}
  ~RestListenerRegistration() override { remove(); }
  void remove() override {
    if (store_) store_->removeListener(id_);
    store_ = nullptr;
  }

 private:
  QPointer<RestDocumentStore> store_;
  int id_;
};

// Reads go to the server one by one (documents:batchGet) and keep each
// document's update time; writes wait for the commit, which carries them as
// preconditions (withReadPreconditions).
class RestTransaction : public CloudTransaction {
 public:
  RestTransaction(RestDocumentStore& store, int timeoutMs) : store_(store), timeoutMs_(timeoutMs) {}

  DocumentSnapshot get(const DocumentRef& ref) override {
    if (!writes_.isEmpty())
      throw CloudException(cloud_code::kInvalidArgument,
                           QStringLiteral("Every read of a transaction must come before its writes."));
    if (!ref.isValid())
      throw CloudException(cloud_code::kInvalidArgument, QStringLiteral("Invalid document reference: ") + ref.path());
    // A document read again in the same run reads as it did the first time.
    for (const auto& [read, snapshot] : seen_)
      if (read.ref == ref) return snapshot;
    const QString project = store_.options_.projectId;
    const QString name = rest::documentName(project, ref);
    RestDocumentStore::Call c;
    c.suffix = QStringLiteral(":batchGet");
    c.body = QJsonObject{{QStringLiteral("documents"), QJsonArray{name}}};
    c.timeoutMs = timeoutMs_;
    const auto r = store_.call(c);
    if (r.isFailure()) throw CloudException(r.error().kind, r.error().message);
    // The answer is an array whose items say either "found" or "missing". Items for neither, or
    // for another name, are passed over, and if none fits the read fails instead of reporting an
    // absent document.
    for (const QJsonValue& item : QJsonDocument::fromJson(r.data().body).array()) {
      const QJsonObject o = item.toObject();
      if (o.value(QLatin1String("missing")).toString() == name) {
        store_.remember(ref, std::nullopt);
        // A missing document is recorded as a read without an update time, so its absence also
        // reaches withReadPreconditions and is not asked for twice.
        return keep(TransactionRead{ref, std::nullopt}, DocumentSnapshot{ref, false, {}, false, false});
      }
      const QJsonObject found = o.value(QLatin1String("found")).toObject();
      if (found.value(QLatin1String("name")).toString() != name) continue;
      const auto updated = rest::parseTimestamp(found.value(QLatin1String("updateTime")).toString());
      // Without its time the read could not guard the commit.
      if (!updated)
        throw CloudException(cloud_code::kInternal, QStringLiteral("The document came without its update time."));
      DocumentSnapshot s = snapshotOf(project, found);
      // The reference asked for is used, so the snapshot does not depend on whether the name in
      // the answer could be parsed.
      s.ref = ref;
      store_.remember(ref, s.data);
      return keep(TransactionRead{ref, updated}, s);
    }
    throw CloudException(cloud_code::kInternal, QStringLiteral("The answer did not hold the document read."));
  }
  void set(const DocumentRef& ref, const RowMap& data, SetMode mode) override {
    add(CloudWrite{mode == SetMode::merge ? CloudWrite::Kind::merge : CloudWrite::Kind::set, ref, data});
  }
  void update(const DocumentRef& ref, const RowMap& data) override {
    add(CloudWrite{CloudWrite::Kind::update, ref, data});
  }
  void remove(const DocumentRef& ref) override { add(CloudWrite{CloudWrite::Kind::remove, ref, {}}); }

  // The writes with the conditions of what was read.
  QList<CloudWrite> commitWrites() const {
    QList<TransactionRead> reads;
    for (const auto& [read, snapshot] : seen_) reads.append(read);
    return withReadPreconditions(writes_, reads);
  }

 private:
  // The reference points into seen_ and holds until the next append. get() returns by value, so
  // its caller receives a copy.
  const DocumentSnapshot& keep(const TransactionRead& read, const DocumentSnapshot& snapshot) {
    seen_.append({read, snapshot});
    return seen_.last().second;
  }
  void add(const CloudWrite& w) {
    // Checks this write alone, so a bad one fails at the handler's own call. Whether there are too
    // many writes is seen in runTransaction, once the list is complete.
    if (auto bad = checkWrites({w})) throw CloudException(bad->kind, bad->message);
    writes_.append(w);
  }
  RestDocumentStore& store_;
  int timeoutMs_;
  // Serves two purposes: repeated reads are answered from the snapshots, and commitWrites() turns
  // the recorded times into preconditions.
  QList<QPair<TransactionRead, DocumentSnapshot>> seen_;
  QList<CloudWrite> writes_;
};

RestDocumentStore::RestDocumentStore(CloudOptions options, std::shared_ptr<IdTokenSource> tokens, QObject* parent)
    : QObject(parent), options_(std::move(options)), tokens_(std::move(tokens)) {
  // The key is part of each request's address, so it is registered before a first request could
  // carry it into an error text.
  rest::addRedactedValue(options_.apiKey);
}

RestDocumentStore::~RestDocumentStore() = default;

// Works from its arguments alone and touches no member, because poll() runs it on a worker with
// copies, at a time when the store may already be gone.
Result<RestDocumentStore::Reply> RestDocumentStore::send(const CloudOptions& options, const Call& c) {
  if (options.projectId.isEmpty())
    return Failure(cloudError(cloud_code::kFailedPrecondition, QStringLiteral("No cloud project is configured.")));
  const QByteArray& root = documentsBase(options);
  QString suffix;
  // For example, /orders/a b becomes /orders/a%20b. Suffixes such as :commit take the other
  // branch, as their colon must stay as it is.
  if (c.suffix.startsWith(QLatin1Char('/'))) {
    // Document ids travel percent-encoded, one segment each.
    for (const QString& seg : c.suffix.mid(1).split(QLatin1Char('/')))
      suffix += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(seg));
  } else {
    suffix = c.suffix;
  }
  QByteArray encoded = root + suffix.toUtf8() + '?';
  // Each pair ends with an ampersand and the key closes the list, so the address is well formed
  // with or without further parameters.
  for (const auto& [k, v] : c.query) encoded += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v) + '&';
  encoded += "key=" + QUrl::toPercentEncoding(options.apiKey);

  rest::HttpRequest request;
  request.method = c.method;
  // Parsed as already encoded text, so the percent sequences made above are taken as they are and
  // not encoded a second time.
  request.url = QUrl::fromEncoded(encoded);
  request.maxAnswerBytes = options.maxAnswerBytes;
  if (c.token) request.headers.append({"Authorization", "Bearer " + c.token->toUtf8()});
  if (c.method != "GET" && c.method != "DELETE") request.body = QJsonDocument(c.body).toJson(QJsonDocument::Compact);
  const rest::HttpOutcome out = rest::sendHttp(request, c.timeoutMs > 0 ? c.timeoutMs : options.requestTimeoutMs);
  if (out.failure == rest::HttpOutcome::Failure::timedOut)
    return Failure(cloudError(cloud_code::kDeadlineExceeded, QStringLiteral("Deadline exceeded.")));
  // A read that lost its answer is merely unanswered; a write may have been applied.
  const bool read =
      c.method == "GET" || c.suffix == QLatin1String(":runQuery") || c.suffix == QLatin1String(":batchGet");
  if (out.failure == rest::HttpOutcome::Failure::unreachable ||
      (read && out.failure == rest::HttpOutcome::Failure::unknown))
    return Failure(
        cloudError(cloud_code::kUnavailable, QStringLiteral("The service is currently unavailable. ") + out.detail));
  // A write whose answer was lost gets a code other than unavailable. The caller can then tell
  // that sending it again, an increment for example, might apply it twice.
  if (out.failure == rest::HttpOutcome::Failure::unknown)
    return Failure(cloudError(cloud_code::kUnknown,
                              QStringLiteral("The connection dropped after the request went out; it may have been "
                                             "applied. ") +
                                  out.detail));
  if (out.response.status < 200 || out.response.status >= 300)
    return Failure(errorFromReply(out.response.status, out.response.body));
  return Success(Reply{out.response.status, out.response.body});
}

// Takes the Call by value since it fills in the token itself. It blocks until the answer is there,
// so poll() repeats the same steps on a worker instead of calling it.
Result<RestDocumentStore::Reply> RestDocumentStore::call(Call c) {
  c.token = tokens_ ? tokens_->idToken() : std::nullopt;
  auto r = send(options_, c);
  // Repeats once, and just for a refused token that could be refreshed; the result of the second
  // try stands, good or bad. The refused token is handed over so that the source knows which one
  // failed.
  if (r.isFailure() && isCloudError(r.error(), cloud_code::kUnauthenticated) && tokens_ && c.token &&
      tokens_->refreshIdToken(*c.token)) {
    c.token = tokens_->idToken();
    r = send(options_, c);
  }
  // Not-found is left out of the log because get() treats it as an ordinary answer.
  if (r.isFailure() && !isCloudError(r.error(), cloud_code::kNotFound))
    writeLog(LogLevel::warning,
             rest::redactSecrets(QStringLiteral("CloudRest: %1 %2: %3 %4")
                                     .arg(QString::fromLatin1(c.method), c.suffix, r.error().kind, r.error().message)));
  return r;
}

// A nullopt is an entry of its own and records that the document is known not to exist, unlike a
// path without an entry. When the cache is full, a new path pushes out the entry at begin(),
// whatever its age; replacing a known path pushes out nothing.
void RestDocumentStore::remember(const DocumentRef& ref, const std::optional<RowMap>& data) {
  QMutexLocker lock(&cacheMutex_);
  if (cache_.size() >= kMaxCachedDocuments && !cache_.contains(ref.path())) cache_.erase(cache_.begin());
  cache_.insert(ref.path(), data);
}

void RestDocumentStore::forget(const DocumentRef& ref) {
  QMutexLocker lock(&cacheMutex_);
  cache_.remove(ref.path());
}

Result<DocumentSnapshot> RestDocumentStore::get(const DocumentRef& ref, ReadSource source, CallOptions o) {
  if (!ref.isValid())
    return Failure(
        cloudError(cloud_code::kInvalidArgument, QStringLiteral("Invalid document reference: ") + ref.path()));
  // Three outcomes: no entry is an unavailable error, an entry without data is a snapshot that
  // does not exist, and an entry with data is the document. The last two are successes marked as
  // coming from the cache.
  auto cached = [&]() -> Result<DocumentSnapshot> {
    QMutexLocker lock(&cacheMutex_);
    const auto it = cache_.constFind(ref.path());
    if (it == cache_.cend())
      return Failure(cloudError(cloud_code::kUnavailable, QStringLiteral("The document is not in the local cache.")));
    return Success(DocumentSnapshot{ref, it->has_value(), it->value_or(RowMap()), false, true});
  };
  if (source == ReadSource::cache) return cached();
  Call c;
  c.method = "GET";
  c.suffix = QLatin1Char('/') + ref.collection + QLatin1Char('/') + ref.id;
  c.timeoutMs = deadline(o);
  const auto r = call(c);
  if (r.isFailure()) {
    // A 404 is a successful read of a document that does not exist. The absence is remembered, so
    // a later read from the cache can give the same answer.
    if (isCloudError(r.error(), cloud_code::kNotFound)) {
      remember(ref, std::nullopt);
      return Success(DocumentSnapshot{ref, false, {}, false, false});
    }
    const bool unreachable =
        isCloudError(r.error(), cloud_code::kUnavailable) || isCloudError(r.error(), cloud_code::kDeadlineExceeded);
    // Falls back just when the server gave no usable answer; a refusal such as permission-denied
    // goes to the caller. If the cache has nothing either, the server's error is returned, as it
    // is the actual cause.
    if (source == ReadSource::serverThenCache && unreachable) {
      auto fallback = cached();
      return fallback.isSuccess() ? fallback : Result<DocumentSnapshot>::failure(r.error());
    }
    return Failure(r.error());
  }
  try {
    DocumentSnapshot s = snapshotOf(options_.projectId, parseObject(r.data().body));
    s.ref = ref;
    remember(ref, s.data);
    return Success(s);
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

// Answers from whatever documents happen to be cached, so the result can hold fewer than the
// server would return. An empty result is a success too, unlike a single document missing from the
// cache.
Result<QuerySnapshot> RestDocumentStore::fromCache(const CloudQuery& q) const {
  QList<DocumentSnapshot> matching;
  QMutexLocker lock(&cacheMutex_);
  // The slash keeps collections apart whose names begin alike: "orders/" does not match
  // "orders_old/1".
  const QString prefix = q.collection() + QLatin1Char('/');
  for (auto it = cache_.cbegin(); it != cache_.cend(); ++it) {
    if (!it.key().startsWith(prefix) || !it->has_value() || !q.matches(**it)) continue;
    matching.append(
        DocumentSnapshot{DocumentRef{q.collection(), it.key().mid(prefix.size())}, true, **it, false, true});
  }
  QuerySnapshot out;
  out.documents = q.arrange(matching);
  out.fromCache = true;
  return Success(out);
}

Result<QuerySnapshot> RestDocumentStore::query(const CloudQuery& q, ReadSource source, CallOptions o) {
  if (auto bad = q.invalidReason()) return Failure(cloudError(cloud_code::kInvalidArgument, *bad));
  if (source == ReadSource::cache) return fromCache(q);
  Call c;
  c.suffix = QStringLiteral(":runQuery");
  try {
    c.body = QJsonObject{{QStringLiteral("structuredQuery"), rest::encodeQuery(options_.projectId, q)}};
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
  c.timeoutMs = deadline(o);
  const auto r = call(c);
  if (r.isFailure()) {
    const bool unreachable =
        isCloudError(r.error(), cloud_code::kUnavailable) || isCloudError(r.error(), cloud_code::kDeadlineExceeded);
    if (source == ReadSource::serverThenCache && unreachable) return fromCache(q);
    return Failure(r.error());
  }
  try {
    QuerySnapshot out;
    for (const QJsonValue& item : QJsonDocument::fromJson(r.data().body).array()) {
      const QJsonObject doc = item.toObject().value(QLatin1String("document")).toObject();
      // The answer may hold items without a document, carrying just a read time; a query that
      // matches nothing comes back that way.
      if (doc.isEmpty()) continue;
      DocumentSnapshot s = snapshotOf(options_.projectId, doc);
      remember(s.ref, s.data);
      out.documents.append(s);
    }
    return Success(out);
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

Result<Unit> RestDocumentStore::write(const QList<CloudWrite>& writes, CallOptions o) {
  if (auto bad = checkWrites(writes)) return Failure(*bad);
  // Nothing to write counts as done, without a request.
  if (writes.isEmpty()) return Success();
  Call c;
  c.suffix = QStringLiteral(":commit");
  QJsonArray encoded;
  try {
    for (const auto& w : writes) encoded.append(rest::encodeWrite(options_.projectId, w));
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
  c.body = QJsonObject{{QStringLiteral("writes"), encoded}};
  c.timeoutMs = deadline(o);
  const auto r = call(c);
  // A failed write leaves the cache as it was: it only serves reads while offline.
  if (r.isFailure()) return Failure(r.error());
  // The commit time stands in for server timestamps when the writes are repeated on the cached
  // copies below.
  const auto time = rest::parseTimestamp(parseObject(r.data().body).value(QLatin1String("commitTime")).toString());
  // Applied one after another, each starting from the cache as the previous one left it, so two
  // writes to the same document add up as they did on the server.
  for (const auto& w : writes) {
    // The outer optional tells whether the cache has an entry, the inner one whether that entry is
    // a document or a known absence.
    std::optional<std::optional<RowMap>> before;
    {
      QMutexLocker lock(&cacheMutex_);
      const auto it = cache_.constFind(w.ref.path());
      if (it != cache_.cend()) before = *it;
    }
    // A merge or update builds on fields that are not known without an entry, so caching its
    // result would pass a part off as the whole document. Set and remove do not depend on what was
    // there.
    if (!before && w.kind != CloudWrite::Kind::set && w.kind != CloudWrite::Kind::remove) continue;
    try {
      remember(w.ref, InProcessCloudServer::applyWrite(before.value_or(std::nullopt), w, time));
    } catch (...) {
      // If the result cannot be worked out, the entry is dropped, since the old one no longer
      // matches the server.
      forget(w.ref);
    }
  }
  return Success();
}

Result<Unit> RestDocumentStore::set(const DocumentRef& ref, const RowMap& data, SetMode mode, CallOptions o) {
  return write({CloudWrite{mode == SetMode::merge ? CloudWrite::Kind::merge : CloudWrite::Kind::set, ref, data}}, o);
}

Result<Unit> RestDocumentStore::update(const DocumentRef& ref, const RowMap& data, CallOptions o) {
  return write({CloudWrite{CloudWrite::Kind::update, ref, data}}, o);
}

Result<Unit> RestDocumentStore::remove(const DocumentRef& ref, CallOptions o) {
  return write({CloudWrite{CloudWrite::Kind::remove, ref, {}}}, o);
}

Result<Unit> RestDocumentStore::commit(const CloudWriteBatch& batch, CallOptions o) { return write(batch.writes(), o); }

// No read-write transaction of the service's own: it refuses them to a
// signed-in user's requests. The reads guard the one commit instead, and a
// conflict runs the handler again after 25-75, 50-150, 100-300 ... ms, while
// the deadline leaves room.
Result<Unit> RestDocumentStore::runTransaction(const std::function<void(CloudTransaction&)>& handler, CallOptions o) {
  const QDeadlineTimer until(deadline(o));
  // Kept at 1 ms or more because send() takes a timeout of 0 as a request for the default, which
  // would give a transaction extra time after its deadline.
  auto remaining = [&] { return static_cast<int>(std::max<qint64>(1, until.remainingTime())); };
  int attempt = 0;
  for (; attempt < CloudTransaction::kMaxAttempts; ++attempt) {
    if (attempt > 0) {
      const int base = kFirstTransactionBackOffMs << (attempt - 1);
      // Half the base plus a random share of it: with a base of 50 that is 25 plus up to 50 ms.
      // The random part keeps clients that collided from trying again in step.
      const int wait = base / 2 + static_cast<int>(appRandom().uniform(static_cast<std::uint64_t>(base)));
      // Gives up if the wait would use up the time left. attempt then equals the number of runs
      // made, which the final message reports.
      if (until.remainingTime() <= wait) break;
      QThread::msleep(static_cast<unsigned long>(wait));
    }
    // Each run gets a fresh transaction, so reads and writes of a failed run do not carry over.
    // The handler may run several times, so whatever it does outside the transaction has to bear
    // repeating.
    RestTransaction tx(*this, remaining());
    try {
      handler(tx);
    } catch (...) {
      return Failure(Error::fromCurrentException());
    }
    const QList<CloudWrite> writes = tx.commitWrites();
    // A handler that just reads is finished here: nothing is sent, and its reads are not checked
    // against later changes.
    if (writes.isEmpty()) return Success();
    if (auto bad = checkWrites(writes)) return Failure(*bad);
    Call c;
    c.suffix = QStringLiteral(":commit");
    QJsonArray encoded;
    try {
      for (const auto& w : writes) encoded.append(rest::encodeWrite(options_.projectId, w));
    } catch (...) {
      return Failure(Error::fromCurrentException());
    }
    c.body = QJsonObject{{QStringLiteral("writes"), encoded}};
    c.timeoutMs = remaining();
    const auto r = call(c);
    // Done whether or not the commit succeeded. After a lost answer it is unknown if the writes
    // took effect, and the cache would otherwise keep the values the handler read before them.
    for (const auto& w : writes) forget(w.ref);
    if (r.isSuccess()) return Success();
    // Just a conflict is worth another run with fresh reads; other errors, including a commit of
    // unknown outcome, go back to the caller.
    if (!isTransactionConflict(r.error())) return Failure(r.error());
  }
  return Failure(cloudError(
      cloud_code::kAborted,
      QStringLiteral("The documents kept changing: the transaction ran %1 times without committing.").arg(attempt)));
}

std::unique_ptr<ListenerRegistration> RestDocumentStore::listen(const CloudQuery& q, SnapshotHandler onSnapshot,
                                                                ListenErrorHandler onError) {
  auto l = std::make_shared<Listener>(
      Listener{q, std::move(onSnapshot), std::move(onError), std::nullopt, {}, false, false, 0, {}, {}, nullptr});
  l->readOn = readOnField(q);
  if (l->readOn) {
    for (const auto& f : q.filters())
      if (f.op == FilterOp::greaterOrEqual) l->from = f.value;
  } else {
    // Without a cursor: one whole read, then on from the last time seen.
    l->readOn = orderedOnField(q);
  }
  const int id = nextListenerId_++;
  l->timer = new QTimer(this);
  // Each answer schedules the next poll, so a slow server does not cause polls to pile up.
  l->timer->setSingleShot(true);
  connect(l->timer, &QTimer::timeout, this, [this, id] { poll(id); });
  listeners_.emplace(id, l);
  if (auto bad = q.invalidReason()) {
    const Error e = cloudError(cloud_code::kInvalidArgument, *bad);
    // Queued so that onError does not run before listen() has returned the registration. The first
    // poll waits for the event loop too, through a timer of 0 ms.
    QMetaObject::invokeMethod(
        this, [this, id, e] { fail(id, e); }, Qt::QueuedConnection);
  } else {
    schedulePoll(id, 0);
  }
  // The caller has to keep this object: dropping it removes the listener at once.
  return std::make_unique<RestListenerRegistration>(this, id);
}

void RestDocumentStore::schedulePoll(int id, int delayMs) {
  const auto it = listeners_.find(id);
  // Starting a timer that is already running restarts it, so a listener has at most one poll
  // pending. An id that has been removed is ignored.
  if (it != listeners_.end()) it->second->timer->start(delayMs);
}

void RestDocumentStore::poll(int id) {
  const auto it = listeners_.find(id);
  if (it == listeners_.end()) return;
  const std::shared_ptr<Listener> l = it->second;
  if (l->inFlight) return;
  l->inFlight = true;
  // Three conditions have to hold before reading on: a field to read on from, a first answer
  // already received, and a timestamp as the position. Until then the query goes out as it was
  // given.
  const bool incremental = l->readOn && l->delivered && isTimestamp(l->from);
  const CloudQuery q = incremental ? withRangeStart(l->query, *l->readOn, l->from) : l->query;
  Call c;
  c.suffix = QStringLiteral(":runQuery");
  try {
    c.body = QJsonObject{{QStringLiteral("structuredQuery"), rest::encodeQuery(options_.projectId, q)}};
  } catch (...) {
    // inFlight stays set, which has no effect since fail() removes the listener.
    fail(id, Error::fromCurrentException());
    return;
  }
  // The token, its refresh and the query all happen on a worker: a poll never
  // holds the UI thread.
  runCloudCall(
      this,
      [options = options_, tokens = tokens_, c]() mutable {
        // Same steps as call(), on copies of the options and the token source. Logging is left to
        // pollDone().
        c.token = tokens ? tokens->idToken() : std::nullopt;
        Result<Reply> reply = send(options, c);
        if (reply.isFailure() && isCloudError(reply.error(), cloud_code::kUnauthenticated) && tokens && c.token &&
            tokens->refreshIdToken(*c.token)) {
          c.token = tokens->idToken();
          reply = send(options, c);
        }
        return reply;
      },
      [self = QPointer<RestDocumentStore>(this), id](const Result<Reply>& reply) {
        // Both the store and the listener may be gone when the answer arrives: the QPointer covers
        // the first, the lookup by id in pollDone() the second.
        if (self) self->pollDone(id, reply, false);
      });
}

void RestDocumentStore::pollDone(int id, const Result<Reply>& reply, bool) {
  const auto it = listeners_.find(id);
  if (it == listeners_.end()) return;
  const std::shared_ptr<Listener> l = it->second;
  l->inFlight = false;
  if (reply.isFailure()) {
    writeLog(LogLevel::warning,
             rest::redactSecrets(QStringLiteral("CloudRest: listener on %1 failed: %2 %3")
                                     .arg(l->query.collection(), reply.error().kind, reply.error().message)));
    if (isPassingCloudError(reply.error())) {
      // Tried again after 1, 2, 4 … 60 s; the listener and what it has seen stay.
      const int backOff = std::min(kMaxPollBackOffMs, 1000 << std::min(l->failures, 6));
      ++l->failures;
      schedulePoll(id, backOff);
      return;
    }
    fail(id, reply.error());
    return;
  }
  l->failures = 0;
  QList<DocumentSnapshot> docs;
  // The whole answer is decoded before any listener state changes, so a malformed document does
  // not leave half of a poll recorded.
  try {
    for (const QJsonValue& item : QJsonDocument::fromJson(reply.data().body).array()) {
      const QJsonObject doc = item.toObject().value(QLatin1String("document")).toObject();
      if (!doc.isEmpty()) docs.append(snapshotOf(options_.projectId, doc));
    }
  } catch (...) {
    fail(id, Error::fromCurrentException());
    return;
  }
  QuerySnapshot snap;
  snap.documents = docs;
  // The answer may begin at the bound, so a document missing from it may simply be older. This
  // branch therefore reports additions and modifications but no removals, and snap.documents holds
  // what this one answer contained.
  if (l->readOn) {
    for (const auto& d : docs) {
      const QByteArray digest = digestOf(d.data);
      const auto before = l->seen.constFind(d.ref.id);
      if (before == l->seen.cend())
        snap.changes.append(DocumentChange{DocumentChangeType::added, d});
      else if (*before != digest)
        snap.changes.append(DocumentChange{DocumentChangeType::modified, d});
      // Comes after the last use of before, because clear() makes that iterator invalid.
      if (l->seen.size() >= kMaxSeenPerListener) l->seen.clear();  // later changes then show as added
      l->seen.insert(d.ref.id, digest);
      const QVariant v = d.data.value(*l->readOn);
      // The position moves forward only, and a value of another type leaves it where it is. Moving
      // it back would fetch documents again that were already handled.
      if (isTimestamp(v) && (!isTimestamp(l->from) || compareCloudValues(v, l->from) > 0)) l->from = v;
    }
  } else {
    // Each answer is the full result here, so absence does mean removal. With a and b last time,
    // and now a changed b and a new c, the changes are a removed, b modified and c added.
    QHash<QString, DocumentSnapshot> now;
    for (const auto& d : docs) now.insert(d.ref.id, d);
    for (auto i = l->last.cbegin(); i != l->last.cend(); ++i)
      if (!now.contains(i.key())) snap.changes.append(DocumentChange{DocumentChangeType::removed, i.value()});
    for (const auto& d : docs) {
      const auto before = l->last.constFind(d.ref.id);
      if (before == l->last.cend())
        snap.changes.append(DocumentChange{DocumentChangeType::added, d});
      else if (!(before->data == d.data))
        snap.changes.append(DocumentChange{DocumentChangeType::modified, d});
    }
    l->last = now;
  }
  for (const auto& d : docs) remember(d.ref, d.data);
  const bool first = !l->delivered;
  l->delivered = true;
  // Scheduled before the handler runs, so a handler that drops its registration also stops this
  // poll. The handler comes last, as it may remove the listener; l keeps it alive until it
  // returns.
  schedulePoll(id, options_.pollIntervalMs);
  if ((first || !snap.changes.isEmpty()) && l->onSnapshot) l->onSnapshot(snap);
}

void RestDocumentStore::fail(int id, const Error& error) {
  const auto it = listeners_.find(id);
  if (it == listeners_.end()) return;
  const std::shared_ptr<Listener> l = it->second;
  // Removed first, so that onError meets a listener that is already gone and may start a new one.
  // l keeps the handler alive meanwhile.
  removeListener(id);
  if (l->onError) l->onError(error);
}

// Does nothing for an unknown id, so the registration may call it after fail() already has. A
// request under way is not cancelled; its answer finds no listener in pollDone() and is dropped.
void RestDocumentStore::removeListener(int id) {
  const auto it = listeners_.find(id);
  if (it == listeners_.end()) return;
  it->second->timer->stop();
  // Not deleted at once, because this can run inside the timer's own timeout signal, through
  // poll() and fail().
  it->second->timer->deleteLater();
  listeners_.erase(it);
}

}  // namespace pos
