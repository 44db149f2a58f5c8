#pragma once
// The pieces of pairing that host and device share: random tokens, the
// verification code both sides show, the pairing QR payload, and the host's
// records of a newly paired device.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "data/platform/clock.h"
#include "data/result.h"

namespace pos {

class LanClient;

// Mixed into the verification digest; host and device must agree on it.
inline constexpr char kVerificationPrefix[] = "vykpair1";
inline const QString kQrLinkType = QStringLiteral("wexa-link");

// 32 random bytes as 64 lower-case hex digits: pairing secrets, device
// tokens and owner permits.
QString newHexToken(RandomSource& random);
// Six random decimal digits, leading zeros kept.
QString newPairingCode(RandomSource& random);

// "" for an empty fingerprint; else 9 characters "XXXX-XXXX" from the first
// 40 bits of SHA-256(prefix + fingerprint) in the alphabet A-Z without I and
// O, then 2-9.
QString verificationCode(const QString& fingerprint);

// The compact JSON text the host shows as a QR code: keys t, v, h, p, c and,
// when not empty, s and f, in that order.
QString buildQrLinkPayload(const QString& code, const QString& fingerprint, const QStringList& addresses, int port,
                           const QString& secret);

struct QrLinkPayload {
  QStringList addresses;
  int port = 0;
  QString code;
  QString secret;
  QString fingerprint;
  bool operator==(const QrLinkPayload&) const = default;
};
// None unless the text is a payload of ours with at least one address, an
// integer port and a non-empty code.
std::optional<QrLinkPayload> parseQrLinkPayload(const QString& text);

// Host: records the device for the store with a new token (the device's
// earlier record for that store goes, its records for other stores stay) and
// returns the token. Throws when the records cannot be written.
QString addPairedDevice(LanClient& records, RandomSource& random, const QString& deviceId, const QString& name,
                        const QString& storeId);
// Host: removes every device, of any store, named exactly `name` other than
// deviceId; their ids in list order. Throws when the records cannot be written.
QStringList removeSameNameDevices(LanClient& records, const QString& name, const QString& deviceId);

}  // namespace pos
