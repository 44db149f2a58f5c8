/*
 * Lays out and paints a cart's lines as table rows or cards, and builds as few row widgets as it
 * can when the cart changes. Control enters at setInputs, which compares the new ids and
 * quantities with the stored ones, keeps, builds or drops rows, then passes stripes and mark to
 * the tiles through setListLook. Texts are not widgets: tiles and header fill CartTextCell items,
 * their layout places these and their paintEvent draws them, so a changed text needs both a layout
 * invalidation and a repaint. Plus and minus change the tile's own quantity first and report it
 * through callbacks afterwards.
 */
#include "sales/screens/cart_lines_view.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStaticText>
#include <QStyle>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>
#include <tuple>

#include "shell/format/checked_money.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

QToolButton* stepButton(char16_t glyph, QWidget* parent) {
  auto* b = iconButton(glyph, {}, activeTheme().scheme.primary, 18, parent);
  b->setFixedSize(32, 32);
  return b;
}

// The reference is struck through only when it is positive and differs from the unit price: unit
// 900 with reference 1000 gives a struck 1000 and a bold 900, while a reference of 0 or 900 gives
// the bold 900 alone. Amounts are escaped because the result is drawn as rich text.
QString priceHtml(qint64 unit, const std::optional<qint64>& reference) {
  if (reference && *reference > 0 && *reference != unit) {
    const ColorScheme& c = activeTheme().scheme;
    return QStringLiteral(
               "<span style='color:%1; font-size:11px;'><s>%2</s></span>&nbsp;&nbsp;"
               "<b style='color:%3;'>%4</b>")
        .arg(c.onSurfaceVariant.name(), formatMoney(*reference).toHtmlEscaped(), c.warning.name(),
             formatMoney(unit).toHtmlEscaped());
  }
  return QStringLiteral("<b>%1</b>").arg(formatMoney(unit).toHtmlEscaped());
}

QFont cellFont(const QFont& base, FontSize size, QFont::Weight weight) {
  QFont f = base;
  f.setPixelSize(pixels(size));
  f.setWeight(weight);
  return f;
}

}  // namespace

// A text of a painted row, placed by the row's layout where a label would
// be and sized as one: a line, or a wrapped text of a few lines. The row
// paints it: a row made at a scan lays out and polishes its buttons only.
class CartTextCell : public QLayoutItem {
 public:
  CartTextCell(Qt::Alignment align, int fixedWidth = -1, int maxLines = 1)
      : align_(align), fixedWidth_(fixedWidth), maxLines_(maxLines) {}

  // Measures the text once, unwrapped, and answers all later size questions from that. Both width
  // caches go back to -1, a width no layout asks for, so that the next heightForWidth and draw
  // work from the new text and font.
  void set(const QString& text, const QFont& font, Qt::LayoutDirection dir, Qt::TextFormat format = Qt::PlainText) {
    text_ = text;
    font_ = font;
    dir_ = dir;
    format_ = format;
    const QFontMetrics fm(font_);
    line_ = fm.height();
    // Only a cell that may wrap has a height limit: two lines at a line spacing of 20 give 44 px.
    maxHeight_ = maxLines_ > 1 ? fm.lineSpacing() * maxLines_ + 4 : QWIDGETSIZE_MAX;
    one_ = prepared(-1);
    hint_ = QSize(qCeil(one_.size().width()), std::max(line_, qCeil(one_.size().height())));
    if (fixedWidth_ >= 0) hint_.setWidth(fixedWidth_);
    wrapped_ = QStaticText();
    wrappedWidth_ = -1;
    hfwWidth_ = -1;
  }
  QString text() const { return text_; }

