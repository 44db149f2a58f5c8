#include "catalog/screens/product_picker_panel.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHash>
#include <QHBoxLayout>
#include <QMultiHash>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTextOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "catalog/category_list_notifier.h"
#include "catalog/product_repository.h"
#include "catalog/screens/catalog_texts.h"
#include "catalog/screens/product_stock_badge.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

QString translateUnitName(const QString& unit, const QString& defaultKey) {
  const QString key = unit.trimmed();
  return translate(key.isEmpty() ? defaultKey : key.toLower());
}

void defaultPickerTileData(ProductPickerTileData& tile, bool wholesale, bool purchase) {
  const qint64 pack = productPackSize(tile.product);
  if (purchase)
    tile.price = tile.product.purchasePrice * (pack >= 2 ? pack : 1);
  else if (wholesale)
    tile.price = tile.product.price * (pack >= 2 ? pack : 1);
  else
    tile.price = tile.product.price;
  if ((wholesale || purchase) && pack >= 2)
    tile.packText = translateUnitName(tile.product.wholesaleUnit, QStringLiteral("carton")) + QStringLiteral(" (") +
                    QString::number(pack) + QLatin1Char(')');
}

namespace {
// The card's insides, as the tile's layout of labels had them: a stripe of
// the category's colour, then the name over its detail line, then the price,
// the cart's badge and the remove button at the far end.
constexpr int kBorder = 1;
constexpr int kStripe = 5;
constexpr int kGap = 10;
constexpr int kEndMargin = 8;
constexpr int kTopBottom = 8;
constexpr int kLineGap = 2;
constexpr int kBadgePadX = 8;
constexpr int kBadgePadY = 2;
constexpr int kMinTextWidth = 40;
}  // namespace

namespace {
// The card of a tile, drawn once for each size and colours: its antialiased
// outline is most of a tile's painting, and the tiles of a list share a size.
QPixmap cardPixmap(const QSize& size, qreal ratio, const QColor& border, const QColor& fill) {
  const QString key = QStringLiteral("picker-card:%1x%2@%3:%4:%5")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(ratio)
                          .arg(border.rgba())
                          .arg(fill.rgba());
  QPixmap card;
  if (QPixmapCache::find(key, &card)) return card;
  card = QPixmap((QSizeF(size) * ratio).toSize());
  card.setDevicePixelRatio(ratio);
  card.fill(Qt::transparent);
  QPainter p(&card);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border, kBorder));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(QPointF(), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), metrics::kRadiusCard,
                    metrics::kRadiusCard);
  p.end();
  QPixmapCache::insert(key, card);
  return card;
}
}  // namespace

ProductPickerTile::ProductPickerTile(const ProductPickerTileData& data, bool canRemove, QWidget* parent)
    : QWidget(parent) {
  // The card the theme's sheet gives a frame of the "card" role.
  cardBorder_ = activeTheme().brightness == Brightness::dark ? activeTheme().scheme.surfaceContainerHighest
                                                              : activeTheme().scheme.surfaceContainerHigh;
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  takeData(data, canRemove);
}

void ProductPickerTile::setData(const ProductPickerTileData& data, bool canRemove) {
  takeData(data, canRemove);
  updateGeometry();
  update();
}

void ProductPickerTile::takeData(const ProductPickerTileData& data, bool canRemove) {
  data_ = data;
  // A press on the product shown before does not pick the one shown now.
  pressed_ = false;
  setObjectName(data.key);
  name_ = productNameText(data.product);
  QStringList sub;
  if (data.packText) sub << *data.packText;
  sub << translate(QStringLiteral("stock")) + colonAfterLabel() + QString::number(data.product.stock);
  if (data.inOtherCarts > 0) sub << QStringLiteral("+%1").arg(data.inOtherCarts);
  detail_ = sub.join(QStringLiteral(" • "));
  price_ = formatMoney(data.price);
  setAccessibleName(name_ + QStringLiteral(", ") + price_);
  const bool wantsRemove = canRemove && data.inCart > 0;
  if (wantsRemove && !remove_) {
    remove_ = iconButton(icons::remove, translate(QStringLiteral("remove")), activeTheme().scheme.primary, 18, this,
                         IconButtonShape::round);
    remove_->setObjectName(QStringLiteral("remove"));
    connect(remove_, &QAbstractButton::clicked, this, [this] { emit removed(data_.product); });
    QResizeEvent again(size(), size());
    resizeEvent(&again);
    if (isVisible()) remove_->show();
  } else if (!wantsRemove && remove_) {
    delete remove_;
    remove_ = nullptr;
  }
  // A tile given another product keeps its fonts and their measures.
  if (fontsReady_)
    textsChanged();
  else
    fontsChanged();
}

