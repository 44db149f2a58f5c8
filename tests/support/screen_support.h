#pragma once
// Helpers of the screen tests: let queued work run, wait for a condition,
// save a grab for people to look at. The one set every suite uses.

#include <QApplication>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>

class QDialog;

namespace pos {
class LanguageNotifier;
class ReadWorker;
}

namespace pos::test {

// Runs the UI thread until the screens are idle: posted calls and events
// delivered, deferred deletes done, layouts activated, pending paints
// flushed, and what those queue in turn, until two rounds find nothing left.
// Sleeps for no fixed time and waits for no timer that is not yet due nor for
// a worker's answer not yet posted: wait for those by their own condition.
// Fails the running test when the screens never go idle within
// kSettleLimitMs (something reposts itself without end); a page of several
// hundred rows took over 10 s to lay out under the sanitizers on a loaded
// machine.
void settle();
inline constexpr int kSettleLimitMs = 60000;

// Delivers the calls and events already queued (zero-delay timers, deferred
// deletes) and what they queue in turn, without waiting for any timer: the
// known point before asserting that a synchronous step left nothing behind.
void runPosted();

// Runs the event loop until condition holds or ms pass; true when it held.
// Assert on the result: a wait alone never fails a test.
bool waitUntil(const std::function<bool()>& condition, int ms = 10000);

// Runs the event loop for ms, returning early with false as soon as
// condition holds; true when it never held. For "nothing happened": ms is the
// program's own timer for that thing (its constant), so the check ends as
// soon as it can fail or could no longer fail.
bool neverWithin(const std::function<bool()>& condition, int ms);

// Saves w as <artifacts>/<name>.png (".png" added when missing); false when
// the file could not be written.
bool grab(QWidget* w, const QString& name);

// True when a visible label, button or field inside root (root included)
// shows text (a part of its text is enough): what a grab must show.
bool showsText(QWidget* root, const QString& text);

// Waits until every job posted to reads was answered or dropped, then runs
// what the answers queued; true when the worker went idle within ms.
bool readsIdle(ReadWorker& reads, int ms = 10000);

// The last visible T among the top-level windows (then among every widget),
// named name when given, waited for up to ms; null when none shows.
template <typename T>
T* shownWidget(const QString& name = {}, int ms = 3000) {
  T* found = nullptr;
  const auto pick = [&](const QWidgetList& widgets) {
    for (QWidget* w : widgets)
      if (auto* t = qobject_cast<T*>(w); t && t->isVisible() && (name.isEmpty() || t->objectName() == name)) found = t;
    return found != nullptr;
  };
  (void)waitUntil([&] { return pick(QApplication::topLevelWidgets()) || pick(QApplication::allWidgets()); }, ms);
  return found;
}

// The dialog shown on top (the active modal one, else the last visible
// dialog window), waited for up to ms; null when none shows.
QDialog* shownDialog(int ms = 3000);

// Grabs what target gives (the window when empty) in Arabic and in French as
// <name>_ar.png and <name>_fr.png; ready runs after each change of language
// (to wait for a reload). The language in force before comes back after.
// False when a grab could not be made or written.
bool grabBoth(LanguageNotifier& language, const QString& name, const std::function<QWidget*()>& target,
              const std::function<void()>& ready = {});

// Counts the style changes of the widgets watched while counting, under a
// plain style sheet of its own (the application's is put back when it goes):
// a widget styled again costs about what making it cost.
class StyleChangeCount : public QObject {
 public:
  StyleChangeCount();
  ~StyleChangeCount() override;
  // The widget and everything in it.
  void watch(QWidget* widget);
  void start();
  void stop();
  int count() const { return count_; }
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  QString sheet_;
  QSet<QObject*> watched_;
  int count_ = 0;
  bool counting_ = false;
};

}  // namespace pos::test
