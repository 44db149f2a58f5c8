/*
 * Shows the product catalogue as a painted list or a grid of tile widgets, with search, category
 * chips and buttons to add or scan. User input goes to the product list notifier, whose changed
 * signal runs render(); that picks the wait view, the empty view, the grid or the list from the
 * notifier's state. List rows are not widgets: rowParts() measures a row, partsOf() keeps the
 * result, and painting, row heights and hit tests read the same rectangles. Nothing is rendered
 * before the first showEvent() sets filled_. Callbacks that can outlive the page hold it through a
 * QPointer.
 */
#include "catalog/screens/products_screen.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <unordered_map>

#include "catalog/category_list_notifier.h"
#include "catalog/product_images.h"
#include "catalog/product_repository.h"
#include "catalog/screens/catalog_texts.h"
#include "catalog/screens/product_image_view.h"
#include "catalog/screens/product_list_notifier.h"
#include "catalog/screens/product_stock_badge.h"
#include "catalog/web_image_cache.h"
#include "data/platform/threads.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/busy_bar.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// Under the button, its trailing edge on the button's, then moved back inside
// the window (a tile at the window's edge would open it half outside).
// `button` is the button's rectangle in `anchor`.
QPoint menuPositionInWindow(QWidget* anchor, const QRect& button, QMenu* menu) {
  // The menu is not on screen yet, so its size hint stands for the size it will have.
  const QSize size = menu->sizeHint();
  const bool rtl = anchor->layoutDirection() == Qt::RightToLeft;
  QPoint at = anchor->mapToGlobal(rtl ? button.bottomLeft() : button.bottomRight());
  // bottomRight() is the last pixel inside the button, hence the 1: with the button's right at 299
  // and a menu 180 wide, x is 120 and the menu covers 120 to 299.
  if (!rtl) at.rx() -= size.width() - 1;
  QWidget* window = anchor->window();
  const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
  // No room below: the menu's lower edge goes to the button's top instead.
  if (at.y() + size.height() > area.bottom()) at.setY(anchor->mapToGlobal(button.topLeft()).y() - size.height());
  // The qMax keeps the upper bound from falling below the lower one when the menu is wider than
  // the window; the menu then starts at the window's left edge. The next line does the same for
  // the height.
  at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - size.width())));
  at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - size.height())));
  return at;
}

// Makes a tile's ⋮ button and its menu. The chosen entry reaches `run` as a number: 0 edit, 1
// print, 2 delete. `receiver` is the context of these connections, so they end with it.
QToolButton* actionsMenu(QWidget* tile, const Product& product, QObject* receiver,
                         const std::function<void(int)>& run) {
  const ColorScheme& c = activeTheme().scheme;
  auto* b = new QToolButton(tile);
  // makeTile() finds the button by this name, and the menu's entries by theirs, to grey out what
  // the user may not do.
  b->setObjectName(QStringLiteral("actions"));
  b->setIcon(appIcon(icons::moreVert, c.onSurface, 20));
  b->setAutoRaise(true);
  b->setToolTip(translate(QStringLiteral("more")));
  b->setStyleSheet(QStringLiteral(
      "QToolButton{border:none;background:transparent;}QToolButton::menu-indicator{image:none;width:0;}"));
  // The menu is a child of the button, so it is deleted with it, and makeTile() finds it there.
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
  QObject::connect(b, &QToolButton::clicked, menu, [b, menu] { menu->popup(menuPositionInWindow(b, b->rect(), menu)); });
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

QLabel* nameLabel(const Product& p, int lines, QWidget* parent) {
  auto* l = makeLabel(productNameText(p), FontSize::body, QFont::Bold, QColor(), parent);
  l->setObjectName(QStringLiteral("name"));
  l->setWordWrap(lines > 1);
  // Text past the last allowed line is cut off: two lines with a spacing of 18 give at most 38
  // pixels.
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
    // With nothing to scroll the event is passed on, so the wheel still works for whatever lies
    // around the strip.
    if (bar->maximum() <= 0) {
      e->ignore();
      return;
    }
    // An ordinary wheel reports a vertical delta; the horizontal one counts only when the vertical
    // is zero.
    const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
    // A positive delta moves towards the start: from value 100, a delta of 120 gives -20, which is
    // held at the minimum.
    bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
    e->accept();
  }
};

// The centred icon and message shown in place of products. The detail line appears only when it
// has text, and the button only when it has both a label and an action.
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

// The list row's look, as the tile widgets it replaced laid it out: a card
// (margins 10, 8, 6, 8, parts 12 apart) with the picture, the name over the
// barcode and capital, the price, the stock badge and the ⋮ button.
constexpr int kRowSpacing = 8;     // between cards
constexpr int kRowEndMargin = 4;   // right of the cards, either direction
constexpr int kListBottom = 90;    // under the last card, clear of the floating buttons
constexpr int kFooterHeight = 60;  // "please wait" while the next page comes
// Compared with the card's width, not the row's: a row of 624 holds a card of 620 and is the first
// to get the one-line layout.
constexpr int kWideFrom = 620;
// The card's 1-wide border and its layout's margins (left 10, right 6 in
// either direction).
constexpr int kPadLeft = 11, kPadTop = 9, kPadRight = 7, kPadBottom = 9, kPartGap = 12;
// The price has a fixed column and the badge a least width, so both line up from row to row
// whatever their texts; a longer badge widens its own row's column.
constexpr int kPriceWidth = 130, kBadgeBoxMin = 110;

QFont sizedFont(const QFont& base, FontSize size, QFont::Weight weight) {
  QFont f = base;
  f.setPixelSize(pixels(size));
  f.setWeight(weight);
  return f;
}

// Measured texts by font and text, kept for every visit of the page: the
// first page's rows are mostly the same each time, and shaping their texts
// again would cost the visit its first frame.
int measured(const QFont& font, const QString& text, int kind, int width,
             const std::function<int(const QFontMetrics&)>& measure) {
  // `kind` keeps the measures of one text apart: 0 is a line's height, 1 a line's width, 2 a
  // wrapped height. `width` matters for kind 2 only, and the others pass 0. A new kind of measure
  // needs its own number, or it would be answered with another's result.
  struct Key {
    QString font, text;
    int kind, width;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return qHashMulti(0, k.font, k.text, k.kind, k.width); }
  };
  // Shared by all pages without a lock, so texts must be measured on the UI thread.
  static std::unordered_map<Key, int, KeyHash> sizes;
  // The whole map is dropped once it has grown past 4000 entries; the texts in view are simply
  // measured again. This comes before the lookup, so the iterator below stays valid.
  if (sizes.size() > 4000) sizes.clear();
  Key key{font.key(), text, kind, width};
  auto it = sizes.find(key);
  // The text is shaped here only, when the key is not known yet.
  if (it == sizes.end()) it = sizes.emplace(std::move(key), measure(QFontMetrics(font))).first;
  return it->second;
}

// A one-line label's height for its text (scripts of a taller fallback font included).
int lineHeight(const QFont& font, const QString& text) {
  // Latin text is one line of the font's own height: measured once a font.
  const bool latin = std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x250; });
  // Text made up wholly of characters below U+0250 is measured as "0", so all such texts share one
  // entry per font; an empty text counts among them. Other text is measured itself, because a
  // fallback font may be taller.
  return measured(font, latin ? QStringLiteral("0") : text, 0, 0, [&](const QFontMetrics& m) {
    return m.boundingRect(0, 0, 2000, 2000, int(Qt::AlignLeft) | (latin ? 0 : int(Qt::TextExpandTabs)),
                          latin ? QStringLiteral("0") : text)
        .height();
  });
}