namespace {
// One line of plain text in the tile's direction, laid out with `font`.
void prepareLine(QStaticText& s, const QString& text, const QFont& font, Qt::LayoutDirection dir) {
  s.setTextFormat(Qt::PlainText);
  s.setText(text);
  QTextOption o;
  o.setWrapMode(QTextOption::NoWrap);
  o.setTextDirection(dir);
  s.setTextOption(o);
  s.setPerformanceHint(QStaticText::AggressiveCaching);
  s.prepare(QTransform(), font);
}
// The line heights of a tile's fonts, the same for every tile of a list:
// measured once per fonts, not for each tile made.
struct LineMeasures {
  int name = 0, detail = 0, badge = 0;
};
const LineMeasures& lineMeasures(const QFont& name, const QFont& detail, const QFont& badge) {
  static QHash<QString, LineMeasures> known;
  const QString key = name.key() + QLatin1Char('|') + detail.key() + QLatin1Char('|') + badge.key();
  auto it = known.find(key);
  if (it != known.end()) return *it;
  if (known.size() > 16) known.clear();  // fonts changed many times over
  LineMeasures m;
  // One line as the wrapped measure counts it (a pixel over the font's height).
  m.name = QFontMetrics(name).boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, QStringLiteral("A")).height();
  m.detail = QFontMetrics(detail).height();
  m.badge = QFontMetrics(badge).height();
  return *known.insert(key, m);
}
}  // namespace

void ProductPickerTile::fontsChanged() {
  const QFont base = font();
  nameFont_ = base;
  nameFont_.setPixelSize(pixels(FontSize::body));
  nameFont_.setWeight(QFont::Bold);
  detailFont_ = base;
  priceFont_ = base;
  priceFont_.setPixelSize(pixels(FontSize::emphasis));
  priceFont_.setWeight(QFont::Bold);
  badgeFont_ = base;
  badgeFont_.setPixelSize(pixels(FontSize::small));
  badgeFont_.setWeight(QFont::Bold);
  const LineMeasures& lines = lineMeasures(nameFont_, detailFont_, badgeFont_);
  nameLine_ = lines.name;
  detailLine_ = lines.detail;
  badgeHeight_ = lines.badge + 2 * kBadgePadY;
  fontsReady_ = true;
  textsChanged();
}

void ProductPickerTile::textsChanged() {
  const Qt::LayoutDirection dir = layoutDirection();
  prepareLine(nameStatic_, name_, nameFont_, dir);
  nameAdvance_ = qRound(nameStatic_.size().width());
  prepareLine(priceStatic_, price_, priceFont_, dir);
  priceWidth_ = qRound(priceStatic_.size().width());
  if (data_.inCartText) {
    prepareLine(badgeStatic_, *data_.inCartText, badgeFont_, dir);
    badgeWidth_ = qRound(badgeStatic_.size().width()) + 2 * kBadgePadX;
  } else {
    badgeWidth_ = 0;
  }
  detailWidth_ = -1;
  hfwWidth_ = -1;
  minWidth_ = -1;
}

void ProductPickerTile::drawPrepared(QPainter& p, const QStaticText& text, const QRectF& r, Qt::Alignment align) const {
  // As drawText places one line: its height is the font's ascent and descent.
  const QSizeF size(text.size().width(), QFontMetricsF(p.font()).height());
  qreal x = r.left();
  if (align & Qt::AlignHCenter)
    x += (r.width() - size.width()) / 2;
  else if (align & Qt::AlignRight)
    x = r.right() + 1 - size.width();
  p.drawStaticText(QPointF(x, r.top() + (r.height() - size.height()) / 2), text);
}

int ProductPickerTile::trailingWidth() const {
  int w = kEndMargin + priceWidth_ + kGap;
  if (badgeWidth_ > 0) w += badgeWidth_ + kGap;
  if (remove_) w += remove_->width() + kGap;
  return w;
}

int ProductPickerTile::heightForWidth(int width) const {
  if (width == hfwWidth_) return hfwHeight_;
  const int textWidth = std::max(kMinTextWidth, width - 2 * kBorder - kStripe - kGap - trailingWidth());
  // The name wraps as its label did. Most names fit on one line, which one
  // advance tells; only a longer one is laid out, at the widths asked.
  const int nameHeight =
      nameAdvance_ <= textWidth
          ? nameLine_
          : QFontMetrics(nameFont_).boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, name_).height();
  int h = 2 * kBorder + 2 * kTopBottom + std::max(nameLine_, nameHeight) + kLineGap + detailLine_;
  if (remove_) h = std::max(h, remove_->height() + 2 * kBorder + 4);
  hfwWidth_ = width;
  hfwHeight_ = h;
  return h;
}

QSize ProductPickerTile::sizeHint() const {
  const int w = 2 * kBorder + kStripe + kGap + 200 + trailingWidth();
  return {w, heightForWidth(w)};
}

