/*
 * Builds the dialogs that export, import and delete a store's data, and the section of tiles that
 * opens them. Each dialog holds its state in a few members, such as the chosen parts and a busy
 * flag, and rebuild() derives the widgets from them after a change. Reads run on the read worker
 * and the local import write on a runner of its own; their answers return through callbacks that
 * first check whether the dialog still exists. Import and data deletion confirm the password
 * first, and a cloud import reaches the cloud before the local database.
 */
#include "sync/store_data/screens/store_data_dialogs.h"
#include "data/platform/app_context.h"
#include "shell/i18n/failure_text.h"
#include "sync/store_data/store_errors.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/memory_tuning.h"
#include "data/row_keys.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "sync/store_data/screens/transfer_pieces.h"
#include "sync/store_data/store_data_service.h"
#include "sync/store_data/store_import_runner.h"

namespace pos {
namespace {

constexpr int kDialogWidth = 440;
constexpr int kDeleteStoreWidth = 460;

// Wrapping is on for all labels made here; a caller that needs a single line, such as
// actionTile(), turns it off again. Without a role the property stays unset.
QLabel* textLabel(const QString& text, QWidget* parent, const char* role = nullptr) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  if (role) l->setProperty("role", QString::fromLatin1(role));
  return l;
}

QLabel* boldLabel(const QString& text, QWidget* parent) {
  auto* l = textLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

// Secondary buttons next to wrapping text keep their label whole (the
// button's hint leaves no room for the glyph in Arabic).
void keepWhole(AppButton* b) {
  b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  // The hint's height serves as the spare width: a hint of 90 by 36 pixels gives a minimum width
  // of 126.
  b->setMinimumWidth(b->sizeHint().width() + b->sizeHint().height());
}

QString dayText(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

QWidget* busyIndicator(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // A range from 0 to 0 puts QProgressBar in its indeterminate state, for a wait with no known
  // total.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setObjectName(QStringLiteral("loading"));
  return bar;
}

// A missing callback and a missing id both come out as an empty string, which the loading and
// action methods test before they start.
QString storeIdOr(const StoreDataEnv& env) { return env.storeId ? env.storeId().value_or(QString()) : QString(); }

bool cloudMode(const StoreDataEnv& env) { return env.mode && env.mode() == AppMode::cloud; }

AppDialog* hostDialog(QWidget* content, const QString& title, bool dismissible) {
  AppDialogOptions o;
  o.title = title;
  o.content = content;
  o.dismissible = dismissible;
  return openAppDialog(o);
}

}  // namespace

// ---- Checklist ----

StoreDataPartsChecklist::StoreDataPartsChecklist(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(2);
}

// A part gets a box when it is a key of `counts`, even with a count of 0, and is not hidden.
// `chosen` is only read: a chosen part without a box stays chosen in the caller's set.
void StoreDataPartsChecklist::show(const QMap<StoreDataPart, qint64>& counts, const StoreDataParts& chosen,
                                   const StoreDataParts& hidden, bool enabled) {
  // Boxes are updated in place: a box may be the sender of the toggle that
  // led here.
  int row = 0;
  // `row` counts the boxes shown so far, which is the place of a new one. With boxes for the first
  // and third part present, a second part that appears is inserted at row 1, between them.
  for (StoreDataPart p : allStoreDataParts()) {
    const bool wanted = counts.contains(p) && !hidden.contains(p);
    QCheckBox* box = boxes_.value(p);
    if (!wanted) {
      if (box) {
        // Taken out of the map at once, so a part that comes back gets a new box, while the old
        // widget lives on until the event loop deletes it.
        boxes_.remove(p);
        box->hide();
        box->deleteLater();
      }
      continue;
    }
    if (!box) {
      box = new QCheckBox(this);
      box->setObjectName(storeDataPartName(p));
      connect(box, &QCheckBox::toggled, this, [this, p](bool on) { emit toggled(p, on); });
      layout_->insertWidget(row, box);
      boxes_.insert(p, box);
    }
    // setChecked() would emit toggled, and the owner's handler would call rebuild() and so this
    // method again. With the blocker, toggled reports the user's changes only.
    const QSignalBlocker quiet(box);
    box->setText(translate(storeDataPartKey(p)) + QStringLiteral(" (") + QString::number(counts.value(p)) +
                 QLatin1Char(')'));
    box->setChecked(chosen.contains(p));
    box->setEnabled(enabled);
    ++row;
  }
}

// ---- Shared body ----

StoreDialogBody::StoreDialogBody(StoreDataEnv env, int width, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setFixedWidth(width);
}

// The dialog is the body's direct parent once the body is hosted. Before that, or under a parent
// of another type, this is null and close() does nothing.
AppDialog* StoreDialogBody::dialog() const { return qobject_cast<AppDialog*>(parentWidget()); }

void StoreDialogBody::close(const QVariant& value) {
  if (AppDialog* d = dialog()) d->closeWith(value);
}

namespace {
// Equal stretch factors let the two buttons share the row's width evenly.
QHBoxLayout* actionsRow(QVBoxLayout* v, AppButton* cancel, AppButton* main) {
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  row->addWidget(cancel, 1);
  row->addWidget(main, 1);
  v->addLayout(row);
  return row;
}
}  // namespace

// ---- Export ----

ExportStoreDialog::ExportStoreDialog(StoreDataEnv env, QWidget* parent)
    : StoreDialogBody(std::move(env), kDialogWidth, parent) {
  // The constructor starts no read. The busy indicator stands in for the body until loadCounts(),
  // called by showExportStoreDialog(), has delivered the counts.
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  loading_ = busyIndicator(this);
  v->addWidget(loading_);
  body_ = new QWidget(this);
  auto* b = new QVBoxLayout(body_);
  b->setContentsMargins(0, 0, 0, 0);
  b->addWidget(textLabel(translate("exportStoreHint"), body_, "muted"));
  checklist_ = new StoreDataPartsChecklist(body_);
  b->addWidget(checklist_);
  auto* range = new QHBoxLayout();
  range->addWidget(new IconView(icons::calendarToday, 20, body_));
  rangeText_ = textLabel(QString(), body_);
  range->addWidget(rangeText_, 1);
  chooseDates_ = AppButton::outlined(translate("chooseDates"), body_);
  keepWhole(chooseDates_);
  range->addWidget(chooseDates_);
  auto* clear = new AppButton(QString(), body_);
  clear->setLeadingGlyph(icons::close);
  clear->setObjectName(QStringLiteral("clearRange"));
  clearRange_ = clear;
  range->addWidget(clear);
  b->addLayout(range);
  progress_ = new QProgressBar(body_);
  progress_->setTextVisible(false);
  b->addWidget(progress_);
  v->addWidget(body_);
  cancel_ = AppButton::outlined(translate("cancel"), this);
  export_ = new AppButton(translate("export"), this);
  export_->setLeadingGlyph(icons::fileDownload);
  actionsRow(v, cancel_, export_);
  connect(checklist_, &StoreDataPartsChecklist::toggled, this, [this](StoreDataPart p, bool on) {
    // exportNow() has copied the chosen parts by then, so a change during the export would only
    // make the boxes differ from the file.
    if (busy_) return;
    if (on) {
      chosen_.insert(p);
    } else {
      chosen_.remove(p);
    }
    rebuild();
  });
  connect(chooseDates_, &QAbstractButton::clicked, this, &ExportStoreDialog::pickDayRange);
  connect(clear, &QAbstractButton::clicked, this, &ExportStoreDialog::clearDayRange);
  connect(cancel_, &QAbstractButton::clicked, this, [this] { close(); });
  connect(export_, &QAbstractButton::clicked, this, &ExportStoreDialog::exportNow);
  rebuild();
}

// Derives the widgets from counts_, chosen_, range_ and busy_; a method that changes one of these
// and keeps the dialog open must call it afterwards. Export is enabled with counts loaded, at
// least one part chosen and no export running.
void ExportStoreDialog::rebuild() {
  loading_->setVisible(!counts_);
  body_->setVisible(counts_.has_value());
  if (counts_) checklist_->show(*counts_, chosen_, {}, !busy_);
  rangeText_->setText(range_ ? translate(storeDataPartKey(StoreDataPart::transactions)) + colonAfterLabel() +
                                   dayText(range_->start) + QStringLiteral(" → ") + dayText(range_->end)
                             : translate("transactionsAllTime"));
  clearRange_->setVisible(range_.has_value());
  chooseDates_->setEnabled(!busy_);
  clearRange_->setEnabled(!busy_);
  progress_->setVisible(busy_);
  cancel_->setEnabled(!busy_);
  export_->setBusy(busy_);
  export_->setEnabled(!busy_ && !chosen_.isEmpty() && counts_.has_value());
}

void ExportStoreDialog::loadCounts() {
  const QString storeId = storeIdOr(env_);
  if (storeId.isEmpty() || !env_.reads) return;
  // Copied for the job, which runs on the worker's thread while range_ may change on this one.
  const auto range = range_;
  // Marks the latest request. If the dates change while a count is running, its answer carries,
  // say, serial 4 while loadSerial_ is already 5, and is dropped; otherwise a late answer could
  // put the old range's counts beside the new dates.
  const int serial = ++loadSerial_;
  env_.reads->run(
      this, QStringLiteral("counts"),
      [storeId, range](ReadContext& c) { return StoreDataService::countParts(c.db(), storeId, range); },
      [this, serial](Result<QMap<StoreDataPart, qint64>> r) {
        if (serial != loadSerial_) return;
        if (r.isFailure()) {
          failed(errorMessageText(r.error()));
          return;
        }
        counts_ = r.data();
        rebuild();
      });
}

void ExportStoreDialog::pickDayRange() {
  if (busy_ || !env_.pickDayRange) return;
  std::optional<DayRange> initial;
  if (range_) initial = DayRange{range_->start, range_->end};
  // The picker answers later and is given no owner object, so this pointer is the only sign that
  // the dialog has been closed meanwhile.
  QPointer<ExportStoreDialog> self(this);
  env_.pickDayRange(initial, [self](std::optional<DayRange> chosen) {
    // No answer from the picker keeps the range as it was. A range that arrives after an export
    // has begun is ignored too, since the export works with the earlier one.
    if (!self || !chosen || self->busy_) return;
    self->range_ = TransactionDayRange{chosen->first, chosen->last};
    // The new dates show at once; the boxes keep the old numbers until the new count answers.
    self->rebuild();
    self->loadCounts();
  });
}

void ExportStoreDialog::clearDayRange() {
  if (busy_) return;
  range_.reset();
  rebuild();
  loadCounts();
}

// Starts a chain that keeps busy_ set to its end: the worker builds the file's bytes, saved() asks
// for a path, write() stores them and written() reports the outcome. Each way out of the chain
// either clears busy_ or closes the dialog, and a new step must do the same, or the buttons stay
// disabled.
void ExportStoreDialog::exportNow() {
  const QString storeId = storeIdOr(env_);
  if (busy_ || storeId.isEmpty() || chosen_.isEmpty() || !env_.reads) return;
  busy_ = true;
  // Indeterminate again for each export, as the bar may still hold the range and value of the one
  // before; the first report with a total sets a real range.
  progress_->setRange(0, 0);
  rebuild();
  // The job gets copies of the parts, the range and the store's name, so the worker's thread does
  // not read the dialog's members.
  const StoreDataParts parts = chosen_;
  const auto range = range_;
  const std::optional<QString> name = env_.storeName ? env_.storeName() : std::nullopt;
  // Progress reports may still arrive after the dialog and its bar are gone.
  QPointer<QProgressBar> bar(progress_);
  env_.reads->run(
      this, QStringLiteral("export"),
      [parts, storeId, name, range](ReadContext& c) {
        // The progress callback is also the cancellation check: it answers false once the job has
        // been cancelled.
        return StoreDataService::exportStoreFile(c.db(), parts, storeId, name, range, [&c](qint64 done, qint64 total) {
          c.progress(done, total);
          return !c.isCancelled();
        });
      },
      [this](Result<QByteArray> r) {
        if (r.isFailure()) {
          failed(errorMessageText(r.error()));
          return;
        }
        saved(r.data());
      },
      [bar](qint64 done, qint64 total) {
        if (!bar || total <= 0) return;
        // Scaled to thousandths, because setValue() takes an int and the counts are 64-bit: 30000
        // of 120000 gives 250. A total of 0 was turned away above, which also avoids a division by
        // zero.
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(done * 1000 / total));
      });
}

void ExportStoreDialog::saved(const QByteArray& bytes) {
  if (!env_.pickSavePath) {
    failed(translate("somethingWentWrongTryLater"));
    return;
  }
  QPointer<ExportStoreDialog> self(this);
  // The callback holds the bytes while the user looks for a place. QByteArray is implicitly
  // shared, so capturing it does not copy the data.
  env_.pickSavePath(translate("exportStore"), storeExportFileName(QDate::currentDate()),
                    [self, bytes](std::optional<QString> path) {
                      if (self) self->write(path, bytes);
                    });
}

void ExportStoreDialog::write(const std::optional<QString>& path, const QByteArray& bytes) {
  // Without a path the bytes are dropped and the dialog is usable again with the same choices;
  // another try runs the export from the start.
  if (!path) {
    busy_ = false;
    rebuild();
    return;
  }
  // Tens of megabytes at a year's size: written off the window's thread.
  saveWholeFileLater(*path, bytes, env_.askReplace, this,
                     [this](Result<PdfSaveOutcome> written) { this->written(written); });
}

// Only a file really saved closes the dialog. After an error, or when the user kept the existing
// file, the choices stay for another try.
void ExportStoreDialog::written(const Result<PdfSaveOutcome>& written) {
  // The file's bytes (tens of megabytes at a year's size) are let go.
  returnFreedMemoryLater();
  if (written.isFailure()) {
    failed(errorMessageText(written.error()));
    return;
  }
  if (!written.data().saved) {  // the user kept the file that was there
    busy_ = false;
    rebuild();
    return;
  }
  if (env_.info) env_.info(translate("storeExported"));
  close(true);
}

// The busy state ends before the message is shown, so the dialog can be used again whatever the
// error callback does.
void ExportStoreDialog::failed(const QString& text) {
  busy_ = false;
  rebuild();
  if (env_.error) env_.error(translate("storeExportFailed") + QLatin1Char('\n') + text);
}

// ---- Import ----

namespace {
// What a person reads about a failed import of a store file.
QString storeFileErrorText(const Error& error) {
  // A busy database gets a sentence of its own, because the same import can succeed once the other
  // work is done.
  if (error.is(DatabaseError::busy)) return translate("storeFileBusy");
  return failureSentence(error, "somethingWentWrongTryLater", QStringLiteral("Store import"));
}

// The compressed bytes of an open file, a slice at a time.
StoreFileSource fileSource(QFile& in) {
  // The source holds a reference, so the QFile must outlive it. read() gives the number of bytes
  // read, 0 at the end of the file and -1 on an error.
  return [&in](char* into, qint64 room) { return in.read(into, room); };
}
}  // namespace

ImportStoreDialog::ImportStoreDialog(StoreDataEnv env, StoreFileToImport file, QWidget* parent)
    : StoreDialogBody(std::move(env), kDialogWidth, parent), file_(std::move(file)) {
  // Read from the member: the parameter `file` has already been moved from.
  const StoreFileSummary& summary = file_.summary;
  fileCounts_ = pos::fileCounts(summary);
  // Everything the file holds starts out chosen; the user unticks what should stay out.
  for (auto it = fileCounts_.cbegin(); it != fileCounts_.cend(); ++it) chosen_.insert(it.key());
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  QString head = summary.storeName && !summary.storeName->isEmpty() ? *summary.storeName : translate("unnamedStore");
  if (summary.exportedAt) head += QStringLiteral(" • ") + dayText(summary.exportedAt->date());
  header_ = boldLabel(head, this);
  v->addWidget(header_);
  hint_ =
      textLabel(isSameStore() ? translate("importSameStoreHint") : translate("importOtherStoreHint"), this, "muted");
  v->addWidget(hint_);
  // A file without parts gets no checklist, so checklist_ stays null, nothing can be chosen and
  // rebuild() keeps Import disabled.
  if (fileCounts_.isEmpty()) {
    empty_ = textLabel(translate("storeFileEmpty"), this);
    v->addWidget(empty_);
  } else {
    checklist_ = new StoreDataPartsChecklist(this);
    v->addWidget(checklist_);
    connect(checklist_, &StoreDataPartsChecklist::toggled, this, [this](StoreDataPart p, bool on) {
      if (busy_) return;
      if (on) {
        chosen_.insert(p);
      } else {
        chosen_.remove(p);
      }
      rebuild();
    });
  }
  // Whether to keep or replace existing rows is asked only for a file of this same store. For
  // another store's file keep_ and replaceChoice_ stay null, and rebuild() tests for that.
  if (isSameStore()) {
    keep_ = new QRadioButton(translate("importSkipExisting"), this);
    replaceChoice_ = new QRadioButton(translate("importReplaceExisting"), this);
    keep_->setChecked(true);
    auto* group = new QButtonGroup(this);
    group->addButton(keep_);
    group->addButton(replaceChoice_);
    auto* row = new QHBoxLayout();
    row->addWidget(keep_);
    row->addWidget(replaceChoice_);
    row->addStretch(1);
    v->addLayout(row);
    // One connection is enough: the buttons exclude each other, so choosing keep_ switches this
    // one off and its toggled(false) clears replace_.
    connect(replaceChoice_, &QRadioButton::toggled, this, [this](bool on) { replace_ = on; });
  }
  // In cloud mode the field asks for the account's password, otherwise for the owner's. Its
  // callback starts the import as the button does.
  password_ = new PasswordConfirmField(
      cloudMode(env_) ? QStringLiteral("accountPassword") : QStringLiteral("ownerPassword"), [this] { importNow(); },
      this);
  v->addWidget(password_);
  progress_ = new TransferProgressLine(this);
  v->addWidget(progress_);
  error_ = textLabel(QString(), this, "error");
  v->addWidget(error_);
  pending_ = new PendingActionsNotice([this] { close(); }, this);
  v->addWidget(pending_);
  cancel_ = AppButton::outlined(translate("cancel"), this);
  import_ = new AppButton(translate("import"), this);
  import_->setLeadingGlyph(icons::fileUpload);
  actionsRow(v, cancel_, import_);
  cancel_->setObjectName(QStringLiteral("cancel"));
  // Cancel has two meanings. During the local write it only asks the runner to stop, and the
  // dialog stays open until written() receives the cancelled result; at other times it closes the
  // dialog.
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    if (isWriting()) {
      cancelImport();
    } else {
      close();
    }
  });
  connect(import_, &QAbstractButton::clicked, this, &ImportStoreDialog::importNow);
  progress_->hide();
  rebuild();
}

