/*
 * Three ways of naming a computer end in one call. A search result, a typed address or a QR
 * payload is first resolved through fetchInfo or probeQrAddresses, and startPairing then hands
 * address, code and fingerprint to env_.link. busy_ is the shared gate: a step sets it before its
 * async call and must clear it before calling startPairing, which returns at once while it is set.
 * Callbacks hold a QPointer, as the screen may be gone when a future finishes. A renewed link
 * leaves through env_.back; a failure enables the controls for another try.
 */
#include "lan/screens/connect_computer_screen.h"
#include "data/platform/app_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "lan/lan_error.h"
#include "lan/pairing.h"
#include "lan/screens/lan_screen_parts.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/screens/auth_frame.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// Caps both code fields, and connectManual demands exactly this many characters before it asks the
// network.
constexpr int kCodeLength = 6;
constexpr int kPairingDialogWidth = 400;
constexpr int kCameraHeight = 280;

}  // namespace

PairingCodeDialog::PairingCodeDialog(const QString& title, const QString& verification, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("pairingCodeDialog"));
  setModal(true);
  setWindowTitle(title);
  auto* v = new QVBoxLayout(this);
  v->addWidget(makeLabel(title, FontSize::title, QFont::Bold));
  AppTextFieldOptions options;
  options.label = lanText("lanPairingCode");
  // Under the field, wrapped: as a placeholder the sentence is cut at the
  // width six digits need.
  options.help = lanText("lanCodeOnComputer");
  options.digitsOnly = true;
  options.maxLength = kCodeLength;
  options.autofocus = true;
  options.textDirection = Qt::LeftToRight;
  code_ = new AppTextField(options);
  v->addWidget(code_);
  if (!verification.isEmpty()) {
    auto* hint = makeLabel(lanText("lanVerifyCodeHint").replace(QStringLiteral("{code}"), verification));
    hint->setObjectName(QStringLiteral("verifyHint"));
    hint->setWordWrap(true);
    v->addWidget(hint);
  }
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* cancel = textButton(lanText("cancel"), activeTheme().scheme.primary);
  connect_ = filledButton(lanText("lanConnect"));
  actions->addWidget(cancel);
  actions->addWidget(connect_);
  v->addLayout(actions);
  connect(cancel, &AppButton::clicked, this, &QDialog::reject);
  connect(connect_, &AppButton::clicked, this, &QDialog::accept);
  // Submitting the field does the same as the button. Neither checks the code, so an accepted
  // dialog can hold an empty one; connectFound drops that case.
  connect(code_, &AppTextField::submitted, this, &QDialog::accept);
  // A width of its own, and the height its wrapped lines take at it.
  setFixedWidth(kPairingDialogWidth);
  adjustSize();
}

QString PairingCodeDialog::code() const { return code_->text().trimmed(); }

QString linkErrorText(const Error& error) {
  return failureSentence(error, "somethingWentWrongTryLater", QStringLiteral("LAN link"));
}

