/*
 * Shows the purchase being entered and carries it through to the save. The cart notifier holds the
 * shared state: the widgets write to it, and its changed signal brings render and the checkout
 * bar's follow, which redraw from that state. Products arrive from the picker or a scan, and the
 * supplier is typed, picked or created. A save first waits for open scans, then has unusual costs
 * confirmed, and then writes the cart. Dialogs and callbacks may finish after the screen is gone,
 * so they hold a QPointer to it or work on copies.
 */
#include "suppliers/screens/purchase_cart_screen.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "catalog/product_repository.h"
#include "catalog/product_units.h"
#include "catalog/screens/product_picker_panel.h"
#include "sales/screens/cart_lines_view.h"
#include "sales/screens/line_edit_dialog.h"
#include "sales/screens/product_picker_sheet.h"
#include "sales/screens/till_env.h"
#include "sales/till_scans.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/checked_money.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"
#include "suppliers/screens/purchase_screen_parts.h"
#include "suppliers/screens/supplier_screens.h"
#include "suppliers/suppliers_notifier.h"
#include "suppliers/wiring/suppliers_wiring.h"

namespace pos {

namespace {

// Keeps a completer's list under the whole text field (its box, not only the
// line inside it) and as wide as it, above it where the screen has no room
// below: the list never covers what is being typed.
class PopupBesideField : public QObject {
 public:
  // The popup is both the parent and the watched object, so the filter goes away with it. The
  // field is held by a QPointer because it may be destroyed first.
  PopupBesideField(QWidget* field, QWidget* popup) : QObject(popup), field_(field) { popup->installEventFilter(this); }