QSize ProductPickerTile::minimumSizeHint() const {
  // Asked by each layout pass between the heights at the list's width: kept
  // apart, so that neither measures a wrapped name again.
  const int w = 2 * kBorder + kStripe + kGap + kMinTextWidth + trailingWidth();
  if (w != minWidth_) {
    const int keptWidth = hfwWidth_, keptHeight = hfwHeight_;
    minHeight_ = heightForWidth(w);
    minWidth_ = w;
    hfwWidth_ = keptWidth;
    hfwHeight_ = keptHeight;
  }
  return {w, minHeight_};
}

ProductPickerTile::Parts ProductPickerTile::partsAt(int width) const {
  Parts parts;
  const int h = height();
  parts.stripe = QRect(kBorder, kBorder, kStripe, h - 2 * kBorder);
  int end = width - kBorder - kEndMargin;
  if (remove_) end -= remove_->width() + kGap;
  if (badgeWidth_ > 0) {
    parts.badge = QRect(end - badgeWidth_, (h - badgeHeight_) / 2, badgeWidth_, badgeHeight_);
    end -= badgeWidth_ + kGap;
  }
  parts.price = QRect(end - priceWidth_, kBorder, priceWidth_, h - 2 * kBorder);
  end -= priceWidth_ + kGap;
  const int x = kBorder + kStripe + kGap;
  const int textWidth = std::max(kMinTextWidth, end - x);
  const int nameHeight = h - 2 * kBorder - 2 * kTopBottom - kLineGap - detailLine_;
  parts.name = QRect(x, kBorder + kTopBottom, textWidth, std::max(nameLine_, nameHeight));
  parts.detail = QRect(x, parts.name.bottom() + 1 + kLineGap, textWidth, detailLine_);
  return parts;
}

QRect ProductPickerTile::placed(const QRect& r) const {
  return r.isNull() ? r : QStyle::visualRect(layoutDirection(), rect(), r);
}

int ProductPickerTile::nameHeight() const {
  return QFontMetrics(nameFont_)
      .boundingRect(QRect(0, 0, partsAt(width()).name.width(), 100000), Qt::TextWordWrap, name_)
      .height();
}

void ProductPickerTile::paintEvent(QPaintEvent* event) {
  Q_UNUSED(event);
  const ColorScheme& c = activeTheme().scheme;
  const Parts parts = partsAt(width());
  const Qt::LayoutDirection dir = layoutDirection();
  const bool rtl = dir == Qt::RightToLeft;
  const auto place = [&](const QRect& r) { return QStyle::visualRect(dir, rect(), r); };
  const int leading = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.drawPixmap(0, 0, cardPixmap(size(), devicePixelRatioF(), cardBorder_, c.surfaceContainer));
  if (data_.categoryColour) {
    p.setPen(Qt::NoPen);
    p.setBrush(*data_.categoryColour);
    p.drawRoundedRect(QRectF(place(parts.stripe)), 2, 2);
  }
  const Qt::Alignment side = rtl ? Qt::AlignRight : Qt::AlignLeft;
  p.setFont(nameFont_);
  p.setPen(c.onSurface);
  const QRect nameRect = place(parts.name);
  if (nameAdvance_ <= nameRect.width())
    drawPrepared(p, nameStatic_, nameRect, side);
  else
    p.drawText(nameRect, leading | Qt::AlignVCenter | Qt::TextWordWrap, name_);
  p.setFont(detailFont_);
  p.setPen(c.onSurfaceVariant);
  if (detailWidth_ != parts.detail.width()) {
    detailWidth_ = parts.detail.width();
    prepareLine(detailStatic_, QFontMetrics(detailFont_).elidedText(detail_, Qt::ElideRight, detailWidth_),
                detailFont_, dir);
  }
  drawPrepared(p, detailStatic_, place(parts.detail), side);
  p.setFont(priceFont_);
  p.setPen(c.primary);
  drawPrepared(p, priceStatic_, place(parts.price), Qt::AlignHCenter);
  if (badgeWidth_ > 0) {
    const QRect badge = place(parts.badge);
    p.setPen(Qt::NoPen);
    p.setBrush(c.primary);
    p.drawRoundedRect(QRectF(badge), badge.height() / 2.0, badge.height() / 2.0);
    p.setFont(badgeFont_);
    p.setPen(c.onPrimary);
    drawPrepared(p, badgeStatic_, badge, Qt::AlignHCenter);
  }
}

void ProductPickerTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!remove_) return;
  const QSize s = remove_->size();
  const QRect r(width() - kBorder - kEndMargin - s.width(), (height() - s.height()) / 2, s.width(), s.height());
  remove_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), r));
}

void ProductPickerTile::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    fontsChanged();
    updateGeometry();
  }
  if (event->type() == QEvent::LayoutDirectionChange) {
    fontsChanged();
    QResizeEvent again(size(), size());
    resizeEvent(&again);
  }
}

