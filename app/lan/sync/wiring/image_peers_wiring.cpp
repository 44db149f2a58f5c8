/*
 * Keeps the picture exchange between the PCs of a cloud store running for as long as the session
 * belongs to such a store. The registered holder builds the key store, server and picture sync,
 * hands them to one ImagePeerSync and returns that object. From then on each session change is
 * reduced to a store id or none and passed to onStoreChanged, while the network monitor starts a
 * run when the connection returns. The peer key is fetched on a cloud worker, and the rest is
 * wired to the scope's own services.
 */
#include "lan/sync/wiring/image_peers_wiring.h"

#include "catalog/wiring/product_images_wiring.h"
#include "cloud/cloud_call.h"
#include "cloud/cloud_document_store.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/platform/log.h"
#include "data/platform/secrets_store.h"
#include "lan/lan_records.h"
#include "lan/sync/lan_image_sync.h"
#include "shell/network/network_monitor.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

constexpr int kCloudKeyTimeoutMs = 15000;

// The signed-in cloud account's id (the store id) of a cloud session.
std::optional<QString> cloudStoreOf(AppScope& scope, const SessionState& state) {
  // A session that is still loading counts as no cloud store, so the job does not start on a
  // half-restored state.
  if (state.loading || state.mode != AppMode::cloud || !state.user) return std::nullopt;
  const auto& auth = cloudServices(scope).auth;
  if (!auth) return std::nullopt;
  const auto account = auth->currentUser();
  // The id comes from the signed-in account, not from the session's user: a cloud session whose
  // account is gone gives none.
  if (!account || account->uid.isEmpty()) return std::nullopt;
  return account->uid;
}

}  // namespace

std::optional<QString> cloudImagePeerKey(CloudDocumentStore& store, const QString& storeId) {
  // Reading and writing in one transaction lets two PCs that start together agree on one key. With
  // a separate read and write each could store its own, and they would no longer match.
  auto key = runCloudTransaction(
      store,
      [&](CloudTransaction& tx) -> QString {
        const DocumentRef profile = documentRef(QStringLiteral("User"), storeId);
        const DocumentSnapshot doc = tx.get(profile);
        const QVariant kept = doc.value(QStringLiteral("lanImageKey"));
        // A value that is not a string is replaced just like one that is too short: 31 characters
        // are replaced, 32 are kept.
        if (kept.typeId() == QMetaType::QString && kept.toString().size() >= 32) return kept.toString();
        const QString made = newImagePeerKey();
        // The merge mode leaves the other fields of the user's profile alone.
        tx.set(profile, RowMap{{QStringLiteral("lanImageKey"), made}}, SetMode::merge);
        return made;
      },
      CallOptions{kCloudKeyTimeoutMs});
  if (key.isFailure()) {
    writeLog(LogLevel::warning, QStringLiteral("Image peers: no key: ") + key.error().toString());
    return std::nullopt;
  }
  return key.data();
}

void installImagePeerWiring(AppComposition& composition, ImagePeerWiringOptions options) {
  composition.addAppWideHolder(QStringLiteral("imagePeers"), [options](AppScope& scope) -> QObject* {
    // The lambdas below outlive this call, so they keep the scope's address.
    AppScope* s = &scope;
    UsersServices& users = usersServices(scope);
    auto secrets = std::make_shared<FileSecrets>(defaultSecretsPath());
    auto records =
        std::make_shared<LanClient>(scope.preferencesPtr(), secrets, users.permits, std::make_shared<SystemClock>());
    ImageStore& pictures = productImageStore(scope);

    ImagePeerSyncDeps deps;
    deps.keys = std::make_shared<ImagePeerKeyStore>(secrets, [s](const QString& storeId) {
      // The store is looked up at each request, since the cloud services may have none at this
      // moment; the shared pointer then keeps it alive while the worker uses it.
      std::shared_ptr<CloudDocumentStore> store = cloudServices(*s).store;
      if (!store) return QtFuture::makeReadyFuture(std::optional<QString>());
      // A cloud transaction: on a cloud worker, never on the UI thread.
      return runOnCloudPool([store, storeId] { return cloudImagePeerKey(*store, storeId); });
    });
    deps.identity = [records] { return records->loadTlsIdentity(); };
    deps.deviceId = [store = users.sessionStore] { return store->deviceId(); };
    deps.discovery = options.discovery;
    deps.refreshDataProviders = [s] { s->refreshDataProviders(); };
    auto* server = new ImagePeerServer(pictures, options.server);
    // The transport and the download from a host stay empty, as this exchange has no host link.
    auto* images = new LanImageSync(scope.database(), pictures, LanSyncTransport{}, ImageDownload{});
    deps.server = server;
    deps.images = images;
    auto* sync = new ImagePeerSync(deps);
    // The server and the fetch live and die with the job.
    server->setParent(sync);
    images->setParent(sync);

    scope.networkMonitor().addConnectionListener(sync, [sync](bool online) {
      if (online) sync->run();
    });
    // The monitor's listener holds a bare pointer to sync, so it has to go when sync does. With
    // the scope as context, the handler does not run once the scope itself is gone.
    QObject::connect(sync, &QObject::destroyed, s, [s, sync] { s->networkMonitor().removeConnectionListener(sync); });
    QObject::connect(&scope.session(), &SessionHolder::changed, sync,
                     [s, sync](const SessionState& state) { sync->onStoreChanged(cloudStoreOf(*s, state)); });
    // The signal reports only later changes, so the state the session has already reached is
    // passed on by hand.
    sync->onStoreChanged(cloudStoreOf(scope, scope.session().state()));
    return sync;
  });
}

}  // namespace pos
