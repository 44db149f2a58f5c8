/*
 * Shows one product as a page of cards. The constructor puts up a waiting view and queues load(),
 * which reads through the notifier and passes the result to showResult; that replaces content_
 * with an error view, a not-found view or the body from buildBody. Showing the page again reloads
 * it, and crossing the 900 pixel width rebuilds it from data_ without reading. Navigation,
 * permissions and printing come through env_, and optional features through hooks_.
 */
#include "catalog/screens/product_detail_screen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "catalog/screens/catalog_texts.h"
#include "catalog/screens/product_image_view.h"
#include "catalog/screens/product_list_notifier.h"
#include "catalog/screens/product_stock_badge.h"
#include "shell/format/checked_money.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// A row of wrapping buttons.
class FlowRow : public QWidget {
 public:
  explicit FlowRow(QWidget* parent) : QWidget(parent) {}
  // Add widgets before the row is shown: setParent hides a widget and nothing here shows it again,
  // so it relies on appearing together with its parent.
  void add(QWidget* w) {
    w->setParent(this);
    items_ << w;
    relayout();
  }
  QSize sizeHint() const override { return {300, height_}; }
  QSize minimumSizeHint() const override { return {100, height_}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return place(w, false); }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  // Places the children and publishes the resulting height, so that the surrounding layout makes
  // room for a new line. The lower limit of 200 avoids stacking everything while the row still has
  // its small width from before the first layout.
  void relayout() {
    height_ = place(std::max(width(), 200), true);
    setMinimumHeight(height_);
    updateGeometry();
  }
  // Does the wrapping for both measuring and placing, so the two cannot disagree; only apply moves
  // widgets. With width 300 and three buttons of 120 by 40, the second starts at x 128, the third
  // would end at 376 and wraps to y 48, and the returned height is 88.
  int place(int width, bool apply) const {
    int x = 0, y = 0, line = 0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (QWidget* w : items_) {
      // Each button is at least 40 high, whatever its own size hint says.
      const QSize s = w->sizeHint().expandedTo(w->minimumSize()).expandedTo(QSize(0, 40));
      // The x > 0 test lets a button wider than the whole row stay on a line of its own instead of
      // leaving an empty line before it.
      if (x > 0 && x + s.width() > width) {
        x = 0;
        y += line + 8;
        line = 0;
      }
      // Right to left mirrors the position: in a row of 300, a first button of 120 goes to x 180.
      if (apply) w->setGeometry(rtl ? width - x - s.width() : x, y, s.width(), s.height());
      x += s.width() + 8;
      line = std::max(line, s.height());
    }
    return y + line;
  }
  QList<QWidget*> items_;
  int height_ = 40;
};

}  // namespace

// The set starts out with no hooks filled in, which is why each hook is tested before it is
// called.
ProductDetailHooks& productDetailHooks(AppScope& scope) {
  return *scope.provide<ProductDetailHooks>([](AppScope&) { return std::make_shared<ProductDetailHooks>(); });
}

// Tries the form with milliseconds first, then the plain one; a missing or unreadable value gives
// "-". The time is shown in the local zone, so a stored 22:30 UTC reads 00:30 of the next day at
// UTC+2. If formatting yields nothing, the stored text itself is returned.
QString formatProductDateTime(const std::optional<QString>& stored) {
  if (!stored) return QStringLiteral("-");
  QDateTime dt = QDateTime::fromString(*stored, Qt::ISODateWithMs);
  if (!dt.isValid()) dt = QDateTime::fromString(*stored, Qt::ISODate);
  if (!dt.isValid()) return QStringLiteral("-");
  const QString text = formatDatePattern(QStringLiteral("d MMM y • HH:mm"), dt.toLocalTime());
  return text.isEmpty() ? *stored : text;
}

