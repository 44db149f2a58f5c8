// Product pictures between a linked device and its PC, and between two
// devices of a cloud store.

#include "sync_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUdpSocket>

#include "cloud/in_process_cloud_server.h"
#include "cloud/in_process_cloud_store.h"
#include "lan/lan_crypto.h"
#include "lan/sync/image_peers.h"
#include "lan/sync/lan_image_sync.h"
#include "lan/sync/wiring/image_peers_wiring.h"

namespace pos::test {
namespace {

// Moves product pictures between stores and checks which files arrive. A picture is known by the
// hash of its bytes: a product row names it as "img:" plus that hash, and the sync works out from
// these rows and the picture folder what to fetch or offer. DeviceImages puts recorders around the
// calls to the store PC, while PeerPc gives a PC its own picture server and responder, which
// others find by UDP and then read over TLS. Rows and files must be in place before a sync or job
// starts, since the tests look at the outcome of that one run.
QByteArray jpeg(int shade) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(QColor(shade, 100, 50));
  return encodeJpeg(image, 80);
}

// Stores the bytes as a full picture of the store; its hash.
QString put(ImageStore& store, const QByteArray& bytes) {
  // The name comes from the content, so equal bytes always give the same hash and share one file.
  const QString hash = imageHashOf(bytes);
  // The result of fileFor is dereferenced unchecked, so the store must have its folder set before
  // put is called.
  writeImageFileOnce(*store.fileFor(QStringLiteral("img:") + hash, false), bytes);
  return hash;
}

// Runs a LanImageSync for a device and records what it asks of the PC. The recorders capture this,
// so an instance must stay where it was built; moving it would leave them writing to the old
// object.
struct DeviceImages {
  explicit DeviceImages(DeviceSite& device) {
    store.setFolder(device.dir.filePath(QStringLiteral("product_images")));
    QDir().mkpath(*store.folder());
    LanSyncTransport real = clientTransport(&device.api);
    // The path is noted before the request is sent, so failed requests are recorded too. Only a
    // request whose JSON has "hashes" adds to asked, with the length of that list.
    send = [this, real](const HostLink& link, const LanRequest& r) {
      paths << r.path;
      if (r.json && r.json->contains(QStringLiteral("hashes")))
        asked << int(r.json->value(QStringLiteral("hashes")).toArray().size());
      return real(link, r);
    };
    // Downloads do not pass through send, so they never show up in paths. They have their own
    // counter, raised before the result is known, which means a failed download counts as well.
    ImageDownload download = hostImageDownload(&device.api);
    sync =
        std::make_unique<LanImageSync>(device.db, store, send, [this, download](const HostLink& l, const QString& h) {
          ++downloads;
          return download(l, h);
        });
  }
  ImageStore store;
  LanSyncTransport send;
  std::unique_ptr<LanImageSync> sync;
  QStringList paths;
  QList<int> asked;
  int downloads = 0;
};

TEST(Images, SharedPictureIsDownloadedOnceAndAMissingOneCountsFailed) {
  HostSite pc;
  DeviceSite device(QStringLiteral("A"), pc, QStringLiteral("token-a"));
  DeviceImages images(device);
  const QString shared = put(pc.imageStore, jpeg(10));
  const QString lost = imageHashOf(jpeg(20));  // named by products, on no device
  device.addProduct(1, QStringLiteral("Tea"), 1);
  device.addProduct(2, QStringLiteral("Tea 2"), 1);
  device.addProduct(3, QStringLiteral("Mint"), 1);
  // Two products share one hash, so a sync that worked per product instead of per picture would
  // download it twice.
  device.run(QStringLiteral("UPDATE \"Product\" SET imageUrl = ? WHERE id IN (1, 2)"),
             {QStringLiteral("img:") + shared});
  device.run(QStringLiteral("UPDATE \"Product\" SET imageUrl = ? WHERE id = 3"), {QStringLiteral("img:") + lost});
  const auto r = await(images.sync->syncWithHost(device.link));
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  // The first number is the pictures fetched, the second those that failed. The missing picture
  // gives {1, 1} and leaves the run itself a success, so one lost file does not hold up the
  // others.
  EXPECT_EQ(r.data(), (ImageSyncResult{1, 1}));
  EXPECT_EQ(images.downloads, 2);  // the shared one once, then the lost one
  EXPECT_TRUE(hasFullImage(images.store, shared));
  // put writes with the flag false. With true, fileFor gives the file the sync is expected to have
  // left on the device besides the full picture.
  EXPECT_TRUE(QFile::exists(*images.store.fileFor(QStringLiteral("img:") + shared, true)));
}

TEST(Images, PicturesAreOfferedToThePcInAsksOf500) {
  HostSite pc;
  DeviceSite device(QStringLiteral("A"), pc, QStringLiteral("token-a"));
  DeviceImages images(device);
  // Replaces the folder the DeviceImages constructor chose, so it has to come after that. Device
  // and PC now look at the same files, and each one written below exists on both sides at once.
  images.store.setFolder(pc.imageStore.folder());  // the PC has them all: nothing to upload
  // One transaction around all the inserts saves a commit for each of the 1200 rows.
  device.db.transaction([&] {
    for (int i = 0; i < 1200; ++i) {
      // The number makes each text, and so each hash, different. Equal bytes would fold into one
      // picture and the asks would add up to fewer than 1200.
      const QByteArray bytes = QByteArray("picture ") + QByteArray::number(i);
      const QString hash = imageHashOf(bytes);
      writeImageFileOnce(*images.store.fileFor(QStringLiteral("img:") + hash, false), bytes);
      device.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, imageUrl) VALUES (?, ?, 'p', ?)"),
                 {100 + i, kStore, QStringLiteral("img:") + hash});
    }
  });
  const auto r = await(images.sync->syncWithHost(device.link));
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  // 1200 hashes are split into 500, 500 and a last ask with the remaining 200.
  EXPECT_EQ(images.asked, (QList<int>{500, 500, 200}));
  // Asking for hashes must not lead to a picture request when the PC already has everything.
  EXPECT_EQ(images.paths.count(QStringLiteral("/api/image")), 0);
}

