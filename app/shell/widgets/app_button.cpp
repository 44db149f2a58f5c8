/*
 * Paints a push button by hand and builds the usual ready-made variants. Setters only store a
 * value and schedule a repaint, or a new layout where the size can change; paintEvent then works
 * out colours from the enabled state, the explicit colours and the scheme on each pass. sizeHint,
 * visibleText and paintEvent use the same padding, glyph size and gap, so a change to one of these
 * sums must be made in all three. A child widget or the busy ring takes the place of the label.
 * The free functions at the end configure a new button and fix its minimum size.
 */
#include "shell/widgets/app_button.h"

#include <QFontMetricsF>
#include <QtMath>

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

#include "shell/widgets/app_fonts.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/theme_access.h"

namespace pos {

AppButton::AppButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFocusPolicy(Qt::StrongFocus);
  // Makes Qt repaint when the mouse enters or leaves; the hover tint in paintEvent relies on it.
  setAttribute(Qt::WA_Hover);
}

AppButton* AppButton::outlined(const QString& label, QWidget* parent) {
  auto* b = new AppButton(label, parent);
  b->setProperty("outlined", true);
  // Transparent is a valid QColor, so effectiveBackground returns it instead of falling back to
  // primary.
  b->setBackground(Qt::transparent);
  return b;
}

void AppButton::setLabel(const QString& label) {
  setText(label);
  updateGeometry();
  update();
}

void AppButton::setChild(QWidget* child) {
  // The old child goes before the new one is stored, so the caller must pass a different widget,
  // or null to get the painted label back.
  delete child_.data();
  child_ = child;
  if (child) {
    child->setParent(this);
    // Presses on the child fall through to the button, which keeps its whole surface clickable.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A widget takes only one layout, so the former one must go before the next is made. The
    // alignment is read just once below: call setLabelAlignment before setChild if the child
    // should follow it.
    delete layout();
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(padding_);
    l->addWidget(child, 0, alignment_);
    child->setVisible(!busy_);
  }
  updateGeometry();
}

void AppButton::setBackground(const QColor& color) {
  background_ = color;
  update();
}
void AppButton::setBorderColor(const QColor& color) {
  border_ = color;
  update();
}
void AppButton::setTextColor(const QColor& color) {
  textColor_ = color;
  update();
}
void AppButton::setRadius(int radius) {
  radius_ = radius;
  update();
}

void AppButton::setFontSize(int pixelSize) {
  fontSize_ = pixelSize;
  updateGeometry();
  update();
}

void AppButton::setPadding(const QMargins& padding) {
  padding_ = padding;
  // There is a layout only once a child has been set; a painted label reads padding_ directly.
  if (layout()) layout()->setContentsMargins(padding);
  updateGeometry();
  update();
}

void AppButton::setLabelAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void AppButton::setLeadingGlyph(char16_t glyph) {
  leading_ = glyph;
  updateGeometry();
  update();
}
void AppButton::setTrailingGlyph(char16_t glyph) {
  trailing_ = glyph;
  updateGeometry();
  update();
}

// Leaving early when nothing changes keeps a repeated call from restarting the timer. The child is
// hidden while busy because the ring is painted underneath it, on the button itself.
void AppButton::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (child_) child_->setVisible(!busy);
  if (busy) {
    if (!busyTimer_) {
      busyTimer_ = new QTimer(this);
      connect(busyTimer_, &QTimer::timeout, this, [this] {
        // A step of 30 degrees every 60 ms gives 12 steps, so one turn takes 720 ms; the remainder
        // keeps the angle between 0 and 330.
        busyAngle_ = (busyAngle_ + 30) % 360;
        update();
      });
    }
    busyTimer_->start(60);
  } else if (busyTimer_) {
    busyTimer_->stop();
  }
  update();
}

// Disabled wins over an explicit colour. An invalid QColor means that no colour was set, and the
// scheme's primary is used.
QColor AppButton::effectiveBackground() const {
  const ColorScheme& s = schemeOf(this);
  if (!isEnabled()) return s.surfaceContainerHighest;
  return background_.isValid() ? background_ : s.primary;
}

// Tried in order: disabled, explicit colour, outlined style, and last the fill colour itself, so a
// plain filled button shows no separate edge.
QColor AppButton::effectiveBorder() const {
  const ColorScheme& s = schemeOf(this);
  if (!isEnabled()) return s.surfaceContainerHighest;
  if (border_.isValid()) return border_;
  if (property("outlined").toBool()) return inAuthTheme(this) ? authColors::outlineStrong : s.primary;
  return effectiveBackground();
}

QColor AppButton::effectiveTextColor() const {
  const ColorScheme& s = schemeOf(this);
  if (!isEnabled()) return s.onSurfaceVariant;
  if (textColor_.isValid()) return textColor_;
  if (property("outlined").toBool()) return inAuthTheme(this) ? QColor(Qt::white) : s.primary;
  return s.onPrimary;
}

