#include "catalog/screens/products_screen.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "catalog/category_list_notifier.h"
#include "catalog/product_repository.h"
#include "catalog/screens/catalog_texts.h"
#include "catalog/screens/product_image_view.h"
#include "catalog/screens/product_list_notifier.h"
#include "catalog/screens/product_stock_badge.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// Under the button, its trailing edge on the button's, then moved back inside
// the window (a tile at the window's edge would open it half outside).
QPoint menuPositionInWindow(QWidget* button, QMenu* menu) {
  const QSize size = menu->sizeHint();
  const bool rtl = button->layoutDirection() == Qt::RightToLeft;
  QPoint at = button->mapToGlobal(rtl ? button->rect().bottomLeft() : button->rect().bottomRight());
  if (!rtl) at.rx() -= size.width() - 1;
  QWidget* window = button->window();
  const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
  if (at.y() + size.height() > area.bottom()) at.setY(button->mapToGlobal(QPoint(0, 0)).y() - size.height());
  at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - size.width())));
  at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - size.height())));
  return at;
}

QToolButton* actionsMenu(QWidget* tile, const Product& product, QObject* receiver,
                         const std::function<void(int)>& run) {
  const ColorScheme& c = activeTheme().scheme;
  auto* b = new QToolButton(tile);
  b->setObjectName(QStringLiteral("actions"));
  b->setIcon(appIcon(icons::moreVert, c.onSurface, 20));
  b->setAutoRaise(true);
  b->setToolTip(translate(QStringLiteral("more")));
  b->setStyleSheet(QStringLiteral(
      "QToolButton{border:none;background:transparent;}QToolButton::menu-indicator{image:none;width:0;}"));
  auto* menu = new QMenu(b);
  QAction* edit = menu->addAction(appIcon(icons::edit, c.onSurface, 18), translate("editProduct"));
  QAction* print = menu->addAction(appIcon(icons::print, c.onSurface, 18), translate("printLabels"));
  QAction* del = menu->addAction(appIcon(icons::deleteIcon, c.error, 18), translate("deleteProduct"));
  edit->setObjectName(QStringLiteral("editProduct"));
  print->setObjectName(QStringLiteral("printLabels"));
  del->setObjectName(QStringLiteral("deleteProduct"));
  QObject::connect(edit, &QAction::triggered, receiver, [run] { run(0); });
  QObject::connect(print, &QAction::triggered, receiver, [run] { run(1); });
  QObject::connect(del, &QAction::triggered, receiver, [run] { run(2); });
  // Opened by hand rather than by the button, so it always lies inside the window.
  QObject::connect(b, &QToolButton::clicked, menu, [b, menu] { menu->popup(menuPositionInWindow(b, menu)); });
  Q_UNUSED(product);
  return b;
}

QLabel* priceLabel(qint64 price, QWidget* parent) {
  auto* l = makeLabel(formatMoney(price), FontSize::emphasis, QFont::Bold, QColor(), parent);
  QFont f = l->font();
  f.setWeight(QFont::ExtraBold);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color:%1;").arg(activeTheme().scheme.primary.name()));
  return l;
}

QWidget* pictureBox(ImageStore* images, const Product& p, int size, QWidget* parent) {
  auto* img = new ProductImageView(images, p.imageUrl, true, ImageFit::cover, false, size / 2, parent);
  img->setFixedSize(size, size);
  if (p.stock <= 0) img->setOpacity(0.45);
  return img;
}

QLabel* nameLabel(const Product& p, int lines, QWidget* parent) {
  auto* l = makeLabel(productNameText(p), FontSize::body, QFont::Bold, QColor(), parent);
  l->setObjectName(QStringLiteral("name"));
  l->setWordWrap(lines > 1);
  if (lines > 1) l->setMaximumHeight(l->fontMetrics().lineSpacing() * lines + 2);
  return l;
}

void applyCardStyle(QFrame* f) {
  f->setProperty("role", QStringLiteral("card"));
  f->setCursor(Qt::PointingHandCursor);
}

// A horizontal strip that also scrolls with an ordinary mouse wheel.
class WheelStrip : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void wheelEvent(QWheelEvent* e) override {
    QScrollBar* bar = horizontalScrollBar();
    if (bar->maximum() <= 0) {
      e->ignore();
      return;
    }
    const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
    bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
    e->accept();
  }
};

