#include "sales/screens/sale_screen.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "catalog/screens/product_picker_panel.h"
#include "sales/sale_carts_controller.h"
#include "sales/screens/cart_lines_view.h"
#include "sales/screens/line_edit_dialog.h"
#include "sales/screens/product_picker_sheet.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/checked_money.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/input/scanner_input_handler.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

QString cartLabel(const SaleCart& cart) {
  static const QRegularExpression system(QStringLiteral("^Cart (\\d+)$"));
  const auto m = system.match(cart.name);
  if (m.hasMatch()) return translate(QStringLiteral("cart")) + QLatin1Char(' ') + m.captured(1);
  return cart.name;
}

// ---- Scanner ----

ScannerKeyBuffer::ScannerKeyBuffer(std::function<qint64()> nowMicros, std::function<void(const QString&)> submit,
                                   QObject* parent)
    : QObject(parent), now_(std::move(nowMicros)), submit_(std::move(submit)) {
  idle_.setSingleShot(true);
  connect(&idle_, &QTimer::timeout, this, &ScannerKeyBuffer::idle);
}

void ScannerKeyBuffer::idle() {
  // A timer that fires after its time means the till was busy: the rest of
  // the scan may be queued behind it, however short the hold-up was. One more
  // short wait lets those keys in before the buffer counts as a whole code.
  if (sinceKey_.isValid() && sinceKey_.elapsed() > kIdleMs + kLateMs) {
    sinceKey_.invalidate();
    idle_.start(kIdleMs / 3);
    return;
  }
  if (buffer_.size() >= kMinLength) submitBuffer();
}

bool ScannerKeyBuffer::onKey(int code, quint64 stampMs) {
  const qint64 now = now_();
  // The keys' own times tell a scanner from a person; the time they are
  // handled does not when the till was busy between them.
  const bool stamped = stampMs > 0 && lastStampMs_ > 0 && stampMs >= lastStampMs_;
  const qint64 gap = stamped ? qint64(stampMs - lastStampMs_) * 1000 : now - lastKeyAt_;
  if (lastKeyAt_ < 0 || gap > kKeyGapMicros) buffer_.clear();
  lastKeyAt_ = now;
  lastStampMs_ = stampMs;
  sinceKey_.start();
  if (code == 13 || code == 10 || code == 9) {
    if (buffer_.size() >= kMinLength) {
      submitBuffer();
      return true;
    }
    reset();
    return false;
  }
  if (code > 31) {
    if (!buffer_.isEmpty() && onScanContinues) onScanContinues();
    const char32_t c = char32_t(code);
    buffer_.append(QString::fromUcs4(&c, 1));
    idle_.start(kIdleMs);
  }
  return false;
}

void ScannerKeyBuffer::reset() {
  idle_.stop();
  buffer_.clear();
}

void ScannerKeyBuffer::submitBuffer() {
  idle_.stop();
  const QString code = buffer_;
  buffer_.clear();
  const qint64 now = now_();
  const bool repeat = code == lastCode_ && lastCodeAt_ >= 0 && now - lastCodeAt_ <= kRepeatMicros;
  lastCode_ = code;
  lastCodeAt_ = now;
  if (repeat) return;
  if (submit_) submit_(code);
}

// ---- Tabs ----

namespace {
constexpr int kTabIcon = 18;
constexpr int kTabGap = 6;
constexpr int kBadgeHeight = 18;
constexpr int kBadgeMinWidth = 20;
constexpr int kBadgePadX = 6;
}  // namespace

OpenCartTab::OpenCartTab(const QString& label, int lineCount, bool active, int labelWidth, QWidget* parent)
    : QFrame(parent), label_(label), active_(active), labelWidth_(labelWidth) {
  setObjectName(QStringLiteral("OpenCartTab"));
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(40);
  setAccessibleName(label);
  const ColorScheme& c = activeTheme().scheme;
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(10, 0, 4, 2);
  h->setSpacing(kTabGap);
  content_ = new QSpacerItem(0, kTabIcon, QSizePolicy::Fixed, QSizePolicy::Minimum);
  h->addItem(content_);
  close_ = iconButton(icons::close, translate(QStringLiteral("close")), c.onSurfaceVariant, 16, this);
  close_->setObjectName(QStringLiteral("cart-tab-close"));
  h->addWidget(close_);
  connect(close_, &QToolButton::clicked, this, &OpenCartTab::closeRequested);
  lineCount_ = lineCount;
  measure();
}

void OpenCartTab::measure() {
  labelFont_ = font();
  labelFont_.setPixelSize(pixels(FontSize::small));
  labelFont_.setWeight(active_ ? QFont::ExtraBold : QFont::Medium);
  badgeFont_ = font();
  badgeFont_.setPixelSize(pixels(FontSize::tiny));
  badgeFont_.setWeight(QFont::ExtraBold);
  shownLabel_ = QFontMetrics(labelFont_).elidedText(label_, Qt::ElideRight, labelWidth_ - 60);
  const int badge = badgeWidth();
  content_->changeSize(kTabIcon + kTabGap + labelWidth_ - 60 + (badge > 0 ? kTabGap + badge : 0), kTabIcon,
                       QSizePolicy::Fixed, QSizePolicy::Minimum);
  if (layout()) layout()->invalidate();
  update();
}

