#pragma once
// The store data tools: the section under the product file tiles, the export
// and import of a store file, the deletion of store data and of the whole
// store. Every service and platform dialog comes through StoreDataEnv, which
// the wiring fills for the running program and tests answer themselves.
//
// Reads (counts, the export, the import plan) run as read jobs on the
// ReadWorker; writes run on the UI thread in one transaction each. Dialogs
// open without waiting; no event loop is nested.

#include <QFuture>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "data/entities/session_state.h"
#include "documents/document_files.h"
#include "shell/widgets/date_range_picker.h"
#include "sync/store_data/store_data_part.h"
#include "sync/store_data/store_export_file.h"
#include "sync/store_data/store_transfer.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QVBoxLayout;

namespace pos {

class AppButton;
class PendingActionsNotice;
class AppDialog;
class AppDatabase;
class InlineErrorBox;
class PasswordConfirmField;
class ReadWorker;
class TransferProgressLine;

struct StoreDataEnv {
  std::shared_ptr<ReadWorker> reads;
  std::function<std::optional<QString>()> storeId;
  std::function<std::optional<QString>()> storeName;
  std::function<AppMode()> mode;
  // The context of a transfer for the session's store (connection, cloud sync, queue test).
  std::function<StoreTransferContext()> transferContext;
  // The owner's (or in cloud mode the account's) password check.
  std::function<QFuture<bool>(const QString& password)> verifyPassword;
  // The owner's deletion of the store (password checked there).
  std::function<QFuture<Result<Unit>>(const QString& password)> deleteStore;
  // Platform file dialogs; they open without waiting and answer once (none
  // when cancelled).
  using PathAnswer = std::function<void(std::optional<QString> path)>;
  std::function<void(const QString& title, const QString& suggestedName, PathAnswer answer)> pickSavePath;
  std::function<void(PathAnswer answer)> pickOpenFile;
  // An existing file at the chosen path: replace it, save beside it, or stop.
  std::function<ExistingFileChoice(const QString& path)> askReplace;
  // The day range picker; done gets none when it was closed without a choice.
  std::function<void(const std::optional<DayRange>& initial, std::function<void(std::optional<DayRange>)> done)>
      pickDayRange;
  std::function<void(const QString&)> info;
  std::function<void(const QString&)> error;
  std::function<void()> refreshStockViews;
  // After an import: its rows were written on the import's own connection,
  // so the product search checks its index against the table again.
  std::function<void()> recheckProductSearch;
  // The LAN host serves linked devices, or a paired device belongs to the store.
  std::function<bool()> lanWarning;
  // The moves between modes (their own dialogs); empty: no tile.
  std::function<void()> moveToCloud;
  std::function<void()> moveToStandalone;
  // The time of the last sales deletion, when one was saved.
  std::function<std::optional<QString>()> lastSalesDeletion;
};

// One checkbox line per part present in counts and not hidden, in part order:
// "<part text> (<count>)".
class StoreDataPartsChecklist : public QWidget {
  Q_OBJECT
 public:
  explicit StoreDataPartsChecklist(QWidget* parent = nullptr);
  void show(const QMap<StoreDataPart, qint64>& counts, const StoreDataParts& chosen, const StoreDataParts& hidden,
            bool enabled);
  QCheckBox* box(StoreDataPart part) const { return boxes_.value(part); }

 signals:
  void toggled(StoreDataPart part, bool on);

 private:
  QVBoxLayout* layout_;
  QMap<StoreDataPart, QCheckBox*> boxes_;
};

// The content of the shared dialog every store data dialog uses: a fixed
// width, its own actions row, and the busy flag that disables every control.
class StoreDialogBody : public QWidget {
  Q_OBJECT
 public:
  StoreDialogBody(StoreDataEnv env, int width, QWidget* parent = nullptr);
  AppDialog* dialog() const;
  bool isBusy() const { return busy_; }
  void close(const QVariant& value = {});

