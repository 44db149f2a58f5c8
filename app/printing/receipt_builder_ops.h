#pragma once
// Step-by-step receipt assembly: plain ASCII goes as printer text, anything else
// is drawn by Qt's text engine (Arabic shaped, accents intact) and sent as a picture.

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

#include "printing/esc_pos_generator.h"

namespace pos {

// How a text picture is drawn; sizes are printer dots.
struct ImageTextStyle {
  double size = 24;
  int weight = 400;
  QColor color = Qt::black;
};

struct ImageTextColumn {
  ImageTextColumn(QString text, int flex, PrintAlign alignment, ImageTextStyle style = {}, bool rtl = false);
  QString text;
  int flex;
  PrintAlign alignment;
  ImageTextStyle style;
  bool rtl;
};

bool hasNonAscii(const QString& text);
// A left-to-right line picture is cut to its own width in whole bytes of dots
// (at least one byte, at most the paper), so aligned raster commands place it.
int lineCropWidth(int naturalDots, int widthDots);
// Dot widths of picture columns side by side over the paper, gap dots apart.
QList<int> columnWidthsDots(const QList<int>& flexes, int paperDots, int gap = 2);
// One picture per laid-out line, each at most widthDots wide.
QList<QImage> renderTextLines(const QString& text, const std::optional<ImageTextStyle>& style, bool rtl, int widthDots);
void addTextAsImage(ReceiptBytesBuilder& builder, const QString& text, PrintAlign align,
                    const std::optional<ImageTextStyle>& style = std::nullopt);
void addColumnsImage(ReceiptBytesBuilder& builder, const QList<ImageTextColumn>& columns, int gap = 2);
void printTextLine(ReceiptBytesBuilder& builder, const QString& text, PrintAlign align,
                   const std::optional<PrintTextStyle>& style = std::nullopt);
void printKeyValueRow(ReceiptBytesBuilder& builder, PrintAlign align, const QString& label, const QString& value,
                      bool bold = false);

}  // namespace pos
