/*
 * Builds the small pieces that the supplier and purchase screens have in common: labels, the end
 * of an amount dialog, balance texts, a clickable frame and a row of choice buttons. Colours are
 * read from the active theme at the call, so a stored one does not follow a later theme change.
 * The two widget classes turn mouse input into a callback or a signal. SegmentChoice keeps its
 * value in one string and derives the look of its buttons from it.
 */
#include "suppliers/screens/purchase_screen_parts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>

#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"
#include "suppliers/supplier_balance.h"

namespace pos {

QColor purchaseErrorColor() { return activeTheme().scheme.error; }
QColor purchaseGreen() { return activeTheme().scheme.success; }
QColor purchaseOrange() { return activeTheme().scheme.warning; }
QColor purchasePrimary() { return activeTheme().scheme.primary; }
QColor purchaseMuted() { return activeTheme().scheme.onSurfaceVariant; }

QLabel* purchaseLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  f.setWeight(QFont::Weight(weight));
  l->setFont(f);
  // An invalid colour, the default argument, passes both branches and leaves the label with what
  // it inherits.
  if (color.isValid() && color == purchaseMuted()) {
    // The window's own rule colours it: a style sheet of its own would
    // style the label on its own.
    l->setProperty("role", QStringLiteral("muted"));
  } else if (color.isValid()) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    // HexArgb keeps the alpha, so a translucent colour stays translucent in the style sheet.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  }
  return l;
}

AppButton* finishAmountDialog(QDialog* dialog, QBoxLayout* column, QHBoxLayout* actions, AppTextField* field,
                              std::function<void()> submit, std::function<void()> follow) {
  actions->addStretch(1);
  auto* cancel = AppButton::outlined(translate(QStringLiteral("cancel")), dialog);
  auto* save = new AppButton(translate(QStringLiteral("save")), dialog);
  save->setObjectName(QStringLiteral("save"));
  actions->addWidget(cancel);
  actions->addWidget(save);
  column->addLayout(actions);
  QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
  QObject::connect(save, &QAbstractButton::clicked, dialog, submit);
  // Connected before the field is focused below, so the first edit already reaches follow; the
  // dialog as context ends these connections with it.
  QObject::connect(field, &AppTextField::textChanged, dialog, follow);
  QObject::connect(field, &AppTextField::submitted, dialog, submit);
  if (QLineEdit* e = field->lineEdit()) {
    e->setFocus();
    e->selectAll();
  }
  return save;
}

QString translateKeyOrText(const QString& text) { return translate(text); }

QString supplierBalanceText(qint64 balance) {
  const QString key = supplierBalanceKey(balance);
  if (balance == 0) return translate(key);
  // The key already tells which side owes, so the amount is shown without its sign: -2500 gives
  // the text for a negative balance followed by the money of 2500.
  const qint64 magnitude = balance < 0 ? -balance : balance;
  return translate(key) + colonAfterLabel() + formatMoney(magnitude);
}

QColor supplierBalanceColor(qint64 balance) {
  if (balance > 0) return purchaseErrorColor();
  if (balance < 0) return purchaseGreen();
  return activeTheme().scheme.onSurface;
}

TapFrame::TapFrame(std::function<void()> tap, QWidget* parent) : QFrame(parent), tap_(std::move(tap)) {
  setCursor(Qt::PointingHandCursor);
}

void TapFrame::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && tap_) {
    // A copy runs, so the callable stays alive even if the tap calls setTap() or deletes this
    // frame.
    auto tap = tap_;
    tap();
  }
}

SegmentChoice::SegmentChoice(const QStringList& values, const QStringList& labels, const QString& value,
                             QWidget* parent)
    : QWidget(parent), values_(values), value_(value) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (int i = 0; i < values.size(); ++i) {
    // value(i) gives an empty label where labels is shorter than values, instead of reading past
    // its end.
    auto* b = new AppButton(labels.value(i), this);
    b->setObjectName(QStringLiteral("segment-") + values.at(i));
    b->setMinimumHeight(40);
    b->setRadius(8);
    const QString v = values.at(i);
    connect(b, &QAbstractButton::clicked, this, [this, v] {
      // Pressing the chosen button again emits nothing, so listeners hear of changes alone.
      if (v == value_) return;
      setValue(v);
      emit chosen(v);
    });
    row->addWidget(b, 1);
    buttons_ << b;
    // The check mark is in place while the width is fitted; paint() below then takes it off the
    // buttons that are not chosen.
    b->setLeadingGlyph(char16_t(0xe5ca));
    fitButtonToLabel(b);
  }
  paint();
}

// Does not emit chosen, so code can set the value without setting off its own handler. A value not
// in values_ leaves no button filled.
void SegmentChoice::setValue(const QString& value) {
  value_ = value;
  paint();
}

AppButton* SegmentChoice::button(const QString& value) const {
  const int i = values_.indexOf(value);
  return i < 0 ? nullptr : buttons_.at(i);
}

// Relies on buttons_ and values_ having the same order and length, which the constructor's loop
// gives them.
void SegmentChoice::paint() {
  const ColorScheme& s = activeTheme().scheme;
  for (int i = 0; i < buttons_.size(); ++i) {
    AppButton* b = buttons_.at(i);
    const bool on = values_.at(i) == value_;
    b->setBackground(on ? s.primary : Qt::transparent);
    b->setBorderColor(on ? s.primary : s.outline);
    b->setTextColor(on ? s.onPrimary : s.onSurface);
    b->setLeadingGlyph(on ? char16_t(0xe5ca) : char16_t(0));
  }
}

}  // namespace pos
