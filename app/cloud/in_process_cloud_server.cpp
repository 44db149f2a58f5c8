/*
 * Holds the documents of the in-process cloud and turns lists of writes into atomic commits. A
 * commit resolves its writes one after another on a scratch map, checks their preconditions, and
 * on success stamps and stores the result and tells the attached clients to look again. Faults and
 * the access rule are asked by the store clients beforehand, since commitWrites checks neither.
 * The private helpers take no lock themselves: their caller holds mutex_, which also keeps a
 * pointer from find usable until the next commit.
 */
#include "cloud/in_process_cloud_server.h"

#include <QSet>
#include <algorithm>

#include "cloud/in_process_cloud_store.h"

namespace pos {
namespace {

// Sentinels are resolved recursively inside nested maps; lists hold plain values only.
QVariant resolveValue(const QVariant& value, const QVariant& base, const std::optional<CloudTimestamp>& time) {
  // Without a time the sentinel becomes an empty value, which InProcessCloudStore::write uses for
  // its estimate before the commit.
  if (isServerTimestampValue(value)) return time ? QVariant::fromValue(*time) : QVariant();
  // An increment depends on the old value: 4 raised by 1 gives 5, while a missing or non-numeric
  // base yields the amount itself.
  if (const auto by = incrementAmount(value)) {
    const int kind = cloudValueKind(base);
    if (kind == 2) {
      // A floating base stays floating, so 2.5 raised by 1 gives 3.5; the integer path below would
      // lose the fraction.
      if (base.typeId() == QMetaType::Double || base.typeId() == QMetaType::Float)
        return QVariant(base.toDouble() + static_cast<double>(*by));
      return QVariant(static_cast<qlonglong>(base.toLongLong() + *by));
    }
    return QVariant(static_cast<qlonglong>(*by));
  }
  if (value.typeId() == QMetaType::QVariantMap) {
    const QVariantMap in = value.toMap();
    QVariantMap out;
    // Nested values get an empty base because this map replaces the old one whole: an increment of
    // 5 inside it yields 5, whatever was stored there.
    for (auto it = in.cbegin(); it != in.cend(); ++it) out.insert(it.key(), resolveValue(it.value(), {}, time));
    return out;
  }
  return value;
}

// Set with merge: nested maps merge key by key; an empty map replaces.
QVariant mergeValue(const QVariant& base, const QVariant& value, const std::optional<CloudTimestamp>& time) {
  if (value.typeId() == QMetaType::QVariantMap && base.typeId() == QMetaType::QVariantMap) {
    const QVariantMap in = value.toMap();
    // Without this return the loop would add nothing and the old map would survive, so a merge
    // could not empty a map.
    if (in.isEmpty()) return in;
    QVariantMap out = base.toMap();
    // The old entry travels down as the base, so a nested increment adds to the stored number,
    // unlike inside a plain set.
    for (auto it = in.cbegin(); it != in.cend(); ++it)
      out.insert(it.key(), mergeValue(out.value(it.key()), it.value(), time));
    return out;
  }
  return resolveValue(value, base, time);
}

// Walks the value depth first and returns the text for the first bad part. The path grows on the
// way down: a sentinel under qty in the first map of a list named items is reported as
// items[0].qty.
std::optional<QString> invalidValue(const QString& path, const QVariant& v, bool allowSentinels, bool inList) {
  if (isFieldSentinel(v)) {
    if (!allowSentinels) return QStringLiteral("Field '%1' holds a write-only value").arg(path);
    if (inList) return QStringLiteral("Field '%1' holds a write-only value inside a list").arg(path);
    return std::nullopt;
  }
  const int kind = cloudValueKind(v);
  if (kind < 0)
    return QStringLiteral("Field '%1' holds an unsupported value (%2)").arg(path, QString::fromLatin1(v.typeName()));
  if (kind == 6) {
    const QVariantList list = v.toList();
    for (int i = 0; i < list.size(); ++i)
      if (auto bad = invalidValue(path + QStringLiteral("[%1]").arg(i), list[i], allowSentinels, true)) return bad;
  } else if (kind == 7) {
    const QVariantMap map = v.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
      if (it.key().isEmpty()) return QStringLiteral("Field '%1' holds an empty key").arg(path);
      // inList is handed on unchanged, so a sentinel in a map that lies inside a list is refused
      // too; resolveValue returns lists as they are and would store it unresolved.
      if (auto bad = invalidValue(path + QLatin1Char('.') + it.key(), it.value(), allowSentinels, inList)) return bad;
    }
  }
  return std::nullopt;
}

}  // namespace

// lastCommitMicros_ starts at 0, so with the default clock the first commit is stamped
// 1717236000000000 and the second, the clock standing still, 1717236000000001.
InProcessCloudServer::InProcessCloudServer(qint64 startMicros) : clock_(startMicros) {}