int lineWidth(const QFont& font, const QString& text) {
  return measured(font, text, 1, 0, [&](const QFontMetrics& m) {
    return m.boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::TextExpandTabs, text).width();
  });
}

// The height of a text wrapped at a width.
int wrappedHeight(const QFont& font, const QString& text, int width) {
  return measured(font, text, 2, width, [&](const QFontMetrics& m) {
    return m.boundingRect(0, 0, width, 2000, Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs, text).height();
  });
}

// The heights a box layout gives items without stretch in more room than
// they ask: each keeps at least its own, the rest is shared so that they
// come out as even as they can.
QList<int> evenShares(const QList<int>& hints, int total) {
  // -1 marks an item whose height is not settled yet. For the hints 50, 22 and 5 in 80: the fair
  // share is 26, so 50 keeps its own; 30 is left for two, a share of 15, so 22 keeps its own; the
  // last one gets the remaining 8.
  QList<int> out(hints.size(), -1);
  int left = total;
  qsizetype open = hints.size();
  for (bool fixed = true; fixed && open > 0;) {
    fixed = false;
    // Worked out afresh after each item that keeps its own height, because taking a large one out
    // lowers the share of the others and may make another too large for it. `open` is above 0
    // here, so the division holds.
    const int fair = left / int(open);
    for (qsizetype i = 0; i < hints.size(); ++i)
      if (out[i] < 0 && hints[i] > fair) {
        out[i] = hints[i];
        left -= hints[i];
        --open;
        fixed = true;
        break;
      }
  }
  int given = 0;
  for (qsizetype i = 0, k = 0; i < hints.size(); ++i)
    if (out[i] < 0) {
      // The pixels that do not share evenly go to the last ones.
      ++k;
      // Each share is the running total less what was handed out before, so the shares add up to
      // `left` exactly: 21 for two items gives 10, then 11.
      out[i] = left * int(k) / int(open) - given;
      given += out[i];
    }
  return out;
}

// The same text as ProductStockBadge puts on a tile; the two must change together.
QString stockBadgeText(const Product& p) {
  return productStockLevel(p) == ProductStockLevel::out ? translate(QStringLiteral("outOfStock"))
                                                        : QString::number(p.stock);
}

// The ⋮ button as the tiles had it: an auto-raised tool button, its icon
// drawn at the button's icon size.
struct ActionsButton {
  QSize size;
  QSize iconSize;
};
// Measured once from a throwaway button and kept for the rest of the program, so the rows need no
// button widget of their own.
const ActionsButton& actionsButton() {
  static const ActionsButton button = [] {
    QToolButton b;
    b.setIcon(appIcon(icons::moreVert, activeTheme().scheme.onSurface, 20));
    b.setAutoRaise(true);
    b.setStyleSheet(QStringLiteral(
        "QToolButton{border:none;background:transparent;}QToolButton::menu-indicator{image:none;width:0;}"));
    // Applies the style sheet before the size is asked; otherwise the hint could still count the
    // border it removes.
    b.ensurePolished();
    return ActionsButton{b.sizeHint(), b.iconSize()};
  }();
  return button;
}

// Paints what the small ProductStockBadge builds from widgets: 8 and 3 of padding, a dot of 7, a
// gap of 5, then the text. Positions are worked out left to right and mirrored inside `r` for
// right-to-left. rowParts() sizes the pill with the same numbers.
void paintStockBadge(QPainter& p, const QRect& r, const Product& product, const QString& text, const QFont& font,
                     Qt::LayoutDirection direction) {
  const QColor color = stockLevelColor(productStockLevel(product));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(color, 0.12));
  // A radius that does not fit the pill leaves its corners square.
  const int radius = r.height() >= 20 && r.width() >= 20 ? 10 : 0;
  if (radius)
    p.drawRoundedRect(QRectF(r), radius, radius);
  else
    p.drawRect(r);
  const QRect inner = r.adjusted(8, 3, -8, -3);
  // Centred in the height: an inner height of 16 puts the dot 4 below its top.
  const QRect dot(inner.left(), inner.top() + (inner.height() - 7) / 2, 7, 7);
  p.setBrush(color);
  p.drawRoundedRect(QRectF(QStyle::visualRect(direction, r, dot)), 3, 3);
  // In a pill 60 wide at x 0 the dot covers 8 to 14 and the text gets 20 to 51, which is 32 wide
  // and leaves 8 at the end.
  const QRect label(dot.right() + 1 + 5, inner.top(), inner.right() - dot.right() - 5, inner.height());
  p.setFont(font);
  p.setPen(color);
  p.drawText(QStyle::visualRect(direction, r, label),
             int(QStyle::visualAlignment(direction, Qt::AlignLeft) | Qt::AlignVCenter), text);
  p.restore();
}

// The picture in its rounded box, drawn once for a size: painting the
// rounded clip for every row in view would cost the list its frame.
QPixmap pictureTile(const QSize& size, const QImage& image, int placeholderSize, qreal dpr) {
  // The pixmap has device pixels but is painted in logical ones: a box of 52 at a ratio of 1.5 is
  // 78 pixels wide, and stays sharp.
  QPixmap pm(size * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  const ColorScheme& c = activeTheme().scheme;
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect r(QPoint(0, 0), size);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(r), 10, 10);
  p.setClipPath(clip);
  p.fillRect(r, c.surfaceContainer);
  if (image.isNull()) {
    QFont f(QStringLiteral("Material Icons"));
    f.setPixelSize(placeholderSize);
    p.setFont(f);
    p.setPen(c.onSurfaceVariant);
    p.drawText(r, Qt::AlignCenter, QString(QChar(icons::image)));
  } else {
    QSizeF scaled = image.size();
    // Fills the box and lets the excess fall outside the clip: an image of 200 x 100 in a box of
    // 52 becomes 104 x 52, and centring it cuts 26 from either side.
    scaled.scale(QSizeF(r.size()), Qt::KeepAspectRatioByExpanding);
    const QPointF centre = QRectF(r).center();
    p.drawImage(
        QRectF(centre.x() - scaled.width() / 2, centre.y() - scaled.height() / 2, scaled.width(), scaled.height()),
        image);
  }
  return pm;
}

// The card's rounded border and face, drawn once for a size.
QPixmap cardTile(const QSize& size, bool focused, qreal dpr) {
  QPixmap pm(size * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  const ColorScheme& c = activeTheme().scheme;
  const bool dark = activeTheme().brightness == Brightness::dark;
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(focused ? c.primary : c.divider, focused ? 2 : 1));
  p.setBrush(dark ? c.surfaceContainer : c.surfaceContainerLowest);
  // A pen is drawn half to each side of its path. Moving the path in by half the pen's width keeps
  // the whole border inside the pixmap, and the radius shrinks by as much, so the outer corner
  // stays at 12 with either pen.
  const qreal half = focused ? 1 : 0.5;
  p.drawRoundedRect(QRectF(QRect(QPoint(0, 0), size)).adjusted(half, half, -half, -half), 12 - half, 12 - half);
  return pm;
}

}  // namespace

