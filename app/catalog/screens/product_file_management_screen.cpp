/*
 * Drives a spreadsheet import, an export and a template download from three buttons. An import is
 * a chain of callbacks: readImportFile() plans, planned() sorts out the outcome,
 * checkImportPrices() and confirmImport() ask, and imported() reports what apply() did. The same
 * job_ serves both plan and apply, and progress_ holds whichever progress bar is open. Dialogs
 * return at once and answer later, so their callbacks hold a QPointer and test it before touching
 * the screen. productFileEnv() supplies the real dialogs and services behind these steps.
 */
#include "catalog/screens/product_file_management_screen.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "catalog/product_repository.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/price_guard_dialog.h"
#include "catalog/spreadsheet/product_export.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "catalog/stock_movement_writer.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/network/network_monitor.h"
#include "shell/router/app_router.h"
#include "shell/router/router_back.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/shared_panels.h"

namespace pos {
namespace {

QString trKey(const char* key) { return translate(QString::fromLatin1(key)); }

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
// leaves an existing file at that path as it was.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  QSaveFile f(path);
  // The order matters: a short write stops before commit(), and the uncommitted temporary file is
  // then discarded when f is destroyed.
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    *error = f.errorString();
    return false;
  }
  return true;
}

QPushButton* tile(const QString& label, QWidget* parent) {
  auto* b = new QPushButton(label + QStringLiteral("   ›"), parent);
  b->setProperty("role", QStringLiteral("card"));
  b->setMinimumHeight(56);
  QFont f = b->font();
  f.setBold(true);
  b->setFont(f);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

ProductFileManagementScreen::ProductFileManagementScreen(ProductFileEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(12);
  if (env_.back) {
    pageTitleRow(layout, trKey("productFileManagement"), env_.back, this);
  } else {
    auto* title = new QLabel(trKey("productFileManagement"), this);
    title->setProperty("role", QStringLiteral("title"));
    layout->addWidget(title);
  }
  import_ = tile(trKey("importProducts"), this);
  template_ = tile(trKey("createExcelTemplate"), this);
  export_ = tile(trKey("exportProducts"), this);
  for (auto* b : {import_, template_, export_}) layout->addWidget(b);
  if (env_.belowTiles) {
    // The hook may return null, in which case nothing is added to the layout.
    if (QWidget* section = env_.belowTiles(this)) layout->addWidget(section);
  }
  layout->addStretch(1);
  connect(import_, &QPushButton::clicked, this, &ProductFileManagementScreen::importProducts);
  connect(template_, &QPushButton::clicked, this, &ProductFileManagementScreen::createTemplate);
  connect(export_, &QPushButton::clicked, this, &ProductFileManagementScreen::exportProducts);
}

void ProductFileManagementScreen::createTemplate() {
  QPointer<ProductFileManagementScreen> alive(this);
  // Encoded before the folder is asked for, so an encoding failure is reported without making the
  // person choose a folder first.
  const auto bytes = encodeXlsxWorkbook(productImportTemplate());
  if (bytes.isFailure()) {
    env_.error(failureSentence(bytes.error(), "failedToCreateExcelTemplate", QStringLiteral("sheet template")));
    return;
  }
  env_.pickTemplateFolder([alive, bytes = bytes.data()](std::optional<QString> folder) {
    if (!alive || !folder) return;
    QString err;
    // The name is fixed, so a template already in that folder is replaced.
    if (!writeFileAtomically(QDir(*folder).filePath(QStringLiteral("product_import_template.xlsx")), bytes, &err)) {
      alive->env_.error(trKey("failedToCreateExcelTemplate") + colonAfterLabel() + err);
      return;
    }
    alive->env_.info(trKey("excelTemplateCreated"));
  });
}

ProductFileManagementScreen::~ProductFileManagementScreen() {
  // The job goes first, so it can no longer report into a half-destroyed screen. The progress bar
  // must then be closed explicitly: in productFileEnv() the handle holds only a QPointer, and
  // dropping it would leave the dialog open.
  job_.reset();
  closeProgress();
}

// job_ stays set after planning and after applying, so its presence alone does not mean work is
// under way; isRunning() decides.
bool ProductFileManagementScreen::isBusy() const { return exporting_ || (job_ && job_->isRunning()); }

void ProductFileManagementScreen::closeProgress() {
  // The handle is emptied before close() is called, so a nested or repeated call finds nothing
  // left to close. Calling this with no bar open does nothing.
  if (auto close = std::exchange(progress_.close, {})) close();
  progress_ = {};
}

void ProductFileManagementScreen::exportProducts() {
  if (isBusy()) return;
  const auto owner = env_.ownerId();
  if (!owner) {
    env_.error(trKey("youMustBeSignedIn"));
    return;
  }
  if (!env_.reads) {
    env_.error(trKey("failedToExportProducts"));
    return;
  }
  // Set before the job is started, so a second click is turned away by isBusy() from here on. Both
  // Cancel and the result callback have to clear it, or import and export would stay blocked.
  exporting_ = true;
  progress_ = env_.openProgress(trKey("exportProducts"), [this] {
    // Must name the same owner and key as the run() call below, since that pair identifies the job
    // to cancel.
    env_.reads->cancel(this, QStringLiteral("export"));
    exporting_ = false;
    closeProgress();
  });
  const QString ownerId = *owner;
  // The building function captures just a copy of the owner id and not the screen, because it runs
  // away from the UI thread. The two callbacks after it do use the screen.
  env_.reads->run(
      this, QStringLiteral("export"), [ownerId](ReadContext& c) { return buildProductExport(c.db(), ownerId, &c); },
      [this](Result<ProductExportFile> file) {
        exporting_ = false;
        closeProgress();
        if (file.isFailure()) {
          env_.error(failureSentence(file.error(), "failedToExportProducts", QStringLiteral("product export")));
          return;
        }
        // An empty catalogue ends here, before a save path is asked for, so no file without
        // products is written.
        if (file.data().products == 0) {
          env_.error(trKey("noProductsAvailable") + QLatin1Char(' ') + trKey("exportProducts").toLower() +
                     QLatin1Char('.'));
          return;
        }
        writeExport(file.data());
      },
      [this](qint64 done, qint64 total) {
        if (progress_.update) progress_.update(done, total);
      });
}

void ProductFileManagementScreen::writeExport(const ProductExportFile& file) {
  QPointer<ProductFileManagementScreen> alive(this);
  // The file is captured by value: the parameter refers to the read job's result, which need not
  // exist any more when the save dialog answers.
  env_.pickExportPath(QStringLiteral("products_export.xlsx"), [alive, file](std::optional<QString> path) {
    if (!alive || !path) return;
    QString err;
    if (!writeFileAtomically(*path, file.bytes, &err)) {
      alive->env_.error(trKey("failedToExportProducts") + colonAfterLabel() + err);
      return;
    }
    alive->env_.info(countText(QStringLiteral("productsExportedCount"), file.products));
  });
}

void ProductFileManagementScreen::importProducts() {
  if (isBusy()) return;
  QPointer<ProductFileManagementScreen> alive(this);
  env_.pickImportFile([alive](std::optional<QString> path) {
    // Busy is tested a second time because the file dialog does not block: an export started while
    // it was open would otherwise run alongside the import.
    if (alive && path && !alive->isBusy()) alive->readImportFile(*path);
  });
}

void ProductFileManagementScreen::readImportFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    env_.error(trKey("failed") + colonAfterLabel() + file.errorString());
    return;
  }
  const QByteArray bytes = file.readAll();
  file.close();

  const auto owner = env_.ownerId();
  // Replaces the job of an earlier import, which the isBusy() test in importProducts() has shown
  // not to be running. confirmImport() later applies the plan on this same object.
  job_ = std::make_unique<ProductImportJob>(env_.importer);
  // Looks up progress_ at the time of each signal, so this one connection feeds the planning bar
  // and later the new bar that confirmImport() opens.
  connect(job_.get(), &ProductImportJob::progress, this, [this](qint64 done, qint64 total) {
    if (progress_.update) progress_.update(done, total);
  });
  progress_ = env_.openProgress(trKey("importProducts"), [this] {
    if (job_) job_->cancel();
    // Closing the progress may release this very callback: nothing of it is
    // touched after.
    const auto info = env_.info;
    closeProgress();
    if (info) info(trKey("storeImportCancelled"));
  });
  // The sheet's own problems come first; a signed-out user is told after.
  const bool signedIn = owner.has_value();
  // Without a user the plan is still made, with an empty owner id; signedIn travels along so that
  // planned() can stop before anything is written.
  job_->plan(bytes, owner.value_or(QString()),
             [this, signedIn](Result<ProductImportPlan> plan) { planned(plan, signedIn); });
}

