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
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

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

QLabel* priceLabel(qint64 unit, const std::optional<qint64>& reference, QWidget* parent) {
  auto* l = new QLabel(priceHtml(unit, reference), parent);
  l->setTextFormat(Qt::RichText);
  QFont f = l->font();
  f.setPixelSize(14);
  l->setFont(f);
  return l;
}

}  // namespace

CartLineTile::CartLineTile(const CartLineData& data, CartLineActions actions, QWidget* parent)
    : QFrame(parent), data_(data), actions_(std::move(actions)) {
  if (data_.step < 1) data_.step = 1;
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

  auto* name = makeLabel(data_.name.isEmpty() ? translate(QStringLiteral("noName")) : data_.name, FontSize::body,
                         QFont::Bold, {}, this);
  name->setWordWrap(true);
  name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
  auto* price = priceLabel(data_.unitPrice, data_.referencePrice, this);
  stock_ = makeLabel({}, FontSize::caption, QFont::Normal, {}, this);
  total_ = makeLabel({}, FontSize::body, QFont::ExtraBold, {}, this);
  total_->setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);

  if (data_.wide) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(10, 8, 6, 8);
    h->setSpacing(8);
    auto* pos = makeLabel(QString::number(data_.position), FontSize::caption, QFont::Bold, c.primary, this);
    pos->setAlignment(Qt::AlignCenter);
    pos->setFixedSize(26, 26);
    pos->setStyleSheet(QStringLiteral("color:%1; background:%2; border-radius:13px;")
                           .arg(c.primary.name(), withOpacity(c.primary, 0.12).name(QColor::HexArgb)));
    h->addWidget(pos);
    auto* nameCol = new QVBoxLayout();
    nameCol->setSpacing(2);
    nameCol->addWidget(name);
    nameCol->addWidget(stock_);
    h->addLayout(nameCol, 1);
    price->setFixedWidth(112);
    h->addWidget(price);
    stepper->setFixedWidth(124);
    h->addWidget(stepper);
    total_->setFixedWidth(122);
    h->addWidget(total_);
    auto* remove = iconButton(icons::close, translate(QStringLiteral("remove")), c.error, 18, this);
    remove->setObjectName(QStringLiteral("cart-line-remove"));
    remove_ = remove;
    h->addWidget(remove);
  } else {
    setStyleSheet(QStringLiteral("#CartLineTile { border: 1px solid %1; border-radius: 12px; }")
                      .arg(withOpacity(c.outline, 0.5).name(QColor::HexArgb)));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 8, 8, 6);
    v->setSpacing(4);
    auto* top = new QHBoxLayout();
    top->addWidget(name, 1);
    top->addWidget(price, 0, Qt::AlignTop);
    v->addLayout(top);
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(8);
    bottom->addWidget(stepper);
    bottom->addWidget(stock_, 1);
    bottom->addWidget(total_);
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
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    mark_ = v.toReal();
    update();
  });
  showQuantity();
}

QString CartLineTile::stockText() const { return stock_->text(); }
QString CartLineTile::totalText() const { return total_->text(); }

void CartLineTile::showQuantity() {
  const ColorScheme& c = activeTheme().scheme;
  quantityButton_->setText(QString::number(local_));
  minus_->setEnabled(local_ > data_.step);
  QString stock = translate(QStringLiteral("stock")) + colonAfterLabel();
  if (data_.stockGrows) {
    const std::optional<qint64> after = checkedSum(data_.stock, local_);
    stock += QString::number(data_.stock) + (isRightToLeft() ? QStringLiteral(" ← ") : QStringLiteral(" → ")) +
             (after ? QString::number(*after) : translate(QStringLiteral("valueTooLarge")));
  } else {
    stock += QString::number(data_.stock);
  }
  if (data_.cartonsText) stock += QStringLiteral("  •  ") + *data_.cartonsText;
  stock_->setText(stock);
  if (!data_.stockGrows && data_.stock < local_)
    styleLabel(stock_, FontSize::caption, QFont::Bold, c.error);
  else if (data_.stock <= local_)
    styleLabel(stock_, FontSize::caption, QFont::Normal, c.warning);
  else
    styleLabel(stock_, FontSize::caption, QFont::Normal, c.onSurfaceVariant);
  total_->setText(moneyOrTooLarge(checkedProduct(data_.unitPrice, local_)));
}

void CartLineTile::minus() {
  if (local_ <= data_.step) return;
  const qint64 next = local_ - data_.step;
  local_ = next;
  showQuantity();
  if (actions_.quantityChanged) actions_.quantityChanged(next);
}

void CartLineTile::plus() {
  const std::optional<qint64> more = checkedSum(local_, data_.step);
  if (!more) {
    if (actions_.error) actions_.error(translate(QStringLiteral("valueTooLarge")));
    return;
  }
  const qint64 next = *more;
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
  fade_->setStartValue(mark_);
  fade_->setEndValue(highlighted ? 1.0 : 0.0);
  fade_->start();
}

