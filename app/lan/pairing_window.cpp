/*
 * Runs the host's side of pairing: it shows rotating codes, checks what a device sends, and holds
 * one request until the owner decides. A request passes the checks in pair, then waits on a
 * promise which the owner's answer, the timeout, closing, locking or destruction fulfils. The
 * continuation attached there stores the device and builds the reply, so approval itself writes no
 * records. Views follow the state through changed.
 */
#include "lan/pairing_window.h"
#include "data/json_sql_value.h"

#include <QJsonDocument>
#include <QTimer>

#include "lan/lan_crypto.h"
#include "lan/pairing.h"

namespace pos {
namespace {

QJsonObject errorBody(const char* word) { return QJsonObject{{QStringLiteral("error"), QLatin1String(word)}}; }
std::pair<int, QJsonObject> answer(int status, const char* word) { return {status, errorBody(word)}; }

// Numbers and booleans are accepted as text, so a code sent as a JSON number can still match;
// null, arrays and objects read as empty.
QString bodyText(const std::optional<QJsonObject>& body, const char* key) {
  if (!body) return {};
  const QJsonValue v = body->value(QLatin1String(key));
  if (v.isString()) return v.toString().trimmed();
  return v.isDouble() || v.isBool() ? jsonValueText(v) : QString();
}

}  // namespace

PairingWindow::PairingWindow(PairingWindowDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.clock) deps_.clock = std::make_shared<SystemClock>();
  if (!deps_.random) deps_.random = std::make_shared<SecureRandom>();
  // The epoch marks the previous pair as long expired, so its empty strings are not compared.
  previousValidUntil_ = QDateTime::fromMSecsSinceEpoch(0);
}

PairingWindow::~PairingWindow() {
  if (pending_) {
    auto completer = pending_->completer;
    pending_.reset();
    completer->addResult(PairDecision{});
    completer->finish();
  }
}

std::optional<PairRequest> PairingWindow::pendingRequest() const {
  if (!pending_) return std::nullopt;
  return pending_->request;
}

void PairingWindow::startPairingCode() {
  code_ = newPairingCode(*deps_.random);
  secret_ = newHexToken(*deps_.random);
  codeExpiresAt_ = now().addSecs(30);
}

void PairingWindow::resetPairingCodes(bool notify) {
  previousCode_.clear();
  previousSecret_.clear();
  previousValidUntil_ = QDateTime::fromMSecsSinceEpoch(0);
  startPairingCode();
  if (notify) emit changed();
}

int PairingWindow::openPairingWindow() {
  // Each opening gets a new number, which makes an older page's closeIfStillOpenedAs do nothing.
  ++openings_;
  wrongCodeCount_ = 0;
  resetPairingCodes(false);
  open_ = true;
  locked_ = false;
  if (!rotation_) {
    rotation_ = new QTimer(this);
    connect(rotation_, &QTimer::timeout, this, &PairingWindow::rotatePairingCode);
  }
  rotation_->start(deps_.rotationMs);
  emit changed();
  return openings_;
}

void PairingWindow::closeIfStillOpenedAs(int opening) {
  if (opening == openings_) closePairingWindow();
}

void PairingWindow::rotatePairingCode() {
  if (!open_ || locked_) return;
  previousCode_ = code_;
  previousSecret_ = secret_;
  // A code made at second 0 and rotated out at second 30 is accepted until just before second 60.
  previousValidUntil_ = now().addSecs(30);
  startPairingCode();
  emit changed();
}

bool PairingWindow::checkPairingCode(const QString& code, const QString& secret) const {
  // Either one is enough: the long secret or the short code.
  if (constantTimeEquals(secret, secret_) || constantTimeEquals(code, code_)) return true;
  if (!(now() < previousValidUntil_)) return false;
  return constantTimeEquals(secret, previousSecret_) || constantTimeEquals(code, previousCode_);
}

void PairingWindow::completePairing(bool approved, bool replaceSameName) {
  if (!pending_) return;
  auto completer = pending_->completer;
  // Emptied before the promise is finished, so whatever runs in response already finds no request
  // waiting.
  pending_.reset();
  if (completer->future().isFinished()) return;
  completer->addResult(PairDecision{approved, replaceSameName});
  completer->finish();
}