// Continues from planning, testing the outcomes in a fixed order: failure, not signed in, missing
// columns, other problems, and only then the rows.
void ProductFileManagementScreen::planned(const Result<ProductImportPlan>& result, bool signedIn) {
  closeProgress();
  QPointer<ProductFileManagementScreen> alive(this);
  if (result.isFailure()) {
    env_.error(failureSentence(result.error(), "failed", QStringLiteral("product import")));
    return;
  }
  // Copied to shared ownership because result is only a reference, while the questions that follow
  // are answered after this method has returned.
  auto shared = std::make_shared<ProductImportPlan>(result.data());
  const ProductImportPlan& plan = *shared;
  // Signing in is demanded only where the sheet has no other problem to show. Signed out with
  // missing columns, the person sees the columns; signed out with a good sheet, the request to
  // sign in.
  if (!signedIn && (plan.ok() || plan.problem == ImportProblem::noValidProducts)) {
    env_.error(trKey("youMustBeSignedIn"));
    return;
  }
  if (plan.problem == ImportProblem::invalidFile) {
    env_.showMessage(trKey("invalidFile"),
                     trKey("missingColumns") + QStringLiteral("\n\n") + plan.missingColumns.join('\n'), {});
    return;
  }
  if (plan.problem) {
    env_.error(translate(importProblemKey(*plan.problem)));
    return;
  }
  // Read once and handed down the chain, so the price guard and apply() work with the same
  // permission even if the session changes between the questions.
  const bool owner = env_.isOwner();
  auto next = [alive, shared, owner] {
    if (alive) alive->checkImportPrices(shared, owner);
  };
  if (plan.rejected.isEmpty()) return next();
  QStringList lines;
  for (const auto& r : plan.rejected)
    lines << trKey("rowNumber") + QLatin1Char(' ') + QString::number(r.rowNumber) + colonAfterLabel() + r.reason;
  // Rejected rows do not stop the import: closing the list runs next, and the remaining rows go on
  // to the price check.
  env_.showMessage(trKey("invalidRows"), lines.join(QLatin1Char('\n')), next);
}