// ---- ProductGridTile ----

ProductGridTile::ProductGridTile(const Product& product, ImageStore* images, QWidget* parent)
    : QFrame(parent), product_(product) {
  applyCardStyle(this);
  // A product without an id gets "grid-0".
  setObjectName(QStringLiteral("grid-%1").arg(product.id.value_or(0)));
  setFixedWidth(kWidth);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 10);
  v->setSpacing(6);
  auto* img = new ProductImageView(images, product.imageUrl, true, ImageFit::cover, false, 48, this);
  img->setFixedSize(kWidth - 16, 140);
  // A product with no stock left has its picture dimmed; paintRow() uses the same opacity for the
  // list.
  if (product.stock <= 0) img->setOpacity(0.45);
  v->addWidget(img);
  auto* name = nameLabel(product, 2, this);
  // The same height as the maximum nameLabel() sets, so a short name takes two lines of room as
  // well and the prices of neighbouring tiles line up.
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
  // Moved from the tile onto the picture, so that it floats over the picture's corner outside the
  // layout.
  menu_->setParent(img);
  // Replaces the style sheet actionsMenu() gave the button, so the rule that hides the menu
  // indicator has to be repeated.
  menu_->setStyleSheet(
      QStringLiteral("QToolButton{background:rgba(255,255,255,200);border-radius:15px;border:none;}"
                     "QToolButton::menu-indicator{image:none;width:0;}"));
  menu_->setFixedSize(30, 30);
  const bool rtl = QApplication::isRightToLeft();
  // 36 is the button's 30 plus a margin of 6. No layout mirrors this position, so right-to-left is
  // handled by hand.
  menu_->move(rtl ? 6 : img->width() - 36, 6);
}

// Opens the product on release, and only inside the tile, so dragging off the tile before letting
// go cancels the click.
void ProductGridTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit opened(product_);
}

// ---- ProductsScreen ----

ProductsScreen::ProductsScreen(CatalogScreenEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("page"));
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
  // Made without a parent: setWidget() below hands it to the scroll area.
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

  progress_ = new BusyBar(this);
  progress_->setFixedHeight(3);
  progress_->hide();
  page->addWidget(progress_);

  // Starts with the wait view and the list; the grid area and the empty view are added when they
  // are first needed.
  body_ = new QStackedWidget(this);
  wait_ = pleaseWaitView(body_);
  PaintedRowPainter rows;
  rows.ownBackground = true;
  // The list asks the page for everything it shows through these callbacks. They read rows_, so
  // rows_ must be set before the list is told that its rows changed.
  rows.rowHeightAt = [this](const QFont& font, int width, int row) { return rowHeight(font, width, row); };
  rows.paint = [this](QPainter& p, const PaintedRowState& st, int row) { paintRow(p, st, row); };
  rows.texts = [this](int row, int width) { return rowTexts(row, width); };
  // The row after the last product, and a product without an id, have the key 0.
  rows.key = [this](int row) -> qint64 { return row < rows_.size() ? rows_.at(row).id.value_or(0) : 0; };
  // The space under the last card (and "please wait" while a page comes).
  rows.inert = [this](int row) { return row >= rows_.size(); };
  list_ = new PaintedList(std::move(rows), body_);
  list_->setObjectName(QStringLiteral("productRows"));
  // Rows change height where the card goes from one line to two.
  list_->setResizeMode(QListView::Adjust);
  // eventFilter() sees the mouse first, since the painted ⋮ button has no widget to take its
  // clicks.
  list_->viewport()->installEventFilter(this);
  body_->addWidget(wait_);
  body_->addWidget(list_);

  page->addWidget(body_, 1);

  // Not in the page's layout: it lies over the body, and placeFloating() positions it.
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

  progressDelay_.setSingleShot(true);
  progressDelay_.setInterval(kProgressDelayMs);
  connect(&progressDelay_, &QTimer::timeout, this, [this] {
    // The state is asked again when the delay ends, and the bar shows only over products already
    // there; a first load has the wait view instead.
    const ProductListState* s = env_.productList ? &env_.productList->state() : nullptr;
    if (s && s->isLoading && s->products) progress_->show();
  });
  searchTimer_.setSingleShot(true);
  searchTimer_.setInterval(kSearchDelayMs);
  connect(&searchTimer_, &QTimer::timeout, this, [this] { search(search_->text()); });
  // Each edit starts the delay anew, so a search runs once the typing pauses.
  connect(search_->edit(), &QLineEdit::textEdited, this, [this] { searchTimer_.start(); });
  connect(search_->edit(), &QLineEdit::returnPressed, this, [this] {
    // Otherwise the pending delay would run the same search a second time.
    searchTimer_.stop();
    search(search_->text());
  });
  connect(search_, &AppTextField::cleared, this, [this] {
    searchTimer_.stop();
    search(QString());
  });
  connect(gridButton_, &QPushButton::clicked, this, [this] {
    // toggle() only flips the mode, so it is called just when the other mode is on.
    if (env_.gridView && !env_.gridView->isGrid()) env_.gridView->toggle();
    // Needed even when the mode stays: the click has already flipped the checkable button, and
    // render() sets both buttons from isGrid().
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
  connect(list_, &PaintedList::nearEnd, this, [this] {
    if (env_.productList) env_.productList->loadMore();
  });
  connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkFill(); });
  connect(list_, &PaintedList::rowActivated, this, [this](int row) {
    // The list has one row more than there are products, so the index is checked.
    if (row >= 0 && row < rows_.size()) openProduct(rows_.at(row));
  });
  if (WebImageCache* web = env_.images ? env_.images->webImages() : nullptr)
    connect(web, &WebImageCache::arrived, this, [this](const QString& url) {
      auto it = pictures_.find(url);
      // Only a reference that was drawn without its picture matters. Removing its empty entry
      // makes the next paint ask the web cache again.
      if (it == pictures_.end() || !it->isNull()) return;
      pictures_.erase(it);
      list_->viewport()->update();
    });
  if (env_.productList) connect(env_.productList, &ProductListNotifier::changed, this, &ProductsScreen::render);
  if (env_.categoryList) connect(env_.categoryList, &CategoryListNotifier::changed, this, &ProductsScreen::renderChips);
  // The chips and rows are made at the first show, in the window: made
  // before, they would be styled again when the page is put in it.
  QPointer<ProductsScreen> self(this);
  // The loads start from the event loop, once the constructor has returned, and are dropped if the
  // page is gone by then.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    if (self->env_.productList) self->env_.productList->reloadProductList();
    if (self->env_.categoryList) self->env_.categoryList->loadLater();
  });
}

ProductsScreen::~ProductsScreen() {
  searchTimer_.stop();
  progressDelay_.stop();
}

// The grid's scroll area, made when the grid is first shown: most visits
// never show it.
void ProductsScreen::ensureGridArea() {
  // Callers may ask each time; the area is built once. Its end margin, bottom space and footer
  // height repeat the numbers the painted list uses (4, 90 and 60).
  if (scroll_) return;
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
  // The footer and the stretch stay last; renderTiles() inserts the grid's layout at index 0,
  // before them.
  listLayout_->addWidget(footer_);
  listLayout_->addStretch(1);
  scroll_->setWidget(tilesBox_);
  body_->addWidget(scroll_);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // The next page is asked for 300 pixels before the end: with a maximum of 1000, from 700 on.
    if (value >= scroll_->verticalScrollBar()->maximum() - 300 && env_.productList) env_.productList->loadMore();
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkFill(); });
}

