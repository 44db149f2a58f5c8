/*
 * Builds the wholesale till and keeps it in step with the invoices controller, which holds the
 * open invoices. User actions call the controller, its changed signal runs render(), and render()
 * redraws tabs, header, lines and checkout panel from the active invoice; the widgets keep little
 * state of their own. The constructor creates the widgets first, then connects them, then calls
 * applyLayout(), which places the checkout widgets for the current width. Scanned codes go through
 * a queue, and selling, closing, switching or opening an invoice by its button waits for that
 * queue. Dialog and lookup answers can come back late, so they hold a guarded pointer to the
 * screen.
 */
#include "sales/screens/wholesale_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalog/price_guard.h"
#include "catalog/screens/product_picker_panel.h"
#include "customers/customers_notifier.h"
#include "customers/screens/customer_forms.h"
#include "sales/screens/cart_lines_view.h"
#include "sales/screens/line_edit_dialog.h"
#include "sales/screens/product_picker_sheet.h"
#include "sales/screens/till_printing.h"
#include "sales/till_scans.h"
#include "shell/format/checked_money.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

// A customer with a blank name counts as no name: the label falls back to the translated word and
// the invoice id, so id 3 ends in " 3". The tabs and the closing question share this text.
QString wholesaleInvoiceTabLabel(const WholesaleInvoice& invoice) {
  const QString name = invoice.customer ? invoice.customer->name.trimmed() : QString();
  if (!name.isEmpty()) return name;
  return translate(QStringLiteral("wholesaleInvoiceTab")) + QLatin1Char(' ') + QString::number(invoice.id);
}

// Gives two lines: a bullet with the product name, then, indented by three spaces, the two
// figures. A request of 12 with 5 in stock puts 12 first and 5 second.
QString formatStockShortageLine(const StockShortage& s) {
  return QStringLiteral("• ") + s.productName + QStringLiteral("\n   ") +
         translate(QStringLiteral("wholesaleRequested")) + colonAfterLabel() + QString::number(s.requested) +
         QStringLiteral("   ") + translate(QStringLiteral("wholesaleAvailable")) + colonAfterLabel() +
         QString::number(s.available);
}

