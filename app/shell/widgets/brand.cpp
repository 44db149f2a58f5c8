/*
 * Paints a logo, a two-colour wordmark, a page backdrop and a running row of dots with QPainter,
 * from proportions and colour constants instead of image files. The logo's drawing sits in one
 * routine in logical pixels, which serves both the widget and the pixmap. The backdrop is painted
 * into a pixmap kept by its widget, and later paints copy that. The wordmark measures and draws
 * with the same font helper, so the scale it works out matches what it paints. The dots alone run
 * on a timer.
 */
#include "shell/widgets/brand.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QtMath>

#include "shell/widgets/app_fonts.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// Every measure is a fraction of the side s, in logical pixels from the painter's origin, so the
// logo keeps its shape at any size. Parts go back to front, and the pen and brush left by one part
// carry into the next until replaced.
void paintLogo(QPainter& p, qreal s) {
  p.setRenderHint(QPainter::Antialiasing);
  // Tile: a deep blue rounded square with a soft light edge.
  const QRectF tile(s * 0.02, s * 0.02, s * 0.96, s * 0.96);
  const qreal radius = s * 0.24;
  QLinearGradient bg(tile.topLeft(), tile.bottomRight());
  bg.setColorAt(0.0, brandColors::tileLight);
  bg.setColorAt(0.55, authColors::primary);
  bg.setColorAt(1.0, brandColors::tileDeep);
  p.setPen(QPen(authColors::glass, qMax(1.0, s * 0.012)));
  p.setBrush(bg);
  p.drawRoundedRect(tile, radius, radius);

  // A receipt slip with a torn lower edge.
  const qreal w = s * 0.44, h = s * 0.54;
  const qreal x = s * 0.24, y = s * 0.17;
  QPainterPath slip;
  slip.moveTo(x, y + s * 0.04);
  slip.quadTo(x, y, x + s * 0.04, y);
  slip.lineTo(x + w - s * 0.04, y);
  slip.quadTo(x + w, y, x + w, y + s * 0.04);
  slip.lineTo(x + w, y + h);
  // The torn edge runs from right to left, two lines a tooth: up to a notch, then back down to the
  // slip's foot. At s = 100 the slip spans x 24 to 68, a tooth is 8.8 wide, and the points lie at
  // y 71 with notches at 66.5. The fifth tooth ends on the left side, which closeSubpath then
  // draws.
  const int teeth = 5;
  const qreal tooth = w / teeth;
  for (int i = 0; i < teeth; ++i) {
    const qreal right = x + w - i * tooth;
    slip.lineTo(right - tooth / 2, y + h - s * 0.045);
    slip.lineTo(right - tooth, y + h);
  }
  slip.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(fixedColors::paper);
  p.drawPath(slip);

  // Lines of the receipt.
  p.setBrush(withAlpha(authColors::primary, 150));
  const qreal lineH = s * 0.035;
  const qreal lx = x + s * 0.07;
  p.drawRoundedRect(QRectF(lx, y + s * 0.10, w * 0.62, lineH), lineH / 2, lineH / 2);
  p.drawRoundedRect(QRectF(lx, y + s * 0.19, w * 0.45, lineH), lineH / 2, lineH / 2);
  p.setBrush(authColors::page);
  p.drawRoundedRect(QRectF(lx, y + s * 0.30, w * 0.70, lineH * 1.3), lineH / 2, lineH / 2);

  // Gold seal with a tick: the sale is done.
  const QPointF c(s * 0.70, s * 0.70);
  const qreal r = s * 0.17;
  p.setBrush(withAlpha(authColors::page, 90));
  p.drawEllipse(c + QPointF(0, s * 0.012), r, r);
  // The light centre sits a third of the radius up and to the left, so the seal looks lit from
  // there.
  QRadialGradient gold(c - QPointF(r / 3, r / 3), r * 1.4);
  gold.setColorAt(0.0, brandColors::sealLight);
  gold.setColorAt(1.0, brandColors::sealDeep);
  p.setBrush(gold);
  p.setPen(QPen(authColors::text, qMax(1.0, s * 0.02)));
  p.drawEllipse(c, r, r);
  QPainterPath tick;
  tick.moveTo(c + QPointF(-r * 0.45, 0));
  tick.lineTo(c + QPointF(-r * 0.1, r * 0.35));
  tick.lineTo(c + QPointF(r * 0.5, -r * 0.35));
  // The floor of 1.5 keeps the tick visible in small logos; it applies below s = 37.5.
  QPen tickPen(authColors::page, qMax(1.5, s * 0.04), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(tickPen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

QFont wordmarkFont(int pixelSize) {
  loadAppFonts();
  QFont f;
  f.setFamilies({QStringLiteral("Lato"), QStringLiteral("Noto Naskh Arabic")});
  f.setPixelSize(pixelSize);
  f.setWeight(QFont::Black);
  f.setLetterSpacing(QFont::PercentageSpacing, 104);
  return f;
}

// "VYK" and the blank after it.
qreal firstWidth(const QFontMetricsF& fm) {
  // The gap is the wider of a space and 22% of the line height, so a font with a narrow space
  // still parts the two words.
  return fm.horizontalAdvance(QStringLiteral("VYK")) + qMax(fm.horizontalAdvance(QLatin1Char(' ')), fm.height() * 0.22);
}

}  // namespace

AppLogo::AppLogo(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  setObjectName(QStringLiteral("appLogo"));
}

QPixmap AppLogo::render(int size, qreal devicePixelRatio) {
  // The pixmap holds size times the ratio in device pixels: 64 at ratio 2 gives 128. The ratio is
  // set before the painter opens, so paintLogo still works in 64 units.
  QPixmap pm(QSize(size, size) * devicePixelRatio);
  pm.setDevicePixelRatio(devicePixelRatio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  paintLogo(p, size);
  return pm;
}

void AppLogo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintLogo(p, size_);
}

BrandWordmark::BrandWordmark(QWidget* parent, int pixelSize) : QWidget(parent), pixelSize_(pixelSize) {
  setObjectName(QStringLiteral("brandWordmark"));
  setLayoutDirection(Qt::LeftToRight);  // the brand reads left to right in every language
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSizeF BrandWordmark::naturalSize() const {
  const QFontMetricsF fm(wordmarkFont(pixelSize_));
  // The extra 4 is a margin of 2 at each end; paintEvent starts its text at x = 2 to match.
  return {firstWidth(fm) + fm.horizontalAdvance(QStringLiteral("POS")) + 4, fm.height()};
}

QSize BrandWordmark::sizeHint() const {
  const QSizeF s = naturalSize();
  // Rounded up, since a hint cut from 151.3 to 151 would make scale() shrink the text slightly.
  return {qCeil(s.width()), qCeil(s.height())};
}

qreal BrandWordmark::scale() const {
  const QSizeF natural = naturalSize();
  // Only the width counts, and the text is never enlarged: a natural width of 200 in a widget 150
  // wide gives 0.75.
  if (natural.width() <= width() || natural.width() <= 0) return 1.0;
  return width() / natural.width();
}

void BrandWordmark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QSizeF natural = naturalSize();
  const qreal k = scale();
  // The offset is in widget pixels, so it must come before the scaling and use the scaled size.
  // After both, the text is placed in natural coordinates.
  p.translate((width() - natural.width() * k) / 2, (height() - natural.height() * k) / 2);
  p.scale(k, k);
  const QFont f = wordmarkFont(pixelSize_);
  p.setFont(f);
  const QFontMetricsF fm(f);
  p.setPen(Qt::white);
  p.drawText(QPointF(2, fm.ascent()), QStringLiteral("VYK"));
  p.setPen(authColors::accent);
  p.drawText(QPointF(2 + firstWidth(fm), fm.ascent()), QStringLiteral("POS"));
}

AuthBackdrop::AuthBackdrop(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("authBackdrop"));
  // Qt no longer clears the background before a paint, so paintEvent has to cover the whole widget
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AuthBackdrop::paintBackdrop(QPainter& p, const QSize& size) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(QPointF(0, 0), size);
  p.fillRect(r, authColors::page);
  const qreal big = qMax(r.width(), r.height());
  // A wide blue glow from the top corner and a faint teal one at the bottom.
  QRadialGradient blue(QPointF(r.width() * 0.15, -big * 0.05), big * 0.75);
  blue.setColorAt(0.0, withAlpha(authColors::primary, 150));
  blue.setColorAt(0.6, withAlpha(authColors::primary, 30));
  blue.setColorAt(1.0, withAlpha(authColors::primary, 0));
  p.fillRect(r, blue);
  QRadialGradient low(QPointF(r.width() * 0.95, r.height() * 1.05), big * 0.5);
  low.setColorAt(0.0, withAlpha(authColors::tertiary, 40));
  low.setColorAt(1.0, withAlpha(authColors::tertiary, 0));
  p.fillRect(r, low);
  // Thin rings around the blue glow.
  p.setBrush(Qt::NoBrush);
  // For a longer side of 1000 the radii are 320, 460, 600 and 740, with alpha falling from 12 to
  // 6. The centre lies above the top edge, so only the lower arcs show.
  for (int i = 1; i <= 4; ++i) {
    p.setPen(QPen(withAlpha(authColors::text, 14 - i * 2), 1.2));
    const qreal rr = big * (0.18 + i * 0.14);
    p.drawEllipse(QPointF(r.width() * 0.15, -big * 0.05), rr, rr);
  }
  // A faint dot grid.
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(authColors::text, 10));
  // A page of 1400 by 900 takes 50 by 32 dots, 1600 ellipses, which is why paintEvent keeps the
  // result.
  for (qreal y = 24; y < r.height(); y += 28) {
    for (qreal x = 24; x < r.width(); x += 28) p.drawEllipse(QPointF(x, y), 1.1, 1.1);
  }
}

