// The count's page over a count of every product of a store of 10 000
// products (a year's size, VYK_BENCH_SIZE), offscreen at 1000×700 with the
// program's theme: the counting tab and the review tab opened, and "More"
// pressed five times at the end of the list, each step ending when a row it
// added has drawn and all its rows are made. Reported: the UI thread's longest pause (`maxUiPauseMs`),
// with the count read on the store's read worker (the program's way) and
// read on the UI thread (the way before, `_InPlace`). Beside them the raw
// side of the same work: for the open, the statements the page's open ran,
// replayed through the C API, then the first window of rows drawn straight
// onto a window-sized image (ours ends when its rows have drawn); for "More",
// the rows' texts of each step drawn the same way. The page's own frame
// (tabs, summary, buttons) has no raw counterpart: about 40 ms of a year's
// open.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/row_keys.h"
#include "data/entities/actor_stamp.h"
#include "inventory/inventory_local_data_source.h"
#include "inventory/inventory_notifiers.h"
#include "inventory/inventory_repository.h"
#include "inventory/screens/inventory_widgets.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/painted_list.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/cached_fixture.h"
#include "support/statement_replay.h"
#include "support/ui_pause.h"
#include "users/session_state.h"

namespace pos {
namespace {

const QString kOwner = QStringLiteral("owner-1");
const int kLines = bench::scaled(10000, 200);
constexpr int kMoreSteps = 5;
constexpr qint64 kCountId = 7000001;

void buildFixture(AppDatabase& db) {
  bench::beginFixture(db);
  db.run(QStringLiteral("INSERT INTO \"InventoryCount\" (id, createdById, number, scope, status, createdAt, updatedAt) "
                        "VALUES (?,?,'I-2026-001','all','open','2026-01-01T08:00:00.000','2026-01-01T08:00:00.000')"),
         {kCountId, kOwner});
  for (int i = 0; i < kLines; ++i) {
    const qint64 pid = 1000000 + i;
    const QString name = QStringLiteral("Product %1 of the shelf").arg(i, 5, 10, QLatin1Char('0'));
    db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, barcode, stock, price, averageCost, "
                          "createdAt, updatedAt) VALUES (?,?,?,?,?,?,?,'2024-01-01T00:00:00.000',"
                          "'2024-01-01T00:00:00.000')"),
           {pid, kOwner, name, QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0')), 50, 100, 60});
    const QString at = QStringLiteral("2026-01-01T%1:%2:%3.000")
                           .arg(9 + i / 3600, 2, 10, QLatin1Char('0'))
                           .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(i % 60, 2, 10, QLatin1Char('0'));
    db.run(QStringLiteral("INSERT INTO \"InventoryLine\" (id, createdById, countId, productId, productName, expected, "
                          "counted, recount, userId, userName, deviceId, deviceName, uploaded, createdAt, updatedAt) "
                          "VALUES (?,?,?,?,?,50,?,0,'u1','Amine','dev-1','Till',0,?,?)"),
           {2000000 + i, kOwner, kCountId, pid, name, 40 + i % 13, at, at});
  }
  bench::finishFixture(db);
}

SessionState ownerSession() {
  User user;
  user.id = kOwner;
  LocalUser local;
  local.id = QStringLiteral("u1");
  local.storeId = kOwner;
  local.username = QStringLiteral("Amine");
  local.role = LocalUserRole::owner;
  local.permissions = {LocalPermission::sell, LocalPermission::countInventory};
  SessionState s;
  s.mode = AppMode::standalone;
  s.user = user;
  s.localUser = local;
  return s;
}

struct Store {
  AppDatabase db;
  std::shared_ptr<InventoryLocalDataSource> local;
  InventoryScreenEnv env;

