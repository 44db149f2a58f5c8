#pragma once
// Lays out and paints one thermal receipt with QPainter. The on-screen view and
// the printed picture both go through here, so they cannot drift apart.

#include <QImage>
#include <QPainter>
#include <utility>

#include "printing/esc_pos_generator.h"
#include "printing/receipt_view_data.h"

namespace pos {

struct ReceiptRenderOptions {
  bool showBarcode = false;
  QImage logo;         // decoded logo; null: decode the store's logo bytes, if any
  double width = 300;  // logical pixels
};

class ReceiptRenderer {
 public:
  ReceiptRenderer(const ReceiptViewData& data, ReceiptRenderOptions options);
  // Height of the white box in logical pixels.
  double height() const;
  // Paints the white box with its top-left corner at the painter's origin.
  void paint(QPainter& painter) const;

 private:
  double run(QPainter* painter) const;
  const ReceiptViewData& data_;
  ReceiptRenderOptions options_;
};

// The two columns of the seller/number and date/time block of a receipt
// of the given logical width.
std::pair<double, double> receiptInfoColumns(double receiptWidth);

// How a label/value row of the receipt sits in a column: the value beside its
// label, or on the next line when a piece of it would otherwise be cut.
struct ReceiptRowFit {
  bool valueBelowLabel = false;
  int valueLines = 0;
};
ReceiptRowFit fitReceiptInfoRow(const QString& label, const QString& value, double width, bool emphasized,
                                bool forceLtr);

// The store's address and phone lines under its name, in a column of the
// given logical width: joined by a bullet when they fit on one line, else one
// piece a line. Each piece keeps its own reading order inside an Arabic
// receipt (a Latin address is isolated whole).
QStringList receiptContactLines(const QStringList& pieces, double width);

// The font families of receipts: Latin first, Arabic after it.
QStringList receiptFontFamilies();

// Decoded logo, or a null image for none or undecodable bytes.
QImage decodeReceiptLogo(const QByteArray& bytes);

// Renders the receipt off screen at 1.6 device pixels per logical pixel into a
// white picture exactly as wide as the paper's dots. Throws MessageException
// "receipt image is empty" when nothing could be drawn.
QImage renderReceiptImage(const ReceiptViewData& data, const QImage& logo, PaperSize paper);

}  // namespace pos
