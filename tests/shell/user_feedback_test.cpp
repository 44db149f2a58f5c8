// Message bar, dialogs, "Please wait" and error texts.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <atomic>

#include "data/biometric_error.h"
#include "data/platform/log.h"
#include "shell/feedback/progress_work.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "support/screen_support.h"
#include "support/test_main.h"

namespace pos {
namespace {

// Drives message bars, dialogs and the "Please wait" window on real widgets, and checks the
// sentences shown for errors. The fixture gives each test its own root window and registers it as
// the place where feedback appears. Opening a dialog returns at once and its answer comes through
// a callback, so the tests open, act, and turn the event loop until the result is there. The error
// text tests need no window, but they set the interface language and the log sink, which the whole
// process shares.
class FeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<QWidget>();
    // The message bar test computes its expected geometry from this 900 by 600.
    root_->resize(900, 600);
    root_->show();
    setFeedbackRoot(root_.get());
  }
  void TearDown() override {
    // Unregistered before the window is destroyed, so the feedback code does not keep a pointer to
    // a deleted widget.
    setFeedbackRoot(nullptr);
    root_.reset();
  }
  // Runs fn once the next modal dialog is open.
  std::unique_ptr<QWidget> root_;
};

// A wide window gets a bar of fixed width at its end edge: at 1400 the left inset is about 1400 -
// 12 - 372.67 = 1015.33, and right to left mirrors it.
TEST(MessageBarInsets, ByWidthAndDirection) {
  const auto wide = messageBarInsets(1400, false);
  EXPECT_NEAR(1400 - wide.left - wide.right, 372.67, 0.01);
  EXPECT_DOUBLE_EQ(wide.right, 12);
  EXPECT_DOUBLE_EQ(wide.bottom, 12);
  const auto wideRtl = messageBarInsets(1400, true);
  EXPECT_DOUBLE_EQ(wideRtl.left, 12);
  EXPECT_NEAR(1400 - wideRtl.left - wideRtl.right, 372.67, 0.01);
  const auto medium = messageBarInsets(900, false);
  // At 900 the bar spans the window less 12 on each side, 876 in all; where between 900 and 1400
  // this changes is not pinned here.
  EXPECT_DOUBLE_EQ(medium.left, 12);
  EXPECT_DOUBLE_EQ(medium.right, 12);
  // With equal insets on both sides the direction makes no difference.
  const auto narrow = messageBarInsets(600, true);
  EXPECT_DOUBLE_EQ(narrow.left, 12);
  EXPECT_DOUBLE_EQ(narrow.right, 12);
  EXPECT_TRUE(isRightToLeftLanguage("ur"));
  EXPECT_FALSE(isRightToLeftLanguage("fr"));
}

// The second message is shown while the first is still up, so the bar must be replaced, not
// stacked or queued.
TEST_F(FeedbackTest, ANewMessageReplacesTheShownOneAndGoesAfterFourSeconds) {
  showErrorSnackBar("first");
  QWidget* first = currentMessageBar();
  ASSERT_TRUE(first);
  showInfoSnackBar("second");
  QWidget* second = currentMessageBar();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  QCoreApplication::processEvents();
  // findChildren also returns hidden widgets, so hiding the old bar would not be enough: its label
  // has to be gone from the window.
  EXPECT_EQ(root_->findChildren<QLabel*>("messageBarText").size(), 1);
  EXPECT_EQ(second->findChild<QLabel*>("messageBarText")->text(), "second");
  EXPECT_FALSE(second->property("isError").toBool());
  // Only the left edge and the width are pinned here; the bar's own y and height are fed back in
  // because the height depends on the font.
  EXPECT_EQ(second->geometry(), QRect(12, second->geometry().y(), 900 - 24, second->height()));
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. The bar ends at 588, 12
  // above the window's edge.
  EXPECT_EQ(second->geometry().bottom() + 1, 600 - 12);
  root_->grab().save(test::artifactsDir() + "/shell_message_bar.png");
  // Two seconds beyond the bar's own time leave room for a slow machine.
  EXPECT_TRUE(test::waitUntil([] { return !currentMessageBar(); }, kMessageBarMs + 2000));  // gone after its time
  EXPECT_FALSE(currentMessageBar());
}

