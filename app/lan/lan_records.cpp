/*
 * Stores pairing state as JSON texts and plain values under fixed keys, in the preferences or, for
 * the TLS identity and host links, in the secrets store. A list or map is changed by loading all
 * of it, editing the copy and writing it back whole, so interleaved changes would overwrite each
 * other. The small readers at the top turn damaged values into none, and entries skipped on load
 * are gone after the next save. Paired devices are the one cached record. Per-store preference
 * keys contain the store id, which is how clearStoreSettings finds them.
 */
#include "lan/lan_records.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "data/platform/app_context.h"
#include "data/row_keys.h"
#include "lan/lan_crypto.h"
#include "users/owner_permit.h"

namespace pos {
namespace {

// An empty text counts as present; only a missing key or another JSON type gives none. Callers
// that need content test for it, as fromInfo does with storeId.
std::optional<QString> textOf(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

// Leaves the fallback to the caller: PairedDevice::fromJson puts the current time for pairedAt but
// keeps lastSeenAt as none.
std::optional<QDateTime> timeOf(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (!v.isString()) return std::nullopt;
  return parseTimestamp(v.toString());
}

// JSON integers only (no fraction), as the stored forms write them.
std::optional<int> intOf(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // The cast drops a fraction, so 8080.5 becomes 8080 and no longer compares equal. The range fits
  // ports, the one thing read with this: -1 and 70000 give none, 0 passes.
  if (d != double(qint64(d)) || d < 0 || d > 65535) return std::nullopt;
  return int(d);
}

// Meant for arrays and objects. Any other value turns into an empty object in toObject() and would
// be written as {}.
QString jsonText(const QJsonValue& v) {
  if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
  return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// Undefined marks unreadable text. It is neither array nor object, so the type tests of the
// callers reject it without a separate error path.
QJsonValue parseJsonText(const QByteArray& text) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
  if (err.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
  if (doc.isArray()) return doc.array();
  if (doc.isObject()) return doc.object();
  return QJsonValue(QJsonValue::Undefined);
}

}  // namespace

QJsonObject PairedDevice::toJson() const {
  QJsonObject o{{QStringLiteral("deviceId"), deviceId},
                {QStringLiteral("name"), name},
                {QStringLiteral("tokenHash"), tokenHash},
                {QStringLiteral("pairedAt"), timestampText(pairedAt)}};
  // Absent fields are left out rather than written empty. For storeId the difference counts: a
  // device without one can still be claimed by claimUnassignedDevices.
  if (lastSeenAt) o.insert(QStringLiteral("lastSeenAt"), timestampText(*lastSeenAt));
  if (storeId) o.insert(QStringLiteral("storeId"), *storeId);
  if (ownerPermitHash) o.insert(QStringLiteral("ownerPermitHash"), *ownerPermitHash);
  if (ownerUserId) o.insert(QStringLiteral("ownerUserId"), *ownerUserId);
  if (ownerStamp) o.insert(QStringLiteral("ownerStamp"), *ownerStamp);
  return o;
}

std::optional<PairedDevice> PairedDevice::fromJson(const QJsonObject& json, const QDateTime& now) {
  const auto id = textOf(json, QStringLiteral("deviceId"));
  const auto hash = textOf(json, QStringLiteral("tokenHash"));
  // These two fields have no usable fallback, since one identifies the device and the other its
  // token. A missing name, in contrast, is replaced by the id.
  if (!id || !hash) return std::nullopt;
  PairedDevice d;
  d.deviceId = *id;
  d.tokenHash = *hash;
  d.name = textOf(json, QStringLiteral("name")).value_or(*id);
  // The substitute is not written back here, but the next save of the device list stores it as the
  // pairing time.
  d.pairedAt = timeOf(json, QStringLiteral("pairedAt")).value_or(now);
  d.lastSeenAt = timeOf(json, QStringLiteral("lastSeenAt"));
  d.storeId = textOf(json, QStringLiteral("storeId"));
  d.ownerPermitHash = textOf(json, QStringLiteral("ownerPermitHash"));
  d.ownerUserId = textOf(json, QStringLiteral("ownerUserId"));
  d.ownerStamp = textOf(json, QStringLiteral("ownerStamp"));
  return d;
}

QJsonObject HostLink::toJson() const {
  QJsonObject o{{QStringLiteral("address"), address},
                {QStringLiteral("port"), port},
                {QStringLiteral("token"), token},
                {QStringLiteral("storeId"), storeId}};
  if (storeName) o.insert(QStringLiteral("storeName"), *storeName);
  if (hostName) o.insert(QStringLiteral("hostName"), *hostName);
  if (fingerprint) o.insert(QStringLiteral("fingerprint"), *fingerprint);
  return o;
}

std::optional<HostLink> HostLink::fromJson(const QJsonObject& json) {
  const auto address = textOf(json, QStringLiteral("address"));
  const auto token = textOf(json, QStringLiteral("token"));
  const auto storeId = textOf(json, QStringLiteral("storeId"));
  const auto port = intOf(json, QStringLiteral("port"));
  if (!address || !token || !storeId || !port) return std::nullopt;
  // The values follow the field order of HostLink. Most are texts, so reordering the struct's
  // fields would mix them up without a compile error.
  return HostLink{*address,
                  *port,
                  *token,
                  *storeId,
                  textOf(json, QStringLiteral("storeName")),
                  textOf(json, QStringLiteral("hostName")),
                  textOf(json, QStringLiteral("fingerprint"))};
}

std::optional<DiscoveredHost> DiscoveredHost::fromInfo(const QJsonObject& info, const QString& address) {
  const auto storeId = textOf(info, QStringLiteral("storeId"));
  const auto port = intOf(info, QStringLiteral("port"));
  // The app marker tells hosts of this program from other servers that answer with JSON.
  if (info.value(QStringLiteral("app")) != QJsonValue(QStringLiteral("wexa")) || !storeId || storeId->isEmpty() ||
      !port)
    return std::nullopt;
  // The address is the one the caller used, not one the host claims, and the fingerprint stays
  // none because the info object is not read for it.
  return DiscoveredHost{address,
                        *port,
                        *storeId,
                        textOf(info, QStringLiteral("storeName")),
                        textOf(info, QStringLiteral("deviceName")),
                        std::nullopt};
}

LanClient::LanClient(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SecretsStore> secrets,
                     std::shared_ptr<OwnerPermitStore> permits, std::shared_ptr<const Clock> clock)
    : preferences_(std::move(preferences)),
      secrets_(std::move(secrets)),
      permits_(std::move(permits)),
      clock_(std::move(clock)) {}

// A record may be stored as JSON text or as a JSON value. Text is parsed and a value is passed on
// as it is, so callers still have to check the type.
QJsonValue LanClient::readJsonPreference(const QString& key) const {
  const auto v = preferences_->value(key);
  if (!v) return QJsonValue(QJsonValue::Undefined);
  if (v->isString()) return parseJsonText(v->toString().toUtf8());
  return *v;
}

Result<Unit> LanClient::migrateSecretsFromPreferences() {
  QStringList moved;
  for (const QString& key : {kTlsKey, kLinksKey}) {
    const auto v = preferences_->value(key);
    if (!v) continue;
    const QString text = v->isString() ? v->toString() : jsonText(*v);
    // An empty text is not worth copying, but its key is still removed below.
    if (!text.isEmpty() && !secrets_->read(key)) {
      auto written = secrets_->write(key, text.toUtf8());
      // Leaves both preferences in place, even if the first key was already copied. A later run
      // finds that secret present, skips its write and goes on.
      if (written.isFailure()) return written;
    }
    moved << key;
  }
  if (moved.isEmpty()) return Success();
  return preferences_->removeAll(moved);
}

// No secret, broken JSON and a record that TlsIdentity::fromJson refuses all look the same to the
// caller, which lets loadTlsIdentity replace any of them.
std::optional<TlsIdentity> LanClient::storedTlsIdentity() const {
  const auto bytes = secrets_->read(kTlsKey);
  if (!bytes) return std::nullopt;
  const QJsonValue v = parseJsonText(*bytes);
  if (!v.isObject()) return std::nullopt;
  return TlsIdentity::fromJson(v.toObject());
}

QFuture<TlsIdentity> LanClient::loadTlsIdentity() {
  if (auto stored = storedTlsIdentity()) return QtFuture::makeReadyFuture(*stored);
  // The continuation holds the store itself instead of this, so it can finish after the LanClient
  // is gone.
  auto secrets = secrets_;
  return generateTlsIdentityAsync(clock_->nowMillis()).then(appContinuationContext(), [secrets](TlsIdentity made) {
    // The identity is handed out only once stored. Otherwise the next load would make a different
    // one, and devices that pinned this fingerprint would no longer recognise the host. The
    // exception is what makes the future fail.
    auto written = secrets->write(kTlsKey, jsonText(made.toJson()).toUtf8());
    if (written.isFailure()) throw std::runtime_error(written.error().toString().toStdString());
    return made;
  });
}

QList<PairedDevice> LanClient::loadPairedDevices() const {
  // The stored text is compared, not parsed: equal to the last one, the
  // devices are the ones it gave (a pairing, an unpairing or a last-seen
  // write stores a new text).
  const QJsonValue stored = preferences_->value(kDevicesKey).value_or(QJsonValue(QJsonValue::Undefined));
  // pairedSource_ is empty until the first parse, so a missing key, held as Undefined, is cached
  // like any other value.
  if (pairedSource_ && *pairedSource_ == stored) return paired_;
  QList<PairedDevice> out;
  const QJsonValue v = readJsonPreference(kDevicesKey);
  if (v.isArray()) {
    const QJsonArray array = v.toArray();
    // One element of another type voids the whole list, while an object lacking its required
    // fields is skipped alone: [device, 5] gives no devices, [device, {}] gives one.
    const bool allObjects =
        std::all_of(array.begin(), array.end(), [](const QJsonValue& item) { return item.isObject(); });
    // Not an array of objects: no devices.
    if (allObjects) {
      const QDateTime now = clock_->nowLocal();
      for (const QJsonValue& item : array)
        if (auto d = PairedDevice::fromJson(item.toObject(), now)) out << *d;
    }
  }
  // Source and result are set together. The save methods leave both alone, because a changed
  // stored value no longer equals the source and forces a new parse.
  pairedSource_ = stored;
  paired_ = out;
  return out;
}

Result<Unit> LanClient::savePairedDevices(const QList<PairedDevice>& devices) {
  QJsonArray array;
  for (const PairedDevice& d : devices) array.append(d.toJson());
  return preferences_->setString(kDevicesKey, jsonText(array));
}

Result<Unit> LanClient::setLastSeen(const QString& deviceId, const QDateTime& at) {
  QList<PairedDevice> devices = loadPairedDevices();
  for (PairedDevice& d : devices) {
    if (d.deviceId != deviceId) continue;
    d.lastSeenAt = at;
    return savePairedDevices(devices);
  }
  // An id that is not paired is no error, and nothing is written for it.
  return Success();
}

void LanClient::setLastSeen(const QHash<QString, QDateTime>& seen) {
  QList<PairedDevice> devices = loadPairedDevices();
  bool changed = false;
  for (PairedDevice& d : devices) {
    const auto it = seen.constFind(d.deviceId);
    if (it == seen.constEnd()) continue;
    d.lastSeenAt = *it;
    changed = true;
  }
  if (!changed) return;
  QJsonArray array;
  for (const PairedDevice& d : devices) array.append(d.toJson());
  // This overload returns nothing, so a failed deferred write is not reported to the caller.
  preferences_->setValueLater(kDevicesKey, jsonText(array));
}

Result<Unit> LanClient::setOwnerPermit(const QString& deviceId, const std::optional<QString>& permitHash,
                                       const std::optional<QString>& userId, const std::optional<QString>& stamp) {
  QList<PairedDevice> devices = loadPairedDevices();
  for (PairedDevice& d : devices) {
    if (d.deviceId != deviceId) continue;
    d.ownerPermitHash = permitHash;
    // User and stamp describe the permit, so they go with its hash even when the caller passes
    // values for them.
    d.ownerUserId = permitHash ? userId : std::nullopt;
    d.ownerStamp = permitHash ? stamp : std::nullopt;
    return savePairedDevices(devices);
  }
  return Success();
}

Result<Unit> LanClient::claimUnassignedDevices(const QString& storeId) {
  QList<PairedDevice> devices = loadPairedDevices();
  bool changed = false;
  for (PairedDevice& d : devices) {
    // A device that has a store keeps it. Once all are assigned, further calls with any id write
    // nothing.
    if (d.storeId) continue;
    d.storeId = storeId;
    changed = true;
  }
  return changed ? savePairedDevices(devices) : Success();
}

QList<DeletedToken> LanClient::loadDeletedTokens() const {
  QList<DeletedToken> out;
  const QJsonValue v = readJsonPreference(kDeletedTokensKey);
  if (!v.isArray()) return out;
  const QDateTime now = clock_->nowLocal();
  for (const QJsonValue& item : v.toArray()) {
    // Unlike in the device list, a bad entry is skipped alone. One without a readable time counts
    // as deleted at the moment of reading, so it stays recent until forgetStoreDevices writes that
    // time down.
    if (!item.isObject()) continue;
    const auto hash = textOf(item.toObject(), QStringLiteral("h"));
    if (!hash) continue;
    out << DeletedToken{*hash, timeOf(item.toObject(), QStringLiteral("at")).value_or(now)};
  }
  return out;
}

bool LanClient::isRecent(const DeletedToken& t, const QDateTime& now) const {
  // The limit is 7,776,000 seconds, or 90 days; an entry of exactly that age no longer counts. A
  // time ahead of the clock gives a negative age and counts as recent.
  return t.at.secsTo(now) < kDeletedTokenAgeSecs;
}

bool LanClient::hasRecentDeletedToken() const {
  const QDateTime now = clock_->nowLocal();
  for (const DeletedToken& t : loadDeletedTokens())
    if (isRecent(t, now)) return true;
  return false;
}

bool LanClient::isDeletedToken(const QString& token) const {
  if (token.isEmpty()) return false;
  const QString hash = tokenHashOf(token);
  const QDateTime now = clock_->nowLocal();
  // The loop goes on after a match and compares in constant time, so its duration does not show
  // which entry matched.
  bool found = false;
  for (const DeletedToken& t : loadDeletedTokens())
    if (isRecent(t, now) && constantTimeEquals(hash, t.tokenHash)) found = true;
  return found;
}

Result<Unit> LanClient::forgetStoreDevices(const QString& storeId) {
  // Read before anything is written, since it also decides about devices without a store id and
  // the setting itself is cleared last.
  const bool wasAutostart = autostartStore() == storeId;
  const QDateTime now = clock_->nowLocal();
  QJsonArray tokens;
  // Expired entries are dropped for good here; the lookups merely ignore them.
  for (const DeletedToken& t : loadDeletedTokens())
    if (isRecent(t, now))
      tokens.append(QJsonObject{{QStringLiteral("h"), t.tokenHash}, {QStringLiteral("at"), timestampText(t.at)}});
  QList<PairedDevice> kept;
  for (const PairedDevice& d : loadPairedDevices()) {
    // A device without a store id is taken to belong to the autostart store. With autostart on
    // "s1", forgetting "s1" removes it and forgetting "s2" keeps it.
    const bool gone = d.storeId ? *d.storeId == storeId : wasAutostart;
    if (gone)
      tokens.append(QJsonObject{{QStringLiteral("h"), d.tokenHash}, {QStringLiteral("at"), timestampText(now)}});
    else
      kept << d;
  }
  // The hashes are stored before the devices are removed. If the second write fails, the devices
  // are still listed and the call can be repeated; in the other order their hashes could be lost
  // and isDeletedToken would not know them.
  auto written = preferences_->setString(kDeletedTokensKey, jsonText(tokens));
  if (written.isFailure()) return written;
  written = savePairedDevices(kept);
  if (written.isFailure()) return written;
  return wasAutostart ? setAutostartStore(std::nullopt) : Success();
}

std::optional<QString> LanClient::autostartStore() const {
  const auto v = preferences_->getString(kAutostartKey);
  // An empty text reads as none, matching setAutostartStore, which removes the key for an empty
  // id.
  if (!v || v->isEmpty()) return std::nullopt;
  return v;
}

Result<Unit> LanClient::setAutostartStore(const std::optional<QString>& storeId) {
  if (!storeId || storeId->isEmpty()) return preferences_->remove(kAutostartKey);
  return preferences_->setString(kAutostartKey, *storeId);
}

QMap<QString, HostLink> LanClient::loadLinks() const {
  QMap<QString, HostLink> out;
  const auto bytes = secrets_->read(kLinksKey);
  if (!bytes) return out;
  const QJsonValue v = parseJsonText(*bytes);
  if (!v.isObject()) return out;
  const QJsonObject o = v.toObject();
  // The JSON key, not the storeId inside the link, becomes the map key. An entry that cannot be
  // read is skipped without affecting the others.
  for (auto it = o.begin(); it != o.end(); ++it)
    if (it.value().isObject())
      if (auto link = HostLink::fromJson(it.value().toObject())) out.insert(it.key(), *link);
  return out;
}

std::optional<HostLink> LanClient::pairedHostOf(const QString& storeId) const {
  const auto links = loadLinks();
  auto it = links.constFind(storeId);
  if (it == links.constEnd()) return std::nullopt;
  return *it;
}

Result<Unit> LanClient::writeLinks(const QMap<QString, HostLink>& links) {
  QJsonObject o;
  for (auto it = links.cbegin(); it != links.cend(); ++it) o.insert(it.key(), it->toJson());
  return secrets_->write(kLinksKey, jsonText(o).toUtf8());
}

Result<Unit> LanClient::saveLink(const HostLink& link) {
  QMap<QString, HostLink> links = loadLinks();
  auto it = links.constFind(link.storeId);
  // Saving the same token again, for instance with a new address, keeps the permit, and a first
  // link has none to clear. Clearing comes before the write, so if it fails the old link stays.
  if (it != links.constEnd() && it->token != link.token && permits_) {
    // The permit belonged to the old pairing.
    auto cleared = permits_->clear(link.storeId);
    if (cleared.isFailure()) return cleared;
  }
  links.insert(link.storeId, link);
  return writeLinks(links);
}

Result<Unit> LanClient::removeLink(const QString& storeId) {
  QMap<QString, HostLink> links = loadLinks();
  links.remove(storeId);
  if (permits_) {
    // The permit goes first: a failure here leaves the link stored, so the removal can be tried
    // again.
    auto cleared = permits_->clear(storeId);
    if (cleared.isFailure()) return cleared;
  }
  return writeLinks(links);
}

bool LanClient::isStoreDeleted(const QString& storeId) const {
  return preferences_->getBool(QStringLiteral("lan.client.storeDeleted.") + storeId).value_or(false);
}

Result<Unit> LanClient::markStoreDeleted(const QString& storeId) {
  // The key contains the store id, so clearStoreSettings removes this mark too. A mark meant to
  // outlast leaving the store has to be set after that call.
  return preferences_->setBool(QStringLiteral("lan.client.storeDeleted.") + storeId, true);
}

Result<Unit> LanClient::setDeletedNotice(const std::optional<QString>& storeName) {
  if (!storeName) return preferences_->remove(kDeletedNoticeKey);
  return preferences_->setString(kDeletedNoticeKey, *storeName);
}

namespace {
// For store "s1" this gives "lan.sync.s1.pushed" or "lan.sync.s1.pulled".
QString cursorKey(const QString& storeId, const char* which) {
  return QStringLiteral("lan.sync.") + storeId + QLatin1Char('.') + QLatin1String(which);
}
QString logQueueKey(const QString& storeId) { return QStringLiteral("lan.client.log.") + storeId; }
}  // namespace

SyncCursor LanClient::readCursor(const QString& storeId) const {
  return SyncCursor{preferences_->getInt(cursorKey(storeId, "pushed")).value_or(0),
                    preferences_->getInt(cursorKey(storeId, "pulled")).value_or(0)};
}

Result<Unit> LanClient::writeCursor(const QString& storeId, const SyncCursor& cursor) {
  auto written = preferences_->setInt(cursorKey(storeId, "pushed"), cursor.pushed);
  // Stopping here keeps the old pulled value beside the old pushed one. If only the second write
  // fails, the new pushed position remains stored and the caller gets the error.
  if (written.isFailure()) return written;
  return preferences_->setInt(cursorKey(storeId, "pulled"), cursor.pulled);
}

QJsonArray LanClient::readLogQueue(const QString& storeId) const {
  const QJsonValue v = readJsonPreference(logQueueKey(storeId));
  if (!v.isArray()) return {};
  QJsonArray out;
  // Items that are not objects are left out, so positions and counts in dropUploadedLogEvents
  // refer to this filtered list.
  for (const QJsonValue& item : v.toArray())
    if (item.isObject()) out.append(item);
  return out;
}

Result<Unit> LanClient::queueLogEvent(const QString& storeId, const QString& action, const QString& name) {
  // When the queue already holds 100 events, the new one makes 101 and the oldest is dropped, so a
  // long time offline loses the earliest events first.
  QJsonArray queue = readLogQueue(storeId);
  queue.append(QJsonObject{{QStringLiteral("action"), action},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("at"), timestampText(clock_->nowLocal())}});
  while (queue.size() > kLogQueueLimit) queue.removeFirst();
  return preferences_->setString(logQueueKey(storeId), jsonText(queue));
}

Result<Unit> LanClient::dropUploadedLogEvents(const QString& storeId, int count) {
  QJsonArray queue = readLogQueue(storeId);
  if (count >= queue.size()) return preferences_->remove(logQueueKey(storeId));
  QJsonArray rest;
  // With five events and a count of 3, those at index 3 and 4 remain. A negative count is raised
  // to 0 and drops nothing.
  for (int i = std::max(count, 0); i < queue.size(); ++i) rest.append(queue.at(i));
  return preferences_->setString(logQueueKey(storeId), jsonText(rest));
}

Result<Unit> LanClient::clearStoreSettings(const QString& storeId) {
  // Every key contains the empty text, so without this test an empty id would delete all
  // preferences.
  if (storeId.isEmpty()) return Success();
  QStringList keys;
  for (const QString& key : preferences_->keys())
    if (key.contains(storeId)) keys << key;
  if (!keys.isEmpty()) {
    auto removed = preferences_->removeAll(keys);
    if (removed.isFailure()) return removed;
  }
  // Links live in the secrets store, which the key search above does not reach. Without a link
  // only the permit is left to clear, and the links need no rewrite.
  if (!loadLinks().contains(storeId)) return permits_ ? permits_->clear(storeId) : Success();
  return removeLink(storeId);
}

}  // namespace pos
