/*
 * Supplies two small form widgets, a password box that reports typing and Enter, and a progress
 * bar with a count line below it, both driven by whoever owns them.
 */
#include "store/screens/transfer_pieces.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"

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
  // Enter submits only while the field is enabled, so an owner can block a second submit with
  // setFieldEnabled(false).
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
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
  // Starts in the moving state, until the first real total arrives.
  setProgress(0, 0);
}

// Scales to thousandths, so large 64-bit counts fit the bar's int range: 3 of 8 gives 375. The
// clamp holds a count beyond the total at 1000.
void TransferProgressLine::setProgress(qint64 done, qint64 total) {
  if (total <= 0) {
    bar_->setRange(0, 0);  // moving without a value
  } else {
    bar_->setRange(0, 1000);
    bar_->setValue(static_cast<int>(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
  }
  // The text shows the counts as given, neither scaled nor clamped.
  label_->setText(translate(QStringLiteral("cloudUploading")) + QLatin1Char(' ') + QString::number(done) +
                  QStringLiteral(" / ") + QString::number(total));
}

QString TransferProgressLine::text() const { return label_->text(); }

}  // namespace pos
