/*
 * Draws the owner's page for switching local-network sharing on and off, showing a pairing code
 * and QR, and listing paired devices to revoke, plus the dialog that asks whether a device may
 * pair. LanHost, PairingWindow and the stored records hold the truth; refresh() copies it into the
 * widgets once a second, on their changed signals and after the page's own actions. A new request
 * reaches onHostChanged(), which opens a PairRequestDialog, and the answer goes back to the
 * PairingWindow under the request's number. Slow work ends in callbacks that first check that the
 * page still exists.
 */
#include "lan/screens/lan_host_screen.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPromise>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "data/platform/app_context.h"
#include "lan/pairing.h"
#include "lan/screens/lan_screen_parts.h"
#include "sales/screens/transaction_receipt_view.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/bidi_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "shell/widgets/toggle_switch.h"

namespace pos {
namespace {

// Both the ceiling of pairingSecondsLeft and the top of the countdown bar's range, so a full bar
// and the highest number agree.
constexpr int kCodeLifeSeconds = 30;
constexpr int kQrSide = 190;
// White border on each side of the QR image: the label measures 190 + 2 * 12 = 214 pixels a side.
constexpr int kQrMargin = 12;
constexpr int kTwoColumnWidth = 860;
constexpr int kColumnGap = 16;
constexpr int kDialogBodyWidth = 380;

// Starts with a space so that it can be appended straight to a finished sentence.
QString warningSuffix(const char* key) { return QStringLiteral(" \u26A0\uFE0F ") + lanText(key); }

// For codes and addresses: the fixed direction keeps their parts in order in a right-to-left
// interface, and the text can be selected with the mouse for copying.
QLabel* ltrLabel(const QString& text, FontSize size, QFont::Weight weight, QWidget* parent = nullptr) {
  auto* l = makeLabel(text, size, weight, {}, parent);
  l->setLayoutDirection(Qt::LeftToRight);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

// An icon beside a wrapping text.
QWidget* iconRow(char16_t glyph, QLabel* text, const QColor& color = {}) {
  auto* row = new QWidget();
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  // An invalid colour, the default argument, means the theme's muted one. Top alignment keeps the
  // icon beside the first line when the text wraps.
  h->addWidget(iconLabel(glyph, metrics::kIconRegular, color.isValid() ? color : activeTheme().scheme.onSurfaceVariant),
               0, Qt::AlignTop);
  text->setWordWrap(true);
  h->addWidget(text, 1);
  return row;
}

// "Could not start sharing." and, when the failure has one, the sentence of
// its kind (the ports taken, the certificate unreadable); its text is logged.
QString hostStartFailedText(const Error& error) {
  const QString why = failureSentenceKeyOr(error, "", QStringLiteral("LAN host start"));
  QString text = lanText("lanHostStartFailed");
  if (!why.isEmpty()) text += QLatin1Char('\n') + translate(why);
  return text;
}

}  // namespace

// Whole seconds until the code expires, rounded up so that 0 appears only once the time is
// reached: 1 ms left gives 1, 29001 ms gives 30. A past expiry or an invalid time gives 0, and a
// clock that was set back cannot show more than 30.
int pairingSecondsLeft(const QDateTime& expiresAt, const QDateTime& now) {
  if (!expiresAt.isValid() || !now.isValid()) return 0;
  const qint64 ms = now.msecsTo(expiresAt);
  const qint64 seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
  return static_cast<int>(std::clamp<qint64>(seconds, 0, kCodeLifeSeconds));
}

// A device that reported no app version gets the "old" wording instead of a number. The sync
// version is judged separately, so either wording can carry a warning; equal sync versions add
// none.
QString deviceVersionText(const DeviceVersions& versions) {
  QString text = versions.appVersion.isEmpty()
                     ? lanText("lanDeviceVersionOld")
                     : lanText("lanDeviceVersion").replace(QStringLiteral("{version}"), versions.appVersion);
  if (versions.syncVersion < LanHost::kSyncVersion)
    text += warningSuffix("lanDeviceNeedsUpdate");
  else if (versions.syncVersion > LanHost::kSyncVersion)
    text += warningSuffix("lanDeviceNewerThanComputer");
  return text;
}

// A missing time and an invalid one both read as "not seen yet"; a real one is converted to the
// computer's local time.
QString lastSeenText(const std::optional<QDateTime>& seen) {
  if (!seen || !seen->isValid()) return lanText("notSeenYet");
  return lanText("lastSeen") + colonAfterLabel() + seen->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Expects one network name per line. Trimming also removes the carriage return of Windows line
// ends, and blank lines are dropped: "Home\r\n\r\nCafe\r\n" gives "Home" and "Cafe". A non-zero
// exit code discards the output.
QStringList parsePublicNetworkNames(int exitCode, const QByteArray& output) {
  if (exitCode != 0) return {};
  QStringList names;
  for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
    const QString name = line.trimmed();
    if (!name.isEmpty()) names << name;
  }
  return names;
}

// Started from the UI thread and answered through the process's signals: no
// thread waits for it. A missing program or ten silent seconds give no names.
QFuture<QStringList> findPublicNetworksWithPowershell() {
  // Shared because QPromise cannot be copied, while the three handlers below each hold a copy of
  // the answer lambda.
  auto promise = std::make_shared<QPromise<QStringList>>();
  promise->start();
  // The process is not a child of the page, so leaving the page does not destroy it in mid-run.
  auto* process = new QProcess(appContinuationContext());
  auto answer = [promise, process](const QStringList& names) {
    // The first answer wins. One run can report several times: a crash raises errorOccurred and
    // then finished, and so can the kill after the timeout.
    if (promise->future().isFinished()) return;
    promise->addResult(names);
    promise->finish();
    // Deleted later because this runs inside the process's own signal handlers.
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::errorOccurred, process, [answer](QProcess::ProcessError) { answer({}); });
  QObject::connect(process, &QProcess::finished, process, [answer, process](int exitCode, QProcess::ExitStatus status) {
    // After a crash the exit code means nothing, so the output is read only after a normal exit.
    answer(status == QProcess::NormalExit ? parsePublicNetworkNames(exitCode, process->readAllStandardOutput())
                                          : QStringList());
  });
  // With the process as context, the timer lapses by itself once an earlier answer has deleted the
  // process.
  QTimer::singleShot(10000, process, [answer, process] {
    process->kill();
    answer({});
  });
  // The script switches its output to UTF-8 because parsePublicNetworkNames decodes it as such;
  // names outside ASCII would be garbled otherwise. NonInteractive keeps PowerShell from waiting
  // at a prompt nobody sees.
  process->start(QStringLiteral("powershell"),
                 {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                  QStringLiteral("[Console]::OutputEncoding = [Text.Encoding]::UTF8; Get-NetConnectionProfile | "
                                 "Where-Object NetworkCategory -eq 'Public' | ForEach-Object { $_.Name }")});
  return promise->future();
}

// ---- PairRequestDialog ----

PairRequestDialog::PairRequestDialog(const PairRequest& request, const QString& verification,
                                     std::shared_ptr<PairingWindow> pairing, QWidget* parent)
    : QDialog(parent), request_(request), pairing_(std::move(pairing)) {
  // hint_ and replace_ are created only when the request calls for them, so the methods below test
  // both before use.
  setObjectName(QStringLiteral("pairRequestDialog"));
  setModal(true);
  setWindowTitle(lanText("lanPairRequestTitle"));
  auto* v = new QVBoxLayout(this);
  auto* head = new QHBoxLayout();
  head->addWidget(iconLabel(icons::desktop, metrics::kIconLarge, activeTheme().scheme.primary));
  head->addWidget(makeLabel(lanText("lanPairRequestTitle"), FontSize::title, QFont::Bold), 1);
  v->addLayout(head);
  QString device = request.deviceName;
  if (!request.remoteAddress.isEmpty()) device += QStringLiteral(" (") + request.remoteAddress + QLatin1Char(')');
  // "Pixel 7 (192.168.1.20)" keeps its brackets around its own words in an
  // Arabic sentence; the quotes around it stay the sentence's.
  if (QGuiApplication::isRightToLeft()) device = keepLeftToRightRuns(device);
  body_ = makeLabel(lanText("lanPairRequestBody").replace(QStringLiteral("{device}"), device));
  body_->setWordWrap(true);
  body_->setFixedWidth(kDialogBodyWidth);
  v->addWidget(body_);
  // The caller derives this code from the host's fingerprint, as refresh() does for the pairing
  // panel, so the dialog and the page show the same one.
  if (!verification.isEmpty()) {
    hint_ = makeLabel(lanText("lanApproveVerifyHint").replace(QStringLiteral("{code}"), verification), FontSize::body,
                      QFont::Bold);
    hint_->setWordWrap(true);
    hint_->setFixedWidth(kDialogBodyWidth);
    v->addWidget(hint_);
  }
  // Ticked from the start: a plain Allow also asks for the older devices of the same name to be
  // replaced, and the user must untick it to keep them.
  if (request.sameNameCount > 0) {
    replace_ = new QCheckBox(
        lanText("lanReplaceSameName").replace(QStringLiteral("{count}"), QString::number(request.sameNameCount)));
    replace_->setChecked(true);
    v->addWidget(replace_);
    auto* sub = roleLabel(lanText("lanReplaceSameNameHint"), QStringLiteral("muted"));
    sub->setWordWrap(true);
    sub->setFixedWidth(kDialogBodyWidth);
    v->addWidget(sub);
  }
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  deny_ = textButton(lanText("lanDeny"), activeTheme().scheme.error);
  allow_ = filledButton(lanText("lanAllow"));
  actions->addWidget(deny_);
  actions->addWidget(allow_);
  v->addLayout(actions);
  connect(allow_, &AppButton::clicked, this, [this] { answer(true); });
  connect(deny_, &AppButton::clicked, this, [this] { answer(false); });
  // The request can end without a click here, so the dialog watches the pairing window and closes
  // itself when its request is gone.
  if (pairing_) connect(pairing_.get(), &PairingWindow::changed, this, &PairRequestDialog::checkStillPending);
}

QString PairRequestDialog::bodyText() const {
  return body_->text() + (hint_ ? QLatin1Char('\n') + hint_->text() : QString());
}

// Takes one decision per dialog; later calls do nothing. A refusal never carries the replace flag,
// even with the box still ticked.
void PairRequestDialog::answer(bool approved) {
  if (decision_) return;
  // Stored before the signal and accept(), so that a checkStillPending() set off by either finds
  // the dialog decided and does not reject it.
  decision_ = PairDecision{approved, approved && replace_ && replace_->isChecked()};
  emit decided(request_.number, *decision_);
  accept();
}

// Closes an undecided dialog whose request is no longer the pending one, either because none is
// left or because another number took its place. Without a pairing window, nothing counts as
// pending.
void PairRequestDialog::checkStillPending() {
  if (decision_) return;
  const auto pending = pairing_ ? pairing_->pendingRequest() : std::nullopt;
  if (pending && pending->number == request_.number) return;
  // Put off to the next turn of the event loop, because this runs inside the changed signal or the
  // page's refresh(). The user may answer in between, hence the second test.
  QTimer::singleShot(0, this, [this] {
    if (!decision_) reject();
  });
}

// ---- LanHostScreen ----

LanHostScreen::LanHostScreen(LanHostScreenEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("lanHostScreen"));
  // Without a session callback the state is a default one, and the owner test below decides on
  // that.
  const SessionState state = env_.session ? env_.session() : SessionState{};
  // Includes the three services as well as the role: where owner_ is true, host, pairing and
  // records were all present at construction, and the builders and refresh() rely on that.
  owner_ = state.mode == AppMode::standalone && state.localUser && state.localUser->role == LocalUserRole::owner &&
           env_.host && env_.pairing && env_.records;
  auto* page = new QVBoxLayout(this);
  pageTitleRow(page, lanText("lanSharing"), env_.back, this);
  // Anyone else gets a single sentence. No timer, connections or cards are made, so columns_ stays
  // unset and resizeEvent, refresh and the destructor must each check before going on.
  if (!owner_) {
    auto* only = makeLabel(lanText("lanHostOwnerOnly"), FontSize::subtitle);
    only->setObjectName(QStringLiteral("ownerOnly"));
    only->setWordWrap(true);
    only->setAlignment(Qt::AlignCenter);
    page->addWidget(only, 1);
    return;
  }
  buildOwnerView(page);

