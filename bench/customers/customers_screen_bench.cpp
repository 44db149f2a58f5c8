// The customers' page at a year's size, drawn offscreen in a window of a
// shop's screen (the list beside the first customer's account): opened cold,
// its totals refreshed, a search typed, and a customer with a year of
// movements picked. maxUiPauseMs is the UI thread's
// longest gap; a frame is 16 ms. The raw side paints the same rows' texts
// straight with QPainter, no screen around them: the floor of drawing them.

#include <benchmark/benchmark.h>

#include "customer_year_store.h"
#include "support/bench_main.h"
#include "support/ui_pause.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <functional>
#include <memory>

#include "customers/customer_account_notifier.h"
#include "customers/screens/customer_account_screen.h"
#include "customers/screens/customers_screen.h"
#include "data/db/read_worker.h"
#include "shell/widgets/painted_list.h"

namespace pos {
namespace {

using customer_bench::kCustomers;
using customer_bench::kOwner;
using customer_bench::kSales;
using customer_bench::Store;

CustomerSession ownerSession() {
  CustomerSession session;
  session.storeAccountId = [] { return std::optional<QString>(kOwner); };
  session.hasPermission = [](LocalPermission) { return true; };
  return session;
}

// The page as the program holds it: the app-wide list reading its totals and
// the account beside reading its movements on the store's read worker.
struct Page {
  CustomersNotifier list;
  CustomerAccountNotifier account;
  std::unique_ptr<CustomersScreen> screen;
  int changes = 0;