// Qt's own file dialog names a folder and writes its date in the interface's
// language, not "Folder" and the machine's "19 Dec".
TEST_F(FeedbackTest, TheFileDialogNamesFoldersAndDatesInTheInterfaceLanguage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Achats")));
  // Read from the disk up front, to compare with the date column later.
  const QDateTime made = QFileInfo(QDir(dir.path()).filePath(QStringLiteral("Achats"))).lastModified();
  for (const char* code : {"fr", "ar"}) {
    SCOPED_TRACE(code);
    const QLocale locale{QString::fromLatin1(code)};
    setInterfaceLocale(locale);
    auto* dialog = new QFileDialog(root_.get(), QStringLiteral("Import"), dir.path());
    // Only the dialog Qt draws itself has child widgets to look into; a native one would have no
    // "treeView".
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The type and date columns are shown in the detailed view.
    dialog->setViewMode(QFileDialog::Detail);
    // Turns null when the dialog is deleted, which is how the end of the round is recognised.
    QPointer<QFileDialog> alive(dialog);
    openFileDialog(dialog, root_.get(), [](std::optional<QString>) {});
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(view);
    // Qt's file model reads folders in the background, so the row is there only after the loop has
    // turned for a while.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 1; }, 5000));
    const QModelIndex folder = view->model()->index(0, 0, view->rootIndex());
    EXPECT_EQ(folder.data().toString(), QStringLiteral("Achats"));
    // Column 2 of the file model is the type and column 3 the date of the last change.
    EXPECT_EQ(folder.siblingAtColumn(2).data().toString(), translate(locale, "fileTypeFolder"));
    // The dates of the interface: Latin digits in Arabic too.
    EXPECT_EQ(folder.siblingAtColumn(3).data().toString(),
              QLocale(dateFormatLocale(locale)).toString(made, QLocale::ShortFormat));
    dialog->resize(760, 420);
    test::settle();
    dialog->grab().save(test::artifactsDir() + "/shell_file_dialog_" + code + ".png");
    dialog->reject();
    // Closing has to delete the dialog too. Waiting for it also keeps the French dialog from still
    // being there when the Arabic one opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 3000));
  }
  setInterfaceLocale(QLocale(QStringLiteral("en")));
}

// Without a window the two differ: a message is dropped quietly, while a dialog throws, since no
// answer could ever come from it.
TEST_F(FeedbackTest, NoWindowMeansNoBarAndNoDialog) {
  setFeedbackRoot(nullptr);
  showErrorSnackBar("nowhere");
  EXPECT_FALSE(currentMessageBar());
  // Caught by hand rather than with EXPECT_THROW, so that the detail carried by the exception can
  // be compared.
  try {
    openAppDialog(AppDialogOptions{"t", "m", nullptr, "ok", {}, {}, {}, {}, {}, {}, true});
    FAIL() << "expected an error";
  } catch (const AppException& e) {
    EXPECT_EQ(e.detail(), "No context for a dialog");
  }
}

