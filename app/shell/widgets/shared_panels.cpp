/*
 * Builds the small widgets that screens share: boxes, cards, banners, read-only and choice fields,
 * chips, swatches and page headers. Most put their child widgets together in the constructor and
 * leave much of their look to a role property, a tone or an object name, so renaming one of these
 * can drop its styling. RoundedBox, ChipButton and ColorSwatch paint themselves from stored state,
 * and their setters ask for a repaint. Where a callback is optional, an empty one leaves its
 * control out or unconnected. Child widgets belong to their Qt parent.
 */
#include "shell/widgets/shared_panels.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/busy_bar.h"
#include "shell/widgets/labels.h"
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

// An invalid border colour means no outline at all, which is how a plain filled box is asked for.
void RoundedBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(fill_);
  p.setPen(border_.isValid() ? QPen(border_, 1) : QPen(Qt::NoPen));
  // Held to half the shorter side: a box of 200 by 30 with radius 40 gets 15, a pill.
  const qreal r = qMin(radius_, qMin(width(), height()) / 2.0);
  // Half a pixel in on each side puts the 1 pixel outline wholly inside the widget; on the bare
  // edge half of it would be clipped.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

// Only the thickness is fixed; the length is left to the layout that holds the line.
QFrame* makeDivider(QWidget* parent, Qt::Orientation orientation) {
  auto* line = new QFrame(parent);
  line->setProperty("role", QStringLiteral("divider"));
  if (orientation == Qt::Horizontal)
    line->setFixedHeight(1);
  else
    line->setFixedWidth(1);
  return line;
}

// The content sits in a scroll area, so a long message in a low window scrolls instead of being
// squeezed.
EmptyStateView::EmptyStateView(const QString& message, const QString& detail, const QString& actionLabel,
                               std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("emptyStateView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the body grow to the viewport; without it the stretches above and below the content would
  // have no spare height to centre it with.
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
  // A button needs both a label and an action; with either missing none is made, and button_ is
  // not set here.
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

// The icon is held to the top so that it stays beside the first line when the message wraps, and
// the text can be selected with the mouse to copy it.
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
    // Room for two lines: a line spacing of 16 gives 34. The font is the one the label has at this
    // point, and a longer subtitle is cut off below.
    st->setMaximumHeight(st->fontMetrics().lineSpacing() * 2 + 2);
    setTone(st, QStringLiteral("muted"));
    header->addWidget(st, 1);
  } else {
    header->addStretch(1);
  }
  v->addLayout(header);
  // Must exist before the loop below, since addRow puts each row into it.
  rows_ = new QVBoxLayout();
  rows_->setSpacing(8);
  v->addLayout(rows_);
  for (QWidget* row : rows) addRow(row);
}

// The card becomes the row's parent and deletes it with itself. The row must not be null; it goes
// below those already there.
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
  // Keeps a value such as a code or a number in left-to-right order and at the left even when the
  // screen around it is right-to-left.
  value_->setLayoutDirection(Qt::LeftToRight);
  value_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Shows markup in the value as typed; a label left to detect the format could render it as rich
  // text.
  value_->setTextFormat(Qt::PlainText);
  value_->setObjectName(QStringLiteral("readOnlyValueText"));
  v->addWidget(value_);
}

QString ReadOnlyValueField::value() const { return value_->text(); }

// Each choice carries its value as item data, and the selection is looked up and read back through
// that data, not through the label.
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
  // findData gives -1 when no item has the value; the box then shows no choice and selectedValue
  // returns an invalid QVariant.
  combo_->setCurrentIndex(combo_->findData(selected));
  v->addWidget(combo_);
  if (onChanged) {
    // activated comes from the user's choice only, so setting the index in code does not call
    // back. It also comes when the same item is picked again, so onChanged must bear a value that
    // has not changed.
    connect(combo_, &QComboBox::activated, this,
            [this, onChanged](int index) { onChanged(index >= 0 ? combo_->itemData(index) : QVariant()); });
  }
}

