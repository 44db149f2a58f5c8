// The host's TLS identity, the constant-time comparison, and the LAN records
// kept in the preferences and the secrets store.

#include "lan_fixture.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslKey>

namespace pos::test {
namespace {

X509* parseDer(const QByteArray& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
  return d2i_X509(nullptr, &p, der.size());
}

TEST(TlsIdentity, CertificateHasTheAgreedFormAndFingerprint) {
  const TlsIdentity& id = suiteIdentity();  // made at 2026-01-01T00:00:00Z in ms
  const QSslCertificate cert(id.cert.toUtf8(), QSsl::Pem);
  ASSERT_FALSE(cert.isNull());
  EXPECT_EQ(cert.subjectInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("VYK POS")});
  EXPECT_EQ(cert.subjectInfo(QSslCertificate::Organization), QStringList{QStringLiteral("Vyk Digital")});
  EXPECT_EQ(cert.issuerDisplayName(), cert.subjectDisplayName());
  EXPECT_EQ(cert.version(), QByteArray("3"));
  EXPECT_EQ(cert.effectiveDate().toMSecsSinceEpoch(), 1767225600000);
  EXPECT_EQ(cert.effectiveDate().daysTo(cert.expiryDate()), 7300);
  EXPECT_TRUE(cert.extensions().isEmpty());
  EXPECT_EQ(QByteArray(cert.serialNumber()).replace(':', "").toULongLong(nullptr, 16), 1767225600000ULL);
  const QSslKey key(id.key.toUtf8(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
  EXPECT_EQ(key.length(), 2048);
  EXPECT_TRUE(id.key.startsWith(QStringLiteral("-----BEGIN PRIVATE KEY-----")));  // PKCS#8

  const QString fp = id.fingerprint();
  EXPECT_EQ(fp.size(), 43);
  EXPECT_FALSE(fp.contains(QLatin1Char('=')) || fp.contains(QLatin1Char('+')) || fp.contains(QLatin1Char('/')));
  EXPECT_EQ(fp, certificateFingerprint(cert.toDer()));
}

TEST(TlsIdentity, DatesFrom2050OnAreGeneralizedTime) {
  // Made in 2040: not before is UTCTime, not after (2060) GeneralizedTime.
  const qint64 ms = QDateTime(QDate(2040, 6, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
  const TlsIdentity id = generateTlsIdentity(ms);
  X509* x = parseDer(derFromPem(id.cert));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(x)), V_ASN1_UTCTIME);
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(x)), V_ASN1_GENERALIZEDTIME);
  X509_free(x);
  const QSslCertificate cert(id.cert.toUtf8(), QSsl::Pem);
  EXPECT_EQ(cert.expiryDate().date(), QDate(2060, 5, 27));
}

TEST(TlsIdentity, StoredRecordIsKeptOrReplaced) {
  struct Case {
    const char* name;
    std::optional<QByteArray> stored;
    bool kept;
  };
  const QByteArray good = QJsonDocument(suiteIdentity().toJson()).toJson();
  const QList<Case> cases{
      {"valid record", good, true},
      {"empty key", QByteArray(R"({"cert":"-----BEGIN CERTIFICATE-----","key":""})"), false},
      {"not JSON", QByteArray("cert=abc"), false},
      {"absent", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation pc;
    if (c.stored) pc.secrets->write(LanClient::kTlsKey, *c.stored);
    const TlsIdentity loaded = await(pc.records->loadTlsIdentity(), 60000);
    EXPECT_EQ(loaded == suiteIdentity(), c.kept);
    if (!c.kept) {
      // A new identity: its serial is the injected clock's milliseconds.
      const QSslCertificate cert(loaded.cert.toUtf8(), QSsl::Pem);
      EXPECT_EQ(QByteArray(cert.serialNumber()).replace(':', "").toLongLong(nullptr, 16), pc.clock->nowMillis());
    }
    // Whatever was loaded is what is stored now.
    EXPECT_EQ(pc.records->storedTlsIdentity(), loaded);
    EXPECT_FALSE(pc.prefs->contains(LanClient::kTlsKey));
  }
}

TEST(ConstantTimeEquals, ComparesWholeTexts) {
  EXPECT_FALSE(constantTimeEquals(QString(), QString()));
  EXPECT_FALSE(constantTimeEquals(QStringLiteral("abc"), QStringLiteral("abcd")));
  EXPECT_FALSE(constantTimeEquals(QStringLiteral("abc"), QStringLiteral("abd")));
  EXPECT_TRUE(constantTimeEquals(QStringLiteral("abc"), QStringLiteral("abc")));
  EXPECT_EQ(tokenHashOf(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(LanSecrets, OldPreferencesMoveToTheSecretsStoreOnce) {
  Installation pc;
  const QString tls = QString::fromUtf8(QJsonDocument(suiteIdentity().toJson()).toJson(QJsonDocument::Compact));
  const QString links = QStringLiteral(
      R"({"s1":{"address":"192.168.1.9","port":47321,"token":"tok","storeId":"s1","fingerprint":"fp"}})");
  pc.prefs->setString(LanClient::kTlsKey, tls);
  pc.prefs->setString(LanClient::kLinksKey, links);
  pc.prefs->setString(QStringLiteral("lan.host.autostart"), QStringLiteral("s1"));

  ASSERT_TRUE(pc.records->migrateSecretsFromPreferences().isSuccess());
  EXPECT_FALSE(pc.prefs->contains(LanClient::kTlsKey));
  EXPECT_FALSE(pc.prefs->contains(LanClient::kLinksKey));
  EXPECT_EQ(pc.prefs->getString(QStringLiteral("lan.host.autostart")), QStringLiteral("s1"));  // not a secret
  EXPECT_EQ(pc.secrets->read(LanClient::kTlsKey), tls.toUtf8());
  EXPECT_EQ(pc.records->storedTlsIdentity(), suiteIdentity());
  ASSERT_TRUE(pc.records->pairedHostOf(QStringLiteral("s1")).has_value());
  EXPECT_EQ(pc.records->pairedHostOf(QStringLiteral("s1"))->token, QStringLiteral("tok"));

  // A stale copy found later never overwrites the secret.
  pc.prefs->setString(LanClient::kLinksKey, QStringLiteral("{}"));
  ASSERT_TRUE(pc.records->migrateSecretsFromPreferences().isSuccess());
  EXPECT_TRUE(pc.records->pairedHostOf(QStringLiteral("s1")).has_value());
  EXPECT_FALSE(pc.prefs->contains(LanClient::kLinksKey));
}

TEST(LanLinks, ReadingAndSavingLinks) {
  Installation phone;
  phone.secrets->write(LanClient::kLinksKey, "not json");
  EXPECT_TRUE(phone.records->loadLinks().isEmpty());

  // Entries without the required fields are dropped, the others kept.
  phone.secrets->write(LanClient::kLinksKey,
                       R"({"a":{"address":"h","port":"47321","token":"t","storeId":"a"},
                           "b":{"address":"h","port":47321,"token":"t","storeId":"b"}})");
  EXPECT_EQ(phone.records->loadLinks().keys(), QStringList{QStringLiteral("b")});

  HostLink link{QStringLiteral("192.168.1.7"), 47321,
                QStringLiteral("tok-1"),       QStringLiteral("s1"),
                QStringLiteral("Shop"),        QStringLiteral("PC"),
                QStringLiteral("fp")};
  ASSERT_TRUE(phone.records->saveLink(link).isSuccess());
  ASSERT_TRUE(phone.permits->save(QStringLiteral("s1"), QStringLiteral("permit")).isSuccess());
  link.address = QStringLiteral("192.168.1.8");
  ASSERT_TRUE(phone.records->saveLink(link).isSuccess());  // same token: the permit stays
  EXPECT_EQ(phone.permits->ownerPermit(QStringLiteral("s1")), QStringLiteral("permit"));
  link.token = QStringLiteral("tok-2");
  ASSERT_TRUE(phone.records->saveLink(link).isSuccess());  // new pairing: the old permit goes
  EXPECT_FALSE(phone.permits->ownerPermit(QStringLiteral("s1")).has_value());
  EXPECT_EQ(phone.records->pairedHostOf(QStringLiteral("s1")), link);
  EXPECT_FALSE(phone.prefs->contains(LanClient::kLinksKey));  // tokens never reach the preferences
}

TEST(LanLinks, LeavingAStoreClearsItsSettings) {
  Installation phone;
  const QString store = QStringLiteral("store-9");
  ASSERT_TRUE(
      phone.records->saveLink(HostLink{QStringLiteral("h"), 1, QStringLiteral("t"), store, {}, {}, {}}).isSuccess());
  ASSERT_TRUE(phone.records
                  ->saveLink(HostLink{QStringLiteral("h"), 1, QStringLiteral("t"), QStringLiteral("other"), {}, {}, {}})
                  .isSuccess());
  ASSERT_TRUE(phone.permits->save(store, QStringLiteral("p")).isSuccess());
  ASSERT_TRUE(phone.records->markStoreDeleted(store).isSuccess());
  phone.prefs->setInt(QStringLiteral("lan.sync.store-9.pulled"), 7);
  phone.prefs->setString(QStringLiteral("theme"), QStringLiteral("dark"));

  ASSERT_TRUE(phone.records->clearStoreSettings(store).isSuccess());
  EXPECT_EQ(phone.prefs->keys(), QStringList{QStringLiteral("theme")});
  EXPECT_FALSE(phone.records->isStoreDeleted(store));
  EXPECT_EQ(phone.records->loadLinks().keys(), QStringList{QStringLiteral("other")});
  EXPECT_FALSE(phone.permits->ownerPermit(store).has_value());
}

TEST(PairedDevices, DamagedRecordsReadAsAbsent) {
  Installation pc;
  pc.prefs->setString(LanClient::kDevicesKey, QStringLiteral("{}"));
  EXPECT_TRUE(pc.records->loadPairedDevices().isEmpty());
  pc.prefs->setString(
      LanClient::kDevicesKey,
      QStringLiteral(R"([{"deviceId":"a","name":"A"},{"deviceId":"b","tokenHash":"h","pairedAt":"x"}])"));
  const auto devices = pc.records->loadPairedDevices();
  ASSERT_EQ(devices.size(), 1);
  EXPECT_EQ(devices[0].deviceId, QStringLiteral("b"));
  EXPECT_EQ(devices[0].pairedAt, pc.clock->nowLocal());  // unreadable: the time of reading
}

}  // namespace
}  // namespace pos::test