// The dialog answers later: nothing before it closes, then the value it
// closed with, through the continuation.
TEST_F(FeedbackTest, DialogsAnswerLaterWithTrueFalseOrNothing) {
  // One set of options serves all the cases: the first button answers false, the second true.
  AppDialogOptions o;
  o.title = "Delete?";
  o.message = "It cannot be undone.";
  o.firstLabel = "No";
  o.firstAction = [](AppDialog* d) { closeDialogWithFalse(d); };
  o.secondLabel = "Yes";
  o.secondAction = [](AppDialog* d) { closeDialogWithTrue(d); };
  // Makes an action that finds a button by its object name and clicks it, in the shape the cases
  // below expect.
  const auto click = [](const char* name) {
    return [name](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>(name), Qt::LeftButton); };
  };
  struct Case {
    const char* name;
    std::function<void(QDialog*)> act;
    QVariant expected;
  };
  const Case cases[] = {
      {"yes", click("secondAction"), QVariant(true)},
      {"no", click("firstAction"), QVariant(false)},
      // Dismissed from outside: none, not false.
      {"dismissed", [](QDialog* d) { d->reject(); }, QVariant()},
  };
  for (const Case& c : cases) {
    // Two levels of nothing: an empty optional means no answer yet, while an optional holding an
    // invalid QVariant means the dialog was closed without a choice.
    std::optional<QVariant> answer;
    askAppDialog(o, root_.get(), [&answer](const QVariant& v) { answer = v; });
    QDialog* d = test::shownDialog();
    ASSERT_TRUE(d) << c.name;
    EXPECT_FALSE(answer) << c.name << ": answered while open";
    c.act(d);
    // The answer arrives through the event loop after the click, not inside it, so it has to be
    // waited for.
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); })) << c.name;
    EXPECT_EQ(*answer, c.expected) << c.name;
  }

  // A receiver gone before the answer: nothing runs.
  bool ran = false;
  auto receiver = std::make_unique<QObject>();
  askAppDialog(o, receiver.get(), [&ran](const QVariant&) { ran = true; });
  QDialog* open = test::shownDialog();
  ASSERT_TRUE(open);
  // The receiver goes while the dialog is still open; the click that follows then has nobody to
  // answer.
  receiver.reset();
  click("secondAction")(open);
  // Gives a late continuation the chance to run, without which the check below would prove little.
  test::settle();
  EXPECT_FALSE(ran);

  bool confirmed = false;
  showConfirmDialog([&] { confirmed = true; }, "Sure?", "Title");
  ASSERT_TRUE(test::shownDialog());
  // Dismissing must not count as confirming: the callback belongs to the second button alone.
  test::shownDialog()->reject();
  test::settle();
  EXPECT_FALSE(confirmed);
  showConfirmDialog([&] { confirmed = true; }, "Sure?", "Title");
  ASSERT_TRUE(test::shownDialog());
  // Checked before the click, to show that opening the dialog does not run the callback.
  EXPECT_FALSE(confirmed);
  click("secondAction")(test::shownDialog());
  EXPECT_TRUE(test::waitUntil([&] { return confirmed; }));
}

// Content that grows after the dialog opened (counts loaded, an error shown)
// makes the dialog taller; its rows are never squeezed over each other.
TEST_F(FeedbackTest, ADialogGrowsWithContentAddedAfterItOpened) {
  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  // With a fixed width, the height of each wrapped label depends on its text alone.
  content->setFixedWidth(440);
  AppDialogOptions o;
  o.title = "Supprimer les données du magasin";
  o.content = content;
  o.firstLabel = "Annuler";
  AppDialog* dialog = openAppDialog(o);
  ASSERT_TRUE(dialog);
  // Lays the dialog out while its content is still empty, so the rows below really come later.
  QApplication::processEvents();
  QList<QWidget*> rows;
  for (int i = 0; i < 8; ++i) {
    auto* row = new QLabel(QStringLiteral("Les ventes ne se suppriment pas seules (utilisez un retour). Elles ne "
                                          "sont effacées que par une réinitialisation complète du magasin."),
                           content);
    // Word wrap ties a row's height to its width, the case in which a dialog that kept its old
    // size would squeeze the rows.
    row->setWordWrap(true);
    v->addWidget(row);
    rows << row;
  }
  // One pass is not enough to rely on: a new size of the content can post further layout events
  // for the dialog around it.
  for (int i = 0; i < 6; ++i) QApplication::processEvents();
  // The last pixel row of each label must not lie below the top of the next.
  for (int i = 0; i + 1 < rows.size(); ++i)
    EXPECT_LE(rows[i]->geometry().bottom(), rows[i + 1]->geometry().top()) << "row " << i;
  // The last row is also checked for height: rows cut short would not overlap, yet would still
  // hide text.
  EXPECT_GE(rows.last()->height(), rows.last()->heightForWidth(rows.last()->width()));
  dialog->closeWith({});
}

