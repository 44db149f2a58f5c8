/*
 * Shows a receipt as a fixed-size widget: the constructor measures the height once with the
 * renderer and sizes the widget from it, and each repaint runs a new renderer over the same stored
 * data and options.
 */
#include "printing/screens/receipt_view.h"
#include "shell/widgets/theme_access.h"

#include <QPainter>
#include <cmath>

namespace pos {

namespace {
constexpr int kShadowPad = 18;  // room for the 14-blur shadow offset 4 downwards
}

ReceiptView::ReceiptView(ReceiptViewData data, bool showBarcode, QImage logo, double width, bool showShadow,
                         QWidget* parent)
    : QWidget(parent), data_(std::move(data)), options_{showBarcode, std::move(logo), width}, showShadow_(showShadow) {
  receiptHeight_ = ReceiptRenderer(data_, options_).height();
  const int pad = showShadow_ ? kShadowPad : 0;
  setFixedSize(static_cast<int>(std::ceil(width)) + 2 * pad, static_cast<int>(std::ceil(receiptHeight_)) + 2 * pad);
  setLayoutDirection(data_.texts.isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
}

void ReceiptView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int pad = showShadow_ ? kShadowPad : 0;
  if (showShadow_) {
    // A soft shadow: black at 14 % spread over the blur radius, offset 4 downwards.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF box(pad, pad + 4, options_.width, receiptHeight_);
    // Seven rounded boxes overlap, from 7 pixels beyond the receipt down to 1; each has alpha 5
    // (255 * 0.14 / 7 = 5.1, cut), so they add up to about 14 % at the receipt and fade outwards.
    for (int i = 14; i > 0; i -= 2) {
      p.setBrush(withAlpha(fixedColors::shadow, static_cast<int>(255 * 0.14 / 7)));
      p.drawRoundedRect(box.adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), i / 2.0, i / 2.0);
    }
  }
  p.translate(pad, pad);
  ReceiptRenderer(data_, options_).paint(p);
}

}  // namespace pos
