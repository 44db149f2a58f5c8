#pragma once
// The product search-and-pick panel that the sale screen, the wholesale
// screen, the purchase cart and the picker sheet embed: a search field (F2
// is the host's, through focusSearch), category chips, and the paged product
// tiles. The host decides what a pick and a remove do and what each tile
// shows of its cart:
//
//   ProductPickerOptions o;
//   o.pick = [carts](const Product& p) { return addProductUnitToCart(p); };
//   o.removeOne = [carts](const Product& p) { removeOneFromActiveCart(*p.id); };
//   o.describe = [carts](ProductPickerTileData& tile) { tile.inCart = ...; };
//   o.scanAction = [screen] { screen->scanBarcode(); };
//   auto* panel = new ProductPickerPanel(catalogScreenEnv(scope), o, parent);
//   // when the carts change: panel->redrawTiles();

#include <QColor>
#include <QFrame>
#include <QMultiHash>
#include <QSet>
#include <QPointer>
#include <QStaticText>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_picker_controller.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QAbstractButton;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace pos {

class ChipButton;

// What one tile shows.
struct ProductPickerTileData {
  QString key;  // "picker-" + id
  Product product;
  qint64 inCart = 0;
  std::optional<QString> inCartText;  // "×" + inCart
  qint64 inOtherCarts = 0;
  qint64 price = 0;
  std::optional<QString> packText;
  std::optional<QColor> categoryColour;
  bool purchase = false;
  bool operator==(const ProductPickerTileData&) const = default;
};

struct ProductPickerOptions {
  bool wholesale = false;
  bool purchase = false;  // wins over wholesale
  std::function<void()> scanAction;
  // True when the product was added (the search field is then emptied).
  std::function<bool(const Product&)> pick;
  // Enter with a code: the host looks it up in the order of its own scans and
  // answers true when a unit was added at once (the field is then emptied),
  // false when the product was found but not added yet, none when no product
  // has the code (the text is then searched as a name). False from the call:
  // the host cannot look it up, the panel does it in place. Empty: in place.
  std::function<bool(const QString& code, std::function<void(std::optional<bool> added)> done)> submitCode;
  std::function<void(const Product&)> removeOne;
  // Fills the cart figures, price and pack text of a tile; the panel has set
  // key, product, category colour, purchase flag and the default price.
  std::function<void(ProductPickerTileData&)> describe;
  // Purchase mode: the supplier of the purchase cart and its products.
  SupplierProductsFetch supplierProducts;
  std::function<std::optional<QString>()> cartSupplierName;
};

// The default figures of a tile: price by mode (sale: price; wholesale: the
// retail price x pack; purchase: purchase price x pack) and the pack text.
void defaultPickerTileData(ProductPickerTileData& tile, bool wholesale, bool purchase);
// The unit's translation (trimmed, lower-cased key), or that of the default key.
QString translateUnitName(const QString& unit, const QString& defaultKey);

// One product of the picker, painted with its card: a page of a year's
// catalogue opens within a frame because a tile is one plain widget, not a
// frame with a layout of labels whose wrapped text every layout pass
// measures again. Only a tile of a product in the cart has a child, its
// remove button.
class ProductPickerTile : public QWidget {
  Q_OBJECT
 public:
  ProductPickerTile(const ProductPickerTileData& data, bool canRemove, QWidget* parent = nullptr);
  const ProductPickerTileData& data() const { return data_; }
  // Shows another product or other figures in the same tile: a list
  // replaced keeps its tiles, polished once, instead of making new ones.
  void setData(const ProductPickerTileData& data, bool canRemove);
  QAbstractButton* removeButton() const { return remove_; }
  // The texts painted: the name, the line below it (pack, stock, other
  // carts), the price and the cart's badge (empty when none).
  QString nameText() const { return name_; }
  QString detailText() const { return detail_; }
  QString priceText() const { return price_; }
  QString inCartText() const { return data_.inCartText.value_or(QString()); }
  // Where the name, the detail line, the price and the cart's badge are
  // painted, in the tile's own coordinates (an empty badge when none).
  QRect nameArea() const { return placed(partsAt(width()).name); }
  QRect detailArea() const { return placed(partsAt(width()).detail); }
  QRect priceArea() const { return placed(partsAt(width()).price); }
  QRect inCartArea() const { return placed(partsAt(width()).badge); }
  // The height the name takes at the tile's width (several lines when long).
  int nameHeight() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  void picked(const pos::Product& product);
  void removed(const pos::Product& product);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void takeData(const ProductPickerTileData& data, bool canRemove);
  struct Parts {
    QRect stripe, name, detail, price, badge;
  };
  // Where each part goes at this width, left to right (mirrored when painted
  // right to left).
  Parts partsAt(int width) const;
  QRect placed(const QRect& r) const;
  int trailingWidth() const;
  void fontsChanged();
  // The texts laid out again with the fonts held.
  void textsChanged();
  // Places a text laid out once at `r`, as drawText would with `align`.
  void drawPrepared(QPainter& p, const QStaticText& text, const QRectF& r, Qt::Alignment align) const;