 protected:
  // Runs after the completer has shown or moved its list, and puts the list back beside the field.
  // The event is passed on through the base class, so the popup still handles it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* popup = qobject_cast<QWidget*>(watched);
    if (popup && field_ && (event->type() == QEvent::Show || event->type() == QEvent::Move) && !placing_) {
      // setGeometry below can send another Move to this same filter; the flag stops that from
      // placing the list again without end.
      placing_ = true;
      constexpr int kGap = 4;
      const QRect box(field_->mapToGlobal(QPoint(0, 0)), field_->size());
      const QRect screen = field_->screen() ? field_->screen()->availableGeometry() : QRect();
      const int height = popup->height();
      // QRect::bottom() is the last row inside the box, hence the + 1. A box with top 100 and
      // height 50 has bottom 149, so the list starts at 154, four pixels clear of it.
      int y = box.bottom() + 1 + kGap;
      // The list goes above only when it overflows below and fits above. On a screen with rows 0
      // to 799, a 300 high list for a box at 700 to 749 would start at 754 and run over, so it
      // moves to 700 - 4 - 300 = 396. When neither side has room it stays below.
      if (screen.isValid() && y + height > screen.bottom() && box.top() - kGap - height >= screen.top())
        y = box.top() - kGap - height;
      popup->setGeometry(box.left(), y, box.width(), height);
      placing_ = false;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> field_;
  bool placing_ = false;
};

}  // namespace

// ---- Invoice and notes dialog ----

PurchaseInvoiceNotesDialog::PurchaseInvoiceNotesDialog(const QString& invoice, const QString& notes, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PurchaseInvoiceNotesDialog"));
  // Closing deletes the dialog through a deferred delete, so a handler of accepted can still read
  // both fields. The dialog itself writes nothing to the cart; cancelling therefore leaves the
  // cart as it was.
  setAttribute(Qt::WA_DeleteOnClose);
  const QString title = translate("supplierInvoice") + QStringLiteral(" • ") + translate("notes");
  setWindowTitle(title);
  setMinimumWidth(400);
  auto* v = new QVBoxLayout(this);
  v->addWidget(purchaseLabel(title, 17, 800, {}, this));
  AppTextFieldOptions io;
  io.label = translate("supplierInvoiceNumber");
  io.text = invoice;
  invoice_ = new AppTextField(io, this);
  invoice_->setObjectName(QStringLiteral("invoice"));
  v->addWidget(invoice_);
  AppTextFieldOptions no;
  no.label = translate("notesOptional");
  no.text = notes;
  no.minLines = 2;
  no.maxLines = 4;
  notes_ = new AppTextField(no, this);
  notes_->setObjectName(QStringLiteral("notes"));
  v->addWidget(notes_);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* cancel = AppButton::outlined(translate("cancel"), this);
  auto* save = new AppButton(translate("save"), this);
  save->setObjectName(QStringLiteral("save"));
  row->addWidget(cancel);
  row->addWidget(save);
  v->addLayout(row);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(save, &QAbstractButton::clicked, this, &QDialog::accept);
  if (invoice_->lineEdit()) invoice_->lineEdit()->setFocus();
}

// ---- Checkout bar ----

PurchaseCheckoutBar::PurchaseCheckoutBar(PurchaseCartNotifier& cart, QWidget* parent) : QWidget(parent), cart_(cart) {
  // The parts are created once as children of the bar or of summaryBox_, and arrange only places
  // them. The connections form a loop: method and paid amount go into the cart, and the cart's
  // changed signal comes back to follow.
  setObjectName(QStringLiteral("PurchaseCheckoutBar"));
  summaryBox_ = new QWidget(this);
  auto* sv = new QVBoxLayout(summaryBox_);
  sv->setContentsMargins(0, 0, 0, 0);
  sv->setSpacing(2);
  summary_ = purchaseLabel({}, 13, 600, purchaseMuted(), summaryBox_);
  summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * 2 + 4);
  total_ = purchaseLabel({}, 22, 900, {}, summaryBox_);
  total_->setObjectName(QStringLiteral("cartTotal"));
  total_->setWordWrap(false);
  status_ = purchaseLabel({}, 13, 700, {}, summaryBox_);
  status_->setObjectName(QStringLiteral("cartStatus"));
  sv->addWidget(summary_);
  sv->addWidget(total_);
  sv->addWidget(status_);
  method_ = new SegmentChoice({QStringLiteral("cash"), QStringLiteral("bank")}, {translate("cash"), translate("bank")},
                              cart_.state().paymentMethod, this);
  AppTextFieldOptions po;
  po.label = translate("paidToSupplier");
  po.digitsOnly = true;
  po.maxLength = kAmountFieldDigits;
  po.textDirection = Qt::LeftToRight;
  paid_ = new AppTextField(po, this);
  paid_->setObjectName(QStringLiteral("paid"));
  save_ = new AppButton(translate("savePurchase"), this);
  save_->setObjectName(QStringLiteral("savePurchase"));
  save_->setLeadingGlyph(icons::save);
  fitButtonToLabel(save_);
  save_->setMinimumHeight(46);
  connect(method_, &SegmentChoice::chosen, this, [this](const QString& v) { cart_.setPaymentMethod(v); });
  // Empty text does not parse as a number, so it becomes nullopt, which is kept apart from a typed
  // 0: no amount entered is not the same as nothing paid.
  connect(paid_, &AppTextField::textChanged, this, [this](const QString& text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    cart_.setPaidAmount(ok ? std::optional<qint64>(v) : std::nullopt);
  });
  connect(save_, &QAbstractButton::clicked, this, &PurchaseCheckoutBar::saveRequested);
  connect(&cart_, &PurchaseCartNotifier::changed, this, [this] { follow(); });
  // arrange comes first so that the parts have a layout, then follow fills them from a cart that
  // may already hold lines.
  arrange();
  follow();
}

// Asks isVisibleTo rather than isVisible, so the answer depends on whether follow hid the label
// and not on whether the window is on screen yet.
QString PurchaseCheckoutBar::statusText() const { return status_->isVisibleTo(this) ? status_->text() : QString(); }

void PurchaseCheckoutBar::setSaving(bool saving) {
  saving_ = saving;
  follow();
}

// Redraws the whole bar from the cart state and saving_, so it can run at any time and in any
// order with other updates.
void PurchaseCheckoutBar::follow() {
  const PurchaseCartState& s = cart_.state();
  summary_->setText(
      translate("items") + colonAfterLabel() + QString::number(s.lines.size()) + QStringLiteral("   •   ") +
      translate("totalQuantity") + colonAfterLabel() +
      (s.checkedTotalQuantity() ? QString::number(*s.checkedTotalQuantity()) : translate("valueTooLarge")));
  total_->setText(moneyOrTooLarge(s.checkedTotalAmount()));
  paid_->setHint(moneyOrTooLarge(s.checkedTotalAmount()));
  // With no paid amount in the cart the field must not go on showing an old one. The test for
  // empty text avoids resetting a field that is already empty, whose textChanged handler leads
  // back here.
  if (!s.paidAmount && !paid_->text().isEmpty()) paid_->setText(QString());
  method_->setValue(s.paymentMethod);
  // A positive change is debt to the supplier and a negative one is credit, shown without its
  // sign: 500 reads as 500 of debt, -200 as 200 of credit. The order of the branches matters:
  // figures that do not fit are reported before anything else, and a missing supplier before the
  // amount, since a balance needs someone to carry it. Zero means paid in full and needs no
  // supplier.
  const qint64 b = s.balanceChange();
  QString text;
  QColor color;
  if (!s.figuresFit()) {
    // Nothing is saved until a line is mended: Save stays disabled.
    text = translate("purchaseAmountTooLarge");
    color = purchaseErrorColor();
  } else if (b != 0 && !s.supplierName) {
    text = translate("supplierRequiredForDebt");
    color = purchaseErrorColor();
  } else if (b >= 1) {
    text = translate("supplierDebtAdd") + colonAfterLabel() + formatMoney(b);
    color = purchaseErrorColor();
  } else if (b < 0) {
    text = translate("supplierCreditAdd") + colonAfterLabel() + formatMoney(-b);
    color = purchaseGreen();
  } else {
    text = translate("wholesaleFullPayment");
    color = purchaseMuted();
  }
  status_->setText(text);
  status_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  status_->setVisible(!s.isEmpty());
  // saving_ takes part here so that a cart change during a save cannot enable the button again.
  save_->setEnabled(!s.isEmpty() && !s.needsSupplier() && s.figuresFit() && !saving_);
}

void PurchaseCheckoutBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize often comes from the running layout itself: replacing that
  // layout here would delete it under its own feet. Re-arrange once it is done.
  if ((width() >= oneRowWidth()) != oneRow_)
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The test is repeated because the width may have changed again before this queued call
          // runs. When one drag queues several calls, the first one re-arranges and the rest find
          // oneRow_ already right.
          if ((width() >= oneRowWidth()) != oneRow_) arrange();
        },
        Qt::QueuedConnection);
}