void ProductPickerTile::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void ProductPickerTile::mouseReleaseEvent(QMouseEvent* event) {
  const bool pressed = std::exchange(pressed_, false);
  if (event->button() == Qt::LeftButton && pressed && rect().contains(event->position().toPoint()))
    emit picked(data_.product);
}

ProductPickerPanel::ProductPickerPanel(CatalogScreenEnv env, ProductPickerOptions options, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), options_(std::move(options)) {
  ProductPickerDeps deps;
  // A page of a year's catalogue is read on the read worker: the window
  // keeps turning while it reads, and a newer page drops an older one.
  deps.fetch = env_.reads ? readWorkerPageFetch(env_.reads, this) : productPageFetchOf(env_.products);
  std::shared_ptr<ProductRepositoryImpl> repo = env_.products;
  deps.findByBarcode = [repo](const QString& owner, const QString& code) { return repo->findByBarcode(owner, code); };
  CatalogScreenEnv* e = &env_;
  deps.ownerId = [e] { return e->ownerId(); };
  deps.supplierProducts = options_.supplierProducts;
  deps.cartSupplierName = options_.cartSupplierName;
  controller_ = std::make_unique<ProductPickerController>(deps);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("pickerSearch"));
  field_->setPlaceholderText(translate("searchProducts") + QStringLiteral("  (F2)"));
  field_->setMinimumHeight(38);
  field_->setClearButtonEnabled(true);
  const ColorScheme& c = activeTheme().scheme;
  field_->addAction(appIcon(icons::search, c.primary, 20), QLineEdit::LeadingPosition);
  QAction* scan = field_->addAction(appIcon(icons::qrScanner, c.primary, 20), QLineEdit::TrailingPosition);
  scan->setObjectName(QStringLiteral("scan"));
  scan->setToolTip(translate("scanBarcode"));
  connect(scan, &QAction::triggered, this, [this] {
    if (options_.scanAction) options_.scanAction();
  });
  v->addWidget(field_);
  chipStrip_ = new QScrollArea(this);
  auto* strip = static_cast<QScrollArea*>(chipStrip_);
  strip->setFrameShape(QFrame::NoFrame);
  strip->setWidgetResizable(true);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setFixedHeight(44);
  auto* chipBox = new QWidget;
  chipRow_ = new QHBoxLayout(chipBox);
  chipRow_->setContentsMargins(0, 2, 0, 2);
  chipRow_->setSpacing(6);
  strip->setWidget(chipBox);
  v->addWidget(chipStrip_);
  // The progress bar, the retry button and the list's waiting footer are
  // made when first shown: a picker opened with its page on the way makes
  // and polishes only what it shows.
  message_ = roleLabel({}, QStringLiteral("muted"), this);
  message_->setObjectName(QStringLiteral("message"));
  message_->setAlignment(Qt::AlignCenter);
  v->addWidget(message_);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  box_ = new QWidget;
  boxLayout_ = new QVBoxLayout(box_);
  boxLayout_->setContentsMargins(0, 0, 4, 0);
  boxLayout_->setSpacing(6);
  boxLayout_->addStretch(1);
  scroll_->setWidget(box_);
  v->addWidget(scroll_, 1);

  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.isEmpty())
      clearSearch();
    else
      controller_->onSearchTextChanged(text);
  });
  connect(field_, &QLineEdit::returnPressed, this, &ProductPickerPanel::submitSearch);
  connect(controller_.get(), &ProductPickerController::changed, this, &ProductPickerPanel::render);
  connect(controller_.get(), &ProductPickerController::loadMoreFailed, this, [this] {
    if (env_.error) env_.error(translate("failedToSearchProduct"));
  });
  // Only a move down near the end asks for more: a range that shrinks (the
  // footer hidden) pulls the value back, which is no reader's scroll.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    const bool down = value > lastValue_;
    lastValue_ = value;
    if (down && isVisible() && value >= scroll_->verticalScrollBar()->maximum() - 300) controller_->loadMore();
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkFill(); });
  // A taller view may have room for another page although the range stays 0.
  scroll_->viewport()->installEventFilter(this);
  if (env_.categoryList)
    connect(env_.categoryList, &CategoryListNotifier::changed, this, &ProductPickerPanel::renderChips);
  if (env_.productList) {
    seenList_ = env_.productList->state().products;
    auto reread = [this] {
      loadWhenShown();
      if (controller_->state().supplierName) controller_->loadSupplierProducts(controller_->state().supplierName, true);
    };
    connect(env_.productList, &ProductListNotifier::changed, this, [this, reread] {
      const auto& now = env_.productList->state().products;
      if (now == seenList_) return;
      seenList_ = now;
      reread();
    });
    // The list's own page may not hold the sold or edited products shown here.
    connect(env_.productList, &ProductListNotifier::refreshing, this, reread);
  }
  renderChips();
  render();
  QPointer<ProductPickerPanel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    if (self->env_.categoryList && self->env_.categoryList->state().categories.isEmpty())
      self->env_.categoryList->loadLater();
    self->loadWhenShown();
    if (self->options_.purchase && self->options_.cartSupplierName)
      self->controller_->loadSupplierProducts(self->options_.cartSupplierName());
  });
}