ImportStoreDialog::~ImportStoreDialog() {
  // A dialog closed meanwhile: the write stops and rolls back on its own thread.
  if (runner_) runner_->cancel();
}

bool ImportStoreDialog::isSameStore() const { return file_.summary.storeId == storeIdOr(env_); }

// Narrower than busy_, which also covers the password check, the reading of the file and the
// upload to the cloud.
bool ImportStoreDialog::isWriting() const { return runner_ && runner_->isRunning(); }

void ImportStoreDialog::cancelImport() {
  if (runner_) runner_->cancel();
}

void ImportStoreDialog::rebuild() {
  // The checklist is missing for an empty file and the two radio buttons for another store's file,
  // hence the null tests.
  if (checklist_) checklist_->show(fileCounts_, chosen_, {}, !busy_);
  if (keep_) {
    keep_->setEnabled(!busy_);
    replaceChoice_->setEnabled(!busy_);
  }
  password_->setFieldEnabled(!busy_);
  // There is no separate flag for an error: an empty text means none, so clearing the text and
  // calling rebuild() hides the label.
  error_->setVisible(!error_->text().isEmpty());
  // While the rows are written, Cancel stops the write.
  cancel_->setEnabled(!busy_ || isWriting());
  import_->setBusy(busy_);
  import_->setEnabled(!busy_ && !chosen_.isEmpty());
}