  Store() {
    bench::openCachedFixture(db, bench::sizedFileName(QStringLiteral("vyk_count_screens_bench_v1.db")), buildFixture);
    const ThemeData theme = AppTheme::build(Brightness::dark);
    qApp->setPalette(theme.palette);
    qApp->setFont(theme.bodyFont);
    qApp->setStyleSheet(theme.styleSheet);
    setInterfaceLocale(languageEntryFor(QStringLiteral("en")).locale());
    local = std::make_shared<InventoryLocalDataSource>(
        db, [] { return std::optional<ActorStamp>(ActorStamp{"u1", "Amine", "dev-1", "Till"}); });
    InventoryPorts& p = env.ports;
    p.repository = std::make_shared<InventoryRepositoryImpl>(local);
    p.ownerId = [] { return std::optional<QString>(kOwner); };
    p.isOwner = [] { return true; };
    p.deviceCode = [] { return QStringLiteral("B"); };
    p.year = [] { return 2026; };
    env.session = [] { return ownerSession(); };
    p.reads = ReadWorker::makeFor(db);
  }
  static Store& get() {
    static Store store;
    return store;
  }
};

// A tab's rows: widgets named prefix + id, or the rows of the painted list
// of that name (this device's lines, the review's).
struct RowsOf {
  const char* prefix = nullptr;
  const char* list = nullptr;
};
constexpr RowsOf kMyLines{nullptr, "myLines"};
constexpr RowsOf kReviewRows{nullptr, "reviewLines"};

PaintedList* paintedList(QWidget* page, const RowsOf& rows) {
  if (!rows.list) return nullptr;
  for (PaintedList* l : page->findChildren<PaintedList*>(QLatin1String(rows.list)))
    if (l->isVisibleTo(page)) return l;
  return nullptr;
}

// How many rows a tab has made: its row widgets, or the painted list's rows.
int rowsMade(QWidget* page, const RowsOf& rows) {
  if (rows.list) {
    PaintedList* list = paintedList(page, rows);
    return list ? list->rowCount() : 0;
  }
  int n = 0;
  for (QWidget* w : page->findChildren<QWidget*>())
    n += w->objectName().startsWith(QLatin1String(rows.prefix));
  return n;
}

// Which rows of the tab have drawn: its row widgets, or what the painted
// list's viewport drew, read once the drawing is done.
struct PaintWatch : QObject {
  explicit PaintWatch(const RowsOf& rows) : rows_(rows) { qApp->installEventFilter(this); }
  ~PaintWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    if (rows_.prefix && o->objectName().startsWith(QLatin1String(rows_.prefix))) painted.insert(o);
    if (rows_.list)
      if (auto* list = qobject_cast<PaintedList*>(o->parent());
          list && o == list->viewport() && list->objectName() == QLatin1String(rows_.list)) {
        list_ = list;
        drawn_ << static_cast<QPaintEvent*>(e)->rect();
      }
    return false;
  }
  bool drewARow() const { return !painted.isEmpty() || lastRowDrawn() >= 0; }
  // A row widget not among `old`, or a painted row from `firstNew` on.
  bool drewANewRow(const QSet<QObject*>& old, int firstNew) const {
    for (QObject* o : painted)
      if (!old.contains(o)) return true;
    return rows_.list && lastRowDrawn() >= firstNew;
  }
  QSet<QObject*> painted;

