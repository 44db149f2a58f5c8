/*
 * Shows one product picture, found from an image reference, a picture file or an internet address,
 * with an icon glyph while there is none. resolve() turns the text into image_, at once for stored
 * or cached pictures and later for downloads, and paintEvent draws whatever image_ holds at that
 * moment. A null image_ is the shared sign for "no picture": it selects the placeholder, stops the
 * zoom and lets a stored picture be looked up again. A left click on a zoomable view passes the
 * largest picture it can find to a modal dialog that scales it with the wheel.
 */
#include "catalog/screens/product_image_view.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>

#include "catalog/product_images.h"
#include "catalog/screens/product_stock_badge.h"
#include "catalog/web_image_cache.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {
// Auto transform applies the orientation stored in the file, so a photo taken sideways comes out
// upright. A file that can't be decoded gives a null image, which the view shows as the
// placeholder.
QImage readPicture(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  return reader.read();
}
}  // namespace

ProductImageView::ProductImageView(ImageStore* images, const QString& imageText, bool thumbnail, ImageFit fit,
                                   bool zoomable, int placeholderSize, QWidget* parent)
    : QWidget(parent),
      images_(images),
      text_(imageText),
      thumbnail_(thumbnail),
      fit_(fit),
      zoomable_(zoomable),
      placeholderSize_(placeholderSize) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  resolve();
}

void ProductImageView::setImageText(const QString& imageText) {
  text_ = imageText;
  resolve();
}

void ProductImageView::reloadMissingPicture() {
  if (image_.isNull() && text_.trimmed().startsWith(QLatin1String("img:"))) resolve();
}

void ProductImageView::setFile(const QString& path) {
  image_ = readPicture(path);
  unsetCursor();
  update();
}

void ProductImageView::resolve() {
  // Emptied first, so the picture of the previous text isn't shown while the new one is still
  // loading.
  image_ = QImage();
  if (reply_) reply_->abort();
  // Leaves at most one arrival connection, however often the text changes.
  disconnect(webArrival_);
  const QString t = text_.trimmed();
  if (t.startsWith(QLatin1String("img:"))) {
    const auto file = images_ ? images_->existingFile(t, thumbnail_) : std::nullopt;
    if (file) image_ = readPicture(*file);
  } else if (WebImageCache* web = images_ ? images_->webImages() : nullptr; web && WebImageCache::isWebAddress(t)) {
    // Downloaded once for every screen and document that shows it.
    if (auto hit = web->cached(t)) {
      image_ = *hit;
    } else {
      QPointer<ProductImageView> self(this);
      // Connected before fetch() below, so an arrival can't be missed. The signal carries an
      // address, and one that isn't the address wanted here is ignored.
      webArrival_ = connect(web, &WebImageCache::arrived, this, [self, web, t](const QString& url) {
        if (!self || url != t || self->text_.trimmed() != t) return;
        if (auto got = web->cached(t)) {
          self->image_ = *got;
          if (self->zoomable_) self->setCursor(Qt::PointingHandCursor);
          self->update();
        }
      });
      web->fetch(t);
    }
  } else if (t.startsWith(QLatin1String("http"))) {
    // Used when the store offers no web cache or the cache doesn't take the address. The manager
    // serves this one request and is deleted along with its reply.
    auto* nam = new QNetworkAccessManager(this);
    reply_ = nam->get(QNetworkRequest(QUrl(t)));
    // abort() also emits finished, so a download dropped by resolve() comes through here with an
    // error: it sets no picture but is still cleaned up.
    connect(reply_, &QNetworkReply::finished, this, [this, nam] {
      if (reply_ && reply_->error() == QNetworkReply::NoError) {
        QImage img;
        if (img.loadFromData(reply_->readAll())) image_ = img;
      }
      if (reply_) reply_->deleteLater();
      nam->deleteLater();
      update();
    });
  }
  if (zoomable_ && !image_.isNull())
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
  update();
}

void ProductImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setOpacity(opacity_);
  const QRectF r = rect();
  QPainterPath clip;
  clip.addRoundedRect(r, radius_, radius_);
  p.setClipPath(clip);
  const ColorScheme& c = activeTheme().scheme;
  QColor bg = c.surfaceContainer;
  p.fillRect(r, bg);
  if (image_.isNull()) {
    QFont f(QStringLiteral("Material Icons"));
    f.setPixelSize(placeholderSize_);
    p.setFont(f);
    p.setPen(c.onSurfaceVariant);
    p.drawText(r, Qt::AlignCenter, QString(QChar(icons::image)));
    return;
  }
  QSizeF size = image_.size();
  // Cover fills the view and lets the clip cut the excess; contain leaves background at the sides.
  // A 400x200 picture in a 100x100 view becomes 200x100 with cover, starting at x = -50, and
  // 100x50 with contain.
  size.scale(r.size(), fit_ == ImageFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  const QRectF target(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2, size.width(),
                      size.height());
  p.drawImage(target, image_);
}

void ProductImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  emit clicked();
  if (!zoomable_ || image_.isNull()) return;
  // The view may hold only a thumbnail, so the full file is looked up now; without one the held
  // image is enlarged instead.
  const auto full = images_ ? images_->existingFile(text_.trimmed(), false) : std::nullopt;
  const QImage big = full ? readPicture(*full) : image_;
  if (big.isNull()) return;
  openDialog(new ProductImageZoomDialog(big, window()), this, {});
}

ProductImageZoomDialog::ProductImageZoomDialog(const QImage& image, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), image_(image) {
  setModal(true);
  setAttribute(Qt::WA_TranslucentBackground);
  if (parent)
    setGeometry(parent->window()->geometry());
  else
    resize(900, 700);
}

void ProductImageZoomDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), fixedColors::photoBackdrop);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QSizeF size = image_.size();
  // At zoom 1 the picture fits within 92% of the window. In a 1000x800 window a 2000x1000 picture
  // is drawn 920x460, and at zoom 2 it is 1840x920, still centred, with its sides outside the
  // window.
  size.scale(QSizeF(rect().size()) * 0.92, Qt::KeepAspectRatio);
  size *= zoom_;
  const QRectF target(width() / 2.0 - size.width() / 2, height() / 2.0 - size.height() / 2, size.width(),
                      size.height());
  p.drawImage(target, image_);
}

void ProductImageZoomDialog::wheelEvent(QWheelEvent* event) {
  const qreal step = event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
  // Each step multiplies, so ten steps up from 1 reach the limit (1.15 to the tenth is about 4.05,
  // held at 4). The lower limit of 1 keeps the picture from shrinking below the fitted size.
  zoom_ = std::clamp(zoom_ * step, 1.0, 4.0);
  update();
}

void ProductImageZoomDialog::mouseReleaseEvent(QMouseEvent*) { accept(); }

}  // namespace pos