// The common end of a failed import, whichever step failed. The notice is given the error itself,
// not its text, and importNow() resets it with nullopt before the next try.
void ImportStoreDialog::fail(const Error& error) {
  busy_ = false;
  progress_->hide();
  error_->setText(translate("storeImportFailed") + QLatin1Char('\n') + storeFileErrorText(error));
  pending_->showFor(error);
  rebuild();
}

// Runs the local write for both modes. Only the file path is taken from the context's database;
// `work` is handed the database it writes to. A missing database ends in fail(), which also clears
// the busy state set by importNow().
void ImportStoreDialog::writeOnWorker(std::function<StoreImportOutcome(AppDatabase&, const StoreWorkProgress&)> work) {
  const StoreTransferContext context = env_.transferContext();
  if (!context.db) {
    fail(Error::of(StoreDataError::noDatabase));
    return;
  }
  // The runner is not a child of the dialog, so its result and progress can arrive after the
  // dialog or its progress line has gone.
  QPointer<ImportStoreDialog> self(this);
  QPointer<TransferProgressLine> line(progress_);
  runner_ = new StoreImportRunner(
      context.db->filePath(), std::move(work),
      [self](Result<StoreImportOutcome> r) {
        if (self) self->written(r);
      },
      [line](qint64 done, qint64 total) {
        if (line) line->setProgress(done, total);
      });
  // Needed once more after runner_ is set: isWriting() is now true, and that enables Cancel.
  rebuild();
}

