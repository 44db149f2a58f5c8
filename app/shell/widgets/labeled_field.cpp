/*
 * Builds a column of a label and a row, and puts into the row what the kind of field needs: a
 * currency sign before the edit, a digit filter, or a search glyph with a clear button. Widgets
 * added later through setTrailing land in the same row.
 */
#include "shell/widgets/labeled_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

LabeledField::LabeledField(const QString& label, const QString& hint, FieldKind kind, QWidget* parent)
    : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  label_ = new QLabel(label, this);
  styleLabel(label_, FontSize::small, QFont::Bold);
  // A hidden label takes no room in the column, nor the spacing below it.
  label_->setVisible(!label.isEmpty());
  col->addWidget(label_);
  row_ = new QHBoxLayout;
  row_->setSpacing(6);
  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(hint);
  edit_->setMinimumHeight(36);
  QFont f = edit_->font();
  f.setWeight(QFont::DemiBold);
  edit_->setFont(f);
  const ColorScheme& c = activeTheme().scheme;
  if (kind == FieldKind::currency || kind == FieldKind::integer) {
    // Up to fifteen digits fit a 64-bit integer, and an empty field is accepted too. The validator
    // filters typing and pasting only; setText goes past it.
    edit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,15}")), edit_));
    edit_->setInputMethodHints(Qt::ImhDigitsOnly);
  }
  if (kind == FieldKind::currency) {
    auto* sign = new QLabel(currencySign(currentInterfaceLocale()), this);
    styleLabel(sign, FontSize::body, QFont::Bold);
    sign->setStyleSheet(QStringLiteral("color:%1;").arg(c.primary.name()));
    row_->addWidget(sign);
  }
  if (kind == FieldKind::search) {
    edit_->addAction(appIcon(icons::search, c.primary, metrics::kIconRegular), QLineEdit::LeadingPosition);
    edit_->setClearButtonEnabled(true);
    // Fires however the text becomes empty, by the clear button, by deleting or by setText with an
    // empty text.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) {
      if (t.isEmpty()) emit cleared();
    });
  }
  row_->addWidget(edit_, 1);
  col->addLayout(row_);
}

void LabeledField::setReadOnly(bool readOnly) {
  edit_->setReadOnly(readOnly);
  // Tab passes over a read-only field, while a click still gives it focus so that its text can be
  // selected and copied.
  edit_->setFocusPolicy(readOnly ? Qt::ClickFocus : Qt::StrongFocus);
}

void LabeledField::setTrailing(QWidget* widget) { row_->addWidget(widget); }

}  // namespace pos
