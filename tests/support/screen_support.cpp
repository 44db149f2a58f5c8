/*
 * Drives the Qt event loop by hand for the screen tests and inspects what is shown. settle()
 * repeats rounds under a Deliveries filter, which tells real work from animation frames, and
 * grab() and grabBoth() rest on it so that pictures show a finished layout. readsIdle() and
 * shownDialog() wait through waitUntil(), while runPosted() is the short form that measures
 * nothing. StyleChangeCount uses the same application-wide filter technique for style events.
 */
#include "support/screen_support.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimerEvent>
#include <QWidget>

#include "data/db/read_worker.h"
#include "shell/i18n/language_notifier.h"
#include "support/test_main.h"

namespace pos::test {

namespace {

// Counts what the UI thread delivers in a round of settle(). The frames of a
// running animation (ticks of timers with an interval, repaint requests,
// paints, style animation steps) are not work left: a busy bar animates
// until it is hidden. A zero-delay timer is a queued call and counts.
class Deliveries : public QObject {
 public:
  // Only watches: each path returns false, so the event still reaches its receiver.
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::UpdateRequest:
      case QEvent::UpdateLater:
      case QEvent::Paint:
      case QEvent::StyleAnimationUpdate:
        return false;
      case QEvent::Timer:
        if (!zeroDelay(receiver, static_cast<QTimerEvent*>(event)->timerId())) return false;
        break;
      default:
        break;
    }
    ++count;
    last = QStringLiteral("%1 to %2").arg(int(event->type())).arg(QLatin1String(receiver->metaObject()->className()));
    return false;
  }
  int count = 0;
  QString last;

 private:
  static bool zeroDelay(QObject* receiver, int timerId) {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return true;
    for (const QAbstractEventDispatcher::TimerInfo& t : dispatcher->registeredTimers(receiver))
      if (t.timerId == timerId) return t.interval == 0;
    // A timer no longer registered counts as work, which costs another round instead of ending
    // settle() too early.
    return true;
  }
};

// Paints what is dirty in the shown windows now, as the next frame would.
void flushPaints() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    // Sent rather than posted, so it is handled before the call returns; the filter ignores this
    // type, so it does not count as work.
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(w, &request);
  }
}

}  // namespace

void settle() {
  Deliveries seen;
  QCoreApplication::instance()->installEventFilter(&seen);
  QElapsedTimer clock;
  clock.start();
  // Each round delivers what the one before queued (a page's first layout
  // queues its rows, a closed dialog its deferred delete): two rounds in a
  // row that find nothing mean nothing is left.
  for (int quiet = 0; quiet < 2;) {
    if (clock.elapsed() > kSettleLimitMs) {
      ADD_FAILURE() << "the screens never went idle within " << kSettleLimitMs
                    << " ms; still delivering event " << seen.last.toStdString();
      break;
    }
    seen.count = 0;
    QCoreApplication::processEvents();
    // processEvents() leaves deferred deletes posted at this loop level waiting, so they are sent
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (seen.count == 0) {
      // What the first quiet round's paint queues is caught by the next round. Rounds counting 5,
      // 0, 2, 0, 0 end after the fifth, since the 2 sets quiet back to 0.
      flushPaints();
      ++quiet;
    } else {
      quiet = 0;
    }
  }
  QCoreApplication::instance()->removeEventFilter(&seen);
}

void runPosted() {
  // A fixed number of rounds with no idle check: unlike settle(), it adds no failure and forces no
  // paint.
  for (int i = 0; i < 6; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

bool waitUntil(const std::function<bool()>& condition, int ms) { return QTest::qWaitFor(condition, ms); }

bool neverWithin(const std::function<bool()>& condition, int ms) { return !QTest::qWaitFor(condition, ms); }

bool grab(QWidget* w, const QString& name) {
  if (!w) return false;
  settle();
  QString file = name;
  if (!file.endsWith(QLatin1String(".png"))) file += QStringLiteral(".png");
  return w->grab().save(artifactsDir() + QLatin1Char('/') + file);
}

bool showsText(QWidget* root, const QString& text) {
  if (!root) return false;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(w))
      shown = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
      shown = button->text();
    else if (auto* field = qobject_cast<QLineEdit*>(w))
      shown = field->text();
    else
      shown = w->accessibleName();  // a painted widget names what it shows
    // A case-sensitive part is enough: looking for 12 also finds 120.
    if (shown.contains(text)) return true;
  }
  return false;
}

bool readsIdle(ReadWorker& reads, int ms) {
  if (!waitUntil([&] { return reads.pendingJobs() == 0; }, ms)) return false;
  runPosted();
  // An answer just run may have posted another read, so the count is checked again.
  return reads.pendingJobs() == 0;
}

QDialog* shownDialog(int ms) {
  QDialog* found = nullptr;
  (void)waitUntil(
      [&] {
        found = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (found && found->isVisible()) return true;
        // Drops a modal dialog that is not visible, so it is not returned when the wait runs out.
        found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) found = d;
        return found != nullptr;
      },
      ms);
  return found;
}

bool grabBoth(LanguageNotifier& language, const QString& name, const std::function<QWidget*()>& target,
              const std::function<void()>& ready) {
  const QString before = language.languageCode();
  bool written = true;
  for (const char* code : {"ar", "fr"}) {
    (void)language.setLanguageCode(QString::fromLatin1(code));
    settle();
    if (ready) ready();
    // grab() stands left of && so that the French picture is still tried after the Arabic one
    // failed. target is asked anew for each language.
    written = grab(target ? target() : QApplication::activeWindow(), name + QLatin1Char('_') + QLatin1String(code)) &&
              written;
  }
  (void)language.setLanguageCode(before);
  settle();
  return written;
}

StyleChangeCount::StyleChangeCount() : sheet_(qApp->styleSheet()) {
  qApp->setStyleSheet(QStringLiteral("QLabel { color: #336699; }"));
}

StyleChangeCount::~StyleChangeCount() {
  // Comes first so that putting the old sheet back is not counted.
  stop();
  qApp->setStyleSheet(sheet_);
}

// Takes the children as they are now; widgets added later need another call. The pointers are only
// compared, never followed.
void StyleChangeCount::watch(QWidget* widget) {
  watched_.insert(widget);
  for (QObject* o : widget->findChildren<QObject*>()) watched_.insert(o);
}

// Repeated calls install the filter once. Starting again after stop() keeps adding to the same
// count.
void StyleChangeCount::start() {
  if (counting_) return;
  counting_ = true;
  qApp->installEventFilter(this);
}

void StyleChangeCount::stop() {
  if (!counting_) return;
  counting_ = false;
  qApp->removeEventFilter(this);
}

bool StyleChangeCount::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::StyleChange && watched_.contains(object)) ++count_;
  return false;
}

}  // namespace pos::test
