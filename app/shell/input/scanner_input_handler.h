#pragma once
// Barcode scanners that type as keyboards may send every character as an Alt
// code (Alt held, decimal code on the numeric keypad, Alt released). This
// app-wide filter on the QApplication rebuilds such input: the characters of
// one scan go into the focused text field as one edit, Enter / line feed / Tab
// (codes 13, 10, 9) submit the field once, and for 700 ms afterwards the code
// page 437 glyphs of codes 1-15 that the system may still insert are undone.
// It acts only while a text field of its window (or of a dialog the window
// opened) has the focus, so two windows each have their own. UI thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QKeyEvent;
class QWidget;

namespace pos {

class ScannerInputHandler : public QObject {
  Q_OBJECT
 public:
  // The handler of `window`, owned by it.
  explicit ScannerInputHandler(QWidget* window);

  // Installs the filter on the QApplication once; later calls do nothing.
  void install();
  bool isInstalled() const { return installed_; }

  // Handles one key event; true consumes it.
  bool handleScannerKey(QKeyEvent* event);

  // Keys within this gap belong to one scan; a scan without Enter is put in
  // its field after kIdleFlushMs of quiet; Enter submits after
  // kSubmitDelayMs; glyphs are undone for kGlyphWatchMs after a scan.
  static constexpr int kScanGapMs = 300;
  static constexpr int kIdleFlushMs = 200;
  static constexpr int kSubmitDelayMs = 40;
  static constexpr int kGlyphWatchMs = 700;

  // A scan is being collected (its field captured, not yet flushed).
  bool isScanning() const { return !field_.isNull(); }
  // The glyphs of codes 1-15 are being undone in the last scan's field.
  bool isWatchingGlyphs() const { return watchTimer_.isActive(); }

  // Glyphs that code page 437 shows for the codes 1 to 15.
  static const QString& cp437Glyphs();
  static QString removeCp437Glyphs(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct FieldValue {
    QString text;
    int selectionStart = -1;
    int selectionEnd = -1;
  };

  bool serves(const QWidget* widget) const;
  void captureField(QWidget* field);
  bool acceptCharCode(int code);
  void applyToField();
  void flush(bool submit);
  void reset();
  void watchForGlyphs(QWidget* field);
  void stopGlyphWatch();
  qint64 nowMs() const { return clock_.elapsed(); }

  QPointer<QWidget> window_;
  bool installed_ = false;
  QString altDigits_;
  QPointer<QWidget> field_;
  bool hasStartValue_ = false;
  FieldValue startValue_;
  QString buffer_;
  qint64 lastKeyAt_ = -1;
  QTimer idleTimer_;
  QElapsedTimer clock_;
  // Glyph watch.
  QPointer<QWidget> watchedField_;
  QMetaObject::Connection watchListener_;
  FieldValue watchedValue_;
  QTimer watchTimer_;
};

bool isAltKey(int key);
// True when the focus widget is an editable text or sits inside one.
bool isTextFieldFocused();
// The editable text that owns the focus (QLineEdit, QTextEdit, QPlainTextEdit), or null.
QWidget* focusedTextField();

}  // namespace pos
