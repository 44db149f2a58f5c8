#pragma once
// The host's pairing window: a 6-digit code and a long secret that rotate
// every 30 seconds (the previous pair stays good 30 seconds more), five wrong
// attempts lock it, one request at a time waits up to 60 seconds for the
// owner's decision. Kept in memory only. UI thread only; time comes from the
// given clock, so tests move it and call rotatePairingCode() themselves.

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "data/platform/clock.h"
#include "lan/lan_records.h"
#include "lan/lan_services.h"

class QTimer;

namespace pos {

struct PairRequest {
  int number = 0;
  QString deviceName;
  QString remoteAddress;
  int sameNameCount = 0;
};

struct PairDecision {
  bool approved = false;
  bool replaceSameName = false;
};

struct PairingWindowDeps {
  std::shared_ptr<LanClient> records;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<RandomSource> random;
  // The device's code, given on approval (ids of replaced devices); none when no letter is free.
  std::function<std::optional<QString>(const QString& deviceId, const QStringList& replaced)> assignDeviceCode;
  std::function<QString()> fingerprint;
  std::function<QString()> hostName;
  int rotationMs = 30000;
  int answerMs = 60000;
};

class PairingWindow : public QObject, public LanPairingService {
  Q_OBJECT
 public:
  explicit PairingWindow(PairingWindowDeps deps, QObject* parent = nullptr);
  ~PairingWindow() override;

  // Returns the opening's number, for closeIfStillOpenedAs.
  int openPairingWindow();
  void resetPairingCodes(bool notify = true);
  void rotatePairingCode();
  bool checkPairingCode(const QString& code, const QString& secret) const;
  void completePairing(bool approved, bool replaceSameName = false);
  // Ignored unless that request is the one waiting.
  void decidePairRequest(int requestNumber, bool approved, bool replaceSameName);
  void closePairingWindow() override;
  // Closes only when no later opening came meanwhile: a page that leaves
  // does not close the window the next page has just opened.
  void closeIfStillOpenedAs(int opening);

  QFuture<std::pair<int, QJsonObject>> pair(const std::optional<QJsonObject>& body, const QString& storeId,
                                            const QString& storeName, const QString& remoteAddress) override;

  bool isOpen() const { return open_; }
  bool isLocked() const { return locked_; }
  QString pairingCode() const { return code_; }
  QString pairingSecret() const { return secret_; }
  QDateTime codeExpiresAt() const { return codeExpiresAt_; }
  int wrongCodeCount() const { return wrongCodeCount_; }
  std::optional<PairRequest> pendingRequest() const;

 signals:
  void changed();

 private:
  int openings_ = 0;
  struct Pending {
    PairRequest request;
    std::shared_ptr<QPromise<PairDecision>> completer;
  };
  void startPairingCode();
  QDateTime now() const { return deps_.clock->nowLocal(); }

  PairingWindowDeps deps_;
  bool open_ = false;
  bool locked_ = false;
  QString code_;
  QString secret_;
  QDateTime codeExpiresAt_;
  QString previousCode_;
  QString previousSecret_;
  QDateTime previousValidUntil_;
  int wrongCodeCount_ = 0;
  std::optional<Pending> pending_;
  int requestCounter_ = 0;
  QTimer* rotation_ = nullptr;
};

}  // namespace pos