// The summary is measured with a fixed wide sample instead of its current text, so that adding
// items does not make the bar jump between one row and two. The total is measured as it stands,
// because a long amount must not be squeezed.
int PurchaseCheckoutBar::oneRowWidth() const {
  const QString widest = translate("items") + colonAfterLabel() + QStringLiteral("999   •   ") +
                         translate("totalQuantity") + colonAfterLabel() + QStringLiteral("999999");
  const int summary = std::max(summary_->fontMetrics().horizontalAdvance(widest), total_->sizeHint().width());
  // Two side margins of 16 and three gaps of 12 between four columns make 68. With a summary of
  // 250, a method of 160 and a save button of 180, the limit is 68 + 250 + 160 + 170 + 180 = 828.
  constexpr int kMargins = 2 * 16 + 3 * 12;
  return kMargins + summary + method_->sizeHint().width() + 170 + save_->sizeHint().width();
}

void PurchaseCheckoutBar::arrange() {
  oneRow_ = !arranged_ || width() >= oneRowWidth();
  if (arranged_) oneRow_ = width() >= oneRowWidth();
  arranged_ = true;
  // A widget takes a new layout only after its old one is gone. Deleting the layout leaves the
  // widgets alive, since the bar owns them, and they are added to the new grid below. On the first
  // call layout() is null and the delete does nothing.
  delete layout();
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(16, 10, 16, 10);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  if (oneRow_) {
    // This width and the 170 in oneRowWidth must stay equal, as must the margins and spacing above
    // and kMargins; otherwise the switch happens at a width where the row does not fit.
    paid_->setFixedWidth(170);
    grid->addWidget(summaryBox_, 0, 0);
    grid->addWidget(method_, 0, 1);
    grid->addWidget(paid_, 0, 2);
    grid->addWidget(save_, 0, 3);
    grid->setColumnStretch(0, 1);
  } else {
    paid_->setFixedWidth(140);
    grid->addWidget(summaryBox_, 0, 0);
    grid->addWidget(paid_, 0, 1);
    grid->addWidget(method_, 1, 0);
    grid->addWidget(save_, 1, 1);
    grid->setColumnStretch(0, 1);
  }
}

// ---- Cart screen ----