  QSize sizeHint() const override { return {hint_.width(), std::min(hint_.height(), maxHeight_)}; }
  // A wrapping cell may be squeezed to 40 px because it can grow downwards instead; a one-line
  // cell insists on its full width.
  QSize minimumSize() const override {
    if (maxLines_ > 1) return {std::min(hint_.width(), 40), std::min(hint_.height(), maxHeight_)};
    return sizeHint();
  }
  QSize maximumSize() const override {
    return {fixedWidth_ >= 0 ? fixedWidth_ : QWIDGETSIZE_MAX, maxLines_ > 1 ? maxHeight_ : QWIDGETSIZE_MAX};
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  // Layouts leave out items that call themselves empty, so a cell without text has to say no to
  // keep its column.
  bool isEmpty() const override { return false; }
  bool hasHeightForWidth() const override { return maxLines_ > 1; }
  // Layouts ask for the same width repeatedly, so the last answer is remembered. A text that fits
  // takes one line; otherwise the wrapped height counts, up to maxHeight_. The measuring treats
  // text_ as plain text, so a cell with markup should stay at one line, as the price cell does.
  int heightForWidth(int width) const override {
    if (width == hfwWidth_) return hfwHeight_;
    hfwWidth_ = width;
    hfwHeight_ = one_.size().width() <= width
                     ? line_
                     : std::min(maxHeight_, QFontMetrics(font_)
                                                .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text_)
                                                .height());
    return hfwHeight_;
  }
  // Stores the place and nothing more; the owning widget repaints itself.
  void setGeometry(const QRect& r) override { geometry_ = r; }
  QRect geometry() const override { return geometry_; }

  // Whether to wrap is decided here, from the width the layout finally gave. The wrapped form is
  // prepared on first use and again only when that width changes, so repeated paints, such as the
  // steps of the fade, reuse it.
  void draw(QPainter& p, const QColor& color) const {
    if (text_.isEmpty() || geometry_.isEmpty()) return;
    const bool wraps = maxLines_ > 1 && one_.size().width() > geometry_.width();
    if (wraps && wrappedWidth_ != geometry_.width()) {
      wrappedWidth_ = geometry_.width();
      wrapped_ = prepared(wrappedWidth_);
    }
    const QStaticText& t = wraps ? wrapped_ : one_;
    const QSizeF size(wraps ? geometry_.width() : t.size().width(), std::max<qreal>(line_, t.size().height()));
    const Qt::Alignment h = QStyle::visualAlignment(dir_, align_) & Qt::AlignHorizontal_Mask;
    qreal x = geometry_.left();
    // A wrapped text is as wide as the cell and is aligned by its text option; a single line is
    // shifted by hand. With left 10, cell width 100 and text width 40, centred starts at 40 and
    // right-aligned at 70. QRect::right() is 109 there, one short of the edge, hence the + 1.
    if (h & Qt::AlignHCenter)
      x += (geometry_.width() - size.width()) / 2;
    else if (h & Qt::AlignRight)
      x = geometry_.right() + 1 - size.width();
    p.save();
    // Lines beyond the cell's height are cut off here. Intersecting keeps the clip the painter
    // already has.
    p.setClipRect(geometry_, Qt::IntersectClip);
    p.setFont(font_);
    p.setPen(color);
    p.drawStaticText(QPointF(x, geometry_.top() + (geometry_.height() - size.height()) / 2), t);
    p.restore();
  }

 private:
  QStaticText prepared(int width) const {
    QStaticText t;
    t.setTextFormat(format_);
    t.setText(text_);
    QTextOption o;
    o.setWrapMode(width > 0 ? QTextOption::WordWrap : QTextOption::NoWrap);
    o.setTextDirection(dir_);
    // The alignment is resolved for the text direction first and then marked absolute; otherwise
    // Qt would mirror it a second time for right-to-left text.
    o.setAlignment(QStyle::visualAlignment(dir_, align_ & Qt::AlignHorizontal_Mask) | Qt::AlignAbsolute);
    t.setTextOption(o);
    if (width > 0) t.setTextWidth(width);
    t.setPerformanceHint(QStaticText::AggressiveCaching);
    // Lays the text out ahead of painting. This helps only while the painter uses the same font,
    // which is why draw sets font_ before drawing.
    t.prepare(QTransform(), font_);
    return t;
  }

  Qt::Alignment align_;
  int fixedWidth_;
  int maxLines_;
  QString text_;
  QFont font_;
  Qt::LayoutDirection dir_ = Qt::LeftToRight;
  Qt::TextFormat format_ = Qt::PlainText;
  int line_ = 0;
  int maxHeight_ = QWIDGETSIZE_MAX;
  QStaticText one_;
  QSize hint_;
  // Caches filled by the const methods heightForWidth and draw; set invalidates them.
  mutable QStaticText wrapped_;
  mutable int wrappedWidth_ = -1;
  mutable int hfwWidth_ = -1;
  mutable int hfwHeight_ = 0;
  QRect geometry_;
};

