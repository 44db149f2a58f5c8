/*
 * Shows two panes side by side or one alone, as the width allows, and paints the list-row frame
 * and small controls used with them. Setting the panes and resizing both end in one decision step,
 * which acts only when the answer changes. Row frames find that answer by walking up their
 * parents, so a frame has to be inside the split before a refresh can give it a border.
 */
#include "shell/widgets/split_layouts.h"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QUrl>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "shell/widgets/app_icons.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

SplitLayoutBase::SplitLayoutBase(QWidget* first, int firstStretch, QWidget* second, int secondStretch,
                                 bool aloneIsFirst, QWidget* parent)
    : SplitLayoutBase(firstStretch, secondStretch, aloneIsFirst, parent) {
  setPanes(first, second);
}

SplitLayoutBase::SplitLayoutBase(int firstStretch, int secondStretch, bool aloneIsFirst, QWidget* parent)
    : QWidget(parent), firstStretch_(firstStretch), secondStretch_(secondStretch), aloneIsFirst_(aloneIsFirst) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  divider_ = makeDivider(this, Qt::Vertical);
}

// Works once: a second call, or a null in either place, changes nothing. The layout makes both
// panes children of the split, and stretch 2 to 1 gives the first about two thirds of the width.
void SplitLayoutBase::setPanes(QWidget* first, QWidget* second) {
  if (first_ || !first || !second) return;
  first_ = first;
  second_ = second;
  auto* h = static_cast<QHBoxLayout*>(layout());
  h->addWidget(first, firstStretch_);
  h->addWidget(divider_);
  h->addWidget(second, secondStretch_);
  apply(width());
}

void SplitLayoutBase::resizeEvent(QResizeEvent* event) {
  apply(event->size().width());
  QWidget::resizeEvent(event);
}

// Width 1000 splits and 999 does not. The divider and the other pane are only hidden, and a hidden
// widget takes no room in a box layout, so the lone pane fills the width.
void SplitLayoutBase::apply(int width) {
  if (!first_) return;
  const bool split = width >= kSplitWidth;
  // split_ starts as false, so without decided_ a first width of 600 would look unchanged and both
  // panes would stay as they were.
  if (decided_ && split == split_) return;
  decided_ = true;
  split_ = split;
  setProperty("splitLayout", split);
  divider_->setVisible(split);
  QWidget* alone = aloneIsFirst_ ? first_ : second_;
  QWidget* other = aloneIsFirst_ ? second_ : first_;
  alone->setVisible(true);
  other->setVisible(split);
  emit splitChanged(split);
}

// Starts at the widget itself, and the nearest split on the way up decides: inside a narrow split
// nested in a wide one the answer is false.
bool isSplitLayout(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* split = qobject_cast<const SplitLayoutBase*>(w)) return split->isSplit();
  }
  return false;
}

SelectionRowFrame::SelectionRowFrame(QWidget* row, std::function<Mark()> mark, std::function<void()> onEnter,
                                     QWidget* parent)
    : QWidget(parent), markOf_(std::move(mark)), onEnter_(std::move(onEnter)) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(2, 2, 2, 2);
  h->addWidget(row);
  borderColor_ = Qt::transparent;
  fade_ = new QVariantAnimation(this);
  fade_->setDuration(120);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    borderColor_ = v.value<QColor>();
    update();
  });
  refresh();
}

void SelectionRowFrame::refresh() {
  const Mark next = isSplitLayout(this) ? markOf_() : Mark::none;
  const ColorScheme& s = schemeOf(this);
  QColor target = Qt::transparent;
  borderWidth_ = 1;
  if (next == Mark::selected) {
    target = s.primary;
    borderWidth_ = 2;
  } else if (next == Mark::current) {
    target = s.outline;
  }
  // Comparing the colour as well lets a theme change through when the mark is the same. On the
  // first call the animation has no end value, so the test fails and the starting state is set.
  if (next == mark_ && fade_->endValue().value<QColor>() == target) return;
  mark_ = next;
  fade_->stop();
  // Starting from the colour shown now keeps a fade that is cut short from jumping.
  fade_->setStartValue(borderColor_.isValid() ? borderColor_ : QColor(Qt::transparent));
  fade_->setEndValue(target);
  fade_->start();
}

void SelectionRowFrame::enterEvent(QEnterEvent* event) {
  if (isSplitLayout(this) && onEnter_) onEnter_();
  QWidget::enterEvent(event);
}

void SelectionRowFrame::paintEvent(QPaintEvent*) {
  if (borderColor_.alpha() == 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(borderColor_, borderWidth_));
  p.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the path moves in by half the width: 1 px for a 2 px border,
  // which then lies wholly inside the widget.
  const qreal half = borderWidth_ / 2;
  p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 14, 14);
}