// The rows' ⋮ menu, made when first opened.
QMenu* ProductsScreen::actionsMenu() {
  // One menu serves all rows. Its entries act on actionsFor_, which openActions() must set before
  // the menu pops up.
  if (actions_) return actions_;
  const ColorScheme& c = activeTheme().scheme;
  actions_ = new QMenu(this);
  actions_->setObjectName(QStringLiteral("productActions"));
  QAction* edit = actions_->addAction(appIcon(icons::edit, c.onSurface, 18), translate("editProduct"));
  QAction* print = actions_->addAction(appIcon(icons::print, c.onSurface, 18), translate("printLabels"));
  QAction* del = actions_->addAction(appIcon(icons::deleteIcon, c.error, 18), translate("deleteProduct"));
  edit->setObjectName(QStringLiteral("editProduct"));
  print->setObjectName(QStringLiteral("printLabels"));
  del->setObjectName(QStringLiteral("deleteProduct"));
  connect(edit, &QAction::triggered, this, [this] {
    if (actionsFor_) editProduct(*actionsFor_);
  });
  connect(print, &QAction::triggered, this, [this] {
    if (actionsFor_) printLabels(*actionsFor_);
  });
  connect(del, &QAction::triggered, this, [this] {
    if (actionsFor_) deleteProduct(*actionsFor_);
  });
  return actions_;
}

bool ProductsScreen::isGrid() const { return env_.gridView && env_.gridView->isGrid(); }

void ProductsScreen::search(const QString& text) {
  // Back to the top first, so the results of the new query are not shown from the place reached in
  // the old ones.
  scrollToTop();
  if (env_.productList) env_.productList->setQuery(text);
}

void ProductsScreen::scrollToTop() {
  if (scroll_) scroll_->verticalScrollBar()->setValue(0);
  list_->verticalScrollBar()->setValue(0);
}

void ProductsScreen::renderChips() {
  // Before the first show there is nothing to fill; showEvent() calls this again.
  if (!filled_) return;
  std::optional<qint64> chosen;
  if (env_.productList) chosen = env_.productList->state().categoryId;
  const QList<Category> categories = env_.categoryList ? env_.categoryList->state().categories : QList<Category>();
  // The categories read again on every visit: the same ones keep their chips.
  if (chipsFor_ && chipsFor_->first == categories && chipsFor_->second == chosen) return;
  chipsFor_ = std::pair(categories, chosen);
  // Not deleted at once: this can run inside a chip's own clicked signal, and that chip must
  // outlive its handler.
  for (ChipButton* chip : chips_) chip->deleteLater();
  chips_.clear();
  while (QLayoutItem* item = chipRow_->takeAt(0)) delete item;
  auto* all =
      new ChipButton(translate(QStringLiteral("all")), std::nullopt, chipRow_->parentWidget());
  all->setObjectName(QStringLiteral("chip-all"));
  all->setChosen(!chosen);
  connect(all, &QPushButton::clicked, this, [this] {
    scrollToTop();
    if (env_.productList) env_.productList->setCategory(std::nullopt);
    // The product list's change signal leads to render(), which leaves the chips alone, so the new
    // choice is shown from here.
    renderChips();
  });
  chipRow_->addWidget(all);
  chips_ << all;
  if (env_.categoryList) {
    for (const Category& cat : categories) {
      // A category without an id cannot be filtered by and gets no chip.
      if (!cat.id) continue;
      auto* chip =
          new ChipButton(cat.name, argbColor(cat.color), chipRow_->parentWidget());
      chip->setObjectName(QStringLiteral("chip-%1").arg(*cat.id));
      chip->setChosen(chosen == cat.id);
      const qint64 id = *cat.id;
      connect(chip, &QPushButton::clicked, this, [this, id] {
        scrollToTop();
        if (!env_.productList) return;
        // A second click on the chosen chip removes the filter: with category 5 chosen, clicking 5
        // shows all products and clicking 7 switches to 7.
        const bool deselect = env_.productList->state().categoryId == std::optional<qint64>(id);
        env_.productList->setCategory(deselect ? std::nullopt : std::optional<qint64>(id));
        renderChips();
      });
      chipRow_->addWidget(chip);
      chips_ << chip;
    }
  }
  // Keeps the chips together at the leading edge; the loop above removes the old stretch along
  // with the old chips.
  chipRow_->addStretch(1);
}

// Makes a tile and connects its signals to the same page methods that the list's rows use, so both
// views behave alike.
QWidget* ProductsScreen::makeTile(const Product& p) {
  auto* w = new ProductGridTile(p, env_.images, tilesBox_);
  connect(w, &ProductGridTile::opened, this, &ProductsScreen::openProduct);
  connect(w, &ProductGridTile::editRequested, this, &ProductsScreen::editProduct);
  connect(w, &ProductGridTile::printRequested, this, &ProductsScreen::printLabels);
  connect(w, &ProductGridTile::deleteRequested, this, &ProductsScreen::deleteProduct);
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
      // The right is asked again at each opening, because it may change while the tile is kept.
      connect(menu, &QMenu::aboutToShow, this, update);
    }
  return w;
}

bool ProductsScreen::canManageProducts() const { return env_.hasPermission(LocalPermission::manageProducts); }

void ProductsScreen::layoutGrid() {
  if (!gridLayout_) return;
  const int avail = std::max(ProductGridTile::kWidth, scroll_->viewport()->width() - 8);
  // Each column counts with its gap of 12, the last one too. Were a tile 188 wide, 1000 pixels
  // would give 5 columns and 999 would give 4.
  const int cols = std::max(1, avail / (ProductGridTile::kWidth + 12));
  // Nothing to do when the columns are the same and each tile has its place. Callers set
  // gridColumns_ to 0 to force a new layout.
  if (cols == gridColumns_ && gridLayout_->count() == tiles_.size()) return;
  gridColumns_ = cols;
  for (QWidget* w : tiles_) gridLayout_->removeWidget(w);
  // Row by row: with 4 columns, tile 5 goes to row 1, column 1.
  for (int i = 0; i < tiles_.size(); ++i) gridLayout_->addWidget(tiles_[i], i / cols, i % cols);
}

// Brings the tiles in line with the notifier's products. If those shown are still the beginning of
// the new list, only the missing ones are made; any other change builds all of them again.
void ProductsScreen::renderTiles() {
  const QList<Product> products =
      env_.productList && env_.productList->state().products ? *env_.productList->state().products : QList<Product>();
  const bool grid = isGrid();
  // Appending a page keeps the tiles already shown.
  bool prefix = grid == shownGrid_ && shown_.size() <= products.size();
  // Compares whole products, not ids, so a changed price or stock also leads to new tiles.
  for (int i = 0; prefix && i < shown_.size(); ++i) prefix = shown_[i] == products[i];
  if (!prefix) {
    qDeleteAll(tiles_);
    tiles_.clear();
    shown_.clear();
    if (gridLayout_) {
      // takeAt() hands the layout back to the caller, so it is deleted here before a fresh one
      // takes its place at index 0.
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
      // A provisional place only: layoutGrid() below puts each tile into its real column.
      const int cols = std::max(1, gridColumns_ ? gridColumns_ : 1);
      gridLayout_->addWidget(tile, i / cols, i % cols);
    } else {
      listLayout_->insertWidget(int(tiles_.size()), tile);
    }
    tiles_ << tile;
    shown_ << products[i];
  }
  if (grid) {
    // Forces layoutGrid() past its early return, which could otherwise keep the provisional
    // places.
    gridColumns_ = 0;
    layoutGrid();
  }
}