int OpenCartTab::badgeWidth() const {
  if (lineCount_ <= 0) return 0;
  return std::max(kBadgeMinWidth, QFontMetrics(badgeFont_).horizontalAdvance(badgeText()) + 2 * kBadgePadX);
}

void OpenCartTab::setLineCount(int lineCount) {
  if (lineCount == lineCount_) return;
  lineCount_ = lineCount;
  measure();
}

void OpenCartTab::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange) measure();
}

void OpenCartTab::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (rect().contains(event->position().toPoint())) emit clicked();
}

void OpenCartTab::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  const ColorScheme& c = activeTheme().scheme;
  QPainter p(this);
  if (active_) {
    p.fillRect(rect(), withOpacity(c.primary, 0.10));
    p.fillRect(QRect(0, height() - 2, width(), 2), c.primary);
  }
  // The parts in reading order inside the place the layout gave them,
  // mirrored when the interface runs right to left.
  const QRect area = content_->geometry();
  const Qt::LayoutDirection dir = layoutDirection();
  const auto place = [&](const QRect& r) { return QStyle::visualRect(dir, area, r); };
  const int mid = area.center().y();
  const QRect icon(area.left(), mid - kTabIcon / 2, kTabIcon, kTabIcon);
  p.drawPixmap(place(icon), iconPixmap(icons::shoppingCart, kTabIcon, active_ ? c.primary : c.onSurfaceVariant,
                                       devicePixelRatioF()));
  const QRect text(icon.right() + 1 + kTabGap, area.top(), labelWidth_ - 60, area.height());
  p.setFont(labelFont_);
  p.setPen(active_ ? c.primary : c.onSurface);
  p.drawText(place(text), Qt::AlignAbsolute | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                              Qt::AlignVCenter,
             shownLabel_);
  const int badge = badgeWidth();
  if (badge <= 0) return;
  const QRectF pill = place(QRect(text.right() + 1 + kTabGap, mid - kBadgeHeight / 2, badge, kBadgeHeight));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c.primary);
  p.drawRoundedRect(pill, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
  p.setFont(badgeFont_);
  p.setPen(c.onPrimary);
  p.drawText(pill, Qt::AlignCenter, badgeText());
}

CartTabsBar::CartTabsBar(QWidget* parent) : QWidget(parent) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(4);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->setFixedHeight(kHeight);
  strip_ = new QWidget(scroll_);
  row_ = new QHBoxLayout(strip_);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(4);
  row_->addStretch(1);
  scroll_->setWidget(strip_);
  h->addWidget(scroll_, 1);
  add_ = iconButton(icons::add, translate(QStringLiteral("newCart")), activeTheme().scheme.primary, 22, this);
  add_->setObjectName(QStringLiteral("cart-tabs-new"));
  h->addWidget(add_);
  connect(add_, &QToolButton::clicked, this, &CartTabsBar::newCartRequested);
}

void CartTabsBar::setCarts(const QList<SaleCart>& carts, qint64 activeId, bool wideWindow) {
  // A tab whose cart, name, state and width are the same stays; a scan only
  // changes its badge.
  const int labelWidth = wideWindow ? 160 : 112;
  QHash<qint64, OpenCartTab*> old;
  for (int i = 0; i < tabs_.size() && i < tabIds_.size(); ++i) old.insert(tabIds_[i], tabs_[i]);
  QList<OpenCartTab*> next;
  QList<qint64> nextIds;
  bool activeMade = false;
  for (const SaleCart& cart : carts) {
    const QString label = cartLabel(cart);
    const bool active = cart.id == activeId;
    OpenCartTab* tab = old.take(cart.id);
    if (tab && (tab->label() != label || tab->isActive() != active || tab->labelWidth() != labelWidth)) {
      old.insert(cart.id, tab);  // made again below, removed with the others
      tab = nullptr;
    }
    if (tab) {
      tab->setLineCount(cart.lines.size());
    } else {
      tab = new OpenCartTab(label, cart.lines.size(), active, labelWidth, strip_);
      activeMade = activeMade || active;
      const qint64 id = cart.id;
      connect(tab, &OpenCartTab::clicked, this, [this, id] { emit selectRequested(id); });
      connect(tab, &OpenCartTab::closeRequested, this, [this, id] { emit closeRequested(id); });
    }
    next << tab;
    nextIds << cart.id;
  }
  for (OpenCartTab* gone : std::as_const(old)) {
    gone->hide();
    row_->removeWidget(gone);
    gone->deleteLater();  // its own close button may be what removed it
  }
  for (int i = 0; i < next.size(); ++i) {
    QLayoutItem* item = row_->itemAt(i);
    if (item && item->widget() == next[i]) continue;
    row_->removeWidget(next[i]);
    row_->insertWidget(i, next[i]);
  }
  tabs_ = next;
  tabIds_ = nextIds;
  OpenCartTab* active = nullptr;
  for (int i = 0; i < tabIds_.size(); ++i)
    if (tabIds_[i] == activeId) active = tabs_[i];
  // Brought into view when its tab is new, not at every scan.
  if (active && (activeMade || activeId != activeId_)) {
    QPointer<OpenCartTab> a(active);
    QPointer<QScrollArea> s(scroll_);
    QTimer::singleShot(0, this, [a, s] {
      if (a && s) s->ensureWidgetVisible(a, 8, 0);
    });
  }
  activeId_ = activeId;
}

