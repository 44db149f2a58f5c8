#pragma once
// The brand pieces of the signed-out pages, drawn by the program itself:
// AppLogo (the logo at a given size), BrandWordmark ("VYK " in white and
// "POS" in gold, always left to right, scaled down to fit), AuthBackdrop (the
// decorative navy page backdrop, drawn once per size) and LoadingDots (the
// running four-dot indicator).

#include <QPixmap>
#include <QWidget>

class QTimer;

namespace pos {

class AppLogo : public QWidget {
  Q_OBJECT
 public:
  explicit AppLogo(int size, QWidget* parent = nullptr);
  int logoSize() const { return size_; }
  // The logo as a picture (window icon, about screen).
  static QPixmap render(int size, qreal devicePixelRatio = 2.0);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
};

class BrandWordmark : public QWidget {
  Q_OBJECT
 public:
  explicit BrandWordmark(QWidget* parent = nullptr, int pixelSize = 46);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {40, 20}; }
  // The text drawn ("VYK POS"), for tests.
  QString text() const { return QStringLiteral("VYK POS"); }
  // The scale used at the present width (1 when it fits).
  qreal scale() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSizeF naturalSize() const;
  int pixelSize_;
};

class AuthBackdrop : public QWidget {
  Q_OBJECT
 public:
  explicit AuthBackdrop(QWidget* parent = nullptr);
  static void paintBackdrop(QPainter& p, const QSize& size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap cache_;
};

class LoadingDots : public QWidget {
  Q_OBJECT
 public:
  // Amber dots, as on the signed-out pages.
  explicit LoadingDots(QWidget* parent = nullptr);
  LoadingDots(QColor color, QWidget* parent);
  int step() const { return step_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  int step_ = 0;
  QTimer* timer_;
};

}  // namespace pos