// With no price findings the chain moves on at once; otherwise the guard's answer decides, and a
// refusal ends the import with nothing applied.
void ProductFileManagementScreen::checkImportPrices(std::shared_ptr<ProductImportPlan> plan, bool owner) {
  QPointer<ProductFileManagementScreen> alive(this);
  auto next = [alive, plan, owner](bool goOn) {
    if (alive && goOn) alive->confirmImport(plan, owner);
  };
  if (plan->findings.isEmpty()) return next(true);
  env_.priceGuard(plan->findings, owner, next);
}

void ProductFileManagementScreen::confirmImport(std::shared_ptr<ProductImportPlan> plan, bool owner) {
  // The counts are taken now, while the plan is intact; applying it moves its contents away.
  const QString question = trKey("importProductsConfirmation") + QLatin1Char(' ') + countNumber(plan->rows.size()) +
                           QLatin1Char('\n') + trKey("invalidRows") + QLatin1Char(' ') +
                           countNumber(plan->invalidRows.size()) + QStringLiteral("\n\n") +
                           trKey("existingProductsSameBarcode");
  QPointer<ProductFileManagementScreen> alive(this);
  env_.confirm(trKey("importProducts"), question, [alive, plan, owner](bool yes) {
    // The job is checked again because the screen may have changed while the question was open.
    // The pointer test has to precede the use of job_.
    if (!yes || !alive || !alive->job_ || alive->job_->isRunning()) return;
    // Unlike the Cancel of the planning phase, this one does not close the bar or show a message;
    // both wait for imported(), after the job has ended.
    alive->progress_ = alive->env_.openProgress(trKey("importProducts"), [alive] {
      // Rolls back every row written so far; imported() reports it.
      if (alive && alive->job_) alive->job_->cancel();
    });
    // Moves the plan out of the shared object, so nothing that still holds it may read its rows
    // after this call.
    alive->job_->apply(std::move(*plan), owner, [alive](ImportSummary summary, bool cancelled) {
      if (alive) alive->imported(summary, cancelled);
    });
  });
}

