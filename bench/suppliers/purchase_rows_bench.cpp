// The purchases list's rows as the screen shows them, painted in one view,
// in a shown window: one page of 100 rows made and painted, and a search
// keystroke over 47,500 purchases (the match, the first page of its rows and
// the repaint). Beside them, in the same run: the same visible texts drawn
// straight with QPainter (no list, no eliding), and the match alone. Each
// figure also reports the UI thread's longest pause (one iteration runs in
// one turn of the event loop, as the screen's work does).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include "data/row_keys.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/purchase_rows.h"
#include "suppliers/purchase_list.h"
#include "suppliers/screens/purchases_screen.h"
#include "support/bench_main.h"

namespace pos {
namespace {

constexpr int kPage = 100;
constexpr int kRows = 47500;

QList<Purchase> yearOfPurchases() {
  const char* suppliers[] = {"Atlas Alimentation", "Sarl El Baraka", "Grossiste Amine", "Cevital Distribution",
                             "مؤسسة النور للتوزيع"};
  const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
  QList<Purchase> rows;
  rows.reserve(kRows);
  const qint64 firstId = generateRowId();
  for (int i = 0; i < kRows; ++i) {
    Purchase p;
    p.id = firstId + i;
    p.kind = i % 10 == 3 ? QStringLiteral("return") : QStringLiteral("purchase");
    p.purchaseNumber = QStringLiteral("P-2026-%1").arg(kRows - i, 5, 10, QLatin1Char('0'));
    p.supplierName = QString::fromUtf8(suppliers[i % 5]);
    p.supplierInvoice = QStringLiteral("F%1").arg(i * 7);
    if (i % 3 == 0) p.notes = QStringLiteral("livraison du matin");
    p.totalAmount = 10000 + (i * 37) % 90000;
    p.totalQuantity = 20 + i % 130;
    p.createdAt = start.addSecs(qint64(kRows - i) * 600).toString(Qt::ISODateWithMs);
    for (int l = 0; l < 10; ++l) {
      PurchaseLine line;
      line.productId = 1000000 + (i * 37 + l * 101) % 10000;
      line.name = QStringLiteral("Produit réf %1").arg((i * 37 + l * 101) % 10000, 5, 10, QLatin1Char('0'));
      line.quantity = 2;
      line.purchaseCost = 500;
      p.lines << line;
    }
    rows << p;
  }
  return rows;
}

const PurchaseListIndex& index() {
  static PurchaseListIndex* made = [] {
    auto* i = new PurchaseListIndex;
    i->reset(yearOfPurchases(), QDate::currentDate());
    return i;
  }();
  return *made;
}

// The list as the purchases screen puts it together, in a shown window.
struct ShownList {
  QWidget window;
  PaintedList* list = nullptr;
  QList<PurchaseRowData> shown;
  QList<int> hits;

  ShownList() {
    window.resize(1100, 800);
    PaintedRowPainter painter;
    painter.rowHeight = [](const QFont& font, int) { return purchaseRowHeight(font); };
    painter.paint = [this](QPainter& p, const PaintedRowState& st, int row) {
      if (row < shown.size()) paintPurchaseRow(p, st, shown.at(row));
    };
    painter.texts = [this](int row, int width) { return purchaseRowTexts(shown.at(row), width); };
    list = new PaintedList(std::move(painter), &window);
    list->resize(1100, 800);
    window.show();
    QApplication::processEvents();
  }

  // One page from the top for the matches of query, painted.
  void showFirstPage(const QString& query) {
    hits = index().match(query);
    shown.clear();
    list->resetRows(0);
    for (int i = 0; i < std::min<int>(kPage, hits.size()); ++i) shown << purchaseRowDataOf(index().rows().at(hits.at(i)));
    list->appendRows(int(shown.size()));
    list->viewport()->repaint();
    QApplication::processEvents();
  }
};

// Runs body once per iteration and reports the longest one as the UI thread's pause.
template <typename Body>
void timed(benchmark::State& state, Body body) {
  qint64 longest = 0;
  QElapsedTimer t;
  for (auto _ : state) {
    t.start();
    body();
    longest = std::max(longest, t.nsecsElapsed());
  }
  state.counters["maxHoldMs"] = double(longest) / 1e6;
}

void BM_PurchaseRowsPage_Painted(benchmark::State& state) {
  (void)index();
  ShownList shown;
  timed(state, [&] { shown.showFirstPage(QString()); });
}

// The floor: the visible rows' texts drawn straight onto an image of the same size.
void BM_RawPageTexts_DrawnStraight(benchmark::State& state) {
  QList<QStringList> rows;
  for (int i = 0; i < kPage; ++i) rows << purchaseRowTexts(purchaseRowDataOf(index().rows().at(i)), 1100);
  QImage image(1100, 800, QImage::Format_ARGB32_Premultiplied);
  const QFont font = QApplication::font();
  const int height = purchaseRowHeight(font);
  timed(state, [&] {
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    for (int r = 0; r * height < 800 && r < rows.size(); ++r) {
      int x = 12;
      for (const QString& text : rows.at(r)) {
        p.drawText(x, r * height + height / 2, text);
        x += 170;
      }
    }
  });
}

void BM_SearchKeystroke_Painted(benchmark::State& state) {
  (void)index();
  ShownList shown;
  const QStringList queries = {QStringLiteral("b"), QStringLiteral("ba"), QStringLiteral("bar"),
                               QStringLiteral("bara"), QStringLiteral("barak"), QString()};
  int n = 0;
  timed(state, [&] { shown.showFirstPage(queries.at(n++ % queries.size())); });
}

void BM_RawSearchMatchOnly(benchmark::State& state) {
  const QStringList queries = {QStringLiteral("b"), QStringLiteral("ba"), QStringLiteral("bar"),
                               QStringLiteral("bara"), QStringLiteral("barak"), QString()};
  int n = 0;
  timed(state, [&] { benchmark::DoNotOptimize(index().match(queries.at(n++ % queries.size()))); });
}

BENCHMARK(BM_PurchaseRowsPage_Painted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPageTexts_DrawnStraight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke_Painted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSearchMatchOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks<QApplication>(argc, argv); }