// Builds the buttons and cells for one of two layouts, chosen once by data_.wide. The cells belong
// to the layout they are added to, and position_ exists only in the wide row, so later code checks
// it for null.
CartLineTile::CartLineTile(const CartLineData& data, CartLineActions actions, QWidget* parent)
    : QFrame(parent), data_(data), actions_(std::move(actions)) {
  // A step below 1 would leave plus without effect or make it count down.
  if (data_.step < 1) data_.step = 1;
  // A line that arrives with quantity 0 is shown, and counted from, as 1.
  local_ = data_.quantity == 0 ? 1 : data_.quantity;
  setObjectName(QStringLiteral("CartLineTile"));
  setCursor(Qt::PointingHandCursor);
  const ColorScheme& c = activeTheme().scheme;

  minus_ = stepButton(icons::remove, this);
  plus_ = stepButton(icons::add, this);
  minus_->setObjectName(QStringLiteral("cart-line-minus"));
  plus_->setObjectName(QStringLiteral("cart-line-plus"));
  auto* qty = new QToolButton(this);
  qty->setObjectName(QStringLiteral("cart-line-quantity"));
  qty->setAutoRaise(true);
  qty->setFocusPolicy(Qt::NoFocus);
  QFont qf = qty->font();
  qf.setBold(true);
  qf.setPixelSize(15);
  qty->setFont(qf);
  qty->setMinimumWidth(40);
  quantityButton_ = qty;
  auto* stepper = new QWidget(this);
  auto* sh = new QHBoxLayout(stepper);
  sh->setContentsMargins(0, 0, 0, 0);
  sh->setSpacing(2);
  sh->addWidget(minus_);
  sh->addWidget(qty);
  sh->addWidget(plus_);

  const Qt::Alignment leading = Qt::AlignLeading | Qt::AlignVCenter;
  name_ = new CartTextCell(leading, -1, 2);
  stock_ = new CartTextCell(leading);
  total_ = new CartTextCell(Qt::AlignTrailing | Qt::AlignVCenter, data_.wide ? 122 : -1);
  price_ = new CartTextCell(leading, data_.wide ? 112 : -1);

  if (data_.wide) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(10, 8, 6, 8);
    h->setSpacing(8);
    position_ = new CartTextCell(Qt::AlignCenter, 26);
    h->addItem(position_);
    auto* nameCol = new QVBoxLayout();
    nameCol->setSpacing(2);
    nameCol->addItem(name_);
    nameCol->addItem(stock_);
    h->addLayout(nameCol, 1);
    h->addItem(price_);
    // Equals the header's quantity column. Two buttons of 32 px and two gaps of 2 px leave 56 px
    // for the quantity.
    stepper->setFixedWidth(124);
    h->addWidget(stepper);
    h->addItem(total_);
    auto* remove = iconButton(icons::close, translate(QStringLiteral("remove")), c.error, 18, this);
    remove->setObjectName(QStringLiteral("cart-line-remove"));
    remove_ = remove;
    h->addWidget(remove);
  } else {
    // The selector names this object so that the border does not spread to the buttons inside the
    // card.
    setStyleSheet(QStringLiteral("#CartLineTile { border: 1px solid %1; border-radius: 12px; }")
                      .arg(withOpacity(c.outline, 0.5).name(QColor::HexArgb)));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 8, 8, 6);
    v->setSpacing(4);
    auto* top = new QHBoxLayout();
    top->addItem(name_);
    top->setStretch(0, 1);
    // Places the item within its layout cell, apart from the text alignment given to the
    // constructor: the price stays level with the first line of a name that wraps.
    price_->setAlignment(Qt::AlignTop);
    top->addItem(price_);
    v->addLayout(top);
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(8);
    bottom->addWidget(stepper);
    bottom->addItem(stock_);
    bottom->setStretch(1, 1);
    bottom->addItem(total_);
    auto* remove = new QToolButton(this);
    remove->setText(translate(QStringLiteral("remove")));
    remove->setAutoRaise(true);
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setStyleSheet(QStringLiteral("color:%1; font-size:12px;").arg(c.error.name()));
    remove->setObjectName(QStringLiteral("cart-line-remove"));
    remove_ = remove;
    bottom->addWidget(remove);
    v->addLayout(bottom);
  }

  connect(minus_, &QToolButton::clicked, this, &CartLineTile::minus);
  connect(plus_, &QToolButton::clicked, this, &CartLineTile::plus);
  connect(qty, &QToolButton::clicked, this, [this] {
    if (actions_.tap) actions_.tap();
  });
  connect(remove_, &QAbstractButton::clicked, this, [this] {
    if (actions_.remove) actions_.remove();
  });
  fade_ = new QVariantAnimation(this);
  fade_->setDuration(250);
  // mark_ is the single value that paintEvent reads for the highlight, so each animation step only
  // stores it and asks for a repaint.
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    mark_ = v.toReal();
    update();
  });
  // Comes last because it fills every cell and touches the minus and quantity buttons, which must
  // all exist by now.
  setTexts();
}

