#pragma once
// The products page ("/products"): search, category chips with the
// add-category control, a paged list or grid of the store's products (30 a
// page, the next page near the end), and the barcode and add-product buttons.
// The list's rows are painted (no widgets per product); the grid's cards are
// widgets.

#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include "catalog/screens/catalog_scope.h"
#include "data/entities/category.h"

class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QAbstractButton;
class QAbstractScrollArea;
class QMenu;
class QPainter;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace pos {

class ChipButton;
class AppTextField;
class ImageStore;
class PaintedList;
struct PaintedRowState;

// A product as a grid card: the picture on top, name, price and stock.
class ProductGridTile : public QFrame {
  Q_OBJECT
 public:
  ProductGridTile(const Product& product, ImageStore* images, QWidget* parent = nullptr);
  const Product& product() const { return product_; }
  QToolButton* menuButton() const { return menu_; }
  static constexpr int kWidth = 200;

 signals:
  void opened(const pos::Product& product);
  void editRequested(const pos::Product& product);
  void printRequested(const pos::Product& product);
  void deleteRequested(const pos::Product& product);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Product product_;
  QToolButton* menu_ = nullptr;
};

class ProductsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ProductsScreen(CatalogScreenEnv env, QWidget* parent = nullptr);
  ~ProductsScreen() override;

  static constexpr int kSearchDelayMs = 400;
  static constexpr int kProgressDelayMs = 300;

  // The actions of the page (also reached through its controls).
  void search(const QString& text);
  void scanOrEnterBarcode();
  void addCategory();
  void openProduct(const Product& product);
  void editProduct(const Product& product);
  void printLabels(const Product& product);
  void deleteProduct(const Product& product);

  AppTextField* searchField() const { return search_; }
  // What scrolls the products: the list's rows or the grid's cards.
  QAbstractScrollArea* listArea() const;
  PaintedList* rowList() const { return list_; }
  QAbstractButton* gridToggle() const { return gridButton_; }
  QAbstractButton* listToggle() const { return listButton_; }
  QAbstractButton* addCategoryButton() const { return addCategory_; }
  QAbstractButton* addProductButton() const { return addProduct_; }
  QAbstractButton* barcodeButton() const { return barcode_; }
  QList<ChipButton*> chips() const { return chips_; }
  // The grid's cards shown, in order ("grid-<id>" object names); none in the list.
  QList<QWidget*> tiles() const;
  // The products shown, as rows of the list or cards of the grid.
  int shownCount() const;
  // Where a row of the list draws its stock badge and its ⋮ button, in the
  // list's viewport; empty for a row not laid out.
  QRect badgeRect(int row) const;
  QRect actionsRect(int row) const;
  // The ⋮ menu of the list's rows (edit, print labels, delete), opened for a row.
  QMenu* actionsMenu();
  void openActions(int row);
  QWidget* emptyView() const;
  bool isGrid() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A list row's parts in reading order, from the card's leading top corner.
  struct RowParts {
    bool wide = true;
    int height = 0;  // the card's
    QRect picture, name, subtitle, price, badge, actions;
    QString nameText, subtitleText, priceText, badgeText;
    int nameFlags = 0;
  };
  RowParts rowParts(const Product& product, int width, const QFont& font, Qt::LayoutDirection direction) const;
  // A row's parts at a width, kept until the rows, the width or the font change.
  const RowParts& partsOf(int row, int width, const QFont& font, Qt::LayoutDirection direction) const;
  int rowHeight(const QFont& font, int width, int row) const;
  void paintRow(QPainter& painter, const PaintedRowState& state, int row);
  QStringList rowTexts(int row, int width) const;
  QRect cardRect(int row) const;
  QRect partRect(int row, QRect RowParts::*part) const;
  QImage pictureOf(const QString& reference);
  void renderRows();
  bool footerShown() const;
  void openScannedCode(const QString& code);
  void createCategory(const NewCategoryInput& input);
  void deleteConfirmed(qint64 productId);
  void render();
  bool canManageProducts() const;
  void renderChips();
  void renderTiles();
  void layoutGrid();
  void placeFloating();
  void checkFill();
  QWidget* makeTile(const Product& product);
  void scrollToTop();
  void ensureGridArea();

  CatalogScreenEnv env_;
  AppTextField* search_ = nullptr;
  QTimer searchTimer_;
  QTimer progressDelay_;
  QAbstractButton* gridButton_ = nullptr;
  QAbstractButton* listButton_ = nullptr;
  QHBoxLayout* chipRow_ = nullptr;
  QScrollArea* chipScroll_ = nullptr;
  QList<ChipButton*> chips_;
  std::optional<std::pair<QList<Category>, std::optional<qint64>>> chipsFor_;  // what the chips show
  QAbstractButton* addCategory_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* wait_ = nullptr;
  QWidget* emptyHolder_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* tilesBox_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QGridLayout* gridLayout_ = nullptr;
  QWidget* footer_ = nullptr;
  bool filled_ = false;  // chips and rows made (at the first show)
  PaintedList* list_ = nullptr;
  QList<Product> rows_;
  mutable QList<std::optional<RowParts>> parts_;
  mutable int partsWidth_ = -1;
  mutable Qt::LayoutDirection partsDirection_ = Qt::LeftToRight;
  mutable QFont partsFont_;
  bool footerRow_ = false;
  QHash<QString, QImage> pictures_;
  QSet<QString> reading_;  // pictures being read off the UI thread
  // Cards and pictures drawn once for each size.
  QHash<QString, QPixmap> drawn_;
  QMenu* actions_ = nullptr;
  QIcon dots_;  // the ⋮ of the rows
  std::optional<Product> actionsFor_;
  QList<QWidget*> tiles_;
  QList<Product> shown_;
  bool shownGrid_ = false;
  int gridColumns_ = 0;
  QWidget* floating_ = nullptr;
  QAbstractButton* barcode_ = nullptr;
  QAbstractButton* addProduct_ = nullptr;
  QString emptyKind_;
};

}  // namespace pos