// ---- Screen ----

SaleScreen::SaleScreen(TillEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("SaleScreen"));
  setFocusPolicy(Qt::StrongFocus);
  const ColorScheme& c = activeTheme().scheme;
  scanner_ = std::make_unique<ScannerKeyBuffer>([this] { return env_.now(); },
                                                [this](const QString& code) { scanCode(code); });
  scanner_->onScanContinues = [] {
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  };

  body_ = new QHBoxLayout(this);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  cartPanel_ = new QWidget(this);
  auto* panel = new QVBoxLayout(cartPanel_);
  panel->setContentsMargins(8, 4, 8, 8);
  panel->setSpacing(6);

  top_ = new QHBoxLayout();
  auto* top = top_;
  // The tabs' place: a row as high as the tabs bar, which is made in the
  // next turn before the till is first drawn (see ensureTabs).
  top->addSpacing(0);
  top->addStrut(CartTabsBar::kHeight);
  removeAll_ = iconButton(icons::deleteIcon, translate(QStringLiteral("removeAll")), c.error, 20, cartPanel_);
  removeAll_->setObjectName(QStringLiteral("sale-remove-all"));
  clearAll_ = iconButton(icons::sweep, translate(QStringLiteral("clearAllCarts")), c.onSurfaceVariant, 20, cartPanel_);
  clearAll_->setObjectName(QStringLiteral("sale-clear-all"));
  top->addWidget(removeAll_);
  top->addWidget(clearAll_);
  panel->addLayout(top);

  auto* empty = new QWidget();
  auto* ev = new QVBoxLayout(empty);
  ev->addStretch(1);
  auto* emptyIcon = iconLabel(icons::shoppingCart, 56, withOpacity(c.onSurfaceVariant, 0.6), empty);
  ev->addWidget(emptyIcon, 0, Qt::AlignHCenter);
  auto* emptyTitle = makeLabel(translate(QStringLiteral("emptyCart")), FontSize::title, QFont::ExtraBold, {}, empty);
  emptyTitle->setAlignment(Qt::AlignCenter);
  ev->addWidget(emptyTitle);
  auto* emptyHint = makeLabel(translate(QStringLiteral("selectProductToStart")), FontSize::small, QFont::Normal,
                              c.onSurfaceVariant, empty);
  emptyHint->setAlignment(Qt::AlignCenter);
  ev->addWidget(emptyHint);
  ev->addStretch(1);
  lines_ = new CartLinesView(empty, cartPanel_);
  panel->addWidget(lines_, 1);

  // The search bar is the narrow till's (made when first narrow).

  auto* footer = new QFrame(cartPanel_);
  footer->setObjectName(QStringLiteral("SaleFooter"));
  footer->setStyleSheet(QStringLiteral("#SaleFooter { border-top: 1px solid %1; }")
                            .arg(withOpacity(c.outline, 0.4).name(QColor::HexArgb)));
  auto* fv = new QBoxLayout(QBoxLayout::TopToBottom, footer);
  fv->setContentsMargins(4, 8, 4, 0);
  fv->setSpacing(8);
  auto* figures = new QVBoxLayout();
  figures->setSpacing(2);
  summary_ = makeLabel({}, FontSize::small, QFont::Medium, c.onSurfaceVariant, footer);
  summary_->setObjectName(QStringLiteral("sale-summary"));
  total_ = makeLabel({}, FontSize::displayLarge, QFont::Black, c.primary, footer);
  total_->setObjectName(QStringLiteral("sale-total"));
  // The notice of a user who may not sell is made when first shown.
  figures->addWidget(summary_);
  figures->addWidget(total_);
  figures_ = figures;
  fv->addLayout(figures, 1);
  footerButtons_ = new QWidget(footer);
  auto* fb = new QHBoxLayout(footerButtons_);
  fb->setContentsMargins(0, 0, 0, 0);
  fb->setSpacing(8);
  quick_ = filledButton(translate(QStringLiteral("quickCashSale")), icons::check, ButtonSize::regular, footerButtons_);
  quick_->setObjectName(QStringLiteral("sale-quick-cash"));
  quick_->setMinimumHeight(52);
  pay_ =
      outlinedButton(translate(QStringLiteral("paymentOptions")), icons::payments, ButtonSize::regular, footerButtons_);
  pay_->setObjectName(QStringLiteral("sale-payment-options"));
  pay_->setMinimumHeight(52);
  fb->addWidget(quick_, 3);
  fb->addWidget(pay_, 2);

  fv->addWidget(footerButtons_);
  panel->addWidget(footer);
  // The message after each scan would hide the total and the pay buttons at
  // a narrow width.
  keepClearOfMessageBar(footer);
  body_->addWidget(cartPanel_, 2);

  divider_ = makeDivider(this, Qt::Vertical);
  body_->addWidget(divider_);
  // The picker is made a turn after the screen, in its own turn of the loop:
  // the till opens within a frame with a year's catalogue. Its place is held
  // meanwhile, so that the cart keeps its width.
  pickerSlot_ = new QWidget(this);
  pickerSlot_->setMinimumWidth(300);
  body_->addWidget(pickerSlot_, 1);

  connect(removeAll_, &QToolButton::clicked, this, [this] { scans().after([this] { env_.carts->clearActiveCart(); }); });
  connect(clearAll_, &QToolButton::clicked, this, &SaleScreen::confirmClearAllCarts);
  connect(quick_, &QAbstractButton::clicked, this, &SaleScreen::quickCashSale);
  connect(pay_, &QAbstractButton::clicked, this, &SaleScreen::openCheckout);
  connect(env_.carts, &SaleCartsController::changed, this, &SaleScreen::render);
  if (env_.onSessionChanged) env_.onSessionChanged(this, [this] { render(); });
  qApp->installEventFilter(this);
  applyLayout();  // renders the carts
  // The tabs bar is made in the next turn, before the drawing that the show
  // asks for (a drawing waits behind the turn's other work): the turn that
  // makes and shows the till does about two thirds of the work, the drawing's
  // turn the rest.
  QTimer::singleShot(0, this, [self = QPointer<SaleScreen>(this)] {
    if (!self || self->tabs_) return;
    self->ensureTabs();
    if (self->layout() && self->isVisible()) self->layout()->activate();
  });
  queuePicker();
  prepareFirstLineLater();
}