QVariant ChoiceDropdown::selectedValue() const { return combo_->currentData(); }

InfoBanner::InfoBanner(char16_t glyph, const QString& text, const QColor& color, QWidget* parent)
    : QFrame(parent), color_(color) {
  setObjectName(QStringLiteral("InfoBanner"));
  // The selector is the object name set above, which keeps the border and background off the
  // labels inside. HexArgb keeps the opacity in the colour's name; the default form would drop it
  // and give a solid fill.
  setStyleSheet(QStringLiteral("#InfoBanner { background: %1; border: 1px solid %2; border-radius: %3px; }")
                    .arg(withOpacity(color, 0.10).name(QColor::HexArgb), withOpacity(color, 0.45).name(QColor::HexArgb))
                    .arg(metrics::kRadiusBanner));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(12, 10, 12, 10);
  h->setSpacing(10);
  h->addWidget(iconLabel(glyph, metrics::kIconRegular, color, this), 0, Qt::AlignTop);
  text_ = makeLabel(text, FontSize::small, QFont::Bold, color, this);
  text_->setWordWrap(true);
  h->addWidget(text_, 1);
}

QString InfoBanner::text() const { return text_->text(); }

// The title and the rows share one layout, so rows follow the title in the order added; an empty
// title takes no space.
SectionCard::SectionCard(const QString& title, QWidget* parent) : QFrame(parent) {
  setProperty("role", QStringLiteral("card"));
  setFrameShape(QFrame::StyledPanel);
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(16, 14, 16, 14);
  body_->setSpacing(8);
  if (!title.isEmpty()) {
    auto* t = new QLabel(title, this);
    styleLabel(t, FontSize::subtitle, QFont::Bold);
    t->setObjectName(QStringLiteral("cardTitle"));
    body_->addWidget(t);
  }
}

void SectionCard::addRow(QWidget* row) { body_->addWidget(row); }

// The stretch between the labels pushes the value to the trailing end, whichever side that is. An
// invalid valueColor leaves the colour that styleLabel gave.
QWidget* detailRow(const QString& label, const QString& value, bool emphasised, const QColor& valueColor,
                   QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QStringLiteral("detailRow"));
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 2, 0, 2);
  auto* l = roleLabel(label, QStringLiteral("muted"), w);
  l->setWordWrap(false);
  auto* v = new QLabel(value, w);
  styleLabel(v, emphasised ? FontSize::titleSmall : FontSize::body, QFont::Bold);
  v->setObjectName(QStringLiteral("value"));
  v->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  if (valueColor.isValid()) v->setStyleSheet(QStringLiteral("color:%1;").arg(valueColor.name()));
  h->addWidget(l);
  h->addStretch(1);
  h->addWidget(v);
  return w;
}

// The dot is fixed for the chip's life. The dot property tells style rules whether there is one,
// so that they can treat the two kinds of chip differently.
ChipButton::ChipButton(const QString& text, std::optional<QColor> dot, QWidget* parent)
    : QPushButton(text, parent), dot_(dot) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(32);
  // Its look is the theme's (pos--ChipButton): a sheet of its own restyled
  // every chip on its own, a row of them a few milliseconds at each page.
  setProperty("dot", dot.has_value());
}

void ChipButton::setChosen(bool chosen) {
  if (chosen_ == chosen) return;  // a page's renders set every chip again
  chosen_ = chosen;
  update();
}

// Paints in layers: the chosen fill, then the button's own drawing with its text, then the dot on
// top. Each painter lives in its own block because QPushButton opens another on the same widget,
// and Qt allows only one at a time.
void ChipButton::paintEvent(QPaintEvent* event) {
  if (chosen_) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A chosen chip is tinted with its dot's colour, or with the theme's primary when it has no
    // dot.
    const QColor bg = withOpacity(dot_ ? *dot_ : activeTheme().scheme.primary, 0.30);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
  }
  QPushButton::paintEvent(event);
  if (dot_) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(*dot_);
    // Painter coordinates are not mirrored with the layout, so the side of the dot is chosen by
    // hand.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal x = rtl ? width() - 18 : 12;
    p.drawEllipse(QPointF(x, height() / 2.0), 5, 5);
  }
}

