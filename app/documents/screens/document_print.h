#pragma once
// Printing a finished A4 document through the print dialog's printer. When
// the shop chose a file as the print target, the document's own PDF (text,
// fonts, a few kilobytes a page) is written there instead of pictures of its
// pages, so the file stays searchable and light enough to send by phone.

#include <QByteArray>
#include <QString>

#include "data/result.h"

class QPrinter;

namespace pos {

// The PDF file the printer writes to, or empty when it prints on paper.
QString pdfFileTarget(const QPrinter& printer);
Result<Unit> printDocumentPdf(QPrinter& printer, const QByteArray& pdf);

}  // namespace pos
