#include "shell/widgets/shared_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/widgets/app_button.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/theme_access.h"

namespace pos {

RoundedBox::RoundedBox(const QColor& fill, qreal radius, const QColor& border, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

void RoundedBox::setFill(const QColor& fill) {
  fill_ = fill;
  update();
}

void RoundedBox::setBorder(const QColor& border) {
  border_ = border;
  update();
}

void RoundedBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(fill_);
  p.setPen(border_.isValid() ? QPen(border_, 1) : QPen(Qt::NoPen));
  const qreal r = qMin(radius_, qMin(width(), height()) / 2.0);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

QFrame* makeDivider(QWidget* parent, Qt::Orientation orientation) {
  auto* line = new QFrame(parent);
  line->setProperty("role", QStringLiteral("divider"));
  if (orientation == Qt::Horizontal) line->setFixedHeight(1);
  else line->setFixedWidth(1);
  return line;
}

EmptyStateView::EmptyStateView(const QString& message, const QString& detail, const QString& actionLabel,
                               std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("emptyStateView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(24, 24, 24, 24);
  v->setSpacing(10);
  v->addStretch();
  auto* icon = new IconView(icons::dashboard, 80, body);
  setTone(icon, QStringLiteral("faint"));
  v->addWidget(icon, 0, Qt::AlignHCenter);
  // The default is deliberately not translated.
  message_ = new QLabel(message.isEmpty() ? translate(QStringLiteral("nothingToShow")) : message, body);
  message_->setObjectName(QStringLiteral("emptyMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setProperty("role", QStringLiteral("cardTitle"));
  v->addWidget(message_);
  if (!detail.isEmpty()) {
    auto* d = new QLabel(detail, body);
    d->setObjectName(QStringLiteral("emptyDetail"));
    d->setAlignment(Qt::AlignCenter);
    d->setWordWrap(true);
    setTone(d, QStringLiteral("muted"));
    v->addWidget(d);
  }
  if (!actionLabel.isEmpty() && action) {
    button_ = new AppButton(actionLabel, body);
    connect(button_, &QAbstractButton::clicked, this, [action] { action(); });
    v->addSpacing(6);
    v->addWidget(button_, 0, Qt::AlignHCenter);
  }
  v->addStretch();
  scroll->setWidget(body);
  outer->addWidget(scroll);
}

QString EmptyStateView::message() const { return message_->text(); }

InlineErrorBox::InlineErrorBox(const QString& message, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("inlineErrorBox"));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(12, 10, 12, 10);
  h->setSpacing(10);
  auto* icon = new IconView(icons::errorOutline, 20, this);
  h->addWidget(icon, 0, Qt::AlignTop);
  label_ = new QLabel(message, this);
  label_->setWordWrap(true);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  h->addWidget(label_, 1);
}

void InlineErrorBox::setMessage(const QString& message) { label_->setText(message); }
QString InlineErrorBox::message() const { return label_->text(); }

SettingsSectionCard::SettingsSectionCard(char16_t icon, const QString& title, const QString& subtitle,
                                         const QVector<QWidget*>& rows, QWidget* parent)
    : QFrame(parent) {
  setProperty("role", QStringLiteral("panelCard"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 12, 14, 12);
  v->setSpacing(10);
  auto* header = new QHBoxLayout();
  header->setSpacing(10);
  auto* iv = new IconView(icon, 20, this);
  setTone(iv, QStringLiteral("primary"));
  header->addWidget(iv);
  auto* t = new QLabel(title, this);
  t->setProperty("role", QStringLiteral("cardTitle"));
  header->addWidget(t);
  if (!subtitle.isEmpty()) {
    auto* st = new QLabel(subtitle, this);
    st->setWordWrap(true);
    st->setMaximumHeight(st->fontMetrics().lineSpacing() * 2 + 2);
    setTone(st, QStringLiteral("muted"));
    header->addWidget(st, 1);
  } else {
    header->addStretch(1);
  }
  v->addLayout(header);
  rows_ = new QVBoxLayout();
  rows_->setSpacing(8);
  v->addLayout(rows_);
  for (QWidget* row : rows) addRow(row);
}

void SettingsSectionCard::addRow(QWidget* row) {
  row->setParent(this);
  rows_->addWidget(row);
}

ReadOnlyValueField::ReadOnlyValueField(const QString& label, const QString& value, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("readOnlyValue"));
  setFocusPolicy(Qt::NoFocus);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 6, 14, 8);
  v->setSpacing(2);
  auto* l = new QLabel(label, this);
  l->setProperty("role", QStringLiteral("fieldLabel"));
  setTone(l, QStringLiteral("muted"));
  v->addWidget(l);
  value_ = new QLabel(value, this);
  value_->setLayoutDirection(Qt::LeftToRight);
  value_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  value_->setTextFormat(Qt::PlainText);
  value_->setObjectName(QStringLiteral("readOnlyValueText"));
  v->addWidget(value_);
}

QString ReadOnlyValueField::value() const { return value_->text(); }

ChoiceDropdown::ChoiceDropdown(const QString& label, const QVector<Choice>& items, const QVariant& selected,
                               std::function<void(const QVariant&)> onChanged, QWidget* parent)
    : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  if (!label.isEmpty()) {
    auto* l = new QLabel(label, this);
    l->setProperty("role", QStringLiteral("fieldLabel"));
    v->addWidget(l);
  }
  combo_ = new QComboBox(this);
  combo_->setProperty("role", QStringLiteral("choice"));
  for (const Choice& c : items) combo_->addItem(c.label, c.value);
  combo_->setCurrentIndex(combo_->findData(selected));
  v->addWidget(combo_);
  if (onChanged) {
    connect(combo_, &QComboBox::activated, this, [this, onChanged](int index) {
      onChanged(index >= 0 ? combo_->itemData(index) : QVariant());
    });
  }
}

QVariant ChoiceDropdown::selectedValue() const { return combo_->currentData(); }

}  // namespace pos