QWidget* emptyStateView(const QString& detail, const QString& actionLabel, std::function<void()> action,
                        QWidget* parent) {
  const ColorScheme& c = activeTheme().scheme;
  auto* w = new QWidget(parent);
  w->setObjectName(QStringLiteral("emptyState"));
  auto* v = new QVBoxLayout(w);
  v->addStretch(1);
  v->addWidget(iconLabel(0xe871, 80, c.onSurfaceVariant, w), 0, Qt::AlignHCenter);
  auto* m = makeLabel(translate(QStringLiteral("nothingToShow")), FontSize::subtitle, QFont::Bold, QColor(), w);
  m->setAlignment(Qt::AlignCenter);
  v->addWidget(m);
  if (!detail.isEmpty()) {
    auto* d = roleLabel(detail, QStringLiteral("muted"), w);
    d->setObjectName(QStringLiteral("detail"));
    d->setAlignment(Qt::AlignCenter);
    v->addWidget(d);
  }
  if (!actionLabel.isEmpty() && action) {
    auto* b = filledButton(actionLabel, icons::add, ButtonSize::compact, w);
    b->setObjectName(QStringLiteral("emptyAction"));
    QObject::connect(b, &QPushButton::clicked, w, [action] { action(); });
    v->addWidget(b, 0, Qt::AlignHCenter);
  }
  v->addStretch(1);
  return w;
}

}  // namespace

// ---- ProductListTile ----

ProductListTile::ProductListTile(const Product& product, ImageStore* images, QWidget* parent)
    : QFrame(parent), product_(product), images_(images) {
  applyCardStyle(this);
  setObjectName(QStringLiteral("list-%1").arg(product.id.value_or(0)));
  build(true);
}

void ProductListTile::build(bool wide) {
  if (built_ && wide == wide_) return;
  wide_ = wide;
  built_ = true;
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  delete layout();
  auto run = [this](int action) {
    if (action == 0)
      emit editRequested(product_);
    else if (action == 1)
      emit printRequested(product_);
    else
      emit deleteRequested(product_);
  };
  const QString capital = translate("capital") + QLatin1Char(' ') + formatMoney(productCapital(product_));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(10, 8, 6, 8);
  h->setSpacing(12);
  if (wide) {
    h->addWidget(pictureBox(images_, product_, 52, this));
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(nameLabel(product_, 1, this));
    QStringList parts;
    if (!product_.barcode.isEmpty()) parts << product_.barcode;
    parts << capital;
    auto* sub = roleLabel(parts.join(QStringLiteral(" • ")), QStringLiteral("muted"), this);
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setWordWrap(false);
    col->addWidget(sub);
    h->addLayout(col, 1);
    auto* price = priceLabel(product_.price, this);
    price->setFixedWidth(130);
    price->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    h->addWidget(price);
    auto* badgeBox = new QWidget(this);
    auto* bl = new QHBoxLayout(badgeBox);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addStretch(1);
    auto* badge = new ProductStockBadge(product_, false, badgeBox);
    bl->addWidget(badge);
    badgeBox->setFixedWidth(std::max(110, badge->sizeHint().width()));
    h->addWidget(badgeBox);
    menu_ = actionsMenu(this, product_, this, run);
    h->addWidget(menu_);
    return;
  }
  h->addWidget(pictureBox(images_, product_, 64, this), 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(4);
  col->addWidget(nameLabel(product_, 2, this));
  auto* priceRow = new QHBoxLayout;
  priceRow->addWidget(priceLabel(product_.price, this));
  priceRow->addStretch(1);
  priceRow->addWidget(new ProductStockBadge(product_, false, this));
  col->addLayout(priceRow);
  auto* bottom = new QHBoxLayout;
  auto* sub = roleLabel(capital, QStringLiteral("muted"), this);
  sub->setObjectName(QStringLiteral("subtitle"));
  sub->setWordWrap(false);
  bottom->addWidget(sub, 1);
  menu_ = actionsMenu(this, product_, this, run);
  bottom->addWidget(menu_);
  col->addLayout(bottom);
  h->addLayout(col, 1);
}

void ProductListTile::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const bool wide = width() >= 620;
  if (wide != wide_)
    QMetaObject::invokeMethod(
        this, [this, wide] { build(wide); }, Qt::QueuedConnection);
}

void ProductListTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit opened(product_);
}

// ---- ProductGridTile ----