PurchaseCartScreen::PurchaseCartScreen(PurchaseScreenEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), cart_(*env_.services->cart) {
  setObjectName(QStringLiteral("PurchaseCartScreen"));
  // Without codeLookups scans_ stays null, and addScannedCode then looks each code up directly.
  if (env_.codeLookups) scans_ = std::make_unique<TillScans>(*env_.codeLookups);
  // The shortcuts below work while the focus is inside this screen, so the screen itself must be
  // able to take it.
  setFocusPolicy(Qt::StrongFocus);
  auto* page = new QWidget();
  auto* pv = new QVBoxLayout(page);
  pv->setContentsMargins(0, 0, 0, 0);
  pv->setSpacing(0);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(16, 10, 16, 6);
  bar->addWidget(purchaseLabel(translate("newPurchase"), 20, 800, {}, page), 1);
  clear_ = AppButton::outlined(translate("clearPurchaseCart"), page);
  clear_->setObjectName(QStringLiteral("clearPurchaseCart"));
  clear_->setLeadingGlyph(icons::deleteIcon);
  fitButtonToLabel(clear_);
  clear_->setToolTip(translate("clearPurchaseCart"));
  bar->addWidget(clear_);
  pv->addLayout(bar);
  connect(clear_, &QAbstractButton::clicked, this, [this] {
    // The callback holds the cart and not the screen, because the confirmation may be answered
    // after the screen has gone.
    PurchaseCartNotifier* cart = &cart_;
    showConfirmDialog([cart] { cart->clear(); }, translate("clearPurchaseCartConfirmation"),
                      translate("clearPurchaseCart"));
  });

  // Header: supplier, invoice button and the line under them.
  supplierBox_ = new QWidget();
  supplierLayout_ = new QHBoxLayout(supplierBox_);
  supplierLayout_->setContentsMargins(0, 0, 0, 0);
  notesButton_ = new RoundIconButton(icons::editNote, 22, 10, 10);
  notesButton_->setObjectName(QStringLiteral("invoiceNotes"));
  notesButton_->setToolTip(translate("supplierInvoice") + QStringLiteral(" • ") + translate("notes"));
  connect(notesButton_, &QAbstractButton::clicked, this, [this] { editNotes(); });
  invoiceRow_ = new TapFrame([this] { editNotes(); });
  auto* ih = new QHBoxLayout(invoiceRow_);
  ih->setContentsMargins(0, 0, 0, 0);
  ih->addWidget(new IconView(icons::editNote, 18, invoiceRow_));
  invoiceLine_ = purchaseLabel({}, 13, 500, purchaseMuted(), invoiceRow_);
  invoiceLine_->setObjectName(QStringLiteral("invoiceLine"));
  ih->addWidget(invoiceLine_, 1);
  auto* header = new PurchaseCartHeader(supplierBox_, notesButton_, invoiceRow_, false, page);
  header->setContentsMargins(16, 0, 16, 0);
  pv->addWidget(header);

  // Toolbar when the picker is not beside the cart.
  toolbar_ = new QWidget(page);
  auto* th = new QHBoxLayout(toolbar_);
  th->setContentsMargins(16, 8, 16, 4);
  auto* searchProducts = AppButton::outlined(translate("searchProducts"), toolbar_);
  searchProducts->setObjectName(QStringLiteral("searchProducts"));
  searchProducts->setLeadingGlyph(icons::search);
  searchProducts->setMinimumHeight(44);
  th->addWidget(searchProducts, 1);
  auto* scanButton = new RoundIconButton(icons::qrScanner, 22, 11, 10, toolbar_);
  scanButton->setObjectName(QStringLiteral("scanBarcode"));
  scanButton->setToolTip(translate("scanBarcode"));
  th->addWidget(scanButton);
  pv->addWidget(toolbar_);
  connect(scanButton, &QAbstractButton::clicked, this, [this] { scan(); });
  connect(searchProducts, &QAbstractButton::clicked, this, [this] {
    auto* sheet = new ProductPickerSheet(env_.catalog, pickerOptions(), true, feedbackRoot());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // At most 720 wide and nine tenths of the root's height: a root of 1000 by 800 gives a sheet
    // of 720 by 720.
    if (QWidget* root = feedbackRoot()) sheet->resize(std::min(root->width(), 720), root->height() * 9 / 10);
    env_.show(sheet);
  });

  auto* empty = new QWidget();
  auto* ev = new QVBoxLayout(empty);
  ev->addStretch(1);
  auto* icon = new IconView(icons::addShoppingCart, 64, empty);
  icon->setColor(withOpacity(purchaseMuted(), 0.6));
  ev->addWidget(icon, 0, Qt::AlignHCenter);
  auto* e1 = purchaseLabel(translate("emptyPurchaseCart"), 16, 700, {}, empty);
  e1->setAlignment(Qt::AlignCenter);
  ev->addWidget(e1);
  auto* e2 = purchaseLabel(translate("purchaseAddHint"), 13, 500, purchaseMuted(), empty);
  e2->setAlignment(Qt::AlignCenter);
  ev->addWidget(e2);
  ev->addStretch(1);
  lines_ = new CartLinesView(empty, page);
  pv->addWidget(lines_, 1);
  pv->addWidget(makeDivider(page));
  bar_ = new PurchaseCheckoutBar(cart_, page);
  pv->addWidget(bar_);
  connect(bar_, &PurchaseCheckoutBar::saveRequested, this, [this] { submit(); });

  picker_ = new ProductPickerPanel(env_.catalog, pickerOptions());
  split_ = new SplitListDetailScroll(page, picker_, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(split_);
  // The toolbar, the line tiles and the F2 shortcut depend on whether the picker stands beside the
  // cart, so a change of the split needs a full render.
  connect(split_, &SplitLayoutBase::splitChanged, this, [this] { render(); });

  auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
  f2->setContext(Qt::WidgetWithChildrenShortcut);
  connect(f2, &QShortcut::activated, this, [this] {
    if (isSplit()) picker_->focusSearch();
  });
  auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  save->setContext(Qt::WidgetWithChildrenShortcut);
  connect(save, &QShortcut::activated, this, [this] { submit(); });

  connect(&cart_, &PurchaseCartNotifier::changed, this, [this] { render(); });
  // A newly loaded supplier list goes into the model of the existing completer, so the field and
  // the text being typed stay untouched. The cast relies on renderSupplier creating the completer
  // with a QStringListModel.
  connect(env_.services->supplierList.get(), &SuppliersNotifier::changed, this, [this] {
    if (completer_) {
      QStringList names;
      for (const Supplier& s : env_.services->supplierList->state().suppliers) names << s.name;
      static_cast<QStringListModel*>(completer_->model())->setStringList(names);
    }
  });
  render();
  QPointer<PurchaseCartScreen> self(this);
  // Focus and the first loads wait for the event loop, so they start after the constructor has
  // returned and the caller has had a chance to place the screen.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->setFocus();
    if (self->env_.catalog.productList) self->picker_->controller().loadPage();
    self->env_.services->supplierList->load(QString());
  });
}

bool PurchaseCartScreen::isSplit() const { return split_ && split_->isSplit(); }
bool PurchaseCartScreen::clearVisible() const { return clear_->isVisibleTo(this); }