void ImportStoreDialog::written(const Result<StoreImportOutcome>& r) {
  // Cleared before anything else, since the rebuild() calls below ask isWriting(), and Cancel must
  // go back to closing the dialog.
  runner_ = nullptr;
  // The rows were written by the runner's work and not through the window's own views, so product
  // search and the stock views are asked to catch up. Both callbacks are optional.
  if (r.isSuccess() && env_.recheckProductSearch) env_.recheckProductSearch();
  if (r.isSuccess() && env_.refreshStockViews) env_.refreshStockViews();
  if (r.isFailure()) {
    // A stop the user asked for is not shown as a failure: it gets its own text, without the
    // "import failed" line, and the choices stay for another try.
    if (StoreImportRunner::isCancelled(r.error())) {
      busy_ = false;
      progress_->hide();
      error_->setText(translate("storeImportCancelled"));
      rebuild();
      return;
    }
    fail(r.error());
    return;
  }
  if (env_.info)
    env_.info(translate("storeImported") + QStringLiteral(" (") + QString::number(r.data().countSum()) +
              QLatin1Char(')'));
  close(true);
}

// Confirms the password and then takes one of two ways. Outside cloud mode the worker streams the
// file straight into the database. In cloud mode the file becomes a plan, the plan is pushed to
// the cloud, and the same plan is then written locally. busy_ stays set until the password is
// refused, fail() runs or written() gets the result.
void ImportStoreDialog::importNow() {
  const QString storeId = storeIdOr(env_);
  // Tested here as well as in rebuild(), because the password field's callback comes here without
  // passing the Import button's enabled state.
  if (busy_ || storeId.isEmpty() || chosen_.isEmpty() || !env_.verifyPassword) return;
  busy_ = true;
  error_->clear();
  pending_->showFor(std::nullopt);
  rebuild();
  QPointer<ImportStoreDialog> self(this);
  thenWhileAlive(env_.verifyPassword(password_->password()), this, [self, storeId](bool ok) {
    if (!self) return;
    if (!ok) {
      // Nothing has been read or written at this point, so the text names the password only,
      // without the "import failed" line.
      self->busy_ = false;
      self->error_->setText(translate("localUserError_invalidCredentials"));
      self->rebuild();
      return;
    }
    // In cloud mode the rows carry the import time, so other devices take them.
    const bool cloud = cloudMode(self->env_);
    // Taken once for the whole import, so planImport() works with a single time for its rows.
    // Outside cloud mode there is no stamp.
    const std::optional<QString> stamp = cloud ? std::optional<QString>(syncedNowText()) : std::nullopt;
    // The path and the choices are copied out of the dialog for the jobs below, which run on other
    // threads and may outlast it.
    const QString path = self->file_.path;
    const StoreDataParts parts = self->chosen_;
    const bool replace = self->replace_;
    if (!cloud) {
      StoreImportRequest request;
      request.fileStoreId = self->file_.summary.storeId;
      request.parts = parts;
      request.replace = replace;
      request.storeId = storeId;
      // Counts only the tables of the chosen parts, so that progress can reach its end: with
      // chosen tables of 120 and 30 rows the total is 150, however many rows the rest of the file
      // has.
      for (const QString& table : StoreDataService::importTableOrder(parts))
        request.totalRows += self->file_.summary.rowsOf(table);
      self->progress_->setLabelKey(QStringLiteral("storeImportProgress"));
      self->progress_->setProgress(0, request.totalRows);
      self->progress_->show();
      self->writeOnWorker([path, request](AppDatabase& db, const StoreWorkProgress& progress) {
        // Opened inside the work, so the QFile is created, read and destroyed on one thread; the
        // lambda carries only the path and the request.
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) throw MessageException(in.errorString());
        return StoreDataService::importStoreFile(db, fileSource(in), request, progress);
      });
      return;
    }
    // Cloud mode: the plan goes to the cloud first, then the same rows are
    // written locally on the worker.
    self->env_.reads->run(
        self, QStringLiteral("plan"),
        [path, parts, replace, storeId, stamp](ReadContext& c) {
          QFile in(path);
          if (!in.open(QIODevice::ReadOnly)) throw MessageException(in.errorString());
          // The whole file is read and parsed at once here, while the other way reads it slice by
          // slice.
          const auto file = parseStoreExport(in.readAll());
          // The job returns a plain value, so a parse error leaves it as an exception and comes
          // back as the failure in `planned`.
          if (file.isFailure()) throw ErrorException(file.error());
          // One plan serves the upload and the later local write without being copied. It is const
          // because both work on it away from this thread.
          return std::make_shared<const StoreImportPlan>(
              StoreDataService::planImport(c.db(), file.data(), parts, replace, storeId, stamp));
        },
        [self](Result<std::shared_ptr<const StoreImportPlan>> planned) {
          if (!self) return;
          if (planned.isFailure()) {
            self->fail(planned.error());
            return;
          }
          const std::shared_ptr<const StoreImportPlan> plan = planned.data();
          const StoreTransferContext context = self->env_.transferContext();
          self->progress_->setLabelKey(QStringLiteral("cloudUploading"));
          // A plan without rows shows no upload progress, yet it goes through the same steps and
          // ends in written().
          if (context.cloudMode && plan->rowCount() > 0) self->progress_->show();
          // The cloud takes its time on a worker; the dialog keeps painting.
          auto pushed = pushPlanToCloud(context, plan, [self](qint64 done, qint64 total) {
            if (self) self->progress_->setProgress(done, total);
          });
          // The local write starts only after the cloud has taken the plan. A failed upload ends
          // the import here with the local database untouched, so local rows do not get ahead of
          // the cloud.
          thenWhileAlive(pushed, self.data(), [self, plan](const Result<Unit>& r) {
            if (r.isFailure()) {
              self->fail(r.error());
              return;
            }
            // The same line now counts the second pass, so its label changes and it starts again
            // from 0.
            self->progress_->setLabelKey(QStringLiteral("storeImportProgress"));
            self->progress_->setProgress(0, plan->rowCount());
            self->progress_->show();
            self->writeOnWorker([plan](AppDatabase& db, const StoreWorkProgress& progress) {
              StoreDataService::writePlan(db, *plan, progress);
              // The outcome is filled from the plan, whose counts were fixed before the upload;
              // written() shows their sum to the user.
              StoreImportOutcome outcome;
              outcome.counts = plan->counts;
              outcome.rowsWritten = plan->rowCount();
              return outcome;
            });
          });
        });
  });
}

