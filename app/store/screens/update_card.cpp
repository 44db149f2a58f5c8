/*
 * Tells the user about a newer version and offers the ways to get it. UpdateCard follows the
 * UpdateChecker, hides itself when there is nothing to offer and otherwise builds its box anew on
 * every status change. When outside() is true the box holds UpdateActions, which starts the
 * UpdateInstaller and mirrors its phases; otherwise it holds one button that opens the manifest's
 * address. As each widget listens to its own source, installer progress redraws the actions
 * without rebuilding the card.
 */
#include "store/screens/update_card.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "store/update_checker.h"
#include "store/update_installer.h"

namespace pos {
namespace {

constexpr int kProgressHeight = 6;
constexpr qreal kTintOpacity = 0.08;
constexpr int kCardPadding = 16;

// A callback in the views takes precedence over the global check.
bool outside(const UpdateViews& views) { return views.outsideTests ? views.outsideTests() : isOutsideTests(); }

QColor tint(QColor color) {
  color.setAlphaF(kTintOpacity);
  return color;
}

// Lets views.confirmUpdateNow replace the dialog entirely. With the built-in dialog, answer(true)
// comes on confirming and answer(false) only if the dialog could not be opened; cancelling calls
// nothing, so a caller must not wait for a no.
void askUpdateNow(const UpdateViews& views, std::function<void(bool)> answer) {
  if (views.confirmUpdateNow) return views.confirmUpdateNow(std::move(answer));
  AppDialogOptions o;
  o.title = translate(QStringLiteral("updateNow"));
  o.message = translate(QStringLiteral("updateNowConfirm"));
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.secondLabel = translate(QStringLiteral("updateNow"));
  o.secondBackground = activeTheme().scheme.primary;
  o.secondForeground = activeTheme().scheme.onPrimary;
  o.secondAction = [answer](AppDialog* dialog) {
    dialog->closeWith(true);
    answer(true);
  };
  try {
    openAppDialog(o);
  } catch (const std::exception&) {
    answer(false);  // no window to ask in
  }
}

}  // namespace

// Returns whether the address could be opened. The openUrl callback, when set, takes the place of
// the desktop's own handler.
bool openUpdatePage(const QString& url, const std::function<bool(const QUrl&)>& openUrl) {
  QString address = url.trimmed();
  static const QRegularExpression kScheme(QStringLiteral("^https?://"));
  if (!kScheme.match(address).hasMatch()) address.prepend(QStringLiteral("https://"));
  const QUrl target(address);
  return openUrl ? openUrl(target) : QDesktopServices::openUrl(target);
}

// Creates the widgets once; rebuild() then only changes their text, visibility and state. onClose_
// stays null when installing on close is not allowed, so every use of it has to check.
UpdateActions::UpdateActions(UpdateViews views, bool allowInstallOnClose, QWidget* parent)
    : QWidget(parent), views_(std::move(views)), allowOnClose_(allowInstallOnClose) {
  setObjectName(QStringLiteral("updateActions"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("updateProgress"));
  bar_->setTextVisible(false);
  bar_->setFixedHeight(kProgressHeight);
  col->addWidget(bar_);
  status_ = makeLabel(QString(), FontSize::body, QFont::Bold, {}, this);
  status_->setObjectName(QStringLiteral("updateStatusLine"));
  status_->setWordWrap(true);
  col->addWidget(status_);
  buttons_ = new QWidget(this);
  auto* flow = new FlowLayout(buttons_, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  // The question may be answered after this widget is gone, for instance when
  // UpdateCard::rebuild() has deleted the box around it. The answer therefore goes through this
  // pointer and looks up the installer again.
  QPointer<UpdateActions> self(this);
  now_ = filledButton(translate(QStringLiteral("updateNow")), icons::getApp, ButtonSize::regular, buttons_);
  now_->setObjectName(QStringLiteral("updateNow"));
  connect(now_, &AppButton::clicked, this, [this, self] {
    askUpdateNow(views_, [self](bool yes) {
      if (yes && self && self->views_.installer) self->views_.installer->installNow();
    });
  });
  flow->addWidget(now_);
  if (allowOnClose_) {
    onClose_ =
        outlinedButton(translate(QStringLiteral("updateOnClose")), icons::schedule, ButtonSize::regular, buttons_);
    onClose_->setObjectName(QStringLiteral("updateOnClose"));
    connect(onClose_, &AppButton::clicked, this, [this] {
      if (views_.installer) views_.installer->installOnClose();
    });
    flow->addWidget(onClose_);
  }
  col->addWidget(buttons_);
  if (views_.installer) connect(views_.installer, &UpdateInstaller::stateChanged, this, &UpdateActions::rebuild);
  rebuild();
}

void UpdateActions::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitButtons(event->size().width());
}

// The wrapped rows need their height before the boxes around them lay out.
void UpdateActions::fitButtons(int width) {
  const int height = buttons_->layout()->heightForWidth(width);
  // Sets the height only when it really changes, so a resize that wraps the buttons the same way
  // asks for no further layout.
  if (height > 0 && buttons_->minimumHeight() != height) buttons_->setMinimumHeight(height);
}

// isHidden() looks at the label's own flag, while isVisible() would also be false whenever a
// parent is not shown; the text can thus be read before the window appears.
QString UpdateActions::statusLine() const { return status_->isHidden() ? QString() : status_->text(); }

// Brings every control in line with the installer's phase. Without an installer the default state
// is used.
void UpdateActions::rebuild() {
  const UpdateInstallState state = views_.installer ? views_.installer->state() : UpdateInstallState{};
  const auto& scheme = activeTheme().scheme;
  const bool busy = state.phase == UpdateInstallPhase::downloading || state.phase == UpdateInstallPhase::installing;
  bar_->setVisible(busy);
  if (state.phase == UpdateInstallPhase::installing) {
    // An empty range makes Qt show a moving bar, as this phase displays no fraction.
    bar_->setRange(0, 0);
  } else {
    bar_->setRange(0, 1000);
    // Progress is a fraction from 0 to 1, scaled to thousandths here and to whole percent in the
    // text: 0.426 sets the bar to 426 and reads 43.
    bar_->setValue(static_cast<int>(std::lround(state.progress * 1000)));
  }
  QString line;
  switch (state.phase) {
    case UpdateInstallPhase::idle: break;
    case UpdateInstallPhase::downloading:
      line = translate(QStringLiteral("updateDownloading"))
                 .replace(QStringLiteral("{percent}"), QString::number(std::lround(state.progress * 100)));
      break;
    case UpdateInstallPhase::waitingForClose: line = translate(QStringLiteral("updateWaitingForClose")); break;
    case UpdateInstallPhase::installing: line = translate(QStringLiteral("updateInstalling")); break;
    case UpdateInstallPhase::failed:
      // Only a failed verification has its own message; any other failure is told as a failed
      // download.
      line = translate(state.failure == UpdateFailure::verify ? QStringLiteral("updateVerifyFailed")
                                                              : QStringLiteral("updateDownloadFailed"));
      break;
  }
  status_->setText(line);
  status_->setVisible(!line.isEmpty());
  styleLabel(status_, FontSize::body, QFont::Bold,
             state.phase == UpdateInstallPhase::failed ? scheme.error : scheme.onSurface);
  // Waiting for close and failed are not busy, so the user can still install at once or try again.
  now_->setEnabled(!busy);
  if (onClose_) {
    // Hidden once chosen, since the update is already waiting for the close.
    onClose_->setVisible(state.phase != UpdateInstallPhase::waitingForClose);
    onClose_->setEnabled(!busy);
  }
  // Hiding or showing a button can change how the row wraps without any resize, so the height is
  // worked out again.
  fitButtons(width());
}

UpdateCard::UpdateCard(UpdateViews views, int bottomMargin, QWidget* parent)
    : QWidget(parent), views_(std::move(views)), bottomMargin_(bottomMargin) {
  setObjectName(QStringLiteral("updateCard"));
  auto* outer = new QVBoxLayout(this);
  // The margin belongs to the card itself, so the gap below disappears together with a hidden
  // card.
  outer->setContentsMargins(0, 0, 0, bottomMargin_);
  if (views_.checker) connect(views_.checker, &UpdateChecker::statusChanged, this, &UpdateCard::rebuild);
  rebuild();
}

QString UpdateCard::notesText() const { return notes_ ? notes_->text() : QString(); }

// Replaces the whole box according to the checker's status; only the outer layout is kept.
void UpdateCard::rebuild() {
  // Deleting the box takes its children along and removes it from the layout. The pointers to
  // those children must be cleared with it, or notesText() would read a deleted label.
  delete box_;
  box_ = nullptr;
  actions_ = nullptr;
  notes_ = nullptr;
  const UpdateStatus status = views_.checker ? views_.checker->status() : UpdateStatus{};
  // Also guards the dereference of the manifest below.
  if (status.level == UpdateLevel::none || !status.manifest) {
    setVisible(false);
    return;
  }
  const UpdateManifest& manifest = *status.manifest;
  const auto& scheme = activeTheme().scheme;
  required_ = status.level == UpdateLevel::required;
  const QColor accent = required_ ? scheme.error : scheme.primary;
  const QColor onAccent = required_ ? scheme.onError : scheme.onPrimary;
  auto* box = new RoundedBox(tint(accent), metrics::kRadiusCard, accent, this);
  box->setObjectName(QStringLiteral("updateCardBox"));
  box_ = box;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
  col->setSpacing(8);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(8);
  titleRow->addWidget(iconLabel(icons::systemUpdate, metrics::kIconLarge, accent, box));
  auto* title = makeLabel(
      translate(QStringLiteral("updateAvailableTitle")).replace(QStringLiteral("{version}"), manifest.latest.text()),
      FontSize::subtitle, QFont::Bold, accent, box);
  title->setObjectName(QStringLiteral("updateTitle"));
  title->setWordWrap(true);
  titleRow->addWidget(title, 1);
  col->addLayout(titleRow);
  auto* current = makeLabel(
      translate(QStringLiteral("updateCurrentVersion"))
          .replace(QStringLiteral("{version}"), status.current ? status.current->text() : QStringLiteral("-")),
      FontSize::body, QFont::Normal, scheme.onSurfaceVariant, box);
  current->setObjectName(QStringLiteral("updateCurrent"));
  col->addWidget(current);
  const QString notes = releaseNotesFor(manifest, canonicalLanguageCode(currentInterfaceLocale())).trimmed();
  // Notes that are blank after trimming get no label, and notesText() then returns an empty
  // string.
  if (!notes.isEmpty()) {
    notes_ = makeLabel(notes, FontSize::body, QFont::Normal, scheme.onSurface, box);
    notes_->setObjectName(QStringLiteral("updateNotes"));
    notes_->setWordWrap(true);
    col->addWidget(notes_);
  }
  const bool outsideTests = outside(views_);
  // A missing sync value counts as 0, so the note needs a value of 2 or more.
  if (manifest.sync.value_or(0) > 1 && outsideTests) {
    auto* note = makeLabel(translate(QStringLiteral("updateLinkedDevicesNote")), FontSize::body, QFont::Bold,
                           scheme.onSurface, box);
    note->setObjectName(QStringLiteral("updateLinkedDevicesNote"));
    note->setWordWrap(true);
    col->addWidget(note);
  }
  if (outsideTests) {
    // Installing on close is offered only for an available update. A required one gets just the
    // immediate button, so onCloseButton() is null and the loop below skips it.
    actions_ = new UpdateActions(views_, status.level == UpdateLevel::available, box);
    for (AppButton* b : {actions_->nowButton(), actions_->onCloseButton()}) {
      if (!b) continue;
      const bool filled = b == actions_->nowButton();
      b->setBackground(filled ? accent : QColor(Qt::transparent));
      b->setBorderColor(accent);
      b->setTextColor(filled ? onAccent : accent);
    }
    col->addWidget(actions_);
  } else {
    auto* download =
        filledButton(translate(QStringLiteral("updateDownload")), icons::fileDownload, ButtonSize::regular, box);
    download->setObjectName(QStringLiteral("updateDownload"));
    download->setBackground(accent);
    download->setBorderColor(accent);
    download->setTextColor(onAccent);
    download->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPointer<UpdateCard> self(this);
    // Copied because the manifest belongs to the local status, which is gone by the time of a
    // click.
    const QString url = manifest.url;
    connect(download, &AppButton::clicked, this, [self, url] {
      if (!self) return;
      // self is tested again after the call, since the card may be destroyed while the address is
      // being opened. A hidden card reports no failure.
      if (!openUpdatePage(url, self->views_.openUrl) && self && self->isVisible())
        showErrorSnackBar(translate(QStringLiteral("updateOpenFailed")));
    });
    col->addWidget(download);
  }
  layout()->addWidget(box);
  // Undoes the hiding from an earlier rebuild that had nothing to offer.
  setVisible(true);
}

}  // namespace pos
