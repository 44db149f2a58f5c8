// The till with a year's catalogue, offscreen: resizing across the wide and
// narrow layouts with a dialog open never stops the event loop, scanner keys
// that queue up while the till is busy arrive whole, and the picker beside
// the cart reads its pages on the read worker.

#include "sales_screens_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "catalog/screens/product_picker_controller.h"
#include "catalog/screens/product_picker_panel.h"
#include "data/db/read_worker.h"
#include "sales/screens/sale_screen.h"
#include "shell/feedback/user_feedback.h"

namespace pos::test {
namespace {

// Aborts the run with a message when a step does not return in time: a
// layout loop spins inside one event-loop turn, so a plain wait never ends.
class Watchdog {
 public:
  explicit Watchdog(int seconds) : seconds_(seconds), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::seconds(seconds_), [this] { return done_; })) {
      std::fprintf(stderr, "The event loop did not turn for %d s\n", seconds_);
      std::abort();
    }
  }
  int seconds_;
  bool done_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::thread thread_;
};

// The window's turns timed: the loop is run with a zero timer, whose gaps are
// the longest work done in one turn; a step the test makes itself (a key
// sent, a resize) is timed as one turn too.
class TurnClock {
 public:
  bool until(const std::function<bool()>& done, int ms = 20000) {
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    QElapsedTimer total;
    total.start();
    QElapsedTimer since;
    since.start();
    bool met = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      note(since.nsecsElapsed());
      since.restart();
      if (done()) {
        met = true;
        loop.quit();
      } else if (total.elapsed() > ms) {
        loop.quit();
      }
    });
    tick.start();
    loop.exec();
    return met;
  }
  template <typename Step>
  void step(Step&& work) {
    QElapsedTimer t;
    t.start();
    work();
    note(t.nsecsElapsed());
  }
  double longestMs() const { return double(longest_) / 1e6; }
  void reset() { longest_ = 0; }

 private:
  void note(qint64 ns) { longest_ = std::max(longest_, ns); }
  qint64 longest_ = 0;
};

class BusyTillTest : public TillFixture {
 protected:
  // Products in one transaction: "Article n", barcode 613 + n on 10 digits.
  void addManyProducts(int count) {
    db.transaction([&] {
      for (int i = 0; i < count; ++i) {
        db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, price, barcode) "
                              "VALUES (?, ?, ?, 50, ?, ?)"),
               {qint64(9'000'000 + i), kTillStore, QStringLiteral("Article %1").arg(i), qint64(100 + i % 900),
                QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0'))});
      }
    });
  }
  // True when a zero timer fires within the time: the loop turns.
  static bool loopTurns(int ms = 10000) {
    bool fired = false;
    QTimer::singleShot(0, qApp, [&fired] { fired = true; });
    return QTest::qWaitFor([&] { return fired; }, ms);
  }
};

TEST_F(BusyTillTest, ResizingAcrossTheWideWidthWithADialogOpenKeepsTheLoopTurning) {
  addManyProducts(10000);
  setLanguage(QStringLiteral("ar"));
  env.makeUi = nullptr;  // the program's own dialogs
  QWidget window;
  SaleScreen* screen = tillIn(window, QSize(800, 600));
  setFeedbackRoot(&window);
  window.show();
  ASSERT_TRUE(loopTurns());
  settle();
  EXPECT_FALSE(screen->isWide());

  // An unknown code: "product not found" stays open over the till.
  screen->setFocus();
  for (QChar ch : QStringLiteral("6139999999999")) {
    micros += 5000;
    QTest::keyClick(screen, ch.toLatin1());
  }
  micros += 5000;
  QTest::keyClick(screen, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }, 5000));
  // The picker hidden beside the narrow cart has read nothing.
  EXPECT_FALSE(screen->pickerPanel()->controller().state().products.has_value());
  EXPECT_TRUE(screen->pickerPanel()->tiles().isEmpty());


  for (int round = 0; round < 20; ++round) {
    {
      Watchdog dog(60);
      window.resize(1280, 720);
      ASSERT_TRUE(loopTurns()) << "wide, round " << round;
    }
    EXPECT_TRUE(screen->isWide()) << round;
    {
      Watchdog dog(60);
      window.resize(800, 600);
      ASSERT_TRUE(loopTurns()) << "narrow, round " << round;
    }
    EXPECT_FALSE(screen->isWide()) << round;
  }
  window.resize(1280, 720);
  ASSERT_TRUE(loopTurns());
  settle();
  EXPECT_TRUE(screen->pickerPanel()->isVisible());
  // The pages read are about the ones shown, not the catalogue.
  EXPECT_LE(screen->pickerPanel()->controller().visibleProducts().size(), 3 * ProductPickerController::kPageSize);
  grab(&window, QStringLiteral("till_busy_wide_dialog_ar"));
  if (QWidget* d = QApplication::activeModalWidget()) d->close();
  setFeedbackRoot(nullptr);
}

