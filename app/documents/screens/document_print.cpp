/*
 * Sends a finished PDF either to a file or to the printer, depending on the output the QPrinter is
 * set to.
 */
#include "documents/screens/document_print.h"

#include <QPrinter>

#include "documents/document_files.h"

namespace pos {

QString pdfFileTarget(const QPrinter& printer) {
  if (printer.outputFormat() != QPrinter::PdfFormat) return {};
  return printer.outputFileName();
}

Result<Unit> printDocumentPdf(QPrinter& printer, const QByteArray& pdf) {
  const QString target = pdfFileTarget(printer);
  if (target.isEmpty()) return printPdfBytes(printer, pdf);
  // Checked before saving, because the save replaces an existing file and data without a PDF
  // header must not overwrite it.
  if (!pdf.startsWith("%PDF")) return Failure(QStringLiteral("documentBuildFailed"));
  // The print dialog has already asked before naming an existing file.
  const Result<PdfSaveOutcome> saved =
      savePdfFile(target, pdf, [](const QString&) { return ExistingFileChoice::replace; });
  if (saved.isFailure()) return Failure(saved.error());
  return Success();
}

}  // namespace pos
