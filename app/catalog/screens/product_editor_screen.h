#pragma once
// The page on which a product is created ("/products/product-create",
// optionally with ?barcode=) or edited ("/products/product-edit/:id"): a form
// over ProductFormNotifier with the price guard on saving, live price
// warnings, store barcodes, the picture tile and the unsaved-changes guard.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "catalog/screens/catalog_scope.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QAbstractButton;
class QScrollArea;
class QStackedWidget;

namespace pos {

class AppTextField;
class ProductFormNotifier;
class ProductImageView;
class ReadOnlyValueField;
class SectionCard;
struct RouteContext;

class ProductEditorScreen : public QWidget {
  Q_OBJECT
 public:
  ProductEditorScreen(CatalogScreenEnv env, std::optional<qint64> productId,
                      std::optional<QString> openingBarcode = std::nullopt, QWidget* parent = nullptr);
  ~ProductEditorScreen() override;

  // The product id of an edit route; throws "Required productId is not provided!".
  static qint64 productIdOf(const RouteContext& ctx);

  bool hasEditedItem() const { return productId_.has_value(); }
  bool isDirty() const { return dirty_; }
  bool isSaving() const { return saving_; }
  int formVersion() const { return formVersion_; }
  ProductFormNotifier& form() const { return *form_; }

  void loadForm();
  void save(bool addAnother = false, bool printLabels = false);
  // Escape, "cancel" and the back button: asks first when there are unsaved changes.
  void leaveEditor();
  void deleteProduct();
  void generateBarcode();

  // Named parts, for the tests and the grabs.
  AppTextField* nameField() const { return name_; }
  AppTextField* barcodeField() const { return barcode_; }
  AppTextField* barcode2Field() const { return barcode2_; }
  AppTextField* priceField() const { return price_; }
  AppTextField* purchaseField() const { return purchase_; }
  AppTextField* semiField() const { return semi_; }
  AppTextField* wholesaleField() const { return wholesale_; }
  AppTextField* packPriceField() const { return packPrice_; }
  AppTextField* quantityField() const { return quantity_; }
  ReadOnlyValueField* stockField() const { return stock_; }
  AppTextField* alertField() const { return alert_; }
  AppTextField* expiryField() const { return expiry_; }
  QPlainTextEdit* descriptionField() const { return description_; }
  QComboBox* categoryBox() const { return category_; }
  QComboBox* retailUnitBox() const { return retailUnit_; }
  QComboBox* wholesaleUnitBox() const { return wholesaleUnit_; }
  QAbstractButton* saveButton() const { return saveTop_; }
  QAbstractButton* saveAndAddButton() const { return saveAnother_; }
  QAbstractButton* saveAndPrintButton() const { return savePrint_; }
  QAbstractButton* deleteButton() const { return delete_; }
  QAbstractButton* cancelButton() const { return cancel_; }
  QLabel* missingLabel() const { return missing_; }
  QLabel* belowCostWarning() const { return belowCost_; }
  QLabel* levelWarning() const { return levelWarning_; }
  std::optional<QString> loadError() const { return loadError_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildForm();
  // The form's parts, built once by buildForm().
  SectionCard* buildIdentityCard(QWidget* formBox);
  SectionCard* buildPricesCard(QWidget* formBox);
  void connectPriceFields();
  void buildBottomBar();
  void fillFields();
  void refreshFromState();
  void refreshCategories();
  void markFormDirty();
  void closeEditor();
  void saveChecked(bool addAnother, bool printLabels);
  void deleteConfirmed();
  void addCategory();
  void createCategory(const NewCategoryInput& input);
  void scanInto(AppTextField* field, bool second);
  void pickImage();
  void pickExpiry();
  void resetFieldsForNext();
  void showStock(const QString& text);
  void applyWidth(int width);
  bool alive() const { return !closing_; }

  CatalogScreenEnv env_;
  std::optional<qint64> productId_;
  std::optional<QString> openingBarcode_;
  std::unique_ptr<ProductFormNotifier> form_;
  bool dirty_ = false;
  bool saving_ = false;
  bool generating_ = false;
  bool closing_ = false;
  int formVersion_ = 0;
  std::optional<QString> loadError_;
  QString retailKey_ = QStringLiteral("piece");
  QString wholesaleKey_ = QStringLiteral("carton");

  QStackedWidget* stack_ = nullptr;
  QWidget* waitView_ = nullptr;
  QWidget* errorHolder_ = nullptr;
  QScrollArea* formScroll_ = nullptr;
  QBoxLayout* cards_ = nullptr;
  QWidget* bottomBar_ = nullptr;
  QLabel* title_ = nullptr;
  QAbstractButton* saveTop_ = nullptr;
  ProductImageView* image_ = nullptr;
  QAbstractButton* removeImage_ = nullptr;
  AppTextField* name_ = nullptr;
  QComboBox* category_ = nullptr;
  AppTextField* barcode_ = nullptr;
  QAbstractButton* generate_ = nullptr;
  AppTextField* barcode2_ = nullptr;
  QAbstractButton* savePrint_ = nullptr;
  AppTextField* purchase_ = nullptr;
  AppTextField* price_ = nullptr;
  QLabel* belowCost_ = nullptr;
  QComboBox* retailUnit_ = nullptr;
  QComboBox* wholesaleUnit_ = nullptr;
  AppTextField* quantity_ = nullptr;
  AppTextField* semi_ = nullptr;
  AppTextField* wholesale_ = nullptr;
  AppTextField* packPrice_ = nullptr;
  QLabel* levelWarning_ = nullptr;
  // Shown, never typed in: stock moves only with purchases, sales and counts, so
  // the value is not drawn as an input that would swallow what a person types.
  ReadOnlyValueField* stock_ = nullptr;
  AppTextField* alert_ = nullptr;
  AppTextField* expiry_ = nullptr;
  QAbstractButton* clearExpiry_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QLabel* missing_ = nullptr;
  QAbstractButton* delete_ = nullptr;
  QAbstractButton* cancel_ = nullptr;
  QAbstractButton* saveAnother_ = nullptr;
};

}  // namespace pos