namespace {

// The returned key serves as a translation key, as the end of the level buttons' object names and
// as the input of the price level pill, so changing one changes all three. The return after the
// switch covers a value outside the listed levels.
QString priceLevelKey(PriceLevel level) {
  switch (level) {
    case PriceLevel::retail: return QStringLiteral("retail");
    case PriceLevel::semiWholesale: return QStringLiteral("semiWholesale");
    case PriceLevel::wholesale: return QStringLiteral("wholesale");
  }
  return QStringLiteral("retail");
}

// Taking no focus leaves the keyboard in the field where the person was typing when a segment is
// clicked.
AppButton* segment(const QString& text, QWidget* parent) {
  auto* b = outlinedButton(text, 0, ButtonSize::regular, parent);
  b->setMinimumHeight(40);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// The colours alone show the choice, as the buttons are not made checkable. A change of level or
// payment method therefore has to come back through renderHeader() or renderPanel() to be seen.
void markSegment(AppButton* b, bool chosen) {
  const ColorScheme& c = activeTheme().scheme;
  b->setBackground(chosen ? c.primary : QColor(Qt::transparent));
  b->setBorderColor(chosen ? c.primary : withOpacity(c.outline, 0.7));
  b->setTextColor(chosen ? c.onPrimary : c.onSurface);
}

}  // namespace

// The row starts with just the new-invoice button and a stretch. renderTabs() inserts the tabs in
// front of these two, so they must stay last in the row.
QHBoxLayout* WholesaleScreen::buildTabBar() {
  const ColorScheme& c = activeTheme().scheme;
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(0, 4, 0, 0);
  tabScroll_ = new QScrollArea(main_);
  tabScroll_->setFrameShape(QFrame::NoFrame);
  // Lets the strip fill the viewport when there are few tabs, so the stretch keeps them together
  // at one side, and scroll sideways when they need more room.
  tabScroll_->setWidgetResizable(true);
  tabScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabScroll_->setFixedHeight(52);
  tabStrip_ = new QWidget(tabScroll_);
  tabRow_ = new QHBoxLayout(tabStrip_);
  tabRow_->setContentsMargins(0, 0, 0, 0);
  tabRow_->setSpacing(4);
  newInvoice_ = iconButton(icons::add, translate(QStringLiteral("wholesaleNewInvoice")), c.primary, 22, tabStrip_);
  newInvoice_->setObjectName(QStringLiteral("wholesale-new-invoice"));
  tabRow_->addWidget(newInvoice_);
  tabRow_->addStretch(1);
  tabScroll_->setWidget(tabStrip_);
  bar->addWidget(tabScroll_, 1);
  scan_ = iconButton(icons::qrScanner, translate(QStringLiteral("scanBarcode")), c.primary, 24, main_);
  bar->addWidget(scan_);
  return bar;
}

// The customer search and the customer card share one row with equal stretch; renderHeader() shows
// one of them at a time, depending on whether the invoice has a customer.
QWidget* WholesaleScreen::buildHeader() {
  const ColorScheme& c = activeTheme().scheme;
  header_ = new QWidget(main_);
  headerLayout_ = new QVBoxLayout(header_);
  headerLayout_->setContentsMargins(0, 0, 0, 0);
  headerLayout_->setSpacing(6);
  auto* headerRow = new QHBoxLayout();
  pickerBox_ = new QWidget(header_);
  auto* pb = new QVBoxLayout(pickerBox_);
  pb->setContentsMargins(0, 0, 0, 0);
  auto* searchRow = new QHBoxLayout();
  customerSearch_ = new QLineEdit(pickerBox_);
  customerSearch_->setObjectName(QStringLiteral("wholesale-customer-search"));
  customerSearch_->setPlaceholderText(translate(QStringLiteral("wholesaleCustomerOptional")) + QStringLiteral(" — ") +
                                      translate(QStringLiteral("searchCustomers")));
  customerSearch_->setMinimumHeight(42);
  searchRow->addWidget(customerSearch_, 1);
  auto* addCustomer = iconButton(icons::personAdd, translate(QStringLiteral("addCustomer")), c.primary, 22, pickerBox_);
  // Without a customers notifier nobody can be created, so the button is hidden; addCustomer()
  // returns early in the same case.
  addCustomer->setVisible(env_.customers != nullptr);
  searchRow->addWidget(addCustomer);
  pb->addLayout(searchRow);
  resultBox_ = new QWidget(pickerBox_);
  resultBox_->setMaximumHeight(220);
  resultLayout_ = new QVBoxLayout(resultBox_);
  resultLayout_->setContentsMargins(0, 0, 0, 0);
  resultLayout_->setSpacing(0);
  pb->addWidget(resultBox_);
  headerRow->addWidget(pickerBox_, 1);
  customerCard_ = new QWidget(header_);
  // Left empty on purpose: renderHeader() fetches this layout from the card and fills it, casting
  // it to QHBoxLayout, so its type must not change.
  new QHBoxLayout(customerCard_);
  headerRow->addWidget(customerCard_, 1);
  levelChoice_ = new QWidget(header_);
  auto* lc = new QHBoxLayout(levelChoice_);
  lc->setContentsMargins(0, 0, 0, 0);
  lc->setSpacing(0);
  // Retail has no button here. An invoice at retail level thus shows neither segment as chosen.
  for (PriceLevel level : {PriceLevel::wholesale, PriceLevel::semiWholesale}) {
    auto* b = segment(translate(priceLevelKey(level)), levelChoice_);
    // The level is stored as an int because levelButton() and renderHeader() compare it as one to
    // find the matching button.
    b->setProperty("level", int(level));
    b->setObjectName(QStringLiteral("wholesale-level-") + priceLevelKey(level));
    connect(b, &QAbstractButton::clicked, this, [this, level] { env_.invoices->setPriceLevel(level); });
    lc->addWidget(b);
    levels_ << b;
  }
  headerRow->addWidget(levelChoice_, 0, Qt::AlignTop);
  headerLayout_->addLayout(headerRow);
  warning_ = new QWidget(header_);
  auto* wr = new QHBoxLayout(warning_);
  wr->setContentsMargins(4, 0, 4, 0);
  wr->addWidget(iconLabel(icons::info, 18, c.error, warning_));
  auto* wt = makeLabel(translate(QStringLiteral("wholesaleCustomerRequired")), FontSize::small, QFont::Bold, c.error,
                       warning_);
  wt->setWordWrap(true);
  wr->addWidget(wt, 1);
  headerLayout_->addWidget(warning_);
  connect(addCustomer, &QToolButton::clicked, this, &WholesaleScreen::addCustomer);
  return header_;
}

// Made without a parent, because the list view that receives it is constructed from it and does
// not exist yet.
QWidget* WholesaleScreen::buildEmptyView() {
  const ColorScheme& c = activeTheme().scheme;
  auto* empty = new QWidget();
  auto* ev = new QVBoxLayout(empty);
  ev->addStretch(1);
  ev->addWidget(iconLabel(icons::localShipping, 56, withOpacity(c.onSurfaceVariant, 0.6), empty), 0, Qt::AlignHCenter);
  auto* et = makeLabel(translate(QStringLiteral("wholesaleEmpty")), FontSize::emphasis, QFont::DemiBold,
                       c.onSurfaceVariant, empty);
  et->setAlignment(Qt::AlignCenter);
  ev->addWidget(et);
  auto* emptyAdd =
      outlinedButton(translate(QStringLiteral("wholesaleAddProducts")), icons::add, ButtonSize::regular, empty);
  emptyAdd->setObjectName(QStringLiteral("wholesale-empty-add"));
  ev->addWidget(emptyAdd, 0, Qt::AlignHCenter);
  ev->addStretch(1);
  connect(emptyAdd, &QAbstractButton::clicked, this, &WholesaleScreen::showAddProducts);
  return empty;
}

// Creates the checkout widgets but places none of them. applyLayout() arranges them, so this has
// to run before it.
QWidget* WholesaleScreen::buildCheckoutPanel() {
  const ColorScheme& c = activeTheme().scheme;
  panel_ = new QFrame(main_);
  panel_->setObjectName(QStringLiteral("WholesaleCheckoutPanel"));
  // The object name in the selector keeps the border on the panel itself; a bare rule would pass
  // on to the child widgets too.
  panel_->setStyleSheet(QStringLiteral("#WholesaleCheckoutPanel { border-top: 1px solid %1; }")
                            .arg(withOpacity(c.outline, 0.4).name(QColor::HexArgb)));
  paid_ = new QLineEdit(panel_);
  paid_->setObjectName(QStringLiteral("wholesale-paid"));
  // Accepts digits or nothing: no sign, no separator and no decimal point. The pattern puts no
  // limit on the length.
  paid_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), paid_));
  paid_->setMinimumHeight(44);
  // Amounts read left to right even when the interface language runs right to left.
  paid_->setLayoutDirection(Qt::LeftToRight);
  // Debt is not offered as a method: what stays unpaid is worked out from the amount paid and
  // shown by renderPanel().
  for (const char* m : {"cash", "bank"}) {
    auto* b = segment(translate(QString::fromLatin1(m)), panel_);
    const QString method = QString::fromLatin1(m);
    // renderPanel() compares this property with the payment method of the invoice to mark the
    // chosen segment.
    b->setProperty("method", method);
    connect(b, &QAbstractButton::clicked, this, [this, method] { env_.invoices->setPaymentMethod(method); });
    methods_ << b;
  }
  note_ = new QLineEdit(panel_);
  note_->setObjectName(QStringLiteral("wholesale-note"));
  note_->setPlaceholderText(translate(QStringLiteral("wholesaleNoteHint")));
  note_->setMinimumHeight(42);
  summary_ = makeLabel({}, FontSize::small, QFont::Medium, c.onSurfaceVariant, panel_);
  total_ = makeLabel({}, FontSize::display, QFont::Black, c.primary, panel_);
  total_->setObjectName(QStringLiteral("wholesale-total"));
  status_ = makeLabel({}, FontSize::small, QFont::Bold, {}, panel_);
  status_->setObjectName(QStringLiteral("wholesale-status"));
  noSell_ = makeLabel(translate(QStringLiteral("noSellPermission")), FontSize::small, QFont::Bold, c.error, panel_);
  noSell_->setAlignment(Qt::AlignCenter);
  noSell_->setWordWrap(true);
  sellPrint_ =
      outlinedButton(translate(QStringLiteral("wholesaleSellAndPrint")), icons::print, ButtonSize::regular, panel_);
  sellPrint_->setObjectName(QStringLiteral("wholesale-sell-print"));
  sell_ = filledButton(translate(QStringLiteral("wholesaleSell")), icons::pointOfSale, ButtonSize::regular, panel_);
  sell_->setObjectName(QStringLiteral("wholesale-sell"));
  addProducts_ = iconButton(icons::add, translate(QStringLiteral("wholesaleAddProducts")), c.primary, 24, panel_);
  addProducts_->setFixedSize(48, 48);
  // applyLayout() takes this layout with a static cast and no null check, so the panel must have a
  // QGridLayout from the start.
  new QGridLayout(panel_);
  return panel_;
}