// A catalogue of 100 000 products in the wide till: the picker opened,
// scrolled, searched for a text every row must be read for, closed (the
// narrow till), a sale scanned and paid, then opened again. Its pages are read
// on the read worker: the rows read are the ones shown, nothing is read while
// it is closed, and no turn of the window's loop holds long. The bound is
// loose (a sanitizer build draws forty tiles in tens of milliseconds); the
// figures are printed.
TEST_F(BusyTillTest, HundredThousandProductsOpenScrollCloseAndSellWithTheLoopTurning) {
  constexpr int kProducts = 100000;
  constexpr int kPage = ProductPickerController::kPageSize;
  constexpr double kLongestTurnMs = 2000;
  addManyProducts(kProducts);
  auto reads = ReadWorker::makeFor(db);
  env.catalog.reads = reads;
  // As the program wires it: a sale refreshes the product list.
  services.reloadProducts = [this] { productList->refresh(); };
  carts = std::make_unique<SaleCartsController>(services, prefs);
  carts->setAccount(kTillStore);
  env.carts = carts.get();

  QWidget window;
  window.resize(1280, 720);
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  // The wide till is wider than 800 at least: the window may still be made
  // narrower, as a person's window manager may.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  auto* screen = new SaleScreen(env, &window);
  layout->addWidget(screen);
  TurnClock clock;
  window.show();
  ProductPickerPanel* picker = screen->pickerPanel();
  ProductPickerController& pages = picker->controller();
  const auto held = [&] { return int(pages.visibleProducts().size()); };
  int shown = 0;  // rows shown, step by step
  ASSERT_TRUE(clock.until([&] { return screen->isWide() && held() == kPage && picker->tiles().size() == kPage; }));
  ASSERT_TRUE(clock.until([&] { return picker->listArea()->verticalScrollBar()->maximum() > 0; }));
  shown += kPage;
  std::printf("[ figures ] open: longest turn %.1f ms (first drawing of the till included)\n", clock.longestMs());
  clock.reset();

  QScrollBar* bar = picker->listArea()->verticalScrollBar();
  for (int page = 2; page <= 4; ++page) {
    clock.step([&] { bar->setValue(bar->maximum()); });
    ASSERT_TRUE(clock.until([&] { return held() == page * kPage && picker->tiles().size() == page * kPage; }));
    ASSERT_TRUE(clock.until([&] { return bar->maximum() > 0 && pages.canLoadMore(); }));
    shown += kPage;
  }
  std::printf("[ figures ] scroll to %d tiles: longest turn %.1f ms\n", held(), clock.longestMs());
  EXPECT_LE(clock.longestMs(), kLongestTurnMs);
  clock.reset();

  // A text inside the names: every row is read for it, on the worker.
  picker->focusSearch();
  for (QChar ch : QStringLiteral("rticle 9999"))
    clock.step([&] { QTest::keyClick(picker->searchField(), ch.toLatin1()); });
  ASSERT_TRUE(
      clock.until([&] { return pages.state().query == QStringLiteral("rticle 9999") && !pages.state().loading; }));
  ASSERT_TRUE(clock.until([&] { return picker->tiles().size() == 11; }));
  shown += 11;  // Article 9999 and 99990 to 99999
  clock.step([&] { picker->searchField()->clear(); });
  ASSERT_TRUE(
      clock.until([&] { return pages.state().query.isEmpty() && held() == kPage && picker->tiles().size() == kPage; }));
  shown += kPage;
  std::printf("[ figures ] search of a text in 100000 names and back: longest turn %.1f ms\n", clock.longestMs());
  EXPECT_LE(clock.longestMs(), kLongestTurnMs);
  clock.reset();

  // Closed: the narrow till hides the picker; a sale there reads nothing.
  clock.step([&] { window.resize(800, 600); });
  ASSERT_TRUE(clock.until([&] { return !screen->isWide() && !picker->isVisible(); }));
  const int generation = pages.state().generation;
  const qint64 rows = pages.rowsRead();
  const qint64 newest = 9'000'000 + kProducts - 1;  // shown first
  const QString code = QStringLiteral("613%1").arg(kProducts - 1, 10, 10, QLatin1Char('0'));
  screen->setFocus();
  for (QChar ch : code) {
    micros += 5000;
    clock.step([&] { QTest::keyClick(screen, ch.toLatin1()); });
  }
  micros += 5000;
  clock.step([&] { QTest::keyClick(screen, Qt::Key_Return); });
  ASSERT_TRUE(clock.until([&] { return carts->activeQuantityOf(newest) == 1; }));
  clock.step([&] { QTest::keyClick(screen, Qt::Key_F10); });
  ASSERT_TRUE(clock.until([&] { return carts->activeCart().lines.isEmpty(); }));
  EXPECT_EQ(stockOf(newest), 49);
  ASSERT_TRUE(clock.until([&] { return !productList->state().isLoading; }));
  EXPECT_EQ(pages.state().generation, generation) << "read while closed";
  EXPECT_EQ(pages.rowsRead(), rows);
  std::printf("[ figures ] narrow till, scan and sale: longest turn %.1f ms\n", clock.longestMs());
  grab(&window, QStringLiteral("till_100k_narrow_800x600_en"));
  EXPECT_LE(clock.longestMs(), kLongestTurnMs);
  clock.reset();

  // Opened again: the page shown is read again, the sold product's new stock shows.
  clock.step([&] { window.resize(1280, 720); });
  auto stockShown = [&]() -> qint64 {
    for (ProductPickerTile* t : picker->tiles())
      if (t->data().product.id == newest) return t->data().product.stock;
    return -1;
  };
  ASSERT_TRUE(clock.until([&] { return screen->isWide() && picker->isVisible() && stockShown() == 49; }));
  shown += kPage;
  std::printf("[ figures ] opened again after the sale: longest turn %.1f ms\n", clock.longestMs());
  EXPECT_LE(clock.longestMs(), kLongestTurnMs);
  EXPECT_EQ(held(), kPage);
  EXPECT_EQ(picker->tiles().size(), kPage);
  EXPECT_EQ(pages.rowsRead(), shown) << "the pages read are the ones shown";
  grab(&window, QStringLiteral("till_100k_picker_wide_en"));
}