// Of 250 characters 200 are shown, and only the button closes the dialog, so an error cannot
// vanish by a stray key.
TEST_F(FeedbackTest, ErrorDialogCutsLongTextsAndIsNotDismissible) {
  AppDialog* d = openErrorDialog(QString(250, QLatin1Char('x')));
  QCoreApplication::processEvents();
  EXPECT_EQ(d->findChild<QLabel*>("errorText")->text().size(), 200);
  d->reject();  // Escape does not close it
  EXPECT_TRUE(d->isVisible());
  d->grab().save(test::artifactsDir() + "/shell_error_dialog.png");
  QTest::mouseClick(d->findChild<QPushButton*>("firstAction"), Qt::LeftButton);
  EXPECT_FALSE(d->isVisible());

  // Without a text the label is left out altogether, rather than shown blank.
  AppDialog* plain = openErrorDialog(std::nullopt);
  EXPECT_FALSE(plain->findChild<QLabel*>("errorText"));
  plain->closeWith({});
}

// The dialog that closes must be the progress one, not whichever is on top when the work ends.
TEST_F(FeedbackTest, PleaseWaitClosesItselfEvenWithAnotherDialogOnTop) {
  QPointer<AppDialog> other;
  std::optional<Result<int>> got;
  QObject context;
  runWithProgressDialog(
      &context, [] { return Success(42); }, [&](const Result<int>& r) { got = r; });
  // Checked before the loop turns, since the work here may end almost at once.
  EXPECT_TRUE(root_->findChild<ProgressDialog*>());
  // Something else opens a dialog while the work runs.
  other = openAppDialog(AppDialogOptions{"Other", "still here", nullptr, "ok", {}, {}, {}, {}, {}, {}, true});
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 3000));
  EXPECT_EQ(got->data(), 42);
  QCoreApplication::processEvents();
  // A null pointer here would mean the end of the work had deleted the wrong dialog.
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->isVisible());
  // A closed progress dialog may still be a child of the window, waiting to be deleted, so what
  // counts is that it is not visible.
  for (ProgressDialog* p : root_->findChildren<ProgressDialog*>()) EXPECT_FALSE(p->isVisible());
  other->closeWith({});
}

// "Please wait" with the work on a worker: the dialog shows and the loop
// turns while it runs; the answer (or the work's error, as a Failure) comes
// later on this thread, and not at all when the page went meanwhile.
TEST_F(FeedbackTest, PleaseWaitRunsTheWorkOffTheUiThreadAndAnswersLater) {
  struct Case {
    const char* what;
    bool throws;
    bool contextGone;
  };
  for (const Case c : {Case{"the work answers", false, false}, Case{"the work throws", true, false},
                       Case{"the page went meanwhile", false, true}}) {
    SCOPED_TRACE(c.what);
    // Stands for the page that asked; destroying it is how a round plays the page having gone.
    auto context = std::make_unique<QObject>();
    // Holds the work back until the checks made during it are done, so they do not depend on
    // timing. The work refers to it and to workThread by reference, so the round must not end
    // before the work has.
    std::atomic<bool> release{false};
    // Atomic because the worker writes it and this thread reads it.
    std::atomic<QThread*> workThread{nullptr};
    std::optional<Result<int>> got;
    runWithProgressDialog(
        context.get(),
        [&, throws = c.throws]() -> Result<int> {
          workThread = QThread::currentThread();
          while (!release) QThread::msleep(1);
          // Thrown on the worker, it has to be carried over and arrive here as a failed Result.
          if (throws) throw MessageException("task failed");
          return Success(42);
        },
        [&](const Result<int>& r) { got = r; });
    // A zero timer fires only if the event loop turns. Work run on this thread would never get
    // this far: it would wait for a release that is set only further down.
    bool timerFired = false;
    QTimer::singleShot(0, [&timerFired] { timerFired = true; });
    EXPECT_TRUE(test::waitUntil([&] { return timerFired; }, 3000));
    EXPECT_TRUE(timerFired) << "the loop turns while the work runs";
    EXPECT_FALSE(got.has_value());
    bool shown = false;
    for (ProgressDialog* p : root_->findChildren<ProgressDialog*>()) shown = shown || p->isVisible();
    EXPECT_TRUE(shown);
    // Done before the release, so the answer cannot slip in while the context still exists.
    if (c.contextGone) context.reset();
    release = true;
    // The dialog has to go in all three cases, also when nobody is left to take the answer.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (ProgressDialog* p : root_->findChildren<ProgressDialog*>())
            if (p->isVisible()) return false;
          return true;
        },
        3000));
    test::runPosted();  // the answer follows the dialog's closing
    EXPECT_NE(workThread.load(), QThread::currentThread());
    if (c.contextGone) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->isSuccess(), !c.throws);
    if (c.throws) {
      // The text may be in the message or in the error's printed form, so both are searched.
      EXPECT_TRUE((got->error().message + got->error().toString()).contains(QStringLiteral("task failed")));
    } else {
      EXPECT_EQ(got->data(), 42);
    }
  }
}