 protected:
  StoreDataEnv env_;
  bool busy_ = false;
};

class ExportStoreDialog : public StoreDialogBody {
  Q_OBJECT
 public:
  explicit ExportStoreDialog(StoreDataEnv env, QWidget* parent = nullptr);
  void loadCounts();
  void pickDayRange();
  void clearDayRange();
  void exportNow();

  StoreDataParts chosen() const { return chosen_; }
  const std::optional<QMap<StoreDataPart, qint64>>& counts() const { return counts_; }
  std::optional<TransactionDayRange> dayRange() const { return range_; }
  StoreDataPartsChecklist* checklist() const { return checklist_; }
  AppButton* exportButton() const { return export_; }
  AppButton* cancelButton() const { return cancel_; }
  QLabel* rangeLabel() const { return rangeText_; }
  QWidget* loadingIndicator() const { return loading_; }

 private:
  void rebuild();
  void saved(const QByteArray& bytes);
  void write(const std::optional<QString>& path, const QByteArray& bytes);
  void written(const Result<PdfSaveOutcome>& written);
  void failed(const QString& text);
  StoreDataParts chosen_ = everyStoreDataPart();
  std::optional<TransactionDayRange> range_;
  std::optional<QMap<StoreDataPart, qint64>> counts_;
  int loadSerial_ = 0;
  QWidget* loading_;
  QWidget* body_;
  StoreDataPartsChecklist* checklist_;
  QLabel* rangeText_;
  AppButton* chooseDates_;
  QWidget* clearRange_;
  QProgressBar* progress_;
  AppButton* cancel_;
  AppButton* export_;
};

// A store file chosen for import: where it is and what its scan found.
struct StoreFileToImport {
  QString path;
  StoreFileSummary summary;
};

class StoreImportRunner;

// The import of a store file. The rows are written on a worker with its own
// connection (standalone: straight from the file as it inflates; cloud mode:
// the plan, after its cloud push); meanwhile the dialog shows the rows
// written and its Cancel stops the import, which then leaves nothing behind.
class ImportStoreDialog : public StoreDialogBody {
  Q_OBJECT
 public:
  ImportStoreDialog(StoreDataEnv env, StoreFileToImport file, QWidget* parent = nullptr);
  ~ImportStoreDialog() override;
  bool isSameStore() const;
  const QMap<StoreDataPart, qint64>& fileCounts() const { return fileCounts_; }
  void importNow();
  // Stops a running write (rolled back); the dialog stays for another try.
  void cancelImport();
  bool isWriting() const;
  AppButton* cancelButton() const { return cancel_; }

  StoreDataParts chosen() const { return chosen_; }
  bool replaceExisting() const { return replace_; }
  QLabel* headerLabel() const { return header_; }
  QLabel* hintLabel() const { return hint_; }
  QLabel* emptyLabel() const { return empty_; }
  StoreDataPartsChecklist* checklist() const { return checklist_; }
  QRadioButton* keepChoice() const { return keep_; }
  QRadioButton* replaceChoice() const { return replaceChoice_; }
  PasswordConfirmField* passwordField() const { return password_; }
  TransferProgressLine* progressLine() const { return progress_; }
  QLabel* errorLabel() const { return error_; }
  PendingActionsNotice* pendingNotice() const { return pending_; }
  AppButton* importButton() const { return import_; }

 private:
  void rebuild();
  void fail(const Error& error);
  void writeOnWorker(std::function<StoreImportOutcome(AppDatabase&, const StoreWorkProgress&)> work);
  void written(const Result<StoreImportOutcome>& result);
  StoreFileToImport file_;
  QPointer<StoreImportRunner> runner_;
  QMap<StoreDataPart, qint64> fileCounts_;
  StoreDataParts chosen_;
  bool replace_ = false;
  QLabel* header_;
  QLabel* hint_;
  QLabel* empty_ = nullptr;
  StoreDataPartsChecklist* checklist_ = nullptr;
  QRadioButton* keep_ = nullptr;
  QRadioButton* replaceChoice_ = nullptr;
  PasswordConfirmField* password_;
  TransferProgressLine* progress_;
  QLabel* error_;
  PendingActionsNotice* pending_ = nullptr;
  AppButton* cancel_;
  AppButton* import_;
};

class DeleteStoreDataDialog : public StoreDialogBody {
  Q_OBJECT
 public:
  explicit DeleteStoreDataDialog(StoreDataEnv env, QWidget* parent = nullptr);
  void loadCounts();
  bool isFullReset() const { return chosen_.size() == kStoreDataPartCount; }
  void setFullReset(bool on);
  void deleteNow();