// The fonts must be registered before the label is measured or drawn, otherwise the widths would
// come from a substitute font.
QFont AppButton::labelFont() const {
  loadAppFonts();
  QFont f = font();
  f.setPixelSize(fontSize_);
  f.setWeight(QFont::Bold);
  return f;
}

namespace {
constexpr int kGlyphGap = 8;
// The default font size of 14 gives a 20 pixel icon, so each glyph takes 28 pixels with its gap.
constexpr int glyphSizeFor(int fontSize) { return fontSize + 6; }
}  // namespace

// With a child, only the child and the padding count, and label and glyphs are ignored. For a
// label 50.2 wide with one glyph and default padding the width is 51 + 1 + 32 + 28 = 112.
QSize AppButton::sizeHint() const {
  if (child_) {
    const QSize c = child_->sizeHint();
    return {c.width() + padding_.left() + padding_.right(), qMax(44, c.height() + padding_.top() + padding_.bottom())};
  }
  const QFontMetrics fm(labelFont());
  // Shaped text (Arabic) can measure a fraction wider than its whole-pixel
  // advance when elided: round up and keep one pixel to spare.
  int w = qCeil(QFontMetricsF(labelFont()).horizontalAdvance(text())) + 1 + padding_.left() + padding_.right();
  // The same icon and gap widths as paintEvent, so a label is never elided
  // in the size its own hint asked for.
  if (leading_) w += glyphSizeFor(fontSize_) + kGlyphGap;
  if (trailing_) w += glyphSizeFor(fontSize_) + kGlyphGap;
  return {w, qMax(44, fm.height() + 20 + padding_.top() + padding_.bottom())};
}

// Takes padding and glyphs off the current width, the reverse of the sum in sizeHint. The floor of
// 0 covers a button narrower than its own padding.
QString AppButton::visibleText() const {
  const QFontMetrics fm(labelFont());
  int avail = rect().marginsRemoved(padding_).width();
  if (leading_) avail -= glyphSizeFor(fontSize_) + kGlyphGap;
  if (trailing_) avail -= glyphSizeFor(fontSize_) + kGlyphGap;
  return fm.elidedText(text(), Qt::ElideRight, qMax(0, avail));
}

// Lets a layout squeeze a long label down to 64 pixels, where it is cut with an ellipsis; the
// height is not given up.
QSize AppButton::minimumSizeHint() const { return {qMin(sizeHint().width(), 64), sizeHint().height()}; }

// QAbstractButton asks this for mouse presses, so answering false while busy drops them without
// the disabled look.
bool AppButton::hitButton(const QPoint& pos) const { return !busy_ && rect().contains(pos); }

void AppButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::StyleChange) update();
  QAbstractButton::changeEvent(event);
}

void AppButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  // Insetting by half a pixel puts the 1 pixel border on pixel centres and keeps it inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, radius_, radius_);
  p.fillPath(shape, effectiveBackground());
  if (isEnabled() && (isDown() || underMouse())) {
    // The tint is made from the text colour, so it also shows on a transparent background.
    const QColor ink = effectiveTextColor();
    p.fillPath(shape, withOpacity(ink, isDown() ? 0.16 : 0.08));
  }
  p.setPen(QPen(effectiveBorder(), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  if (hasFocus() && isEnabled()) {
    p.setPen(QPen(withOpacity(effectiveTextColor(), 0.5), 1, Qt::DashLine));
    p.drawRoundedRect(box.adjusted(2, 2, -2, -2), qMax(0, radius_ - 2), qMax(0, radius_ - 2));
  }
  const QColor fg = effectiveTextColor();
  if (busy_) {
    const qreal d = 18;
    const QRectF ring(width() / 2.0 - d / 2, height() / 2.0 - d / 2, d, d);
    p.setPen(QPen(fg, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus sign makes the ring
    // turn clockwise. 270 * 16 draws three quarters of a circle.
    p.drawArc(ring, -busyAngle_ * 16, 270 * 16);
    return;
  }
  if (child_) return;
  const QRect inner = rect().marginsRemoved(padding_);
  const QFont f = labelFont();
  const QFontMetrics fm(f);
  const int iconSize = glyphSizeFor(fontSize_);
  const int gap = kGlyphGap;
  const QString shown = visibleText();
  const int textW = fm.horizontalAdvance(shown);
  int contentW = textW + (leading_ ? iconSize + gap : 0) + (trailing_ ? iconSize + gap : 0);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  int x;  // start of the content in reading order, measured from the start edge
  // Left and right mean start and end here, because place() flips the offset: AlignLeft puts the
  // content at the right edge in a right-to-left layout.
  if (alignment_ & Qt::AlignLeft)
    x = 0;
  else if (alignment_ & Qt::AlignRight)
    x = inner.width() - contentW;
  else
    x = (inner.width() - contentW) / 2;
  auto place = [&](int start, int w) {  // reading-order offset to a rectangle
    // QRect::right() is the last pixel inside, hence the + 1. With inner from 16 to 115, start 0
    // and width 20, the left edge is 16, or 96 in right-to-left.
    const int left = rtl ? inner.right() + 1 - start - w : inner.left() + start;
    return QRect(left, inner.top(), w, inner.height());
  };
  if (leading_) {
    const QRect r = place(x, iconSize);
    p.drawPixmap(r.left(), r.center().y() - iconSize / 2 + 1,
                 directionalIconPixmap(leading_, iconSize, fg, devicePixelRatioF(), layoutDirection()));
    x += iconSize + gap;
  }
  p.setFont(f);
  p.setPen(fg);
  p.drawText(place(x, textW), Qt::AlignVCenter | Qt::AlignHCenter, shown);
  x += textW + gap;
  if (trailing_) {
    const QRect r = place(x, iconSize);
    QPixmap pm = iconPixmap(trailing_, iconSize, fg, devicePixelRatioF());
    // A trailing glyph is turned whatever it is, unlike the leading one, where only the direction
    // arrows turn.
    if (rtl) {
      pm = pm.transformed(QTransform::fromScale(-1, 1));
      pm.setDevicePixelRatio(devicePixelRatioF());
    }
    p.drawPixmap(r.left(), r.center().y() - iconSize / 2 + 1, pm);
  }
}

// Sets a minimum, so a layout may still make the button wider. A label 60 wide with a leading
// glyph gives 60 + 30 + 40 = 130. Set the glyph first, as sized() does, or its 30 pixels are
// missing.
void fitButtonToLabel(AppButton* b) {
  QFont f = b->font();
  f.setBold(true);
  f.setPixelSize(pixels(FontSize::body));
  b->setMinimumWidth(QFontMetrics(f).horizontalAdvance(b->label()) + (b->leadingGlyph() ? 30 : 0) + 40);
}

namespace {
AppButton* sized(AppButton* b, char16_t glyph, ButtonSize size) {
  if (glyph) b->setLeadingGlyph(glyph);
  b->setMinimumHeight(pixels(size));
  // The button's own hint is the regular height; a compact one stays lower.
  if (size == ButtonSize::compact) b->setMaximumHeight(pixels(size));
  fitButtonToLabel(b);
  return b;
}
}  // namespace

AppButton* filledButton(const QString& text, char16_t glyph, ButtonSize size, QWidget* parent) {
  return sized(new AppButton(text, parent), glyph, size);
}

AppButton* outlinedButton(const QString& text, char16_t glyph, ButtonSize size, QWidget* parent) {
  return sized(AppButton::outlined(text, parent), glyph, size);
}

AppButton* dangerButton(const QString& text, char16_t glyph, ButtonSize size, QWidget* parent) {
  AppButton* b = filledButton(text, glyph, size, parent);
  // The colours are copied now and stay as they are if the scheme changes later. While disabled,
  // the neutral colours still win.
  const ColorScheme& s = schemeOf(parent);
  b->setBackground(s.error);
  b->setBorderColor(s.error);
  b->setTextColor(s.onError);
  return b;
}

AppButton* textButton(const QString& text, const QColor& color, QWidget* parent) {
  auto* b = new AppButton(text, parent);
  b->setBackground(Qt::transparent);
  b->setBorderColor(Qt::transparent);
  b->setTextColor(color);
  b->setPadding(QMargins(10, 0, 10, 0));
  // Replaces the 64 pixel floor of minimumSizeHint, so the label is not cut. It is measured once,
  // after the padding is set; a longer label later needs a new minimum.
  b->setMinimumWidth(b->sizeHint().width());
  return b;
}

QToolButton* iconButton(char16_t glyph, const QString& tooltip, const QColor& color, int size, QWidget* parent,
                        IconButtonShape shape) {
  auto* b = new QToolButton(parent);
  // Colour and direction are baked into the pixmap, so a button built before a theme or language
  // change keeps its old look.
  b->setIcon(QIcon(directionalIconPixmap(glyph, size, color.isValid() ? color : activeTheme().scheme.onSurface, 2.0,
                                         QGuiApplication::layoutDirection())));
  b->setIconSize(QSize(size, size));
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  // A click leaves the focus where it was, for example in the text field being edited.
  b->setFocusPolicy(Qt::NoFocus);
  if (shape == IconButtonShape::round) {
    // A glyph of 20 gives a box of 38 and a corner radius of 19, which is a full circle.
    const int box = size + 18;
    b->setFixedSize(box, box);
    // HexArgb keeps the 0.16 opacity in the colour name; the default format would drop it.
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:0;border-radius:%1px;}"
                                    "QToolButton:hover{background:%2;}")
                         .arg(box / 2)
                         .arg(withOpacity(activeTheme().scheme.outline, 0.16).name(QColor::HexArgb)));
  }
  return b;
}

}  // namespace pos