// The order of building matters: setMode at the end touches the tiles, the stacked pages, the
// error label and the three typed fields, so they must exist by then.
ConnectComputerScreen::ConnectComputerScreen(ConnectComputerEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("connectComputerScreen"));
  auto* column = new QWidget();
  auto* v = new QVBoxLayout(column);
  v->addWidget(env_.relink
                   ? new AuthCardHeader(icons::link, false, lanText("lanRelink"), lanText("lanRelinkSubtitle"))
                   : new AuthCardHeader(icons::desktop, false, lanText("linkToPc"), lanText("lanConnectSubtitle")));

  auto* tiles = new QHBoxLayout();
  const std::pair<const char*, Mode> choices[] = {
      {"lanAutoSearch", Mode::search}, {"lanManual", Mode::manual}, {"lanScanQr", Mode::qr}};
  for (const auto& [key, mode] : choices) {
    if (mode == Mode::qr && !env_.scanner) continue;  // no camera here
    auto* tile = new ChipButton(lanText(key));
    // The mode travels with the tile as an int property; setMode compares it to mark the chosen
    // tile and hasQrTile looks for the qr value.
    tile->setProperty("mode", static_cast<int>(mode));
    connect(tile, &ChipButton::clicked, this, [this, m = mode] {
      if (!busy_) setMode(m);
    });
    tiles_ << tile;
    tiles->addWidget(tile);
  }
  v->addLayout(tiles);

  // setMode picks pages by number, so this order is fixed: search 0, manual 1, QR 2.
  bodies_ = new QStackedWidget();
  bodies_->addWidget(buildSearchPage());
  bodies_->addWidget(buildManualPage());
  // Built even without a camera: setError, errorText and updateEnabled use the QR field and button
  // without a null check.
  bodies_->addWidget(buildQrPage());
  v->addWidget(bodies_);

  status_ = makeLabel(QString());
  status_->setObjectName(QStringLiteral("linkStatus"));
  status_->setWordWrap(true);
  status_->hide();
  v->addWidget(status_);
  error_ = roleLabel(QString(), QStringLiteral("error"));
  error_->setObjectName(QStringLiteral("linkError"));
  error_->setWordWrap(true);
  error_->hide();
  v->addWidget(error_);
  auto* wifi = roleLabel(lanText("lanSameWifiHint"), QStringLiteral("muted"));
  wifi->setWordWrap(true);
  v->addWidget(wifi);

  auto* page = new AuthCardLayout(column, makeAuthBackButton([this] { goBack(); }));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(page);
  setMode(Mode::search);
}

// A button that looks for the PC, and the PCs found under it.
QWidget* ConnectComputerScreen::buildSearchPage() {
  auto* search = new QWidget();
  auto* s = new QVBoxLayout(search);
  s->setContentsMargins(0, 0, 0, 0);
  searchButton_ = filledButton(lanText("lanStartSearch"), icons::search, ButtonSize::large);
  connect(searchButton_, &AppButton::clicked, this, &ConnectComputerScreen::startSearch);
  s->addWidget(searchButton_);
  found_ = new QVBoxLayout();
  s->addLayout(found_);
  return search;
}

// The PC's address, port and code typed by hand.
QWidget* ConnectComputerScreen::buildManualPage() {
  auto* manual = new QWidget();
  auto* m = new QVBoxLayout(manual);
  m->setContentsMargins(0, 0, 0, 0);
  AppTextFieldOptions addressOptions;
  addressOptions.label = lanText("lanIpAddress");
  addressOptions.hint = QStringLiteral("192.168.1.10");
  addressOptions.textDirection = Qt::LeftToRight;
  address_ = new AppTextField(addressOptions);
  AppTextFieldOptions portOptions;
  portOptions.label = lanText("lanPort");
  portOptions.text = QString::number(kLanDefaultPort);
  portOptions.digitsOnly = true;
  // Five digits are enough for 65535 but also admit 70000, so connectManual checks the range
  // again.
  portOptions.maxLength = 5;
  portOptions.textDirection = Qt::LeftToRight;
  port_ = new AppTextField(portOptions);
  AppTextFieldOptions codeOptions;
  codeOptions.label = lanText("lanPairingCode");
  codeOptions.digitsOnly = true;
  codeOptions.maxLength = kCodeLength;
  codeOptions.textDirection = Qt::LeftToRight;
  code_ = new AppTextField(codeOptions);
  m->addWidget(address_);
  m->addWidget(port_);
  m->addWidget(code_);
  connect_ = filledButton(lanText("lanConnect"), 0, ButtonSize::large);
  connect(connect_, &AppButton::clicked, this, &ConnectComputerScreen::connectManual);
  m->addWidget(connect_);
  return manual;
}

