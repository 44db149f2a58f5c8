#pragma once
// The LAN records of this installation (`LanClient`): on a host PC its paired
// devices, the tokens of deleted stores, the hosted store and its TLS
// identity; on a linked device its links to hosts. Plain settings live in the
// preferences store; "lan.host.tls" (the private key) and "lan.client.links"
// (the bearer tokens) live in the secrets store under the same names and JSON
// forms. Unreadable records read as absent, never as an error. UI thread only.

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

#include "data/platform/clock.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "data/result.h"
#include "lan/tls_identity.h"

namespace pos {

class OwnerPermitStore;

// The host's record of a paired device.
struct PairedDevice {
  QString deviceId;
  QString name;
  QString tokenHash;  // lower-case hex SHA-256 of the device token
  QDateTime pairedAt;
  std::optional<QDateTime> lastSeenAt;
  std::optional<QString> storeId;  // none: paired before stores were recorded
  std::optional<QString> ownerPermitHash;
  std::optional<QString> ownerUserId;
  std::optional<QString> ownerStamp;

  bool holdsOwnerPermit() const {
    return ownerPermitHash && !ownerPermitHash->isEmpty() && ownerUserId && !ownerUserId->isEmpty();
  }
  bool belongsTo(const QString& store) const { return !storeId || *storeId == store; }
  QJsonObject toJson() const;
  // None when deviceId or tokenHash is not a text; `now` stands for an
  // unreadable pairedAt.
  static std::optional<PairedDevice> fromJson(const QJsonObject& json, const QDateTime& now);
  bool operator==(const PairedDevice&) const = default;
};

struct DeletedToken {
  QString tokenHash;
  QDateTime at;
};

// A linked device's link to the host of one store.
struct HostLink {
  QString address;
  int port = 0;
  QString token;
  QString storeId;
  std::optional<QString> storeName;
  std::optional<QString> hostName;
  std::optional<QString> fingerprint;

  bool isPinned() const { return fingerprint && !fingerprint->isEmpty(); }
  QJsonObject toJson() const;
  // None unless address, token and storeId are texts and port an integer.
  static std::optional<HostLink> fromJson(const QJsonObject& json);
  bool operator==(const HostLink&) const = default;
};

// A host found by discovery or by probing "/api/info".
struct DiscoveredHost {
  QString address;
  int port = 0;
  QString storeId;
  std::optional<QString> storeName;
  std::optional<QString> deviceName;
  std::optional<QString> fingerprint;

  // The info object's reader: "app" must be "wexa", "storeId" a non-empty
  // text and "port" an integer.
  static std::optional<DiscoveredHost> fromInfo(const QJsonObject& info, const QString& address);
  bool operator==(const DiscoveredHost&) const = default;
};

// A linked device's sync positions for one host store: the highest own change
// the host acknowledged, and the highest host change applied here.
struct SyncCursor {
  qint64 pushed = 0;
  qint64 pulled = 0;
  bool operator==(const SyncCursor&) const = default;
};

class LanClient {
 public:
  static inline const QString kTlsKey = QStringLiteral("lan.host.tls");
  static inline const QString kLinksKey = QStringLiteral("lan.client.links");
  static inline const QString kDevicesKey = QStringLiteral("lan.host.devices");
  static inline const QString kDeletedTokensKey = QStringLiteral("lan.host.deletedTokens");
  static inline const QString kAutostartKey = QStringLiteral("lan.host.autostart");
  static inline const QString kDeletedNoticeKey = QStringLiteral("lan.client.deletedNotice");
  static constexpr qint64 kDeletedTokenAgeSecs = 90LL * 86400;
  static constexpr int kLogQueueLimit = 100;

  LanClient(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SecretsStore> secrets,
            std::shared_ptr<OwnerPermitStore> permits, std::shared_ptr<const Clock> clock);

  PreferencesStore& preferences() const { return *preferences_; }
  const Clock& clock() const { return *clock_; }

