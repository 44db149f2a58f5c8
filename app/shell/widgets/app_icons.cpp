/*
 * Draws single glyphs of the icon font, either into pixmaps for buttons and icons or straight onto
 * an IconView. Both ways go through drawGlyph, which makes sure the fonts are registered. Pixmaps
 * made on the UI thread are shared through QPixmapCache, while an IconView paints itself anew each
 * time.
 */
#include "shell/widgets/app_icons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QThread>

#include "shell/widgets/app_fonts.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

void drawGlyph(QPainter& p, const QRectF& box, char16_t glyph, const QColor& color) {
  loadAppFonts();
  QFont f(kIconFontFamily);
  f.setPixelSize(qMax(1, qRound(box.height())));
  // Without this Qt could take a glyph missing from the icon font out of some other font.
  f.setStyleStrategy(QFont::NoFontMerging);
  p.setFont(f);
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter, QString(QChar(glyph)));
}

}  // namespace

QPixmap iconPixmap(char16_t glyph, int size, const QColor& color, qreal devicePixelRatio) {
  // Every screen draws the same few glyphs again and again (the till makes a
  // dozen buttons each time it opens): each is drawn once and then shared.
  // The cache belongs to the UI thread; elsewhere the glyph is drawn anew.
  const QCoreApplication* app = QCoreApplication::instance();
  const bool uiThread = app && QThread::currentThread() == app->thread();
  // The key must name everything that changes the pixels, alpha and pixel ratio included, or one
  // caller would get another's picture.
  const QString key = QStringLiteral("vyk-glyph:%1:%2:%3:%4")
                          .arg(int(glyph))
                          .arg(size)
                          .arg(color.rgba())
                          .arg(devicePixelRatio);
  QPixmap cached;
  if (uiThread && QPixmapCache::find(key, &cached)) return cached;
  // A size of 20 at ratio 2.0 makes 40 x 40 real pixels, while the painter below still works in 0
  // to 20.
  QPixmap pm(QSize(size, size) * devicePixelRatio);
  pm.setDevicePixelRatio(devicePixelRatio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  drawGlyph(p, QRectF(0, 0, size, size), glyph, color);
  // The painter has to let go of the pixmap before it is cached and returned.
  p.end();
  if (uiThread) QPixmapCache::insert(key, pm);
  return pm;
}

QIcon appIcon(char16_t glyph, const QColor& color, int size) {
  QIcon icon;
  icon.addPixmap(iconPixmap(glyph, size, color, 2.0));
  return icon;
}

bool mirrorsInRightToLeft(char16_t glyph) { return glyph == icons::arrowBack || glyph == icons::arrowForward; }

QPixmap directionalIconPixmap(char16_t glyph, int size, const QColor& color, qreal devicePixelRatio,
                              Qt::LayoutDirection direction) {
  QPixmap pm = iconPixmap(glyph, size, color, devicePixelRatio);
  if (direction != Qt::RightToLeft || !mirrorsInRightToLeft(glyph)) return pm;
  // The result is a new pixmap, so the shared one in the cache stays unturned.
  pm = pm.transformed(QTransform::fromScale(-1, 1));
  pm.setDevicePixelRatio(devicePixelRatio);
  return pm;
}

IconView::IconView(char16_t glyph, int size, QWidget* parent) : QWidget(parent), glyph_(glyph), size_(size) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setGlyph(char16_t glyph) {
  if (glyph == glyph_) return;
  glyph_ = glyph;
  update();
}

void IconView::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void IconView::clearColor() {
  color_ = QColor();
  update();
}

void IconView::setIconSize(int size) {
  size_ = size;
  setFixedSize(size, size);
  update();
}

void IconView::setBadge(bool on) {
  if (on == badge_) return;
  badge_ = on;
  update();
}

void IconView::setMirrorInRtl(bool mirror) {
  mirror_ = mirror;
  update();
}

void IconView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QColor color = color_.isValid() ? color_ : palette().color(foregroundRole());
  if (mirror_ && layoutDirection() == Qt::RightToLeft) {
    // Shift first, then flip: x lands on width - x, which keeps the glyph inside the widget.
    p.translate(width(), 0);
    p.scale(-1, 1);
  }
  drawGlyph(p, QRectF(0, 0, width(), height()), glyph_, color);
  if (badge_) {
    // The dot picks its side from the layout direction, so a flip left in place would move it back
    // to the wrong corner.
    p.resetTransform();
    // At size 28 the radius is 4; from 21 down it stays at 3 so the dot remains visible.
    const qreal r = qMax(3.0, size_ / 7.0);
    const qreal x = layoutDirection() == Qt::RightToLeft ? r : width() - r;
    p.setPen(Qt::NoPen);
    p.setBrush(activeTheme().scheme.error);
    p.drawEllipse(QPointF(x, r), r, r);
  }
}

}  // namespace pos
