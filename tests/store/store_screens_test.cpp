// The store data dialogs and section, driven offscreen: what they show, when
// their actions are enabled, and what an answer of each platform dialog does.

#include "store_fixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "catalog/screens/product_file_management_screen.h"
#include "data/db/read_worker.h"
#include "data/platform/preferences_store.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/shared_panels.h"
#include "sync/store_data/screens/store_data_dialogs.h"
#include "sync/store_data/screens/transfer_pieces.h"
#include "users/local_user_error.h"
#include "support/screen_support.h"
#include "support/test_main.h"

namespace pos::test {
namespace {

// Opens the store data dialogs on a filled store, with the platform's questions (save path,
// replace, day range, password) answered by lambdas in a StoreDataEnv. A test sets the fixture's
// fields, drives a dialog through its accessors, waits on the event loop for background reads or
// writes, then looks at the database and at what was recorded in infos, errors, asked and
// refreshes. The lambdas read the fields when they are called, so changing savePath or
// replaceAnswer between two steps changes the next answer. Dialogs are held by QPointer, which
// turns null once the dialog is deleted, and that is how a test sees one close by itself.
class StoreScreensTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    fillStore(kStoreA, 1000, QStringLiteral(" Shop A "));
    root.resize(900, 800);
    root.show();
    setFeedbackRoot(&root);
    env.reads = ReadWorker::makeFor(db);
    env.storeId = [] { return std::optional<QString>(kStoreA); };
    env.storeName = [] { return std::optional<QString>(QStringLiteral("Shop A")); };
    env.mode = [this] { return mode; };
    // A new context is built at each call. Its cloud members keep their defaults, so only the
    // database, the store id and the preferences are given.
    env.transferContext = [this] {
      StoreTransferContext c;
      c.db = &db;
      c.storeId = kStoreA;
      c.preferences = &prefs;
      return c;
    };
    env.verifyPassword = [](const QString& p) { return QtFuture::makeReadyFuture(p == QLatin1String("secret")); };
    // The suggested name is noted before the answer, and the answer comes inside the call itself,
    // with no event loop turn in between.
    env.pickSavePath = [this](const QString&, const QString& name, StoreDataEnv::PathAnswer a) {
      suggested = name;
      a(savePath);
    };
    env.askReplace = [this](const QString&) {
      ++asked;
      return replaceAnswer;
    };
    env.pickDayRange = [this](const std::optional<DayRange>&, std::function<void(std::optional<DayRange>)> done) {
      done(dayAnswer);
    };
    env.info = [this](const QString& m) { infos.append(m); };
    env.error = [this](const QString& m) { errors.append(m); };
    env.refreshStockViews = [this] { ++refreshes; };
  }
  // An assertion that stops a test can leave a dialog open. Those still open are closed here,
  // while the fields that the env lambdas point to still exist.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w)) d->close();
    settle();
    setFeedbackRoot(nullptr);
  }
  // Waits for the read worker's queue to be empty. It says nothing of a file being written
  // elsewhere, which is why the export test waits on isBusy() or on the closed dialog as well.
  bool idle() {
    return waitUntil([this] { return env.reads->pendingJobs() == 0; });
  }
  // The bytes written to a file in the test folder, scanned as the import tile does.
  StoreFileToImport storeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return {};
    out.write(bytes);
    // Closed before the scan, so that buffered bytes are on disk when scanStoreFile opens the
    // path.
    out.close();
    const auto summary = scanStoreFile(path);
    // A failed scan marks the test as failed but does not stop it: the caller then gets the path
    // with an empty summary.
    EXPECT_TRUE(summary.isSuccess());
    return {path, summary.isSuccess() ? summary.data() : StoreFileSummary{}};
  }

  QWidget root;
  StoreDataEnv env;
  InMemoryPreferences prefs;
  AppMode mode = AppMode::standalone;
  std::optional<QString> savePath;
  QString suggested;
  ExistingFileChoice replaceAnswer = ExistingFileChoice::cancel;
  int asked = 0;
  std::optional<DayRange> dayAnswer;
  QStringList infos, errors;
  int refreshes = 0;
};