ProductGridTile::ProductGridTile(const Product& product, ImageStore* images, QWidget* parent)
    : QFrame(parent), product_(product) {
  applyCardStyle(this);
  setObjectName(QStringLiteral("grid-%1").arg(product.id.value_or(0)));
  setFixedWidth(kWidth);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 10);
  v->setSpacing(6);
  auto* img = new ProductImageView(images, product.imageUrl, true, ImageFit::cover, false, 48, this);
  img->setFixedSize(kWidth - 16, 140);
  if (product.stock <= 0) img->setOpacity(0.45);
  v->addWidget(img);
  auto* name = nameLabel(product, 2, this);
  name->setMinimumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
  name->setAlignment(Qt::AlignTop | Qt::AlignLeading);
  v->addWidget(name);
  auto* row = new QHBoxLayout;
  row->addWidget(priceLabel(product.price, this), 1);
  row->addWidget(new ProductStockBadge(product, false, this));
  v->addLayout(row);
  menu_ = actionsMenu(this, product, this, [this](int action) {
    if (action == 0)
      emit editRequested(product_);
    else if (action == 1)
      emit printRequested(product_);
    else
      emit deleteRequested(product_);
  });
  menu_->setParent(img);
  menu_->setStyleSheet(
      QStringLiteral("QToolButton{background:rgba(255,255,255,200);border-radius:15px;border:none;}"
                     "QToolButton::menu-indicator{image:none;width:0;}"));
  menu_->setFixedSize(30, 30);
  const bool rtl = QApplication::isRightToLeft();
  menu_->move(rtl ? 6 : img->width() - 36, 6);
}

void ProductGridTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit opened(product_);
}

// ---- ProductsScreen ----

