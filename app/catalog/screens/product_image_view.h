#pragma once
// The one way a product's picture is shown: an image reference ("img:<hash>")
// through the image store (the thumbnail falls back to the full picture), an
// internet address loaded in the background, or the placeholder. A zoomable
// view opens the full picture over the page on a click.

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QNetworkReply;

namespace pos {

class ImageStore;

enum class ImageFit { cover, contain };

class ProductImageView : public QWidget {
  Q_OBJECT
 public:
  // `images`: the scope's pictures; null shows the placeholder for an image reference.
  ProductImageView(ImageStore* images, const QString& imageText, bool thumbnail, ImageFit fit, bool zoomable,
                   int placeholderSize, QWidget* parent = nullptr);
  // A picture file shown instead of the image text (the editor's picked picture).
  void setFile(const QString& path);
  void setImageText(const QString& imageText);
  void setRadius(int radius) {
    radius_ = radius;
    update();
  }
  void setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
  }
  bool showsPicture() const { return !image_.isNull(); }
  // Looks again for a stored picture it lacks (one may have arrived from
  // another device since); web addresses are not fetched again.
  void reloadMissingPicture();

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void resolve();

  ImageStore* images_;
  QString text_;
  bool thumbnail_;
  ImageFit fit_;
  bool zoomable_;
  int placeholderSize_;
  int radius_ = 10;
  qreal opacity_ = 1.0;
  QImage image_;
  QPointer<QNetworkReply> reply_;
  QMetaObject::Connection webArrival_;
};

// The full picture of a reference on a dark backdrop, zoomable up to 4 times
// with the wheel; a click closes it. Opens only when the picture exists.
class ProductImageZoomDialog : public QDialog {
  Q_OBJECT
 public:
  ProductImageZoomDialog(const QImage& image, QWidget* parent = nullptr);
  qreal zoom() const { return zoom_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  qreal zoom_ = 1.0;
};

}  // namespace pos