  ProductPickerTileData data_;
  QString name_, detail_, price_;
  QFont nameFont_, detailFont_, priceFont_, badgeFont_;
  int nameLine_ = 0, nameAdvance_ = 0, detailLine_ = 0, priceWidth_ = 0, badgeWidth_ = 0, badgeHeight_ = 0;
  QAbstractButton* remove_ = nullptr;
  bool pressed_ = false;
  // The texts laid out once with their fonts: a tile drawn again (a window
  // exposed, the till redrawn after a scan) only places their glyphs, and the
  // advances measured come from the same layout.
  QStaticText nameStatic_, priceStatic_, badgeStatic_;
  mutable QStaticText detailStatic_;
  mutable int detailWidth_ = -1;
  QColor cardBorder_;
  mutable int hfwWidth_ = -1;
  mutable int hfwHeight_ = 0;
  mutable int minWidth_ = -1;
  mutable int minHeight_ = 0;
  bool fontsReady_ = false;
};

class ProductPickerPanel : public QWidget {
  Q_OBJECT
 public:
  // A turn of the loop makes tiles for this long at most once the view is
  // full (at least one tile a turn).
  static constexpr qint64 kTileBudgetNs = 4'000'000;
  ProductPickerPanel(CatalogScreenEnv env, ProductPickerOptions options, QWidget* parent = nullptr);
  ~ProductPickerPanel() override;

  ProductPickerController& controller() { return *controller_; }
  QLineEdit* searchField() const { return field_; }
  void focusSearch();
  void clearSearch();
  // Enter in the search field.
  void submitSearch();
  // Picks through the host; true when added.
  bool pickProduct(const Product& product);
  // The host's carts changed: the tiles show the new figures.
  void redrawTiles();
  QList<ProductPickerTile*> tiles() const;
  QList<ChipButton*> chips() const { return chips_; }
  QScrollArea* listArea() const { return scroll_; }
  // Tests: another share of a turn for making tiles (0: the view's tiles,
  // then one a turn).
  void setTileBudgetNs(qint64 ns) { tileBudgetNs_ = ns; }
  QLabel* messageLabel() const { return message_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The first page, or a refresh of what is held: at once when shown, else
  // when the panel is shown next.
  void loadWhenShown();
  ProductPickerTile* makeTile(const ProductPickerTileData& data);
  void render();
  void renderChips();
  void renderTiles(bool force);
  void appendTiles(const QList<Product>& visible);
  // The next tiles in a later turn of the loop.
  void queueMoreTiles();
  // Keeps the list's height for its tiles and `toCome` more of the same height.
  void holdListHeight(int toCome);
  // A spare tile of the same product and figures, out of the spares.
  ProductPickerTile* takeSpare(const ProductPickerTileData& want);
  // A spare tile that no product of `wanted` keys can take as it is (the
  // same product with other figures first), given `want` to show; null when none.
  ProductPickerTile* reuseSpare(const ProductPickerTileData& want, const QSet<QString>& wanted);
  // Deletes the spares that none of `still` can take.
  void dropSpares(const QList<Product>& still);
  int tileWidth() const;
  void checkFill();
  // Made when first shown.
  void showProgress(bool shown);
  void showFooter(bool shown);
  void showRetry(bool shown);
  ProductPickerTileData tileFor(const Product& product) const;

  CatalogScreenEnv env_;
  ProductPickerOptions options_;
  std::unique_ptr<ProductPickerController> controller_;
  QLineEdit* field_ = nullptr;
  QWidget* chipStrip_ = nullptr;
  QHBoxLayout* chipRow_ = nullptr;
  QList<ChipButton*> chips_;
  std::optional<QStringList> chipsShown_;
  QProgressBar* progress_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* box_ = nullptr;
  QVBoxLayout* boxLayout_ = nullptr;
  QWidget* footer_ = nullptr;
  QLabel* message_ = nullptr;
  QAbstractButton* retry_ = nullptr;
  QList<QPointer<ProductPickerTile>> tiles_;
  // Tiles of a list replaced whose product comes later in the new list,
  // hidden until their turn comes.
  QMultiHash<QString, QPointer<ProductPickerTile>> spare_;
  // Spares whose product the list being made does not have, in the order
  // they were shown: given to other products before a tile is made.
  QList<QPointer<ProductPickerTile>> reusable_;
  qint64 tileBudgetNs_ = kTileBudgetNs;
  QList<Product> shown_;
  std::optional<QList<Product>> seenList_;
  bool loadOnShow_ = false;
  bool redrawOnShow_ = false;
  bool wasLoading_ = false;
  bool appendQueued_ = false;
  int lastValue_ = 0;
};

}  // namespace pos