// Brings the list in line with the notifier's products, which must be set: render() returns
// earlier when they are not. The list always gets one row more than there are products, for the
// space and the "please wait" at the end.
void ProductsScreen::renderRows() {
  const QList<Product>& products = *env_.productList->state().products;
  const bool footer = env_.productList->state().isLoadingMore;
  const bool footerChanged = footer != footerRow_;
  footerRow_ = footer;
  // Appending a page keeps the rows shown and where the list is scrolled.
  bool prefix = rows_.size() <= products.size() && list_->rowCount() == rows_.size() + 1;
  // The row count checked above fails after resetRows(0), so a list that was emptied is built anew
  // rather than appended to.
  for (int i = 0; prefix && i < rows_.size(); ++i) prefix = rows_[i] == products[i];
  if (prefix) {
    const int added = int(products.size() - rows_.size());
    // Set before the list hears of new rows, since its callbacks read the products from here.
    rows_ = products;
    if (added > 0)
      list_->appendRows(added);
    else if (footerChanged)
      list_->relayoutRows();
    return;
  }
  // A reload (a sale, a pull) keeps the first row in view where it was.
  const std::optional<PaintedList::ViewAnchor> anchor = list_->viewAnchor();
  // The anchor is taken above while rows_ still holds the old products, because the list's key
  // callback reads them.
  rows_ = products;
  // The measured parts belong to the old products; partsOf() would go on returning them by row
  // number.
  parts_.clear();
  list_->resetRows(int(rows_.size()) + 1);
  if (anchor) list_->scrollToAnchor(*anchor);
}

// Measures one row and places its parts. The rectangles count from the card's top left corner as
// if the direction were left to right; partRect() and paintRow() mirror them. The height is the
// card's alone, without the gap below it.
ProductsScreen::RowParts ProductsScreen::rowParts(const Product& p, int width, const QFont& font,
                                                  Qt::LayoutDirection direction) const {
  RowParts r;
  const bool rtl = direction == Qt::RightToLeft;
  // The paddings of 11 and 7 belong to the physical left and right. Swapping them here for
  // right-to-left makes them come out on the proper sides after mirroring.
  const int padLeading = rtl ? kPadRight : kPadLeft;
  const int padTrailing = rtl ? kPadLeft : kPadRight;
  const int w = width - kRowEndMargin;
  r.wide = w >= kWideFrom;
  const QFont nameFont = sizedFont(font, FontSize::body, QFont::Bold);
  const QFont priceFont = sizedFont(font, FontSize::emphasis, QFont::ExtraBold);
  const QFont badgeFont = sizedFont(font, FontSize::caption, QFont::Bold);
  r.nameText = productNameText(p);
  r.priceText = formatMoney(p.price);
  r.badgeText = stockBadgeText(p);
  const QString capital = translate("capital") + QLatin1Char(' ') + formatMoney(productCapital(p));
  // The barcode shows only on wide cards, and only when the product has one.
  r.subtitleText = r.wide && !p.barcode.isEmpty() ? p.barcode + QStringLiteral(" • ") + capital : capital;
  const int subH = lineHeight(font, r.subtitleText);
  const int priceH = lineHeight(priceFont, r.priceText);
  // 28 is the pill's 8 + 7 + 5 + 8 around the text, and 6 its padding above and below: a text of
  // 20 x 15 gives a badge of 48 x 21.
  const QSize badge(28 + lineWidth(badgeFont, r.badgeText), std::max(7, lineHeight(badgeFont, r.badgeText)) + 6);
  const QSize menu = actionsButton().size;
  const int innerW = w - padLeading - padTrailing;
  r.nameFlags = int(Qt::AlignLeft | Qt::AlignVCenter);
  if (r.wide) {
    const int nameH = lineHeight(nameFont, r.nameText);
    const int box = std::max(kBadgeBoxMin, badge.width());
    // The tallest part sets the row's height, with the picture's 52 as the least; the others are
    // centred or stretched within it.
    const int innerH = std::max({52, nameH + 2 + subH, priceH, badge.height(), menu.height()});
    r.height = innerH + kPadTop + kPadBottom;
    int x = padLeading;
    r.picture = QRect(x, kPadTop + (innerH - 52) / 2, 52, 52);
    x += 52 + kPartGap;
    // The name gets what the fixed parts leave. A left-to-right row of 804 has a card of 800 and
    // 782 inside it; less 52, 130, 110, a ⋮ button of, say, 28 and four gaps of 12, that is 414.
    // It never goes below 0.
    const int colW = std::max(0, innerW - 52 - kPriceWidth - box - menu.width() - 4 * kPartGap);
    // The two lines share the height the picture gives the card, as evenly
    // as their own heights let them.
    const QList<int> lines = evenShares({nameH, subH}, innerH - 2);
    // With lines of 19 and 16 in a height of 52, each gets 25: the name starts at 9, the subtitle
    // at 36, and both end with the picture at 61.
    r.name = QRect(x, kPadTop, colW, lines[0]);
    r.subtitle = QRect(x, kPadTop + lines[0] + 2, colW, lines[1]);
    x += colW + kPartGap;
    r.price = QRect(x, kPadTop, kPriceWidth, innerH);
    x += kPriceWidth + kPartGap;
    // Pushed to the trailing end of its column: a badge of 48 in a column of 110 starts 62 into
    // it.
    r.badge = QRect(x + box - badge.width(), kPadTop + (innerH - badge.height()) / 2, badge.width(), badge.height());
    x += box + kPartGap;
    r.actions = QRect(x, kPadTop + (innerH - menu.height()) / 2, menu.width(), menu.height());
    return r;
  }
  // Narrow: the picture at the top, then the name (up to two lines), the
  // price with the badge, the capital with the ⋮ button.
  const int colX = padLeading + 64 + kPartGap;
  // A left-to-right row of 364 has a card of 360 and 342 inside it, which leaves 266 beside the
  // picture.
  const int colW = std::max(0, innerW - 64 - kPartGap);
  const QFontMetrics nameMetrics(nameFont);
  r.nameFlags |= int(Qt::TextWordWrap);
  // A longer name is cut at two lines, the same limit nameLabel() sets on a tile.
  const int nameH = std::min(wrappedHeight(nameFont, r.nameText, colW), nameMetrics.lineSpacing() * 2 + 2);
  const int colH = nameH + 4 + std::max(priceH, badge.height()) + 4 + std::max(subH, menu.height());
  const int innerH = std::max(64, colH);
  r.height = innerH + kPadTop + kPadBottom;
  r.picture = QRect(padLeading, kPadTop, 64, 64);
  // Next to a taller picture the three lines share its height.
  const QList<int> lines =
      evenShares({nameH, std::max(priceH, badge.height()), std::max(subH, menu.height())}, innerH - 8);
  const int nameBox = std::min(lines[0], nameMetrics.lineSpacing() * 2 + 2);
  // Height beyond the name's two lines goes to the price row, so the three lines still fill the
  // same total.
  const int priceRowH = lines[1] + lines[0] - nameBox;
  const int bottomH = lines[2];
  int y = kPadTop;
  r.name = QRect(colX, y, colW, nameBox);
  y += nameBox + 4;
  // Only as wide as its text, since the badge shares the line from the other end.
  r.price = QRect(colX, y, lineWidth(priceFont, r.priceText) + 2, priceRowH);
  r.badge = QRect(colX + colW - badge.width(), y + (priceRowH - badge.height()) / 2, badge.width(), badge.height());
  y += priceRowH + 4;
  r.actions = QRect(colX + colW - menu.width(), y + (bottomH - menu.height()) / 2, menu.width(), menu.height());
  // Ends 6 before the ⋮ button, and is 0 wide when nothing is left.
  r.subtitle = QRect(colX, y, std::max(0, r.actions.left() - colX - 6), bottomH);
  return r;
}

