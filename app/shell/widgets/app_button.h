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

#include "shell/widgets/metrics.h"

class QTimer;
class QToolButton;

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
  char16_t leadingGlyph() const { return leading_; }

  // Busy: a progress ring replaces the content and clicks do nothing.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }

  // The colours in use now (tests, and children that follow them).
  QColor effectiveBackground() const;
  QColor effectiveBorder() const;
  QColor effectiveTextColor() const;

  QSize sizeHint() const override;
  // The label as painted at the current width ("…" when it does not fit).
  QString visibleText() const;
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

// The family's usual members: filled (primary) or outlined, as high as size
// says and wide enough for the whole label and its glyph (0 for none).
AppButton* filledButton(const QString& text, char16_t glyph = 0, ButtonSize size = ButtonSize::regular,
                        QWidget* parent = nullptr);
AppButton* outlinedButton(const QString& text, char16_t glyph = 0, ButtonSize size = ButtonSize::regular,
                          QWidget* parent = nullptr);
// A filled button in the error colours: the action that deletes for good.
AppButton* dangerButton(const QString& text, char16_t glyph = 0, ButtonSize size = ButtonSize::regular,
                        QWidget* parent = nullptr);
// No background and no border: the label alone, bold, in color.
AppButton* textButton(const QString& text, const QColor& color, QWidget* parent = nullptr);
// Widens the button to show its whole label (after a label change).
void fitButtonToLabel(AppButton* button);
// A button that shows a glyph (the text colour when color is invalid) and a
// tooltip: flat and tight, or round (a box 18 wider than the glyph that is
// tinted under the mouse).
enum class IconButtonShape { flat, round };
QToolButton* iconButton(char16_t glyph, const QString& tooltip, const QColor& color = {},
                        int size = metrics::kIconRegular, QWidget* parent = nullptr,
                        IconButtonShape shape = IconButtonShape::flat);

}  // namespace pos