// Cancellation is tested before failure, and both before the totals, so the summary dialog appears
// only for an import that ran to its end.
void ProductFileManagementScreen::imported(const ImportSummary& summary, bool cancelled) {
  closeProgress();
  if (cancelled) {
    // Every written row was rolled back: say so, the dialog just closed.
    if (env_.info) env_.info(trKey("storeImportCancelled"));
    return;
  }
  if (!summary.failure.isEmpty()) {
    env_.error(trKey("failed") + colonAfterLabel() + summary.failure);
    return;
  }
  QPointer<ProductFileManagementScreen> alive(this);
  // Needed only when existing products changed: 12 added and 0 updated skips it, 12 added and 1
  // updated runs it.
  if (summary.updated > 0 && env_.refreshProductDependents) env_.refreshProductDependents();
  // The refresh runs code outside this screen, which could have closed it, so members are touched
  // again only after this test.
  if (!alive) return;
  const bool owner = env_.isOwner();
  const QString text = trKey("added") + colonAfterLabel() + countNumber(summary.added) + QLatin1Char('\n') +
                       trKey("updated") + colonAfterLabel() + countNumber(summary.updated) + QLatin1Char('\n') +
                       trKey("failed") + colonAfterLabel() + countNumber(summary.failed) + QLatin1Char('\n') +
                       trKey("invalidRows") + QLatin1Char(' ') + countNumber(summary.invalidRows) +
                       QStringLiteral("\n\n") + trKey(owner ? "importStockNote" : "importStockNoteSeller");
  env_.showMessage(trKey("importCompleted"), text, {});
}

namespace {

// Qt's file dialog, window-modal and without a loop of its own.
void askPath(QFileDialog::AcceptMode mode, QFileDialog::FileMode files, const QString& title, const QString& start,
             const QString& filter, ProductFileEnv::PathAnswer answer) {
  auto* d = new QFileDialog(feedbackRoot(), title, start, filter);
  d->setAcceptMode(mode);
  d->setFileMode(files);
  // Qt honours ShowDirsOnly only in Directory mode, hence the condition.
  if (files == QFileDialog::Directory) d->setOption(QFileDialog::ShowDirsOnly);
  openFileDialog(d, d, std::move(answer));
}

}  // namespace