void PairingWindow::decidePairRequest(int requestNumber, bool approved, bool replaceSameName) {
  // The number guards against an answer meant for an earlier request deciding the one that waits
  // now.
  if (!pending_ || pending_->request.number != requestNumber) return;
  completePairing(approved, replaceSameName);
  emit changed();
}

void PairingWindow::closePairingWindow() {
  open_ = false;
  if (rotation_) rotation_->stop();
  completePairing(false);
  emit changed();
}

QFuture<std::pair<int, QJsonObject>> PairingWindow::pair(const std::optional<QJsonObject>& body, const QString& storeId,
                                                         const QString& storeName, const QString& remoteAddress) {
  using Reply = std::pair<int, QJsonObject>;
  const QString code = bodyText(body, "code");
  const QString secret = bodyText(body, "secret");
  const QString deviceId = bodyText(body, "deviceId");
  const QString deviceName = bodyText(body, "deviceName");
  if (deviceId.isEmpty()) return QtFuture::makeReadyFuture(answer(400, "bad_request"));
  if (locked_) return QtFuture::makeReadyFuture(answer(429, "too_many_attempts"));
  if (!open_) return QtFuture::makeReadyFuture(answer(403, "pairing_closed"));
  if (!checkPairingCode(code, secret)) {
    // Wrong attempts one to four get 403; the fifth locks the window and refuses a waiting request
    // too. Rotation does not reset the count, only a new opening does.
    if (++wrongCodeCount_ < 5) return QtFuture::makeReadyFuture(answer(403, "invalid_code"));
    locked_ = true;
    if (rotation_) rotation_->stop();
    completePairing(false);
    emit changed();
    return QtFuture::makeReadyFuture(answer(429, "too_many_attempts"));
  }
  // Tested after the code, so only a device that knows a valid code learns that another is
  // waiting.
  if (pending_) return QtFuture::makeReadyFuture(answer(409, "busy"));

  const QString name = deviceName.isEmpty() ? deviceId : deviceName;
  int sameName = 0;
  for (const PairedDevice& d : deps_.records->loadPairedDevices())
    if (d.deviceId != deviceId && d.name == name) ++sameName;
  // Shared by pending_, the timer and the continuation, because a QPromise cannot be copied and
  // each of them may outlive the others' use of it.
  auto completer = std::make_shared<QPromise<PairDecision>>();
  completer->start();
  pending_ = Pending{PairRequest{++requestCounter_, name, remoteAddress, sameName}, completer};
  emit changed();

  // The owner has a minute; silence is a refusal.
  QPointer<PairingWindow> self(this);
  QTimer::singleShot(deps_.answerMs, this, [self, completer] {
    // An answer already given wins over the timeout.
    if (!self || completer->future().isFinished()) return;
    completer->addResult(PairDecision{});
    completer->finish();
  });

  return completer->future().then(
      this, [this, completer, deviceId, name, storeId, storeName](PairDecision decision) -> Reply {
        // After a timeout the request is still held and is released here. Comparing the promise
        // keeps a newer request from being dropped by an older one's continuation.
        if (pending_ && pending_->completer == completer) {
          pending_.reset();
          emit changed();
        }
        if (!decision.approved) return answer(403, "rejected");
        // Same-name devices go first, as their ids are passed on when the device code is assigned.
        // An exception from the record writes fails the returned future, and no token is sent.
        const QStringList removed =
            decision.replaceSameName ? removeSameNameDevices(*deps_.records, name, deviceId) : QStringList();
        const QString token = addPairedDevice(*deps_.records, *deps_.random, deviceId, name, storeId);
        const std::optional<QString> deviceCode =
            deps_.assignDeviceCode ? deps_.assignDeviceCode(deviceId, removed) : std::nullopt;
        // Replaces the current and previous pair at once, so the code just used cannot pair a
        // second device.
        resetPairingCodes(false);
        QJsonObject reply;
        if (deviceCode) reply.insert(QStringLiteral("deviceCode"), *deviceCode);
        reply.insert(QStringLiteral("fingerprint"), deps_.fingerprint ? deps_.fingerprint() : QString());
        reply.insert(QStringLiteral("token"), token);
        reply.insert(QStringLiteral("storeId"), storeId);
        reply.insert(QStringLiteral("storeName"), storeName);
        reply.insert(QStringLiteral("deviceName"), deps_.hostName ? deps_.hostName() : QString());
        return Reply{200, reply};
      });
}

}  // namespace pos
