// One page (100) of the purchases list's rows made and laid out in a shown
// window: built once at the list's width, beside built at a new widget's
// width and built again at the first resize.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "shell/widgets/editor_pieces.h"
#include "support/bench_main.h"

namespace pos {
namespace {

void makePage(benchmark::State& state, bool atListWidth) {
  QWidget window;
  window.resize(1100, 800);
  auto* scroll = new QScrollArea(&window);
  scroll->setWidgetResizable(true);
  scroll->resize(1100, 800);
  window.show();
  QApplication::processEvents();
  PurchaseRowData d;
  d.date = QStringLiteral("19/12/2026");
  d.time = QStringLiteral("08:24");
  d.number = QStringLiteral("P-2026-50000");
  d.supplier = QStringLiteral("Sarl El Baraka");
  d.amount = 3776000;
  d.lineCount = 10;
  d.totalQuantity = 82;
  for (auto _ : state) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    const int width = atListWidth ? scroll->viewport()->width() : 0;
    for (int i = 0; i < 100; ++i) v->addWidget(new PurchaseRow(d, box, width));
    scroll->setWidget(box);  // the previous page goes
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void BM_PurchaseRowsPage_AtListWidth(benchmark::State& state) { makePage(state, true); }
void BM_PurchaseRowsPage_RebuiltAtFirstResize(benchmark::State& state) { makePage(state, false); }

BENCHMARK(BM_PurchaseRowsPage_AtListWidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurchaseRowsPage_RebuiltAtFirstResize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks<QApplication>(argc, argv); }