// notifier_ is built from env_ because the parameter env has been moved from by then, so env_ has
// to stay declared before notifier_ in the class. The hooks are taken by value: later changes to
// the shared set do not reach a page already open.
ProductDetailScreen::ProductDetailScreen(CatalogScreenEnv env, qint64 productId, ProductDetailHooks hooks,
                                         QWidget* parent)
    : QWidget(parent),
      env_(std::move(env)),
      productId_(productId),
      hooks_(std::move(hooks)),
      notifier_(env_.products, env_.categories) {
  setObjectName(QStringLiteral("page"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(18, 12, 18, 0);
  page->setSpacing(10);
  pageTitleRow(
      page, translate("productDetail"),
      [this] {
        if (env_.close) env_.close(QVariant());
      },
      this);
  holder_ = new QVBoxLayout;
  page->addLayout(holder_, 1);
  content_ = pleaseWaitView(this);
  holder_->addWidget(content_);
  // Queued so that the constructor's caller can first place the page, as the body is built for the
  // width it finds. With this as context, the call is dropped if the page is destroyed before it
  // runs.
  QTimer::singleShot(0, this, [this] { load(); });
}

// The read runs on the calling UI thread and has finished when showResult starts.
void ProductDetailScreen::load() { showResult(notifier_.load(productId_)); }

void ProductDetailScreen::showResult(const Result<std::optional<ProductDetailData>>& result) {
  // Deleted later, not at once, because the call may come from the old content itself, such as the
  // retry button still handling its click.
  if (content_) content_->deleteLater();
  // Set for failures too, so that showing the page again tries another load.
  built_ = true;
  wide_ = width() >= 900;
  if (result.isFailure()) {
    // With data_ empty, a later resize does not try to rebuild a body and printing does nothing.
    data_.reset();
    content_ = new LoadErrorView(
        errorText(result.error()), [this] { load(); }, this);
  } else if (!result.data()) {
    data_.reset();
    // Reading again is not offered for a missing product: the view gets no retry action and its
    // button is hidden.
    auto* notFound = new LoadErrorView(translate("notFound"), {}, this);
    notFound->retryButton()->hide();
    content_ = notFound;
  } else {
    data_ = result.data();
    content_ = buildBody(*data_);
  }
  holder_->addWidget(content_);
}

// Two widths matter here: below 700 the header image is smaller, and from 900 the cards stand in
// two columns. At 800 the page has one column and the large image. Every card is a child of
// column, so it goes away with the scroll area when the content is replaced.
QWidget* ProductDetailScreen::buildBody(const ProductDetailData& data) {
  const Product& p = data.product;
  const ColorScheme& c = activeTheme().scheme;
  const bool narrow = width() < 700;
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("detailBody"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget;
  auto* centre = new QHBoxLayout(inner);
  centre->setContentsMargins(0, 0, 0, 16);
  auto* column = new QWidget(inner);
  column->setMaximumWidth(1000);
  centre->addStretch(0);
  centre->addWidget(column, 1);
  centre->addStretch(0);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);

  // For product 42 this is /products/product-detail/42/stock; the action row and the fallback
  // movements card share it.
  const QString stockRoute = QStringLiteral("/products/product-detail/%1/stock").arg(productId_);
  SectionCard* header = headerCard(data, column, narrow);
  header->addRow(actionRow(p, header, stockRoute));
  v->addWidget(header);
  SectionCard* prices = pricesCard(p, column);
  SectionCard* stock = stockCard(p, column);
  SectionCard* units = unitsCard(p, column);
  const ProductDetailHooks& h = hooks_;

  // Stock movements.
  QWidget* movements = h.stockCardSection ? h.stockCardSection(p, column) : nullptr;
  // Without a hook, or when the hook returns null, a plain card with a link to the stock page
  // stands in, so movements is set from here on.
  if (!movements) {
    auto* card = new SectionCard(translate("stockCard"), column);
    auto* all = textButton(translate("showAll"), c.primary, card);
    connect(all, &QPushButton::clicked, this, [this, stockRoute] {
      if (env_.push) env_.push(stockRoute);
    });
    card->addRow(all);
    movements = card;
  }

  // Description.
  auto* description = new SectionCard(translate("description"), column);
  // A description that is missing or only blanks shows the "noDescription" text.
  const QString text = p.description.value_or(QString()).trimmed();
  auto* d = roleLabel(text.isEmpty() ? translate("noDescription") : text, {}, description);
  d->setObjectName(QStringLiteral("description"));
  description->addRow(d);

  if (width() >= 900) {
    v->addWidget(header);
    auto* cols = new QHBoxLayout;
    cols->setSpacing(12);
    // Prices and units share the left column and stock takes the right one; the stretch at the end
    // of each keeps the shorter side's cards at the top. In the single column, stock comes between
    // prices and units.
    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    left->addWidget(prices);
    left->addWidget(units);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(stock);
    right->addStretch(1);
    cols->addLayout(left, 1);
    cols->addLayout(right, 1);
    v->addLayout(cols);
  } else {
    v->addWidget(prices);
    v->addWidget(stock);
    v->addWidget(units);
  }
  v->addWidget(movements);
  v->addWidget(description);
  v->addStretch(1);
  scroll->setWidget(inner);
  return scroll;
}

// Puts the image beside name, subtitle, price and dates. The caller adds the action row
// afterwards, which therefore ends up below them.
SectionCard* ProductDetailScreen::headerCard(const ProductDetailData& data, QWidget* column, bool narrow) {
  const Product& p = data.product;
  const ColorScheme& c = activeTheme().scheme;
  auto* header = new SectionCard({}, column);
  header->setObjectName(QStringLiteral("detailHeader"));
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  const int side = narrow ? 96 : 128;
  auto* img = new ProductImageView(env_.images, p.imageUrl, false, ImageFit::contain, true, side / 2, header);
  img->setFixedSize(side, side);
  top->addWidget(img, 0, Qt::AlignTop);
  auto* info = new QVBoxLayout;
  info->setSpacing(6);
  auto* name = makeLabel(productNameText(p), FontSize::headlineSmall, QFont::Bold, QColor(), header);
  QFont nf = name->font();
  // makeLabel is asked for bold and the weight is then raised on the label's own font, which keeps
  // the size it chose.
  nf.setWeight(QFont::ExtraBold);
  name->setFont(nf);
  name->setWordWrap(true);
  name->setObjectName(QStringLiteral("name"));
  info->addWidget(name);
  QStringList sub;
  if (!p.barcode.trimmed().isEmpty()) sub << p.barcode.trimmed();
  // No category, an unreadable one and one with a blank name all give the "noCategory" text.
  // Without a barcode the subtitle is this part alone, with no separator.
  const QString categoryName = data.category ? data.category->name.trimmed() : QString();
  sub << (categoryName.isEmpty() ? translate("noCategory") : categoryName);
  auto* subLabel = roleLabel(sub.join(QStringLiteral(" • ")), QStringLiteral("muted"), header);
  subLabel->setObjectName(QStringLiteral("subtitle"));
  info->addWidget(subLabel);
  auto* priceRow = new QHBoxLayout;
  auto* price = makeLabel(formatMoney(p.price), FontSize::headline, QFont::Bold, QColor(), header);
  QFont pf = price->font();
  pf.setWeight(QFont::ExtraBold);
  price->setFont(pf);
  price->setStyleSheet(QStringLiteral("color:%1;").arg(c.primary.name()));
  price->setObjectName(QStringLiteral("price"));
  priceRow->addWidget(price);
  priceRow->addSpacing(12);
  priceRow->addWidget(new ProductStockBadge(p, true, header));
  priceRow->addStretch(1);
  info->addLayout(priceRow);
  auto* dates =
      roleLabel(translate("addedAt") + QLatin1Char(' ') + formatProductDateTime(p.createdAt) + QStringLiteral(" • ") +
                    translate("lastUpdatedAt") + QLatin1Char(' ') + formatProductDateTime(p.updatedAt),
                QStringLiteral("muted"), header);
  dates->setObjectName(QStringLiteral("dates"));
  info->addWidget(dates);
  top->addLayout(info, 1);
  header->body()->addLayout(top);
  return header;
}

// Offers the buttons the user's permissions allow; stock card and print are there for everybody.
// The buttons are created without a parent and get one from FlowRow::add.
QWidget* ProductDetailScreen::actionRow(const Product& p, QWidget* header, const QString& stockRoute) {
  auto* actions = new FlowRow(header);
  actions->setObjectName(QStringLiteral("actions"));
  const ProductDetailHooks& h = hooks_;
  if (env_.hasPermission(LocalPermission::managePurchases)) {
    auto* buy = filledButton(translate("buyProduct"), icons::shoppingCart, ButtonSize::compact);
    buy->setObjectName(QStringLiteral("buyProduct"));
    // Copies the product, since p refers into data_, which a reload replaces while these buttons
    // still wait for deletion.
    connect(buy, &QPushButton::clicked, this, [this, p] {
      // The hook receives the size of one pack as its second argument. The cart page is opened
      // even when no hook is set.
      if (hooks_.addToPurchaseCart) hooks_.addToPurchaseCart(p, productPackSize(p));
      if (env_.go) env_.go(QStringLiteral("/purchases/cart"));
    });
    actions->add(buy);
  }
  // Counting needs a stored id and a hook as well as the permission, so the button is missing
  // rather than dead when one of them is absent.
  if (env_.hasPermission(LocalPermission::countInventory) && p.id && h.countProduct) {
    auto* count = outlinedButton(translate("inventoryCountProduct"), icons::inventory, ButtonSize::compact);
    count->setObjectName(QStringLiteral("countProduct"));
    connect(count, &QPushButton::clicked, this, [this, p] {
      if (hooks_.countProduct) hooks_.countProduct(p);
    });
    actions->add(count);
  }
  auto* stockCard = outlinedButton(translate("stockCard"), 0, ButtonSize::compact);
  stockCard->setObjectName(QStringLiteral("stockCard"));
  connect(stockCard, &QPushButton::clicked, this, [this, stockRoute] {
    if (env_.push) env_.push(stockRoute);
  });
  actions->add(stockCard);
  auto* print = outlinedButton(translate("print"), icons::print, ButtonSize::compact);
  print->setObjectName(QStringLiteral("print"));
  connect(print, &QPushButton::clicked, this, [this] {
    // Reads data_ at the time of the click, so the label carries the product last shown; after a
    // failed load there is none and nothing is printed.
    if (!data_ || !env_.printLabels) return;
    const Product& q = data_->product;
    env_.printLabels(q.barcode, q.barcode2, q.name, q.price, q.stock);
  });
  actions->add(print);
  // The edit page needs the catalogue right; a seller without it is not
  // offered a button that could only end on a refusal.
  if (env_.hasPermission(LocalPermission::manageProducts)) {
    auto* edit = outlinedButton(translate("editProduct"), icons::edit, ButtonSize::compact);
    edit->setObjectName(QStringLiteral("editProduct"));
    connect(edit, &QPushButton::clicked, this, [this] {
      if (env_.push) env_.push(QStringLiteral("/products/product-edit/%1").arg(productId_));
    });
    actions->add(edit);
  }
  return actions;
}

// The retail, wholesale and purchase rows are there even at 0; the semi-wholesale and average cost
// rows appear only when they add something.
SectionCard* ProductDetailScreen::pricesCard(const Product& p, QWidget* column) {
  auto* prices = new SectionCard(translate("productPrices"), column);
  prices->setObjectName(QStringLiteral("pricesCard"));
  prices->addRow(detailRow(translate("price"), formatMoney(p.price), true));
  if (p.semiWholesalePrice > 0)
    prices->addRow(detailRow(translate("semiWholesalePrice"), formatMoney(p.semiWholesalePrice)));
  QString wholesale = formatMoney(p.wholesalePrice);
  // A wholesale price of 250 with a pack of 12 adds the wholesale unit and 3000 after the price;
  // without a pack or a price the row shows the single price alone.
  if (const auto pack = detailPackPrice(p))
    wholesale += QStringLiteral(" • ") + unitLabel(p.wholesaleUnit) + colonAfterLabel() + formatMoney(*pack);
  auto* wholesaleRow = detailRow(translate("wholesalePrice"), wholesale);
  wholesaleRow->setObjectName(QStringLiteral("wholesaleRow"));
  prices->addRow(wholesaleRow);
  prices->addRow(detailRow(translate("purchaseCost"), formatMoney(p.purchasePrice)));
  // An average equal to the purchase price would repeat the row above, so it is left out, as is an
  // average of 0.
  if (p.averageCost > 0 && p.averageCost != p.purchasePrice)
    prices->addRow(detailRow(translate("averageCost"), formatMoney(p.averageCost)));
  return prices;
}

SectionCard* ProductDetailScreen::stockCard(const Product& p, QWidget* column) {
  const ColorScheme& c = activeTheme().scheme;
  auto* stock = new SectionCard(translate("stock"), column);
  stock->setObjectName(QStringLiteral("stockCard"));
  const ProductStockLevel level = productStockLevel(p);
  QString stockText = QString::number(p.stock);
  // The words are added at the out level only; at the other levels the colour from stockLevelColor
  // is the sole sign.
  if (level == ProductStockLevel::out) stockText += QStringLiteral(" • ") + translate(QStringLiteral("outOfStock"));
  stock->addRow(detailRow(translate("stock"), stockText, true, stockLevelColor(level)));
  stock->addRow(detailRow(translate("sold"), QString::number(p.sold.value_or(0))));
  stock->addRow(detailRow(translate("alertLimit"), QString::number(p.lowStockThreshold)));
  auto* capital = detailRow(translate("capital"), formatMoney(productCapital(p)));
  capital->setObjectName(QStringLiteral("capitalRow"));
  stock->addRow(capital);
  // stock times price goes through checkedProduct rather than a plain multiplication, and
  // moneyOrTooLarge turns its outcome into text.
  stock->addRow(detailRow(translate("inventoryValue"), moneyOrTooLarge(checkedProduct(p.stock, p.price))));
  if (p.expiryDate && !p.expiryDate->isEmpty()) {
    // Only the first ten characters, the date part, are compared, so a time after them does no
    // harm. A product expiring today is not yet past, and a date that cannot be parsed is never
    // marked.
    const QDate date = QDate::fromString(p.expiryDate->left(10), Qt::ISODate);
    const bool past = date.isValid() && date < QDate::currentDate();
    stock->addRow(detailRow(translate("expiryDate"), formatDateText(*p.expiryDate), false, past ? c.error : QColor()));
  }
  return stock;
}

SectionCard* ProductDetailScreen::unitsCard(const Product& p, QWidget* column) {
  auto* units = new SectionCard(translate("productUnits"), column);
  units->addRow(detailRow(translate("retailUnit"), unitLabel(p.retailUnit)));
  units->addRow(detailRow(translate("wholesaleUnit"), unitLabel(p.wholesaleUnit)));
  units->addRow(detailRow(translate("wholesaleQuantity"), QString::number(productPackSize(p))));
  // Both barcode rows hang on the first barcode; the second is then listed even when it is empty.
  if (!p.barcode.trimmed().isEmpty()) {
    units->addRow(detailRow(translate("barcode"), p.barcode));
    units->addRow(detailRow(translate("secondBarcode"), p.barcode2));
  }
  return units;
}

// Coming back to the page, for instance after an edit, reads the product again. Until the first
// load has run, built_ is false and the constructor's queued call does the work.
void ProductDetailScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (built_) QTimer::singleShot(0, this, [this] { load(); });
}

void ProductDetailScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = width() >= 900;
  // Only crossing the 900 limit with a product on show rebuilds the page; error views do not
  // depend on the width.
  if (built_ && data_ && wide != wide_) {
    // Updated at once so that further resize events before the queued rebuild do not queue
    // another. The rebuild waits for the event loop, because replacing the content inside a resize
    // would disturb the layout pass in progress.
    wide_ = wide;
    QTimer::singleShot(0, this, [this] { showResult(Success(data_)); });
  }
}

}  // namespace pos