ProductPickerPanel::~ProductPickerPanel() = default;

void ProductPickerPanel::loadWhenShown() {
  // A hidden panel (the till below its wide width) reads nothing: its pages
  // would only pile up tiles nobody sees.
  if (!isVisible()) {
    loadOnShow_ = true;
    return;
  }
  loadOnShow_ = false;
  controller_->loadPage(controller_->state().products.has_value());
}

void ProductPickerPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (redrawOnShow_) {
    redrawOnShow_ = false;
    renderTiles(true);
  }
  if (loadOnShow_) loadWhenShown();
  QTimer::singleShot(0, this, [self = QPointer<ProductPickerPanel>(this)] {
    if (self) self->checkFill();
  });
}

bool ProductPickerPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
    QTimer::singleShot(0, this, [self = QPointer<ProductPickerPanel>(this)] {
      if (self) self->checkFill();
    });
  return QWidget::eventFilter(watched, event);
}

void ProductPickerPanel::focusSearch() {
  field_->setFocus();
  field_->selectAll();
}

void ProductPickerPanel::clearSearch() {
  if (!field_->text().isEmpty()) {
    const QSignalBlocker block(field_);
    field_->clear();
  }
  controller_->clearSearch();
}

void ProductPickerPanel::submitSearch() {
  QPointer<ProductPickerPanel> self(this);
  const QString text = field_->text();
  auto picked = [self](std::optional<Product> product) {
    if (!self) return;
    if (product && self->pickProduct(*product) && self) self->clearSearch();
    if (self) self->focusSearch();
  };
  const QString code = text.trimmed();
  if (options_.submitCode && !code.isEmpty()) {
    controller_->stopSearchTimer();
    const bool asked = options_.submitCode(code, [self, text, picked](std::optional<bool> added) {
      if (!self) return;
      if (!added) return self->controller_->submitSearchText(text, picked);
      // What was typed after the Enter stays.
      if (*added && self->field_->text() == text) self->clearSearch();
      self->focusSearch();
    });
    if (asked) return;
  }
  controller_->submitSearch(text, picked);
}

bool ProductPickerPanel::pickProduct(const Product& product) { return options_.pick ? options_.pick(product) : false; }

ProductPickerTileData ProductPickerPanel::tileFor(const Product& p) const {
  ProductPickerTileData tile;
  tile.key = QStringLiteral("picker-%1").arg(p.id.value_or(0));
  tile.product = p;
  tile.purchase = options_.purchase;
  if (p.categoryId && env_.categoryList) {
    for (const Category& c : env_.categoryList->state().categories)
      if (c.id == p.categoryId) tile.categoryColour = argbColor(c.color);
  }
  defaultPickerTileData(tile, options_.wholesale && !options_.purchase, options_.purchase);
  if (options_.describe) options_.describe(tile);
  if (tile.inCart > 0 && !tile.inCartText) tile.inCartText = QStringLiteral("×%1").arg(tile.inCart);
  return tile;
}

void ProductPickerPanel::renderChips() {
  const PickerPanelState& s = controller_->state();
  const QList<Category> categories = env_.categoryList ? env_.categoryList->state().categories : QList<Category>();
  const bool supplierToggle = s.supplierProductList && !s.supplierProductList->isEmpty();
  const std::optional<qint64> chosen = s.supplierOnly ? std::optional<qint64>(-1) : s.categoryId;
  // Every change of the picker's state renders the panel; the chips are made
  // again only when what they show changed (a sale's refresh keeps them).
  QStringList shown;
  shown << QString::number(supplierToggle) << (chosen ? QString::number(*chosen) : QString())
        << translate(QStringLiteral("all")) << translate("supplierProducts");
  for (const Category& cat : categories)
    if (cat.id) shown << QStringLiteral("%1:%2:%3").arg(*cat.id).arg(cat.color).arg(cat.name);
  if (chipsShown_ && *chipsShown_ == shown) return;
  chipsShown_ = shown;
  for (ChipButton* chip : chips_) chip->deleteLater();
  chips_.clear();
  while (QLayoutItem* item = chipRow_->takeAt(0)) delete item;
  chipStrip_->setVisible(!categories.isEmpty() || supplierToggle);
  QWidget* box = chipRow_->parentWidget();
  if (supplierToggle) {
    auto* chip = new ChipButton(translate("supplierProducts"), std::nullopt, box);
    chip->setObjectName(QStringLiteral("chip-supplier"));
    chip->setIcon(appIcon(icons::localShipping, activeTheme().scheme.primary, 16));
    chip->setChosen(s.supplierOnly);
    connect(chip, &QPushButton::clicked, this, [this] { controller_->showSupplierProductsOnly(); });
    chipRow_->addWidget(chip);
    chips_ << chip;
  }
  auto* all = new ChipButton(translate(QStringLiteral("all")), std::nullopt, box);
  all->setObjectName(QStringLiteral("chip-all"));
  all->setChosen(!chosen);
  connect(all, &QPushButton::clicked, this, [this] { controller_->selectCategory(std::nullopt); });
  chipRow_->addWidget(all);
  chips_ << all;
  for (const Category& cat : categories) {
    if (!cat.id) continue;
    auto* chip = new ChipButton(cat.name, argbColor(cat.color), box);
    chip->setObjectName(QStringLiteral("chip-%1").arg(*cat.id));
    chip->setChosen(chosen == cat.id);
    const qint64 id = *cat.id;
    connect(chip, &QPushButton::clicked, this, [this, id] {
      const bool deselect = !controller_->state().supplierOnly && controller_->state().categoryId == id;
      controller_->selectCategory(deselect ? std::nullopt : std::optional<qint64>(id));
    });
    chipRow_->addWidget(chip);
    chips_ << chip;
  }
  chipRow_->addStretch(1);
}

