// Alt-code scanner input rebuilt into the focused text field.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "shell/input/scanner_input_handler.h"
#include "support/screen_support.h"

namespace pos {
namespace {

// Counts the key events that got past the application's filters to a widget.
class Reached : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) ++count;
    // Returning false lets the event carry on to the widget, so counting it doesn't change what
    // the field does with the key.
    return false;
  }
};

// Sends a key event; true when the scanner handler consumed it.
bool send(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
  Reached reached;
  // Qt runs filters on the application object before those on the receiver, so this one sees a key
  // only if no application filter stopped it.
  target->installEventFilter(&reached);
  QKeyEvent e(type, key, mods);
  QApplication::sendEvent(target, &e);
  target->removeEventFilter(&reached);
  // sendEvent delivers synchronously, so the count is final here: 0 means the event never got as
  // far as the target.
  return reached.count == 0;
}

// Alt down, the code on the keypad, Alt up. Returns whether Alt's release was consumed.
bool altCode(QWidget* target, int code) {
  send(target, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  for (QChar d : QString::number(code)) {
    // Qt's digit keys are consecutive, so code 65 is sent as Key_0 + 6 and then Key_0 + 5.
    const int key = Qt::Key_0 + d.digitValue();
    send(target, QEvent::KeyPress, key, Qt::AltModifier | Qt::KeypadModifier);
    send(target, QEvent::KeyRelease, key, Qt::AltModifier | Qt::KeypadModifier);
  }
  // The release carries no modifier because Alt is no longer held once it is up.
  return send(target, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
}

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    handler_ = new ScannerInputHandler(window_.get());
    handler_->install();
    auto* v = new QVBoxLayout(window_.get());
    field_ = new QLineEdit(window_.get());
    other_ = new QLineEdit(window_.get());
    button_ = new QPushButton("ok", window_.get());
    v->addWidget(field_);
    v->addWidget(other_);
    v->addWidget(button_);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    // The window must be active first: without an active window focusWidget() is null and the
    // check in focus() would fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    focus(field_);
    // Only field_ is counted, and the connection ends when window_ deletes field_, before the
    // fixture the lambda points to is gone.
    QObject::connect(field_, &QLineEdit::returnPressed, [this] { ++submits_; });
  }
  void TearDown() override {
    // Let any scan end before the next test.
    (void)test::waitUntil([&] { return !handler_->isScanning(); }, 10 * ScannerInputHandler::kIdleFlushMs);
    window_.reset();
  }
  // A failed ASSERT here or in focus() returns from the helper only; the calling test is marked
  // failed but runs on.
  static void activate(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  void focus(QWidget* w) {
    w->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), w);
  }

  std::unique_ptr<QWidget> window_;
  ScannerInputHandler* handler_ = nullptr;  // owned by window_
  QLineEdit* field_ = nullptr;
  QLineEdit* other_ = nullptr;
  QPushButton* button_ = nullptr;
  int submits_ = 0;
};

// Positions 1 and 2 of "hello" are selected, so the "A" of code 65 lands between "h" and "lo" and
// the cursor stops at 1 + 1 = 2.
TEST_F(ScannerTest, AltCodeReplacesTheSelectionOfTheScanStart) {
  handler_->install();  // a second install does nothing
  field_->setText("hello");
  field_->setSelection(1, 2);  // "el"
  EXPECT_TRUE(altCode(field_, 65));
  EXPECT_EQ(field_->text(), "hAlo");
  EXPECT_EQ(field_->cursorPosition(), 2);
}

// 233 is U+00E9, "é"; code page 437 has "Θ" in that place, so a lookup there would fail the
// comparison.
TEST_F(ScannerTest, AltCodesAreUnicodeNotCodePage) {
  EXPECT_TRUE(altCode(field_, 233));
  EXPECT_EQ(field_->text(), QString::fromUtf8("é"));
}

TEST_F(ScannerTest, NothingHappensWithoutAFocusedTextField) {
  focus(button_);
  // With the button focused there is nowhere to put the character, so Alt's release goes through
  // to the button.
  EXPECT_FALSE(altCode(button_, 65));
  EXPECT_EQ(field_->text(), "");
}

TEST_F(ScannerTest, AFastCodeEndedByEnterIsSubmittedOnce) {
  field_->setText("ab");
  field_->setCursorPosition(2);
  // 49, 50 and 51 are the characters "1", "2" and "3", appended at the cursor after "ab"; the 13
  // sent next is a carriage return, which submits and adds no text.
  for (int code : {49, 50, 51}) altCode(field_, code);
  EXPECT_EQ(field_->text(), "ab123");
  EXPECT_TRUE(altCode(field_, 13));
  EXPECT_EQ(submits_, 0);  // the submit waits kSubmitDelayMs
  EXPECT_TRUE(test::waitUntil([&] { return submits_ == 1; }, 2000));
  EXPECT_EQ(field_->text(), "ab123");
  EXPECT_EQ(submits_, 1);
  // Reaching 1 doesn't prove the submit came once, so the count is watched for another scan gap to
  // catch a late second one.
  EXPECT_TRUE(test::neverWithin([&] { return submits_ > 1; }, ScannerInputHandler::kScanGapMs));
  EXPECT_EQ(submits_, 1);
}

TEST_F(ScannerTest, AScanWithoutEnterEndsWithoutSubmitting) {
  // 55 and 56 are "7" and "8"; with no 13 after them nothing may submit, even when the scan ends
  // by itself.
  for (int code : {55, 56}) altCode(field_, code);
  // Ended by the idle flush.
  EXPECT_TRUE(test::waitUntil([&] { return !handler_->isScanning(); }, 2000));
  EXPECT_EQ(field_->text(), "78");
  EXPECT_EQ(submits_, 0);
}