// ---- Delete store data ----

DeleteStoreDataDialog::DeleteStoreDataDialog(StoreDataEnv env, QWidget* parent)
    : StoreDialogBody(std::move(env), kDialogWidth, parent) {
  // As with the export, the body appears only when counts_ is set, so the opener must call
  // loadCounts().
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  loading_ = busyIndicator(this);
  v->addWidget(loading_);
  body_ = new QWidget(this);
  auto* b = new QVBoxLayout(body_);
  b->setContentsMargins(0, 0, 0, 0);
  fullReset_ = new QCheckBox(translate("fullReset"), body_);
  fullReset_->setObjectName(QStringLiteral("fullReset"));
  QFont bold = fullReset_->font();
  bold.setBold(true);
  fullReset_->setFont(bold);
  setTone(fullReset_, QStringLiteral("error"));
  b->addWidget(fullReset_);
  b->addWidget(textLabel(translate("fullResetHint"), body_, "muted"));
  b->addWidget(makeDivider(body_));
  checklist_ = new StoreDataPartsChecklist(body_);
  b->addWidget(checklist_);
  b->addWidget(textLabel(translate("salesOnlyInFullReset"), body_, "muted"));
  b->addWidget(textLabel(translate("deleteStoreDataWarning"), body_, "error"));
  password_ = new PasswordConfirmField(
      cloudMode(env_) ? QStringLiteral("accountPassword") : QStringLiteral("ownerPassword"), [this] { deleteNow(); },
      body_);
  b->addWidget(password_);
  progress_ = new TransferProgressLine(body_);
  progress_->hide();
  b->addWidget(progress_);
  error_ = textLabel(QString(), body_, "error");
  b->addWidget(error_);
  pending_ = new PendingActionsNotice([this] { close(); }, body_);
  b->addWidget(pending_);
  v->addWidget(body_);
  cancel_ = AppButton::outlined(translate("cancel"), this);
  delete_ = dangerButton(translate("delete"), 0, ButtonSize::regular, this);
  delete_->setLeadingGlyph(icons::deleteIcon);
  actionsRow(v, cancel_, delete_);
  // clicked comes from the user's action and not from setChecked(), so rebuild() can set the box
  // without ending up in setFullReset() again.
  connect(fullReset_, &QCheckBox::clicked, this, &DeleteStoreDataDialog::setFullReset);
  connect(checklist_, &StoreDataPartsChecklist::toggled, this, [this](StoreDataPart p, bool on) {
    // During a full reset single parts cannot be removed; the user has to untick the full reset
    // first.
    if (busy_ || isFullReset()) return;
    if (on) {
      chosen_.insert(p);
    } else {
      chosen_.remove(p);
    }
    rebuild();
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { close(); });
  connect(delete_, &QAbstractButton::clicked, this, &DeleteStoreDataDialog::deleteNow);
  rebuild();
}

void DeleteStoreDataDialog::setFullReset(bool on) {
  if (busy_) return;
  // No flag is stored: rebuild() reads the box back through isFullReset(). Earlier picks are not
  // kept, so ticking and unticking the box leaves nothing chosen.
  chosen_ = on ? everyStoreDataPart() : StoreDataParts{};
  rebuild();
}

void DeleteStoreDataDialog::rebuild() {
  loading_->setVisible(!counts_);
  body_->setVisible(counts_.has_value());
  fullReset_->setChecked(isFullReset());
  fullReset_->setEnabled(!busy_);
  // Sales get no box of their own, as they are deleted only in a full reset. While that is on, the
  // other boxes show ticked but locked.
  if (counts_) checklist_->show(*counts_, chosen_, {StoreDataPart::transactions}, !isFullReset() && !busy_);
  password_->setFieldEnabled(!busy_);
  error_->setVisible(!error_->text().isEmpty());
  cancel_->setEnabled(!busy_);
  delete_->setBusy(busy_);
  delete_->setEnabled(!busy_ && !chosen_.isEmpty() && counts_.has_value());
}

void DeleteStoreDataDialog::loadCounts() {
  const QString storeId = storeIdOr(env_);
  if (storeId.isEmpty() || !env_.reads) return;
  env_.reads->run(
      this, QStringLiteral("counts"),
      [storeId](ReadContext& c) { return StoreDataService::countParts(c.db(), storeId); },
      [this](Result<QMap<StoreDataPart, qint64>> r) {
        if (r.isFailure()) {
          error_->setText(errorMessageText(r.error()));
          // An empty map counts as loaded: the busy indicator goes and the body appears with the
          // error and without part boxes. Leaving counts_ unset would keep the error hidden, since
          // its label is inside the body.
          counts_ = QMap<StoreDataPart, qint64>();
        } else {
          counts_ = r.data();
        }
        rebuild();
      });
}

void DeleteStoreDataDialog::fail(const Error& error) {
  busy_ = false;
  progress_->hide();
  error_->setText(translate("storeDataDeleteFailed") + QLatin1Char('\n') + errorMessageText(error));
  pending_->showFor(error);
  rebuild();
}

// Confirms the password, deletes the chosen parts and closes on success. A refused password or a
// failed deletion clears busy_ and leaves the dialog open with its choices.
void DeleteStoreDataDialog::deleteNow() {
  const QString storeId = storeIdOr(env_);
  if (busy_ || storeId.isEmpty() || chosen_.isEmpty() || !env_.verifyPassword) return;
  // Sales may go only together with everything else. The rule is enforced here too and does not
  // rest on the missing checkbox alone.
  if (chosen_.contains(StoreDataPart::transactions) && !isFullReset()) return;
  busy_ = true;
  error_->clear();
  pending_->showFor(std::nullopt);
  rebuild();
  QPointer<DeleteStoreDataDialog> self(this);
  thenWhileAlive(env_.verifyPassword(password_->password()), this, [self](bool ok) {
    if (!self) return;
    if (!ok) {
      self->busy_ = false;
      self->error_->setText(translate("localUserError_invalidCredentials"));
      self->rebuild();
      return;
    }
    // Kept from before the deletion, so the closing message matches what was asked for.
    const bool fullReset = self->isFullReset();
    StoreTransferContext context = self->env_.transferContext();
    // Only a deletion that involves the cloud shows the progress line.
    if (context.cloudMode) self->progress_->show();
    auto deleted = deleteStoreParts(context, self->chosen_, [self](qint64 done, qint64 total) {
      if (self) self->progress_->setProgress(done, total);
    });
    // The stock views follow the deletion even when this dialog has gone.
    const std::function<void()> refresh = self->env_.refreshStockViews;
    // The application's context keeps this continuation alive without the dialog. `refresh` is
    // therefore a copy, and `self` must be tested after the refresh and before the dialog is
    // touched.
    thenWhileAlive(deleted, appContinuationContext(), [self, refresh, fullReset](const Result<DeletedSalesStats>& r) {
      if (r.isSuccess() && refresh) refresh();
      if (!self) return;
      if (r.isFailure()) {
        self->fail(r.error());
        return;
      }
      if (self->env_.info) self->env_.info(fullReset ? translate("storeResetDone") : translate("storeDataDeleted"));
      self->close(true);
    });
  });
}

// ---- Delete store ----

DeleteStoreDialog::DeleteStoreDialog(StoreDataEnv env, const std::optional<QString>& storeName, QWidget* parent)
    : StoreDialogBody(std::move(env), kDeleteStoreWidth, parent), storeName_(storeName) {
  // Two things guard the deletion: the typed name, compared in this dialog, and the password,
  // which is handed to deleteStore. Above them the dialog offers an export as a backup.
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto* card = new QFrame(this);
  card->setProperty("role", QStringLiteral("card"));
  auto* c = new QVBoxLayout(card);
  c->addWidget(boldLabel(translate("deleteStoreBackupTitle"), card));
  c->addWidget(textLabel(translate("deleteStoreBackupHint"), card, "muted"));
  export_ = AppButton::outlined(translate("exportStore"), card);
  export_->setLeadingGlyph(icons::fileDownload);
  keepWhole(export_);
  c->addWidget(export_, 0, Qt::AlignLeading);
  v->addWidget(card);
  v->addWidget(textLabel(translate("deleteStoreWarning"), this, "error"));
  if (env_.lanWarning && env_.lanWarning()) {
    lanWarning_ = textLabel(translate("deleteStoreLanWarning"), this, "error");
    v->addWidget(lanWarning_);
  }
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  password_->setObjectName(QStringLiteral("ownerPassword"));
  v->addWidget(
      decorateFormField(password_, FormFieldDecoration{translate("ownerPassword"), icons::lock, {}, nullptr}, this));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("typedName"));
  auto* nameField = decorateFormField(
      name_,
      FormFieldDecoration{
          translate("deleteStoreTypeName").replace(QStringLiteral("{name}"), expectedName()), 0, {}, nullptr},
      this);
  // decorateFormField() returns only the outer widget, so the label is found by the name it
  // contains. With several matches the last one is kept.
  for (QLabel* l : nameField->findChildren<QLabel*>())
    if (l->text().contains(expectedName())) nameLabel_ = l;
  v->addWidget(nameField);
  error_ = new InlineErrorBox(QString(), this);
  v->addWidget(error_);
  cancel_ = AppButton::outlined(translate("cancel"), this);
  delete_ = dangerButton(translate("deleteStoreForever"), 0, ButtonSize::regular, this);
  actionsRow(v, cancel_, delete_);
  connect(export_, &QAbstractButton::clicked, this, [this] {
    if (!busy_) showExportStoreDialog(env_);
  });
  connect(name_, &QLineEdit::textChanged, this, [this] { rebuild(); });
  connect(name_, &QLineEdit::returnPressed, this, &DeleteStoreDialog::confirm);
  // The value matters here: showDeleteStoreDialog() passes it on to its `closed` callback.
  connect(cancel_, &QAbstractButton::clicked, this, [this] { close(false); });
  connect(delete_, &QAbstractButton::clicked, this, &DeleteStoreDialog::confirm);
  rebuild();
}