// One dialog goes through three exports: one refused at the replace question, one that fails on a
// missing folder, and one that succeeds. Only the last may close it, so the QPointer must stay set
// through the first two.
TEST_F(StoreScreensTest, ExportWaitsForCountsFollowsTheDayRangeAndReplacesAFileOnlyWhenAllowed) {
  QPointer<ExportStoreDialog> d = showExportStoreDialog(env);
  EXPECT_TRUE(d->loadingIndicator()->isVisibleTo(d));
  EXPECT_FALSE(d->exportButton()->isEnabled());
  // The counts come from the read worker. Until they arrive counts() is empty, the loading
  // indicator shows and the export button stays off.
  ASSERT_TRUE(waitUntil([&] { return d->counts().has_value(); }));
  EXPECT_TRUE(d->exportButton()->isEnabled());
  EXPECT_EQ(d->checklist()->box(StoreDataPart::transactions)->text(),
            translate(QStringLiteral("storeDataPart_transactions")) + QStringLiteral(" (2)"));
  EXPECT_EQ(d->rangeLabel()->text(), translate(QStringLiteral("transactionsAllTime")));

  dayAnswer = DayRange{QDate(2025, 3, 6), QDate(2025, 3, 7)};
  d->pickDayRange();
  // counts() is tested before it is read because it can be empty while a new count runs. Waiting
  // for 0 also tells the new answer from the old one, which was 2.
  ASSERT_TRUE(waitUntil([&] { return d->counts() && d->counts()->value(StoreDataPart::transactions) == 0; }));
  // The day range narrows sales only: transactions go from 2 to 0 for 6 to 7 March 2025, while the
  // single product is still counted.
  EXPECT_EQ(d->counts()->value(StoreDataPart::products), 1);
  EXPECT_TRUE(d->rangeLabel()->text().endsWith(QStringLiteral("2025-03-06 → 2025-03-07")));
  d->clearDayRange();
  ASSERT_TRUE(waitUntil([&] { return d->counts() && d->counts()->value(StoreDataPart::transactions) == 2; }));
  grab(d->dialog(), QStringLiteral("store_export_dialog"));

  // A file already there: kept when the user says no, replaced when yes.
  const QString path = dir.filePath(QStringLiteral("store.wexa"));
  {
    // The inner scope closes the file, and so writes it out, before the export meets it.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old backup");
  }
  savePath = path;
  d->exportNow();
  ASSERT_TRUE(idle());
  // replaceAnswer is still cancel here: the question is asked once, the old bytes stay, and
  // neither a message nor a busy state is left behind.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(d->isBusy());
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("old backup"));
  // Windows does not let a file be replaced while it is held open this way, and the last export
  // writes to this same path.
  kept.close();
  EXPECT_TRUE(infos.isEmpty());
  EXPECT_EQ(suggested, storeExportFileName(QDate::currentDate()));

  // A folder that does not exist: the error, and the dialog stays.
  // The file is written off the window's thread: its answer comes later.
  savePath = dir.filePath(QStringLiteral("missing/store.wexa"));
  d->exportNow();
  ASSERT_TRUE(idle());
  ASSERT_TRUE(waitUntil([&] { return !d->isBusy(); }));
  ASSERT_EQ(errors.size(), 1);
  // The message is the translated sentence, a line break, then the reason, whose text depends on
  // the system and is not compared.
  EXPECT_TRUE(errors[0].startsWith(translate(QStringLiteral("storeExportFailed")) + QLatin1Char('\n')));
  EXPECT_FALSE(d.isNull());

  replaceAnswer = ExistingFileChoice::replace;
  savePath = path;
  d->exportNow();
  ASSERT_TRUE(idle());
  // A successful export closes and deletes the dialog, so the null pointer is the sign that it has
  // finished.
  ASSERT_TRUE(waitUntil([&] { return d.isNull(); }));
  settle();
  EXPECT_EQ(infos, QStringList{translate(QStringLiteral("storeExported"))});
  EXPECT_TRUE(d.isNull());
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // Parsing the file back shows that the old bytes were replaced by a complete export, not only
  // that the path was touched.
  const auto file = parseStoreExport(written.readAll());
  ASSERT_TRUE(file.isSuccess());
  EXPECT_EQ(file.data().storeName, QStringLiteral("Shop A"));
}