void InProcessCloudServer::failNext(CloudOp op, const QString& code, int times, const QString& collection) {
  QMutexLocker lock(&mutex_);
  injectFault(CloudFault{op, code, collection, times, false});
}

void InProcessCloudServer::timeOutNext(CloudOp op, bool applied, const QString& collection) {
  QMutexLocker lock(&mutex_);
  injectFault(CloudFault{op, cloud_code::kDeadlineExceeded, collection, 1, applied});
}

// Drops forced conflicts and the commit hook along with the faults; the access rule stays in
// force.
void InProcessCloudServer::clearFaults() {
  faults_.clear();
  conflicts_ = 0;
  beforeCommit_ = nullptr;
}

void InProcessCloudServer::breakListeners(const QString& collection, const QString& code) {
  const Error e = cloudError(code, QStringLiteral("Listen stream closed"));
  for (InProcessCloudStore* c : QList<InProcessCloudStore*>(clients_)) c->failListeners(collection, e);
}

// Faults are tried in the order they were injected, and a call uses up at most one. With times at
// 2, the first matching call leaves 1 and the second removes the entry.
std::optional<CloudFault> InProcessCloudServer::takeFault(CloudOp op, const QStringList& collections) {
  for (int i = 0; i < faults_.size(); ++i) {
    CloudFault& f = faults_[i];
    if (f.op != op) continue;
    if (!f.collection.isEmpty() && !collections.contains(f.collection)) continue;
    // Copied before the removal below, which would leave the reference f dangling.
    const CloudFault met = f;
    if (--f.times <= 0) faults_.removeAt(i);
    return met;
  }
  return std::nullopt;
}

// Without a rule every request is granted. A null client reaches the rule as an empty name.
std::optional<Error> InProcessCloudServer::denied(CloudOp op, const InProcessCloudStore* client, const DocumentRef& ref,
                                                  bool write) const {
  if (!rule_) return std::nullopt;
  if (rule_(AccessRequest{op, client ? client->name() : QString(), ref, write})) return std::nullopt;
  return cloudError(cloud_code::kPermissionDenied, QStringLiteral("Missing or insufficient permissions."));
}

// The pointer leads into collections_, so copy what is needed before anything is written.
const InProcessCloudServer::Stored* InProcessCloudServer::find(const DocumentRef& ref) const {
  const auto c = collections_.constFind(ref.collection);
  if (c == collections_.cend()) return nullptr;
  const auto d = c->constFind(ref.id);
  return d == c->cend() ? nullptr : &d.value();
}

std::optional<InProcessCloudServer::DocumentTimes> InProcessCloudServer::documentTimes(const DocumentRef& ref) const {
  QMutexLocker lock(&mutex_);
  const Stored* s = find(ref);
  if (!s) return std::nullopt;
  return DocumentTimes{CloudTimestamp::fromMicros(s->createMicros), CloudTimestamp::fromMicros(s->updateMicros)};
}

std::optional<RowMap> InProcessCloudServer::document(const DocumentRef& ref) const {
  QMutexLocker lock(&mutex_);
  const Stored* s = find(ref);
  if (!s) return std::nullopt;
  return s->data;
}

// Documents come in id order, the order of the inner map, and are marked as neither pending nor
// cached.
QList<DocumentSnapshot> InProcessCloudServer::documents(const QString& collection) const {
  QMutexLocker lock(&mutex_);
  QList<DocumentSnapshot> out;
  const auto c = collections_.constFind(collection);
  if (c == collections_.cend()) return out;
  for (auto it = c->cbegin(); it != c->cend(); ++it)
    out.append(DocumentSnapshot{DocumentRef{collection, it.key()}, true, it->data, false, false});
  return out;
}

// Replaces the whole document through commitWrites, so the commit counts, gets a stamp and reaches
// listeners. The fields do not pass through invalidFields here.
void InProcessCloudServer::putDocument(const DocumentRef& ref, const RowMap& data) {
  QMutexLocker lock(&mutex_);
  const auto r = commitWrites({CloudWrite{CloudWrite::Kind::set, ref, data}});
  if (r.isFailure()) throw CloudException(r.error().kind, r.error().message);
}

bool InProcessCloudServer::takeConflict() {
  if (conflicts_ <= 0) return false;
  --conflicts_;
  return true;
}