QString CartLineTile::nameText() const { return name_->text(); }
QString CartLineTile::stockText() const { return stock_->text(); }
// Formatted anew from the data, since the price cell holds markup and perhaps the struck reference
// too.
QString CartLineTile::priceText() const { return formatMoney(data_.unitPrice); }
QString CartLineTile::totalText() const { return total_->text(); }
QRect CartLineTile::nameArea() const { return name_->geometry(); }
QRect CartLineTile::stockArea() const { return stock_->geometry(); }
QRect CartLineTile::priceArea() const { return price_->geometry(); }
QRect CartLineTile::totalArea() const { return total_->geometry(); }

// Refills all cells, ending with showQuantity for the stock and the total. Needed whenever font or
// direction changes, because each cell keeps its own copy of both.
void CartLineTile::setTexts() {
  const QFont base = font();
  const Qt::LayoutDirection dir = layoutDirection();
  name_->set(data_.name.isEmpty() ? translate(QStringLiteral("noName")) : data_.name,
             cellFont(base, FontSize::body, QFont::Bold), dir);
  QFont priceFont = base;
  priceFont.setPixelSize(14);
  price_->set(priceHtml(data_.unitPrice, data_.referencePrice), priceFont, dir, Qt::RichText);
  if (position_) position_->set(QString::number(data_.position), cellFont(base, FontSize::caption, QFont::Bold), dir);
  showQuantity();
}

// Cells are no widgets and get no change events, so the row passes a new font or direction on and
// has its layout measured again.
void CartLineTile::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
    setTexts();
    if (layout()) layout()->invalidate();
  }
}

// Brings everything that depends on local_ up to date: the number, the minus button, stock text
// and colour, total and accessible texts. Call it after each change of local_.
void CartLineTile::showQuantity() {
  const ColorScheme& c = activeTheme().scheme;
  quantityButton_->setText(QString::number(local_));
  // Minus must not reach zero: with step 6 it works at 12 and is disabled at 6.
  minus_->setEnabled(local_ > data_.step);
  QString stock = translate(QStringLiteral("stock")) + colonAfterLabel();
  if (data_.stockGrows) {
    // A growing line shows the stock before and after, such as 5 → 8 for a quantity of 3. The sum
    // is checked, so an overflow shows a message instead of a wrapped number.
    const std::optional<qint64> after = checkedSum(data_.stock, local_);
    stock += QString::number(data_.stock) + (isRightToLeft() ? QStringLiteral(" ← ") : QStringLiteral(" → ")) +
             (after ? QString::number(*after) : translate(QStringLiteral("valueTooLarge")));
  } else {
    stock += QString::number(data_.stock);
  }
  if (data_.cartonsText) stock += QStringLiteral("  •  ") + *data_.cartonsText;
  const QFont base = font();
  const Qt::LayoutDirection dir = layoutDirection();
  // With stock 5 on a selling line, quantity 6 is bold in the error colour, 5 takes the warning
  // colour and 4 the normal one. A line whose stock grows never gets the error look.
  if (!data_.stockGrows && data_.stock < local_) {
    stock_->set(stock, cellFont(base, FontSize::caption, QFont::Bold), dir);
    stockColour_ = c.error;
  } else {
    stock_->set(stock, cellFont(base, FontSize::caption, QFont::Normal), dir);
    stockColour_ = data_.stock <= local_ ? c.warning : c.onSurfaceVariant;
  }
  total_->set(moneyOrTooLarge(checkedProduct(data_.unitPrice, local_)), cellFont(base, FontSize::body, QFont::ExtraBold),
              dir);
  // Painted texts are invisible to screen readers, so the row carries them in its accessible name
  // and description.
  setAccessibleName(name_->text());
  setAccessibleDescription(QStringList{stock, priceText(), QString::number(local_), total_->text()}.join(
      QStringLiteral(", ")));
  // The texts' sizes may have changed: the row is laid out and drawn again.
  if (layout()) layout()->invalidate();
  update();
}