// A boundary of the tests' own, as each subsystem has one: its kinds, the
// names logs read and the sentences' keys.
enum class SampleError { unreachable, lastOwner, refused, noSentenceInTheTables };
// Rows stand in the order of the enumerators, since an enumerator carries no name at run time. The
// last key is in no table on purpose: it drives the fallback to the caller's sentence.
constexpr ErrorKindText kSampleTexts[] = {{"unreachable", "lanError_unreachable"},
                                          {"lastOwner", "localUserError_lastOwner"},
                                          {"refused", "noPermission"},
                                          {"noSuchKindAtAll", "noSuchKeyInTheTables"}};
// The first part is the name the errors print, in the form "SampleException(unreachable)".
constexpr ErrorKindTable kSampleErrors{"SampleException", kSampleTexts};
// The value is not used; the type of the parameter alone picks the table, so each error enum has
// an overload of its own.
const ErrorKindTable& errorKindTable(SampleError) { return kSampleErrors; }

// What a person reads when an action of theirs failed: the sentence of the
// error's kind in their language, else the caller's sentence; the raw text
// (SQLite's, the system's, a service's code) only in the log.
TEST(ErrorTexts, APersonReadsASentenceAndTheLogKeepsTheDetail) {
  struct Case {
    Error error;
    const char* sentenceKey;  // what the person reads
  };
  // The first three errors have a kind with a sentence of its own. The other four end at the
  // caller's "printFailed": a kind without a sentence, or no kind at all.
  const QList<Case> cases = {
      {Error::of(SampleError::unreachable, "connect: No route to host"), "lanError_unreachable"},
      {Error::of(SampleError::lastOwner), "localUserError_lastOwner"},
      {Error::fromException(AppException(SampleError::refused)), "noPermission"},
      {Error::of(SampleError::noSentenceInTheTables, "detail"), "printFailed"},
      // The texts of a kind without its kind: never taken for it.
      {Error{"SampleException", "unreachable", "connect: No route to host"}, "printFailed"},
      {Error::fromMessage("database is locked"), "printFailed"},
      {Error::fromMessage("printFailed"), "printFailed"},
  };
  QStringList logged;
  // The sink writes to a local list, so it has to be taken out again before the test returns.
  setLogSink([&](LogLevel, const QString& m) { logged << m; });
  for (const char* code : {"ar", "fr", "en"}) {
    const QLocale locale{QString::fromLatin1(code)};
    setInterfaceLocale(locale);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(code) + " " + c.error.toString().toStdString());
      // Emptied for every case, so the count of one below belongs to this error alone.
      logged.clear();
      const QString shown = failureSentence(c.error, "printFailed", QStringLiteral("A4 print"));
      EXPECT_EQ(shown, translate(locale, QString::fromLatin1(c.sentenceKey)));
      // A lookup that finds nothing returns the key, and the check above would then compare the
      // key with itself and pass.
      EXPECT_NE(shown, QString::fromLatin1(c.sentenceKey)) << "a sentence of the tables, not its key";
      EXPECT_FALSE(shown.contains(c.error.toString())) << "never the error's own text";
      // An empty message is contained in any string, and the message that equals the key is
      // already dealt with by the comparison above.
      if (!c.error.message.isEmpty() && c.error.message != QLatin1String("printFailed")) {
        EXPECT_FALSE(shown.contains(c.error.message));
      }
      ASSERT_EQ(logged.size(), 1);
      // The line opens with the caller's context, then the error as printed, so a log can be
      // searched by either.
      EXPECT_TRUE(logged.first().startsWith(QStringLiteral("A4 print: ") + c.error.toString()));
      if (!c.error.message.isEmpty()) {
        EXPECT_TRUE(logged.first().contains(c.error.message));
      }
    }
  }
  setLogSink({});
  setInterfaceLocale(QLocale(QStringLiteral("en")));
}

