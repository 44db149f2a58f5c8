#pragma once
// The two documents of a count: the ESC/POS receipt for the thermal printer
// and the A4 PDF, both in the receipt language (right to left for Arabic),
// with the header data, every review line, the summary figures and a place
// for the owner's signature.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "data/entities/inventory_count.h"
#include "inventory/count_review.h"
#include "printing/esc_pos_generator.h"
#include "printing/receipt_texts.h"

namespace pos {

struct InventoryDocumentStore {
  QString name;
  QString address;  // empty or "-": not shown
};

// "dd/MM/yy • HH:mm" of a stored time; now when there is none.
QString inventoryDocumentDate(const std::optional<QString>& stored, const QDateTime& now);
// "inventoryTitle" (or "openingInventory"), then " number <n>" when numbered.
QString inventoryDocumentTitle(const InventoryCount& count, const ReceiptTexts& texts);
// "inventaire_" and the number, else the id.
QString inventoryDocumentJobName(const InventoryCount& count);

// The receipt bytes (ESC @ is added by the printer service). Throws when the
// printer profile cannot be loaded.
QByteArray buildInventoryReceipt(PaperSize paper, const InventoryCount& count, const CountReview& review,
                                 const InventoryDocumentStore& store, const ReceiptTexts& texts, const QDateTime& now);
// The A4 PDF (one or more pages). Throws on an output error.
QByteArray buildInventoryPdf(const InventoryCount& count, const CountReview& review,
                             const InventoryDocumentStore& store, const ReceiptTexts& texts, const QDateTime& now);

}  // namespace pos
