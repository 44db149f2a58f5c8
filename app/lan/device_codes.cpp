/*
 * Hands out short codes to devices so that they differ from each other and from the host's own.
 * The codes are stored in the preferences as one map from device id to code, loaded afresh by each
 * call. assign settles the host's code first, then keeps, inherits or picks one for the device and
 * writes the whole map back; isCodeTaken only reads.
 */
#include "lan/device_codes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <stdexcept>

#include "sales/number_texts.h"

namespace pos {

DeviceCodeService::DeviceCodeService(std::shared_ptr<PreferencesStore> preferences, std::function<QString()> ownCode,
                                     std::function<void(const QString&)> setOwnCode)
    : preferences_(std::move(preferences)), ownCode_(std::move(ownCode)), setOwnCode_(std::move(setOwnCode)) {}

QMap<QString, QString> DeviceCodeService::loadCodes() const {
  QMap<QString, QString> out;
  const auto stored = preferences_->value(kCodesKey);
  if (!stored) return out;
  QJsonObject o;
  // assign stores the map as JSON text, but a plain object is read too. Any other value, or text
  // that is not a JSON object, counts as no codes.
  if (stored->isObject()) {
    o = stored->toObject();
  } else if (stored->isString()) {
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toString().toUtf8());
    if (!doc.isObject()) return out;
    o = doc.object();
  } else {
    return out;
  }
  for (auto it = o.begin(); it != o.end(); ++it)
    out.insert(it.key(), it.value().isString() ? it.value().toString() : it.value().toVariant().toString());
  return out;
}

std::optional<QString> DeviceCodeService::assign(const QString& deviceId, const QStringList& replacedDeviceIds) {
  QMap<QString, QString> codes = loadCodes();
  QString own = ownCode_ ? ownCode_().trimmed() : QString();
  // The host picks before the device, so the letter it takes is excluded below. With no letter
  // free it stays empty.
  if (own.isEmpty()) {
    const QList<QString> used = codes.values();
    own = firstFreeDeviceLetter(QSet<QString>(used.begin(), used.end())).value_or(QString());
    if (!own.isEmpty() && setOwnCode_) setOwnCode_(own);
  }
  auto known = codes.constFind(deviceId);
  // A device asking again keeps its code and nothing is written, unless that code is now the
  // host's.
  if (known != codes.constEnd() && *known != own) return *known;

  std::optional<QString> code;
  // A device standing in for an old one inherits its code: if the old id held B and the host has
  // A, the new id gets B.
  for (const QString& replaced : replacedDeviceIds) {
    const auto removed = codes.take(replaced);
    if (!removed.isEmpty() && removed != own) {
      code = removed;
      break;
    }
  }
  if (!code) {
    codes.remove(deviceId);  // a stored code equal to the host's own is given up
    QSet<QString> used(codes.cbegin(), codes.cend());
    if (!own.isEmpty()) used.insert(own);
    code = firstFreeDeviceLetter(used);
  }
  // With no letter left nothing is stored, and the removals above are dropped with the local map.
  if (code) {
    codes.insert(deviceId, *code);
    QJsonObject o;
    for (auto it = codes.cbegin(); it != codes.cend(); ++it) o.insert(it.key(), *it);
    auto written =
        preferences_->setString(kCodesKey, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    if (written.isFailure()) throw std::runtime_error(written.error().toString().toStdString());
  }
  return code;
}

// The input is trimmed and put in upper case, so " b " matches a stored "B"; blank input is never
// taken.
bool DeviceCodeService::isCodeTaken(const QString& code) const {
  const QString wanted = code.trimmed().toUpper();
  if (wanted.isEmpty()) return false;
  for (const QString& c : loadCodes())
    if (c == wanted) return true;
  return false;
}

}  // namespace pos
