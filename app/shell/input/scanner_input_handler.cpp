/*
 * Collects characters that arrive as Alt + keypad digits and writes them into the focused text
 * field. eventFilter passes key events to handleScannerKey, which gathers decimal digits until Alt
 * is released and gives the number to acceptCharCode. captureField must have run by then, because
 * applyToField rebuilds the field from the value it saved plus buffer_. flush ends a scan, after a
 * quiet spell or a submit code, and starts the glyph watch. That watch has its own field, value
 * and timer, so the reset that follows does not touch it.
 */
#include "shell/input/scanner_input_handler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace pos {
namespace {

// Gives 0 to 9, or -1 for any other key. The keypad modifier tells these digits from the top row,
// and with Num Lock off the keypad sends navigation keys, which also give -1.
int keypadDigit(const QKeyEvent* e) {
  if (!(e->modifiers() & Qt::KeypadModifier)) return -1;
  if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) return e->key() - Qt::Key_0;
  return -1;
}

bool isEditableText(const QWidget* w) {
  if (auto* le = qobject_cast<const QLineEdit*>(w)) return !le->isReadOnly();
  if (auto* pe = qobject_cast<const QPlainTextEdit*>(w)) return !pe->isReadOnly();
  if (auto* te = qobject_cast<const QTextEdit*>(w)) return !te->isReadOnly();
  return false;
}

QString fieldText(const QWidget* w) {
  if (auto* le = qobject_cast<const QLineEdit*>(w)) return le->text();
  if (auto* pe = qobject_cast<const QPlainTextEdit*>(w)) return pe->toPlainText();
  if (auto* te = qobject_cast<const QTextEdit*>(w)) return te->toPlainText();
  return {};
}

}  // namespace

bool isAltKey(int key) { return key == Qt::Key_Alt || key == Qt::Key_AltGr; }

QWidget* focusedTextField() {
  // The focus may sit on a child of the editor, so the parents are tried too. The walk ends at the
  // first window, so a dialog never picks up a field of the window behind it.
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (isEditableText(w)) return w;
    if (w->isWindow()) break;
  }
  return nullptr;
}

bool isTextFieldFocused() { return focusedTextField() != nullptr; }

ScannerInputHandler::ScannerInputHandler(QWidget* window) : QObject(window), window_(window) {
  // elapsed() has no defined value before start(), and captureField relies on it.
  clock_.start();
  idleTimer_.setSingleShot(true);
  connect(&idleTimer_, &QTimer::timeout, this, [this] { flush(false); });
  watchTimer_.setSingleShot(true);
  connect(&watchTimer_, &QTimer::timeout, this, [this] { stopGlyphWatch(); });
}

void ScannerInputHandler::install() {
  // Without a QApplication installed_ stays false, so a later call can still install the filter.
  if (installed_ || !qApp) return;
  installed_ = true;
  qApp->installEventFilter(this);
}

const QString& ScannerInputHandler::cp437Glyphs() {
  static const QString glyphs = QString::fromUtf8("☺☻♥♦♣♠•◘○◙♂♀♪♫☼");
  return glyphs;
}

QString ScannerInputHandler::removeCp437Glyphs(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (!cp437Glyphs().contains(c)) out.append(c);
  }
  return out;
}

bool ScannerInputHandler::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
  // A key event passes the window, the focus widget and maybe its parents;
  // take it once, at the focus widget (or the window when nothing has focus).
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || !serves(widget)) return false;
  QWidget* focus = QApplication::focusWidget();
  if (focus ? widget != focus : !widget->isWindow()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (type == QEvent::ShortcutOverride) {
    // Alt + keypad digit must reach the field's key handling, not a shortcut.
    if ((key->modifiers() & Qt::AltModifier) && keypadDigit(key) >= 0 && focusedTextField()) {
      // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which then comes
      // back through this filter and is collected.
      event->accept();
      return true;
    }
    return false;
  }
  return handleScannerKey(key);
}

bool ScannerInputHandler::serves(const QWidget* widget) const {
  // parentWidget() also leads from a dialog to the window that owns it, so dialogs parented to
  // window_ are served and parentless ones are not.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w == window_) return true;
  }
  return false;
}