// Only the low 32 bits count, alpha first, so a stored value may be signed or not: -1 and
// 0xFFFFFFFF both give opaque white.
QColor argbColor(qint64 argb) { return QColor::fromRgba(QRgb(quint32(argb))); }

ColorSwatch::ColorSwatch(qint64 argb, QWidget* parent) : QPushButton(parent), argb_(argb) {
  setFixedSize(36, 36);
  setCursor(Qt::PointingHandCursor);
  // The swatch has no text, so screen readers get the colour as eight padded hex digits:
  // 0x00FF8000 reads "#00FF8000".
  setAccessibleName(QStringLiteral("#%1").arg(quint32(argb), 8, 16, QLatin1Char('0')).toUpper());
}

void ColorSwatch::setChosen(bool chosen) {
  chosen_ = chosen;
  update();
}

// Does not call the base class, so the whole look is drawn here and a state such as focus or
// pressed does not show.
void ColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Leaves a circle of 30 in the 36 pixel square; the chosen ring is 2.5 wide and reaches 1.25
  // beyond the circle, so it needs this margin.
  const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
  p.setBrush(argbColor(argb_));
  p.setPen(chosen_ ? QPen(activeTheme().scheme.onSurface, 2.5) : Qt::NoPen);
  p.drawEllipse(r);
  if (chosen_) p.drawPixmap(r.center() - QPointF(10, 10), iconPixmap(icons::check, 20, Qt::white, devicePixelRatioF()));
}

// Equal stretches above and below keep the bar and its text in the middle of whatever height the
// view gets.
QWidget* pleaseWaitView(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QStringLiteral("pleaseWait"));
  auto* v = new QVBoxLayout(w);
  v->addStretch(1);
  auto* bar = new BusyBar(w);
  bar->setFixedSize(160, 4);
  v->addWidget(bar, 0, Qt::AlignHCenter);
  auto* l = roleLabel(translate(QStringLiteral("pleaseWait")), QStringLiteral("muted"), w);
  l->setAlignment(Qt::AlignCenter);
  v->addWidget(l);
  v->addStretch(1);
  return w;
}

// Adds the row to the page itself, so the caller must not add it again. The returned layout ends
// in a stretch, and widgets the caller appends land at the trailing end. With onBack set, parent
// must not be null: its direction is read and the connection is tied to its life.
QHBoxLayout* pageTitleRow(QVBoxLayout* page, const QString& title, std::function<void()> onBack, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  if (onBack) {
    const QColor ink = activeTheme().scheme.primary;
    auto* back = iconButton(icons::arrowBack, translate(QStringLiteral("back")), ink, metrics::kIconMedium, parent);
    back->setObjectName(QStringLiteral("back"));
    if (parent->layoutDirection() == Qt::RightToLeft || QApplication::isRightToLeft()) {
      const QPixmap pm = iconPixmap(icons::arrowBack, metrics::kIconMedium, ink, 2.0);
      // A negative horizontal scale flips the arrow, so that back points to the right in a
      // right-to-left screen.
      back->setIcon(QIcon(pm.transformed(QTransform().scale(-1, 1))));
    }
    QObject::connect(back, &QToolButton::clicked, parent, [onBack] { onBack(); });
    row->addWidget(back);
  }
  auto* t = roleLabel(title, QStringLiteral("heading"), parent);
  t->setObjectName(QStringLiteral("pageTitle"));
  t->setWordWrap(false);
  row->addWidget(t);
  row->addStretch(1);
  page->addLayout(row);
  return row;
}

}  // namespace pos