// Returns a row's parts, measuring them on first use. The cache holds for one width, direction and
// font, and a change of any of them drops it whole. The reference points into parts_, so it must
// not be kept across a call that may clear or grow it.
const ProductsScreen::RowParts& ProductsScreen::partsOf(int row, int width, const QFont& font,
                                                        Qt::LayoutDirection direction) const {
  if (width != partsWidth_ || direction != partsDirection_ || font != partsFont_) {
    parts_.clear();
    partsWidth_ = width;
    partsDirection_ = direction;
    partsFont_ = font;
  }
  // Rows appended by a new page get empty slots, and those already measured are kept.
  if (parts_.size() < rows_.size()) parts_.resize(rows_.size());
  std::optional<RowParts>& slot = parts_[row];
  if (!slot) slot = rowParts(rows_.at(row), width, font, direction);
  return *slot;
}

// The height of a row with the gap below its card. The row after the last product is 90 high, or
// 158 while the next page loads: 90 + 60 + 8.
int ProductsScreen::rowHeight(const QFont& font, int width, int row) const {
  if (row < rows_.size()) return partsOf(row, width, font, list_->layoutDirection()).height + kRowSpacing;
  return kListBottom + (footerRow_ ? kFooterHeight + kRowSpacing : 0);
}

QStringList ProductsScreen::rowTexts(int row, int width) const {
  if (row < 0 || row >= rows_.size()) return {};
  const RowParts& r = partsOf(row, width, list_->font(), list_->layoutDirection());
  return {r.nameText, r.subtitleText, r.priceText, r.badgeText};
}

QRect ProductsScreen::cardRect(int row) const {
  if (row < 0 || row >= rows_.size()) return {};
  const QRect r = list_->rowRect(row);
  if (!r.isValid()) return {};
  // The reverse of what rowHeight() added: a row of 804 x 78 holds a card of 800 x 70.
  return QRect(r.left(), r.top(), r.width() - kRowEndMargin, r.height() - kRowSpacing);
}

// Where a part lies in the viewport, from the same measures paintRow() draws by, so a hit test
// matches what is seen. Without a card for the row the result is invalid.
QRect ProductsScreen::partRect(int row, QRect RowParts::*part) const {
  const QRect card = cardRect(row);
  if (!card.isValid()) return {};
  // The width has to equal the one paintRow() is given, or the two would keep dropping each
  // other's cached parts.
  const RowParts& parts = partsOf(row, list_->viewport()->width(), list_->font(), list_->layoutDirection());
  return QStyle::visualRect(list_->layoutDirection(), card, (parts.*part).translated(card.topLeft()));
}

QRect ProductsScreen::badgeRect(int row) const { return partRect(row, &RowParts::badge); }

QRect ProductsScreen::actionsRect(int row) const { return partRect(row, &RowParts::actions); }

void ProductsScreen::openActions(int row) {
  const QRect at = actionsRect(row);
  if (!at.isValid()) return;
  // Keeps the product itself rather than its row number, so a reload while the menu is open cannot
  // turn the choice on another product.
  actionsFor_ = rows_.at(row);
  // Editing and deleting need the catalogue right: a seller who lacks it
  // sees those entries greyed rather than a menu that ends on a refusal.
  const bool can = canManageProducts();
  QMenu* menu = actionsMenu();
  for (QAction* a : menu->actions())
    if (a->objectName() == QLatin1String("editProduct") || a->objectName() == QLatin1String("deleteProduct"))
      a->setEnabled(can);
  menu->popup(menuPositionInWindow(list_->viewport(), at, menu));
}

// Gives paintRow() the picture for a reference, or an empty image while it is on its way or
// missing. pictures_ remembers the answer, empty ones included, so that a missing picture is not
// looked for at each paint.
QImage ProductsScreen::pictureOf(const QString& reference) {
  const QString t = reference.trimmed();
  if (t.isEmpty()) return {};
  auto it = pictures_.constFind(t);
  if (it != pictures_.constEnd()) return *it;
  QImage image;
  if (t.startsWith(QLatin1String("img:"))) {
    if (const auto file = env_.images ? env_.images->existingFile(t, true) : std::nullopt) {
      // Read and made small off the UI thread; the row shows the placeholder
      // until it comes, then is drawn again.
      if (reading_.contains(t)) return {};
      // Marks the file as being read, so paints that come meanwhile do not start it again.
      reading_.insert(t);
      // Twice the narrow layout's box of 64 in device pixels: 128 at a ratio of 1, 160 at 1.25.
      const int side = int(std::ceil(64 * devicePixelRatioF())) * 2;
      QPointer<ProductsScreen> self(this);
      // The work takes only the path, the size and a guarded pointer; the page itself is touched
      // back on the UI thread.
      runOnWorkPool([self, t, path = *file, side] {
        QImageReader reader(path);
        // Turns the picture the way its metadata says.
        reader.setAutoTransform(true);
        QImage read = reader.read();
        // Big enough for the largest picture box at twice its size.
        if (!read.isNull() && std::min(read.width(), read.height()) > side)
          read = read.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Sent to the application object, because the page may be destroyed before the reading
        // ends; `self` is checked on arrival.
        QMetaObject::invokeMethod(
            qApp,
            [self, t, read] {
              if (!self || !self->reading_.remove(t)) return;
              // An unreadable file is stored as an empty image, which stops further tries until
              // render() drops such entries after a reload.
              self->pictures_.insert(t, read);
              if (!read.isNull()) self->list_->viewport()->update();
            },
            Qt::QueuedConnection);
      });
      return {};
    }
  } else if (WebImageCache* web = env_.images ? env_.images->webImages() : nullptr;
             web && WebImageCache::isWebAddress(t)) {
    // Downloaded once for every screen; the row is drawn again when it comes.
    if (auto hit = web->cached(t))
      image = *hit;
    else
      web->fetch(t);
  }
  // This also stores the empty image of a missing file or of a download just started. render()
  // clears the first, the `arrived` handler the second.
  pictures_.insert(t, image);
  return image;
}