// The choice to keep or replace exists only when the file's store id is the current store's. For
// another store keepChoice() is null, so callers must test it before use.
TEST_F(StoreScreensTest, ImportDialogOffersKeepOrReplaceOnlyForThisStoresFile) {
  QPointer<ImportStoreDialog> same = showImportStoreDialog(
      env, storeFile(QStringLiteral("own.wexa"),
                     StoreDataService::exportStoreFile(db, everyStoreDataPart(), kStoreA, QStringLiteral("Shop A"))));
  EXPECT_TRUE(same->isSameStore());
  ASSERT_NE(same->keepChoice(), nullptr);
  EXPECT_TRUE(same->keepChoice()->isChecked());
  EXPECT_EQ(same->hintLabel()->text(), translate(QStringLiteral("importSameStoreHint")));
  EXPECT_TRUE(same->headerLabel()->text().startsWith(QStringLiteral("Shop A • ")));
  grab(same->dialog(), QStringLiteral("store_import_dialog_same_store"));
  // Closed so that the first dialog is out of the way before the other store's file is opened.
  same->close();

  fillStore(kStoreB, 2000);
  QPointer<ImportStoreDialog> d = showImportStoreDialog(
      env, storeFile(QStringLiteral("other.wexa"),
                     StoreDataService::exportStoreFile(db, everyStoreDataPart(), kStoreB, std::nullopt)));
  EXPECT_EQ(d->keepChoice(), nullptr);
  // The second file was exported with no store name, so the header falls back to the translated
  // text for an unnamed store.
  EXPECT_TRUE(d->headerLabel()->text().startsWith(translate(QStringLiteral("unnamedStore"))));

  // A wrong password: nothing is written and the dialog says why.
  d->passwordField()->setPassword(QStringLiteral("wrong"));
  // Return in the password field starts the import just as the button does.
  QTest::keyClick(d->passwordField()->edit(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !d->isBusy(); }));
  EXPECT_EQ(d->errorLabel()->text(), translate(QStringLiteral("localUserError_invalidCredentials")));
  EXPECT_EQ(owned(QStringLiteral("Product"), kStoreA), 1);

  d->passwordField()->setPassword(QStringLiteral("secret"));
  d->importButton()->click();
  ASSERT_TRUE(waitUntil([&] { return d.isNull(); }));
  // One product of store A plus the one from store B's file: the imported row is now owned by the
  // current store, not by the store that exported it.
  EXPECT_EQ(owned(QStringLiteral("Product"), kStoreA), 2);
  EXPECT_EQ(infos, QStringList{translate(QStringLiteral("storeImported")) + QStringLiteral(" (8)")});
  EXPECT_EQ(refreshes, 1);
}

// The file is a valid export, since storeFile expects its scan to succeed, but stock movements
// alone make up no part that can be chosen. The dialog therefore opens with the empty text and an
// import button that stays off.
TEST_F(StoreScreensTest, AFileOfStockMovementsOnlyHasNoData) {
  QPointer<ImportStoreDialog> d = showImportStoreDialog(
      env, storeFile(QStringLiteral("moves.wexa"), gzipBytes(R"({"format":"wexa-export","storeId":"store-b","tables":{)"
                                                             R"("StockMovement":[{"id":1,"productId":2}]}})")));
  ASSERT_NE(d->emptyLabel(), nullptr);
  EXPECT_EQ(d->emptyLabel()->text(), translate(QStringLiteral("storeFileEmpty")));
  EXPECT_FALSE(d->importButton()->isEnabled());
}