TEST_F(ScannerTest, SystemGlyphsAfterTheScanAreUndone) {
  for (int code : {49, 50}) altCode(field_, code);
  altCode(field_, 13);
  // The watch has to be running before the glyph is inserted, or the undo below would not be
  // tested.
  ASSERT_TRUE(test::waitUntil([&] { return handler_->isWatchingGlyphs(); }, 2000));
  ASSERT_EQ(field_->text(), "12");
  field_->insert(QString::fromUtf8("♪"));  // what Windows may add for Alt + 13
  test::runPosted();
  EXPECT_EQ(field_->text(), "12");
  // Ordinary typing is left alone.
  field_->insert("x");
  test::runPosted();
  EXPECT_EQ(field_->text(), "12x");
  // After kGlyphWatchMs the watch is over.
  ASSERT_TRUE(test::waitUntil([&] { return !handler_->isWatchingGlyphs(); }, 10 * ScannerInputHandler::kGlyphWatchMs));
  // The same glyph that was removed during the watch now stays, so the field reads "12x♪".
  field_->insert(QString::fromUtf8("♪"));
  test::runPosted();
  EXPECT_EQ(field_->text(), QString::fromUtf8("12x♪"));
}

// Code 1 is a control character: Alt's release is still consumed, but no text appears. As no watch
// begins, a "☺" inserted afterwards is kept.
TEST_F(ScannerTest, ControlCodesAloneInsertNothingAndStartNoWatch) {
  EXPECT_TRUE(altCode(field_, 1));
  EXPECT_TRUE(test::waitUntil([&] { return !handler_->isScanning(); }, 2000));
  EXPECT_FALSE(handler_->isWatchingGlyphs());
  EXPECT_EQ(field_->text(), "");
  field_->insert(QString::fromUtf8("☺"));
  test::runPosted();
  EXPECT_EQ(field_->text(), QString::fromUtf8("☺"));
}

// The 2 is collected and consumed, then A discards it, so Alt's release finds no code and passes
// through to the field.
TEST_F(ScannerTest, AnotherKeyWithAltClearsTheDigits) {
  send(field_, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  EXPECT_TRUE(send(field_, QEvent::KeyPress, Qt::Key_2, Qt::AltModifier | Qt::KeypadModifier));
  send(field_, QEvent::KeyRelease, Qt::Key_2, Qt::AltModifier | Qt::KeypadModifier);
  send(field_, QEvent::KeyPress, Qt::Key_A, Qt::AltModifier);
  EXPECT_FALSE(send(field_, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier));
  EXPECT_EQ(field_->text(), "");
}

// These are the digits of code 65, which gives "A" from the keypad. Without KeypadModifier they
// reach the field, and so does Alt's release.
TEST_F(ScannerTest, TheMainDigitRowIsNotCollected) {
  send(field_, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  EXPECT_FALSE(send(field_, QEvent::KeyPress, Qt::Key_6, Qt::AltModifier));
  send(field_, QEvent::KeyPress, Qt::Key_5, Qt::AltModifier);
  EXPECT_FALSE(send(field_, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier));
  EXPECT_EQ(field_->text(), "");
}

// The focus moves without waiting for the first scan to end, so each character must go to the
// field focused for its own code: "1" after "a", "2" after "b".
TEST_F(ScannerTest, TwoScansIntoDifferentFields) {
  field_->setText("a");
  other_->setText("b");
  altCode(field_, 49);
  focus(other_);
  altCode(other_, 50);
  EXPECT_TRUE(test::waitUntil([&] { return !handler_->isScanning(); }, 2000));
  EXPECT_EQ(field_->text(), "a1");
  EXPECT_EQ(other_->text(), "b2");
}

TEST_F(ScannerTest, EachWindowHasItsOwnHandlerThatAlsoServesItsDialogs) {
  // Another window is not this window's: its scans pass untouched.
  QWidget second;
  auto* secondField = new QLineEdit(&second);
  activate(&second);
  focus(secondField);
  EXPECT_FALSE(altCode(secondField, 65));
  EXPECT_EQ(secondField->text(), "");
  // With a handler of its own it rebuilds them.
  (new ScannerInputHandler(&second))->install();
  EXPECT_TRUE(altCode(secondField, 65));
  EXPECT_EQ(secondField->text(), "A");
  // That scan ends (its idle flush) before the dialog's starts.
  EXPECT_TRUE(test::waitUntil([&] { return !second.findChild<ScannerInputHandler*>()->isScanning(); }, 2000));

  // A dialog the first window opened is the first window's.
  QDialog dialog(window_.get());
  auto* dialogField = new QLineEdit(&dialog);
  activate(&dialog);
  focus(dialogField);
  EXPECT_TRUE(altCode(dialogField, 66));
  EXPECT_EQ(dialogField->text(), "B");
}

TEST(ScannerGlyphs, CodePage437Glyphs) {
  EXPECT_EQ(ScannerInputHandler::cp437Glyphs().size(), 15);
  // The glyphs are dropped wherever they stand and the digits between them keep their order.
  EXPECT_EQ(ScannerInputHandler::removeCp437Glyphs(QString::fromUtf8("1☺2♪3•")), "123");
  EXPECT_TRUE(isAltKey(Qt::Key_Alt));
  EXPECT_FALSE(isAltKey(Qt::Key_Control));
}

}  // namespace
}  // namespace pos