namespace {
// The first cart line, tab count and message bar a process shows load their
// fonts (matched through fontconfig, a fallback for the other script),
// shape and draw their glyphs for the first time: much of the first scan's
// turn. A till left idle a moment after it opens does that once, ahead, with
// a line nobody sees; a code typed meanwhile puts it off.
constexpr int kPrepareFirstLineMs = 1000;
constexpr int kPrepareStepMs = 50;
enum class DrawnAhead { no, drawing, drawn };
DrawnAhead firstLine = DrawnAhead::no;  // the UI thread's
}  // namespace

bool SaleScreen::firstLinePrepared() { return firstLine == DrawnAhead::drawn; }

void SaleScreen::prepareFirstLineLater() {
  if (firstLine != DrawnAhead::no) return;
  QTimer::singleShot(kPrepareFirstLineMs, this, [self = QPointer<SaleScreen>(this)] {
    if (self) self->prepareFirstLine();
  });
}

void SaleScreen::prepareFirstLine() {
  if (firstLine != DrawnAhead::no || !isVisible()) return;
  if (!scanner_->buffer().isEmpty() || env_.carts->salePending()) return prepareFirstLineLater();
  // A line drawn already has loaded them.
  if (!shownLines_.isEmpty()) {
    firstLine = DrawnAhead::drawn;
    return;
  }
  firstLine = DrawnAhead::drawing;
  const auto draw = [](QWidget& w) {
    QPixmap canvas(w.size());
    if (!canvas.isNull()) w.render(&canvas);
  };
  CartLineData d;
  d.name = translate(QStringLiteral("noName"));
  d.stock = 1234567890;
  d.unitPrice = 1234567890;
  d.quantity = 1;
  d.wide = wide_;
  CartLineTile line(d, CartLineActions{});
  line.setFont(lines_->font());
  line.setLayoutDirection(lines_->layoutDirection());
  line.resize(std::max(lines_->width(), line.sizeHint().width()), line.sizeHint().height());
  draw(line);
  // The tab and the bar in turns of their own, each a part of the work; a
  // code begun meanwhile, or the till closed, loads them itself.
  const QPointer<SaleScreen> self(this);
  const auto idle = [self] { return self && self->isVisible() && self->scanner_->buffer().isEmpty(); };
  QTimer::singleShot(kPrepareStepMs, [self, draw, idle] {
    if (idle()) {
      OpenCartTab tab(cartLabel(self->env_.carts->activeCart()), 1, true, self->window()->width() >= 700 ? 160 : 112);
      tab.setFont(self->font());
      tab.setLayoutDirection(self->layoutDirection());
      tab.resize(tab.sizeHint());
      draw(tab);
    }
    QTimer::singleShot(kPrepareStepMs, [idle] {
      if (idle())
        prepareMessageBar({translate(QStringLiteral("productAddedToCart")),
                           translate(QStringLiteral("saleDone")) + QStringLiteral("  ") +
                               isolatedLeftToRight(QStringLiteral("1226-0001"))});
      firstLine = DrawnAhead::drawn;
    });
  });
}

void SaleScreen::ensureTabs() {
  if (tabs_) return;
  tabs_ = new CartTabsBar(cartPanel_);
  delete top_->takeAt(0);  // the spacing that held its place
  top_->insertWidget(0, tabs_, 1);
  // A scan still looked up goes to the cart it was scanned into.
  connect(tabs_, &CartTabsBar::selectRequested, this,
          [this](qint64 id) { scans().after([this, id] { env_.carts->selectCart(id); }); });
  connect(tabs_, &CartTabsBar::closeRequested, this, &SaleScreen::confirmRemoveCart);
  connect(tabs_, &CartTabsBar::newCartRequested, this, [this] { scans().after([this] { env_.carts->addCart(); }); });
  const SaleCartsState& state = env_.carts->state();
  if (tabs_) tabs_->setCarts(state.carts, state.activeCartId, window()->width() >= 700);
  tabs_->show();
}

