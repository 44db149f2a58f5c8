#pragma once
// One builder lays out every A4 document as a PDF: the A4 sale receipt, the
// full invoice, the sale return and the purchase documents. They share the page frame, the header
// with its QR code, the lines table and the right-to-left rule of Arabic
// documents, and differ in titles, dates, columns and closing blocks.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "documents/document_fonts.h"
#include "documents/document_parties.h"
#include "documents/document_sale.h"
#include "documents/document_totals.h"
#include "printing/receipt_texts.h"

namespace pos {

// Today's catalogue details of one product.
struct ProductPackInfo {
  std::optional<QString> description, retailUnit, wholesaleUnit, imageUrl;
};

// The options handed to the layout.
struct DocumentImages {
  QHash<qint64, ProductPackInfo> productInfo;
  std::optional<QString> customerAddress;
  std::optional<QString> customerPhone;
  std::optional<QString> customerNameOverride;
  bool showImages = true;
  bool balanceAsOfToday = false;
};

struct InvoiceInfo {
  std::optional<QString> invoiceNumber;
  CustomerLegalIds customerLegalIds;
};

// What makes an A4 document a goods received note or a supplier return note.
struct PurchaseDocumentHeader {
  QString purchaseNumber;  // trimmed; empty when none
  std::optional<QString> supplierInvoice;
  bool isReturn = false;
  std::optional<QString> sourcePurchaseNumber;
};

enum class A4DocumentKind { fullInvoice, saleReturn, saleReceipt, purchaseDocument };

struct A4DocumentInput {
  DocumentSale sale;  // a return arrives with positive amounts
  DocumentStoreInfo store;
  ReceiptTexts texts;
  DocumentImages options;
  DocumentFonts fonts;
  std::optional<qint64> customerBalance;  // whole dinars
  std::optional<QImage> logo;
  QHash<qint64, QImage> productImages;
  std::optional<InvoiceInfo> invoice;
  std::optional<PurchaseDocumentHeader> purchase;  // the sale fields carry the purchase
  QDateTime now;  // "today" of the document (drafts, balance as of today)
};

// Builds the PDF; throws on a layout or output error.
QByteArray buildA4Document(const A4DocumentInput& input);

// Pieces of the layout that tests and other documents reach.
A4DocumentKind documentKindOf(const A4DocumentInput& input);
QString documentTitleLine(const A4DocumentInput& input);
QString documentQrPayload(const A4DocumentInput& input);
// The document the banner and the QR code refer to (label, value): a sale
// return's sale, a supplier return's purchase, else the supplier's invoice.
std::optional<QPair<QString, QString>> documentReference(const A4DocumentInput& input);
// The key of the total's label: netToPay, or the return or purchase total.
QString totalLabelKey(const A4DocumentInput& input);
// Document date and the separate sale date of a full invoice (none when not printed).
struct DocumentDates {
  std::optional<QDateTime> date;
  std::optional<QDateTime> saleDate;
};
DocumentDates resolveDocumentDates(const A4DocumentInput& input);
// Unit column text of one line.
QString lineUnitText(const DocumentLine& line, const ProductPackInfo* info, const ReceiptTexts& texts);

// Text rule helpers.
QString stripArabicDiacritics(const QString& text);
bool containsArabic(const QString& text);
// Runs of a mixed Arabic/Latin text; the flag says whether the run is Arabic.
QList<QPair<QString, bool>> splitMixedScript(const QString& text);
struct MixedRun {
  int start = 0;
  int length = 0;
  bool arabic = false;
};
QList<MixedRun> splitMixedScriptSpans(const QString& text);

}  // namespace pos
