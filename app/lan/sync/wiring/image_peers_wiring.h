#pragma once
// The picture exchange between the PCs of one cloud store: an app-wide holder
// that lives as long as the application, runs the image peer job while the
// session is a signed-in cloud store (server on the first free port of
// 47331-47340 with the PC's own TLS identity, UDP responder on 47323, a fetch
// every minute and whenever the network comes back) and stops it otherwise.
// The store's peer key is read once from the cloud profile and then kept in
// the secrets store. UI thread only.

#include <QString>
#include <optional>

#include "lan/lan_discovery.h"
#include "lan/sync/image_peers.h"

namespace pos {

class AppComposition;
class CloudDocumentStore;

struct ImagePeerWiringOptions {
  ImagePeerConfig server;
  // The local network, and this PC itself (another program of the store
  // running on it, as in a second Windows session).
  DiscoveryOptions discovery{
      {{QHostAddress(QHostAddress::Broadcast), 47323}, {QHostAddress(QHostAddress::LocalHost), 47323}}};
};

// The store's key from its cloud profile "User/<storeId>" field "lanImageKey",
// made and written (merged) in the same transaction when missing or shorter
// than 32 characters; none when the cloud cannot be reached.
std::optional<QString> cloudImagePeerKey(CloudDocumentStore& store, const QString& storeId);

// Registers the holder. Call once before the application is built.
void installImagePeerWiring(AppComposition& composition, ImagePeerWiringOptions options = {});

}  // namespace pos
