#pragma once
// "/account/product-file-management": import products from a spreadsheet,
// write the import template, export the catalogue. The dialogs go through
// ProductFileEnv so tests can answer them. Import and export run off the UI
// thread (ProductImportJob, a read job) under a progress bar with Cancel.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/spreadsheet/product_import_job.h"
#include "catalog/spreadsheet/product_import_service.h"

class QLabel;
class QPushButton;

namespace pos {

class AppComposition;
class AppScope;
class ReadWorker;
class GetProductsUseCase;
struct ProductExportFile;

// An open progress bar; close() ends it.
struct ProgressHandle {
  std::function<void(qint64 done, qint64 total)> update;
  std::function<void()> close;
};

struct ProductFileEnv {
  std::shared_ptr<ProductImportService> importer;
  // Builds the export file (product_export.h) as a read job.
  std::shared_ptr<ReadWorker> reads;
  std::function<std::optional<QString>()> ownerId;
  std::function<bool()> isOwner;
  std::function<void()> refreshProductDependents;
  // File dialogs, answering when closed: the path, none when cancelled.
  using PathAnswer = std::function<void(std::optional<QString> path)>;
  std::function<void(PathAnswer)> pickImportFile;
  std::function<void(PathAnswer)> pickTemplateFolder;
  std::function<void(const QString& suggestedName, PathAnswer)> pickExportPath;
  // Dialogs and bars; texts already translated. The dialogs open without
  // waiting; closed and answer run when the person closes them.
  std::function<void(const QString& title, const QString& text, std::function<void()> closed)> showMessage;
  std::function<void(const QString& title, const QString& text, std::function<void(bool yes)> answer)> confirm;
  std::function<void(const QList<PriceIssue>& issues, bool canConfirm, std::function<void(bool goOn)> answer)>
      priceGuard;
  std::function<void(const QString&)> info;
  std::function<void(const QString&)> error;
  // Opens a progress bar (with Cancel calling onCancel when set); never waits.
  std::function<ProgressHandle(const QString& title, std::function<void()> onCancel)> openProgress;
  // The back arrow's action; none: no arrow.
  std::function<void()> back;
  // A section shown below the tiles (the store data tools); none: nothing.
  std::function<QWidget*(QWidget* parent)> belowTiles;
};

// The env of the running program.
ProductFileEnv productFileEnv(AppScope& scope);

class ProductFileManagementScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ProductFileManagementScreen(ProductFileEnv env, QWidget* parent = nullptr);
  // An import still writing is rolled back.
  ~ProductFileManagementScreen() override;

  void importProducts();
  void createTemplate();
  void exportProducts();

  QPushButton* importButton() const { return import_; }
  QPushButton* templateButton() const { return template_; }
  QPushButton* exportButton() const { return export_; }
  // True while an import or export is under way.
  bool isBusy() const;

 private:
  void planned(const Result<ProductImportPlan>& plan, bool signedIn);
  void checkImportPrices(std::shared_ptr<ProductImportPlan> plan, bool owner);
  void confirmImport(std::shared_ptr<ProductImportPlan> plan, bool owner);
  void readImportFile(const QString& path);
  void writeExport(const ProductExportFile& file);
  void imported(const ImportSummary& summary, bool cancelled);
  void closeProgress();

  ProductFileEnv env_;
  std::unique_ptr<ProductImportJob> job_;
  ProgressHandle progress_;
  bool exporting_ = false;
  QPushButton* import_ = nullptr;
  QPushButton* template_ = nullptr;
  QPushButton* export_ = nullptr;
};

void registerProductFileScreen(AppComposition& composition);

}  // namespace pos