ProductsScreen::ProductsScreen(CatalogScreenEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("page"));
  const ColorScheme& c = activeTheme().scheme;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(18, 12, 18, 0);
  page->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* title = roleLabel(translate("products"), QStringLiteral("heading"), this);
  title->setWordWrap(false);
  header->addWidget(title);
  search_ = new AppTextField(QString(), translate("searchProducts"), AppTextFieldType::search, this);
  header->addWidget(search_, 1);
  gridButton_ = iconButton(icons::gridView, translate("gridView"), activeTheme().scheme.primary, metrics::kIconMedium,
                           this, IconButtonShape::round);
  listButton_ = iconButton(icons::listView, translate("listView"), activeTheme().scheme.primary, metrics::kIconMedium,
                           this, IconButtonShape::round);
  gridButton_->setObjectName(QStringLiteral("gridToggle"));
  listButton_->setObjectName(QStringLiteral("listToggle"));
  gridButton_->setCheckable(true);
  listButton_->setCheckable(true);
  auto* toggle = new QFrame(this);
  toggle->setStyleSheet(
      QStringLiteral("QFrame{border:1px solid rgba(128,128,128,110);border-radius:20px;}"
                     "QPushButton:checked{background:rgba(37,99,235,60);}"));
  auto* th = new QHBoxLayout(toggle);
  th->setContentsMargins(2, 2, 2, 2);
  th->setSpacing(0);
  th->addWidget(gridButton_);
  th->addWidget(listButton_);
  header->addWidget(toggle);
  page->addLayout(header);

  auto* chipLine = new QHBoxLayout;
  chipScroll_ = new WheelStrip(this);
  chipScroll_->setFrameShape(QFrame::NoFrame);
  chipScroll_->setWidgetResizable(true);
  chipScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  chipScroll_->setFixedHeight(46);
  auto* chipBox = new QWidget;
  chipRow_ = new QHBoxLayout(chipBox);
  chipRow_->setContentsMargins(0, 2, 0, 2);
  chipRow_->setSpacing(8);
  chipScroll_->setWidget(chipBox);
  chipLine->addWidget(chipScroll_, 1);
  addCategory_ = outlinedButton(translate("addCategory"), icons::add, ButtonSize::compact, this);
  addCategory_->setObjectName(QStringLiteral("addCategory"));
  addCategory_->setToolTip(translate("addCategory"));
  chipLine->addWidget(addCategory_);
  page->addLayout(chipLine);

  progress_ = new QProgressBar(this);
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  progress_->hide();
  page->addWidget(progress_);

  body_ = new QStackedWidget(this);
  wait_ = pleaseWaitView(body_);
  emptyHolder_ = new QWidget(body_);
  new QVBoxLayout(emptyHolder_);
  scroll_ = new QScrollArea(body_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  tilesBox_ = new QWidget;
  listLayout_ = new QVBoxLayout(tilesBox_);
  listLayout_->setContentsMargins(0, 0, 4, 90);
  listLayout_->setSpacing(8);
  footer_ = pleaseWaitView(tilesBox_);
  footer_->setFixedHeight(60);
  footer_->hide();
  listLayout_->addWidget(footer_);
  listLayout_->addStretch(1);
  scroll_->setWidget(tilesBox_);
  body_->addWidget(wait_);
  body_->addWidget(emptyHolder_);
  body_->addWidget(scroll_);
  page->addWidget(body_, 1);

  floating_ = new QWidget(this);
  auto* fh = new QHBoxLayout(floating_);
  fh->setContentsMargins(0, 0, 0, 0);
  fh->setSpacing(10);
  barcode_ = roundIconButton(icons::qrScanner, translate("scanBarcode"), floating_);
  barcode_->setObjectName(QStringLiteral("barcodeButton"));
  addProduct_ = filledButton(translate("addProduct"), icons::add, ButtonSize::compact, floating_);
  addProduct_->setObjectName(QStringLiteral("addProduct"));
  addProduct_->setMinimumHeight(46);
  fh->addWidget(barcode_);
  fh->addWidget(addProduct_);
  floating_->raise();

  searchTimer_.setSingleShot(true);
  searchTimer_.setInterval(kSearchDelayMs);
  connect(&searchTimer_, &QTimer::timeout, this, [this] { search(search_->text()); });
  connect(search_->edit(), &QLineEdit::textEdited, this, [this] { searchTimer_.start(); });
  connect(search_->edit(), &QLineEdit::returnPressed, this, [this] {
    searchTimer_.stop();
    search(search_->text());
  });
  connect(search_, &AppTextField::cleared, this, [this] {
    searchTimer_.stop();
    search(QString());
  });
  connect(gridButton_, &QPushButton::clicked, this, [this] {
    if (env_.gridView && !env_.gridView->isGrid()) env_.gridView->toggle();
    render();
  });
  connect(listButton_, &QPushButton::clicked, this, [this] {
    if (env_.gridView && env_.gridView->isGrid()) env_.gridView->toggle();
    render();
  });
  connect(addCategory_, &QPushButton::clicked, this, &ProductsScreen::addCategory);
  connect(barcode_, &QPushButton::clicked, this, &ProductsScreen::scanOrEnterBarcode);
  connect(addProduct_, &QPushButton::clicked, this, [this] {
    if (env_.push) env_.push(QStringLiteral("/products/product-create"));
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (value >= scroll_->verticalScrollBar()->maximum() - 300 && env_.productList) env_.productList->loadMore();
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkFill(); });
  if (env_.productList) connect(env_.productList, &ProductListNotifier::changed, this, &ProductsScreen::render);
  if (env_.categoryList) connect(env_.categoryList, &CategoryListNotifier::changed, this, &ProductsScreen::renderChips);
  Q_UNUSED(c);
  render();
  renderChips();
  QPointer<ProductsScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    if (self->env_.productList) self->env_.productList->reloadProductList();
    if (self->env_.categoryList) self->env_.categoryList->load();
  });
}

ProductsScreen::~ProductsScreen() { searchTimer_.stop(); }

bool ProductsScreen::isGrid() const { return env_.gridView && env_.gridView->isGrid(); }

void ProductsScreen::search(const QString& text) {
  scrollToTop();
  if (env_.productList) env_.productList->setQuery(text);
}

void ProductsScreen::scrollToTop() { scroll_->verticalScrollBar()->setValue(0); }

void ProductsScreen::renderChips() {
  for (ChipButton* chip : chips_) chip->deleteLater();
  chips_.clear();
  while (QLayoutItem* item = chipRow_->takeAt(0)) delete item;
  std::optional<qint64> chosen;
  if (env_.productList) chosen = env_.productList->state().categoryId;
  auto* all = new ChipButton(translate(QStringLiteral("all")), std::nullopt, chipRow_->parentWidget());
  all->setObjectName(QStringLiteral("chip-all"));
  all->setChosen(!chosen);
  connect(all, &QPushButton::clicked, this, [this] {
    scrollToTop();
    if (env_.productList) env_.productList->setCategory(std::nullopt);
    renderChips();
  });
  chipRow_->addWidget(all);
  chips_ << all;
  if (env_.categoryList) {
    for (const Category& cat : env_.categoryList->state().categories) {
      if (!cat.id) continue;
      auto* chip = new ChipButton(cat.name, argbColor(cat.color), chipRow_->parentWidget());
      chip->setObjectName(QStringLiteral("chip-%1").arg(*cat.id));
      chip->setChosen(chosen == cat.id);
      const qint64 id = *cat.id;
      connect(chip, &QPushButton::clicked, this, [this, id] {
        scrollToTop();
        if (!env_.productList) return;
        const bool deselect = env_.productList->state().categoryId == std::optional<qint64>(id);
        env_.productList->setCategory(deselect ? std::nullopt : std::optional<qint64>(id));
        renderChips();
      });
      chipRow_->addWidget(chip);
      chips_ << chip;
    }
  }
  chipRow_->addStretch(1);
}