 private:
  int lastRowDrawn() const {
    if (!list_) return -1;
    int last = -1;
    for (const QRect& r : drawn_) {
      if (!list_->indexAt(QPoint(r.center().x(), r.top())).isValid()) continue;  // below the rows
      const QModelIndex bottom = list_->indexAt(QPoint(r.center().x(), r.bottom()));
      last = std::max(last, bottom.isValid() ? bottom.row() : list_->rowCount() - 1);
    }
    return last;
  }
  RowsOf rows_;
  QPointer<PaintedList> list_;
  QList<QRect> drawn_;
};

QSet<QObject*> rowsOf(QWidget* page, const RowsOf& rows) {
  QSet<QObject*> out;
  if (!rows.prefix) return out;
  for (QWidget* w : page->findChildren<QWidget*>())
    if (w->objectName().startsWith(QLatin1String(rows.prefix))) out.insert(w);
  return out;
}

// Layouts done and rows of earlier builds gone.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

QAbstractButton* moreButton(QWidget* page) {
  for (QAbstractButton* b : page->findChildren<QAbstractButton*>(QStringLiteral("moreLines")))
    if (b->isVisibleTo(page)) return b;
  return nullptr;
}

// The page opened on a tab and drawn, timed from its making.
std::unique_ptr<InventoryCountScreen> openPage(int tab, const RowsOf& rows, bool worker, bench::UiPauseMeter* meter) {
  Store& s = Store::get();
  InventoryScreenEnv env = s.env;
  if (!worker) env.ports.reads = nullptr;
  PaintWatch watch(rows);
  if (meter) meter->start();
  auto page = std::make_unique<InventoryCountScreen>(env, kCountId);
  page->resize(1000, 700);
  page->show();
  if (tab) page->showTab(tab);
  bench::UiPauseMeter untimed;
  // Drawn, and every row of the first hundred made (they come over several
  // turns, "More" last).
  const bool drawn = (meter ? *meter : untimed).pumpUntil(
      [&] { return watch.drewARow() && moreButton(page.get()) != nullptr; }, 60000);
  if (meter) meter->stop();
  if (!drawn) return nullptr;
  return page;
}

// The program's first window pays once for what every later one reuses
// (fonts, the style sheet's rules, the read worker's connection): a page is
// opened and closed before any is timed.
void warmUp() {
  static bool done = false;
  if (std::exchange(done, true)) return;
  for (int tab : {0, 1}) {
    auto page = openPage(tab, tab ? kReviewRows : kMyLines, true, nullptr);
    bench::UiPauseMeter untimed;
    (void)untimed.pumpUntil([&] { return !page || moreButton(page.get()) != nullptr; }, 60000);
    page.reset();
    settle();
  }
}

void openTab(benchmark::State& state, int tab, const RowsOf& rows, bool worker) {
  warmUp();
  bench::pairWithRaw(state, "BM_CountPageOpen_RawSqlite");
  bench::reportSize(state, kLines);
  bench::WorstPause worst;
  for (auto _ : state) {
    bench::UiPauseMeter meter;
    auto page = openPage(tab, rows, worker, &meter);
    if (!page) {
      state.SkipWithError("the page never drew its rows");
      break;
    }
    worst.note(meter);
    state.PauseTiming();
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  bench::reportUiPause(state, worst);
}

// "More" pressed at the end of the list, as a shop scrolls down and taps it,
// five times; each step ends when one of the rows it added has drawn and the
// next "More" is there.
void moreSteps(benchmark::State& state, int tab, const RowsOf& rows, bool worker) {
  warmUp();
  bench::pairWithRaw(state, "BM_CountRowsDrawn_Raw");
  bench::reportSize(state, kLines);
  bench::WorstPause worst;
  for (auto _ : state) {
    state.PauseTiming();
    auto page = openPage(tab, rows, worker, nullptr);
    settle();
    state.ResumeTiming();
    if (!page) {
      state.SkipWithError("the page never drew its rows");
      break;
    }
    bool failed = false;
    for (int step = 0; step < kMoreSteps && !failed; ++step) {
      // Only the tap to the drawn rows is timed: the wait for the button and
      // the scroll to the end are the shop's, not the step's.
      state.PauseTiming();
      bench::UiPauseMeter untimed;
      (void)untimed.pumpUntil([&] { return moreButton(page.get()) != nullptr; }, 60000);
      QAbstractButton* more = moreButton(page.get());
      if (!more) {
        state.ResumeTiming();
        state.SkipWithError("no More button");
        failed = true;
        break;
      }
      settle();
      for (QScrollArea* area : page->findChildren<QScrollArea*>())
        if (area->isVisibleTo(page.get())) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
      settle();
      const QSet<QObject*> before = rowsOf(page.get(), rows);
      const int firstNew = rowsMade(page.get(), rows);
      PaintWatch watch(rows);
      bench::UiPauseMeter meter;
      state.ResumeTiming();
      meter.start();
      more->click();
      if (!meter.pumpUntil(
              [&] { return watch.drewANewRow(before, firstNew) && moreButton(page.get()) != nullptr; }, 60000)) {
        state.SkipWithError("no new row drew");
        failed = true;
      }
      meter.stop();
      worst.note(meter);
    }
    if (failed) break;
    state.PauseTiming();
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  bench::reportUiPause(state, worst);
}

void BM_CountLinesOpen(benchmark::State& state) { openTab(state, 0, kMyLines, true); }
void BM_CountReviewOpen(benchmark::State& state) { openTab(state, 1, kReviewRows, true); }
void BM_CountLinesMore(benchmark::State& state) { moreSteps(state, 0, kMyLines, true); }
void BM_CountReviewMore(benchmark::State& state) { moreSteps(state, 1, kReviewRows, true); }
BENCHMARK(BM_CountLinesOpen)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_CountReviewOpen)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_CountLinesMore)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_CountReviewMore)->Unit(benchmark::kMillisecond)->Iterations(4);