TEST(Images, PcLacksAPictureAndGetsItUploaded) {
  HostSite pc;
  DeviceSite device(QStringLiteral("A"), pc, QStringLiteral("token-a"));
  DeviceImages images(device);
  // The file is put only in the device's folder; the PC keeps its own, so the sync has to carry it
  // over.
  const QString hash = put(images.store, jpeg(30));
  device.addProduct(1, QStringLiteral("Tea"), 1);
  device.run(QStringLiteral("UPDATE \"Product\" SET imageUrl = ? WHERE id = 1"), {QStringLiteral("img:") + hash});
  const auto r = await(images.sync->syncWithHost(device.link));
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  EXPECT_TRUE(hasFullImage(pc.imageStore, hash));
}

// A PC of the store with its picture folder and its picture server on
// loopback (its own TCP port, and a free UDP port for its responder).
struct PeerPc {
  explicit PeerPc(const QString& id) : site(id) {
    images.setFolder(site.dir.filePath(QStringLiteral("product_images")));
    QDir().mkpath(*images.folder());
    ImagePeerConfig config;
    config.bindAddress = QHostAddress::LocalHost;
    // First and last port are equal, so the server has a range of one port to try.
    config.firstPort = config.lastPort = freeTcpPort();
    QUdpSocket probe;
    // Port 0 lets the system pick a free port. Its number has to be read before close, and the
    // socket closed before the server starts, because the responder needs that same port.
    probe.bind(QHostAddress::LocalHost, 0);
    config.udpPort = probe.localPort();
    probe.close();
    udpPort = config.udpPort;
    server = std::make_unique<ImagePeerServer>(images, config);
    // Transport and download are left empty because a peer has no host to talk to. Such a sync is
    // good for fetchFromPeers, which is handed its download function, and not for syncWithHost.
    sync = std::make_unique<LanImageSync>(site.db, images, LanSyncTransport{}, ImageDownload{});
  }
  // Members are destroyed in reverse order, so sync and server go before the images and site they
  // were built with.
  Site site;
  ImageStore images;
  quint16 udpPort = 0;
  std::unique_ptr<ImagePeerServer> server;
  std::unique_ptr<LanImageSync> sync;
};