// The callbacks keep a plain pointer to the scope, so the scope has to outlive the returned env
// and any screen holding it.
ProductFileEnv productFileEnv(AppScope& scope) {
  AppScope* sp = &scope;
  CatalogServices& services = catalogServices(scope);
  CloudGate gate;
  gate.isConnected = [sp] { return sp->networkMonitor().isConnected(); };
  // A non-owning pointer: the catalog services keep the queue and must live as long as the
  // importer.
  gate.queue = services.queue.get();
  ProductFileEnv env;
  // The import keeps the catalog's search index current with its rows.
  auto importLocal = std::make_shared<ProductLocalDataSource>(scope.database());
  if (services.products) importLocal->useSearchIndex(services.products->local().searchIndex());
  env.importer = std::make_shared<ProductImportService>(
      scope.database(), gate, importLocal, std::make_shared<StockMovementLocalDataSource>(scope.database()),
      [](const QString& key) { return translate(key); });
  env.reads = scope.readWorker();
  // User, role and services are looked up at each call and not stored, so a change of session
  // after the env was built is seen.
  env.ownerId = [sp] { return currentUserId(*sp); };
  env.isOwner = [sp] { return sp->session().state().isOwner(); };
  env.refreshProductDependents = [sp] {
    auto& s = catalogServices(*sp);
    if (s.refreshProductDependents) s.refreshProductDependents();
  };
  // Dialogs open in the user's documents, never the program's working folder.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  env.pickImportFile = [documents](ProductFileEnv::PathAnswer answer) {
    askPath(QFileDialog::AcceptOpen, QFileDialog::ExistingFile, translate(QStringLiteral("importProducts")), documents,
            QStringLiteral("Excel (*.xlsx *.xls)"), std::move(answer));
  };
  env.pickTemplateFolder = [documents](ProductFileEnv::PathAnswer answer) {
    askPath(QFileDialog::AcceptOpen, QFileDialog::Directory, translate(QStringLiteral("selectFolderToSaveTemplate")),
            documents, QString(), std::move(answer));
  };
  // AnyFile lets the person enter a name that does not exist yet; the suggested name is joined to
  // the documents folder as the starting selection.
  env.pickExportPath = [documents](const QString& name, ProductFileEnv::PathAnswer answer) {
    askPath(QFileDialog::AcceptSave, QFileDialog::AnyFile, translate(QStringLiteral("saveProductsFile")),
            documents + QLatin1Char('/') + name, QStringLiteral("Excel (*.xlsx)"), std::move(answer));
  };
  env.showMessage = [](const QString& title, const QString& text, std::function<void()> closed) {
    AppDialogOptions o;
    o.title = title;
    o.message = text;
    o.firstLabel = translate(QStringLiteral("close"));
    AppDialog* dialog = openAppDialog(o);
    // Hooked to finished, which QDialog emits on acceptance and rejection alike, so dismissing the
    // message also continues the chain, as planned() relies on.
    if (closed) QObject::connect(dialog, &QDialog::finished, dialog, [closed] { closed(); });
  };
  env.confirm = [](const QString& title, const QString& text, std::function<void(bool)> answer) {
    AppDialogOptions o;
    o.title = title;
    o.message = text;
    o.firstLabel = translate(QStringLiteral("cancel"));
    o.secondLabel = translate(QStringLiteral("confirm"));
    o.secondAction = [](AppDialog* d) { d->closeWith(true); };
    AppDialog* dialog = openAppDialog(o);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer] {
      // Only the confirm action stores true; a dialog ended without a value reads as false and so
      // counts as no.
      if (answer) answer(dialog->value().toBool());
    });
  };
  env.priceGuard = [](const QList<PriceIssue>& issues, bool canConfirm, std::function<void(bool)> answer) {
    askPriceGuard(feedbackRoot(), issues, canConfirm, std::move(answer));
  };
  env.info = [](const QString& m) { showInfoSnackBar(m); };
  env.error = [](const QString& m) { showErrorSnackBar(m); };
  env.openProgress = [](const QString& title, std::function<void()> onCancel) {
    // The handle's functions hold a QPointer, so a late progress report or a second close after
    // the dialog is gone does nothing.
    QPointer<ProgressDialog> dialog = openProgressDialog();
    dialog->setTitle(title);
    // The dialog takes over onCancel, which is why closing it can release the callback that is
    // running. Without onCancel no Cancel action is set.
    if (onCancel) dialog->setCancelAction(translate(QStringLiteral("cancel")), std::move(onCancel));
    ProgressHandle handle;
    handle.update = [dialog](qint64 done, qint64 total) {
      if (dialog) dialog->setProgress(done, total);
    };
    handle.close = [dialog] {
      if (dialog) dialog->finish();
    };
    return handle;
  };
  return env;
}

void registerProductFileScreen(AppComposition& composition) {
  composition.screens().registerScreen(QStringLiteral("/account/product-file-management"),
                                       [](const RouteContext& c) -> QWidget* {
                                         // A fresh env is built for each screen opened, and only
                                         // the back action is added here, so belowTiles stays
                                         // unset and no extra section appears.
                                         ProductFileEnv env = productFileEnv(*c.scope);
                                         env.back = routerBackAction(c.router, QStringLiteral("/account"));
                                         return new ProductFileManagementScreen(std::move(env));
                                       });
}

}  // namespace pos