// An empty result means the document is gone. With {a: {x: 1}} stored and {a: {y: 2}} written,
// merge gives {a: {x: 1, y: 2}}, while update and set give {a: {y: 2}}.
std::optional<RowMap> InProcessCloudServer::applyWrite(const std::optional<RowMap>& base, const CloudWrite& write,
                                                       const std::optional<CloudTimestamp>& time) {
  switch (write.kind) {
    case CloudWrite::Kind::remove: return std::nullopt;
    case CloudWrite::Kind::set: {
      RowMap out;
      for (const auto& [k, v] : write.data) out.insert(k, resolveValue(v, {}, time));
      return out;
    }
    case CloudWrite::Kind::merge: {
      // Merging into a missing document creates it, where update throws.
      RowMap out = base.value_or(RowMap());
      for (const auto& [k, v] : write.data) out.insert(k, mergeValue(out.value(k), v, time));
      return out;
    }
    case CloudWrite::Kind::update: {
      if (!base)
        throw CloudException(cloud_code::kNotFound, QStringLiteral("No document to update: ") + write.ref.path());
      RowMap out = *base;
      for (const auto& [k, v] : write.data) out.insert(k, resolveValue(v, out.value(k), time));
      return out;
    }
  }
  return std::nullopt;
}

std::optional<QString> InProcessCloudServer::invalidFields(const RowMap& data, bool allowSentinels) {
  for (const auto& [k, v] : data) {
    if (k.isEmpty()) return QStringLiteral("Empty field name");
    if (auto bad = invalidValue(k, v, allowSentinels, false)) return bad;
  }
  return std::nullopt;
}

Result<Unit> InProcessCloudServer::commitWrites(const QList<CloudWrite>& writes) {
  const qint64 now = systemClock_ ? SystemClock().nowMicros() : clock_.nowMicros();
  // Keeps stamps strictly rising even when the clock stands still or is moved back, so an update
  // time identifies one state of a document.
  const qint64 micros = std::max(now, lastCommitMicros_ + 1);
  const CloudTimestamp time = CloudTimestamp::fromMicros(micros);
  // Work on a scratch copy so a failing write leaves everything as it was.
  QMap<QString, std::pair<DocumentRef, std::optional<RowMap>>> next;
  try {
    for (const auto& w : writes) {
      std::optional<RowMap> base;
      const auto it = next.constFind(w.ref.path());
      const Stored* stored = find(w.ref);
      // A later write to the same document builds on the earlier one: two increments of 1 over a
      // stored 3 end at 5.
      if (it != next.cend()) {
        base = it->second;
      } else if (stored) {
        base = stored->data;
      }
      if (w.precondition) {
        // A document this commit already changed has no update time a client could know.
        const bool changedHere = it != next.cend();
        const WritePrecondition& p = *w.precondition;
        // An expected update time also fails when the document is missing. stored still holds the
        // state before this commit, as nothing is written until the loop ends.
        if (p.updateTime && (!base || changedHere || !stored || stored->updateMicros != p.updateTime->toMicros()))
          throw CloudException(cloud_code::kFailedPrecondition,
                               QStringLiteral("The document changed since it was read: ") + w.ref.path());
        // exists is optional: left unset, it equals neither false nor true and both checks pass.
        if (p.exists == false && base)
          throw CloudException(cloud_code::kAlreadyExists, QStringLiteral("Document already exists: ") + w.ref.path());
        if (p.exists == true && !base)
          throw CloudException(cloud_code::kNotFound, QStringLiteral("No document to update: ") + w.ref.path());
      }
      next.insert(w.ref.path(), {w.ref, applyWrite(base, w, time)});
    }
  } catch (const CloudException& e) {
    return Failure(Error::fromException(e));
  }

  // From here on nothing fails, so a refused commit uses up neither a stamp nor a count.
  lastCommitMicros_ = micros;
  ++commitCount_;
  QStringList touched;
  for (const auto& [ref, data] : next) {
    if (data) {
      // An unchanged document is left alone and keeps its update time, so transactions that read
      // it do not conflict over a write without effect.
      auto& docs = collections_[ref.collection];
      const auto old = docs.constFind(ref.id);
      if (old == docs.cend())
        docs.insert(ref.id, Stored{*data, micros, micros});
      else if (!(old->data == *data))
        docs.insert(ref.id, Stored{*data, old->createMicros, micros});
    } else {
      // find, unlike the subscript, adds no entry, so removing from an unknown collection does not
      // make it appear in collectionNames. An emptied collection keeps its entry.
      auto c = collections_.find(ref.collection);
      if (c != collections_.end()) c->remove(ref.id);
    }
    if (!touched.contains(ref.collection)) touched.append(ref.collection);
  }
  notifyClients(touched);
  return Success();
}

// Clients are told whatever collections changed; their deliveries compare results and stay silent
// where a query is unaffected.
void InProcessCloudServer::notifyClients(const QStringList& collections) {
  Q_UNUSED(collections);
  for (InProcessCloudStore* c : QList<InProcessCloudStore*>(clients_)) c->serverChanged();
}

}  // namespace pos