// The rows are written on the import's worker: the dialog shows the rows
// written, keeps its Cancel, and a cancelled import leaves nothing behind.
TEST_F(StoreScreensTest, ImportWritesOnItsWorkerAndCancelLeavesNothing) {
  // Store B's rows stay in this database after the export, so the import adds copies beside them,
  // and the customer count shows exactly what was written.
  fillStore(kStoreB, 2000);
  {
    // Enough rows that the write is still running when Cancel comes.
    db.transaction([&] {
      // The inserts share one transaction, so 20,000 rows are committed once instead of row by
      // row.
      for (int i = 0; i < 20000; ++i)
        put(QStringLiteral("Customer"),
            {{"id", 100000 + i}, {"createdById", kStoreB}, {"name", QStringLiteral("زبون %1").arg(i)}});
    });
  }
  const StoreFileToImport file = storeFile(
      QStringLiteral("big.wexa"), StoreDataService::exportStoreFile(db, everyStoreDataPart(), kStoreB, std::nullopt));
  const qint64 customersBefore = count(QStringLiteral("Customer"));
  QPointer<ImportStoreDialog> d = showImportStoreDialog(env, file);
  d->passwordField()->setPassword(QStringLiteral("secret"));
  int ticks = 0;
  QTimer beat;
  // ticks is captured by reference and declared before the timer, so the timer is destroyed first
  // and cannot fire into a dead counter.
  QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
  beat.start(1);
  d->importButton()->click();
  // The write must be seen running before Cancel is clicked. If it had already ended, the rest
  // would not test a cancelled write.
  ASSERT_TRUE(waitUntil([&] { return d->isWriting(); }));
  EXPECT_TRUE(d->cancelButton()->isEnabled());
  EXPECT_FALSE(d->importButton()->isEnabled());
  EXPECT_TRUE(d->progressLine()->isVisibleTo(d));
  // A local file is read and written here, nothing is uploaded.
  EXPECT_TRUE(d->progressLine()->text().startsWith(translate(QStringLiteral("storeImportProgress")) + QLatin1Char(' ')))
      << d->progressLine()->text().toStdString();
  grab(d->dialog(), QStringLiteral("store_import_dialog_writing"));
  d->cancelButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !d->isBusy(); }));
  // A cancelled import keeps the dialog open with its reason, and the unchanged count shows that
  // rows already written were taken back.
  EXPECT_FALSE(d.isNull());
  EXPECT_EQ(d->errorLabel()->text(), translate(QStringLiteral("storeImportCancelled")));
  EXPECT_EQ(count(QStringLiteral("Customer")), customersBefore);
  EXPECT_TRUE(infos.isEmpty());
  EXPECT_GT(ticks, 0);  // the event loop kept turning meanwhile

  // Again, to the end: every customer of the file is there once more.
  d->importButton()->click();
  // The password is still in its field from the first attempt, so a click is enough. The full
  // write gets a limit of 60 seconds.
  ASSERT_TRUE(waitUntil([&] { return d.isNull(); }, 60000));
  // The 20,000 customers added above plus the one that fillStore gave store B make 20,001.
  EXPECT_EQ(count(QStringLiteral("Customer")), customersBefore + 20001);
  EXPECT_EQ(refreshes, 1);
}

// Two ways to be no store file: bytes that are not gzip at all, and a gzip whose JSON holds the
// right format mark but inside an array instead of an object. Both must end in the same message.
TEST_F(StoreScreensTest, PickingAFileThatIsNotAStoreFileSaysSo) {
  const struct {
    const char* name;
    QByteArray bytes;
    const char* key;
  } cases[] = {
      {"text", QByteArray("hello"), "invalidStoreFile"},
      {"gzip of a JSON array", gzipBytes("[{\"format\":\"wexa-export\"}]"), "invalidStoreFile"},
  };
  QWidget owner;
  for (const auto& c : cases) {
    // Cleared for each case, because the wait below ends at the first message and would otherwise
    // end on the previous one.
    errors.clear();
    const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".wexa"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(c.bytes);
    out.close();
    // The path is captured by value: env keeps this lambda after the loop's own variable is gone.
    env.pickOpenFile = [path](StoreDataEnv::PathAnswer a) { a(path); };
    pickStoreFileToImport(env, &owner);
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 30000)) << c.name;
    EXPECT_EQ(errors, QStringList{translate(QString::fromLatin1(c.key))}) << c.name;
  }
}