// What a scanner read, or the QR payload pasted by hand.
QWidget* ConnectComputerScreen::buildQrPage() {
  auto* qr = new QWidget();
  auto* q = new QVBoxLayout(qr);
  q->setContentsMargins(0, 0, 0, 0);
  auto* qrHint = makeLabel(lanText("lanQrHint"));
  qrHint->setWordWrap(true);
  qrHint->setAlignment(Qt::AlignCenter);
  q->addWidget(qrHint);
  cameraBox_ = new QVBoxLayout();
  q->addLayout(cameraBox_);
  AppTextFieldOptions qrOptions;
  qrOptions.label = lanText("lanScanQr");
  qrOptions.textDirection = Qt::LeftToRight;
  qrText_ = new AppTextField(qrOptions);
  q->addWidget(qrText_);
  qrConnect_ = filledButton(lanText("lanConnect"), 0, ButtonSize::large);
  connect(qrConnect_, &AppButton::clicked, this, &ConnectComputerScreen::connectQrText);
  q->addWidget(qrConnect_);
  return qr;
}

ConnectComputerScreen::~ConnectComputerScreen() {
  if (scanner_) scanner_->stop();
}

bool ConnectComputerScreen::hasQrTile() const {
  for (const ChipButton* tile : tiles_)
    if (tile->property("mode").toInt() == static_cast<int>(Mode::qr)) return true;
  return false;
}

// Switches the page and clears old errors and the QR latch. The scanner is made on the first visit
// to the QR mode and kept for later ones; if the factory gives null, the next visit asks again.
void ConnectComputerScreen::setMode(Mode mode) {
  mode_ = mode;
  qrHandled_ = false;
  if (mode == Mode::qr && !scanner_ && env_.scanner) {
    scanner_ = env_.scanner();
    if (scanner_) {
      // Connected before start(), so a code seen at once is not missed.
      connect(scanner_.get(), &BarcodeSource::detected, this, &ConnectComputerScreen::onQrDetected);
      if (scanner_->available()) {
        if (QWidget* preview = scanner_->takePreview()) {
          preview->setFixedHeight(kCameraHeight);
          cameraBox_->addWidget(preview);
        }
        scanner_->start();
      }
    }
  }
  for (ChipButton* tile : tiles_) tile->setChosen(tile->property("mode").toInt() == static_cast<int>(mode));
  bodies_->setCurrentIndex(mode == Mode::search ? 0 : mode == Mode::manual ? 1 : 2);
  setError(QString());
}

void ConnectComputerScreen::goBack() {
  if (busy_) return;
  if (env_.back) env_.back();
}

QString ConnectComputerScreen::statusText() const { return status_->isVisibleTo(this) ? status_->text() : QString(); }
QString ConnectComputerScreen::errorText() const {
  if (error_->isVisibleTo(this)) return error_->text();
  // Fields on a page that is not current count as hidden, so their messages are not reported.
  // port_ is absent because nothing here gives it an error.
  for (const AppTextField* field : {address_, code_, qrText_})
    if (field->isVisibleTo(this) && !field->errorText().isEmpty()) return field->errorText();
  return QString();
}

void ConnectComputerScreen::setStatus(const QString& status) {
  status_->setText(status);
  status_->setVisible(!status.isEmpty());
}

// A text replaces the shared error and leaves the field messages alone, while an empty string
// clears both. To put a message under a field, call this with an empty string first, as
// connectManual does; the other order would wipe the message.
void ConnectComputerScreen::setError(const QString& error) {
  error_->setText(error);
  error_->setVisible(!error.isEmpty());
  // A new attempt or page: the typed fields' messages go too.
  if (error.isEmpty())
    for (AppTextField* field : {address_, code_, qrText_}) field->clearError();
}

// Derives the controls' state from busy_ and searching_, so call it after changing either. A
// running search blocks its own button alone; the other ways to connect remain usable meanwhile.
void ConnectComputerScreen::updateEnabled() {
  for (ChipButton* tile : tiles_) tile->setEnabled(!busy_);
  searchButton_->setEnabled(!busy_ && !searching_);
  connect_->setEnabled(!busy_);
  qrConnect_->setEnabled(!busy_);
}

void ConnectComputerScreen::fail(const Error& error) {
  busy_ = false;
  setStatus(QString());
  setError(linkErrorText(error));
  updateEnabled();
}

