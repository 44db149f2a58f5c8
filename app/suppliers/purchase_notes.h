#pragma once
// The notes of a purchase or a return to a supplier: the on-screen note
// (also the picture shared with the supplier), its plain-text version, the
// thermal printout and the A4 document. The screens only show and send what
// is built here.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "data/entities/purchase.h"
#include "data/entities/supplier.h"
#include "data/result.h"
#include "documents/a4_document.h"
#include "printing/receipt_texts.h"

class QPainter;

namespace pos {

enum class PaperSize;

class PrinterService;
class SupplierRepositoryImpl;

// "supplierReturnNote" for a return, else "goodsReceivedNote".
QString purchaseDocumentTitleKey(const Purchase& purchase);
// The label of the row's own number: "supplierReturnNumber" for a return,
// else "purchaseNumber".
QString purchaseNumberLabelKey(const Purchase& purchase);
// "-" for a missing or blank text, the text as stored when it is no date,
// else dd/MM/yyyy HH:mm as written (no zone conversion).
QString formatDocumentDateTime(const std::optional<QString>& stored);

// What the on-screen note tells of the payment: the paid amount recorded
// (the total when none is), and what is left (never below 0).
struct PurchaseNotePayment {
  qint64 paid = 0;
  qint64 remaining = 0;
};
PurchaseNotePayment purchaseNotePayment(const Purchase& purchase);

// The on-screen note, laid out like paper: every text already translated.
struct PurchaseNoteLine {
  QString name;
  QString price;
  QString quantity;
  QString subtotal;
};
struct PurchaseNoteRow {
  QString label;
  QString value;
  bool bold = false;
};
struct PurchaseNoteModel {
  QString storeName;
  QByteArray storeLogo;  // encoded image; empty: the initial is drawn
  QString title;
  QList<PurchaseNoteRow> infoRows;  // supplier, date, number, ...
  QString productHeader, priceHeader, quantityHeader, subtotalHeader;
  QList<PurchaseNoteLine> lines;
  QList<PurchaseNoteRow> totals;   // total quantity, total
  QList<PurchaseNoteRow> payment;  // paid, remaining
  QString notesLabel;
  QString notes;  // empty: no notes block
  QString thanks;
  bool rightToLeft = false;

  // The value of the row with this label, or empty.
  QString valueOf(const QString& label) const;
};
using TextOf = std::function<QString(const QString& key)>;
using MoneyOf = std::function<QString(qint64)>;
PurchaseNoteModel buildPurchaseNoteModel(const Purchase& purchase, const QString& storeName, const QByteArray& logo,
                                         const TextOf& text, const MoneyOf& money, bool rightToLeft);
// Paints the note on white at the given width; returns the height used.
int paintPurchaseNote(QPainter* painter, const PurchaseNoteModel& model, int width);
QImage renderPurchaseNote(const PurchaseNoteModel& model, int width);

// The plain text shared beside the picture.
QString buildPurchaseShareText(const Purchase& purchase, const QString& firstLine, const TextOf& text,
                               const MoneyOf& money);
// "purchase_" and the number, or the id when there is none.
QString purchaseShareFileName(const Purchase& purchase);
// The translated title, a blank and the number or "-".
QString purchaseShareTitle(const Purchase& purchase, const TextOf& text);

// The store header of the printed notes.
struct PurchaseNoteStore {
  QString name{};
  QString address{}, phone{}, mobile{};
};
// The thermal note, without the printer's ESC @ (the printer service adds it).
QByteArray buildPurchaseThermalBytes(const Purchase& purchase, const PurchaseNoteStore& store,
                                     const ReceiptTexts& texts, PaperSize paper);

// "bon_de_retour_" / "bon_de_reception_" and the number, or the id.
QString purchaseA4JobName(const Purchase& purchase);
// The supplier row whose trimmed, lower-cased name equals the purchase's.
std::optional<Supplier> findPurchaseSupplier(SupplierRepositoryImpl& suppliers, const QString& ownerId,
                                             const std::optional<QString>& supplierName);
struct PurchaseA4Input {
  Purchase purchase;
  PurchaseNoteStore store;
  // The store's whole identity when it was read; else `store` is used.
  std::optional<DocumentStoreInfo> documentStore;
  QByteArray logo;
  std::optional<QString> supplierAddress, supplierPhone;
  ReceiptTexts texts;
  // Today's catalogue details and pictures of the lines' products (either
  // may miss a product: its line shows the stored name only).
  QHash<qint64, ProductPackInfo> productInfo;
  QHash<qint64, QImage> productImages;
};
// The A4 PDF of the note; a failure when the page cannot be written.
Result<QByteArray> buildPurchaseA4Pdf(const PurchaseA4Input& input);

}  // namespace pos

namespace pos {

// Through the printer service: the thermal note in the receipt language and
// paper of the printer settings (done gets the failure's sentence, or none), and
// the A4 document in the receipt language.
void printPurchaseThermalNote(PrinterService& printer, const Purchase& purchase, const PurchaseNoteStore& store,
                              std::function<void(std::optional<QString>)> done);
Result<QByteArray> buildPurchaseA4For(PrinterService& printer, PurchaseA4Input input);

}  // namespace pos
