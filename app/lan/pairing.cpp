/*
 * Makes the tokens and codes used in pairing, writes and reads the QR payload, and edits the
 * host's list of paired devices. The two list functions load the whole list, filter it and save it
 * back in one write, and a failed save becomes an exception. Payload text made here is read back
 * by the parser below under the same one-letter keys.
 */
#include "lan/pairing.h"
#include "data/json_sql_value.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <climits>
#include <stdexcept>

#include "lan/lan_crypto.h"
#include "lan/lan_records.h"

namespace pos {
namespace {

void check(const Result<Unit>& r) {
  if (r.isFailure()) throw std::runtime_error(r.error().toString().toStdString());
}

}  // namespace

QString newHexToken(RandomSource& random) { return QString::fromLatin1(random.bytes(32).toHex()); }

QString newPairingCode(RandomSource& random) {
  QString code;
  for (int i = 0; i < 6; ++i) code += QChar(u'0' + char16_t(random.uniform(10)));
  return code;
}

QString verificationCode(const QString& fingerprint) {
  if (fingerprint.isEmpty()) return {};
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray(kVerificationPrefix) + fingerprint.toUtf8(), QCryptographicHash::Sha256);
  // The first five digest bytes form one 40-bit number, read as eight 5-bit indexes from the top.
  // Bytes 08 00 00 00 00 give index 1, then seven zeros: "BAAA-AAAA". The alphabet must keep
  // exactly 32 symbols, as the mask 31 can reach each of them.
  quint64 bits = 0;
  for (int i = 0; i < 5; ++i) bits = (bits << 8) | quint8(digest.at(i));
  QString symbols;
  for (int i = 7; i >= 0; --i) symbols += QLatin1Char(alphabet[(bits >> (5 * i)) & 31]);
  return symbols.left(4) + QLatin1Char('-') + symbols.mid(4);
}

QString buildQrLinkPayload(const QString& code, const QString& fingerprint, const QStringList& addresses, int port,
                           const QString& secret) {
  // Written by hand: QJsonObject would sort the keys, and readers rely on this order.
  auto text = [](const QString& s) {
    // A one-element array lets Qt do the quoting and escaping; cutting off its brackets leaves the
    // bare JSON string.
    const QByteArray one = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return one.mid(1, one.size() - 2);
  };
  QByteArray out = "{\"t\":" + text(kQrLinkType) + ",\"v\":2,\"h\":" +
                   QJsonDocument(QJsonArray::fromStringList(addresses)).toJson(QJsonDocument::Compact) +
                   ",\"p\":" + QByteArray::number(port) + ",\"c\":" + text(code);
  if (!secret.isEmpty()) out += ",\"s\":" + text(secret);
  if (!fingerprint.isEmpty()) out += ",\"f\":" + text(fingerprint);
  out += '}';
  return QString::fromUtf8(out);
}

std::optional<QrLinkPayload> parseQrLinkPayload(const QString& text) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  if (o.value(QStringLiteral("t")) != QJsonValue(kQrLinkType)) return std::nullopt;
  auto textOf = [&o](const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    // An array or object under a text key counts as empty, so a malformed code is refused below
    // while a malformed secret or fingerprint is merely absent.
    return v.isArray() || v.isObject() ? QString() : jsonValueText(v);
  };
  QrLinkPayload p;
  const QJsonValue hosts = o.value(QStringLiteral("h"));
  if (!hosts.isUndefined()) {
    if (!hosts.isArray()) return std::nullopt;
    for (const QJsonValue& h : hosts.toArray()) {
      // Unusable entries are skipped without refusing the payload, as long as one address remains.
      const QString a = h.isString() || h.isDouble() ? jsonValueText(h) : QString();
      if (!a.isEmpty()) p.addresses << a;
    }
  }
  const QJsonValue port = o.value(QStringLiteral("p"));
  const auto portNumber = jsonInteger(port);
  // The range test has to come before the narrowing to int, which would otherwise change a large
  // number silently.
  if (!portNumber || *portNumber < INT_MIN || *portNumber > INT_MAX) return std::nullopt;
  p.port = int(*portNumber);
  p.code = textOf("c");
  p.secret = textOf("s");
  p.fingerprint = textOf("f");
  if (p.addresses.isEmpty() || p.code.isEmpty()) return std::nullopt;
  return p;
}

QString addPairedDevice(LanClient& records, RandomSource& random, const QString& deviceId, const QString& name,
                        const QString& storeId) {
  const QString token = newHexToken(random);
  QList<PairedDevice> kept;
  for (const PairedDevice& d : records.loadPairedDevices())
    if (!(d.deviceId == deviceId && d.belongsTo(storeId))) kept << d;
  PairedDevice device;
  device.deviceId = deviceId;
  device.name = name;
  // Only the token's hash is stored. The plain token exists just in the return value, and a failed
  // save throws before it is handed out.
  device.tokenHash = tokenHashOf(token);
  device.pairedAt = records.clock().nowLocal();
  device.storeId = storeId;
  kept << device;
  check(records.savePairedDevices(kept));
  return token;
}

QStringList removeSameNameDevices(LanClient& records, const QString& name, const QString& deviceId) {
  const QList<PairedDevice> devices = records.loadPairedDevices();
  // Ids are gathered first because removal goes by id, not by name: a device matched through one
  // record also loses its records under other names or stores.
  QStringList removed;
  for (const PairedDevice& d : devices)
    if (d.name == name && d.deviceId != deviceId && !removed.contains(d.deviceId)) removed << d.deviceId;
  // No match means no write.
  if (removed.isEmpty()) return removed;
  QList<PairedDevice> kept;
  for (const PairedDevice& d : devices)
    if (!removed.contains(d.deviceId)) kept << d;
  check(records.savePairedDevices(kept));
  return removed;
}

}  // namespace pos
