#pragma once
// The catalog's app-wide objects (repositories, the category and product
// lists, the grid/list choice, the camera source) and what its screens need
// of the rest of the program, gathered in CatalogScreenEnv: navigation,
// messages, dialogs, permission checks, label printing. The app scope fills
// the env; tests give their own. UI thread only.
//
//   registerCatalogScreens(composition);   // once, before the router shows a catalog page

#include <QDate>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/price_guard.h"
#include "catalog/screens/barcode_source.h"
#include "data/entities/local_permission.h"
#include "data/entities/product.h"
#include "users/session_state.h"

namespace pos {

class AppComposition;
class AppScope;
class CategoryListNotifier;
class CategoryRepositoryImpl;
class ImageStore;
class ProductListNotifier;
class ProductRepositoryImpl;
class ProductsGridViewNotifier;
class QueuedActionRepositoryImpl;
class ReadWorker;

struct CatalogServices {
  // The scope's one offline queue (cloud/wiring/cloud_wiring.h), shared, not
  // owned; null without a cloud.
  std::shared_ptr<QueuedActionRepositoryImpl> queue;
  std::shared_ptr<ProductRepositoryImpl> products;
  std::shared_ptr<CategoryRepositoryImpl> categories;
  std::unique_ptr<CategoryListNotifier> categoryList;
  std::unique_ptr<ProductListNotifier> productList;
  std::unique_ptr<ProductsGridViewNotifier> gridView;
  BarcodeSourceFactory barcodeSources;
  // Set by the sales piece: open carts and wholesale invoices re-read their
  // products after a product update.
  std::function<void()> refreshProductDependents;
  // Set by the printing piece: sends one label job to the chosen printer.
  std::function<void(const QByteArray& bytes, std::function<void(bool ok, QString error)> done)> sendLabel;

  CatalogServices();
  ~CatalogServices();
};

// Made on first use and kept by the scope.
CatalogServices& catalogServices(AppScope& scope);

// The product whose labels are asked for.
struct ProductLabelRequest {
  QString barcode;
  QString barcode2;
  QString name;
  qint64 price = 0;
  qint64 stock = 0;
};

// What the catalog's screens reach in subsystems above it, filled by the
// composition root (composition.options<CatalogPorts>()); empty: not offered.
struct CatalogPorts {
  // Opens the label sheet of the product (documents).
  std::function<void(AppScope& scope, const ProductLabelRequest& request)> printLabels;
};

struct ConfirmRequest {
  QString title;
  QString message;
  QString cancelLabel;
  QString confirmLabel;
  bool destructive = false;
};

struct NewCategoryInput {
  QString name;
  qint64 color = 0;
};

struct CatalogScreenEnv {
  std::shared_ptr<ProductRepositoryImpl> products;
  std::shared_ptr<CategoryRepositoryImpl> categories;
  CategoryListNotifier* categoryList = nullptr;
  ProductListNotifier* productList = nullptr;
  ProductsGridViewNotifier* gridView = nullptr;
  BarcodeSourceFactory barcodeSources;
  // The scope's product pictures; null shows placeholders and refuses a picked picture.
  ImageStore* images = nullptr;
  // Long reads off the UI thread (the product picker's pages); null: read in place.
  std::shared_ptr<ReadWorker> reads;

  std::function<SessionState()> session;
  // Navigation: replace the stack, push on top, close the top page (with a result).
  std::function<void(const QString&)> go;
  std::function<void(const QString&)> push;
  std::function<void(const QVariant& result)> close;
  // Message bars and the error dialog; texts are already translated.
  std::function<void(const QString&)> info;
  std::function<void(const QString&)> error;
  std::function<void(const QString&)> errorDialog;
  // The questions open without waiting and answer when closed; a screen's
  // answer checks the screen is still there (it may close meanwhile).
  std::function<void(const ConfirmRequest&, std::function<void(bool yes)> answer)> confirm;
  std::function<void(std::function<void(std::optional<NewCategoryInput>)> answer)> askNewCategory;
  std::function<void(std::function<void(std::optional<QString> code)> answer)> askBarcode;
  // true: go on (no issue, or confirmed by someone allowed to).
  std::function<void(const QList<PriceIssue>&, std::function<void(bool goOn)> answer)> priceGuard;
  std::function<void(const QString& barcode, const QString& barcode2, const QString& name, qint64 price, qint64 stock)>
      printLabels;
  std::function<void(std::function<void(std::optional<QString> path)> answer)> pickImage;
  std::function<void(const QDate& initial, std::function<void(std::optional<QDate>)> answer)> pickDate;
  // Runs the work under the modal "Please wait" dialog.
  std::function<void(const std::function<void()>&)> withProgress;
  std::function<void()> refreshProductDependents;

  std::optional<QString> ownerId() const;
  SessionState currentSession() const { return session ? session() : SessionState::signedOut(); }
  bool hasPermission(LocalPermission p) const { return currentSession().hasPermission(p); }
  // The check with the "noPermission" message.
  bool requirePermission(LocalPermission p) const;
};

// The env of the running program over the scope's objects and the shell's
// router, message bar and dialogs.
CatalogScreenEnv catalogScreenEnv(AppScope& scope);

// Registers the pages: "/products" and its create, edit and detail children,
// "/product-barcode-scanner" and "/account/catalog-settings".
void registerCatalogScreens(AppComposition& composition);

}  // namespace pos