// Both errorMessageKey and errorMessageText return the finished sentence in the interface
// language, so the results are compared with translate() and not with keys.
TEST(ErrorTexts, KeysByKindOfError) {
  const QLocale en("en");
  setInterfaceLocale(en);
  EXPECT_EQ(errorMessageKey(Error::of(SampleError::unreachable)), translate(en, "lanError_unreachable"));
  EXPECT_EQ(errorMessageKey(Error::of(SampleError::lastOwner)), translate(en, "localUserError_lastOwner"));
  EXPECT_EQ(errorMessageKey(Error::of(SampleError::refused)), translate(en, "noPermission"));
  struct BiometricCase {
    BiometricError kind;
    const char* name;  // as errors carry it
    const char* key;
  };
  for (const BiometricCase& c : {BiometricCase{BiometricError::unavailable, "unavailable", "biometricUnavailable"},
                                 BiometricCase{BiometricError::cancelled, "cancelled", "biometricCancelled"}}) {
    const Error error = biometricError(c.kind);
    // The printed form is the table's name with the kind in brackets, here
    // "BiometricException(unavailable)".
    EXPECT_EQ(error.toString(), QStringLiteral("BiometricException(%1)").arg(QLatin1String(c.name)));
    EXPECT_EQ(error.kindOf<BiometricError>(), c.kind);
    EXPECT_EQ(errorMessageKey(error), translate(en, c.key));
  }
  // The kind travels beside the texts: an error put together from the same words has none, so
  // matching by name cannot work.
  EXPECT_FALSE((Error{"BiometricException", "unavailable", {}}.kindOf<BiometricError>()));
  // Asking for the kind of another enum gives nothing, even though both enums may share the same
  // underlying number.
  EXPECT_FALSE(Error::of(SampleError::unreachable).kindOf<BiometricError>());
  EXPECT_EQ(errorMessageKey(Error::fromMessage("weird")), translate(en, "somethingWentWrongTryLater"));

  // A long operation's line reads as a sentence, never the error's own text.
  EXPECT_EQ(errorMessageText(Error::of(SampleError::noSentenceInTheTables, "x")),
            translate(en, "somethingWentWrongTryLater"));
  EXPECT_EQ(errorMessageText(Error::fromMessage("plain text")), translate(en, "somethingWentWrongTryLater"));
  EXPECT_EQ(errorMessageText(Error::of(SampleError::lastOwner)), translate(en, "localUserError_lastOwner"));

  EXPECT_EQ(stockShortageLine("Milk", 5, 2), QString::fromUtf8("• Milk\n   Requested: 5   Available: 2"));
  // The labels follow the interface language, while the product's name and the Latin digits stay
  // as they are.
  setInterfaceLocale(QLocale("ar_DZ"));
  EXPECT_EQ(stockShortageLine("Milk", 5, 2), QString::fromUtf8("• Milk\n   المطلوب: 5   المتاح: 2"));
}

}  // namespace
}  // namespace pos