// Alt held, 6, 5, Alt released leaves "65" in altDigits_, which the release turns into code 65,
// the letter A. Digit presses and their releases are consumed so that the field does not see them
// as typing.
bool ScannerInputHandler::handleScannerKey(QKeyEvent* event) {
  const int key = event->key();
  const bool altHeld = event->modifiers() & Qt::AltModifier;
  if (event->type() == QEvent::KeyPress && !event->isAutoRepeat() && altHeld) {
    const int digit = keypadDigit(event);
    if (!isAltKey(key) && digit >= 0) {
      QWidget* field = focusedTextField();
      if (!field) {
        // With no editable field in focus the scan is dropped; characters already written to the
        // earlier field stay there.
        reset();
        return false;
      }
      captureField(field);
      altDigits_ += QChar(u'0' + digit);
      return true;
    }
    // Another key pressed with Alt breaks the code off, so half a number cannot run into the next
    // one.
    altDigits_.clear();
    return false;
  }
  if (event->type() == QEvent::KeyRelease && isAltKey(key) && !altDigits_.isEmpty()) {
    bool ok = false;
    const int code = altDigits_.toInt(&ok);
    // Cleared before the check, so a number too large for an int is dropped and does not spoil the
    // next code.
    altDigits_.clear();
    if (!ok) return false;
    return acceptCharCode(code);
  }
  if (event->type() == QEvent::KeyRelease && altHeld && keypadDigit(event) >= 0 && field_) return true;
  return false;
}

// Runs for each digit but takes a snapshot just at the start of a scan. A digit in the same field
// up to 300 ms after the last key keeps the snapshot; at 301 ms, in another field or after reset
// (lastKeyAt_ is -1) a new one is taken and buffer_ starts empty.
void ScannerInputHandler::captureField(QWidget* field) {
  const qint64 now = nowMs();
  const qint64 previous = lastKeyAt_;
  lastKeyAt_ = now;
  if (field_ && previous >= 0 && now - previous <= kScanGapMs && field_ == field) return;
  idleTimer_.stop();
  field_ = field;
  startValue_ = FieldValue{};
  startValue_.text = fieldText(field);
  if (auto* le = qobject_cast<QLineEdit*>(field)) {
    // The selection is saved because the scan replaces it, as typing would.
    if (le->hasSelectedText()) {
      startValue_.selectionStart = le->selectionStart();
      startValue_.selectionEnd = le->selectionEnd();
    } else {
      startValue_.selectionStart = startValue_.selectionEnd = le->cursorPosition();
    }
  } else {
    QTextCursor cursor = qobject_cast<QPlainTextEdit*>(field) ? qobject_cast<QPlainTextEdit*>(field)->textCursor()
                                                              : qobject_cast<QTextEdit*>(field)->textCursor();
    startValue_.selectionStart = cursor.selectionStart();
    startValue_.selectionEnd = cursor.selectionEnd();
  }
  hasStartValue_ = true;
  buffer_.clear();
}

bool ScannerInputHandler::acceptCharCode(int code) {
  if (!field_) {
    reset();
    return false;
  }
  lastKeyAt_ = nowMs();
  if (code == 13 || code == 10 || code == 9) {
    // An idle flush during the 40 ms delay would reset the scan and leave the submit with an empty
    // buffer.
    idleTimer_.stop();
    QTimer::singleShot(kSubmitDelayMs, this, [this] { flush(true); });
    return true;
  }
  if (code > 31) {
    const char32_t cp = static_cast<char32_t>(code);
    // QString holds UTF-16, so codes from 65536 up need two units: 128512 becomes D83D DE00.
    if (QChar::requiresSurrogates(cp)) {
      buffer_ += QChar(QChar::highSurrogate(cp));
      buffer_ += QChar(QChar::lowSurrogate(cp));
    } else if (code <= 0xFFFF) {
      buffer_ += QChar(static_cast<char16_t>(code));
    }
    applyToField();
  }
  // Each code restarts the timer. Control codes other than 9, 10 and 13 add no text but are still
  // consumed and keep the scan open.
  idleTimer_.start(kIdleFlushMs);
  return true;
}