  explicit Page(Store& s) : list(*s.customers, *s.accounts, ownerSession()), account(*s.accounts, ownerSession()) {
    const std::shared_ptr<ReadWorker> reads = ReadWorker::makeFor(s.db);
    list.setReads(reads);
    account.setReads(reads);
    account.setCustomersNotifier(&list);
    QObject::connect(&list, &CustomersNotifier::changed, [this] { ++changes; });
  }
  void open() {
    CustomerScreenEnv env;
    env.customers = &list;
    env.account = &account;
    env.openAccountPage = [](const Customer&) {};
    screen = std::make_unique<CustomersScreen>(env);
    screen->resize(1280, 720);
    screen->show();
  }
  bool full() const { return screen->rowCount() == kCustomers && list.state().totalPurchases > 0; }
  // Opened and its list in, before what a benchmark measures.
  bool openFilled() {
    open();
    bench::UiPauseMeter settle;
    settle.start();
    const bool in = settle.pumpUntil([&] { return full(); }, 60000);
    settle.stop();
    return in;
  }
};

// Turns the loop a little longer so that the paint the change asked for is
// counted in the pause.
void drain(bench::UiPauseMeter& meter) {
  QElapsedTimer t;
  t.start();
  meter.pumpUntil([&] { return t.elapsed() > 40; });
}

void BM_CustomersScreenOpen(benchmark::State& state) {
  Store& s = Store::get();
  bench::reportSize(state, kSales);
  bench::UiPauseMeter meter;
  // The process's first page pays what Qt sets up once (fonts, style,
  // glyphs), which the program has paid on its earlier screens: reported
  // apart, the iterations open the page as a shop reopens it.
  {
    Page first(s);
    meter.start();
    first.open();
    meter.turn();
    if (!meter.pumpUntil([&] { return first.full(); }, 60000)) state.SkipWithError("the list never came");
    drain(meter);
    meter.stop();
    state.counters["firstInProcessMs"] = meter.longestMs();
  }
  bench::WorstPause worst;
  for (auto _ : state) {
    Page page(s);
    meter.start();
    page.open();
    meter.turn();
    if (!meter.pumpUntil([&] { return page.full(); }, 60000)) state.SkipWithError("the list never came");
    drain(meter);
    meter.stop();
    worst.note(meter);
  }
  bench::reportUiPause(state, worst);
}
BENCHMARK(BM_CustomersScreenOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CustomersScreenTotals(benchmark::State& state) {
  Store& s = Store::get();
  bench::reportSize(state, kSales);
  Page page(s);
  if (!page.openFilled()) state.SkipWithError("the list never came");
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  for (auto _ : state) {
    const int before = page.changes;
    meter.start();
    page.list.reloadTotals();
    meter.turn();
    meter.pumpUntil([&] { return page.changes > before; });
    drain(meter);
    meter.stop();
    worst.note(meter);
  }
  bench::reportUiPause(state, worst);
}
BENCHMARK(BM_CustomersScreenTotals)->Unit(benchmark::kMillisecond)->Iterations(10);

// "Client 5" typed a key at a time: 11 customers shown once the pause after
// the last key has run the search.
void BM_CustomersScreenKeystroke(benchmark::State& state) {
  Store& s = Store::get();
  bench::reportSize(state, kSales);
  Page page(s);
  if (!page.openFilled()) state.SkipWithError("the list never came");
  bench::UiPauseMeter meter;
  QLineEdit* field = page.screen->searchField();
  bench::WorstPause worst;
  for (auto _ : state) {
    page.screen->clearCustomerSearch();
    meter.start();
    meter.pumpUntil([&] { return page.screen->rowCount() == kCustomers; });
    meter.stop();
    meter.start();
    for (const QChar c : QStringLiteral("Client 5")) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(field, &press);
      meter.turn();
      QElapsedTimer gap;
      gap.start();
      meter.pumpUntil([&] { return gap.elapsed() > 60; });
    }
    if (!meter.pumpUntil([&] { return page.screen->rowCount() == 11; }, 10000)) state.SkipWithError("other rows");
    drain(meter);
    meter.stop();
    worst.note(meter);
  }
  bench::reportUiPause(state, worst);
}
BENCHMARK(BM_CustomersScreenKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);

// A customer with a year of movements (at least 400) picked from the list
// while another one is shown: the account beside reads them and shows its
// rows. Movements missing are added for the run and taken out after, with
// change capture off, so the shared store stays as it was built; they are
// committed, as the account reads them on the read worker's connection.
void BM_CustomerPickedWithYearOfMovements(benchmark::State& state) {
  Store& s = Store::get();
  bench::reportSize(state, kSales);
  constexpr int kMovements = 400;
  constexpr qint64 kFirstAdded = 1799000000000000000;
  Page page(s);
  if (!page.openFilled()) state.SkipWithError("the list never came");
  sqlite3* db = s.db.db();
  const QList<Customer> listed = page.list.state().customers;
  const auto rowOf = [&](const QString& name) {
    for (int r = 0; r < listed.size(); ++r)
      if (listed.at(r).name == name) return r;
    return -1;
  };
  const int busyRow = rowOf(QStringLiteral("Client 0"));
  const int otherRow = rowOf(QStringLiteral("Client 1"));
  if (busyRow < 0 || otherRow < 0) {
    state.SkipWithError("no such customers");
    return;
  }
  const qint64 busyId = listed.at(busyRow).id.value_or(0);
  const auto uncaptured = [&](const std::function<void()>& change) {
    bench::check(sqlite3_exec(db, "BEGIN; UPDATE \"SyncControl\" SET applying = 1", nullptr, nullptr, nullptr), db);
    change();
    bench::check(sqlite3_exec(db, "UPDATE \"SyncControl\" SET applying = 0; COMMIT", nullptr, nullptr, nullptr), db);
  };
  sqlite3_stmt* count = customer_bench::prepare(db, "SELECT COUNT(*) FROM \"AccountMovement\" WHERE customerId = ?1");
  sqlite3_bind_int64(count, 1, busyId);
  sqlite3_step(count);
  const int have = sqlite3_column_int(count, 0);
  sqlite3_finalize(count);
  uncaptured([&] {
    sqlite3_stmt* movement = customer_bench::prepare(
        db,
        "INSERT INTO \"AccountMovement\" (id, customerId, amount, type, paymentMethod, createdById, createdAt, "
        "updatedAt) VALUES (?1, ?2, ?3, ?4, 'cash', 'owner-1', ?5, ?5)");
    for (int m = have; m < kMovements; ++m) {
      const QByteArray when = QStringLiteral("2026-%1-%2T10:00:00.000")
                                  .arg(1 + m % 12, 2, 10, QLatin1Char('0'))
                                  .arg(1 + m % 28, 2, 10, QLatin1Char('0'))
                                  .toUtf8();
      sqlite3_bind_int64(movement, 1, kFirstAdded + m);
      sqlite3_bind_int64(movement, 2, busyId);
      sqlite3_bind_int64(movement, 3, 100 + m);
      sqlite3_bind_text(movement, 4, m % 3 ? "debit" : "credit", -1, SQLITE_STATIC);
      sqlite3_bind_text(movement, 5, when.constData(), -1, SQLITE_TRANSIENT);
      customer_bench::stepReset(movement, db);
    }
    sqlite3_finalize(movement);
  });
  const int expected = std::max(have, kMovements);
  state.counters["movements"] = expected;
  PaintedList* rows = page.screen->list();
  const auto shows = [&](qint64 id, int movements) {
    const CustomerAccountState& a = page.account.state();
    return a.customerId == id && !a.loading && (movements < 0 || a.movements.size() == movements);
  };
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  for (auto _ : state) {
    emit rows->rowActivated(otherRow);
    meter.start();
    meter.pumpUntil([&] { return shows(listed.at(otherRow).id.value_or(0), -1); }, 10000);
    drain(meter);
    meter.stop();
    meter.start();
    emit rows->rowActivated(busyRow);
    meter.turn();
    if (!meter.pumpUntil([&] { return shows(busyId, expected); }, 10000))
      state.SkipWithError("the movements never came");
    drain(meter);
    meter.stop();
    worst.note(meter);
  }
  uncaptured([&] {
    sqlite3_stmt* added = customer_bench::prepare(db, "DELETE FROM \"AccountMovement\" WHERE id >= ?1 AND id < ?2");
    sqlite3_bind_int64(added, 1, kFirstAdded);
    sqlite3_bind_int64(added, 2, kFirstAdded + kMovements);
    customer_bench::stepReset(added, db);
    sqlite3_finalize(added);
  });
  bench::reportUiPause(state, worst);
}
BENCHMARK(BM_CustomerPickedWithYearOfMovements)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the visible rows' names and balances painted into an image of
// the list's size, straight from the list's state.
void BM_RawCustomerRowsPaint(benchmark::State& state) {
  Store& s = Store::get();
  Page page(s);
  if (!page.openFilled()) state.SkipWithError("the list never came");
  bench::UiPauseMeter meter;
  const QSize size = page.screen->list()->viewport()->size();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  qint64 longest = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    image.fill(Qt::white);
    QPainter p(&image);
    const int rowH = 70;
    const CustomersState& st = page.list.state();
    for (int r = 0; r * rowH < size.height() && r < st.customers.size(); ++r) {
      const Customer& c = st.customers.at(r);
      p.drawRoundedRect(QRect(0, r * rowH, size.width() - 1, rowH - 6), 10, 10);
      p.drawText(QRect(56, r * rowH, size.width() / 2, rowH - 6), Qt::AlignVCenter, c.name);
      p.drawText(QRect(size.width() / 2, r * rowH, size.width() / 2 - 10, rowH - 6), Qt::AlignVCenter | Qt::AlignRight,
                 QString::number(st.balances.value(c.id.value_or(0))));
    }
    p.end();
    longest = std::max(longest, t.nsecsElapsed());
  }
  state.counters["maxUiPauseMs"] = double(longest) / 1e6;
}
BENCHMARK(BM_RawCustomerRowsPaint)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks<QApplication>(argc, argv); }