// Wires the side picker to the active invoice through callbacks. They read the controller at the
// time of the call, so the picker need not be told when another invoice becomes active, just
// redrawn.
ProductPickerPanel* WholesaleScreen::buildPicker() {
  ProductPickerOptions options;
  options.wholesale = true;
  options.scanAction = [this] { scanBarcode(); };
  options.pick = [this](const Product& p) { return addPicked(p); };
  options.submitCode = [this](const QString& code, std::function<void(std::optional<bool>)> done) {
    return addCodeFromPicker(code, std::move(done));
  };
  options.removeOne = [this](const Product& p) {
    if (p.id) env_.invoices->removeOnePack(*p.id);
  };
  // Fills in the figures of one tile each time it is drawn. A product without an id cannot be
  // matched with invoice lines, so its tile is left as it came.
  options.describe = [this](ProductPickerTileData& tile) {
    if (!tile.product.id) return;
    const qint64 id = *tile.product.id;
    const WholesaleInvoice& invoice = env_.invoices->state().activeInvoice();
    qint64 inCart = 0;
    // A product can stand on several lines, so their quantities are added up. Lines of 12 and 24
    // pieces give 36 and the text "×36"; with none there is no text at all.
    for (const auto& l : invoice.lines) {
      if (l.product.id == id) inCart += l.quantity;
    }
    tile.inCart = inCart;
    tile.inCartText = inCart > 0 ? std::optional<QString>(QStringLiteral("×") + QString::number(inCart)) : std::nullopt;
    qint64 retail = 0;
    // The retail carts are optional. When present, the pieces of this product in all of them are
    // added up and shown apart from the invoice's own count.
    if (env_.carts) {
      for (const auto& cart : env_.carts->state().carts) {
        for (const auto& l : cart.lines) {
          if (l.productId == id) retail += l.quantity;
        }
      }
    }
    tile.inOtherCarts = retail;
    const qint64 pack = productPackSize(tile.product);
    const qint64 unit = productLevelPrice(tile.product, invoice.priceLevel);
    // Tiles show the price of a whole carton when there is one: a unit price of 500 with a pack of
    // 12 shows 6000. A pack below 2 means single pieces, and the unit price stays 500.
    tile.price = pack >= 2 ? unit * pack : unit;
    if (pack >= 2)
      tile.packText = translateUnitName(tile.product.wholesaleUnit, QStringLiteral("carton")) + QStringLiteral(" (") +
                      QString::number(pack) + QStringLiteral(")");
  };
  picker_ = new ProductPickerPanel(env_.catalog, options, this);
  picker_->setMinimumWidth(300);
  return picker_;
}

// The order matters: the build methods create the widgets that the connections, applyLayout() and
// render() then use without null checks, the picker excepted.
WholesaleScreen::WholesaleScreen(TillEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("WholesaleScreen"));
  setFocusPolicy(Qt::StrongFocus);
  auto* body = new QHBoxLayout(this);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  main_ = new QWidget(this);
  auto* mv = new QVBoxLayout(main_);
  mv->setContentsMargins(8, 0, 8, 8);
  mv->setSpacing(6);

  mv->addLayout(buildTabBar());

  mv->addWidget(buildHeader());

  lines_ = new CartLinesView(buildEmptyView(), main_);
  mv->addWidget(lines_, 1);

  mv->addWidget(buildCheckoutPanel());
  // The invoice side gets two parts of the width and the picker one, as long as the picker is
  // shown.
  body->addWidget(main_, 2);

  divider_ = makeDivider(this, Qt::Vertical);
  body->addWidget(divider_);
  body->addWidget(buildPicker(), 1);

  // Waiting for the queue puts codes scanned before the click on the invoice that was open then,
  // not on the new one.
  connect(newInvoice_, &QToolButton::clicked, this, [this] { scans().after([this] { env_.invoices->newInvoice(); }); });
  connect(scan_, &QToolButton::clicked, this, &WholesaleScreen::scanBarcode);
  connect(addProducts_, &QToolButton::clicked, this, &WholesaleScreen::showAddProducts);
  connect(sell_, &QAbstractButton::clicked, this, [this] { sell(false); });
  connect(sellPrint_, &QAbstractButton::clicked, this, [this] { sell(true); });
  // textEdited fires for typing but not for setText() or clear(), so the values that syncFields()
  // writes into the fields do not come back to the controller as edits.
  connect(paid_, &QLineEdit::textEdited, this, [this](const QString& t) { env_.invoices->setPaidAmountText(t); });
  connect(note_, &QLineEdit::textEdited, this, [this](const QString& t) { env_.invoices->setNote(t); });
  // Each keystroke restarts the 300 ms, so three letters typed 100 ms apart cause one search, 300
  // ms after the last. The text is read when the timer fires, not when the key is pressed.
  searchTimer_.setSingleShot(true);
  searchTimer_.setInterval(300);
  connect(customerSearch_, &QLineEdit::textEdited, this, [this] { searchTimer_.start(); });
  connect(&searchTimer_, &QTimer::timeout, this, [this] { env_.invoices->searchCustomers(customerSearch_->text()); });
  connect(env_.invoices, &WholesaleInvoicesController::changed, this, &WholesaleScreen::render);
  // The tiles also show what the retail carts hold, so a change there redraws them; the invoice
  // itself has not changed and needs no full render.
  if (env_.carts) {
    connect(env_.carts, &SaleCartsController::changed, this, [this] {
      if (picker_) picker_->redrawTiles();
    });
  }
  // The right to sell is read while rendering, so a change of session has to trigger a redraw for
  // the buttons and the notice to follow it.
  if (env_.onSessionChanged) env_.onSessionChanged(this, [this] { render(); });

  auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this, this, &WholesaleScreen::requestScanFieldFocus);
  auto* ctrlS = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this, this, [this] { sell(false); });
  auto* ctrlP = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this, this, [this] { sell(true); });
  // The default context would let these keys fire anywhere in the window. This one limits them to
  // the time when the focus is in the screen or one of its children.
  for (auto* s : {f2, ctrlS, ctrlP}) s->setContext(Qt::WidgetWithChildrenShortcut);

  applyLayout();
  render();
  // Runs from the event loop, once the constructor has returned and the object is complete.
  QPointer<WholesaleScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->env_.invoices->refreshProducts();
  });
}