// A store without a name, or with one of spaces only, is confirmed by typing the translated word
// for "delete". With an empty expected name, an empty field would already match.
QString DeleteStoreDialog::expectedName() const {
  const QString name = storeName_.value_or(QString()).trimmed();
  return name.isEmpty() ? translate("delete") : name;
}

// Outer spaces and letter case do not count: for a store named "Corner Shop", " corner shop "
// matches and "Corner" does not.
bool DeleteStoreDialog::nameMatches() const {
  return name_->text().trimmed().compare(expectedName(), Qt::CaseInsensitive) == 0;
}

void DeleteStoreDialog::rebuild() {
  error_->setVisible(!error_->message().isEmpty());
  export_->setEnabled(!busy_);
  password_->setEnabled(!busy_);
  name_->setEnabled(!busy_);
  cancel_->setEnabled(!busy_);
  delete_->setBusy(busy_);
  delete_->setEnabled(!busy_ && nameMatches());
}

void DeleteStoreDialog::confirm() {
  // Pressing Enter in the name field comes here too, whatever the Delete button's state, so the
  // name is compared again.
  if (busy_ || !nameMatches() || !env_.deleteStore) return;
  busy_ = true;
  error_->setMessage(QString());
  rebuild();
  QPointer<DeleteStoreDialog> self(this);
  // The password goes along with the request instead of through verifyPassword first, so a refusal
  // arrives as an ordinary failure in `r` and the dialog stays open for another try.
  thenWhileAlive(env_.deleteStore(password_->text()), this, [self](Result<Unit> r) {
    if (!self) return;
    if (r.isSuccess()) {
      self->close(true);
      return;
    }
    self->busy_ = false;
    self->error_->setMessage(errorMessageKey(r.error()));
    self->rebuild();
  });
}