void SaleScreen::queuePicker() {
  // Two turns on: the till's first drawing, asked for when it is shown, is
  // done in the turn between, not in the picker's turn (each about half a
  // frame with a year's catalogue).
  QTimer::singleShot(0, this, [self = QPointer<SaleScreen>(this)] {
    if (!self) return;
    QTimer::singleShot(0, self, [self] {
      if (self && self->wide_) self->ensurePicker();
    });
  });
}

void SaleScreen::ensureSearchBar() {
  if (searchBar_) return;
  const ColorScheme& c = activeTheme().scheme;
  searchBar_ = new QWidget(cartPanel_);
  auto* sb = new QHBoxLayout(searchBar_);
  sb->setContentsMargins(0, 0, 0, 0);
  auto* box = new QToolButton(searchBar_);
  box->setObjectName(QStringLiteral("sale-search-box"));
  box->setText(translate(QStringLiteral("searchProducts")));
  box->setIcon(appIcon(icons::search, c.onSurfaceVariant, 20));
  box->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  box->setFixedHeight(54);
  box->setFocusPolicy(Qt::NoFocus);
  box->setStyleSheet(QStringLiteral("QToolButton { text-align: left; border: 1px solid %1; border-radius: 10px;"
                                    " padding: 0 12px; color: %2; }")
                         .arg(withOpacity(c.outline, 0.6).name(QColor::HexArgb), c.onSurfaceVariant.name()));
  sb->addWidget(box, 1);
  auto* scan = iconButton(icons::qrScanner, translate(QStringLiteral("scanBarcode")), c.primary, 26, searchBar_);
  scan->setObjectName(QStringLiteral("sale-scan-button"));
  scan->setFixedSize(54, 54);
  sb->addWidget(scan);
  // Between the lines and the footer.
  auto* panel = static_cast<QVBoxLayout*>(cartPanel_->layout());
  panel->insertWidget(panel->indexOf(lines_) + 1, searchBar_);
  connect(box, &QToolButton::clicked, this, &SaleScreen::showProductPickerSheet);
  connect(scan, &QToolButton::clicked, this, &SaleScreen::scanBarcode);
}

void SaleScreen::showNoSellNotice(bool shown) {
  if (!noSell_) {
    if (!shown) return;
    noSell_ = makeLabel(translate(QStringLiteral("noSellPermission")), FontSize::small, QFont::Bold,
                        activeTheme().scheme.error, summary_->parentWidget());
    noSell_->setWordWrap(true);
    figures_->insertWidget(figures_->indexOf(total_) + 1, noSell_);
  }
  noSell_->setVisible(shown);
}

ProductPickerPanel* SaleScreen::pickerPanel() {
  ensurePicker();
  return picker_;
}

void SaleScreen::ensurePicker() {
  if (picker_ || !pickerSlot_) return;
  ProductPickerOptions options;
  options.scanAction = [this] { scanBarcode(); };
  options.pick = [this](const Product& p) { return addFromPicker(p); };
  options.submitCode = [this](const QString& code, std::function<void(std::optional<bool>)> done) {
    return addCodeFromPicker(code, std::move(done));
  };
  options.removeOne = [this](const Product& p) {
    if (!p.id) return;
    const SaleCart& cart = env_.carts->activeCart();
    for (int i = 0; i < cart.lines.size(); ++i) {
      if (cart.lines[i].productId != *p.id) continue;
      if (cart.lines[i].quantity < 2)
        env_.carts->removeLine(cart.lines[i]);
      else
        env_.carts->setLineQuantityAt(i, cart.lines[i].quantity - 1);
      return;
    }
  };
  options.describe = [this](ProductPickerTileData& tile) {
    if (!tile.product.id) return;
    const qint64 id = *tile.product.id;
    qint64 inCart = 0;
    for (const auto& l : env_.carts->activeCart().lines) {
      if (l.productId == id) inCart = l.quantity;
    }
    tile.inCart = inCart;
    tile.inCartText = inCart > 0 ? std::optional<QString>(QStringLiteral("×") + QString::number(inCart)) : std::nullopt;
    tile.inOtherCarts = env_.carts->reservedInOtherCarts(id);
    tile.price = tile.product.price;
  };
  picker_ = new ProductPickerPanel(env_.catalog, options, this);
  picker_->setMinimumWidth(300);
  // Shown in its place at once: a child shown before the layout's next pass
  // is drawn first at its own corner over the cart, and the window is then
  // drawn a second time when the pass moves it.
  picker_->setGeometry(pickerSlot_->geometry());
  delete body_->replaceWidget(pickerSlot_, picker_);
  picker_->setVisible(wide_);
  pickerSlot_->deleteLater();
  pickerSlot_ = nullptr;
}

SaleScreen::~SaleScreen() {
  qApp->removeEventFilter(this);
  scanner_->reset();
}