// Paints one row from its cached parts: card, picture, texts, badge and ⋮ button. Card and picture
// come from ready pixmaps, so scrolling costs little more than copying them and drawing the texts.
void ProductsScreen::paintRow(QPainter& p, const PaintedRowState& st, int row) {
  const ColorScheme& c = activeTheme().scheme;
  if (row >= rows_.size()) {
    if (!footerRow_) return;
    // The next page on its way, under the last card.
    const QRect area(st.box.left(), st.box.top(), st.box.width() - kRowEndMargin, kFooterHeight);
    const QFont font = p.font();
    const int textH = QFontMetrics(font).height();
    // Centres the bar of 4 and the text together: with a text 16 high in 60, they start 20 down.
    const int top = area.top() + (area.height() - 4 - textH) / 2;
    p.fillRect(QRect(area.center().x() - 80, top, 160, 4), withOpacity(c.primary, 0.25));
    p.setPen(c.onSurfaceVariant);
    p.drawText(QRect(area.left(), top + 4, area.width(), textH), Qt::AlignCenter, translate(QStringLiteral("pleaseWait")));
    return;
  }
  const Product& product = rows_.at(row);
  const QFont base = p.font();
  const RowParts& parts = partsOf(row, st.box.width(), base, st.direction);
  const QRect card(st.box.left(), st.box.top(), st.box.width() - kRowEndMargin, parts.height);
  const Qt::LayoutDirection dir = st.direction;
  const auto at = [&](const QRect& logical) { return QStyle::visualRect(dir, card, logical.translated(card.topLeft())); };
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // Cleared before any iterator into it is taken, as is the shared map below; clearing later would
  // leave the iterators dangling.
  if (drawn_.size() > 400) drawn_.clear();
  // The cards and the placeholder are the same on every visit: drawn once
  // for the page's visits, by theme and size.
  // Kept to the end of the program (never destroyed after the application).
  static auto& shared = *new QHash<QString, QPixmap>;
  if (shared.size() > 100) shared.clear();
  // Holds the brightness and each colour that cardTile() and the placeholder use. Another colour
  // used there must be added here, or a changed theme would go on showing old pixmaps.
  const QString theme = QStringLiteral("%1/%2/%3/%4/%5/%6")
                            .arg(int(activeTheme().brightness))
                            .arg(c.primary.rgba())
                            .arg(c.divider.rgba())
                            .arg(c.surfaceContainer.rgba())
                            .arg(c.surfaceContainerLowest.rgba())
                            .arg(c.onSurfaceVariant.rgba());
  const QString cardKey =
      QStringLiteral("card/%1x%2/%3/%4/%5").arg(card.width()).arg(card.height()).arg(st.focused).arg(dpr).arg(theme);
  auto cardIt = shared.constFind(cardKey);
  if (cardIt == shared.constEnd()) cardIt = shared.insert(cardKey, cardTile(card.size(), st.focused, dpr));
  // Drawn before the placeholder is looked up: an insert into the same map would invalidate this
  // iterator.
  p.drawPixmap(card.topLeft(), *cardIt);

  // Pictures by reference and size; the placeholder once for all.
  const QRect pictureRect = at(parts.picture);
  const QImage picture = pictureOf(product.imageUrl);
  // The width is enough for the size, since the picture box is a square of 52 or 64.
  const QString pictureKey = QStringLiteral("picture/%1/%2/%3")
                                 .arg(picture.isNull() ? QString() : product.imageUrl.trimmed())
                                 .arg(pictureRect.width())
                                 .arg(dpr);
  // The placeholder goes with the cards into the shared map; real pictures stay with this page.
  QHash<QString, QPixmap>& pictures = picture.isNull() ? shared : drawn_;
  const QString placeholderKey = picture.isNull() ? theme : QString();
  auto picIt = pictures.constFind(pictureKey + placeholderKey);
  if (picIt == pictures.constEnd())
    picIt = pictures.insert(pictureKey + placeholderKey,
                            pictureTile(pictureRect.size(), picture, parts.wide ? 26 : 32, dpr));
  p.save();
  if (product.stock <= 0) p.setOpacity(0.45);
  p.drawPixmap(pictureRect.topLeft(), *picIt);
  // Ends the dimming, so the texts of a product without stock keep their full colour.
  p.restore();
  const auto text = [&](const QRect& logical, const QFont& font, const QColor& color, const QString& s,
                        int flags) {
    p.setFont(font);
    p.setPen(color);
    // Turns the logical side into a real one: AlignLeft becomes AlignRight in right-to-left.
    // AlignAbsolute then keeps the painter from mirroring it once more.
    const Qt::Alignment horizontal = QStyle::visualAlignment(dir, Qt::Alignment(flags & Qt::AlignHorizontal_Mask));
    p.drawText(at(logical), (flags & ~int(Qt::AlignHorizontal_Mask)) | int(horizontal | Qt::AlignAbsolute), s);
  };
  text(parts.name, sizedFont(base, FontSize::body, QFont::Bold), c.onSurface, parts.nameText, parts.nameFlags);
  text(parts.subtitle, base, c.onSurfaceVariant, parts.subtitleText, int(Qt::AlignLeft | Qt::AlignVCenter));
  text(parts.price, sizedFont(base, FontSize::emphasis, QFont::ExtraBold), c.primary, parts.priceText,
       int((parts.wide ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  paintStockBadge(p, at(parts.badge), product, parts.badgeText, sizedFont(base, FontSize::caption, QFont::Bold), dir);
  const QRect menu = at(parts.actions);
  const QSize iconSize = actionsButton().iconSize;
  if (dots_.isNull()) dots_ = appIcon(icons::moreVert, c.onSurface, 20);
  dots_.paint(&p, QRect(menu.left() + (menu.width() - iconSize.width()) / 2,
                       menu.top() + (menu.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height()));
}

// Handles the mouse for the ⋮ buttons, which are only painted. Events elsewhere in the row go on
// to the list, which activates the product.
bool ProductsScreen::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (list_ && watched == list_->viewport() &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
       type == QEvent::MouseButtonDblClick || type == QEvent::ToolTip)) {
    const QPoint at = type == QEvent::ToolTip ? static_cast<QHelpEvent*>(event)->pos()
                                              : static_cast<QMouseEvent*>(event)->position().toPoint();
    const QModelIndex index = list_->indexAt(at);
    // The ⋮ button of a row opens its menu, not the product.
    if (index.isValid() && index.row() < rows_.size() && actionsRect(index.row()).contains(at)) {
      if (type == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), translate(QStringLiteral("more")),
                           list_->viewport());
        return true;
      }
      // Other mouse buttons are left to the list.
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      // The menu opens on release; press and double click are swallowed as well, so the list does
      // not take them for a click on the product.
      if (type == QEvent::MouseButtonRelease) openActions(index.row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

int ProductsScreen::shownCount() const { return isGrid() ? int(tiles_.size()) : int(rows_.size()); }

QAbstractScrollArea* ProductsScreen::listArea() const {
  return scroll_ && body_->currentWidget() == scroll_ ? static_cast<QAbstractScrollArea*>(scroll_) : list_;
}

// Brings the page in line with the notifier's state, on each of its changes, after a view button
// and at the first show. Products not loaded yet lead to the wait view, an empty result to the
// empty view, and anything else to the grid or the list.
void ProductsScreen::render() {
  if (!filled_) return;
  const bool grid = isGrid();
  gridButton_->setChecked(grid);
  listButton_->setChecked(!grid);
  if (!env_.productList) return;
  const ProductListState& s = env_.productList->state();
  const bool manage = canManageProducts();
  // Acts only when the button and the right disagree. isHidden() is used because isVisible() would
  // also be false while the page itself is not shown.
  if (addProduct_->isHidden() == manage) {
    // Creating a product or a category needs the catalogue right.
    addProduct_->setVisible(manage);
    addCategory_->setVisible(manage);
    placeFloating();
  }
  // A load over the products shown says so only when it takes a while: the
  // reload at every visit, answered in a moment, would push the list down
  // and back.
  if (!(s.isLoading && s.products)) {
    progressDelay_.stop();
    progress_->hide();
  } else if (progress_->isHidden() && !progressDelay_.isActive()) {
    // Not restarted while it runs, so repeated renders during one load do not put the bar off
    // further.
    progressDelay_.start();
  }
  if (footer_) footer_->setVisible(s.isLoadingMore);
  if (s.error) {
    if (env_.error) env_.error(translate("failedToSearchProduct"));
    QPointer<ProductsScreen> self(this);
    // The error is cleared from the event loop, so that a change signalled by it does not enter
    // render() while this call is still at work.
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
    // One of three views: no match for the filter, no products with an add button, or the same
    // without the button for a user who may not add. The view is built again only when this
    // changes.
    const QString kind = filtered ? QStringLiteral("filtered")
                                  : (manage ? QStringLiteral("empty") : QStringLiteral("emptyNoAdd"));
    if (!emptyHolder_) {
      emptyHolder_ = new QWidget(body_);
      new QVBoxLayout(emptyHolder_);
      body_->addWidget(emptyHolder_);
    }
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
    // Both views are emptied, so the next products are compared with nothing and built from the
    // start.
    qDeleteAll(tiles_);
    tiles_.clear();
    shown_.clear();
    rows_.clear();
    parts_.clear();
    list_->resetRows(0);
    body_->setCurrentWidget(emptyHolder_);
    return;
  }
  emptyKind_.clear();
  if (grid) {
    // Only the view in use keeps its content. The count of 0 makes renderRows() build the list
    // anew on the way back.
    if (list_->rowCount() > 0) {
      rows_.clear();
      parts_.clear();
      list_->resetRows(0);
    }
    ensureGridArea();
    // The stack sizes only the page it shows: the grid takes its columns
    // from the width it is given now.
    if (body_->currentWidget() != scroll_) {
      body_->setCurrentWidget(scroll_);
      scroll_->setGeometry(body_->contentsRect());
    }
    renderTiles();
    // A reload may follow pictures received from other devices for rows that
    // did not change: kept tiles look for them again.
    if (!s.isLoading)
      for (ProductImageView* view : scroll_->findChildren<ProductImageView*>()) view->reloadMissingPicture();
    body_->setCurrentWidget(scroll_);
  } else {
    if (!tiles_.isEmpty() || !shown_.isEmpty()) {
      qDeleteAll(tiles_);
      tiles_.clear();
      shown_.clear();
    }
    // Stored pictures that were missing are looked for again after a reload.
    if (!s.isLoading)
      for (auto it = pictures_.begin(); it != pictures_.end();)
        it = it->isNull() && it.key().startsWith(QLatin1String("img:")) ? pictures_.erase(it) : std::next(it);
    renderRows();
    body_->setCurrentWidget(list_);
  }
  // Checked from the event loop, when the layout has settled and the scroll range is known.
  if (s.hasMore)
    QTimer::singleShot(0, this, [self = QPointer<ProductsScreen>(this)] {
      if (self) self->checkFill();
    });
}

// Loads further pages until the products overflow the view. Without a scroll range the user could
// not scroll, and nothing would ask for the next page. Each page that arrives renders and comes
// back here, until there is a range or no more pages.
void ProductsScreen::checkFill() {
  if (!env_.productList || !isVisible()) return;
  const ProductListState& s = env_.productList->state();
  if (!s.products || !s.hasMore || s.isLoading || s.isLoadingMore) return;
  if (listArea()->verticalScrollBar()->maximum() <= 0) env_.productList->loadMore();
}

QList<QWidget*> ProductsScreen::tiles() const { return tiles_; }

QWidget* ProductsScreen::emptyView() const {
  return emptyHolder_ && body_->currentWidget() == emptyHolder_
             ? emptyHolder_->findChild<QWidget*>(QStringLiteral("emptyState"))
             : nullptr;
}

void ProductsScreen::placeFloating() {
  floating_->adjustSize();
  const QSize s = floating_->sizeHint();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // 24 from the trailing side and 20 from the bottom: on a page 1000 wide, buttons 220 wide start
  // at 756.
  floating_->setGeometry(rtl ? 24 : width() - s.width() - 24, height() - s.height() - 20, s.width(), s.height());
  floating_->raise();
}

void ProductsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (filled_) return;
  // Set before the two calls, which return at once without it.
  filled_ = true;
  render();
  renderChips();
}

void ProductsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Below 700 the two buttons show only their icons. The texts change before placeFloating(),
  // which goes by the new size hint.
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
    // A cancelled dialog and an empty code both end here.
    if (self && code && !code->isEmpty()) self->openScannedCode(*code);
  });
}