// searching_ is kept apart from busy_ so that a typed address or a QR code can be used while the
// search runs.
void ConnectComputerScreen::startSearch() {
  if (busy_ || searching_ || !env_.search) return;
  searching_ = true;
  setError(QString());
  searchButton_->setText(lanText("lanSearching"));
  updateEnabled();
  QPointer<ConnectComputerScreen> self(this);
  thenWhileAlive(env_.search(), this, [self](const QList<DiscoveredHost>& hosts) {
    if (!self) return;
    self->searching_ = false;
    self->searchButton_->setText(lanText("lanStartSearch"));
    self->showFound(hosts);
    self->updateEnabled();
  });
}

// Replaces the earlier results, so a second search does not double the tiles.
void ConnectComputerScreen::showFound(const QList<DiscoveredHost>& hosts) {
  clearLanLayout(found_);
  if (hosts.isEmpty()) {
    auto* none = makeLabel(lanText("lanNothingFound"));
    none->setAlignment(Qt::AlignCenter);
    found_->addWidget(none);
    return;
  }
  for (const DiscoveredHost& host : hosts) {
    const QString name = host.storeName && !host.storeName->isEmpty() ? *host.storeName : lanText("unnamedStore");
    auto* tile = outlinedButton(
        name + QStringLiteral("  ") + host.deviceName.value_or(QString()) + QStringLiteral("  ") + host.address,
        icons::store);
    // host is captured by value: the list belongs to the caller and the tile can be clicked long
    // after it is gone.
    connect(tile, &AppButton::clicked, this, [this, host] { connectFound(host); });
    found_->addWidget(tile);
  }
}

void ConnectComputerScreen::connectManual() {
  if (busy_) return;
  const QString address = address_->text().trimmed();
  bool ok = false;
  int port = port_->text().trimmed().toInt(&ok);
  // A port that can't be used is replaced instead of refused: an empty field, 0 or 70000 becomes
  // kLanDefaultPort, while 65535 is kept.
  if (!ok || port <= 0 || port > 65535) port = kLanDefaultPort;
  const QString code = code_->text().trimmed();
  // The message shows under the first field that is wrong.
  AppTextField* wrong = address.isEmpty() ? address_ : code.size() != kCodeLength ? code_ : nullptr;
  // With an empty address and a short code, the address alone is marked; the code is looked at on
  // the next try.
  if (wrong) {
    setError(QString());
    wrong->setError(lanText("lanFillAddressAndCode"));
    return;
  }
  busy_ = true;
  setError(QString());
  setStatus(lanText("lanConnecting"));
  updateEnabled();
  QPointer<ConnectComputerScreen> self(this);
  thenWhileAlive(env_.fetchInfo(address, port), this, [self, address, code, port](const Result<DiscoveredHost>& info) {
    if (!self) return;
    if (info.isFailure()) return self->fail(info.error());
    // Cleared for a moment because startPairing refuses to run while it is set; it sets the flag
    // again itself.
    self->busy_ = false;
    self->startPairing(address, true, code, info.data().fingerprint.value_or(QString()), port);
  });
}

void ConnectComputerScreen::connectQrText() {
  if (busy_) return;
  const auto payload = parseQrLinkPayload(qrText_->text().trimmed());
  if (!payload) {
    setError(QString());
    qrText_->setError(lanText("lanQrHint"));
    return;
  }
  connectQrPayload(*payload);
}

// A scanner can report the same code frame after frame, so qrHandled_ lets one payload through. A
// failed attempt or setMode resets it; after a successful link it stays set, and a code still in
// view does not start another.
void ConnectComputerScreen::onQrDetected(const QStringList& codes) {
  if (qrHandled_ || busy_) return;
  for (const QString& code : codes) {
    if (const auto payload = parseQrLinkPayload(code)) {
      qrHandled_ = true;
      connectQrPayload(*payload);
      return;
    }
  }
}