  StoreDataParts chosen() const { return chosen_; }
  QCheckBox* fullResetBox() const { return fullReset_; }
  StoreDataPartsChecklist* checklist() const { return checklist_; }
  PasswordConfirmField* passwordField() const { return password_; }
  TransferProgressLine* progressLine() const { return progress_; }
  QLabel* errorLabel() const { return error_; }
  PendingActionsNotice* pendingNotice() const { return pending_; }
  AppButton* deleteButton() const { return delete_; }
  QWidget* loadingIndicator() const { return loading_; }

 private:
  void rebuild();
  void fail(const Error& error);
  StoreDataParts chosen_;
  std::optional<QMap<StoreDataPart, qint64>> counts_;
  QWidget* loading_;
  QWidget* body_;
  QCheckBox* fullReset_;
  StoreDataPartsChecklist* checklist_;
  PasswordConfirmField* password_;
  TransferProgressLine* progress_;
  QLabel* error_;
  PendingActionsNotice* pending_ = nullptr;
  AppButton* cancel_;
  AppButton* delete_;
};

class DeleteStoreDialog : public StoreDialogBody {
  Q_OBJECT
 public:
  DeleteStoreDialog(StoreDataEnv env, const std::optional<QString>& storeName, QWidget* parent = nullptr);
  // The trimmed store name, or the text of "delete" when it is empty.
  QString expectedName() const;
  bool nameMatches() const;
  void confirm();

  QLineEdit* passwordEdit() const { return password_; }
  QLineEdit* nameEdit() const { return name_; }
  QLabel* nameLabel() const { return nameLabel_; }
  QLabel* lanWarningLabel() const { return lanWarning_; }
  InlineErrorBox* errorBox() const { return error_; }
  AppButton* deleteButton() const { return delete_; }
  AppButton* exportButton() const { return export_; }

 private:
  void rebuild();
  std::optional<QString> storeName_;
  QLineEdit* password_;
  QLineEdit* name_;
  QLabel* nameLabel_ = nullptr;
  QLabel* lanWarning_ = nullptr;
  InlineErrorBox* error_;
  AppButton* export_;
  AppButton* cancel_;
  AppButton* delete_;
};

// The store data section: heading, the tiles, the last sales deletion.
class StoreDataSection : public QWidget {
  Q_OBJECT
 public:
  explicit StoreDataSection(StoreDataEnv env, QWidget* parent = nullptr);
  // Rebuilds the tiles for the current mode.
  void refresh();
  QList<QAbstractButton*> tiles() const;
  QAbstractButton* tile(const QString& titleKey) const;

 private:
  StoreDataEnv env_;
  QVBoxLayout* tiles_;
  QLabel* lastDeletion_;
};

// Open the dialogs on the feedback root without waiting; each returns the
// dialog's body (deleted with the dialog when it closes).
ExportStoreDialog* showExportStoreDialog(const StoreDataEnv& env);
ImportStoreDialog* showImportStoreDialog(const StoreDataEnv& env, StoreFileToImport file);
DeleteStoreDataDialog* showDeleteStoreDataDialog(const StoreDataEnv& env);
// Tapping outside does not close it; closed(true) once the store was deleted,
// closed(false) on Cancel.
DeleteStoreDialog* showDeleteStoreDialog(const StoreDataEnv& env, const std::optional<QString>& storeName,
                                         std::function<void(bool deleted)> closed = {});

// The import tile's action: choose a file, scan it off the UI thread (its
// header and row counts; no row is kept), open the import dialog (or say
// "This is not a valid store file", or that it is too large). `alive` is the
// widget that asked: nothing opens once it is gone.
void pickStoreFileToImport(const StoreDataEnv& env, QWidget* alive);

}  // namespace pos