// The guard repeats the button's disabled state because this method can also be called directly.
// The callback runs last: it may lead the host to replace this very row.
void CartLineTile::minus() {
  if (local_ <= data_.step) return;
  const qint64 next = local_ - data_.step;
  local_ = next;
  showQuantity();
  if (actions_.quantityChanged) actions_.quantityChanged(next);
}

// Checks run in a fixed order: overflow first, then the host's mayIncrease if there is one, and
// the stock only without it. With stock 5 and step 1, going from 4 to 5 passes and from 5 to 6
// reports an error. A refused step leaves local_ as it was.
void CartLineTile::plus() {
  const std::optional<qint64> more = checkedSum(local_, data_.step);
  if (!more) {
    if (actions_.error) actions_.error(translate(QStringLiteral("valueTooLarge")));
    return;
  }
  const qint64 next = *more;
  // The answer may come after a question to the user, when the row may already be gone, so it is
  // held weakly. The answer applies the quantity that was asked about, not one worked out afresh.
  QPointer<CartLineTile> self(this);
  auto raise = [self, next](bool allowed) {
    if (!self || !allowed) return;
    self->local_ = next;
    self->showQuantity();
    if (self->actions_.quantityChanged) self->actions_.quantityChanged(next);
  };
  if (actions_.mayIncrease) return actions_.mayIncrease(next, raise);
  if (data_.stockGrows) return raise(true);
  if (data_.stock < next) {
    if (actions_.error) actions_.error(translate(QStringLiteral("quantityExceedsStock")));
    return;
  }
  raise(true);
}

void CartLineTile::setListLook(bool table, bool striped, bool highlighted) {
  // Every row is given its look at each change of the list: a row whose look
  // stays is not drawn again.
  if (table != table_ || striped != striped_) update();
  table_ = table;
  striped_ = striped;
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  fade_->stop();
  // Starting from the current mark_ lets a fade that is turned round midway continue without a
  // jump.
  fade_->setStartValue(mark_);
  fade_->setEndValue(highlighted ? 1.0 : 0.0);
  fade_->start();
}

// Painted from back to front: table background, frame, texts, highlight outline. Each painter
// lives in its own block because it must have ended before QFrame::paintEvent opens another on the
// same widget.
void CartLineTile::paintEvent(QPaintEvent* event) {
  const ColorScheme& c = activeTheme().scheme;
  if (table_) {
    QPainter p(this);
    const QColor base = striped_ ? c.surfaceContainerLow : c.surface;
    p.fillRect(rect(), blend(withOpacity(primaryTint(c), 0.6), base, mark_ * 0.6));
  }
  QFrame::paintEvent(event);
  {
    QPainter p(this);
    if (position_) {
      const QRect badge = position_->geometry();
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(c.primary, 0.12));
      // A square of 26 with corner radius 13 comes out as a circle behind the position number.
      const QRectF circle(QRectF(badge.center().x() - 12.5, badge.center().y() - 12.5, 26, 26));
      p.drawRoundedRect(circle, 13, 13);
      position_->draw(p, c.primary);
    }
    name_->draw(p, c.onSurface);
    stock_->draw(p, stockColour_);
    price_->draw(p, c.onSurface);
    total_->draw(p, c.onSurface);
  }
  if (mark_ > 0) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(withOpacity(c.primary, mark_));
    pen.setWidthF(2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen 2 px wide reaches 1 px to either side of its path; the inset of 1 keeps the outline
    // wholly inside the row.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), table_ ? 4 : 12, table_ ? 4 : 12);
  }
}

// A tap counts only if the left button is released inside the row, so dragging off it cancels. The
// buttons handle their own clicks.
void CartLineTile::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && actions_.tap) actions_.tap();
}

