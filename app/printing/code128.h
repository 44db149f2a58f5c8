#pragma once
// CODE 128 symbols for on-screen receipts and labels: code sets A, B and C are
// chosen automatically. The printer draws its own barcodes; this is for pictures.

#include <QList>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <optional>

namespace pos {

// Symbol values including start, check and stop; none when a character cannot
// be encoded (anything outside ASCII).
std::optional<QList<int>> code128Symbols(const QString& text);
// Alternating bar/space widths in modules, starting with a bar; empty when the
// text cannot be encoded.
QList<int> code128Modules(const QString& text);
// Paints the bars over the whole box; nothing for a text that cannot be encoded.
void paintCode128(QPainter& painter, const QRectF& box, const QString& text);

}  // namespace pos
