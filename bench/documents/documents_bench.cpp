// Building a 100-line full invoice as PDF, beside the raw cost of the PDF
// library writing the same hundred rows of text on A4 pages.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "documents/a4_document.h"
#include "support/bench_main.h"
#include "support/bench_size.h"

using namespace pos;

namespace {

// Builds one fixed invoice in memory and times turning it into PDF bytes, once with French and
// once with Arabic texts. The line data is the same for both, so only the language passed to
// ReceiptTexts differs. Input and fonts are prepared before the loops, which leaves the document
// building alone in the time. The raw case draws rows with the same names, quantities and prices
// through QPdfWriter, without the invoice's layout. The total is summed from the lines, 100 x 1
// then 107 x 2 and so on, so it stays right if they change.
A4DocumentInput hundredLineInvoice(const QString& lang) {
  A4DocumentInput in;
  in.store = buildDocumentStoreInfo(QVariantMap{{"storeName", "Alimentation El Baraka"},
                                                {"address", "12 rue Didouche Mourad, Alger"},
                                                {"storeRc", "16/00-1234567B21"},
                                                {"storeNif", "001216098765432"},
                                                {"invoiceVatRate", 19},
                                                {"invoiceStampEnabled", true},
                                                {"invoiceStampPercent", "1"},
                                                {"invoiceStampMax", "2500"}});
  in.texts = ReceiptTexts(lang);
  in.fonts = loadDocumentFonts();
  in.sale.id = 1;
  in.sale.receiptNumber = QStringLiteral("A-0126-0042");
  in.sale.customerName = QStringLiteral("Sarl Nour Distribution");
  in.sale.customerId = 42;
  in.sale.createdAt = QStringLiteral("2026-01-15T10:30:00.000");
  qint64 total = 0;
  for (int i = 0; i < 100; ++i) {
    DocumentLine l{
        i + 1, QStringLiteral("Produit de test numéro %1").arg(i + 1), {}, 100 + i * 7, 1 + i % 9, i % 3 == 0, 12};
    total += l.price * l.quantity;
    in.sale.lines.push_back(l);
  }
  in.sale.totalAmount = total;
  in.sale.receivedAmount = total;
  in.invoice = InvoiceInfo{QStringLiteral("F01260012"), {}};
  in.now = QDateTime(QDate(2026, 1, 20), QTime(9, 0));
  return in;
}

void BM_InvoicePdf100Lines(benchmark::State& state, const char* lang) {
  bench::pairWithRaw(state, "BM_RawPdfWriter100Rows");
  const A4DocumentInput in = hundredLineInvoice(QString::fromLatin1(lang));
  qint64 bytes = 0;
  for (auto _ : state) {
    // Only this call is timed work; the size reported is that of the last round.
    const QByteArray pdf = buildA4Document(in);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.constData());
  }
  state.counters["pdf_bytes"] = double(bytes);
}
BENCHMARK_CAPTURE(BM_InvoicePdf100Lines, fr, "fr")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InvoicePdf100Lines, ar, "ar")->Unit(benchmark::kMillisecond);

// The floor: the same hundred lines drawn as plain text rows by the PDF writer.
void BM_RawPdfWriter100Rows(benchmark::State& state) {
  const DocumentFonts fonts = loadDocumentFonts();
  for (auto _ : state) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one unit is one point, so the positions below are points on a page of
    // about 595 by 842.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter p(&writer);
    QFont font(fonts.latin);
    font.setPointSizeF(10);
    p.setFont(font);
    qreal y = 40;
    for (int i = 0; i < 100; ++i) {
      // Rows sit at 40, 62 and so on to 766, which makes 34 to a page, so the hundred rows fill
      // three pages: 34, 34 and 32.
      if (y > 780) {
        writer.newPage();
        y = 40;
      }
      p.drawText(
          QPointF(30, y),
          QStringLiteral("%1  Produit de test numéro %1   %2   %3,00 DA").arg(i + 1).arg(1 + i % 9).arg(100 + i * 7));
      y += 22;
    }
    // Ending the painter writes the rest of the PDF into the buffer, so it must come before the
    // bytes are used.
    p.end();
    benchmark::DoNotOptimize(bytes.constData());
  }
}
BENCHMARK(BM_RawPdfWriter100Rows)->Unit(benchmark::kMillisecond);

}  // namespace

// Fonts and painting need a Qt GUI application object, so the benchmarks run under QApplication.
int main(int argc, char** argv) { return pos::bench::runBenchmarks<QApplication>(argc, argv); }