TEST_F(StoreScreensTest, FullResetChecksAndLocksTheSixPartsAndSalesStayHidden) {
  QPointer<DeleteStoreDataDialog> d = showDeleteStoreDataDialog(env);
  // The checklist gets its boxes only after the counts have been read, so box() is null until
  // then.
  ASSERT_TRUE(waitUntil([&] { return d->checklist()->box(StoreDataPart::products) != nullptr; }));
  EXPECT_EQ(d->checklist()->box(StoreDataPart::transactions), nullptr);
  EXPECT_FALSE(d->deleteButton()->isEnabled());
  d->fullResetBox()->click();
  EXPECT_TRUE(d->isFullReset());
  for (StoreDataPart p : allStoreDataParts()) {
    // Sales have no box in this dialog, so box() gives null for them and the loop must pass over
    // that part.
    if (p == StoreDataPart::transactions) continue;
    EXPECT_TRUE(d->checklist()->box(p)->isChecked());
    EXPECT_FALSE(d->checklist()->box(p)->isEnabled());
  }
  EXPECT_TRUE(d->deleteButton()->isEnabled());
  grab(d->dialog(), QStringLiteral("store_delete_data_dialog"));
  // The second click undoes the reset: the boxes end up unchecked, not left checked and unlocked,
  // so the delete button goes off again.
  d->fullResetBox()->click();
  EXPECT_TRUE(d->chosen().isEmpty());
  EXPECT_FALSE(d->deleteButton()->isEnabled());
  d->checklist()->box(StoreDataPart::suppliers)->click();
  d->checklist()->box(StoreDataPart::purchases)->click();
  d->passwordField()->setPassword(QStringLiteral("secret"));
  d->deleteButton()->click();
  ASSERT_TRUE(waitUntil([&] { return d.isNull(); }));
  EXPECT_EQ(infos, QStringList{translate(QStringLiteral("storeDataDeleted"))});
  EXPECT_EQ(owned(QStringLiteral("Supplier"), kStoreA), 0);
  // Only suppliers and purchases were chosen, so the two sales are still there.
  EXPECT_EQ(owned(QStringLiteral("Transaction"), kStoreA), 2);
}

// The delete button stays off until the typed name matches the trimmed store name, ignoring case:
// " Shop A " is confirmed by "shop a". A wrong password leaves the dialog open for another try,
// and closed is set only once the deletion has gone through.
TEST_F(StoreScreensTest, DeleteStoreIsConfirmedByTheTrimmedNameInAnyCase) {
  // Hides the fixture's counter of the same name. Here it holds the last password that reached
  // deleteStore. The lambda keeps a reference to it, so it must not be called once this test has
  // returned.
  QString asked;
  env.deleteStore = [&asked](const QString& p) {
    asked = p;
    return QtFuture::makeReadyFuture(
        p == QLatin1String("secret")
            ? Success()
            : Result<Unit>(Failure(localUserError(LocalUserError::invalidCredentials))));
  };
  // Empty means that the dialog has not answered yet, which differs from an answer of false.
  std::optional<bool> closed;
  QPointer<DeleteStoreDialog> d = showDeleteStoreDialog(env, QStringLiteral(" Shop A "), [&](bool v) { closed = v; });
  EXPECT_EQ(d->expectedName(), QStringLiteral("Shop A"));
  EXPECT_FALSE(d->deleteButton()->isEnabled());
  QTest::keyClicks(d->nameEdit(), QStringLiteral("shop a"));
  EXPECT_TRUE(d->deleteButton()->isEnabled());
  d->passwordEdit()->setText(QStringLiteral("nope"));
  d->deleteButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !d->isBusy(); }));
  EXPECT_EQ(d->errorBox()->message(), translate(QStringLiteral("localUserError_invalidCredentials")));
  grab(d->dialog(), QStringLiteral("store_delete_store_dialog"));
  QTest::keyClick(d->dialog(), Qt::Key_Escape);
  EXPECT_FALSE(d.isNull()) << "tapping outside does not close it";
  d->passwordEdit()->setText(QStringLiteral("secret"));
  // Return in the name field confirms as the button does, with the name typed earlier still in
  // place.
  QTest::keyClick(d->nameEdit(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }));
  EXPECT_TRUE(*closed);
  EXPECT_EQ(asked, QStringLiteral("secret"));

  // With no store name, the word to type is the translated "delete", so there is still something
  // to confirm with.
  DeleteStoreDialog unnamed(env, std::nullopt);
  EXPECT_EQ(unnamed.expectedName(), translate(QStringLiteral("delete")));
}

