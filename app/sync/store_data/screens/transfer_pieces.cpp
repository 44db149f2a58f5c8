/*
 * Builds the shared widgets of the transfer dialogs on plain Qt controls. The password field
 * passes each text change on as a signal and Enter as a callback, while the progress line is
 * redrawn in full by each setProgress. The notice starts hidden and showFor decides every time
 * whether it appears. Its counts and its page come from pendingActionsLink(), which is read again
 * at each use and not stored in the widget.
 */
#include "sync/store_data/screens/transfer_pieces.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "shell/i18n/count_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"
#include "sync/store_data/store_transfer.h"

namespace pos {
namespace {}

PasswordConfirmField::PasswordConfirmField(const QString& labelKey, std::function<void()> onSubmit, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit), onSubmit_(std::move(onSubmit)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setObjectName(QStringLiteral("transferPassword"));
  layout->addWidget(decorateFormField(edit_, FormFieldDecoration{translate(labelKey), icons::lock, {}, nullptr}, this));
  connect(edit_, &QLineEdit::textChanged, this, &PasswordConfirmField::passwordChanged);
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    // Enter does nothing while the field is disabled, so a running transfer is not submitted
    // twice; an empty callback is allowed.
    if (edit_->isEnabled() && onSubmit_) onSubmit_();
  });
}

QString PasswordConfirmField::password() const { return edit_->text(); }
void PasswordConfirmField::setPassword(const QString& text) { edit_->setText(text); }
void PasswordConfirmField::setFieldEnabled(bool enabled) { edit_->setEnabled(enabled); }

TransferProgressLine::TransferProgressLine(QWidget* parent)
    : QWidget(parent), bar_(new QProgressBar(this)), label_(new QLabel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  bar_->setTextVisible(false);
  label_->setProperty("role", QStringLiteral("muted"));
  layout->addWidget(bar_);
  layout->addWidget(label_);
  // Gives the label its text and the bar its moving state before the first report arrives.
  setProgress(0, 0);
}

void TransferProgressLine::setProgress(qint64 done, qint64 total) {
  if (total <= 0) {
    bar_->setRange(0, 0);  // moving without a value
  } else {
    // The bar counts in ints, so the qint64 pair is scaled to thousandths: 250 of 2000 gives 125,
    // and a done above total stays at 1000.
    bar_->setRange(0, 1000);
    bar_->setValue(static_cast<int>(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
  }
  label_->setText(translate(labelKey_) + QLatin1Char(' ') + QString::number(done) + QStringLiteral(" / ") +
                  QString::number(total));
}

QString TransferProgressLine::text() const { return label_->text(); }

}  // namespace pos

namespace pos {

PendingActionsNotice::PendingActionsNotice(std::function<void()> beforeOpen, QWidget* parent)
    : QWidget(parent), beforeOpen_(std::move(beforeOpen)), text_(new QLabel(this)), open_(nullptr) {
  setObjectName(QStringLiteral("pendingActionsNotice"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  text_->setWordWrap(true);
  text_->setProperty("role", QStringLiteral("muted"));
  open_ = AppButton::outlined(translate("pendingActionsOpen"), this);
  open_->setObjectName(QStringLiteral("openPendingActions"));
  open_->setLeadingGlyph(icons::cloudUpload);
  open_->setMinimumHeight(40);
  layout->addWidget(text_);
  layout->addWidget(open_);
  connect(open_, &QAbstractButton::clicked, this, [this] {
    // The page opens once the dialog is gone; the link outlives it.
    const std::function<void()> open = pendingActionsLink().open;
    if (beforeOpen_) beforeOpen_();
    // Only the local copy is used here, because beforeOpen_ may already have destroyed this notice
    // together with its dialog.
    if (open) open();
  });
  hide();
}

void PendingActionsNotice::showFor(const std::optional<Error>& error) {
  const PendingActionsLink& link = pendingActionsLink();
  if (!error || !isPendingCloudActionsError(*error) || !link.open) {
    hide();
    return;
  }
  // Without a counter both numbers are 0 and the notice still shows, since the button works on its
  // own.
  const auto [queued, parked] = link.counts ? link.counts() : QPair<qint64, qint64>{0, 0};
  QString text = countText(QStringLiteral("pendingActionsWaiting"), queued, QStringLiteral("{count}"));
  // With 3 queued and 2 parked the first line reads both texts joined by a bullet; with none
  // parked it is the queued text alone. The hint takes the second line.
  if (parked > 0)
    text += QStringLiteral(" \u2022 ") +
            countText(QStringLiteral("pendingActionsParked"), parked, QStringLiteral("{count}"));
  text_->setText(text + QLatin1Char('\n') + translate("pendingActionsTransferHint"));
  show();
}

QString PendingActionsNotice::text() const { return text_->text(); }

}  // namespace pos