QWidget* ProductsScreen::makeTile(const Product& p) {
  QWidget* w;
  if (isGrid()) {
    auto* tile = new ProductGridTile(p, env_.images, tilesBox_);
    connect(tile, &ProductGridTile::opened, this, &ProductsScreen::openProduct);
    connect(tile, &ProductGridTile::editRequested, this, &ProductsScreen::editProduct);
    connect(tile, &ProductGridTile::printRequested, this, &ProductsScreen::printLabels);
    connect(tile, &ProductGridTile::deleteRequested, this, &ProductsScreen::deleteProduct);
    w = tile;
  } else {
    auto* tile = new ProductListTile(p, env_.images, tilesBox_);
    connect(tile, &ProductListTile::opened, this, &ProductsScreen::openProduct);
    connect(tile, &ProductListTile::editRequested, this, &ProductsScreen::editProduct);
    connect(tile, &ProductListTile::printRequested, this, &ProductsScreen::printLabels);
    connect(tile, &ProductListTile::deleteRequested, this, &ProductsScreen::deleteProduct);
    w = tile;
  }
  // Editing and deleting need the catalogue right: a seller who lacks it
  // sees those entries greyed rather than a menu that ends on a refusal.
  if (auto* button = w->findChild<QToolButton*>(QStringLiteral("actions")))
    if (auto* menu = button->findChild<QMenu*>()) {
      auto update = [this, menu] {
        const bool can = canManageProducts();
        for (QAction* a : menu->actions())
          if (a->objectName() == QLatin1String("editProduct") || a->objectName() == QLatin1String("deleteProduct"))
            a->setEnabled(can);
      };
      update();
      connect(menu, &QMenu::aboutToShow, this, update);
    }
  return w;
}

bool ProductsScreen::canManageProducts() const { return env_.hasPermission(LocalPermission::manageProducts); }

void ProductsScreen::layoutGrid() {
  if (!gridLayout_) return;
  const int avail = std::max(ProductGridTile::kWidth, scroll_->viewport()->width() - 8);
  const int cols = std::max(1, avail / (ProductGridTile::kWidth + 12));
  if (cols == gridColumns_ && gridLayout_->count() == tiles_.size()) return;
  gridColumns_ = cols;
  for (QWidget* w : tiles_) gridLayout_->removeWidget(w);
  for (int i = 0; i < tiles_.size(); ++i) gridLayout_->addWidget(tiles_[i], i / cols, i % cols);
}

void ProductsScreen::renderTiles() {
  const QList<Product> products =
      env_.productList && env_.productList->state().products ? *env_.productList->state().products : QList<Product>();
  const bool grid = isGrid();
  // Appending a page keeps the tiles already shown.
  bool prefix = grid == shownGrid_ && shown_.size() <= products.size();
  for (int i = 0; prefix && i < shown_.size(); ++i) prefix = shown_[i] == products[i];
  if (!prefix) {
    qDeleteAll(tiles_);
    tiles_.clear();
    shown_.clear();
    if (gridLayout_) {
      QLayoutItem* item = listLayout_->itemAt(0);
      if (item && item->layout() == gridLayout_) delete listLayout_->takeAt(0);
      gridLayout_ = nullptr;
    }
    gridColumns_ = 0;
    if (grid) {
      gridLayout_ = new QGridLayout;
      gridLayout_->setSpacing(12);
      gridLayout_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
      listLayout_->insertLayout(0, gridLayout_);
    }
    shownGrid_ = grid;
  }
  for (int i = int(shown_.size()); i < products.size(); ++i) {
    QWidget* tile = makeTile(products[i]);
    if (grid) {
      const int cols = std::max(1, gridColumns_ ? gridColumns_ : 1);
      gridLayout_->addWidget(tile, i / cols, i % cols);
    } else {
      listLayout_->insertWidget(int(tiles_.size()), tile);
    }
    tiles_ << tile;
    shown_ << products[i];
  }
  if (grid) {
    gridColumns_ = 0;
    layoutGrid();
  }
}

