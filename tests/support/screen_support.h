#pragma once
// Helpers of the screen tests: let queued work run, wait for a condition,
// save a grab for people to look at. The one set every suite uses.

#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace pos {
class LanguageNotifier;
}

namespace pos::test {

// Lets queued calls, timers due within ms and the first frame of a page run.
void settle(int ms = 30);

// Runs the event loop until condition holds or ms pass; true when it held.
// Assert on the result: a wait alone never fails a test.
bool waitUntil(const std::function<bool()>& condition, int ms = 10000);

// Saves w as <artifacts>/<name>.png (".png" added when missing); false when
// the file could not be written.
bool grab(QWidget* w, const QString& name);

// True when a visible label, button or field inside root (root included)
// shows text (a part of its text is enough): what a grab must show.
bool showsText(QWidget* root, const QString& text);

// The dialog shown on top (the active modal one, else the last visible
// dialog window), waited for up to ms; null when none shows.
QDialog* shownDialog(int ms = 3000);

// Grabs what target gives (the window when empty) in Arabic and in French as
// <name>_ar.png and <name>_fr.png; ready runs after each change of language
// (to wait for a reload). The language in force before comes back after.
// False when a grab could not be made or written.
bool grabBoth(LanguageNotifier& language, const QString& name, const std::function<QWidget*()>& target,
              const std::function<void()>& ready = {});

}  // namespace pos::test