// Checks the section alone in each mode, then inside the product file screen. Each mode has the
// three common tiles in a fixed order, followed by the move to the other mode. A linked device has
// no such move.
TEST_F(StoreScreensTest, SectionSitsUnderTheProductFileTilesWithTheTilesOfTheMode) {
  int moves = 0;
  env.moveToCloud = [&] { ++moves; };
  env.moveToStandalone = [&] { ++moves; };
  env.lastSalesDeletion = [] { return std::optional<QString>(QStringLiteral("09/03/2025 08:00")); };
  const struct {
    AppMode mode;
    const char* extra;
  } cases[] = {{AppMode::standalone, "moveToCloud"}, {AppMode::cloud, "moveToStandalone"}, {AppMode::linked, nullptr}};
  for (const auto& c : cases) {
    // Set before the section is built, as env.mode reads this field when it is asked.
    mode = c.mode;
    StoreDataSection section(env);
    QStringList names;
    for (QAbstractButton* t : section.tiles()) names.append(t->objectName());
    QStringList expected{"exportStore", "importStore", "deleteStoreData"};
    if (c.extra) expected.append(QString::fromLatin1(c.extra));
    EXPECT_EQ(names, expected) << static_cast<int>(c.mode);
  }
  mode = AppMode::standalone;
  ProductFileEnv files;
  files.belowTiles = [this](QWidget* parent) { return new StoreDataSection(env, parent); };
  ProductFileManagementScreen screen(files);
  screen.resize(700, 760);
  screen.show();
  settle();
  auto* section = screen.findChild<StoreDataSection*>();
  ASSERT_NE(section, nullptr);
  // The two widgets can have different parents, so their own y values cannot be compared. mapTo
  // brings both into the screen's coordinates.
  EXPECT_GT(section->mapTo(&screen, QPoint()).y(), screen.exportButton()->mapTo(&screen, QPoint()).y());
  EXPECT_TRUE(section->findChild<QLabel*>()->isVisible());
  // Both move lambdas raise the same counter, so 1 means that a single move was started.
  section->tile(QStringLiteral("moveToCloud"))->click();
  EXPECT_EQ(moves, 1);
  grab(&screen, QStringLiteral("store_data_section"));
}

TEST_F(StoreScreensTest, ProgressLineMovesWithoutTotalAndCountsWithOne) {
  TransferProgressLine line;
  // For a Qt progress bar, a maximum of 0 with a minimum of 0 means a busy bar that moves without
  // a known end.
  EXPECT_EQ(line.bar()->maximum(), 0);
  EXPECT_EQ(line.text(), translate(QStringLiteral("cloudUploading")) + QStringLiteral(" 0 / 0"));
  line.setProgress(400, 900);
  EXPECT_EQ(line.text(), translate(QStringLiteral("cloudUploading")) + QStringLiteral(" 400 / 900"));
  EXPECT_GT(line.bar()->value(), 0);
  // An error this release has no kind for reads as the general sentence, never a raw key.
  EXPECT_EQ(errorMessageText(Error{QStringLiteral("CloudTransferException"), QStringLiteral("noSuchCode"), {}}),
            translate(QStringLiteral("somethingWentWrongTryLater")));
  // A known error takes its text from a key made of the cloudTransfer_ prefix and the code, here
  // ownerOnly.
  EXPECT_EQ(errorMessageText(cloudTransferError(CloudTransferError::ownerOnly)),
            translate(QStringLiteral("cloudTransfer_ownerOnly")));
}

}  // namespace
}  // namespace pos::test