WholesaleScreen::~WholesaleScreen() { searchTimer_.stop(); }

// Made on first use and kept for the life of the screen. A factory in the environment takes
// precedence over the standard TillFlowUi.
SaleFlowUi& WholesaleScreen::ui() {
  if (!ui_) ui_ = env_.makeUi ? env_.makeUi(this) : std::unique_ptr<SaleFlowUi>(new TillFlowUi(env_, this));
  return *ui_;
}

// Returns null for a level without a button, such as retail, so callers must check.
AppButton* WholesaleScreen::levelButton(PriceLevel level) const {
  for (AppButton* b : levels_) {
    if (b->property("level").toInt() == int(level)) return b;
  }
  return nullptr;
}

void WholesaleScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout();
}

// Switches between the wide form, with the picker beside the invoice, and the narrow form, with a
// scan button instead. Called from the constructor and on each resize.
void WholesaleScreen::applyLayout() {
  const bool wide = width() >= kWideWidth;
  // Most resizes change nothing here, so the work is done just when the width crosses the limit.
  // decided_ lets the first call through, when wide_ does not yet hold a real answer.
  if (decided_ && wide == wide_) return;
  decided_ = true;
  wide_ = wide;
  if (picker_) picker_->setVisible(wide);
  divider_->setVisible(wide);
  scan_->setVisible(!wide);
  // Emptying the grid deletes the layout items, not the widgets in them; those are added again
  // below in their new cells.
  auto* grid = static_cast<QGridLayout*>(panel_->layout());
  while (grid->count() > 0) delete grid->takeAt(0);
  grid->setContentsMargins(4, 8, 4, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  // The three labels move into a box of their own so that the grid treats them as one block.
  auto* summaryBox = new QWidget(panel_);
  auto* sv = new QVBoxLayout(summaryBox);
  sv->setContentsMargins(0, 0, 0, 0);
  sv->setSpacing(0);
  summary_->setParent(summaryBox);
  total_->setParent(summaryBox);
  status_->setParent(summaryBox);
  sv->addWidget(summary_);
  sv->addWidget(total_);
  sv->addWidget(status_);
  auto* methodBox = new QWidget(panel_);
  auto* mb = new QHBoxLayout(methodBox);
  mb->setContentsMargins(0, 0, 0, 0);
  mb->setSpacing(0);
  for (auto* b : methods_) {
    b->setParent(methodBox);
    mb->addWidget(b);
  }
  const bool roomy = width() >= 640;
  paid_->setPlaceholderText(translate(QStringLiteral("paidAmount")));
  if (roomy) {
    paid_->setFixedWidth(200);
    grid->addWidget(summaryBox, 0, 0, 1, 2);
    grid->addWidget(paid_, 0, 2);
    grid->addWidget(methodBox, 0, 3);
    grid->addWidget(noSell_, 1, 0, 1, 4);
    grid->addWidget(note_, 2, 0, 1, 2);
    grid->addWidget(sellPrint_, 2, 2);
    grid->addWidget(sell_, 2, 3);
    grid->setColumnStretch(0, 1);
    addProducts_->hide();
  } else {
    // setFixedWidth() in the other branch sets the minimum and the maximum to 200, so both have to
    // be released here; resetting one would keep the field at its old width or stop it from
    // growing.
    paid_->setMinimumWidth(0);
    paid_->setMaximumWidth(QWIDGETSIZE_MAX);
    grid->addWidget(summaryBox, 0, 0, 1, 2);
    grid->addWidget(paid_, 0, 2, 1, 2);
    grid->addWidget(methodBox, 1, 0, 1, 2);
    grid->addWidget(note_, 1, 2, 1, 2);
    grid->addWidget(noSell_, 2, 0, 1, 4);
    grid->addWidget(addProducts_, 3, 0);
    grid->addWidget(sellPrint_, 3, 1, 1, 1);
    grid->addWidget(sell_, 3, 2, 1, 2);
    addProducts_->show();
  }
  const int h = width() < 700 ? 44 : 52;
  sell_->setMinimumHeight(h);
  sellPrint_->setMinimumHeight(h);
  // The line tiles are given wide_ when they are built, so they are drawn again after the switch.
  render();
}

// Does nothing in the narrow form, where the picker is hidden and has no search field to focus.
void WholesaleScreen::requestScanFieldFocus() {
  if (picker_ && picker_->isVisible()) picker_->focusSearch();
}

// The single place that brings the screen up to date. It can run at any change in the controller,
// so nothing in it may assume that the person has stopped typing or that the same invoice is still
// active.
void WholesaleScreen::render() {
  renderTabs();
  renderHeader();
  const WholesaleInvoice& invoice = env_.invoices->state().activeInvoice();
  QList<qint64> ids, quantities;
  for (const auto& l : invoice.lines) {
    ids << l.id;
    quantities << l.quantity;
  }
  // The list gets ids, quantities and the invoice id to compare, and a function that makes the
  // tile for an index. That function reads the active invoice when it is called, not a copy taken
  // here.
  lines_->setInputs(ids, quantities, QVariant(invoice.id), wide_, [this](int i) { return buildRow(i); });
  renderPanel();
  syncFields();
  if (picker_) picker_->redrawTiles();
}

// Throws the tabs away and makes new ones on each render, then scrolls to the active one if
// needed.
void WholesaleScreen::renderTabs() {
  const WholesaleInvoicesState& s = env_.invoices->state();
  for (auto* t : tabs_) {
    // A click on a tab can lead here through selectInvoice() and changed, so the tab may still be
    // handling its own signal. Deleting it later avoids destroying it in the middle of that;
    // hiding it removes it from view at once.
    t->hide();
    tabRow_->removeWidget(t);
    t->deleteLater();
  }
  tabs_.clear();
  WholesaleInvoiceTab* active = nullptr;
  for (const WholesaleInvoice& invoice : s.invoices) {
    auto* tab = new WholesaleInvoiceTab(wholesaleInvoiceTabLabel(invoice), invoice.lines.size(),
                                        invoice.id == s.activeId, tabStrip_);
    // The id is captured by value, because the invoice in the loop belongs to the controller's
    // list and may be gone when the tab is clicked.
    const qint64 id = invoice.id;
    connect(tab, &QAbstractButton::clicked, this,
            [this, id] { scans().after([this, id] { env_.invoices->selectInvoice(id); }); });
    connect(tab, &WholesaleInvoiceTab::closeRequested, this, [this, id] { requestClose(id); });
    // The number of tabs made so far is the next index: the first goes to 0, the second to 1,
    // always ahead of the new-invoice button.
    tabRow_->insertWidget(tabs_.size(), tab);
    tabs_ << tab;
    if (invoice.id == s.activeId) active = tab;
  }
  // Scrolls just when the active invoice or the number of invoices has changed. Without this
  // check, a mere change of quantity would pull the strip back from where the person had scrolled
  // it.
  const std::pair<qint64, int> key{s.activeId, int(s.invoices.size())};
  if (key != tabsKey_ && active) {
    tabsKey_ = key;
    QPointer<WholesaleInvoiceTab> a(active);
    QPointer<QScrollArea> scroll(tabScroll_);
    // The new tab gets its position when the layout next runs, so the scrolling waits for the
    // event loop. Another render may have deleted the tab by then, hence the guarded pointers.
    QTimer::singleShot(0, this, [a, scroll] {
      if (a && scroll) scroll->ensureWidgetVisible(a, 8, 0);
    });
  }
}

// Shows either the search with its results or the card of the chosen customer, and rebuilds the
// contents of the part in use.
void WholesaleScreen::renderHeader() {
  const ColorScheme& c = activeTheme().scheme;
  const WholesaleInvoicesState& s = env_.invoices->state();
  const WholesaleInvoice& invoice = s.activeInvoice();
  pickerBox_->setVisible(!invoice.customer);
  customerCard_->setVisible(invoice.customer.has_value());
  for (auto* row : resultRows_) {
    row->hide();
    row->deleteLater();
  }
  resultRows_.clear();
  if (!invoice.customer) {
    for (const Customer& customer : s.customerResults) {
      auto* row = new QToolButton(resultBox_);
      QString text = customer.name;
      if (customer.phone && !customer.phone->trimmed().isEmpty()) text += QLatin1Char('\n') + *customer.phone;
      if (customer.priceLevel != PriceLevel::retail)
        text += QStringLiteral("   [") + translate(priceLevelKey(customer.priceLevel)) + QLatin1Char(']');
      row->setText(text);
      row->setIcon(appIcon(icons::person, c.onSurfaceVariant, 20));
      row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      row->setAutoRaise(true);
      row->setFocusPolicy(Qt::NoFocus);
      // The customer is copied into the handler, as the result list may be replaced while the
      // handler runs. Clearing the field in code does not emit textEdited, so it starts no new
      // search.
      connect(row, &QToolButton::clicked, this, [this, customer] {
        customerSearch_->clear();
        env_.invoices->selectCustomer(customer);
      });
      resultLayout_->addWidget(row);
      resultRows_ << row;
    }
  } else {
    auto* layout = customerCard_->layout();
    // takeAt() hands over the layout item but leaves its widget alive, so both are released. The
    // stretch at the end is an item without a widget.
    while (QLayoutItem* item = layout->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    layout->setContentsMargins(10, 6, 6, 6);
    const Customer& customer = *invoice.customer;
    layout->addWidget(iconLabel(icons::store, 22, c.primary, customerCard_));
    auto* name = makeLabel(customer.name, FontSize::emphasis, QFont::ExtraBold, {}, customerCard_);
    layout->addWidget(name);
    if (customer.priceLevel != PriceLevel::retail)
      layout->addWidget(new PriceLevelPill(priceLevelKey(customer.priceLevel), customerCard_));
    // An unknown balance and a balance of zero show nothing. The sign picks the wording and is
    // then dropped: 500 reads as owed in the error colour, -500 as a credit of 500 in the success
    // colour.
    if (invoice.customerBalance && *invoice.customerBalance != 0) {
      const qint64 b = *invoice.customerBalance;
      layout->addWidget(
          makeLabel(translate(b >= 1 ? QStringLiteral("customerOwes") : QStringLiteral("customerCredit")) +
                        colonAfterLabel() + formatMoney(b < 0 ? -b : b),
                    FontSize::small, QFont::Bold, b >= 1 ? c.error : c.success, customerCard_));
    }
    static_cast<QHBoxLayout*>(layout)->addStretch(1);
    auto* remove = iconButton(icons::close, translate(QStringLiteral("remove")), c.onSurfaceVariant, 18, customerCard_);
    remove->setObjectName(QStringLiteral("wholesale-customer-remove"));
    connect(remove, &QToolButton::clicked, this, [this] { env_.invoices->clearCustomer(); });
    layout->addWidget(remove);
  }
  resultBox_->setVisible(!resultRows_.isEmpty());
  for (AppButton* b : levels_) markSegment(b, b->property("level").toInt() == int(invoice.priceLevel));
  // Shown just while the invoice needs a customer and has none; choosing one hides it at the next
  // render.
  warning_->setVisible(invoice.needsCustomer() && !invoice.customer);
}

// The figures of the invoice are optional and are missing when they do not fit, so each is shown
// through a fallback text rather than read directly.
void WholesaleScreen::renderPanel() {
  const ColorScheme& c = activeTheme().scheme;
  const WholesaleInvoicesState& s = env_.invoices->state();
  const WholesaleInvoice& invoice = s.activeInvoice();
  summary_->setText(translate(QStringLiteral("wholesaleLines")) + colonAfterLabel() +
                    QString::number(invoice.lines.size()) + QStringLiteral("   •   ") +
                    translate(QStringLiteral("totalQuantity")) + colonAfterLabel() +
                    (invoice.totalQuantity() ? QString::number(*invoice.totalQuantity())
                                             : translate(QStringLiteral("valueTooLarge"))));
  total_->setText(moneyOrTooLarge(invoice.total()));
  paid_->setPlaceholderText(moneyOrTooLarge(invoice.total()));
  const std::optional<qint64> remaining = invoice.remaining();
  // A missing remainder becomes 0, which would end in the "full payment" branch below. That is why
  // figuresFit() has to be tested first. Otherwise 300 shows as 300 added to the debt, -200 as a
  // credit of 200, and 0 as paid in full.
  const qint64 r = remaining.value_or(0);
  if (!invoice.figuresFit()) {
    // Nothing sells until a line is mended: the sell buttons stay disabled.
    status_->setText(translate(QStringLiteral("total")) + colonAfterLabel() +
                     translate(QStringLiteral("valueTooLarge")));
    styleLabel(status_, FontSize::small, QFont::Bold, c.error);
  } else if (r >= 1) {
    status_->setText(translate(QStringLiteral("wholesaleAddToDebt")) + colonAfterLabel() + formatMoney(r));
    styleLabel(status_, FontSize::small, QFont::Bold, c.error);
  } else if (r < 0) {
    status_->setText(translate(QStringLiteral("wholesaleCreditToCustomer")) + colonAfterLabel() + formatMoney(-r));
    styleLabel(status_, FontSize::small, QFont::Bold, c.success);
  } else {
    status_->setText(translate(QStringLiteral("wholesaleFullPayment")));
    styleLabel(status_, FontSize::small, QFont::Bold, c.onSurfaceVariant);
  }
  for (AppButton* b : methods_) markSegment(b, b->property("method").toString() == invoice.paymentMethod);
  const bool maySell = env_.hasPermission(LocalPermission::sell);
  noSell_->setVisible(!maySell);
  sell_->setEnabled(s.canSave() && maySell);
  sellPrint_->setEnabled(s.canSave() && maySell);
}

// Fills the fields when another invoice becomes active. While the same invoice stays, it leaves
// the typed text alone, because writing it back on each render would move the cursor under the
// person's hands.
void WholesaleScreen::syncFields() {
  const WholesaleInvoice& invoice = env_.invoices->state().activeInvoice();
  if (invoice.id != shownInvoiceId_) {
    paid_->setText(invoice.paidAmount ? QString::number(*invoice.paidAmount) : QString());
    note_->setText(invoice.note);
  } else {
    // Clears the field when an amount that was there before has gone from the invoice. If there
    // was no amount before either, the text stays as typed.
    if (!invoice.paidAmount && shownPaid_ && !paid_->text().isEmpty()) paid_->clear();
    if (invoice.note.isEmpty() && !note_->text().isEmpty()) note_->clear();
  }
  // Kept for the next call, which compares them to tell a new invoice from the same one and a
  // removed amount from one that was never there.
  shownInvoiceId_ = invoice.id;
  shownPaid_ = invoice.paidAmount;
  shownNote_ = invoice.note;
}

// Makes the tile for one index of the active invoice. value() gives a default line instead of
// failing when the index is out of range.
QWidget* WholesaleScreen::buildRow(int position) {
  const WholesaleInvoice& invoice = env_.invoices->state().activeInvoice();
  const WholesaleLine line = invoice.lines.value(position);
  const QString carton = translateUnitName(line.product.wholesaleUnit, QStringLiteral("carton"));
  const QString piece = translateUnitName(line.product.retailUnit, QStringLiteral("piece"));
  CartLineData d;
  d.name = line.product.name;
  d.stock = line.product.stock;
  d.unitPrice = line.unitPrice;
  // The level price is passed along just for a price changed by hand, so the tile has something to
  // compare it with.
  if (line.isPriceEdited) d.referencePrice = productLevelPrice(line.product, invoice.priceLevel);
  d.quantity = line.quantity;
  d.step = line.packSize;
  d.cartonsText = formatCartonsAndPieces(line.quantity, line.packSize, carton, piece);
  d.wide = wide_;
  // People count from one, so index 0 is shown as position 1.
  d.position = position + 1;
  CartLineActions a;
  // The actions hold the line id, not the index: removing a line above would shift the index to a
  // different line.
  const qint64 id = line.id;
  a.tap = [this, id] { editLine(id); };
  a.remove = [this, id] { env_.invoices->removeLine(id); };
  a.quantityChanged = [this, id](qint64 q) { env_.invoices->setLineQuantity(id, q); };
  // Stock is checked when selling; a total past 64 bits is refused at once.
  a.mayIncrease = [this, id, price = line.unitPrice](qint64 q, std::function<void(bool)> answer) {
    if (!env_.invoices->state().activeInvoice().totalWith(id, q, price)) {
      ui().showErrorBar(translate(QStringLiteral("valueTooLarge")));
      return answer(false);
    }
    answer(true);
  };
  a.error = env_.error;
  return new CartLineTile(d, a);
}

// A scan still in the queue may add a product to an invoice that looks empty now. Waiting for it
// makes the check in requestCloseNow() see the final lines.
void WholesaleScreen::requestClose(qint64 invoiceId) {
  scans().after([this, invoiceId] { requestCloseNow(invoiceId); });
}

// Looks the invoice up again by id, since it may have gone while the scans were finished; then
// nothing happens. An empty invoice closes at once, one with lines after a confirmation.
void WholesaleScreen::requestCloseNow(qint64 invoiceId) {
  for (const WholesaleInvoice& invoice : env_.invoices->state().invoices) {
    if (invoice.id != invoiceId) continue;
    if (invoice.lines.isEmpty()) {
      env_.invoices->closeInvoice(invoiceId);
      // Closing changes the list this loop walks through, so the loop must end here.
      return;
    }
    const QString message = wholesaleInvoiceTabLabel(invoice) + QStringLiteral(" · ") +
                            countText(QStringLiteral("cartProductsCount"), invoice.lines.size());
    // With no way to ask, an invoice that has lines stays open.
    if (!env_.confirm) return;
    // The answer may come after the screen has closed or the list has changed, so the handler
    // keeps a guarded pointer and the id, not the invoice.
    QPointer<WholesaleScreen> self(this);
    env_.confirm(translate(QStringLiteral("confirm")), message, translate(QStringLiteral("remove")),
                 [self, invoiceId](bool yes) {
                   if (self && yes) self->env_.invoices->closeInvoice(invoiceId);
                 });
    return;
  }
}

// Opens the editor for one line. It works on copies of the invoice and the line, because the
// dialog may still be open when the controller's state changes.
void WholesaleScreen::editLine(qint64 lineId) {
  const WholesaleInvoice invoice = env_.invoices->state().activeInvoice();
  std::optional<WholesaleLine> found;
  for (const auto& l : invoice.lines) {
    if (l.id == lineId) found = l;
  }
  if (!found) return;
  const WholesaleLine line = *found;
  const QString carton = translateUnitName(line.product.wholesaleUnit, QStringLiteral("carton"));
  const QString piece = translateUnitName(line.product.retailUnit, QStringLiteral("piece"));
  LineEditOptions o;
  o.title = line.product.name;
  // Carton texts make sense from two pieces up. With a pack of 12, a piece price of 500 gives a
  // hint of 6000 for the carton; a product too large to hold is shown as such through the checked
  // multiplication.
  if (line.packSize >= 2) {
    o.subtitle = QString::number(line.packSize) + QLatin1Char(' ') + piece + QStringLiteral(" / ") + carton;
    o.stepLabel = carton;
    o.priceHint = [pack = line.packSize, carton](qint64 price) -> std::optional<QString> {
      return carton + colonAfterLabel() + moneyOrTooLarge(checkedProduct(pack, price));
    };
  }
  o.quantity = line.quantity;
  o.price = line.unitPrice;
  o.step = line.packSize;
  o.quantityLabel = translate(QStringLiteral("quantity")) + QStringLiteral(" (") + piece + QStringLiteral(")");
  o.priceLabel = translate(QStringLiteral("price")) + QStringLiteral(" / ") + piece;
  o.availableStock = line.product.stock;
  // Without this permission the quantity can still be edited.
  o.priceEditable = env_.hasPermission(LocalPermission::editPrices);
  o.quantityHint = [pack = line.packSize, carton, piece](qint64 q) {
    return formatCartonsAndPieces(q, pack, carton, piece);
  };
  QPointer<WholesaleScreen> self(this);
  const PriceLevel level = invoice.priceLevel;
  // Asks whether the invoice total would still fit with the new figures, using the invoice as it
  // is at that moment. The answer is no once the screen has gone.
  o.figuresFit = [self, id = line.id](qint64 q, qint64 price) {
    return self && self->env_.invoices->state().activeInvoice().totalWith(id, q, price).has_value();
  };
  // Reports true through done after the line has been updated, and false when the screen has gone
  // or the person turns the price down.
  o.confirm = [self, line, level](qint64 q, qint64 price, std::function<void(bool)> done) {
    if (!self) return done(false);
    // Called directly, or later from the answer to the price question. The screen may have closed
    // in between, so the pointer is checked once more.
    auto update = [self, id = line.id, q, price, done](bool goOn) {
      if (!self || !goOn) return done(false);
      self->env_.invoices->updateLine(id, q, price);
      done(true);
    };
    // The price is checked just when it differs from the line's own, so editing the quantity alone
    // does not question a price that already stands. The comparison uses the price level the
    // invoice had when the dialog opened.
    const auto issues = price != line.unitPrice ? checkSalePrice(productUnitCost(line.product), price,
                                                                 productLevelPrice(line.product, level))
                                                : QList<PriceIssue>();
    if (issues.isEmpty()) return update(true);
    self->ui().confirmPriceIssues(issues, false, update);
  };
  o.remove = [self, id = line.id] {
    if (self) self->env_.invoices->removeLine(id);
  };
  auto* dialog = new LineEditDialog(o, window());
  // The dialog frees itself on closing. open() returns at once, so what its callbacks need is
  // captured by value and not taken from this function's locals.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (env_.runDialog)
    env_.runDialog(dialog);
  else
    dialog->open();
}

void WholesaleScreen::sell(bool print) {
  // Sells what was scanned before the key.
  scans().after([this, print] { sellNow(print); });
}

void WholesaleScreen::sellNow(bool print) {
  // The printing needs nothing of the screen: it goes on if the screen closes.
  const TillEnv env = env_;
  // An empty result means no sale came back, so there is nothing to print, even if printing was
  // asked for.
  sellActiveInvoice(ui(), *env_.invoices, [env, print](std::optional<Transaction> sold) {
    if (sold && print) askReceiptAndPrintLater(env, *sold);
  });
}

// The code may arrive long after the request, so it is dropped if the screen has closed or is no
// longer visible, and also if it is blank.
void WholesaleScreen::scanBarcode() {
  if (!env_.askBarcode) return;
  QPointer<WholesaleScreen> self(this);
  env_.askBarcode([self](std::optional<QString> code) {
    if (self && self->isVisible() && code && !code->trimmed().isEmpty()) self->addScannedCode(code->trimmed());
  });
}

// True means that the person has been told to wait and the caller must add nothing.
bool WholesaleScreen::heldWhileSaving() {
  // The invoices are held while a sale of them is written: what is added
  // then would be lost, so the person is told to wait instead.
  if (!env_.invoices->salePending()) return false;
  ui().showErrorBar(translate(QStringLiteral("pleaseWait")));
  return true;
}

// The result tells the picker whether the product went onto the invoice. A product without an id
// is refused silently; one picked during a pending sale is refused with a message.
bool WholesaleScreen::addPicked(const Product& product) {
  if (!product.id || heldWhileSaving()) return false;
  env_.invoices->addProduct(product);
  return true;
}

// The queue is created on first use. Asking for the number of waiting scans does not create it:
// without a queue the answer is 0.
TillScans& WholesaleScreen::scans() {
  if (!scans_) scans_ = std::make_unique<TillScans>(env_.invoices->services());
  return *scans_;
}

int WholesaleScreen::scansWaiting() const { return scans_ ? scans_->waiting() : 0; }

// Looks the code up in the background if the services offer that. If they do not, or the queue
// does not take the code, addScannedCodeNow() searches for it directly.
void WholesaleScreen::addScannedCode(const QString& code) {
  if (!env_.invoices->services().findByBarcodeLater) return addScannedCodeNow(code);
  QPointer<WholesaleScreen> self(this);
  // next() hands the turn on in the queue, so it is called even when the screen has gone; leaving
  // it out would hold up whatever waits behind this code.
  const bool asked =
      scans().lookUp(code, [self, code](const Result<std::optional<Product>>& found, std::function<void()> next) {
        if (self) self->applyScannedCode(code, found);
        next();
      });
  if (!asked) addScannedCodeNow(code);
}

// The direct path: the controller finds the product and adds it in one call. A failed search opens
// a dialog, while a code that matches no product gives just a notice.
void WholesaleScreen::addScannedCodeNow(const QString& code) {
  if (heldWhileSaving()) return;
  const auto r = env_.invoices->addProductByBarcode(code);
  if (r.isFailure()) {
    ui().showErrorDialog(failureSentence(r.error(), "failedToSearchProduct", QStringLiteral("wholesale scan")));
    return;
  }
  if (!r.data() && env_.error) env_.error(translate(QStringLiteral("noProductWithBarcode")) + QLatin1Char(' ') + code);
}

// Ends a background lookup with the same three outcomes as the direct path, except that the found
// product is added here. The pending sale is checked now and not at the scan, since a sale may
// have started while the lookup ran.
void WholesaleScreen::applyScannedCode(const QString& code, const Result<std::optional<Product>>& found) {
  if (heldWhileSaving()) return;
  if (found.isFailure()) {
    ui().showErrorDialog(failureSentence(found.error(), "failedToSearchProduct", QStringLiteral("wholesale scan")));
    return;
  }
  if (found.data())
    env_.invoices->addProduct(*found.data());
  else if (env_.error)
    env_.error(translate(QStringLiteral("noProductWithBarcode")) + QLatin1Char(' ') + code);
}

// Returns false, without calling done, when the services have no background lookup. Otherwise done
// gets one of three answers: no value to search the text as a name, true when the product was
// added, false when it was found but refused, for example during a pending sale.
bool WholesaleScreen::addCodeFromPicker(const QString& code, std::function<void(std::optional<bool>)> done) {
  if (!env_.invoices->services().findByBarcodeLater) return false;
  QPointer<WholesaleScreen> self(this);
  return scans().lookUp(code, [self, done](const Result<std::optional<Product>>& found, std::function<void()> next) {
    // A failed read is searched as a name, as a code no product has.
    if (!self || found.isFailure() || !found.data())
      done(std::nullopt);
    else
      done(self->addPicked(*found.data()));
    next();
  });
}

// Offers the same picking, scanning and removing as the side picker, but in a sheet opened for the
// purpose.
void WholesaleScreen::showAddProducts() {
  ProductPickerOptions options;
  options.wholesale = true;
  options.scanAction = [this] { scanBarcode(); };
  options.pick = [this](const Product& p) { return addPicked(p); };
  options.submitCode = [this](const QString& code, std::function<void(std::optional<bool>)> done) {
    return addCodeFromPicker(code, std::move(done));
  };
  options.removeOne = [this](const Product& p) {
    if (p.id) env_.invoices->removeOnePack(*p.id);
  };
  auto* sheet = new ProductPickerSheet(env_.catalog, options, false, window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // The sheet is the context of the connection below, so the connection ends with it. The guarded
  // pointer covers the case where the panel goes first.
  QPointer<ProductPickerPanel> panel(sheet->panel());
  connect(env_.invoices, &WholesaleInvoicesController::changed, sheet, [panel] {
    if (panel) panel->redrawTiles();
  });
  if (env_.runDialog)
    env_.runDialog(sheet);
  else
    sheet->open();
}

// Starts the new customer with the text already typed in the search, so a name that was not found
// need not be typed twice.
void WholesaleScreen::addCustomer() {
  if (!env_.customers) return;
  auto* dialog = new QuickAddCustomerDialog(*env_.customers, customerSearch_->text().trimmed(), window());
  // deleteLater() waits for the event loop, so the second handler of the same signal can still ask
  // the dialog whether it saved. A direct delete here would break that.
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  // With the screen as context, this handler is dropped if the screen closes before the dialog. A
  // cancelled dialog leaves the invoice's customer as it was.
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (dialog->saved()) env_.invoices->selectCreatedCustomer();
  });
  if (env_.runDialog)
    env_.runDialog(dialog);
  else
    dialog->open();
}

}  // namespace pos
