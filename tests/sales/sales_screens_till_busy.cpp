// The till with a year's catalogue, offscreen: resizing across the wide and
// narrow layouts with a dialog open never stops the event loop, and scanner
// keys that queue up while the till is busy arrive whole.

#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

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

}  // namespace
}  // namespace pos::test
