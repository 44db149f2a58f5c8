#pragma once
// The byte streams of thermal receipts: the rendered picture in raster bands with
// the receipt number as a printer barcode, and the piece-by-piece fallback.

#include <QByteArray>
#include <QImage>
#include <optional>

#include "printing/esc_pos_generator.h"
#include "printing/receipt_view_data.h"

namespace pos {

// CODE 128 command block for the text, or none when it does not fit the paper
// (or holds anything but printable ASCII).
std::optional<QByteArray> buildEscPosBarcode(PaperSize paper, const QString& text);
// The barcode, or the text centred and bold when the barcode does not fit.
void addReceiptNumberBarcode(ReceiptBytesBuilder& builder, const QString& text);
// Rows per raster band so that no band carries more than 4096 bytes (at least 24).
int rasterBandRows(int widthDots);
// One copy of a rendered receipt: bands, number barcode, cut.
ReceiptBytesBuilder buildRasterReceipt(PaperSize paper, const QImage& bitmap, const std::optional<QString>& number);
// The receipt assembled from separate pictures and printer text, when the whole
// picture cannot be made.
ReceiptBytesBuilder buildFallbackReceipt(PaperSize paper, const ReceiptTexts& texts, const ReceiptSale& sale,
                                         const ReceiptStoreInfo& store, std::optional<qint64> customerBalance);

}  // namespace pos
