// The price guard dialog of a sheet import with many flagged prices: opened,
// scrolled to its last row and answered, through the event loop as the import
// opens it. Reports the UI thread's longest pause (`maxUiPauseMs`) and the
// widgets the dialog made, beside a raw side that formats and paints the same
// visible rows onto an image with no dialog around them.

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>

#include "catalog/price_guard.h"
#include "catalog/screens/price_guard_dialog.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/painted_list.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/turn_clock.h"
#include "support/ui_pause.h"

namespace pos {
namespace {

QList<PriceIssue> flaggedRows(int n) {
  QList<PriceIssue> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    PriceIssue issue;
    issue.kind = PriceIssueKind::tooHigh;
    issue.field = PriceField::purchasePrice;
    issue.value = 100000 + i;
    issue.reference = 10000;
    issue.label = translate(QStringLiteral("rowNumber")) + QLatin1Char(' ') + QString::number(i + 2) +
                  QStringLiteral(" · Product %1").arg(i + 1);
    out << issue;
  }
  return out;
}


PriceGuardDialog* shownGuard() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<PriceGuardDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

void BM_PriceGuardDialog_OpenScrollAnswer(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_PriceGuardRows_RawPaint");
  const int rows = int(state.range(0));
  const QList<PriceIssue> issues = flaggedRows(rows);
  bench::TurnClock clock;
  double widgets = 0;
  for (auto _ : state) {
    std::optional<bool> answer;
    QTimer::singleShot(0, qApp, [&] { askPriceGuard(nullptr, issues, true, [&](bool goOn) { answer = goOn; }); });
    PriceGuardDialog* d = nullptr;
    if (!clock.until([&] { return (d = shownGuard()) != nullptr; })) {
      state.SkipWithError("the dialog never showed");
      return;
    }
    widgets = double(d->findChildren<QWidget*>().size());
    PaintedList* list = d->issueList();
    QTimer::singleShot(0, list, [list] { list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum()); });
    if (!clock.until([&] { return list->viewport()->rect().intersects(list->rowRect(rows - 1)); })) {
      state.SkipWithError("the last row never showed");
      return;
    }
    QTimer::singleShot(0, d, [d] { d->fixButton()->click(); });
    if (!clock.until([&] { return answer.has_value() && shownGuard() == nullptr; })) {
      state.SkipWithError("no answer");
      return;
    }
  }
  state.counters["rows"] = rows;
  state.counters["widgets"] = widgets;
  bench::reportUiPause(state, double(clock.longestNs()) / 1e6, double(clock.busiestNs()) / 1e6);
}
BENCHMARK(BM_PriceGuardDialog_OpenScrollAnswer)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The same rows' texts formatted and drawn twice (the first page and the last),
// straight onto an image the size of the dialog's list.
void BM_PriceGuardRows_RawPaint(benchmark::State& state) {
  const int rows = int(state.range(0));
  const QList<PriceIssue> issues = flaggedRows(rows);
  const TranslateFn tr = [](const QString& k) { return translate(k); };
  const FormatAmountFn money = [](qint64 a) { return formatMoney(a); };
  QImage image(380, 320, QImage::Format_ARGB32_Premultiplied);
  const QFont base;
  QFont head = base;
  head.setBold(true);
  const int line = QFontMetrics(base).lineSpacing();
  const int rowHeight = 4 * line + 16;
  const int shown = std::min(rows, 320 / rowHeight + 2);
  for (auto _ : state) {
    for (const int first : {0, rows - shown}) {
      image.fill(Qt::transparent);
      QPainter p(&image);
      for (int r = 0; r < shown; ++r) {
        const PriceIssue& issue = issues.at(first + r);
        const int y = r * rowHeight;
        p.setFont(base);
        p.drawText(QRect(26, y, 350, line), Qt::TextSingleLine, *issue.label);
        p.setFont(head);
        p.drawText(QRect(26, y + line, 350, line), Qt::TextSingleLine,
                   priceFieldLabel(tr, issue.field) + QStringLiteral(": ") + money(issue.value));
        p.setFont(base);
        p.drawText(QRect(26, y + 2 * line, 350, 2 * line), Qt::TextWordWrap, priceIssueText(tr, issue, money));
      }
    }
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_PriceGuardRows_RawPaint)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks<QApplication>(argc, argv); }