// The old way: the count and its review read on the UI thread.
void BM_CountLinesOpen_InPlace(benchmark::State& state) { openTab(state, 0, kMyLines, false); }
void BM_CountReviewOpen_InPlace(benchmark::State& state) { openTab(state, 1, kReviewRows, false); }
BENCHMARK(BM_CountLinesOpen_InPlace)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_CountReviewOpen_InPlace)->Unit(benchmark::kMillisecond)->Iterations(4);

// One window of rows drawn straight onto a window-sized image: each row's
// name, its line under it and its figure, no widget between.
struct RawRows {
  QImage image{1000, 700, QImage::Format_ARGB32_Premultiplied};
  QFont body = qApp->font();
  QFont bold = [this] {
    QFont f = body;
    f.setBold(true);
    return f;
  }();

  void drawWindow() {
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (int i = 0; i * 58 < image.height(); ++i) {
      const int top = i * 58;
      p.setFont(bold);
      p.drawText(QRect(10, top + 9, 800, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("Product %1 of the shelf").arg(i, 5, 10, QLatin1Char('0')));
      p.setFont(body);
      p.drawText(QRect(10, top + 29, 800, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("Expected: 50 • Counted: %1").arg(40 + i % 13));
      p.setFont(bold);
      p.drawText(QRect(850, top + 9, 140, 40), Qt::AlignRight | Qt::AlignVCenter, QString::number(i % 13 - 10));
      p.drawLine(0, top + 57, 1000, top + 57);
    }
  }
};

// The statements an owner's page runs on its open (the count, its lines
// with their products in one pass giving this device's lines and the review,
// the products not counted), replayed through the C API, then the first
// window of rows drawn: the open's own work, read and drawn.
void BM_CountPageOpen_RawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  bench::reportSize(state, kLines);
  const auto statements = bench::recordStatements(s.db.db(), [&] {
    InventoryLocalDataSource local(s.db, [] { return std::optional<ActorStamp>(); });
    benchmark::DoNotOptimize(local.readCountPage(kCountId, QStringLiteral("dev-1"), true));
  });
  bench::StatementReplay replay(s.db.db(), statements);
  RawRows rows;
  for (auto _ : state) {
    benchmark::DoNotOptimize(replay.run());
    rows.drawWindow();
  }
}
BENCHMARK(BM_CountPageOpen_RawSqlite)->Unit(benchmark::kMillisecond);

// The rows the five steps show, each step's drawn as one window.
void BM_CountRowsDrawn_Raw(benchmark::State& state) {
  bench::reportSize(state, kLines);
  RawRows rows;
  for (auto _ : state)
    for (int step = 0; step < kMoreSteps; ++step) rows.drawWindow();
}
BENCHMARK(BM_CountRowsDrawn_Raw)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks<QApplication>(argc, argv); }
