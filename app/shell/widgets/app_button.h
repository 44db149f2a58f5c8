#pragma once
// The shared button: a flat rounded surface (radius 8 by default) with a 1 px
// border and a bold label cut with an ellipsis. Enabled: the given colours,
// else primary background and border with the on-primary label. Disabled:
// a neutral surface, a muted label, the whole button at half opacity, and
// clicks do nothing. Inside the auth frame the auth scheme's colours apply.
//
//   auto* save = new AppButton(translate("save"));
//   save->setLeadingGlyph(icons::check);
//   connect(save, &QAbstractButton::clicked, this, [this] { ... });
//   auto* cancel = AppButton::outlined(translate("cancel"));

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPointer>

class QTimer;

namespace pos {

class AppButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AppButton(const QString& label = {}, QWidget* parent = nullptr);
  // Transparent background, primary border and label.
  static AppButton* outlined(const QString& label, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  QString label() const { return text(); }
  // An element shown in place of the label (owned by the button).
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }

  void setBackground(const QColor& color);
  void setBorderColor(const QColor& color);
  void setTextColor(const QColor& color);
  void setRadius(int radius);
  void setFontSize(int pixelSize);
  void setPadding(const QMargins& padding);
  void setLabelAlignment(Qt::Alignment alignment);
  // Icons before and after the label (after: mirrored in right-to-left).
  void setLeadingGlyph(char16_t glyph);
  void setTrailingGlyph(char16_t glyph);

  // Busy: a progress ring replaces the content and clicks do nothing.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }

  // The colours in use now (tests, and children that follow them).
  QColor effectiveBackground() const;
  QColor effectiveBorder() const;
  QColor effectiveTextColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void changeEvent(QEvent* event) override;

 private:
  QFont labelFont() const;
  QColor background_, border_, textColor_;
  int radius_ = 8;
  int fontSize_ = 14;
  QMargins padding_{16, 0, 16, 0};
  Qt::Alignment alignment_ = Qt::AlignCenter;
  char16_t leading_ = 0;
  char16_t trailing_ = 0;
  QPointer<QWidget> child_;
  bool busy_ = false;
  int busyAngle_ = 0;
  QTimer* busyTimer_ = nullptr;
};

}  // namespace pos