QList<ProductPickerTile*> ProductPickerPanel::tiles() const {
  QList<ProductPickerTile*> out;
  for (const auto& tile : tiles_)
    if (tile) out << tile;
  return out;
}

void ProductPickerPanel::redrawTiles() {
  if (!isVisible()) {
    redrawOnShow_ = true;
    return;
  }
  renderTiles(true);
}

ProductPickerTile* ProductPickerPanel::makeTile(const ProductPickerTileData& data) {
  auto* tile = new ProductPickerTile(data, options_.removeOne && data.product.id.has_value(), box_);
  // Shown at once, not later by the layout: whether the view is filled
  // counts it. It waits above the list until the layout places it: shown at
  // the list's top, where a widget starts, it would draw the first tile again
  // (a scanned product's new tile lower down drew the top one too).
  tile->move(0, -4 * std::max(tile->sizeHint().height(), 1));
  tile->show();
  connect(tile, &ProductPickerTile::picked, this, [this](const Product& p) { pickProduct(p); });
  connect(tile, &ProductPickerTile::removed, this, [this](const Product& p) {
    if (options_.removeOne && p.id) options_.removeOne(p);
  });
  return tile;
}

int ProductPickerPanel::tileWidth() const {
  return std::max(1, scroll_->viewport()->width() - boxLayout_->contentsMargins().left() -
                         boxLayout_->contentsMargins().right());
}

ProductPickerTile* ProductPickerPanel::takeSpare(const ProductPickerTileData& want) {
  for (auto it = spare_.find(want.key); it != spare_.end() && it.key() == want.key; ++it) {
    if (it.value() && it.value()->data() == want) {
      ProductPickerTile* tile = it.value();
      spare_.erase(it);
      return tile;
    }
  }
  return nullptr;
}

ProductPickerTile* ProductPickerPanel::reuseSpare(const ProductPickerTileData& want, const QSet<QString>& wanted) {
  ProductPickerTile* tile = nullptr;
  // The same product with other figures (a scan, a sale) first; then a tile
  // of a product the new list no longer has, in the order they were shown,
  // so that a list replaced keeps each tile where it stood.
  const auto same = spare_.find(want.key);
  if (same != spare_.end()) {
    tile = same.value();
    spare_.erase(same);
  }
  while (!tile && !reusable_.isEmpty()) {
    ProductPickerTile* candidate = reusable_.takeFirst();
    if (!candidate || wanted.contains(candidate->data().key)) continue;
    for (auto it = spare_.find(candidate->data().key); it != spare_.end() && it.key() == candidate->data().key; ++it) {
      if (it.value() == candidate) {
        spare_.erase(it);
        tile = candidate;
        break;
      }
    }
  }
  if (!tile) return nullptr;
  const bool hidden = tile->isHidden();
  tile->setData(want, options_.removeOne && want.product.id.has_value());
  if (hidden) {
    // As a new tile: shown above the list until the layout places it.
    tile->move(0, -4 * std::max(tile->sizeHint().height(), 1));
    tile->show();
  }
  return tile;
}

namespace {
QSet<QString> keysOf(const QList<Product>& products) {
  QSet<QString> keys;
  keys.reserve(products.size());
  for (const Product& p : products) keys.insert(QStringLiteral("picker-%1").arg(p.id.value_or(0)));
  return keys;
}
}  // namespace