// Serves both the panel beside the cart and the sheet opened from the toolbar, so a product
// behaves alike in the two. The callbacks that change or read the cart hold it directly, while
// scanning needs the screen and checks that it still exists.
ProductPickerOptions PurchaseCartScreen::pickerOptions() {
  ProductPickerOptions o;
  o.purchase = true;
  PurchaseCartNotifier* cart = &cart_;
  QPointer<PurchaseCartScreen> self(this);
  o.scanAction = [self] {
    if (self) self->scan();
  };
  o.pick = [cart](const Product& p) {
    cart->addPack(p);
    return true;
  };
  o.removeOne = [cart](const Product& p) {
    if (p.id) cart->removePack(*p.id);
  };
  o.describe = [cart](ProductPickerTileData& tile) {
    // Cart lines are found by product id, so a product without one cannot be matched. A line with
    // quantity 24 puts "×24" on the tile.
    if (!tile.product.id) return;
    if (const PurchaseCartLine* l = cart->state().lineOf(*tile.product.id)) {
      tile.inCart = l->quantity;
      tile.inCartText = QStringLiteral("×") + QString::number(l->quantity);
    }
  };
  SuppliersServices* services = env_.services;
  o.supplierProducts = services->supplierProducts;
  o.cartSupplierName = [cart] { return cart->state().supplierName; };
  return o;
}

// Brings the whole screen in line with the cart, the split and saving_. It runs on each change
// signal of the cart and around a save, so the parts that would lose input when rebuilt, such as
// the supplier field, decide for themselves whether to stay.
void PurchaseCartScreen::render() {
  const PurchaseCartState& s = cart_.state();
  clear_->setVisible(!s.isEmpty() && !saving_);
  toolbar_->setVisible(!isSplit());
  renderSupplier();
  QStringList parts;
  if (s.supplierInvoice) parts << translate("supplierInvoice") + colonAfterLabel() + *s.supplierInvoice;
  // Line breaks in the notes become spaces here to keep the invoice line compact; the cart's own
  // text is not changed.
  if (s.notes)
    parts << translate("notes") + colonAfterLabel() + QString(*s.notes).replace(QLatin1Char('\n'), QLatin1Char(' '));
  invoiceLine_->setText(parts.join(QStringLiteral("   •   ")));
  invoiceRow_->setVisible(!parts.isEmpty());
  notesButton_->setProperty("selected", !parts.isEmpty());

  // The ids and quantities describe the lines to the view, and the builder passed along creates a
  // tile for a position. It reads the cart when it is called, not the state s above, and value()
  // yields a default line should the position lie past the end.
  QList<qint64> ids, quantities;
  for (const PurchaseCartLine& l : s.lines) {
    ids << l.product.id.value_or(0);
    quantities << l.quantity;
  }
  const bool wide = isSplit();
  QPointer<PurchaseCartScreen> self(this);
  lines_->setInputs(ids, quantities, QStringLiteral("purchase"), wide, [self, wide](int position) -> QWidget* {
    if (!self) return nullptr;
    const PurchaseCartLine line = self->cart_.state().lines.value(position);
    CartLineData d;
    d.name = line.product.name;
    d.stock = line.product.stock;
    d.unitPrice = line.unitCost;
    // A purchase price below 1 counts as none, so the tile gets no reference to compare the cost
    // with.
    if (line.product.purchasePrice >= 1) d.referencePrice = line.product.purchasePrice;
    d.quantity = line.quantity;
    d.step = productPackSize(line.product);
    d.cartonsText = formatCartonsAndPieces(line.product, line.quantity, d.step);
    d.wide = wide;
    d.position = position + 1;
    d.stockGrows = true;
    CartLineActions a;
    const qint64 id = line.product.id.value_or(0);
    PurchaseCartNotifier* cart = &self->cart_;
    // The line is captured as a copy, so the edit dialog opens with the figures this tile was
    // built from.
    a.tap = [self, line] {
      if (self) self->editLine(line);
    };
    a.remove = [cart, id] { cart->removeProduct(id); };
    a.quantityChanged = [cart, id](qint64 q) { cart->setQuantity(id, q); };
    a.mayIncrease = [self, id, cost = line.unitCost](qint64 q, std::function<void(bool)> answer) {
      // totalWith has no value when the total with this line at quantity q would not fit. The
      // increase is then refused with a message before it reaches the cart, and the return keeps
      // answer from being called twice.
      if (self && !self->cart_.state().totalWith(id, cost, q)) {
        if (self->env_.error) self->env_.error(translate("purchaseAmountTooLarge"));
        return answer(false);
      }
      answer(true);
    };
    return new CartLineTile(d, a);
  });
  bar_->setSaving(saving_);
  // The tiles of the picker show the quantity in the cart, so they have to follow each change of
  // it too.
  if (picker_) picker_->redrawTiles();
}