SaleFlowUi& SaleScreen::ui() {
  if (!ui_) ui_ = env_.makeUi ? env_.makeUi(this) : std::unique_ptr<SaleFlowUi>(new TillFlowUi(env_, this));
  return *ui_;
}

TillScans& SaleScreen::scans() {
  if (!scans_) scans_ = std::make_unique<TillScans>(ui(), *env_.carts);
  return *scans_;
}

bool SaleScreen::isInFront() const {
  if (!isVisible()) return false;
  if (env_.atSaleRoute && !env_.atSaleRoute()) return false;
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
  return true;
}

void SaleScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!isVisible()) {
    applyLayout();
    return;
  }
  // A resize arrives inside a layout pass; showing and hiding the picker
  // there asks for another pass from within this one. The change waits for
  // the pass to end, once however many resizes come before.
  if (wantsWide() == wide_ || layoutQueued_) return;
  layoutQueued_ = true;
  QTimer::singleShot(0, this, [self = QPointer<SaleScreen>(this)] {
    if (!self) return;
    self->layoutQueued_ = false;
    self->applyLayout();
  });
}

void SaleScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window shown for the first time may be drawn, at its exposure, before
  // the turn that makes the tabs: there they are made now.
  if (!tabs_ && !window()->testAttribute(Qt::WA_Mapped)) ensureTabs();
  if (wide_) return;
  ensureSearchBar();
  searchBar_->show();
}

void SaleScreen::focusInEvent(QFocusEvent* event) { event->accept(); }

void SaleScreen::focusOutEvent(QFocusEvent* event) { event->accept(); }

bool SaleScreen::wantsWide() const {
  // A width just at the threshold does not flip the layout at every pixel.
  if (layoutDecided_ && wide_) return width() >= kWideWidth - kWideMargin;
  return width() >= kWideWidth;
}

void SaleScreen::applyLayout() {
  const bool wide = wantsWide();
  if (layoutDecided_ && wide == wide_) return;
  layoutDecided_ = true;
  wide_ = wide;
  if (picker_) picker_->setVisible(wide);
  if (pickerSlot_) pickerSlot_->setVisible(wide);
  // A till opened narrow makes its picker when it is first made wide.
  if (wide && !picker_) queuePicker();
  divider_->setVisible(wide);
  // Made once shown narrow: before, the till has no width of its own yet.
  if (!wide && isVisible()) ensureSearchBar();
  if (searchBar_) searchBar_->setVisible(!wide);
  clearAll_->setVisible(wide);
  auto* fv = static_cast<QBoxLayout*>(footerButtons_->parentWidget()->layout());
  fv->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  quick_->setLabel(translate(QStringLiteral("quickCashSale")) + (wide ? QStringLiteral("   F10") : QString()));
  pay_->setLabel(translate(QStringLiteral("paymentOptions")) + (wide ? QStringLiteral("   F9") : QString()));
  // At least 240 and 150 wide; longer labels (French) take more.
  fitButtonToLabel(quick_);
  fitButtonToLabel(pay_);
  if (wide) {
    quick_->setMinimumWidth(qMax(240, quick_->minimumWidth()));
    pay_->setMinimumWidth(qMax(150, pay_->minimumWidth()));
  } else {
    quick_->setMinimumWidth(0);
    pay_->setMinimumWidth(0);
  }
  auto* buttons = static_cast<QHBoxLayout*>(footerButtons_->layout());
  buttons->setStretch(0, wide ? 0 : 3);
  buttons->setStretch(1, wide ? 0 : 2);
  render();
}

QWidget* SaleScreen::buildRow(int position) {
  const SaleCart& cart = env_.carts->activeCart();
  const OrderedProduct line = cart.lines.value(position);
  CartLineData d;
  d.name = line.name;
  d.stock = line.stock;
  d.unitPrice = line.price;
  d.referencePrice = line.retailPrice;
  d.quantity = line.quantity;
  d.wide = wide_;
  d.position = position + 1;
  CartLineActions a;
  a.tap = [this, position] { editLine(position); };
  a.remove = [this, line] { env_.carts->removeLine(line); };
  a.quantityChanged = [this, position](qint64 q) { env_.carts->setLineQuantityAt(position, q); };
  a.mayIncrease = [this, line](qint64 q, std::function<void(bool)> answer) {
    if (!env_.carts->activeCartTotalWith(line.productId, line.price, q)) {
      ui().showErrorBar(translate(QStringLiteral("valueTooLarge")));
      return answer(false);
    }
    checkStockForCart(ui(), *env_.carts, line.productId, line.name, q, line.stock, std::move(answer));
  };
  a.error = env_.error;
  return new CartLineTile(d, a);
}