// Looks the code up for the owner. A known product is offered in a question before its page opens;
// for any other code the create page opens with the barcode filled in, provided the user may add
// products.
void ProductsScreen::openScannedCode(const QString& code) {
  const std::optional<QString> owner = env_.ownerId();
  if (owner && env_.products) {
    Result<std::optional<Product>> found = Success(std::optional<Product>());
    try {
      found = env_.products->findByBarcode(*owner, code);
    } catch (...) {
      // An exception becomes a failed result here, so it does not escape into the dialog that
      // called back.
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
      // The address is built now, so the answer needs nothing of the product any more.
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
  // The code is escaped so that its characters cannot be read as part of the address: "A&1" is
  // sent as "A%261".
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
  // The page may have gone during the call, and env_ with it.
  if (!self) return;
  if (ok) {
    if (env_.info) env_.info(translate("categoryCreated"));
  } else if (env_.error) {
    // The notifier's own message comes first; the general one is used when it gives none.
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

// Checks the right before asking, so nobody confirms a deletion that would then be refused.
// Without a confirm dialog in the environment the deletion goes ahead at once.
void ProductsScreen::deleteProduct(const Product& p) {
  if (!env_.requirePermission(LocalPermission::manageProducts)) return;
  if (!p.id) return;
  const QString name = p.name.trimmed().isEmpty() ? translate(QStringLiteral("noName")) : p.name.trimmed();
  ConfirmRequest ask{translate("confirm"), name + QStringLiteral("\n\n") + translate("confirmDeleteProduct"),
                     translate("cancel"), translate("deleteProduct"), true};
  QPointer<ProductsScreen> self(this);
  // Takes the id by value, because `p` may be gone when the answer comes.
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
  // Starts as a failure, so a run that never takes place is not reported as a deletion.
  Result<Unit> deleted = Failure(QStringLiteral("failed"));
  // Refers to locals of this call, so withProgress must finish running it before it returns.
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