// Shows either a chip for a chosen supplier or a text field with completion. typing_ tells the two
// apart, because the cart gets the name letter by letter. Typing "A" stores "A" and triggers a
// render; with typing_ set the field stays, whereas without it the first letter would turn the
// field into a chip.
void PurchaseCartScreen::renderSupplier() {
  const auto& name = cart_.state().supplierName;
  const bool showChip = name && !typing_;
  // These two returns keep the current widget when it already fits, so a render caused by some
  // other change does not take away the cursor or the open list.
  if (showChip && chip_ && chip_->property("name").toString() == *name) return;
  if (!showChip && supplierField_) return;
  // This may run while one of these widgets is still handling an event, so they are hidden and
  // detached at once but destroyed later. The layout item is not a QObject and is deleted here.
  while (QLayoutItem* item = supplierLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  // The old widgets are on their way out and the completer belongs to the old field, so all three
  // pointers are cleared before a branch below sets its own.
  chip_ = nullptr;
  supplierField_ = nullptr;
  completer_ = nullptr;
  if (showChip) {
    auto* chip = new SelectedSupplierChip(*name, supplierBox_);
    chip->setObjectName(QStringLiteral("supplierChip"));
    chip->setProperty("name", *name);
    connect(chip, &SelectedSupplierChip::removeRequested, this, [this] {
      // Queued so that the chip's signal has finished before the cart change leads to a render
      // that replaces the chip.
      QMetaObject::invokeMethod(
          this, [this] { cart_.setSupplierName(std::nullopt); }, Qt::QueuedConnection);
    });
    supplierLayout_->addWidget(chip, 1);
    chip_ = chip;
    return;
  }
  AppTextFieldOptions o;
  o.label = translate("supplierOptional");
  o.hint = translate("searchSuppliers");
  o.text = name.value_or(QString());
  supplierField_ = new AppTextField(o, supplierBox_);
  supplierField_->setObjectName(QStringLiteral("supplierField"));
  QStringList names;
  for (const Supplier& s : env_.services->supplierList->state().suppliers) names << s.name;
  // Model and completer are both children of the field, so replacing the field disposes of them as
  // well.
  completer_ = new QCompleter(new QStringListModel(names, supplierField_), supplierField_);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setFilterMode(Qt::MatchContains);
  completer_->setMaxVisibleItems(8);
  if (QLineEdit* e = supplierField_->lineEdit()) e->setCompleter(completer_);
  QFont listFont = completer_->popup()->font();
  listFont.setPixelSize(15);
  completer_->popup()->setFont(listFont);
  completer_->popup()->setObjectName(QStringLiteral("supplierCompleterList"));
  new PopupBesideField(supplierField_, completer_->popup());
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& n) {
    // Picking an entry also makes the completer write it into the line edit, which fires
    // textChanged and sets typing_. The queued call runs after that, so its typing_ = false is the
    // one that lasts.
    QMetaObject::invokeMethod(
        this, [this, n] { selectSupplier(n); }, Qt::QueuedConnection);
  });
  connect(supplierField_, &AppTextField::textChanged, this, [this](const QString& text) {
    // Must be set before the cart changes, because the change signal renders at once and
    // renderSupplier reads the flag.
    typing_ = true;
    cart_.setSupplierName(text);
  });
  connect(supplierField_, &AppTextField::submitted, this, [this](const QString& text) {
    // Enter on blank text chooses nothing; other text is taken as the supplier even when it is not
    // in the list.
    if (!text.trimmed().isEmpty())
      QMetaObject::invokeMethod(
          this, [this, text] { selectSupplier(text); }, Qt::QueuedConnection);
  });
  supplierLayout_->addWidget(supplierField_, 1);
  auto* add = AppButton::outlined(translate("addSupplier"), supplierBox_);
  add->setObjectName(QStringLiteral("addSupplier"));
  add->setLeadingGlyph(icons::addBusiness);
  fitButtonToLabel(add);
  add->setMinimumHeight(44);
  connect(add, &QAbstractButton::clicked, this, [this] { addSupplier(); });
  supplierLayout_->addWidget(add, 0, Qt::AlignBottom);
}

// Turns a name into the chip. A render caused by setSupplierName may still see typing_ as true and
// keep the field, so the flag is cleared afterwards and render is called once more.
void PurchaseCartScreen::selectSupplier(const QString& name) {
  cart_.setSupplierName(name);
  typing_ = false;
  render();
}

void PurchaseCartScreen::addSupplier() {
  const auto owner = env_.ownerId ? env_.ownerId() : std::nullopt;
  if (!owner) return;
  // Text already typed in the field is offered as the new supplier's name; with the chip shown
  // there is no field and the editor starts without one.
  const QString typed = supplierField_ ? supplierField_->text().trimmed() : QString();
  auto* d = new SupplierEditorDialog(env_, *owner, std::nullopt, typed.isEmpty() ? std::nullopt : std::optional(typed),
                                     feedbackRoot());
  QPointer<PurchaseCartScreen> self(this);
  connect(d, &QDialog::accepted, this, [self, d] {
    const auto name = d->savedName();
    if (self && name && !name->isEmpty()) self->selectSupplier(*name);
  });
  env_.show(d);
}

void PurchaseCartScreen::editNotes() {
  const PurchaseCartState& s = cart_.state();
  auto* d = new PurchaseInvoiceNotesDialog(s.supplierInvoice.value_or(QString()), s.notes.value_or(QString()),
                                           feedbackRoot());
  QPointer<PurchaseCartScreen> self(this);
  connect(d, &QDialog::accepted, this, [self, d] {
    if (!self) return;
    self->cart_.setSupplierInvoice(d->invoiceField()->text());
    self->cart_.setNotes(d->notesField()->text());
  });
  env_.show(d);
}

