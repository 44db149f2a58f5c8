#pragma once
// One thermal receipt on screen, laid out exactly as it prints.

#include <QWidget>

#include "printing/receipt_renderer.h"

namespace pos {

class ReceiptView : public QWidget {
 public:
  ReceiptView(ReceiptViewData data, bool showBarcode, QImage logo, double width, bool showShadow,
              QWidget* parent = nullptr);
  QSize sizeHint() const override { return size(); }
  const ReceiptViewData& data() const { return data_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ReceiptViewData data_;
  ReceiptRenderOptions options_;
  bool showShadow_;
  double receiptHeight_ = 0;
};

}  // namespace pos