void CartLineTile::paintEvent(QPaintEvent* event) {
  const ColorScheme& c = activeTheme().scheme;
  if (table_) {
    QPainter p(this);
    const QColor base = striped_ ? c.surfaceContainerLow : c.surface;
    p.fillRect(rect(), blend(withOpacity(primaryTint(c), 0.6), base, mark_ * 0.6));
  }
  QFrame::paintEvent(event);
  if (mark_ > 0) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(withOpacity(c.primary, mark_));
    pen.setWidthF(2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), table_ ? 4 : 12, table_ ? 4 : 12);
  }
}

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
  auto cell = [&](const QString& key, int width, Qt::Alignment a) {
    auto* l = makeLabel(translate(key), FontSize::caption, QFont::Bold, c.onSurfaceVariant, this);
    l->setAlignment(a | Qt::AlignVCenter);
    if (width > 0) l->setFixedWidth(width);
    return l;
  };
  h->addWidget(cell(QStringLiteral("#"), 26, Qt::AlignCenter));
  h->addWidget(cell(QStringLiteral("product"), 0, Qt::AlignLeading), 1);
  h->addWidget(cell(QStringLiteral("unitPrice"), 112, Qt::AlignLeading));
  h->addWidget(cell(QStringLiteral("quantity"), 124, Qt::AlignCenter));
  h->addWidget(cell(QStringLiteral("total"), 122, Qt::AlignTrailing));
  h->addSpacing(30);
}

CartLinesView::CartLinesView(QWidget* emptyView, QWidget* parent) : QWidget(parent), empty_(emptyView) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  if (empty_) {
    empty_->setParent(this);
    v->addWidget(empty_, 1);
  }
  highlightTimer_.setSingleShot(true);
  connect(&highlightTimer_, &QTimer::timeout, this, [this] {
    highlighted_.reset();
    applyLook();
  });
  // The list's part (its header and scrolled rows) is made with the first
  // line: a till opened on an empty cart shows and polishes only its empty view.
  if (!empty_) makeListPart();
}

void CartLinesView::makeListPart() {
  if (listPart_) return;
  auto* v = static_cast<QVBoxLayout*>(layout());
  listPart_ = new QWidget(this);
  listPart_->hide();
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
  boxLayout_->addStretch(1);
  scroll_->setWidget(box_);
  lv->addWidget(scroll_, 1);
  v->addWidget(listPart_, 1);
}

void CartLinesView::prepareList() {
  if (listPart_) return;
  makeListPart();
  listPart_->ensurePolished();
}

CartLinesView::~CartLinesView() {
  highlightTimer_.stop();
  if (scrollAnimation_) scrollAnimation_->stop();
}

bool CartLinesView::showsEmptyView() const { return empty_ && !empty_->isHidden(); }

void CartLinesView::setInputs(const QList<qint64>& ids, const QList<qint64>& quantities, const QVariant& listKey,
                              bool table, const std::function<QWidget*(int)>& rowBuilder,
                              const std::function<bool(int, int)>& keep) {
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
  if (keep && sameList && table == table_)
    for (int i = 0; i < ids_.size() && i < rows_.size(); ++i) oldAt.insert(ids_[i], i);
  QList<QWidget*> next;
  next.reserve(ids.size());
  QList<bool> reused(rows_.size(), false);
  for (int i = 0; i < ids.size(); ++i) {
    const auto it = oldAt.constFind(ids[i]);
    if (it != oldAt.constEnd() && !reused[*it] && keep(i, *it)) {
      reused[*it] = true;
      next.append(rows_[*it]);
    } else {
      next.append(nullptr);
    }
  }
  hasInputs_ = true;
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
  if (!listPart_) {
    rows_.clear();
    applyLook();
    return;
  }
  listPart_->setVisible(!empty);
  header_->setVisible(table);
  boxLayout_->setSpacing(table ? 0 : 8);
  boxLayout_->setContentsMargins(table ? 0 : 8, table ? 0 : 8, table ? 0 : 8, 8);
  for (int i = 0; i < next.size(); ++i) {
    if (!next[i]) {
      QWidget* row = rowBuilder ? rowBuilder(i) : new QWidget();
      row->setParent(box_);
      next[i] = row;
    }
    // Layout items 0..i-1 are next[0..i-1]: a kept row in its place costs one look.
    QLayoutItem* item = boxLayout_->itemAt(i);
    if (item && item->widget() == next[i]) continue;
    boxLayout_->removeWidget(next[i]);
    boxLayout_->insertWidget(i, next[i]);
  }
  rows_ = next;
  if (candidate)
    highlight(*candidate);
  else
    applyLook();
}

QWidget* CartLinesView::rowFor(qint64 id) const {
  const int i = ids_.indexOf(id);
  return i >= 0 && i < rows_.size() ? rows_[i] : nullptr;
}

bool CartLinesView::isRowVisible(qint64 id) const {
  QWidget* row = rowFor(id);
  if (!row || !scroll_ || !scroll_->isVisible()) return false;
  const int top = row->geometry().top() - scroll_->verticalScrollBar()->value();
  const int bottom = top + row->height();
  return top >= 0 && bottom <= scroll_->viewport()->height();
}

void CartLinesView::applyLook() {
  for (int i = 0; i < rows_.size(); ++i) {
    if (auto* tile = qobject_cast<CartLineTile*>(rows_[i])) {
      tile->setListLook(table_, i % 2 == 1, highlighted_ && i < ids_.size() && ids_[i] == *highlighted_);
    }
  }
}

void CartLinesView::highlight(qint64 id) {
  highlightTimer_.stop();
  highlighted_ = id;
  highlightTimer_.start(kHighlightMs);
  applyLook();
  QPointer<CartLinesView> self(this);
  QTimer::singleShot(0, this, [self, id] {
    if (self) self->scrollToRow(id);
  });
}

void CartLinesView::scrollToRow(qint64 id) {
  QWidget* row = rowFor(id);
  if (!row) return;
  // The rows may be new: size the list and its scroll range before measuring.
  boxLayout_->invalidate();
  boxLayout_->activate();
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