// ---- Section ----

namespace {
QAbstractButton* actionTile(char16_t glyph, const QString& titleKey, bool destructive, std::function<void()> action,
                            QWidget* parent) {
  auto* tile = new QPushButton(parent);
  tile->setProperty("role", QStringLiteral("card"));
  // The translation key, not the shown text, names the tile, so StoreDataSection::tile() finds it
  // in any language.
  tile->setObjectName(titleKey);
  tile->setCursor(Qt::PointingHandCursor);
  tile->setMinimumHeight(56);
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(16, 8, 16, 8);
  auto* icon = new IconView(glyph, 22, tile);
  if (destructive) icon->setColor(schemeOf(parent).error);
  row->addWidget(icon);
  auto* title = boldLabel(translate(titleKey), tile);
  title->setWordWrap(false);
  // Lets the mouse act on the button beneath the text.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(title, 1);
  auto* arrow = new IconView(icons::chevronRight, 20, tile);
  arrow->setMirrorInRtl(true);
  row->addWidget(arrow);
  // The action is held by value, and the tile is the connection's context, so both end with the
  // tile.
  QObject::connect(tile, &QPushButton::clicked, tile, [action] {
    if (action) action();
  });
  return tile;
}
}  // namespace

StoreDataSection::StoreDataSection(StoreDataEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("storeDataSection"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 12, 0, 0);
  v->setSpacing(12);
  auto* heading = boldLabel(translate("storeData"), this);
  heading->setProperty("role", QStringLiteral("title"));
  v->addWidget(heading);
  tiles_ = new QVBoxLayout();
  tiles_->setSpacing(12);
  v->addLayout(tiles_);
  lastDeletion_ = textLabel(QString(), this, "muted");
  v->addWidget(lastDeletion_);
  refresh();
}