void ProductPickerPanel::dropSpares(const QList<Product>& still) {
  // A spare tile that none of the products still to come can take goes now;
  // the others wait for their product's turn.
  QSet<QString> wanted;
  for (const Product& p : still) wanted.insert(QStringLiteral("picker-%1").arg(p.id.value_or(0)));
  for (auto it = spare_.begin(); it != spare_.end();) {
    if (it.value() && wanted.contains(it.key())) {
      ++it;
      continue;
    }
    delete it.value().data();
    it = spare_.erase(it);
  }
}

void ProductPickerPanel::queueMoreTiles() {
  if (appendQueued_) return;
  appendQueued_ = true;
  // Two turns on: the drawing of the tiles just made, asked for in this
  // turn, is done in the turn between, not beside the next batch's making.
  QTimer::singleShot(0, this, [self = QPointer<ProductPickerPanel>(this)] {
    if (!self) return;
    QTimer::singleShot(0, self, [self] {
      if (!self) return;
      self->appendQueued_ = false;
      self->renderTiles(false);
      if (self && !self->appendQueued_ && self->controller_->state().hasMore) self->checkFill();
    });
  });
}

void ProductPickerPanel::appendTiles(const QList<Product>& visible) {
  // A next page: the tiles held stay, the new ones follow. Those the view
  // shows are made at once, so that the first drawing is a full list; the
  // rest a few at a time, each turn of the loop within its share of a frame.
  QElapsedTimer spent;
  spent.start();
  const int width = tileWidth();
  const int view = scroll_->verticalScrollBar()->value() + scroll_->viewport()->height();
  int reach = 0;
  for (const auto& tile : std::as_const(tiles_))
    if (tile) reach += tile->heightForWidth(width) + boxLayout_->spacing();
  int i = int(shown_.size());
  int made = 0;
  // Each tile shown would lay out the whole list again (a child shown
  // activates its parents' layouts): the list is laid out once, after.
  boxLayout_->setEnabled(false);
  const QSet<QString> wanted = spare_.isEmpty() ? QSet<QString>() : keysOf(visible);
  for (; i < visible.size(); ++i) {
    const ProductPickerTileData want = tileFor(visible[i]);
    ProductPickerTile* tile = takeSpare(want);
    if (tile) {
      tile->show();
    } else {
      if (made > 0 && reach >= view && spent.nsecsElapsed() >= tileBudgetNs_) break;
      tile = reuseSpare(want, wanted);
      if (!tile) tile = makeTile(want);
      ++made;
    }
    boxLayout_->insertWidget(int(tiles_.size()), tile);
    tiles_ << tile;
    shown_ << visible[i];
    reach += tile->heightForWidth(width) + boxLayout_->spacing();
  }
  boxLayout_->setEnabled(true);
  holdListHeight(int(visible.size()) - i);
  boxLayout_->activate();
  if (i >= visible.size()) {
    dropSpares({});
    return;
  }
  queueMoreTiles();
}

void ProductPickerPanel::holdListHeight(int toCome) {
  // While a list's tiles are made a batch a turn, the list keeps the height
  // its whole page will take: a list that grew at each batch (or shrank to
  // its tiles at the end) would draw every tile in view again. The tiles
  // share one height but for a long name, so the last tiles seldom move it.
  const int width = box_->width();
  const int natural = boxLayout_->hasHeightForWidth() ? boxLayout_->heightForWidth(width) : boxLayout_->sizeHint().height();
  int each = 0;
  if (toCome > 0) {
    const QList<ProductPickerTile*> made = tiles();
    if (!made.isEmpty()) each = made.last()->heightForWidth(tileWidth()) + boxLayout_->spacing();
  }
  box_->setMinimumHeight(natural + toCome * each);
}