void SaleScreen::render() {
  const SaleCartsState& state = env_.carts->state();
  const SaleCart& cart = state.activeCart();
  if (tabs_) tabs_->setCarts(state.carts, state.activeCartId, window()->width() >= 700);
  QList<qint64> ids, quantities;
  for (const auto& l : cart.lines) {
    ids << l.productId;
    quantities << l.quantity;
  }
  const std::optional<qint64> totalQuantity = env_.carts->activeCartQuantity();
  const std::optional<qint64> total = env_.carts->activeCartTotal();
  const QList<OrderedProduct> before = std::exchange(shownLines_, cart.lines);
  lines_->setInputs(ids, quantities, QVariant(cart.id), wide_, [this](int i) { return buildRow(i); },
                    [this, &before](int i, int was) { return i == was && before.value(was) == shownLines_.value(i); });
  const bool hasLines = !cart.lines.isEmpty();
  const bool maySell = env_.hasPermission(LocalPermission::sell);
  const ColorScheme& c = activeTheme().scheme;
  removeAll_->setEnabled(hasLines);
  summary_->setText(translate(QStringLiteral("items")) + colonAfterLabel() + QString::number(cart.lines.size()) +
                    QStringLiteral("   •   ") + translate(QStringLiteral("totalQuantity")) + colonAfterLabel() +
                    (totalQuantity ? QString::number(*totalQuantity) : translate(QStringLiteral("valueTooLarge"))));
  // A cart whose figures leave 64 bits cannot be sold until a line is mended.
  const bool fits = total && totalQuantity;
  total_->setText(moneyOrTooLarge(total));
  // Restyled only when its colour changes: a label's own style sheet set
  // again polishes it again, at every scan.
  const QColor totalColour = !fits ? c.error : (hasLines && maySell ? c.primary : c.onSurfaceVariant);
  if (totalColour != totalColour_) {
    totalColour_ = totalColour;
    styleLabel(total_, FontSize::displayLarge, QFont::Black, totalColour);
  }
  showNoSellNotice(!maySell);
  quick_->setEnabled(hasLines && maySell && fits);
  pay_->setEnabled(hasLines && maySell && fits);
  if (picker_) picker_->redrawTiles();
}

void SaleScreen::openCheckout() {
  // Pays for what was scanned before the key.
  scans().after([this] { openCheckoutNow(); });
}

void SaleScreen::openCheckoutNow() {
  if (env_.carts->activeCart().lines.isEmpty()) return;
  if (!env_.requirePermission(LocalPermission::sell)) return;
  if (!cartFiguresFit(ui(), *env_.carts)) return;
  if (env_.push) env_.push(QStringLiteral("/sale-payment"));
}

void SaleScreen::quickCashSale() {
  scans().after([this] { completeQuickCashSale(ui(), *env_.carts); });
}

void SaleScreen::scanBarcode() {
  if (!env_.askBarcode) return;
  QPointer<SaleScreen> self(this);
  env_.askBarcode([self](std::optional<QString> code) {
    if (!self || !self->isVisible() || !code || code->trimmed().isEmpty()) return;
    self->scanCode(*code);
  });
}

bool SaleScreen::addFromPicker(const Product& product) {
  // The search is emptied only for a unit added at once; after a stock
  // question the picker keeps what was typed.
  auto added = std::make_shared<bool>(false);
  addProductUnitToCart(ui(), *env_.carts, product, false, [added](bool ok) { *added = ok; });
  return *added;
}

bool SaleScreen::addCodeFromPicker(const QString& code, std::function<void(std::optional<bool>)> done) {
  QPointer<SaleScreen> self(this);
  return scans().lookUp(code, [self, done](const Result<std::optional<Product>>& found, std::function<void()> next) {
    // A failed read is searched as a name, as a code no product has.
    if (!self || found.isFailure() || !found.data()) {
      done(std::nullopt);
      return next();
    }
    // Emptied only for a unit added at once; after a stock question the
    // picker keeps what was typed, and the next scan waits for the answer.
    struct Step {
      bool answered = false;
      bool added = false;
      bool returned = false;
    };
    auto step = std::make_shared<Step>();
    addProductUnitToCart(self->ui(), *self->env_.carts, *found.data(), false, [step, next](bool ok) {
      step->answered = true;
      step->added = ok;
      if (step->returned) next();
    });
    step->returned = true;
    done(step->answered && step->added);
    if (step->answered) next();
  });
}

void SaleScreen::scanCode(const QString& code) { scans().scan(code); }

void SaleScreen::confirmRemoveCart(qint64 cartId) {
  scans().after([this, cartId] { confirmRemoveCartNow(cartId); });
}

void SaleScreen::confirmRemoveCartNow(qint64 cartId) {
  for (const SaleCart& cart : env_.carts->state().carts) {
    if (cart.id != cartId) continue;
    if (cart.lines.isEmpty()) {
      env_.carts->removeCart(cartId);
      return;
    }
    const QString message =
        cartLabel(cart) + QStringLiteral(" · ") + countText(QStringLiteral("cartProductsCount"), cart.lines.size());
    if (!env_.confirm) return;
    QPointer<SaleScreen> self(this);
    env_.confirm(translate(QStringLiteral("confirm")), message, translate(QStringLiteral("remove")),
                 [self, cartId](bool yes) {
                   if (self && yes) self->env_.carts->removeCart(cartId);
                 });
    return;
  }
}

void SaleScreen::confirmClearAllCarts() {
  scans().after([this] { confirmClearAllCartsNow(); });
}

void SaleScreen::confirmClearAllCartsNow() {
  if (!env_.confirm) return;
  QPointer<SaleScreen> self(this);
  env_.confirm(translate(QStringLiteral("confirm")), translate(QStringLiteral("clearAllCartsConfirmation")),
               translate(QStringLiteral("clearAllCarts")), [self](bool yes) {
                 if (self && yes) self->env_.carts->clearAllCarts();
               });
}

