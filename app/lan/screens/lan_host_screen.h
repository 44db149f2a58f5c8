#pragma once
// The store PC's network sharing page: the sharing switch, the pairing code
// and QR code with their countdown, the computer's addresses, the paired
// devices, and the owner's answer to each pair request. The screen keeps no
// copy of the host's state: it re-reads it every second and on each change.
// UI thread only.

#include <QDialog>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "data/entities/session_state.h"
#include "data/platform/clock.h"
#include "lan/lan_host.h"
#include "lan/lan_records.h"
#include "lan/pairing_window.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace pos {

class AppButton;

// What the wiring hands the LAN screens: the running host and its records.
struct LanHostAccess {
  QPointer<LanHost> host;
  std::shared_ptr<LanClient> records;
};

struct LanHostScreenEnv {
  QPointer<LanHost> host;
  std::shared_ptr<PairingWindow> pairing;
  std::shared_ptr<LanClient> records;
  std::shared_ptr<const Clock> clock;
  std::function<SessionState()> session;
  std::function<std::optional<QString>()> storeId;
  // Names of the connected networks Windows treats as public; empty elsewhere.
  std::function<QFuture<QStringList>()> findPublicNetworks;
  std::function<void()> back;
};

// Remaining whole seconds of a code, 0..30.
int pairingSecondsLeft(const QDateTime& expiresAt, const QDateTime& now);
// "Version 1.2" plus a warning when the device speaks another sync protocol.
QString deviceVersionText(const DeviceVersions& versions);
// "lastSeen: 2026-01-02 09:05", or "notSeenYet".
QString lastSeenText(const std::optional<QDateTime>& seen);
// The output lines of the public-network check; empty unless it exited with 0.
QStringList parsePublicNetworkNames(int exitCode, const QByteArray& output);
// Starts "powershell" off the UI thread; a missing program gives no names.
QFuture<QStringList> findPublicNetworksWithPowershell();

// The owner's answer to one pair request. Closes itself without an answer
// when the request is no longer the one waiting.
class PairRequestDialog : public QDialog {
  Q_OBJECT
 public:
  PairRequestDialog(const PairRequest& request, const QString& verification, std::shared_ptr<PairingWindow> pairing,
                    QWidget* parent = nullptr);
  int requestNumber() const { return request_.number; }
  // None when it closed without an answer.
  std::optional<PairDecision> decision() const { return decision_; }
  AppButton* allowButton() const { return allow_; }
  AppButton* denyButton() const { return deny_; }
  QCheckBox* replaceBox() const { return replace_; }
  QString bodyText() const;
  // Closes without an answer once the request stopped waiting.
  void checkStillPending();

 signals:
  void decided(int requestNumber, PairDecision decision);

 private:
  void answer(bool approved);

  PairRequest request_;
  std::shared_ptr<PairingWindow> pairing_;
  std::optional<PairDecision> decision_;
  AppButton* allow_ = nullptr;
  AppButton* deny_ = nullptr;
  QCheckBox* replace_ = nullptr;
  QLabel* body_ = nullptr;
  QLabel* hint_ = nullptr;
};

class LanHostScreen : public QWidget {
  Q_OBJECT
 public:
  explicit LanHostScreen(LanHostScreenEnv env, QWidget* parent = nullptr);
  ~LanHostScreen() override;

  bool ownerView() const { return owner_; }
  QCheckBox* sharingSwitch() const { return switch_; }
  // Every text the page shows now, in order (tests).
  QStringList texts() const;
  bool twoColumns() const;
  PairRequestDialog* openDialog() const { return dialog_; }
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildOwnerView(QVBoxLayout* page);
  void buildStatusCard(QVBoxLayout* left);
  void buildPairingPanel(QVBoxLayout* left);
  void buildNetworkCards(QVBoxLayout* right);
  void buildDevicesCard(QVBoxLayout* right);
  void onSwitch(bool on);
  void onHostChanged();
  void rebuildDevices();
  void revoke(const PairedDevice& device);
  void recheckPublicNetworks();
  QString deviceSubtitle(const PairedDevice& device) const;

  LanHostScreenEnv env_;
  bool owner_ = false;
  int openedAs_ = 0;  // the pairing window's opening this page made last
  bool busy_ = false;
  std::optional<QString> errorText_;
  std::optional<int> lastShownRequest_;
  QStringList publicNetworks_;
  QString devicesShown_;
  QTimer* refreshTimer_ = nullptr;
  QPointer<PairRequestDialog> dialog_;

  QBoxLayout* columns_ = nullptr;
  QCheckBox* switch_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  QLabel* statusTitle_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QWidget* pairingPanel_ = nullptr;
  QStackedWidget* pairingPages_ = nullptr;
  QLabel* qr_ = nullptr;
  QLabel* code_ = nullptr;
  QProgressBar* countdownBar_ = nullptr;
  QLabel* countdown_ = nullptr;
  QLabel* verification_ = nullptr;
  QLabel* expired_ = nullptr;
  QWidget* publicCard_ = nullptr;
  QLabel* publicHint_ = nullptr;
  QWidget* addressCard_ = nullptr;
  QLabel* addresses_ = nullptr;
  QLabel* discovery_ = nullptr;
  QWidget* firewall_ = nullptr;
  QVBoxLayout* devices_ = nullptr;
};

}  // namespace pos