CartLinesHeader::CartLinesHeader(QWidget* parent) : QWidget(parent) {
  const ColorScheme& c = activeTheme().scheme;
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, c.surfaceContainerHigh);
  setPalette(pal);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(10, 6, 6, 6);
  h->setSpacing(8);
  // These widths, like the margins and the spacing of 8, repeat those of the wide row in
  // CartLineTile; change them together or the titles drift off their columns.
  const QList<std::tuple<const char*, int, Qt::Alignment>> columns = {
      {"#", 26, Qt::AlignCenter},
      {"product", -1, Qt::AlignLeading},
      {"unitPrice", 112, Qt::AlignLeading},
      {"quantity", 124, Qt::AlignCenter},
      {"total", 122, Qt::AlignTrailing}};
  for (const auto& [key, width, align] : columns) {
    auto* cell = new CartTextCell(align | Qt::AlignVCenter, width);
    h->addItem(cell);
    keys_ << QString::fromLatin1(key);
    cells_ << cell;
  }
  h->setStretch(1, 1);
  // Holds the place of the row's remove button, which has no title.
  h->addSpacing(30);
  setTexts();
}

QStringList CartLinesHeader::texts() const {
  QStringList out;
  for (const CartTextCell* cell : cells_) out << cell->text();
  return out;
}

void CartLinesHeader::setTexts() {
  const QFont f = cellFont(font(), FontSize::caption, QFont::Bold);
  // keys_ and cells_ run in parallel. The keys are kept so that each refill translates them again.
  for (int i = 0; i < cells_.size(); ++i) cells_[i]->set(translate(keys_[i]), f, layoutDirection());
  if (layout()) layout()->invalidate();
  update();
}

void CartLinesHeader::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) setTexts();
}

void CartLinesHeader::setBlank(bool blank) {
  if (blank == blank_) return;
  blank_ = blank;
  setAutoFillBackground(!blank);
  update();
}

void CartLinesHeader::paintEvent(QPaintEvent*) {
  if (blank_) return;
  QPainter p(this);
  const QColor colour = activeTheme().scheme.onSurfaceVariant;
  for (const CartTextCell* cell : cells_) cell->draw(p, colour);
}

// Takes over the empty view as a child but keeps it out of the layout. Without an empty view there
// is nothing to show in the list's place, so the list part is made right away.
CartLinesView::CartLinesView(QWidget* emptyView, QWidget* parent) : QWidget(parent), empty_(emptyView) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // The empty view lies over the list's part, in the middle, at its own
  // height: the first line hides it and draws again only its band, its row
  // and the header, not the whole list area.
  if (empty_) {
    empty_->setParent(this);
    // Out of the layout, it still keeps the room it needs.
    setMinimumHeight(empty_->minimumSizeHint().height());
  }
  highlightTimer_.setSingleShot(true);
  connect(&highlightTimer_, &QTimer::timeout, this, [this] {
    // Forgetting the id is enough: applyLook then tells the tile it is no longer marked, and the
    // tile fades out by itself.
    highlighted_.reset();
    applyLook();
  });
  // The list's part (its header and scrolled rows) is made with the first
  // line: a till opened on an empty cart shows and polishes only its empty view.
  if (!empty_) makeListPart();
}

// Centres the empty view at its preferred height, limited to the height at hand: 200 in a view of
// 600 starts at y = 200.
void CartLinesView::placeEmptyView() {
  if (!empty_) return;
  const int h = std::min(height(), empty_->sizeHint().height());
  empty_->setGeometry(0, (height() - h) / 2, width(), h);
}

void CartLinesView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeEmptyView();
}