void SaleScreen::editLine(int position) {
  const SaleCart& cart = env_.carts->activeCart();
  if (position < 0 || position >= cart.lines.size()) return;
  const OrderedProduct line = cart.lines[position];
  LineEditOptions o;
  o.title = line.name;
  o.quantity = line.quantity;
  o.price = line.price;
  o.quantityLabel = translate(QStringLiteral("quantity"));
  o.priceLabel = translate(QStringLiteral("price"));
  o.availableStock = line.stock;
  o.priceEditable = env_.hasPermission(LocalPermission::editPrices);
  QPointer<SaleScreen> self(this);
  o.figuresFit = [self, productId = line.productId](qint64 q, qint64 p) {
    return self && self->env_.carts->activeCartTotalWith(productId, p, q).has_value();
  };
  o.confirm = [self, line](qint64 q, qint64 p, std::function<void(bool)> done) {
    if (!self) return done(false);
    applyCartLineEdit(self->ui(), *self->env_.carts, line, q, p, std::move(done));
  };
  o.remove = [self, line] {
    if (self) self->env_.carts->removeLine(line);
  };
  auto* dialog = new LineEditDialog(o, window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (env_.runDialog)
    env_.runDialog(dialog);
  else
    dialog->open();
}

void SaleScreen::showProductPickerSheet() {
  ProductPickerOptions options;
  options.scanAction = [this] { scanBarcode(); };
  options.pick = [this](const Product& p) { return addFromPicker(p); };
  options.submitCode = [this](const QString& code, std::function<void(std::optional<bool>)> done) {
    return addCodeFromPicker(code, std::move(done));
  };
  options.describe = [this](ProductPickerTileData& tile) {
    if (!tile.product.id) return;
    tile.inCart = env_.carts->activeQuantityOf(*tile.product.id);
    if (tile.inCart > 0) tile.inCartText = QStringLiteral("×") + QString::number(tile.inCart);
    tile.inOtherCarts = env_.carts->reservedInOtherCarts(*tile.product.id);
  };
  auto* sheet = new ProductPickerSheet(env_.catalog, options, true, window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<ProductPickerPanel> panel(sheet->panel());
  connect(env_.carts, &SaleCartsController::changed, sheet, [panel] {
    if (panel) panel->redrawTiles();
  });
  if (env_.runDialog)
    env_.runDialog(sheet);
  else
    sheet->open();
}

void SaleScreen::resetScanner() {
  scanner_->reset();
  altDigits_.clear();
}

bool SaleScreen::handleKey(QKeyEvent* event) {
  const int key = event->key();
  if (event->type() == QEvent::KeyRelease) {
    if (isAltKey(key) && !altDigits_.isEmpty()) {
      bool ok = false;
      const int code = altDigits_.toInt(&ok);
      altDigits_.clear();
      if (ok && isInFront() && !isTextFieldFocused()) scanner_->onKey(code, event->timestamp());
    }
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  if (event->isAutoRepeat()) return false;
  if (key == Qt::Key_F10 || key == Qt::Key_F9 || key == Qt::Key_F2) {
    resetScanner();
    if (!isInFront()) return false;
    if (key == Qt::Key_F2) {
      if (wide_ && pickerPanel()->isVisible()) picker_->focusSearch();
    } else if (key == Qt::Key_F9) {
      openCheckout();
    } else {
      quickCashSale();
    }
    return true;
  }
  if (!isInFront() || isTextFieldFocused()) {
    resetScanner();
    return false;
  }
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (mods & Qt::AltModifier) {
    if ((mods & Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9) {
      altDigits_.append(QChar(u'0' + (key - Qt::Key_0)));
      return true;
    }
    if (isAltKey(key)) {
      altDigits_.clear();
      return false;
    }
    resetScanner();
    return false;
  }
  if (mods & (Qt::ControlModifier | Qt::MetaModifier)) {
    resetScanner();
    return false;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return scanner_->onKey(13, event->timestamp());
  if (key == Qt::Key_Tab) return scanner_->onKey(9, event->timestamp());
  const QString text = event->text();
  const auto ucs = text.toUcs4();
  if (ucs.size() == 1 && ucs[0] > 31) {
    lines_->prepareList();
    return scanner_->onKey(int(ucs[0]), event->timestamp());
  }
  return false;
}

bool SaleScreen::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if ((t == QEvent::KeyPress || t == QEvent::KeyRelease) && watched->isWidgetType()) {
    auto* ke = static_cast<QKeyEvent*>(event);
    auto* at = static_cast<QWidget*>(watched);
    // A key travels up the parents when ignored; it is handled once.
    if (event == lastEvent_ && int(t) == lastEventType_ && ke->key() == lastEventKey_ && lastEventAt_ &&
        at != lastEventAt_ && at->isAncestorOf(lastEventAt_))
      return lastEventResult_;
    lastEvent_ = event;
    lastEventAt_ = at;
    lastEventType_ = int(t);
    lastEventKey_ = ke->key();
    lastEventResult_ = handleKey(ke);
    return lastEventResult_;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace pos
