// The till with a year's catalogue, offscreen: resizing across the wide and
// narrow layouts with a dialog open never stops the event loop, and scanner
// keys that queue up while the till is busy arrive whole.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "catalog/screens/product_picker_controller.h"
#include "catalog/screens/product_picker_panel.h"
#include "sales/screens/sale_screen.h"
#include "sales_screens_fixture.h"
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
  window.resize(800, 600);
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* screen = new SaleScreen(env, &window);
  layout->addWidget(screen);
  setFeedbackRoot(&window);
  window.show();
  ASSERT_TRUE(loopTurns());
  settle(200);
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
  settle(100);
  EXPECT_TRUE(screen->pickerPanel()->isVisible());
  // The pages read are about the ones shown, not the catalogue.
  EXPECT_LE(screen->pickerPanel()->controller().visibleProducts().size(), 3 * ProductPickerController::kPageSize);
  grab(&window, QStringLiteral("till_busy_wide_dialog_ar"));
  if (QWidget* d = QApplication::activeModalWidget()) d->close();
  setFeedbackRoot(nullptr);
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
  };
  const Case cases[] = {
      {"busy after two keys", 2},
      {"busy after six keys: the idle timer is overdue when the rest comes", 6},
      {"busy before Enter", 13},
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
        [this, postFrom, rest, before = c.before, &busyDone] {
          micros += 2'000'000;
          QThread::msleep(2 * ScannerKeyBuffer::kIdleMs + 100);
          QTimer::singleShot(0, qApp, [postFrom, rest, before] { postFrom(before, rest); });
          busyDone = true;
        },
        Qt::QueuedConnection);
    stamp = rest + 2'000 + 100;
    ASSERT_TRUE(QTest::qWaitFor([&] { return busyDone && screen->scanner().buffer().isEmpty(); }, 5000));
    settle(ScannerKeyBuffer::kIdleMs * 2);
    ++sold;
    EXPECT_EQ(carts->activeQuantityOf(water), sold);
    EXPECT_EQ(carts->activeQuantityOf(other), 0);
    EXPECT_EQ(carts->activeQuantityOf(tail), 0);
    EXPECT_TRUE(ui.notFound.isEmpty()) << ui.notFound.join(QLatin1Char(',')).toStdString();
  }
}

}  // namespace
}  // namespace pos::test