// Pairs in two stages: fetch the computer's info, then ask for the code in a dialog. busy_ covers
// the fetch alone and is released before the dialog opens, since cancelling the dialog calls
// nothing here that could release it later.
void ConnectComputerScreen::connectFound(const DiscoveredHost& host) {
  if (busy_ || !env_.fetchInfo) return;
  busy_ = true;
  setError(QString());
  setStatus(lanText("lanConnecting"));
  updateEnabled();
  QPointer<ConnectComputerScreen> self(this);
  thenWhileAlive(env_.fetchInfo(host.address, host.port), this, [self](const Result<DiscoveredHost>& fetched) {
    if (!self) return;
    if (fetched.isFailure()) return self->fail(fetched.error());
    self->busy_ = false;
    self->setStatus(QString());
    self->updateEnabled();
    const DiscoveredHost info = fetched.data();
    QString title = info.storeName.value_or(QString());
    if (title.isEmpty()) title = info.deviceName.value_or(QString());
    if (title.isEmpty()) title = info.address;
    const QString fingerprint = info.fingerprint.value_or(QString());
    auto* dialog = new PairingCodeDialog(title, verificationCode(fingerprint), self);
    // The dialog frees itself on closing, and codeDialog_, a QPointer, then turns null. The
    // deletion is deferred, so the accepted handler can still read code().
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    self->codeDialog_ = dialog;
    connect(dialog, &QDialog::accepted, self, [self, dialog, info, fingerprint] {
      const QString code = dialog->code();
      if (self && !code.isEmpty()) self->startPairing(info.address, true, code, fingerprint, info.port);
    });
    dialog->open();
  });
}

// The fingerprint in the QR code decides how much the user must compare. When present it is given
// to the probe and used for pairing, and no verification code is shown. When absent, the one the
// probe reports is used, if there is one, and its code is shown.
void ConnectComputerScreen::connectQrPayload(const QrLinkPayload& qr) {
  if (busy_) return;
  const std::optional<QrLinkPayload> payload = qr;
  busy_ = true;
  setError(QString());
  setStatus(lanText("lanConnecting"));
  updateEnabled();
  const std::optional<QString> expected =
      payload->fingerprint.isEmpty() ? std::nullopt : std::optional<QString>(payload->fingerprint);
  QPointer<ConnectComputerScreen> self(this);
  thenWhileAlive(env_.probeQrAddresses(payload->addresses, payload->port, expected), this,
                 [self, p = *payload, expected](const Result<DiscoveredHost>& info) {
                   if (!self) return;
                   if (info.isFailure()) {
                     self->qrHandled_ = false;
                     return self->fail(info.error());
                   }
                   self->busy_ = false;
                   const QString fingerprint = expected ? *expected : info.data().fingerprint.value_or(QString());
                   // Pairs at the address the probe came back with, not with the list from the QR
                   // code. This is the one path that passes a secret.
                   self->startPairing(info.data().address, !expected, p.code, fingerprint, info.data().port, p.secret);
                 });
}

// The last step of all three ways. When asked to and when a fingerprint is known, the waiting
// status gets a second line with the code to compare. Must be entered with busy_ false, otherwise
// it returns without a message.
void ConnectComputerScreen::startPairing(const QString& address, bool showVerification, const QString& code,
                                         const QString& fingerprint, int port, const QString& secret) {
  if (busy_ || !env_.link) return;
  busy_ = true;
  setError(QString());
  QString status = lanText("lanWaitingApproval");
  if (showVerification && !fingerprint.isEmpty())
    status += QLatin1Char('\n') +
              lanText("lanVerifyCodeHint").replace(QStringLiteral("{code}"), verificationCode(fingerprint));
  setStatus(status);
  updateEnabled();
  QPointer<ConnectComputerScreen> self(this);
  thenWhileAlive(env_.link(address, code, fingerprint, port, secret), this, [self](const Result<Unit>& linked) {
    if (!self) return;
    if (linked.isSuccess() && self->env_.relink) {
      // afterRelink comes before back, as back may take this screen down. busy_ is cleared before
      // that too, and nothing is touched after the call.
      if (self->env_.afterRelink) self->env_.afterRelink();
      self->busy_ = false;
      if (self->env_.back) self->env_.back();
      return;
    }
    self->busy_ = false;
    self->setStatus(QString());
    if (linked.isFailure()) {
      self->setError(linkErrorText(linked.error()));
      self->qrHandled_ = false;
    }
    self->updateEnabled();
    // A new link: the session is now linked and the router leaves this page.
  });
}

}  // namespace pos