// Builds the tiles anew for the current mode. The old ones are deleted at once and not by the
// event loop, so this must not be called from inside a tile's own click.
void StoreDataSection::refresh() {
  while (QLayoutItem* item = tiles_->takeAt(0)) {
    // takeAt() hands over the layout item, and the item does not own its widget, so each needs its
    // own delete.
    delete item->widget();
    delete item;
  }
  // The tiles' actions keep this copy and so do not depend on the section. Import also gets a
  // guarded pointer, because its file picker answers later.
  const StoreDataEnv env = env_;
  tiles_->addWidget(actionTile(
      icons::fileDownload, QStringLiteral("exportStore"), false, [env] { showExportStoreDialog(env); }, this));
  QPointer<StoreDataSection> self(this);
  tiles_->addWidget(actionTile(
      icons::fileUpload, QStringLiteral("importStore"), false, [env, self] { pickStoreFileToImport(env, self); },
      this));
  tiles_->addWidget(actionTile(
      icons::deleteIcon, QStringLiteral("deleteStoreData"), true, [env] { showDeleteStoreDataDialog(env); }, this));
  // At most one of the two move tiles appears: the one leading away from the current mode, and
  // only if its callback is set. Without a mode callback there is neither.
  const AppMode mode = env_.mode ? env_.mode() : AppMode::none;
  if (mode == AppMode::standalone && env_.moveToCloud)
    tiles_->addWidget(actionTile(icons::cloudUpload, QStringLiteral("moveToCloud"), false, env_.moveToCloud, this));
  if (mode == AppMode::cloud && env_.moveToStandalone)
    tiles_->addWidget(
        actionTile(icons::storefront, QStringLiteral("moveToStandalone"), false, env_.moveToStandalone, this));
  const auto last = env_.lastSalesDeletion ? env_.lastSalesDeletion() : std::nullopt;
  lastDeletion_->setVisible(last.has_value());
  if (last) lastDeletion_->setText(translate("lastSalesDeletion") + colonAfterLabel() + *last);
}

QList<QAbstractButton*> StoreDataSection::tiles() const {
  QList<QAbstractButton*> out;
  for (int i = 0; i < tiles_->count(); ++i)
    if (auto* b = qobject_cast<QAbstractButton*>(tiles_->itemAt(i)->widget())) out.append(b);
  return out;
}

// Null when the tile is not on show, as for "moveToCloud" while the store is in cloud mode.
QAbstractButton* StoreDataSection::tile(const QString& titleKey) const {
  for (QAbstractButton* b : tiles())
    if (b->objectName() == titleKey) return b;
  return nullptr;
}

// ---- Openers ----

namespace {
// The shared dialog without its own actions: each body has its own row.
template <typename Body>
Body* host(Body* body, const QString& title, bool dismissible = true) {
  // Returns the body in its own type, so that an opener can go on to call its methods, such as
  // loadCounts().
  hostDialog(body, title, dismissible);
  return body;
}
}  // namespace

ExportStoreDialog* showExportStoreDialog(const StoreDataEnv& env) {
  auto* body = host(new ExportStoreDialog(env), translate("exportStore"));
  body->loadCounts();
  return body;
}

ImportStoreDialog* showImportStoreDialog(const StoreDataEnv& env, StoreFileToImport file) {
  return host(new ImportStoreDialog(env, std::move(file)), translate("importStore"));
}

DeleteStoreDataDialog* showDeleteStoreDataDialog(const StoreDataEnv& env) {
  auto* body = host(new DeleteStoreDataDialog(env), translate("deleteStoreData"));
  body->loadCounts();
  return body;
}

DeleteStoreDialog* showDeleteStoreDialog(const StoreDataEnv& env, const std::optional<QString>& storeName,
                                         std::function<void(bool)> closed) {
  // Not dismissible, unlike the other dialogs here: it is meant to be left through its own
  // buttons.
  auto* body = host(new DeleteStoreDialog(env, storeName), translate("deleteStore"), false);
  // Valid only because host() has already placed the body in its dialog; before that dialog()
  // would be null.
  AppDialog* d = body->dialog();
  if (auto* title = d->findChild<QLabel*>(QStringLiteral("dialogTitle"))) setTone(title, QStringLiteral("error"));
  if (closed) {
    // A dialog that finishes without a value holds an invalid QVariant, whose toBool() is false,
    // so `closed` gets true only after a successful deletion.
    QObject::connect(d, &QDialog::finished, d, [d, closed] { closed(d->value().toBool()); });
  }
  return body;
}

namespace {
// Declared ahead because the picker below calls it before its definition.
void readStoreFile(const StoreDataEnv& env, QWidget* alive, const QString& path);
}  // namespace

void pickStoreFileToImport(const StoreDataEnv& env, QWidget* alive) {
  if (!env.pickOpenFile) return;
  // The section may be gone by the time a file is picked, for instance when its page was closed;
  // the path is then ignored.
  QPointer<QWidget> owner(alive);
  env.pickOpenFile([env, owner](std::optional<QString> path) {
    if (path && owner) readStoreFile(env, owner, *path);
  });
}

namespace {
void readStoreFile(const StoreDataEnv& env, QWidget* alive, const QString& path) {
  auto bad = [env](const QString& key) {
    if (env.error) env.error(translate(key));
  };
  if (!env.reads) {
    bad(QStringLiteral("invalidStoreFile"));
    return;
  }
  QPointer<ProgressDialog> wait = openProgressDialog();
  QPointer<QWidget> owner(alive);
  const QString file = path;
  // Scanned off the UI thread: a store file can be large. Only its header and
  // row counts are kept; the rows are read again by the import. The "Please
  // wait" dialog receives the answer, so it always closes.
  env.reads->run(
      wait.data(), QStringLiteral("storeFile"),
      [file](ReadContext&) {
        auto scanned = scanStoreFile(file);
        // The scan's failure is passed on as an exception, because the job itself returns a plain
        // summary.
        if (scanned.isFailure()) throw ErrorException(scanned.error());
        return scanned.data();
      },
      [env, bad, wait, owner, file](Result<StoreFileSummary> r) {
        // Finished before the outcome is looked at, so neither an error nor the import dialog
        // appears while the wait is still showing.
        if (wait) wait->finish();
        if (r.isFailure()) {
          // Only a file that is too large gets its own text; other failures, such as one that
          // cannot be opened, read as an invalid store file.
          bad(r.error().is(StoreFileFormatError::storeFileTooLarge) ? QStringLiteral("storeFileTooLarge")
                                                                    : QStringLiteral("invalidStoreFile"));
          return;
        }
        // The import dialog opens only if the widget that asked for the file still exists.
        if (owner) showImportStoreDialog(env, StoreFileToImport{file, r.data()});
      });
}

}  // namespace

}  // namespace pos