void AuthBackdrop::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  // Compared in device pixels, so a resize redraws. An empty widget matches the null pixmap and
  // draws nothing. The inner painter must end with this block, before the pixmap is drawn.
  if (cache_.size() != size() * dpr) {
    cache_ = QPixmap(size() * dpr);
    cache_.setDevicePixelRatio(dpr);
    QPainter cp(&cache_);
    paintBackdrop(cp, size());
  }
  QPainter p(this);
  p.drawPixmap(0, 0, cache_);
}

LoadingDots::LoadingDots(QWidget* parent) : LoadingDots(authColors::accent, parent) {}

LoadingDots::LoadingDots(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
  setObjectName(QStringLiteral("loadingDots"));
  setFixedSize(72, 18);
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] {
    // Steps run 0 to 3, one for each dot in paintEvent; a full round takes 4 x 260 = 1040 ms.
    step_ = (step_ + 1) % 4;
    update();
  });
  timer_->start(260);
}

void LoadingDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 4; ++i) {
    QColor c = color_;
    const bool on = i == step_;
    // This replaces any alpha the given colour had.
    c.setAlphaF(on ? 1.0 : 0.35);
    p.setBrush(c);
    // Centres fall at x 9, 27, 45 and 63, filling the fixed width of 72 in cells of 18.
    p.drawEllipse(QPointF(9 + i * 18, 9), on ? 6.0 : 4.5, on ? 6.0 : 4.5);
  }
}

}  // namespace pos
