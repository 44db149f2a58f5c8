/*
 * Paints a check box as a fixed 44 by 26 pixel switch, reading the checked state, the enabled
 * state and the layout direction afresh on each paint.
 */
#include "shell/widgets/toggle_switch.h"

#include <QPainter>

#include "shell/widgets/theme_access.h"

namespace pos {

namespace {
constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 26;
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent) {
  setObjectName(QStringLiteral("toggleSwitch"));
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

QSize ToggleSwitch::sizeHint() const { return {kTrackWidth, kTrackHeight}; }

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = schemeOf(this);
  QColor track = isChecked() ? s.primary : withOpacity(s.onSurface, 0.25);
  if (!isEnabled()) track.setAlphaF(track.alphaF() * 0.45);
  const QRectF r = QRectF(rect()).adjusted(1, 3, -1, -3);
  p.setPen(Qt::NoPen);
  p.setBrush(track);
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  const qreal d = r.height() - 4;
  // Being checked and a right-to-left layout cancel each other out. The track is 42 by 20 from (1,
  // 3), so the knob is 16 wide and starts at x 25 on the right or x 3 on the left.
  const bool atRight = isChecked() != (layoutDirection() == Qt::RightToLeft);
  const qreal x = atRight ? r.right() - 2 - d : r.left() + 2;
  p.setBrush(withOpacity(s.onPrimary, isEnabled() ? 1.0 : 0.7));
  p.drawEllipse(QRectF(x, r.top() + 2, d, d));
}

}  // namespace pos