void ProductPickerPanel::renderTiles(bool force) {
  const QList<Product> visible = controller_->visibleProducts();
  bool prefix = !force && shown_.size() <= visible.size();
  for (int i = 0; prefix && i < shown_.size(); ++i) prefix = shown_[i] == visible[i];
  if (prefix) {
    appendTiles(visible);
    return;
  }
  // A refresh, a new search or changed cart figures: a tile whose product and
  // figures are unchanged is kept, the others are made again. As for a next
  // page, the tiles in view are made at once and the rest over the next
  // turns: a new search's page replaces every tile within a frame.
  const QSet<QString> wanted = keysOf(visible);
  reusable_.clear();
  for (const auto& tile : std::as_const(tiles_))
    if (tile) {
      spare_.insert(tile->data().key, tile);
      if (!wanted.contains(tile->data().key)) reusable_ << tile;
    }
  for (auto it = spare_.cbegin(); it != spare_.cend(); ++it)
    if (it.value() && it.value()->isHidden() && !wanted.contains(it.key())) reusable_ << it.value();
  QElapsedTimer spent;
  spent.start();
  const int width = tileWidth();
  const int view = scroll_->verticalScrollBar()->value() + scroll_->viewport()->height();
  int reach = 0;
  int made = 0;
  QList<QPointer<ProductPickerTile>> next;
  next.reserve(visible.size());
  boxLayout_->setEnabled(false);
  int i = 0;
  for (; i < visible.size(); ++i) {
    const ProductPickerTileData want = tileFor(visible[i]);
    ProductPickerTile* tile = takeSpare(want);
    if (tile) {
      if (tile->isHidden()) tile->show();  // set aside by an earlier list
    } else {
      if (made > 0 && reach >= view && spent.nsecsElapsed() >= tileBudgetNs_) break;
      tile = reuseSpare(want, wanted);
      if (!tile) tile = makeTile(want);
      ++made;
    }
    next << tile;
    reach += tile->heightForWidth(width) + boxLayout_->spacing();
  }
  // The tiles not taken leave the list, kept aside, hidden, until the list's
  // last tiles are made: a product still to come takes its own, the others
  // show other products. Taken out by hand: a layout turned off does not see
  // its widgets go.
  for (auto it = spare_.begin(); it != spare_.end(); ++it) {
    if (!it.value()) continue;
    boxLayout_->removeWidget(it.value());
    it.value()->hide();
  }
  if (i >= visible.size()) dropSpares({});
  // Layout items 0..i-1 are next[0..i-1] at each step: a kept tile in its
  // place costs one look, not a walk of the layout.
  for (int k = 0; k < next.size(); ++k) {
    QLayoutItem* item = boxLayout_->itemAt(k);
    if (item && item->widget() == next[k].data()) continue;
    boxLayout_->removeWidget(next[k].data());
    boxLayout_->insertWidget(k, next[k].data());
  }
  boxLayout_->setEnabled(true);
  tiles_ = next;
  shown_ = visible.mid(0, i);
  holdListHeight(int(visible.size()) - i);
  boxLayout_->activate();
  if (i < visible.size()) queueMoreTiles();
}

void ProductPickerPanel::render() {
  const PickerPanelState& s = controller_->state();
  // Another search's rows start at the top, not where the last list was left.
  const bool newRows = wasLoading_ && !s.loading;
  wasLoading_ = s.loading;
  showProgress(s.loading && s.products);
  showFooter(s.loadingMore);
  renderChips();
  showRetry(false);
  message_->hide();
  if (!s.products && !s.supplierOnly) {
    if (s.error) {
      message_->setText(translate("failedToSearchProduct"));
      message_->show();
      showRetry(true);
    } else {
      message_->setText(translate(QStringLiteral("pleaseWait")));
      message_->show();
    }
    renderTiles(true);
    return;
  }
  if (controller_->visibleProducts().isEmpty()) {
    message_->setText(translate("noProductsFound"));
    message_->show();
  }
  // Before the tiles: those of the top of the list are the ones made first.
  if (newRows) scroll_->verticalScrollBar()->setValue(0);
  renderTiles(false);
  if (s.hasMore)
    QTimer::singleShot(0, this, [self = QPointer<ProductPickerPanel>(this)] {
      if (self) self->checkFill();
    });
}

void ProductPickerPanel::showProgress(bool shown) {
  if (!progress_) {
    if (!shown) return;
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(3);
    auto* v = static_cast<QVBoxLayout*>(layout());
    v->insertWidget(v->indexOf(message_), progress_);
  }
  progress_->setVisible(shown);
}

void ProductPickerPanel::showFooter(bool shown) {
  if (!footer_) {
    if (!shown) return;
    footer_ = pleaseWaitView(box_);
    footer_->setFixedHeight(50);
    // After the tiles, before the stretch that keeps them at the top.
    boxLayout_->insertWidget(boxLayout_->count() - 1, footer_);
  }
  footer_->setVisible(shown);
}

void ProductPickerPanel::showRetry(bool shown) {
  if (!retry_) {
    if (!shown) return;
    retry_ = filledButton(translate("retry"), icons::refresh, ButtonSize::compact, this);
    connect(retry_, &QPushButton::clicked, this, [this] { controller_->loadPage(); });
    auto* v = static_cast<QVBoxLayout*>(layout());
    v->insertWidget(v->indexOf(message_) + 1, retry_, 0, Qt::AlignHCenter);
  }
  retry_->setVisible(shown);
}

void ProductPickerPanel::checkFill() {
  // Another page only for a shown list whose tiles leave room below: a hidden
  // one has a range of 0 for ever, and a list not laid out yet may already
  // fill its view.
  if (!isVisible() || !controller_->canLoadMore()) return;
  if (appendQueued_) return;  // the page's last tiles are still being made
  if (scroll_->verticalScrollBar()->maximum() > 0) return;
  if (box_->layout()->sizeHint().height() > scroll_->viewport()->height()) return;
  controller_->loadMore();
}

}  // namespace pos