  // The countdown and the last-seen times change without any signal, so the page also redraws
  // itself every second.
  refreshTimer_ = new QTimer(this);
  refreshTimer_->setInterval(1000);
  connect(refreshTimer_, &QTimer::timeout, this, &LanHostScreen::refresh);
  refreshTimer_->start();
  connect(env_.host, &LanHost::changed, this, &LanHostScreen::onHostChanged);
  connect(env_.pairing.get(), &PairingWindow::changed, this, &LanHostScreen::onHostChanged);
  // After the first frame: the window opens even while sharing is off.
  QTimer::singleShot(0, this, [this] {
    // The number identifies this opening; the destructor hands it back so that it closes this
    // opening and not a later one.
    openedAs_ = env_.pairing->openPairingWindow();
    recheckPublicNetworks();
    refresh();
  });
  // Fills the labels at once; the delayed block above runs only when control returns to the event
  // loop.
  refresh();
}

LanHostScreen::~LanHostScreen() {
  if (!owner_) return;
  if (refreshTimer_) refreshTimer_->stop();
  // From here on, the pairing window's signals must not call into a page that is being torn down.
  disconnect(env_.pairing.get(), nullptr, this, nullptr);
  // A pending request is refused and later attempts hear the window is closed.
  std::shared_ptr<PairingWindow> pairing = env_.pairing;
  // Copied out because the page no longer exists when the delayed call runs; the captured shared
  // pointer keeps the pairing window alive until then.
  const int opening = openedAs_;
  QTimer::singleShot(0, pairing.get(), [pairing, opening] { pairing->closeIfStillOpenedAs(opening); });
}

void LanHostScreen::buildOwnerView(QVBoxLayout* page) {
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget();
  // Starts stacked; resizeEvent later flips the direction of this same layout, so no widget has to
  // move to another parent.
  columns_ = new QBoxLayout(QBoxLayout::TopToBottom, content);
  columns_->setSpacing(kColumnGap);
  auto* left = new QVBoxLayout();
  auto* right = new QVBoxLayout();
  columns_->addLayout(left, 1);
  columns_->addLayout(right, 1);
  scroll->setWidget(content);
  page->addWidget(scroll, 1);

  buildStatusCard(left);
  buildPairingPanel(left);
  // The stretch takes up the spare height, so the cards stay at the top when the other column is
  // taller.
  left->addStretch(1);
  buildNetworkCards(right);
  buildDevicesCard(right);
  right->addStretch(1);
}

// The sharing switch with its state, and the line that says why it failed.
void LanHostScreen::buildStatusCard(QVBoxLayout* left) {
  const ColorScheme& scheme = activeTheme().scheme;
  auto* status = new SectionCard();
  auto* statusRow = new QHBoxLayout();
  statusIcon_ = iconLabel(icons::wifiOff, metrics::kIconLarge, scheme.primary);
  statusRow->addWidget(statusIcon_);
  auto* titles = new QVBoxLayout();
  statusTitle_ = makeLabel(QString(), FontSize::subtitle, QFont::Bold);
  titles->addWidget(statusTitle_);
  auto* description = roleLabel(lanText("lanHostDescription"), QStringLiteral("muted"));
  description->setWordWrap(true);
  titles->addWidget(description);
  statusRow->addLayout(titles, 1);
  switch_ = new ToggleSwitch();
  switch_->setObjectName(QStringLiteral("sharingSwitch"));
  statusRow->addWidget(switch_, 0, Qt::AlignVCenter);
  status->body()->addLayout(statusRow);
  left->addWidget(status);
  // Uses clicked, not toggled: refresh() sets the switch from code, and that must not start or
  // stop the host.
  connect(switch_, &QCheckBox::clicked, this, &LanHostScreen::onSwitch);

  // 2. Status line.
  statusLine_ = roleLabel(QString(), QStringLiteral("error"));
  statusLine_->setObjectName(QStringLiteral("statusLine"));
  statusLine_->setWordWrap(true);
  left->addWidget(statusLine_);
}

// The code a device types (or the QR it scans), or the closed window's page.
void LanHostScreen::buildPairingPanel(QVBoxLayout* left) {
  const ColorScheme& scheme = activeTheme().scheme;
  auto* panel = new SectionCard();
  pairingPanel_ = panel;
  // The order of the pages matters: refresh() selects index 0 for the live code and index 1 for
  // the closed window.
  pairingPages_ = new QStackedWidget();
  auto* active = new QWidget();
  auto* a = new QVBoxLayout(active);
  auto* scan = makeLabel(lanText("lanScanFromPhone"));
  scan->setWordWrap(true);
  scan->setAlignment(Qt::AlignCenter);
  a->addWidget(scan);
  qr_ = new QLabel();
  qr_->setObjectName(QStringLiteral("pairingQr"));
  qr_->setFixedSize(kQrSide + 2 * kQrMargin, kQrSide + 2 * kQrMargin);
  qr_->setAlignment(Qt::AlignCenter);
  qr_->setAutoFillBackground(true);
  // White in every theme, because scanners need a light border around the dark modules.
  QPalette white = qr_->palette();
  white.setColor(QPalette::Window, Qt::white);
  qr_->setPalette(white);
  a->addWidget(qr_, 0, Qt::AlignHCenter);
  auto* codeLabel = roleLabel(lanText("lanPairingCode"), QStringLiteral("muted"));
  codeLabel->setAlignment(Qt::AlignCenter);
  a->addWidget(codeLabel);
  code_ = ltrLabel(QString(), FontSize::displayMedium, QFont::Bold);
  code_->setObjectName(QStringLiteral("pairingCode"));
  code_->setAlignment(Qt::AlignCenter);
  QFont spaced = code_->font();
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  code_->setFont(spaced);
  a->addWidget(code_);
  countdownBar_ = new QProgressBar();
  countdownBar_->setRange(0, kCodeLifeSeconds);
  countdownBar_->setTextVisible(false);
  countdownBar_->setFixedWidth(kQrSide);
  // Keeps the bar filling from the same side in right-to-left languages.
  countdownBar_->setLayoutDirection(Qt::LeftToRight);
  a->addWidget(countdownBar_, 0, Qt::AlignHCenter);
  countdown_ = roleLabel(QString(), QStringLiteral("muted"));
  countdown_->setObjectName(QStringLiteral("countdown"));
  countdown_->setAlignment(Qt::AlignCenter);
  a->addWidget(countdown_);
  verification_ = ltrLabel(QString(), FontSize::body, QFont::Bold);
  verification_->setObjectName(QStringLiteral("verificationCode"));
  verification_->setAlignment(Qt::AlignCenter);
  a->addWidget(verification_);
  auto* onlyHere = makeLabel(lanText("lanPairingOnlyHere"), FontSize::caption);
  onlyHere->setAlignment(Qt::AlignCenter);
  onlyHere->setWordWrap(true);
  a->addWidget(onlyHere);
  pairingPages_->addWidget(active);
  auto* closed = new QWidget();
  auto* c = new QVBoxLayout(closed);
  c->addWidget(iconLabel(icons::info, metrics::kIconLarge, scheme.onSurfaceVariant), 0, Qt::AlignHCenter);
  expired_ = makeLabel(QString());
  expired_->setWordWrap(true);
  expired_->setAlignment(Qt::AlignCenter);
  c->addWidget(expired_);
  auto* newCode = outlinedButton(lanText("lanNewCode"), icons::refresh);
  newCode->setObjectName(QStringLiteral("newCode"));
  c->addWidget(newCode, 0, Qt::AlignHCenter);
  // A new opening has a new number, so it must replace the stored one, or the destructor would ask
  // to close an opening that has passed.
  connect(newCode, &AppButton::clicked, this, [this] { openedAs_ = env_.pairing->openPairingWindow(); });
  pairingPages_->addWidget(closed);
  panel->body()->addWidget(pairingPages_);
  left->addWidget(panel);
}

// What a device needs to reach this computer: the public-network warning, the
// addresses to type and the firewall hint.
void LanHostScreen::buildNetworkCards(QVBoxLayout* right) {
  const ColorScheme& scheme = activeTheme().scheme;
  // Public network.
  auto* publicCard = new SectionCard();
  // Shown by refresh() only while sharing runs and the last check found at least one public
  // network.
  publicCard_ = publicCard;
  publicCard->body()->addWidget(
      iconRow(icons::language, makeLabel(lanText("lanPublicNetworkTitle"), FontSize::body, QFont::Bold), scheme.error));
  publicHint_ = makeLabel(QString());
  publicHint_->setWordWrap(true);
  publicCard->body()->addWidget(publicHint_);
  auto* publicActions = new QHBoxLayout();
  auto* recheck = outlinedButton(lanText("lanPublicNetworkRecheck"), icons::refresh, ButtonSize::compact);
  publicActions->addWidget(recheck);
  publicActions->addStretch(1);
  publicCard->body()->addLayout(publicActions);
  // The check otherwise runs only when the page opens, so a user who has changed the network type
  // needs this to update the warning.
  connect(recheck, &AppButton::clicked, this, &LanHostScreen::recheckPublicNetworks);
  right->addWidget(publicCard);

  // Addresses.
  auto* addressCard = new SectionCard(lanText("lanManualAddress"));
  addressCard_ = addressCard;
  addresses_ = ltrLabel(QString(), FontSize::subtitle, QFont::Bold);
  addresses_->setObjectName(QStringLiteral("addresses"));
  addresses_->setWordWrap(true);
  addressCard->body()->addWidget(addresses_);
  discovery_ = makeLabel(QString());
  discovery_->setWordWrap(true);
  addressCard->body()->addWidget(discovery_);
  right->addWidget(addressCard);

  // Firewall.
  firewall_ = iconRow(icons::warning, makeLabel(lanText("lanFirewallHint"), FontSize::small));
  right->addWidget(firewall_);
}

void LanHostScreen::buildDevicesCard(QVBoxLayout* right) {
  auto* devices = new SectionCard(lanText("lanPairedDevices"));
  devices->setObjectName(QStringLiteral("pairedDevices"));
  auto* deviceList = new QWidget();
  // The rows have a layout of their own inside the card, so rebuildDevices() can empty it without
  // touching the card's title.
  devices_ = new QVBoxLayout(deviceList);
  devices_->setContentsMargins(0, 0, 0, 0);
  devices->addRow(deviceList);
  right->addWidget(devices);
}

// False as well on the page of a non-owner, which has no columns.
bool LanHostScreen::twoColumns() const { return columns_ && columns_->direction() != QBoxLayout::TopToBottom; }

void LanHostScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!columns_) return;
  // The limit itself counts as wide: 860 pixels puts the columns side by side, 859 stacks them.
  columns_->setDirection(event->size().width() >= kTwoColumnWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Sets each widget from the current state and not from what it showed before, so it may be called
// at any time and any number of times once the page is built.
void LanHostScreen::refresh() {
  if (!owner_ || !env_.host) return;
  LanHost& host = *env_.host;
  PairingWindow& pairing = *env_.pairing;
  // A host that is up only for a deleted store counts as stopped here, so the switch shows off and
  // the pairing cards stay hidden.
  const bool running = host.isHosting() && !host.isDeletedStoreOnly();

  statusTitle_->setText(running ? lanText("lanHostRunning") : lanText("lanHostStopped"));
  statusIcon_->setPixmap(iconPixmap(running ? icons::link : icons::wifiOff, metrics::kIconLarge,
                                    activeTheme().scheme.primary, devicePixelRatioF()));
  {
    // Keeps listeners from hearing this change as if the user had made it.
    const QSignalBlocker block(switch_);
    switch_->setChecked(running);
  }
  switch_->setEnabled(!busy_);
  // The failure of the last switch action comes before the host's restart notice; it stays until
  // onSwitch() clears it.
  statusLine_->setText(errorText_ ? *errorText_ : host.restartFailed() ? lanText("lanHostNeedsRestart") : QString());
  statusLine_->setVisible(!statusLine_->text().isEmpty());

  pairingPanel_->setVisible(running);
  publicCard_->setVisible(running && !publicNetworks_.isEmpty());
  addressCard_->setVisible(running);
  firewall_->setVisible(running);
  const int port = host.boundPort() ? *host.boundPort() : kLanDefaultPort;
  if (running) {
    const QString code = pairing.pairingCode();
    // The code page needs an open, unlocked window and a complete six-character code. Anything
    // else shows the closed page, whose text tells a lock from an expiry.
    const bool showing = pairing.isOpen() && !pairing.isLocked() && code.size() == 6;
    pairingPages_->setCurrentIndex(showing ? 0 : 1);
    if (showing) {
      const QString payload =
          buildQrLinkPayload(code, host.fingerprint(), host.addresses(), port, pairing.pairingSecret());
      // The label remembers the payload it shows, so the image is encoded again only when the
      // code, secret, addresses, port or fingerprint change, and not every second.
      if (qr_->property("payload").toString() != payload) {
        qr_->setProperty("payload", payload);
        const QImage image = qrCodeImage(payload);
        // Scaled without smoothing to keep the module edges sharp. If encoding fails the label is
        // cleared, which also removes the previous, outdated QR.
        qr_->setPixmap(image.isNull() ? QPixmap()
                                      : QPixmap::fromImage(image.scaled(kQrSide, kQrSide, Qt::KeepAspectRatio,
                                                                        Qt::FastTransformation)));
      }
      // Splits the code for easier reading: "482913" becomes "482 913".
      code_->setText(code.left(3) + QLatin1Char(' ') + code.mid(3));
      const int left = pairingSecondsLeft(pairing.codeExpiresAt(), env_.clock->nowLocal());
      countdownBar_->setValue(left);
      countdown_->setText(lanText("lanCodeRenewsIn").replace(QStringLiteral("{seconds}"), QString::number(left)));
      const QString verification = verificationCode(host.fingerprint());
      verification_->setText(
          verification.isEmpty() ? QString() : lanText("lanVerificationCode") + colonAfterLabel() + verification);
      verification_->setVisible(!verification.isEmpty());
    } else {
      expired_->setText(pairing.isLocked() ? lanText("lanPairingLocked") : lanText("lanPairingExpired"));
    }
    QStringList lines;
    for (const QString& address : host.addresses()) lines << address + QStringLiteral(" : ") + QString::number(port);
    addresses_->setText(lines.isEmpty() ? lanText("lanNoNetwork") : lines.join(QLatin1Char('\n')));
    discovery_->setText(host.discoveryActive() ? lanText("lanDiscoveryOn") : lanText("lanDiscoveryOff"));
    publicHint_->setText(lanText("lanPublicNetworkHint")
                             .replace(QStringLiteral("{name}"), publicNetworks_.join(QStringLiteral("\u060C "))));
  }
  // Outside the running block on purpose: the devices stay listed, and can be revoked, while
  // sharing is off.
  rebuildDevices();
  // Lets the one-second timer close a dialog whose request ended without a signal.
  if (dialog_) dialog_->checkStillPending();
}

QString LanHostScreen::deviceSubtitle(const PairedDevice& device) const {
  QStringList parts;
  if (device.holdsOwnerPermit()) parts << lanText("lanOwnerPhone");
  const auto versions = env_.host->deviceVersions();
  if (versions.contains(device.deviceId)) parts << deviceVersionText(versions.value(device.deviceId));
  const auto seen = env_.host->seenAt();
  // The stored time is the fallback; when the host has seen the device itself, its own time wins.
  std::optional<QDateTime> last = device.lastSeenAt;
  if (seen.contains(device.deviceId)) last = seen.value(device.deviceId);
  parts << lastSeenText(last);
  return parts.join(QStringLiteral(" \u2022 "));
}

// Reads the records on each refresh but rebuilds the tiles only when an id, name or subtitle has
// changed. Otherwise the buttons would be replaced every second, even under a pressed mouse.
void LanHostScreen::rebuildDevices() {
  const QList<PairedDevice> devices = env_.records->loadPairedDevices();
  QStringList signature;
  for (const PairedDevice& d : devices) signature << d.deviceId << d.name << deviceSubtitle(d);
  const QString shown = signature.join(QChar(0x1F));
  // An empty list gives an empty signature, equal to a devicesShown_ that was never set. The count
  // test makes the first call draw the "no devices" line all the same.
  if (shown == devicesShown_ && devices_->count() > 0) return;
  devicesShown_ = shown;
  clearLanLayout(devices_);
  if (devices.isEmpty()) {
    devices_->addWidget(roleLabel(lanText("lanNoPairedDevices"), QStringLiteral("muted")));
    return;
  }
  const ColorScheme& scheme = activeTheme().scheme;
  for (const PairedDevice& d : devices) {
    auto* tile = new QWidget();
    tile->setObjectName(QStringLiteral("deviceTile"));
    tile->setProperty("deviceId", d.deviceId);
    auto* h = new QHBoxLayout(tile);
    h->setContentsMargins(0, 4, 0, 4);
    h->addWidget(iconLabel(d.holdsOwnerPermit() ? icons::person : icons::desktop, metrics::kIconLarge, scheme.primary));
    auto* text = new QVBoxLayout();
    text->addWidget(makeLabel(d.name, FontSize::body, QFont::Bold));
    auto* sub = roleLabel(deviceSubtitle(d), QStringLiteral("muted"));
    sub->setWordWrap(true);
    text->addWidget(sub);
    h->addLayout(text, 1);
    auto* revokeButton = textButton(lanText("lanRevoke"), scheme.error);
    revokeButton->setObjectName(QStringLiteral("revoke"));
    h->addWidget(revokeButton);
    // Captures a copy of the device, since the list it came from ends with this method.
    connect(revokeButton, &AppButton::clicked, this, [this, d] { revoke(d); });
    devices_->addWidget(tile);
  }
}

void LanHostScreen::revoke(const PairedDevice& device) {
  AppDialogOptions o;
  o.title = lanText("lanRevoke") + colonAfterLabel() + device.name;
  o.message = lanText("lanRevokeConfirm").replace(QStringLiteral("{name}"), device.name);
  o.firstLabel = lanText("cancel");
  o.secondLabel = lanText("lanRevoke");
  o.secondBackground = activeTheme().scheme.error;
  o.secondForeground = activeTheme().scheme.onError;
  // The dialog's action may run after the page has gone, so it reaches the page through a guarded
  // pointer.
  QPointer<LanHostScreen> self(this);
  const QString id = device.deviceId;
  o.secondAction = [self, id](AppDialog* dialog) {
    dialog->closeWith(true);
    if (!self) return;
    QList<PairedDevice> kept;
    // Loads the list again at the moment of confirming, so a device paired while the dialog was
    // open is not lost by the save.
    for (const PairedDevice& d : self->env_.records->loadPairedDevices())
      if (d.deviceId != id) kept << d;
    auto saved = self->env_.records->savePairedDevices(kept);
    if (saved.isFailure()) {
      showErrorSnackBar(failureSentence(saved.error(), "somethingWentWrongTryLater", QStringLiteral("LAN revoke")));
      return;
    }
    // The records were changed directly, not through the host, so its signal is raised here for
    // whoever listens.
    if (self->env_.host) emit self->env_.host->changed();
    self->refresh();
  };
  try {
    openAppDialog(o);
  } catch (const std::exception&) {
    // No window to hold the dialog: nothing is revoked.
  }
}

// Runs one switch action at a time. busy_ must be cleared on every way out, through fail or at the
// end of a success, or the switch would stay disabled.
void LanHostScreen::onSwitch(bool on) {
  if (busy_ || !env_.host) return;
  busy_ = true;
  errorText_.reset();
  // Disables the switch and sets it back to the host's real state: a click to "on" shows off again
  // until the host has started.
  refresh();
  QPointer<LanHostScreen> self(this);
  // Copied into the callback of start(), which can come after the page is gone, hence the guarded
  // pointer here too.
  auto fail = [self](const Error& error) {
    if (!self) return;
    self->errorText_ = hostStartFailedText(error);
    self->busy_ = false;
    self->refresh();
  };
  if (!on) {
    env_.host->stop();
    // Clears the stored store id, so that stopping also withdraws the autostart.
    auto saved = env_.records->setAutostartStore(std::nullopt);
    if (saved.isFailure()) return fail(saved.error());
    busy_ = false;
    refresh();
    return;
  }
  const std::optional<QString> storeId = env_.storeId ? env_.storeId() : std::nullopt;
  if (!storeId || storeId->isEmpty()) return fail(Error::fromMessage(QStringLiteral("No store")));
  const SessionState state = env_.session();
  const QString storeName = state.user ? state.user->storeName.value_or(QString()) : QString();
  // The store id is captured by value because start() answers after this method has returned.
  thenWhileAlive(env_.host->start(*storeId, storeName), this, [self, fail, id = *storeId](const Result<Unit>& started) {
    if (!self) return;
    if (started.isFailure()) return fail(started.error());
    self->openedAs_ = self->env_.pairing->openPairingWindow();
    // Saved only after a successful start, so a store whose host failed to start is not recorded
    // for autostart.
    auto saved = self->env_.records->setAutostartStore(id);
    if (saved.isFailure()) return fail(saved.error());
    self->busy_ = false;
    self->refresh();
  });
}

void LanHostScreen::onHostChanged() {
  refresh();
  const auto pending = env_.pairing->pendingRequest();
  // The changed signals can repeat while one request waits; remembering its number gives one
  // dialog per request, even after that dialog was closed.
  if (!pending || (lastShownRequest_ && *lastShownRequest_ == pending->number)) return;
  lastShownRequest_ = pending->number;
  const PairRequest request = *pending;
  QPointer<LanHostScreen> self(this);
  // Opens the dialog after the signal has been fully handled, from a copy of the request, since
  // the pending one may be gone by then.
  QTimer::singleShot(0, this, [self, request] {
    if (!self || !self->env_.host) return;
    // The window is the parent, not the page, so the dialog can outlast the page and still deliver
    // its answer.
    auto* dialog = new PairRequestDialog(request, verificationCode(self->env_.host->fingerprint()), self->env_.pairing,
                                         self->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    self->dialog_ = dialog;
    // Weak, so that an open dialog does not keep the pairing window alive.
    std::weak_ptr<PairingWindow> pairing = self->env_.pairing;
    // Runs however the dialog ends. If it was closed without a click there is no decision, and a
    // default PairDecision is sent under the request's number, so the request does not stay
    // unanswered.
    connect(dialog, &QDialog::finished, dialog, [dialog, pairing] {
      const PairDecision d = dialog->decision().value_or(PairDecision{});
      if (auto p = pairing.lock()) p->decidePairRequest(dialog->requestNumber(), d.approved, d.replaceSameName);
    });
    // Returns at once, unlike exec(), so the timer and the host's signals go on while the question
    // is open.
    dialog->open();
  });
}

// Does nothing when the environment has no finder. The answer replaces the whole list, so an empty
// one, which is also what a failed lookup gives, hides the warning card.
void LanHostScreen::recheckPublicNetworks() {
  if (!env_.findPublicNetworks) return;
  QPointer<LanHostScreen> self(this);
  thenWhileAlive(env_.findPublicNetworks(), this, [self](const QStringList& names) {
    if (!self) return;
    self->publicNetworks_ = names;
    self->refresh();
  });
}

QStringList LanHostScreen::texts() const { return lanVisibleTexts(this); }

}  // namespace pos
