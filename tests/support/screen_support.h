#pragma once
// Helpers of the screen tests: let queued work run, wait for a condition,
// save a grab for people to look at.

#include <QString>
#include <functional>

class QWidget;

namespace pos::test {

// Lets queued calls, timers due within ms and the first frame of a page run.
void settle(int ms = 30);

// Runs the event loop until condition holds or ms pass; true when it held.
// Assert on the result: a wait alone never fails a test.
bool waitUntil(const std::function<bool()>& condition, int ms = 5000);

// Saves w as <artifacts>/<name>.png (".png" added when missing); false when
// the file could not be written.
bool grab(QWidget* w, const QString& name);

}  // namespace pos::test