TEST(ImagePeers, TwoPeersOfOneStoreFetchEachOthersPictures) {
  const QString key = newImagePeerKey();
  ASSERT_EQ(key.size(), 43);
  using Peer = PeerPc;
  Peer a(QStringLiteral("peer-a"));
  Peer b(QStringLiteral("peer-b"));
  const QString ofA = put(a.images, jpeg(40));
  const QString ofB = put(b.images, jpeg(50));
  // Both peers get both product rows but only their own picture file, so each lacks exactly one
  // picture.
  for (Peer* p : {&a, &b}) {
    p->site.addProduct(1, QStringLiteral("A's"), 1);
    p->site.addProduct(2, QStringLiteral("B's"), 1);
    p->site.run(QStringLiteral("UPDATE \"Product\" SET imageUrl = ? WHERE id = 1"), {QStringLiteral("img:") + ofA});
    p->site.run(QStringLiteral("UPDATE \"Product\" SET imageUrl = ? WHERE id = 2"), {QStringLiteral("img:") + ofB});
    ASSERT_TRUE(p->server->start(p->site.name, key, kStore, suiteIdentity()).isSuccess());
    ASSERT_TRUE(p->server->hasResponder());
  }
  DiscoveryOptions options;
  // Both responders are asked, A's own included. Finding one peer therefore shows that A leaves
  // out the answer carrying its own name.
  options.targets = {{QHostAddress::LocalHost, a.udpPort}, {QHostAddress::LocalHost, b.udpPort}};
  options.rounds = 1;
  options.waitMs = 300;
  const QList<ImagePeer> seenByA = await(discoverImagePeers(QStringLiteral("peer-a"), imageStoreTag(kStore), options));
  ASSERT_EQ(seenByA.size(), 1);  // not itself
  EXPECT_EQ(seenByA.first().port, int(*b.server->port()));
  // The same two responders are asked with the tag of another store, and neither may turn up as a
  // peer.
  EXPECT_TRUE(
      await(discoverImagePeers(QStringLiteral("peer-a"), imageStoreTag(QStringLiteral("store-2")), options)).isEmpty());

  auto download = [](const ImagePeer& p, const QString& h, const QString& k) { return downloadFromPeer(p, h, k); };
  auto fromB = await(a.sync->fetchFromPeers(seenByA, key, kStore, download));
  ASSERT_TRUE(fromB.isSuccess()) << fromB.error().toString().toStdString();
  // Only ofB is missing on A. The picture A already has is neither fetched nor counted as failed.
  EXPECT_EQ(fromB.data(), (ImageSyncResult{1, 0}));
  EXPECT_TRUE(hasFullImage(a.images, ofB));
  const QList<ImagePeer> seenByB = await(discoverImagePeers(QStringLiteral("peer-b"), imageStoreTag(kStore), options));
  auto fromA = await(b.sync->fetchFromPeers(seenByB, key, kStore, download));
  ASSERT_TRUE(fromA.isSuccess());
  EXPECT_TRUE(hasFullImage(b.images, ofA));

  // A proof made for another certificate is refused; the peer key itself too.
  LanClientApi api{QString()};
  for (const QString& token : {imagePeerProof(key, certificateFingerprint("another certificate")), key}) {
    LanRequest request;
    request.path = QStringLiteral("/api/image");
    request.query = {{QStringLiteral("h"), ofA}};
    request.headers << qMakePair(QByteArray("authorization"), ("Bearer " + token).toUtf8());
    const auto reply = await(api.sendRaw(QStringLiteral("127.0.0.1"), *a.server->port(), std::nullopt, request));
    // The refusal is an ordinary HTTP reply, so sendRaw succeeds and the 401 is found in the
    // status. downloadFromPeer, further down, turns such a refusal into a failure with
    // LanError::unauthorized.
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.data().status, 401);
  }
  // A wrong key on a right certificate is a LAN error: that peer is dropped.
  auto wrongKey = await(downloadFromPeer(seenByA.first(), ofB, newImagePeerKey()));
  ASSERT_TRUE(wrongKey.isFailure());
  EXPECT_EQ(lanErrorOf(wrongKey.error()), std::optional<LanError>(LanError::unauthorized));
}

}  // namespace
}  // namespace pos::test

namespace pos::test {
namespace {

TEST(ImagePeers, KeyIsKeptInTheSecretsStoreAndAskedOfTheCloudOnce) {
  auto secrets = std::make_shared<InMemorySecrets>();
  auto prefs = std::make_shared<InMemoryPreferences>();
  int asked = 0;
  QString cloudKey = QString(20, QLatin1Char('k'));  // too short: not a key
  // cloudKey is captured by reference, so changing it later changes what the next question to the
  // cloud returns.
  ImagePeerKeyStore keys(secrets, [&](const QString&) {
    ++asked;
    return QtFuture::makeReadyFuture(std::optional<QString>(cloudKey));
  });
  // The 20-character key is rejected and must not be stored, or the next call would never ask for
  // the good one.
  EXPECT_FALSE(await(keys.getKey(kStore)).has_value());
  cloudKey = newImagePeerKey();
  EXPECT_EQ(await(keys.getKey(kStore)), std::optional<QString>(cloudKey));
  EXPECT_EQ(await(keys.getKey(kStore)), std::optional<QString>(cloudKey));
  // The first call got the short key and the second the good one; the third was answered from the
  // secrets store, so the count stays at 2.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(secrets->read(QStringLiteral("images.peerKey.") + kStore), std::optional<QByteArray>(cloudKey.toUtf8()));
  EXPECT_FALSE(prefs->contains(QStringLiteral("images.peerKey.") + kStore));
}

}  // namespace
}  // namespace pos::test

