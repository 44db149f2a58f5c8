#pragma once
// A text on at most maxLines lines, the last one cut with an ellipsis, in a
// given pixel size and weight. Without an explicit colour it uses the
// widget's text colour (style-sheet tones apply).

#include <QColor>
#include <QFont>
#include <QWidget>

namespace pos {

class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  ElidedLabel(const QString& text, int maxLines = 2, int pixelSize = 14, QFont::Weight weight = QFont::Normal,
              QWidget* parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString& text);
  void setColor(const QColor& color);
  void setWeight(QFont::Weight weight);
  void setAlignment(Qt::Alignment alignment);
  // True when the whole text did not fit at the present width.
  bool isElided() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QFont textFont() const;
  // The lines shown at width (last one elided when needed).
  QStringList linesFor(int width, bool* elided = nullptr) const;
  QStringList layOut(int width, bool* elided) const;
  void forget();
  int lineSpacing() const;
  int advance() const;
  // Layouts ask the height at a few widths again and again (every relayout
  // of a side menu or card); the lines are laid out once per width.
  struct Lines {
    int width = -1;
    QStringList lines;
    bool elided = false;
  };
  mutable Lines lines_[3];
  mutable int nextLines_ = 0;
  mutable int lineSpacing_ = -1;
  mutable int advance_ = -1;
  QString text_;
  int maxLines_;
  int pixelSize_;
  QFont::Weight weight_;
  QColor color_;
  Qt::Alignment alignment_ = Qt::AlignLeading | Qt::AlignVCenter;
};

// `text` wrapped at `width` on at most `maxLines` lines, the last one cut
// with an ellipsis when the text goes on; `elided` says whether it was cut.
QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines,
                        Qt::LayoutDirection direction, bool* elided = nullptr);

}  // namespace pos