void ProductsScreen::render() {
  const bool grid = isGrid();
  gridButton_->setChecked(grid);
  listButton_->setChecked(!grid);
  if (!env_.productList) return;
  const ProductListState& s = env_.productList->state();
  const bool manage = canManageProducts();
  if (addProduct_->isHidden() == manage) {
    // Creating a product or a category needs the catalogue right.
    addProduct_->setVisible(manage);
    addCategory_->setVisible(manage);
    placeFloating();
  }
  progress_->setVisible(s.isLoading && s.products);
  footer_->setVisible(s.isLoadingMore);
  if (s.error) {
    if (env_.error) env_.error(translate("failedToSearchProduct"));
    QPointer<ProductsScreen> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self && self->env_.productList) self->env_.productList->clearError();
    });
  }
  if (!s.products) {
    body_->setCurrentWidget(wait_);
    return;
  }
  if (s.products->isEmpty()) {
    const bool filtered = !s.query.isEmpty() || s.categoryId;
    const QString kind = filtered ? QStringLiteral("filtered")
                                  : (manage ? QStringLiteral("empty") : QStringLiteral("emptyNoAdd"));
    if (kind != emptyKind_) {
      emptyKind_ = kind;
      while (QLayoutItem* item = emptyHolder_->layout()->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
      }
      QWidget* view = filtered || !manage
                          ? emptyStateView(translate(filtered ? "noProductsFound" : "noProductsAvailable"), {}, {},
                                           emptyHolder_)
                          : emptyStateView(
                                     translate("noProductsAvailable"), translate("addProduct"),
                                     [this] {
                                       if (env_.push) env_.push(QStringLiteral("/products/product-create"));
                                     },
                                     emptyHolder_);
      emptyHolder_->layout()->addWidget(view);
    }
    qDeleteAll(tiles_);
    tiles_.clear();
    shown_.clear();
    body_->setCurrentWidget(emptyHolder_);
    return;
  }
  emptyKind_.clear();
  renderTiles();
  // A reload may follow pictures received from other devices for rows that
  // did not change: kept tiles look for them again.
  if (!s.isLoading)
    for (ProductImageView* view : scroll_->findChildren<ProductImageView*>()) view->reloadMissingPicture();
  body_->setCurrentWidget(scroll_);
  if (s.hasMore)
    QTimer::singleShot(0, this, [self = QPointer<ProductsScreen>(this)] {
      if (self) self->checkFill();
    });
}

void ProductsScreen::checkFill() {
  if (!env_.productList || !isVisible()) return;
  const ProductListState& s = env_.productList->state();
  if (!s.products || !s.hasMore || s.isLoading || s.isLoadingMore) return;
  if (scroll_->verticalScrollBar()->maximum() <= 0) env_.productList->loadMore();
}

QList<QWidget*> ProductsScreen::tiles() const { return tiles_; }

QWidget* ProductsScreen::emptyView() const {
  return body_->currentWidget() == emptyHolder_ ? emptyHolder_->findChild<QWidget*>(QStringLiteral("emptyState"))
                                                : nullptr;
}

void ProductsScreen::placeFloating() {
  floating_->adjustSize();
  const QSize s = floating_->sizeHint();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  floating_->setGeometry(rtl ? 24 : width() - s.width() - 24, height() - s.height() - 20, s.width(), s.height());
  floating_->raise();
}

void ProductsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool narrow = width() < 700;
  addCategory_->setText(narrow ? QString() : translate("addCategory"));
  addProduct_->setText(narrow ? QString() : translate("addProduct"));
  placeFloating();
  if (gridLayout_) {
    gridColumns_ = 0;
    layoutGrid();
  }
}

void ProductsScreen::scanOrEnterBarcode() {
  if (!env_.askBarcode) return;
  QPointer<ProductsScreen> self(this);
  env_.askBarcode([self](std::optional<QString> code) {
    if (self && code && !code->isEmpty()) self->openScannedCode(*code);
  });
}