// Passes true to answer when the costs may be used. Pairs without pending issues are accepted at
// once; the others go through the price guard. Accepted pairs are recorded in approved_, the same
// object that is asked for pending issues next time. A refusal, or a screen that is gone by then,
// answers false and records nothing.
void PurchaseCartScreen::checkCosts(const QList<PurchaseCostConfirmations::Pair>& pairs, bool withNames,
                                    std::function<void(bool ok)> answer) {
  QPointer<PurchaseCartScreen> self(this);
  auto accepted = [self, pairs, answer](bool yes) {
    if (!self || !yes) return answer(false);
    self->approved_.accept(pairs);
    answer(true);
  };
  const QList<PriceIssue> issues = approved_.pendingIssues(pairs, withNames);
  if (issues.isEmpty()) return accepted(true);
  // With issues pending and nobody to ask, the costs count as refused rather than approved.
  if (!env_.priceGuard) return accepted(false);
  env_.priceGuard(issues, accepted);
}

// Opens the dialog for one line, working on copies of its product and figures. Changes reach the
// cart through the confirm and remove callbacks, which look the line up again by product id.
void PurchaseCartScreen::editLine(const PurchaseCartLine& line) {
  const qint64 pack = productPackSize(line.product);
  LineEditOptions o;
  o.title = line.product.name;
  const QString piece = translateUnitName(line.product.retailUnit, QStringLiteral("piece"));
  const QString carton = translateUnitName(line.product.wholesaleUnit, QStringLiteral("carton"));
  // Carton texts make sense from two pieces on. A pack of 12 gives "12 piece / carton", with the
  // unit names translated.
  if (pack > 1) {
    o.subtitle = QString::number(pack) + QLatin1Char(' ') + piece + QStringLiteral(" / ") + carton;
    o.stepLabel = carton;
  }
  o.quantity = line.quantity;
  o.price = line.unitCost;
  o.step = pack;
  o.quantityLabel = translate("quantity") + QStringLiteral(" (") + piece + QLatin1Char(')');
  o.priceLabel = translate("purchaseCost") + QStringLiteral(" / ") + piece;
  o.priceEditable = true;
  const Product product = line.product;
  o.quantityHint = [product, pack](qint64 q) { return quantityInCartonsHint(product, q, pack); };
  if (pack > 1)
    o.priceHint = [carton, pack](qint64 price) -> std::optional<QString> {
      // The cost is per piece and the hint per carton: 250 with a pack of 12 shows 3000. The
      // checked product lets an overflow appear as a text instead of a wrong amount.
      return carton + colonAfterLabel() + moneyOrTooLarge(checkedProduct(price, pack));
    };
  QPointer<PurchaseCartScreen> self(this);
  const qint64 id = product.id.value_or(0);
  const qint64 oldCost = line.unitCost;
  // Tests the whole cart's total with the new figures, not this line alone, since a line that fits
  // by itself can still push the total too far.
  o.figuresFit = [self, id](qint64 quantity, qint64 cost) {
    return self && self->cart_.state().totalWith(id, cost, quantity).has_value();
  };
  o.confirm = [self, product, id, oldCost](qint64 quantity, qint64 cost, std::function<void(bool)> done) {
    if (!self) return done(false);
    // The last step of a confirmation, run directly or after the price guard. The guard may answer
    // much later, so the screen is checked again, and done is told about a refusal as well.
    auto set = [self, id, cost, quantity, done](bool ok) {
      if (!self || !ok) return done(false);
      self->cart_.setLine(id, cost, quantity);
      done(true);
    };
    // An unchanged cost needs no new approval. Going from 12 to 24 pieces at 250 is set directly,
    // while changing 250 to 300 goes through checkCosts first.
    if (cost == oldCost) return set(true);
    self->checkCosts({PurchaseCostConfirmations::Pair{product, cost}}, false, set);
  };
  o.remove = [self, id] {
    if (self) self->cart_.removeProduct(id);
  };
  auto* d = new LineEditDialog(o, feedbackRoot());
  d->setAttribute(Qt::WA_DeleteOnClose);
  env_.show(d);
}

// Reached from the Save button and from Ctrl+S. It has up to three stages: wait for scans, confirm
// the costs of all lines, then saveCart.
void PurchaseCartScreen::submit() {
  // A code scanned before the save is in the purchase saved, not left for the next one.
  if (scans_ && scans_->waiting() > 0) {
    QPointer<PurchaseCartScreen> self(this);
    // submit starts over once the scans are done, so it reads the cart with their products in it
    // and waits again if more codes came in meanwhile.
    scans_->after([self] {
      if (self) self->submit();
    });
    return;
  }
  const PurchaseCartState s = cart_.state();
  const auto owner = env_.ownerId ? env_.ownerId() : std::nullopt;
  if (saving_ || s.isEmpty() || !owner) return;
  QList<PurchaseCostConfirmations::Pair> pairs;
  for (const PurchaseCartLine& l : s.lines) pairs << PurchaseCostConfirmations::Pair{l.product, l.unitCost};
  QPointer<PurchaseCartScreen> asking(this);
  checkCosts(pairs, true, [asking](bool ok) {
    if (asking && ok) asking->saveCart();
  });
}