// With "ab12cd", selection 2 to 4 and buffer "X9", the result is "ab" + "X9" + "cd" with the
// cursor at 4.
void ScannerInputHandler::applyToField() {
  if (!hasStartValue_ || !field_) return;
  int start = startValue_.selectionStart;
  int end = startValue_.selectionEnd;
  const int length = int(startValue_.text.size());
  // Without a saved position the scan is appended at the end.
  if (start < 0 || end < 0) start = end = length;
  start = qBound(0, start, length);
  end = qBound(start, end, length);
  const QString text = startValue_.text.left(start) + buffer_ + startValue_.text.mid(end);
  const int cursor = start + int(buffer_.size());
  // Rebuilt from the start value each time, so anything the system typed
  // into the field meanwhile is overwritten. Done as a user edit.
  if (auto* le = qobject_cast<QLineEdit*>(field_.data())) {
    // flush applies the same text again, and skipping equal text avoids a needless change signal.
    // Selecting all and inserting keeps the undo history, which setText would clear.
    if (le->text() != text) {
      le->selectAll();
      if (text.isEmpty())
        le->del();
      else
        le->insert(text);
    }
    le->setCursorPosition(cursor);
    return;
  }
  QTextCursor tc = qobject_cast<QPlainTextEdit*>(field_.data())
                       ? qobject_cast<QPlainTextEdit*>(field_.data())->textCursor()
                       : qobject_cast<QTextEdit*>(field_.data())->textCursor();
  // textCursor() returns a copy: the edit reaches the document at once, but the new position
  // counts only after setTextCursor.
  tc.select(QTextCursor::Document);
  tc.insertText(text);
  tc.setPosition(cursor);
  if (auto* pe = qobject_cast<QPlainTextEdit*>(field_.data()))
    pe->setTextCursor(tc);
  else if (auto* te = qobject_cast<QTextEdit*>(field_.data()))
    te->setTextCursor(tc);
}

void ScannerInputHandler::flush(bool submit) {
  idleTimer_.stop();
  if (field_ && !buffer_.isEmpty()) {
    applyToField();
    // The watch starts before Return is sent, since the field's handler may clear or delete it. A
    // cleared field does not match the watched text, so it is not refilled.
    watchForGlyphs(field_);
    if (submit) {
      // The field's own submit path (returnPressed, editingFinished, default buttons).
      QPointer<QWidget> target = field_;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      // This event passes through the filter as well; having no Alt modifier, it goes on to the
      // field.
      QApplication::sendEvent(target, &press);
      // The press may have deleted the field, in which case the QPointer is null.
      if (target) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(target, &release);
      }
    }
  }
  reset();
}

void ScannerInputHandler::reset() {
  idleTimer_.stop();
  altDigits_.clear();
  field_.clear();
  hasStartValue_ = false;
  startValue_ = FieldValue{};
  buffer_.clear();
  lastKeyAt_ = -1;
}

void ScannerInputHandler::watchForGlyphs(QWidget* field) {
  stopGlyphWatch();
  watchedField_ = field;
  watchedValue_.text = fieldText(field);
  if (auto* le = qobject_cast<QLineEdit*>(field)) {
    watchedValue_.selectionStart = watchedValue_.selectionEnd = le->cursorPosition();
    watchListener_ = connect(le, &QLineEdit::textChanged, this, [this](const QString& text) {
      // With "123" watched, "12☺3" strips back to "123" and is undone, while a typed "1234" does
      // not match and stays. A scanned value that itself holds such a glyph never matches, so
      // nothing is undone for it.
      if (text == watchedValue_.text || removeCp437Glyphs(text) != watchedValue_.text) return;
      // Put off to the next event loop turn, so the field is not changed inside its own
      // textChanged.
      QTimer::singleShot(0, this, [this] {
        auto* target = qobject_cast<QLineEdit*>(watchedField_.data());
        if (!target || target->text() == watchedValue_.text) return;
        target->setText(watchedValue_.text);
        target->setCursorPosition(watchedValue_.selectionEnd);
      });
    });
  } else {
    auto restore = [this] {
      QWidget* w = watchedField_.data();
      if (!w || fieldText(w) == watchedValue_.text) return;
      if (auto* pe = qobject_cast<QPlainTextEdit*>(w))
        pe->setPlainText(watchedValue_.text);
      else if (auto* te = qobject_cast<QTextEdit*>(w))
        te->setPlainText(watchedValue_.text);
    };
    auto onChange = [this, restore] {
      const QString text = watchedField_ ? fieldText(watchedField_) : QString();
      if (text == watchedValue_.text || removeCp437Glyphs(text) != watchedValue_.text) return;
      QTimer::singleShot(0, this, restore);
    };
    if (auto* pe = qobject_cast<QPlainTextEdit*>(field)) {
      watchListener_ = connect(pe, &QPlainTextEdit::textChanged, this, onChange);
    } else if (auto* te = qobject_cast<QTextEdit*>(field)) {
      watchListener_ = connect(te, &QTextEdit::textChanged, this, onChange);
    }
  }
  watchTimer_.start(kGlyphWatchMs);
}

// Clearing watchedField_ also turns a restore that is still queued into a no-op.
void ScannerInputHandler::stopGlyphWatch() {
  watchTimer_.stop();
  if (watchListener_) disconnect(watchListener_);
  watchListener_ = {};
  watchedField_.clear();
  watchedValue_ = FieldValue{};
}

}  // namespace pos