void ProductsScreen::openScannedCode(const QString& code) {
  const std::optional<QString> owner = env_.ownerId();
  if (owner && env_.products) {
    Result<std::optional<Product>> found = Success(std::optional<Product>());
    try {
      found = env_.products->findByBarcode(*owner, code);
    } catch (...) {
      found = Failure(Error::fromCurrentException());
    }
    if (found.isSuccess() && found.data()) {
      const Product p = *found.data();
      if (!p.id || !env_.confirm) return;
      // A seller who may not change the catalogue is offered the product's
      // page rather than an editor that would only say "no permission".
      const bool manage = canManageProducts();
      ConfirmRequest ask{productNameText(p), p.barcode, translate("cancel"),
                         translate(manage ? "editProduct" : "productDetail"), false};
      const QString target = manage ? QStringLiteral("/products/product-edit/%1").arg(*p.id)
                                    : QStringLiteral("/products/product-detail/%1").arg(*p.id);
      QPointer<ProductsScreen> self(this);
      env_.confirm(ask, [self, target](bool open) {
        if (self && open && self->env_.push) self->env_.push(target);
      });
      return;
    }
  }
  if (!canManageProducts()) {
    // Nor is a seller sent to create the unknown code's product.
    if (env_.error) env_.error(translate("noProductWithBarcode") + QLatin1Char(' ') + code);
    return;
  }
  if (env_.push)
    env_.push(QStringLiteral("/products/product-create?barcode=") + QString::fromLatin1(QUrl::toPercentEncoding(code)));
}

void ProductsScreen::addCategory() {
  // Adding a category changes the catalogue: the same right as the catalog settings.
  if (!env_.requirePermission(LocalPermission::manageProducts)) return;
  if (!env_.askNewCategory || !env_.categoryList) return;
  QPointer<ProductsScreen> self(this);
  env_.askNewCategory([self](std::optional<NewCategoryInput> input) {
    if (self && input) self->createCategory(*input);
  });
}

void ProductsScreen::createCategory(const NewCategoryInput& input) {
  const std::optional<QString> owner = env_.ownerId();
  if (!owner || !env_.categoryList) return;
  QPointer<ProductsScreen> self(this);
  Category category;
  category.createdById = *owner;
  category.name = input.name;
  category.color = input.color;
  const bool ok = env_.categoryList->createCategory(category);
  if (!self) return;
  if (ok) {
    if (env_.info) env_.info(translate("categoryCreated"));
  } else if (env_.error) {
    env_.error(env_.categoryList->state().error.value_or(translate("failedToCreateCategory")));
  }
}

void ProductsScreen::openProduct(const Product& p) {
  if (p.id && env_.push) env_.push(QStringLiteral("/products/product-detail/%1").arg(*p.id));
}

void ProductsScreen::editProduct(const Product& p) {
  if (p.id && env_.push) env_.push(QStringLiteral("/products/product-edit/%1").arg(*p.id));
}

void ProductsScreen::printLabels(const Product& p) {
  if (env_.printLabels) env_.printLabels(p.barcode, p.barcode2, p.name, p.price, p.stock);
}

void ProductsScreen::deleteProduct(const Product& p) {
  if (!env_.requirePermission(LocalPermission::manageProducts)) return;
  if (!p.id) return;
  const QString name = p.name.trimmed().isEmpty() ? translate(QStringLiteral("noName")) : p.name.trimmed();
  ConfirmRequest ask{translate("confirm"), name + QStringLiteral("\n\n") + translate("confirmDeleteProduct"),
                     translate("cancel"), translate("deleteProduct"), true};
  QPointer<ProductsScreen> self(this);
  auto confirmed = [self, id = *p.id](bool yes) {
    if (self && yes) self->deleteConfirmed(id);
  };
  if (env_.confirm)
    env_.confirm(ask, confirmed);
  else
    confirmed(true);
}

void ProductsScreen::deleteConfirmed(qint64 productId) {
  QPointer<ProductsScreen> self(this);
  Result<Unit> deleted = Failure(QStringLiteral("failed"));
  auto run = [&] { deleted = deleteProductAndReloadList(*env_.products, env_.productList, productId); };
  if (env_.withProgress)
    env_.withProgress(run);
  else
    run();
  if (!self) return;
  if (deleted.isSuccess()) {
    if (env_.info) env_.info(translate("productDeleted"));
  } else if (env_.errorDialog) {
    env_.errorDialog(errorText(deleted.error()));
  }
}

}  // namespace pos