void PurchaseCartScreen::saveCart() {
  const auto owner = env_.ownerId ? env_.ownerId() : std::nullopt;
  // The conditions are tested again because the price question may have stayed open for a while,
  // and the cart, the owner or saving_ can have changed since submit looked.
  if (saving_ || cart_.state().isEmpty() || !owner) return;
  // Set before the save starts and shown by render, which disables Save and hides the clear
  // button; a second save started meanwhile stops at the test above.
  saving_ = true;
  render();
  std::optional<Result<Purchase>> out;
  QPointer<PurchaseCartScreen> self(this);
  // The screen may be destroyed while the save runs, so everything needed afterwards is copied to
  // locals first. Past the save, members are touched only through self.
  PurchaseScreenEnv env = env_;
  PurchaseCartNotifier* cart = &cart_;
  // The lambda refers to locals of this method, so withProgress has to run it before returning. If
  // it was not run, out stays empty and the method ends without a message.
  auto run = [&] { out = cart->save(*owner); };
  if (env.withProgress)
    env.withProgress(run);
  else
    run();
  if (self) {
    saving_ = false;
    render();
  }
  if (!out) return;
  if (out->isSuccess()) {
    if (env.refreshStockViews) env.refreshStockViews();
    // A purchase stored without a number is still reported as saved, just without the number
    // behind the text.
    const QString number = out->data().purchaseNumber.value_or(QString()).trimmed();
    if (env.info) env.info(translate("purchaseSaved") + (number.isEmpty() ? QString() : QStringLiteral("  ") + number));
    if (env.go) env.go(QStringLiteral("/purchases"));
  } else if (env.errorDialog) {
    env.errorDialog(failureSentence(out->error(), "failed", QStringLiteral("purchase save")));
  }
}

void PurchaseCartScreen::scan() {
  if (!env_.askBarcode) return;
  QPointer<PurchaseCartScreen> self(this);
  env_.askBarcode([self](std::optional<QString> code) {
    if (self && code && !code->trimmed().isEmpty()) self->addScannedCode(code->trimmed());
  });
}

// Defined here, where till_scans.h makes TillScans a complete type, as destroying scans_ requires.
PurchaseCartScreen::~PurchaseCartScreen() = default;

void PurchaseCartScreen::addScannedCode(const QString& code) {
  QPointer<PurchaseCartScreen> self(this);
  PurchaseCartNotifier* cart = &cart_;  // the scope's: it outlives the scans
  // Handles the result of one lookup, whether it comes through scans_ or directly. A product found
  // is added even when the screen has gone, whereas a failure or an unknown code needs the screen
  // to show it. next is called in all these cases, so the scans behind this one are not held up.
  const TillScans::Apply apply = [self, cart, code](const Result<std::optional<Product>>& found,
                                                    std::function<void()> next) {
    if (found.isSuccess() && found.data())
      cart->addPack(*found.data());
    else if (self)
      self->answerScan(code, found);
    next();
  };
  // A true result means that scans_ has taken the code and will call apply itself. Otherwise the
  // product is looked up right here, with an empty next because no further scan is waiting on it.
  if (scans_ && scans_->lookUp(code, apply)) return;
  const auto owner = env_.ownerId ? env_.ownerId() : std::nullopt;
  if (!owner) return;
  apply(env_.catalog.products->findByBarcode(*owner, code), [] {});
}

// Separates two outcomes: a lookup that failed is shown as an error, while one that worked but
// found nothing offers to create the product with the scanned code.
void PurchaseCartScreen::answerScan(const QString& code, const Result<std::optional<Product>>& found) {
  if (found.isFailure()) {
    if (env_.errorDialog)
      env_.errorDialog(failureSentence(found.error(), "failedToSearchProduct", QStringLiteral("purchase scan")));
    return;
  }
  auto* d = new QDialog(feedbackRoot());
  d->setObjectName(QStringLiteral("productNotFound"));
  d->setAttribute(Qt::WA_DeleteOnClose);
  auto* v = new QVBoxLayout(d);
  v->addWidget(purchaseLabel(translate("productNotFound"), 18, 800, {}, d));
  v->addWidget(purchaseLabel(translate("noProductWithBarcode") + QLatin1Char('\n') + code, 14, 400, {}, d));
  auto* row = new QHBoxLayout();
  auto* cancel = AppButton::outlined(translate("cancel"), d);
  auto* add = new AppButton(translate("addProduct"), d);
  add->setLeadingGlyph(icons::add);
  add->setObjectName(QStringLiteral("addProduct"));
  row->addWidget(cancel, 1);
  row->addWidget(add, 1);
  v->addLayout(row);
  connect(cancel, &QAbstractButton::clicked, d, &QDialog::reject);
  // The button's handler belongs to the dialog and can run after this screen is gone, so it gets
  // its own copies of env and the code.
  PurchaseScreenEnv env = env_;
  const QString c = code;
  connect(add, &QAbstractButton::clicked, d, [d, env, c] {
    // The dialog is accepted first, so it is no longer open over the product page that push brings
    // up.
    d->accept();
    if (env.push) env.push(productCreateLocation(c), QVariant());
  });
  env_.show(d);
}

}  // namespace pos