// A scanner types at 5 ms a key; the till is busy for 2 s after some of the
// keys (they queue up with their own times meanwhile) and its idle timer is
// overdue by then. The code arrives whole, never the part after the pause,
// which here is another product's code.
TEST_F(BusyTillTest, ScannerKeysQueuedWhileTheTillIsBusyArriveWhole) {
  const qint64 water = addProduct(QStringLiteral("Eau minérale 1,5L"), 45, 100, QStringLiteral("6130000000035"));
  const qint64 other = addProduct(QStringLiteral("Autre"), 999, 100, QStringLiteral("30000000035"));
  const qint64 tail = addProduct(QStringLiteral("Queue"), 999, 100, QStringLiteral("0000035"));
  const QString code = QStringLiteral("6130000000035");
  struct Case {
    const char* what;
    int before;  // keys handled before the busy pause
    int busyMs;
  };
  const int longBusy = 2 * ScannerKeyBuffer::kIdleMs + 100;
  const Case cases[] = {
      {"busy after two keys", 2, longBusy},
      {"busy after six keys: the idle timer is overdue when the rest comes", 6, longBusy},
      {"busy before Enter", 13, longBusy},
      // Overdue, yet by less than its own time again: a slow disk read.
      {"busy a little past the idle time after six keys", 6, ScannerKeyBuffer::kIdleMs + 70},
  };
  auto screen = std::make_unique<SaleScreen>(env);
  screen->resize(800, 600);
  screen->show();
  settle();
  screen->setFocus();
  quint64 stamp = 5'000'000;
  int sold = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    micros += 5'000'000;  // well apart from the last scan
    stamp += 5'000;
    QPointer<SaleScreen> target(screen.get());
    auto post = [target](int key, const QString& text, quint64 at) {
      auto* e = new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text);
      e->setTimestamp(at);
      if (target) QCoreApplication::postEvent(target, e);
      else delete e;
    };
    auto postFrom = [post, code](int from, quint64 first) {
      for (int i = from; i < code.size(); ++i)
        post(Qt::Key_0 + (code[i].unicode() - u'0'), code.mid(i, 1), first + quint64(i - from) * 5);
      post(Qt::Key_Return, QStringLiteral("\r"), first + quint64(code.size() - from) * 5);
    };
    for (int i = 0; i < c.before; ++i) post(Qt::Key_0 + (code[i].unicode() - u'0'), code.mid(i, 1), stamp + i * 5);
    const quint64 rest = stamp + quint64(c.before) * 5;
    bool busyDone = false;
    // The busy work, queued behind the first keys: the rest of the keys come
    // in while it runs and are handled after it, with their own times.
    QMetaObject::invokeMethod(
        qApp,
        [this, postFrom, rest, before = c.before, busyMs = c.busyMs, &busyDone] {
          micros += 2'000'000;
          QThread::msleep(busyMs);
          QTimer::singleShot(0, qApp, [postFrom, rest, before] { postFrom(before, rest); });
          busyDone = true;
        },
        Qt::QueuedConnection);
    stamp = rest + 2'000 + 100;
    ASSERT_TRUE(QTest::qWaitFor([&] { return busyDone && screen->scanner().buffer().isEmpty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return carts->activeQuantityOf(water) > sold; }, 5000));
    // Keys split from the code would go in on the buffer's idle timer.
    (void)neverWithin([&] { return carts->activeQuantityOf(other) + carts->activeQuantityOf(tail) > 0 || !ui.notFound.isEmpty(); }, ScannerKeyBuffer::kIdleMs);
    ++sold;
    EXPECT_EQ(carts->activeQuantityOf(water), sold);
    EXPECT_EQ(carts->activeQuantityOf(other), 0);
    EXPECT_EQ(carts->activeQuantityOf(tail), 0);
    EXPECT_TRUE(ui.notFound.isEmpty()) << ui.notFound.join(QLatin1Char(',')).toStdString();
  }
}

}  // namespace
}  // namespace pos::test