namespace pos::test {
namespace {

TEST(ImagePeers, CloudProfileKeyIsMadeOnceAndAShortOneReplaced) {
  auto server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store(server);
  const DocumentRef profile = documentRef(QStringLiteral("User"), kStore);
  server->putDocument(profile, RowMap{{QStringLiteral("storeName"), QStringLiteral("Shop")},
                                      {QStringLiteral("lanImageKey"), QString(20, QLatin1Char('k'))}});
  const auto made = cloudImagePeerKey(store, kStore);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->size(), 43);
  EXPECT_EQ(cloudImagePeerKey(store, kStore), made);  // read back, not made again
  // Read from the server itself, not through the store, to see what was really written.
  const RowMap doc = *server->document(profile);
  EXPECT_EQ(doc.value(QStringLiteral("lanImageKey")).toString(), *made);
  EXPECT_EQ(doc.value(QStringLiteral("storeName")).toString(), QStringLiteral("Shop"));  // merged
}

// Two PCs of one cloud store running the periodic job: a picture taken on one
// reaches the other at the job's first run, and the screens are told.
TEST(ImagePeers, JobOfOneCloudPcFetchesAPictureTakenOnAnother) {
  const QString key = newImagePeerKey();
  struct Pc : PeerPc {
    using PeerPc::PeerPc;
    void startJob(const QString& peerKey, const DiscoveryOptions& discovery) {
      ImagePeerSyncDeps deps;
      // The key store sits on the site's own secrets, which is where the test looks for the key at
      // the end.
      deps.keys = std::make_shared<ImagePeerKeyStore>(site.secrets, [peerKey](const QString&) {
        return QtFuture::makeReadyFuture(std::optional<QString>(peerKey));
      });
      deps.server = server.get();
      deps.images = sync.get();
      deps.identity = [] { return QtFuture::makeReadyFuture(suiteIdentity()); };
      deps.deviceId = [this] { return site.name; };
      deps.discovery = discovery;
      deps.refreshDataProviders = [this] { ++refreshes; };
      job = std::make_unique<ImagePeerSync>(deps);
      // Connected before onStoreChanged starts the job, so the result of the first run cannot be
      // missed.
      QObject::connect(job.get(), &ImagePeerSync::runFinished, [this](const ImageSyncResult& r) { results << r; });
      job->onStoreChanged(kStore);
    }
    std::unique_ptr<ImagePeerSync> job;
    QList<ImageSyncResult> results;
    int refreshes = 0;
  };
  Pc a(QStringLiteral("pc-a"));
  Pc b(QStringLiteral("pc-b"));
  const QString picture = put(a.images, jpeg(70));
  for (Pc* pc : {&a, &b}) {
    pc->site.addProduct(1, QStringLiteral("Tea"), 1);
    pc->site.run(QStringLiteral("UPDATE \"Product\" SET imageUrl = ? WHERE id = 1"),
                 {QStringLiteral("img:") + picture});
  }
  DiscoveryOptions discovery;
  discovery.rounds = 1;
  discovery.waitMs = 300;
  // A is pointed at its own responder, so it finds no peer. Its run still has to end with a
  // result, which is the sign the loop below waits for.
  discovery.targets = {{QHostAddress::LocalHost, a.udpPort}};  // only itself
  a.startJob(key, discovery);                                  // A has the picture: nothing to fetch, but it serves
  // Generous waits: discovery, the TLS handshake and the fetch run slowly
  // under the sanitizers while other suites share the machine.
  for (int i = 0; i < 1000 && a.results.isEmpty(); ++i) spin(20);
  // A must be serving before B starts: B looks for peers in a single round and would find nobody.
  ASSERT_TRUE(a.server->isRunning());
  discovery.targets = {{QHostAddress::LocalHost, a.udpPort}};  // B asks A's responder
  b.startJob(key, discovery);
  for (int i = 0; i < 1000 && b.results.isEmpty(); ++i) spin(20);
  ASSERT_EQ(b.results.size(), 1);
  EXPECT_EQ(b.results.first(), (ImageSyncResult{1, 0}));
  EXPECT_TRUE(hasFullImage(b.images, picture));
  // One run brought one picture, so the screens are refreshed once.
  EXPECT_EQ(b.refreshes, 1);
  EXPECT_TRUE(b.site.secrets->read(QStringLiteral("images.peerKey.") + kStore).has_value());

  // Leaving the cloud store stops the server and its responder.
  b.job->onStoreChanged(std::nullopt);
  EXPECT_FALSE(b.server->isRunning());
  EXPECT_FALSE(b.job->done());
}

}  // namespace
}  // namespace pos::test