  // Moves "lan.host.tls" and "lan.client.links" that an earlier release kept
  // in the preferences into the secrets store (an existing secret wins) and
  // removes them there.
  Result<Unit> migrateSecretsFromPreferences();

  // Host: TLS identity. The stored one, or a new one made on the thread pool
  // and stored (a damaged record is replaced without a message). The future
  // fails when the new identity cannot be made or stored.
  QFuture<TlsIdentity> loadTlsIdentity();
  std::optional<TlsIdentity> storedTlsIdentity() const;

  // Host: paired devices. Parsed again only when the stored value changed
  // since the last call (the host reads them at every request).
  QList<PairedDevice> loadPairedDevices() const;
  Result<Unit> savePairedDevices(const QList<PairedDevice>& devices);
  Result<Unit> setLastSeen(const QString& deviceId, const QDateTime& at);
  // The same for many devices in one write; ids not paired are skipped. The
  // file is written off the calling thread (PreferencesStore::setValueLater):
  // the host sets these on the UI thread while it answers the devices.
  void setLastSeen(const QHash<QString, QDateTime>& seen);
  // A permit hash of none clears the three permit fields.
  Result<Unit> setOwnerPermit(const QString& deviceId, const std::optional<QString>& permitHash,
                              const std::optional<QString>& userId, const std::optional<QString>& stamp);
  Result<Unit> claimUnassignedDevices(const QString& storeId);

  // Host: tokens of deleted stores.
  QList<DeletedToken> loadDeletedTokens() const;
  bool hasRecentDeletedToken() const;
  bool isDeletedToken(const QString& token) const;
  Result<Unit> forgetStoreDevices(const QString& storeId);

  // Host: the store this PC hosts automatically.
  std::optional<QString> autostartStore() const;
  Result<Unit> setAutostartStore(const std::optional<QString>& storeId);

  // Device: links to hosts, by store id.
  QMap<QString, HostLink> loadLinks() const;
  std::optional<HostLink> pairedHostOf(const QString& storeId) const;
  // A link with a new token for a store drops that store's owner permit.
  Result<Unit> saveLink(const HostLink& link);
  Result<Unit> removeLink(const QString& storeId);
  bool isStoreDeleted(const QString& storeId) const;
  Result<Unit> markStoreDeleted(const QString& storeId);
  Result<Unit> setDeletedNotice(const std::optional<QString>& storeName);
  // Device: sync cursors, "lan.sync.<store>.pushed" / ".pulled"; absent
  // values read as 0. The write stores pushed first.
  SyncCursor readCursor(const QString& storeId) const;
  Result<Unit> writeCursor(const QString& storeId, const SyncCursor& cursor);

  // Device: the upload queue of sign-in events ("lan.client.log.<store>"),
  // oldest first, at most 100: {"action", "name", "at"}.
  Result<Unit> queueLogEvent(const QString& storeId, const QString& action, const QString& name);
  // Empty when absent or unreadable.
  QJsonArray readLogQueue(const QString& storeId) const;
  // Removes the first `count` events (those uploaded); the key goes when none remain.
  Result<Unit> dropUploadedLogEvents(const QString& storeId, int count);

  // Leaving a store: every preference whose key holds the store id, its link
  // and its owner permit.
  Result<Unit> clearStoreSettings(const QString& storeId);

 private:
  QJsonValue readJsonPreference(const QString& key) const;
  Result<Unit> writeLinks(const QMap<QString, HostLink>& links);
  bool isRecent(const DeletedToken& t, const QDateTime& now) const;

  std::shared_ptr<PreferencesStore> preferences_;
  std::shared_ptr<SecretsStore> secrets_;
  std::shared_ptr<OwnerPermitStore> permits_;
  std::shared_ptr<const Clock> clock_;
  // The "lan.host.devices" value last parsed, and what it gave.
  mutable std::optional<QJsonValue> pairedSource_;
  mutable QList<PairedDevice> paired_;
};

}  // namespace pos