RoundIconButton::RoundIconButton(char16_t glyph, int iconSize, int padding, int radius, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), iconSize_(iconSize), padding_(padding), radius_(radius) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_Hover);
}

RoundIconButton* roundIconButton(char16_t glyph, const QString& tooltip, QWidget* parent) {
  auto* b = new RoundIconButton(glyph, metrics::kIconMedium, 12, 100, parent);
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  return b;
}

QSize RoundIconButton::sizeHint() const { return {iconSize_ + 2 * padding_, iconSize_ + 2 * padding_}; }

void RoundIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = schemeOf(this);
  if (!isEnabled()) p.setOpacity(0.5);
  // Limits the radius to half the shorter side: 100 on a 46 px button becomes 23, a circle.
  const qreal r = qMin<qreal>(radius_, qMin(width(), height()) / 2.0);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), r, r);
  p.fillPath(shape, isDarkTheme() || inAuthTheme(this) ? s.surfaceContainerHigh : s.surfaceContainer);
  if (isEnabled() && (isDown() || underMouse())) p.fillPath(shape, withOpacity(s.primary, isDown() ? 0.2 : 0.1));
  // The signed-out pages' primary blue does not read on their navy: white there.
  const QColor ink = inAuthTheme(this) ? s.onSurface : s.primary;
  p.drawPixmap(padding_, padding_,
               directionalIconPixmap(glyph_, iconSize_, ink, devicePixelRatioF(), layoutDirection()));
}

QString InitialsAvatar::initialOf(const QString& name) {
  const QString t = name.trimmed();
  if (t.isEmpty() || t == QLatin1String("-")) return {};
  // A character outside the basic plane takes two QChars; taking one would leave half a pair.
  return t.left(t.at(0).isHighSurrogate() ? 2 : 1).toUpper();
}

InitialsAvatar::InitialsAvatar(const QString& name, const QString& imageUrl, const QByteArray& imageBytes,
                               QWidget* parent)
    : QWidget(parent), initial_(initialOf(name)) {
  setFixedSize(46, 46);
  setObjectName(QStringLiteral("initialsAvatar"));
  // Bytes win over the address even when they cannot be decoded; the image then stays null and the
  // initial is painted.
  if (!imageBytes.isEmpty()) {
    image_.loadFromData(imageBytes);
  } else if (!imageUrl.trimmed().isEmpty()) {
    // Local pictures only; a remote address keeps the face.
    const QUrl url = QUrl::fromUserInput(imageUrl.trimmed());
    if (url.isLocalFile()) image_.load(url.toLocalFile());
  }
}

void InitialsAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(1, 1, width() - 2, height() - 2);
  QPainterPath circle;
  circle.addEllipse(box);
  if (!image_.isNull()) {
    p.save();
    p.setClipPath(circle);
    // Expanding covers the circle without distortion: a 200 x 100 picture becomes 88 x 44 in the
    // 44 x 44 box, and centring cuts 22 from each side.
    const QImage scaled = image_.scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(QPointF(box.center().x() - scaled.width() / 2.0, box.center().y() - scaled.height() / 2.0), scaled);
    // Ends the clip, which would otherwise cut the outer half of the ring.
    p.restore();
  } else {
    p.fillPath(circle, fixedColors::avatarFill);
    if (initial_.isEmpty()) {
      p.drawPixmap(QRectF(box.center().x() - 11.5, box.center().y() - 11.5, 23, 23).toRect(),
                   iconPixmap(icons::storefront, 23, fixedColors::avatarIcon, devicePixelRatioF()));
    } else {
      QFont f = font();
      f.setPixelSize(19);
      f.setWeight(QFont::Black);
      p.setFont(f);
      p.setPen(fixedColors::avatarInk);
      p.drawText(box, Qt::AlignCenter, initial_);
    }
  }
  p.setPen(QPen(fixedColors::avatarRing, 1));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(box);
}

WheelHorizontalScroll::WheelHorizontalScroll(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);
  if (content) setWidget(content);
}

void WheelHorizontalScroll::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = horizontalScrollBar();
  if (bar->maximum() <= bar->minimum()) {
    event->ignore();  // nothing to scroll: the page around takes the wheel
    return;
  }
  const QPoint angle = event->angleDelta();
  // Uses the sideways turn only when there is no vertical one. A positive delta lowers the bar's
  // value: 120 takes it from 200 to 80.
  const int delta = angle.y() != 0 ? angle.y() : angle.x();
  bar->setValue(qBound(bar->minimum(), bar->value() - delta, bar->maximum()));
  event->accept();
}

}  // namespace pos
