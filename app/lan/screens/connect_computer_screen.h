#pragma once
// Linking a phone or PC to the store's computer (or renewing the link): find
// the computer by a network search, a typed address or the text of its QR
// code, then wait while its owner answers, comparing the verification code.
// UI thread only; nothing here waits on the event loop.

#include <QDialog>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "catalog/screens/barcode_source.h"
#include "data/result.h"
#include "lan/lan_records.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace pos {

class AppButton;
class AppTextField;
class ChipButton;
struct QrLinkPayload;

struct ConnectComputerEnv {
  bool relink = false;
  std::function<QFuture<QList<DiscoveredHost>>()> search;
  std::function<QFuture<Result<DiscoveredHost>>(const QString& address, int port)> fetchInfo;
  std::function<QFuture<Result<DiscoveredHost>>(const QStringList& addresses, int port,
                                                const std::optional<QString>& fingerprint)>
      probeQrAddresses;
  // linkNew or relink: address, code, expected fingerprint, port, secret.
  std::function<QFuture<Result<Unit>>(const QString&, const QString&, const QString&, int, const QString&)> link;
  std::function<void()> afterRelink;  // a sync now, the "done" message
  std::function<void()> back;
  // The camera scanner of the QR mode; none: no camera, no QR tile.
  BarcodeSourceFactory scanner;
};

// The code shown on the found computer: the title names the computer, the
// verification code (when known) sits under the field. decided(code) on
// "lanConnect", nothing on "cancel".
class PairingCodeDialog : public QDialog {
  Q_OBJECT
 public:
  PairingCodeDialog(const QString& title, const QString& verification, QWidget* parent = nullptr);
  AppTextField* codeField() const { return code_; }
  AppButton* connectButton() const { return connect_; }
  QString code() const;

 private:
  AppTextField* code_ = nullptr;
  AppButton* connect_ = nullptr;
};

// The sentence of a failed attempt: its kind's (LAN, database, ...), else the
// general one; the error's own text goes to the log.
QString linkErrorText(const Error& error);

class ConnectComputerScreen : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { search, manual, qr };
  explicit ConnectComputerScreen(ConnectComputerEnv env, QWidget* parent = nullptr);

  void setMode(Mode mode);
  Mode mode() const { return mode_; }
  bool isBusy() const { return busy_; }
  ~ConnectComputerScreen() override;
  void goBack();
  void connectManual();
  // A found computer: its info, then the code dialog, then pairing.
  void connectFound(const DiscoveredHost& host);
  // Codes the scanner read in one frame; the first link payload is used.
  void onQrDetected(const QStringList& codes);
  bool hasQrTile() const;
  PairingCodeDialog* codeDialog() const { return codeDialog_; }
  void connectQrText();
  void connectQrPayload(const QrLinkPayload& payload);
  void startSearch();

  AppTextField* addressField() const { return address_; }
  AppTextField* portField() const { return port_; }
  AppTextField* codeField() const { return code_; }
  AppTextField* qrField() const { return qrText_; }
  AppButton* connectButton() const { return connect_; }
  QString statusText() const;
  // The link's error, else the message under a shown field; empty when none.
  QString errorText() const;

 private:
  QWidget* buildSearchPage();
  QWidget* buildManualPage();
  QWidget* buildQrPage();
  void startPairing(const QString& address, bool showVerification, const QString& code, const QString& fingerprint,
                    int port, const QString& secret = {});
  void fail(const Error& error);
  void setStatus(const QString& status);
  void setError(const QString& error);
  void showFound(const QList<DiscoveredHost>& hosts);
  void updateEnabled();

  ConnectComputerEnv env_;
  Mode mode_ = Mode::search;
  bool busy_ = false;
  bool searching_ = false;
  QList<ChipButton*> tiles_;
  QStackedWidget* bodies_ = nullptr;
  AppButton* searchButton_ = nullptr;
  QVBoxLayout* found_ = nullptr;
  AppTextField* address_ = nullptr;
  AppTextField* port_ = nullptr;
  AppTextField* code_ = nullptr;
  AppTextField* qrText_ = nullptr;
  AppButton* connect_ = nullptr;
  AppButton* qrConnect_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* error_ = nullptr;
  QVBoxLayout* cameraBox_ = nullptr;
  std::unique_ptr<BarcodeSource> scanner_;
  bool qrHandled_ = false;
  QPointer<PairingCodeDialog> codeDialog_;
};

}  // namespace pos