// Does its work once and returns at once on later calls, so callers need not check. It reads rows_
// and table_, so setInputs stores the new table_ before calling it.
void CartLinesView::makeListPart() {
  if (listPart_) return;
  auto* v = static_cast<QVBoxLayout*>(layout());
  listPart_ = new QWidget(this);
  auto* lv = new QVBoxLayout(listPart_);
  lv->setContentsMargins(0, 0, 0, 0);
  lv->setSpacing(0);
  header_ = new CartLinesHeader(listPart_);
  lv->addWidget(header_);
  scroll_ = new QScrollArea(listPart_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box_ = new QWidget(scroll_);
  boxLayout_ = new QVBoxLayout(box_);
  boxLayout_->setContentsMargins(0, 0, 0, 0);
  // The stretch stays the last item and pushes the rows to the top. setInputs inserts at row
  // indices, which always lie before it.
  boxLayout_->addStretch(1);
  scroll_->setWidget(box_);
  lv->addWidget(scroll_, 1);
  v->addWidget(listPart_, 1);
  // Shown at once, blank under the empty view: shown with the first line it
  // would draw the whole list area again in that line's turn.
  header_->setBlank(rows_.isEmpty());
  applyListShape();
  listPart_->show();
  if (empty_) empty_->raise();
}

void CartLinesView::applyListShape() {
  header_->setVisible(table_);
  boxLayout_->setSpacing(table_ ? 0 : 8);
  boxLayout_->setContentsMargins(table_ ? 0 : 8, table_ ? 0 : 8, table_ ? 0 : 8, 8);
}

void CartLinesView::prepareList() {
  if (listPart_) return;
  makeListPart();
  listPart_->ensurePolished();
}

CartLinesView::~CartLinesView() {
  // Neither the timer nor a running scroll should fire while the view is being taken down.
  highlightTimer_.stop();
  if (scrollAnimation_) scrollAnimation_->stop();
}

// Asks for the explicit hidden state, so the answer also holds before the view itself is on
// screen.
bool CartLinesView::showsEmptyView() const { return empty_ && !empty_->isHidden(); }

// Works in stages: find the line to mark, choose the rows to keep, store the inputs, drop the
// other rows, then fill the gaps and mark. Ids identify lines, positions identify widgets, and
// ids_ and rows_ share one index afterwards.
void CartLinesView::setInputs(const QList<qint64>& ids, const QList<qint64>& quantities, const QVariant& listKey,
                              bool table, const std::function<QWidget*(int)>& rowBuilder,
                              const std::function<bool(int, int)>& keep) {
  // The line that is new or has another quantity. From {7: 1, 9: 2} to {7: 1, 9: 3} it is 9; if
  // several changed, the last in the list wins. A removal alone marks nothing, and neither does
  // the first input or a switch to another list.
  std::optional<qint64> candidate;
  const bool sameList = hasInputs_ && listKey == listKey_;
  if (sameList) {
    QHash<qint64, qint64> before;
    for (int i = 0; i < ids_.size() && i < quantities_.size(); ++i) before.insert(ids_[i], quantities_[i]);
    for (int i = 0; i < ids.size(); ++i) {
      const qint64 q = i < quantities.size() ? quantities[i] : 0;
      if (!before.contains(ids[i]) || before.value(ids[i]) != q) candidate = ids[i];
    }
  }
  // A scan changes one line or adds one: the other rows stay, which keeps a
  // scan's cost from growing with the cart.
  QHash<qint64, int> oldAt;
  // Left empty when the list or the layout changed, so every row is then built anew: a tile cannot
  // switch between table row and card.
  if (keep && sameList && table == table_)
    for (int i = 0; i < ids_.size() && i < rows_.size(); ++i) oldAt.insert(ids_[i], i);
  QList<QWidget*> next;
  next.reserve(ids.size());
  QList<bool> reused(rows_.size(), false);
  for (int i = 0; i < ids.size(); ++i) {
    const auto it = oldAt.constFind(ids[i]);
    // reused keeps one widget from being given to two positions if an id occurs twice. The host is
    // asked last, with the new and the old position.
    if (it != oldAt.constEnd() && !reused[*it] && keep(i, *it)) {
      reused[*it] = true;
      next.append(rows_[*it]);
    } else {
      next.append(nullptr);
    }
  }
  hasInputs_ = true;
  // Stored before any row is built, because the list's shape and the marking read them. Until
  // rows_ is replaced below it still holds the old widgets, so a row builder must not call rowFor.
  ids_ = ids;
  quantities_ = quantities;
  listKey_ = listKey;
  table_ = table;

  for (int i = 0; i < rows_.size(); ++i) {
    if (reused[i]) continue;
    QWidget* row = rows_[i];
    row->hide();
    boxLayout_->removeWidget(row);
    row->deleteLater();  // a row's own button may be what changed the cart
  }
  const bool empty = ids.isEmpty();
  if (!empty) makeListPart();
  if (empty_) empty_->setVisible(empty);
  // An empty cart whose list was never made needs no rows, header or scroll area.
  if (!listPart_) {
    rows_.clear();
    applyLook();
    return;
  }
  applyListShape();
  header_->setBlank(empty);
  for (int i = 0; i < next.size(); ++i) {
    if (!next[i]) {
      // Without a builder a plain widget takes the place, so that positions and ids stay in step.
      QWidget* row = rowBuilder ? rowBuilder(i) : new QWidget();
      row->setParent(box_);
      next[i] = row;
    }
    // Layout items 0..i-1 are next[0..i-1]: a kept row in its place costs one look.
    QLayoutItem* item = boxLayout_->itemAt(i);
    if (item && item->widget() == next[i]) continue;
    // A kept row may stand further down, so it leaves its old place before it goes in at i. For a
    // new row the removal does nothing.
    boxLayout_->removeWidget(next[i]);
    boxLayout_->insertWidget(i, next[i]);
  }
  rows_ = next;
  if (candidate)
    highlight(*candidate);
  else
    applyLook();
}

// Null for an unknown id, which callers must expect.
QWidget* CartLinesView::rowFor(qint64 id) const {
  const int i = ids_.indexOf(id);
  return i >= 0 && i < rows_.size() ? rows_[i] : nullptr;
}

bool CartLinesView::isRowVisible(qint64 id) const {
  QWidget* row = rowFor(id);
  if (!row || !scroll_ || !scroll_->isVisible()) return false;
  // Row geometry is relative to the scrolled box. A row at 300 with height 60, scrolled by 250,
  // spans 50 to 110 in the viewport.
  const int top = row->geometry().top() - scroll_->verticalScrollBar()->value();
  const int bottom = top + row->height();
  return top >= 0 && bottom <= scroll_->viewport()->height();
}

// Runs after every change of rows, since an inserted or removed line shifts the stripes below it.
// Rows that are not a CartLineTile are left alone.
void CartLinesView::applyLook() {
  for (int i = 0; i < rows_.size(); ++i) {
    if (auto* tile = qobject_cast<CartLineTile*>(rows_[i])) {
      tile->setListLook(table_, i % 2 == 1, highlighted_ && i < ids_.size() && ids_[i] == *highlighted_);
    }
  }
}

// Restarting the timer gives each change its full time, even when another line was still marked.
void CartLinesView::highlight(qint64 id) {
  highlightTimer_.stop();
  highlighted_ = id;
  highlightTimer_.start(kHighlightMs);
  applyLook();
  QPointer<CartLinesView> self(this);
  // Scrolling waits for the next turn of the event loop. Only the id is carried over, because the
  // row may have been replaced or removed by then.
  QTimer::singleShot(0, this, [self, id] {
    if (self) self->scrollToRow(id);
  });
}

// Scrolls by the least distance that shows the row. In a viewport of 400 at position 0, a row from
// 380 with height 80 ends at 460, so the target is 60. For a row taller than the viewport the
// second test wins and its start is shown.
void CartLinesView::scrollToRow(qint64 id) {
  QWidget* row = rowFor(id);
  if (!row) return;
  // The rows may be new: size the list and its scroll range before measuring.
  boxLayout_->invalidate();
  boxLayout_->activate();
  // Already set; called again so that the scroll area fits the box and renews its bar's range,
  // which limits the target below.
  scroll_->setWidgetResizable(true);
  boxLayout_->activate();
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int viewport = scroll_->viewport()->height();
  const int current = bar->value();
  int target = current;
  const QRect g = row->geometry();
  if (g.bottom() + 1 > target + viewport) target = g.bottom() + 1 - viewport;  // its end first
  if (g.top() < target) target = g.top();                                      // then its start
  target = qBound(bar->minimum(), target, bar->maximum());
  if (target == current) return;
  // Two animations would fight over the bar. The new one starts where the old one stopped, and the
  // QPointer clears itself once the finished animation is deleted.
  if (scrollAnimation_) scrollAnimation_->stop();
  auto* anim = new QVariantAnimation(this);
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  anim->setEasingCurve(curve);
  anim->setDuration(200);
  anim->setStartValue(current);
  anim->setEndValue(target);
  connect(anim, &QVariantAnimation::valueChanged, bar, [bar](const QVariant& v) { bar->setValue(v.toInt()); });
  scrollAnimation_ = anim;
  anim->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace pos
