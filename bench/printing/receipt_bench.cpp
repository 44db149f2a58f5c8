// Rendering and encoding an 80 mm receipt of 30 lines (goal: under one 16 ms
// frame), beside the raw cost of the same work: filling a bitmap of the same
// size and packing it to 1-bit rows without any layout.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include "printing/esc_pos_generator.h"
#include "printing/receipt_jobs.h"
#include "printing/receipt_renderer.h"
#include "support/bench_main.h"
#include "support/bench_size.h"

namespace {

pos::ReceiptViewData sale30() {
  pos::ReceiptSale s;
  s.id = 42;
  s.receiptNumber = QStringLiteral("A-0526-0042");
  s.createdAt = QStringLiteral("2026-05-14T09:07:00");
  s.sellerName = QStringLiteral("Samir");
  s.customerName = QStringLiteral("Épicerie du Centre");
  for (int i = 0; i < 30; ++i) {
    pos::ReceiptSaleLine l;
    l.name = i % 2 ? QStringLiteral("سكر أبيض 1 كغ %1").arg(i) : QStringLiteral("Huile Elio 1L %1").arg(i);
    l.quantity = 1 + i % 4;
    l.price = 150 + 25 * i;
    s.totalAmount += l.quantity * l.price;
    s.lines << l;
  }
  s.receivedAmount = s.totalAmount;
  pos::ReceiptStoreInfo st;
  st.name = QStringLiteral("Supérette El Baraka");
  st.address = QStringLiteral("12 rue Didouche, Alger");
  return pos::ReceiptViewData::fromSale(s, pos::ReceiptTexts(QStringLiteral("ar")), st, 1200);
}

// The receipt data is built once before the loop; each timed pass renders a new image and encodes
// it.
void BM_RenderAndEncode80mm30Lines(benchmark::State& state) {
  pos::bench::pairWithRaw(state, "BM_RawFillAndPackSameBitmap");
  const auto data = sale30();
  qint64 bytes = 0;
  for (auto _ : state) {
    const QImage img = pos::renderReceiptImage(data, QImage(), pos::PaperSize::mm80);
    const QByteArray job = pos::buildRasterReceipt(pos::PaperSize::mm80, img, data.number).bytes();
    // Keeps the last pass's size only, which is enough because each pass encodes the same receipt.
    bytes = job.size();
    benchmark::DoNotOptimize(job.constData());
  }
  state.counters["jobBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderAndEncode80mm30Lines)->Unit(benchmark::kMillisecond);

void BM_RawFillAndPackSameBitmap(benchmark::State& state) {
  const auto data = sale30();
  // Rendered once outside the timing, only to learn the real bitmap's size.
  const QImage sample = pos::renderReceiptImage(data, QImage(), pos::PaperSize::mm80);
  for (auto _ : state) {
    // A new QImage has undefined pixels, so the fill must come before the packing. Its allocation
    // counts in the raw cost.
    QImage img(sample.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    int bpr = 0;
    const QByteArray bits = pos::EscPosGenerator::rasterBits(img, &bpr);
    benchmark::DoNotOptimize(bits.constData());
  }
}
BENCHMARK(BM_RawFillAndPackSameBitmap)->Unit(benchmark::kMillisecond);

}  // namespace

// Drawing text into a QImage needs the fonts that QGuiApplication sets up; a QCoreApplication
// would not do.
int main(int argc, char** argv) { return pos::bench::runBenchmarks<QGuiApplication>(argc, argv); }
