/*
 * Shows one saved purchase or supplier return, and lets the person reprint it, repeat it into the
 * cart, return goods or correct a line's cost. The screen keeps a route copy of its purchase and
 * reads everything else from a shared notifier. Each change signal makes render() rebuild the
 * whole body from a fresh copy of the notifier's state. The two dialogs only collect and check
 * input; the screen writes through the notifier after they are accepted. Closures therefore guard
 * the screen with QPointer and copy what they need, because widgets and local state do not outlive
 * a rebuild.
 */
#include "suppliers/screens/purchase_detail_screen.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "data/checked_amount.h"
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
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"
#include "suppliers/purchase_cart.h"
#include "suppliers/purchase_notes.h"
#include "suppliers/purchase_numbers.h"
#include "suppliers/screens/purchase_screen_parts.h"
#include "suppliers/screens/purchases_screen.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/wiring/suppliers_wiring.h"

namespace pos {

namespace {

QFrame* purchaseCard(QWidget* parent = nullptr) { return outlinedCard(QStringLiteral("purchaseCard"), {}, parent); }

// Caption over value.
QWidget* figure(const QString& caption, const QString& value, const QColor& color = {}) {
  auto* w = new QWidget();
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 12, 0);
  v->setSpacing(0);
  v->addWidget(purchaseLabel(caption, 11, 600, purchaseMuted(), w));
  auto* l = purchaseLabel(value, 14, 700, color, w);
  l->setObjectName(QStringLiteral("figureValue"));
  v->addWidget(l);
  // The two texts are also kept as properties, so a figure can be read from the widget itself
  // without searching its labels.
  w->setProperty("caption", caption);
  w->setProperty("value", value);
  return w;
}

// A meta chip of the header: icon and text on a tinted rounded box.
QWidget* metaChip(char16_t glyph, const QString& text) {
  auto* box = new RoundedBox(withOpacity(purchasePrimary(), 0.08), 8);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(8, 4, 10, 4);
  h->setSpacing(6);
  auto* icon = new IconView(glyph, 16, box);
  icon->setColor(purchaseMuted());
  h->addWidget(icon);
  auto* l = purchaseLabel(text, 12, 600, {}, box);
  l->setWordWrap(false);
  h->addWidget(l);
  return box;
}

// Tries the format with milliseconds first and the plain ISO form only when that fails. A missing
// or unreadable time gives "-". The result is in the device's time zone: "2024-03-05T10:00:00Z"
// reads "05/03/2024  11:00" one hour east of UTC.
QString dateTimeText(const std::optional<QString>& createdAt) {
  QDateTime dt;
  if (createdAt) {
    dt = QDateTime::fromString(*createdAt, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(*createdAt, Qt::ISODate);
  }
  if (!dt.isValid()) return QStringLiteral("-");
  return dt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy  HH:mm"));
}

}  // namespace

// ---- Return dialog ----

ReturnToSupplierDialog::ReturnToSupplierDialog(PurchaseDetailState state, QWidget* parent)
    : QDialog(parent), state_(std::move(state)) {
  // state_ is the dialog's own copy, taken when it opens, so the rows and their limits stay the
  // same while it is open, even if the notifier reloads behind it.
  setObjectName(QStringLiteral("ReturnToSupplierDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(translate("returnToSupplier"));
  setMinimumWidth(580);
  auto* v = new QVBoxLayout(this);
  v->addWidget(purchaseLabel(translate("returnToSupplier"), 18, 800, {}, this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  content->setMaximumWidth(600);
  auto* cv = new QVBoxLayout(content);
  cv->addWidget(purchaseLabel(translate("returnToSupplierHint"), 12, 500, purchaseMuted(), content));
  // One row per product, in the order of first appearance, even when the purchase has several
  // lines of it. The name comes from the first of those lines.
  QHash<qint64, QString> names;
  if (state_.purchase)
    for (const PurchaseLine& l : state_.purchase->lines) {
      if (ids_.contains(l.productId)) continue;
      ids_ << l.productId;
      names.insert(l.productId, l.name);
    }
  // A product bought at several costs shows each of them.
  QHash<qint64, QStringList> costs;
  if (state_.purchase)
    for (const PurchaseLine& l : state_.purchase->lines) {
      const QString c = formatMoney(l.purchaseCost);
      // Duplicates are compared as formatted text, so lines at 100, 120 and 100 show just two
      // costs.
      if (!costs[l.productId].contains(c)) costs[l.productId] << c;
    }
  for (qint64 id : std::as_const(ids_)) {
    auto* row = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    auto* name = purchaseLabel(names.value(id), 14, 700, {}, content);
    name->setWordWrap(false);
    texts->addWidget(name);
    texts->addWidget(purchaseLabel(costs.value(id).join(QStringLiteral(" / ")) + QStringLiteral("  •  ") +
                                       translate("returnableUpTo") + QLatin1Char(' ') +
                                       QString::number(state_.returnableQuantity(id)),
                                   12, 500, purchaseMuted(), content));
    row->addLayout(texts, 1);
    auto* minus = AppButton::outlined(QStringLiteral("−"), content);
    // The product id in the object name tells the same button of different rows apart.
    minus->setObjectName(QStringLiteral("minus-%1").arg(id));
    auto* value = purchaseLabel(QStringLiteral("0"), 15, 800, {}, content);
    value->setAlignment(Qt::AlignCenter);
    value->setMinimumWidth(36);
    auto* plus = AppButton::outlined(QStringLiteral("+"), content);
    plus->setObjectName(QStringLiteral("plus-%1").arg(id));
    auto* all = AppButton::outlined(translate("all"), content);
    all->setObjectName(QStringLiteral("all-%1").arg(id));
    all->setBorderColor(Qt::transparent);
    fitButtonToLabel(all);
    row->addWidget(minus);
    row->addWidget(value);
    row->addWidget(plus);
    row->addWidget(all);
    cv->addLayout(row);
    minus_.insert(id, minus);
    plus_.insert(id, plus);
    all_.insert(id, all);
    value_.insert(id, value);
    // The handlers pass the wanted amount without checking it: minus at 0 asks for -1, and
    // change() brings it back into range. chosen(id) is read at the click, not when the row is
    // built.
    connect(minus, &QAbstractButton::clicked, this, [this, id] { change(id, chosen(id) - 1); });
    connect(plus, &QAbstractButton::clicked, this, [this, id] { change(id, chosen(id) + 1); });
    connect(all, &QAbstractButton::clicked, this, [this, id] { change(id, state_.returnableQuantity(id)); });
  }
  AppTextFieldOptions ro;
  ro.label = translate("returnReason");
  ro.minLines = 2;
  ro.maxLines = 3;
  reason_ = new AppTextField(ro, content);
  reason_->setObjectName(QStringLiteral("reason"));
  cv->addWidget(reason_);
  auto* totalRow = new QHBoxLayout();
  totalRow->addWidget(purchaseLabel(translate("supplierReturnTotal"), 14, 700, {}, content), 1);
  total_ = purchaseLabel({}, 15, 800, purchaseErrorColor(), content);
  total_->setObjectName(QStringLiteral("returnTotal"));
  totalRow->addWidget(total_);
  cv->addLayout(totalRow);
  cv->addStretch(1);
  scroll->setWidget(content);
  v->addWidget(scroll, 1);
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* cancel = AppButton::outlined(translate("cancel"), this);
  confirm_ = new AppButton(translate("confirmReturn"), this);
  confirm_->setObjectName(QStringLiteral("confirmReturn"));
  confirm_->setBackground(purchaseErrorColor());
  confirm_->setBorderColor(purchaseErrorColor());
  confirm_->setTextColor(activeTheme().scheme.onError);
  actions->addWidget(cancel);
  actions->addWidget(confirm_);
  v->addLayout(actions);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QAbstractButton::clicked, this, &QDialog::accept);
  resize(600, 480);
  // Has to come after the rows, total_ and confirm_ exist, since it writes to all of them. It also
  // sets the opening state, where nothing is chosen and the confirm button is off.
  follow();
}

// An id without a row gives a null pointer here and in allButton().
AppButton* ReturnToSupplierDialog::plusButton(qint64 id) const { return plus_.value(id); }
AppButton* ReturnToSupplierDialog::allButton(qint64 id) const { return all_.value(id); }

// The one place where a chosen amount is stored. With 5 returnable, a request for 6 stores 5 and a
// request for -1 stores 0. The inner max keeps the upper bound from dropping below the lower one,
// which std::clamp does not allow. order_ remembers when a product was first picked and keeps that
// place even if its amount goes back to 0.
void ReturnToSupplierDialog::change(qint64 id, qint64 value) {
  const qint64 returnable = state_.returnableQuantity(id);
  const qint64 v = std::clamp<qint64>(value, 0, std::max<qint64>(0, returnable));
  if (v > 0 && !order_.contains(id)) order_ << id;
  chosen_.insert(id, v);
  follow();
}

// Gives (product id, amount) pairs in the order of first picking, not in row order. Pick 3 of
// product 7, then 2 of product 4, then set 7 back to 0: only (4, 2) comes out. Raising 7 again
// puts it back in front.
QList<QPair<qint64, qint64>> ReturnToSupplierDialog::quantities() const {
  QList<QPair<qint64, qint64>> out;
  for (qint64 id : order_)
    if (chosen(id) > 0) out << qMakePair(id, chosen(id));
  return out;
}

QString ReturnToSupplierDialog::reason() const { return reason_->text(); }

// Recomputes all rows and the total from the chosen amounts on each change, so no running total
// has to be kept in step.
void ReturnToSupplierDialog::follow() {
  AmountTotal total;
  bool any = false;
  for (qint64 id : std::as_const(ids_)) {
    const qint64 c = chosen(id);
    const qint64 r = state_.returnableQuantity(id);
    value_.value(id)->setText(QString::number(c));
    minus_.value(id)->setEnabled(c >= 1);
    plus_.value(id)->setEnabled(c < r);
    all_.value(id)->setEnabled(r > 0 && c < r);
    // One amount can be made of pieces bought at different costs, so each piece is valued at its
    // own cost: 3 at 100 and 2 at 120 add up to 540.
    for (const auto& [cost, count] : state_.returnCostPieces(id, c)) total.addProduct(cost, count);
    // Tracked apart from the total, because goods bought at cost 0 can be returned while the total
    // stays 0.
    any = any || c > 0;
  }
  total_->setText(moneyOrTooLarge(total.value()));
  // A return whose total leaves 64 bits is refused: never offered.
  confirm_->setEnabled(any && total.fits());
}

// ---- Cost dialog ----

EditPurchaseCostDialog::EditPurchaseCostDialog(PurchaseLine line, bool isLatestPurchase, CostCheck confirm,
                                               QWidget* parent)
    : QDialog(parent), line_(std::move(line)), confirm_(std::move(confirm)) {
  setObjectName(QStringLiteral("EditPurchaseCostDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(translate("editPurchaseCost"));
  setMinimumWidth(360);
  setMaximumWidth(460);
  auto* v = new QVBoxLayout(this);
  v->addWidget(purchaseLabel(translate("editPurchaseCost"), 18, 800, {}, this));
  v->addWidget(purchaseLabel(line_.name, 15, 700, {}, this));
  AppTextFieldOptions o;
  o.label = translate("purchaseCost");
  o.digitsOnly = true;
  o.text = QString::number(line_.purchaseCost);
  o.textDirection = Qt::LeftToRight;
  field_ = new AppTextField(o, this);
  field_->setObjectName(QStringLiteral("cost"));
  v->addWidget(field_);
  hint_ = purchaseLabel({}, 12, 600, {}, this);
  hint_->setObjectName(QStringLiteral("costHint"));
  v->addWidget(hint_);
  auto notice = [&](char16_t glyph, const QString& text, const QColor& color) {
    auto* r = new QHBoxLayout();
    auto* i = new IconView(glyph, 16, this);
    i->setColor(color);
    r->addWidget(i, 0, Qt::AlignTop);
    r->addWidget(purchaseLabel(text, 12, 500, color, this), 1);
    v->addLayout(r);
  };
  // The flag only picks the wording. Whether this is the product's latest purchase is decided by
  // the caller, and the dialog does not change any cost itself.
  if (isLatestPurchase)
    notice(icons::inventory2, translate("costWillUpdateProduct"), purchasePrimary());
  else
    notice(icons::info, translate("costNewerPurchaseExists"), purchaseMuted());
  notice(icons::receipt, translate("costSalesUnchanged"), purchaseMuted());
  auto* actions = new QHBoxLayout();
  // Both callbacks work with save_, which is only set when this call returns; the first follow()
  // therefore comes after it.
  save_ = finishAmountDialog(
      this, v, actions, field_, [this] { submit(); }, [this] { follow(); });
  follow();
}

// Gives nothing for an empty field, text that is not a whole number, a number beyond 64 bits or a
// negative one. Zero is accepted as a cost.
std::optional<qint64> EditPurchaseCostDialog::parsedCost() const {
  bool ok = false;
  const qint64 v = field_->text().trimmed().toLongLong(&ok);
  if (!ok || v < 0) return std::nullopt;
  return v;
}

// Tells three cases apart: no valid cost shows the invalid hint, a valid cost whose line total
// does not fit shows the too-large text in the error colour, and otherwise the total is shown.
// Only the last enables saving. With quantity 3, a cost of 250 shows 750.
void EditPurchaseCostDialog::follow() {
  const auto cost = parsedCost();
  const std::optional<qint64> lineTotal = cost ? checkedProduct(line_.quantity, *cost) : std::nullopt;
  if (cost) {
    hint_->setText(translate("totalCost") + colonAfterLabel() + moneyOrTooLarge(lineTotal));
    hint_->setStyleSheet(lineTotal ? QString()
                                   : QStringLiteral("color: %1;").arg(purchaseErrorColor().name(QColor::HexArgb)));
  } else {
    hint_->setText(translate("invalidPurchaseCost"));
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(purchaseErrorColor().name(QColor::HexArgb)));
  }
  field_->setErrorState(!lineTotal);
  save_->setEnabled(lineTotal.has_value());
}

// Repeats the checks behind the save button instead of relying on its state. busy_ stops a second
// submit while the first is still waiting for its answer, so the check is not asked twice.
void EditPurchaseCostDialog::submit() {
  const auto cost = parsedCost();
  if (!cost || busy_ || !checkedProduct(line_.quantity, *cost)) {
    follow();
    return;
  }
  // An unchanged cost needs no approval, and without a check there is nobody to ask. The dialog is
  // accepted either way; the screen then ignores a cost equal to the old one.
  if (*cost == line_.purchaseCost || !confirm_) {
    chosen_ = *cost;
    accept();
    return;
  }
  busy_ = true;  // until the check answers
  QPointer<EditPurchaseCostDialog> self(this);
  // The answer may arrive later, even after the dialog has gone, hence the guarded pointer. The
  // cost is captured by value, so what gets accepted is the amount that was asked about, not what
  // the field holds by then. A refusal clears busy_ and leaves the dialog open for another amount.
  confirm_(*cost, [self, cost = *cost](bool ok) {
    if (!self) return;
    self->busy_ = false;
    if (!ok) return;
    self->chosen_ = cost;
    self->accept();
  });
}

// ---- Detail screen ----

PurchaseDetailScreen::PurchaseDetailScreen(PurchaseScreenEnv env, Purchase purchase, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), routePurchase_(std::move(purchase)), detail_(*env_.services->detail) {
  // The notifier belongs to the services, not to this screen, and may still hold another purchase
  // when the screen opens. env_.services and its detail must be set, because they are dereferenced
  // at construction.
  setObjectName(QStringLiteral("PurchaseDetailScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(8, 8, 16, 6);
  auto* back = new RoundIconButton(icons::arrowBack, 22, 8, 100, this);
  back->setObjectName(QStringLiteral("back"));
  connect(back, &QAbstractButton::clicked, this, [this] {
    if (env_.pop) env_.pop();
  });
  bar->addWidget(back);
  titleLabel_ = purchaseLabel({}, 18, 800, {}, this);
  bar->addWidget(titleLabel_, 1);
  auto icon = [&](char16_t glyph, const QString& tip, const QString& name, std::function<void()> action) {
    auto* b = new RoundIconButton(glyph, 20, 8, 100, this);
    b->setToolTip(tip);
    b->setObjectName(name);
    connect(b, &QAbstractButton::clicked, this, action);
    bar->addWidget(b);
  };
  // shown() is evaluated at the click, so these three actions use the newest loaded copy,
  // including a cost corrected since the screen opened.
  icon(icons::print, translate("print"), QStringLiteral("print"), [this] { printPurchaseNoteThermal(env_, shown()); });
  icon(icons::document, QStringLiteral("A4"), QStringLiteral("a4"), [this] { printPurchaseNoteA4(env_, shown()); });
  icon(icons::share, translate("share"), QStringLiteral("share"),
       [this] { openPurchaseDocumentPreview(env_, shown()); });
  outer->addLayout(bar);
  body_ = new QWidget(this);
  // render() casts this layout back to QVBoxLayout, so the type must not change here without
  // changing it there.
  new QVBoxLayout(body_);
  body_->layout()->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(body_, 1);
  connect(&detail_, &PurchaseDetailNotifier::changed, this, [this] { render(); });
  // A change from another device (a cost corrected, a return made) shows here.
  if (env_.watchData)
    env_.watchData(this, [this] {
      // No reload is started while a save is running. Loading from shown() rather than the route
      // copy begins with the newest data at hand.
      if (!detail_.state().saving) detail_.load(shown());
    });
  // The first render uses the route copy, so the purchase is visible before anything is loaded.
  // The load waits for the event loop and so starts after the constructor has returned.
  render();
  QPointer<PurchaseDetailScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->detail_.load(self->routePurchase_);
  });
}

PurchaseDetailScreen::~PurchaseDetailScreen() = default;

// Gives the notifier's purchase only if it is the one this screen was opened for. If the notifier
// still holds purchase 7 while this screen is for 8, the route copy of 8 is used.
Purchase PurchaseDetailScreen::shown() const {
  const auto& p = detail_.state().purchase;
  return p && p->id == routePurchase_.id ? *p : routePurchase_;
}

void PurchaseDetailScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rebuilds only when the width crosses 1000 pixels: going from 990 to 1010 renders again, going
  // from 1010 to 1400 leaves the widgets alone.
  if ((width() >= 1000) != wide_) render();
}

void PurchaseDetailScreen::render() {
  wide_ = width() >= 1000;
  // A copy, so the whole body is built from one state and the references handed to the card
  // builders stay valid until render() ends.
  const PurchaseDetailState s = detail_.state();
  const bool mine = s.purchase && s.purchase->id == routePurchase_.id;
  const Purchase p = shown();
  const bool isReturn = isReturnRow(p);
  // Counts as loading until the notifier holds this very purchase. Before that, its products,
  // returns and earlier costs may belong to another one.
  const bool loading = !mine || s.loading;
  title_ = translate(isReturn ? "supplierReturnNote" : "purchaseManagement");
  titleLabel_->setText(title_);
  clearLayout(body_->layout());
  // These pointers refer to widgets of the body just cleared. On a return note the two buttons are
  // not created again, so they have to stay null.
  lineCards_.clear();
  repeat_ = nullptr;
  return_ = nullptr;

  auto* mainCol = new QWidget();
  auto* mv = new QVBoxLayout(mainCol);
  mv->setSpacing(10);
  auto* sideCol = new QWidget();
  auto* sv = new QVBoxLayout(sideCol);
  sv->setSpacing(10);

  mv->addWidget(headerCard(p, s, mine, isReturn));
  if (loading) {
    auto* progress = new QProgressBar();
    // An empty range turns the bar into a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setFixedHeight(2);
    progress->setTextVisible(false);
    mv->addWidget(progress);
  }

  const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
  for (const PurchaseLine& line : p.lines) {
    QFrame* c = lineCard(line, s, mine, isReturn, loading, rtl);
    mv->addWidget(c);
    lineCards_ << c;
  }
  // Must stay the last item of this column, because the narrow layout removes the last item and
  // expects it to be this stretch.
  mv->addStretch(1);

  sv->addWidget(totalsCard(p, s, isReturn, loading));
  if (!isReturn) addSideActions(sv, sideCol, s, mine, loading);
  sv->addStretch(1);

  auto scrollOf = [](QWidget* w) {
    auto* sa = new QScrollArea();
    sa->setWidgetResizable(true);
    sa->setFrameShape(QFrame::NoFrame);
    sa->setWidget(w);
    return sa;
  };
  auto* layout = static_cast<QVBoxLayout*>(body_->layout());
  if (wide_) {
    auto* r = new QHBoxLayout();
    // The lines and the side column share the width 3 to 2, roughly 600 and 400 pixels at the
    // narrowest wide layout. Each part scrolls on its own, while the narrow layout puts both into
    // one scroll area.
    r->addWidget(scrollOf(mainCol), 3);
    r->addWidget(makeDivider(nullptr, Qt::Vertical));
    r->addWidget(scrollOf(sideCol), 2);
    layout->addLayout(r, 1);
  } else {
    auto* both = new QWidget();
    auto* bv = new QVBoxLayout(both);
    bv->setContentsMargins(0, 0, 0, 0);
    mv->takeAt(mv->count() - 1);  // no stretch between the two parts
    bv->addWidget(mainCol);
    bv->addWidget(sideCol);
    layout->addWidget(scrollOf(both), 1);
  }
}

QFrame* PurchaseDetailScreen::headerCard(const Purchase& p, const PurchaseDetailState& s, bool mine, bool isReturn) {
  auto* header = purchaseCard();
  auto* hv = new QVBoxLayout(header);
  auto* top = new QHBoxLayout();
  auto* truck = new IconView(icons::localShipping, 24, header);
  truck->setColor(purchasePrimary());
  top->addWidget(truck);
  const QString supplier = trimmedOr(p.supplierName);
  auto* name = purchaseLabel(supplier.isEmpty() ? translate("noSupplier") : supplier, 17, 800, {}, header);
  // Limits a long supplier name to two lines: with a line spacing of 20 the label is at most 44
  // pixels high.
  name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
  top->addWidget(name, 1);
  top->addWidget(purchaseLabel(purchaseNumberOrDash(p.purchaseNumber), 14, 700, purchaseMuted(), header));
  hv->addLayout(top);
  // A return note is always marked as such. A purchase is marked fully or partially returned only
  // when the loaded state is its own; otherwise the badge stays empty and no label is made.
  badge_.clear();
  if (isReturn)
    badge_ = translate("supplierReturnNote");
  else if (mine && s.hasReturns())
    badge_ = translate(s.isFullyReturned() ? "fullyReturned" : "partiallyReturned");
  if (!badge_.isEmpty()) {
    auto* b = purchaseLabel(badge_, 12, 800, purchaseErrorColor(), header);
    b->setObjectName(QStringLiteral("badge"));
    hv->addWidget(b);
  }
  auto* chipsBox = new QWidget(header);
  auto* chips = new FlowLayout(chipsBox, 6, 6);
  chips->addWidget(metaChip(icons::event, dateTimeText(p.createdAt)));
  if (p.actor) {
    // User and device are each optional, and blank ones are dropped, so the separator appears only
    // between two real names. With neither, there is no chip.
    QStringList who;
    if (!p.actor->userName.value_or(QString()).trimmed().isEmpty()) who << p.actor->userName->trimmed();
    if (!p.actor->deviceName.value_or(QString()).trimmed().isEmpty()) who << p.actor->deviceName->trimmed();
    if (!who.isEmpty()) chips->addWidget(metaChip(icons::person, who.join(QStringLiteral(" • "))));
  }
  if (isReturn && !trimmedOr(p.sourcePurchaseNumber).isEmpty())
    chips->addWidget(
        metaChip(icons::receiptLong, translate("returnedFromPurchase") + colonAfterLabel() + *p.sourcePurchaseNumber));
  if (!trimmedOr(p.supplierInvoice).isEmpty())
    chips->addWidget(
        metaChip(icons::receipt, translate("supplierInvoice") + colonAfterLabel() + trimmedOr(p.supplierInvoice)));
  if (!trimmedOr(p.notes).isEmpty()) chips->addWidget(metaChip(icons::notes, trimmedOr(p.notes)));
  hv->addWidget(chipsBox);
  return header;
}

QFrame* PurchaseDetailScreen::lineCard(const PurchaseLine& line, const PurchaseDetailState& s, bool mine, bool isReturn,
                                       bool loading, bool rtl) {
  // Stays empty when the loaded state is for another purchase or does not contain the product.
  const std::optional<Product> product = mine && s.productsById.contains(line.productId)
                                             ? std::optional(s.productsById.value(line.productId))
                                             : std::nullopt;
  auto* c = purchaseCard();
  c->setProperty("productId", line.productId);
  auto* cv = new QVBoxLayout(c);
  auto* head = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  auto* ln = purchaseLabel(line.name, 15, 700, {}, c);
  ln->setMaximumHeight(ln->fontMetrics().lineSpacing() * 4 + 4);
  texts->addWidget(ln);
  // A missing product means deleted only once loading is over. Without that condition, lines would
  // be marked as deleted while their products are still on the way.
  if (!loading && !product) {
    auto* del = purchaseLabel(translate("deletedProduct"), 12, 700, purchaseErrorColor(), c);
    del->setObjectName(QStringLiteral("deletedProduct"));
    texts->addWidget(del);
  }
  head->addLayout(texts, 1);
  if (!isReturn) {
    auto* edit = new RoundIconButton(icons::edit, 18, 8, 100, c);
    edit->setObjectName(QStringLiteral("editPurchaseCost"));
    edit->setToolTip(translate("editPurchaseCost"));
    edit->setEnabled(!s.saving);
    QPointer<PurchaseDetailScreen> self(this);
    // The line is captured by value because it belongs to a local of render(), which is gone by
    // the time of the click.
    connect(edit, &QAbstractButton::clicked, this, [self, line] {
      if (self) self->runCostEdit(line);
    });
    head->addWidget(edit, 0, Qt::AlignTop);
  }
  cv->addLayout(head);
  auto* figs = new QHBoxLayout();
  figs->addWidget(figure(translate("quantity"), QString::number(line.quantity)));
  // Returned amounts are kept by product id, not by line, and count as 0 until the state for this
  // purchase is there.
  const qint64 returned = !isReturn && mine ? s.returnedQuantities.value(line.productId, 0) : 0;
  if (returned > 0)
    figs->addWidget(figure(translate("returnedQuantity"), QString::number(returned), purchaseErrorColor()));
  // The arrow follows the reading direction, so it points from the stock before to the stock after
  // in right-to-left languages too.
  figs->addWidget(figure(translate("stock"), QString::number(line.stockBefore) +
                                                 (rtl ? QStringLiteral(" ← ") : QStringLiteral(" → ")) +
                                                 QString::number(line.stockAfter)));
  QString cost = formatMoney(line.purchaseCost);
  QColor costColor;
  if (!isReturn && mine && !loading) {
    // Compares with the cost of the earlier purchase. From 100 to 120 adds "▲ +20" in the error
    // colour, from 100 to 90 adds "▼ −10" in green, and an equal cost adds "=" without a colour.
    // No earlier cost means a first purchase.
    if (!s.previousCosts.contains(line.productId)) {
      cost += QStringLiteral("  ") + translate("firstPurchase");
    } else {
      const qint64 prev = s.previousCosts.value(line.productId);
      if (prev == line.purchaseCost)
        cost += QStringLiteral("  =");
      else if (line.purchaseCost > prev) {
        cost += QStringLiteral("  ▲ +") + formatMoney(line.purchaseCost - prev);
        costColor = purchaseErrorColor();
      } else {
        cost += QStringLiteral("  ▼ −") + formatMoney(prev - line.purchaseCost);
        costColor = purchaseGreen();
      }
    }
  }
  figs->addWidget(figure(translate("purchaseCost"), cost, costColor));
  // Appears only while the cost differs from the original, so correcting a cost back to its first
  // value removes the figure.
  if (line.originalCost && *line.originalCost != line.purchaseCost)
    figs->addWidget(figure(translate("costEditedWas"), formatMoney(*line.originalCost)));
  if (product && !isReturn) {
    figs->addWidget(figure(translate("currentSalePrice"), formatMoney(product->price)));
    // Uses the product's present sale price, so the expected profit moves when that price changes.
    // A price of 150, a cost of 100 and a quantity of 3 give a unit profit of 50 and read "50  ×3
    // =  150".
    const auto unit = checkedDifference(product->price, line.purchaseCost);
    figs->addWidget(figure(translate("expectedProfit"),
                           moneyOrTooLarge(unit) + QStringLiteral("  ×") + QString::number(line.quantity) +
                               QStringLiteral("  =  ") + moneyOrTooLarge(checkedProduct(unit, line.quantity)),
                           unit.value_or(0) >= 0 ? purchaseGreen() : purchaseErrorColor()));
  }
  figs->addStretch(1);
  cv->addLayout(figs);
  return c;
}

QFrame* PurchaseDetailScreen::totalsCard(const Purchase& p, const PurchaseDetailState& s, bool isReturn, bool loading) {
  auto* totals = purchaseCard();
  auto* tv = new QVBoxLayout(totals);
  auto row = [&](const QString& label, const QString& value, bool bold, const QColor& color = {}) {
    auto* r = new QHBoxLayout();
    r->addWidget(purchaseLabel(label, 13, bold ? 800 : 600, color, totals), 1);
    auto* v = purchaseLabel(value, 13, bold ? 900 : 600, color, totals);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r->addWidget(v);
    tv->addLayout(r);
  };
  row(translate("items"), QString::number(p.lines.size()), false);
  row(translate("totalQuantity"), QString::number(p.totalQuantity), false);
  row(translate(isReturn ? "supplierReturnTotal" : "totalCost"), formatMoney(p.totalAmount), true,
      isReturn ? purchaseErrorColor() : QColor());
  // Both sums leave out products that are no longer loaded, so sale value and cost cover the same
  // goods. Take 2 pieces bought at 100 and sold at 150, plus a deleted product bought for 500: the
  // sale value is 300, the known cost 200 and the profit 100, shown with 50.0 %. The total cost
  // above still includes the 500.
  if (!isReturn && !loading) {
    std::optional<qint64> saleValue = 0, knownCost = 0;
    for (const PurchaseLine& l : p.lines) {
      if (!s.productsById.contains(l.productId)) continue;
      saleValue = checkedSum(saleValue, checkedProduct(l.quantity, s.productsById.value(l.productId).price));
      knownCost = checkedSum(knownCost, checkedProduct(l.quantity, l.purchaseCost));
    }
    const auto profit = checkedDifference(saleValue, knownCost);
    QString profitText = moneyOrTooLarge(profit);
    // A known cost of 0 has no percentage, and the condition also avoids dividing by it.
    if (profit && *knownCost >= 1)
      profitText += QStringLiteral("  (") + QString::number(double(*profit) * 100.0 / double(*knownCost), 'f', 1) +
                    QStringLiteral(" %)");
    row(translate("saleValue"), moneyOrTooLarge(saleValue), false);
    row(translate("expectedProfit"), profitText, false,
        profit.value_or(0) < 0 ? purchaseErrorColor() : purchaseGreen());
  }
  return totals;
}

void PurchaseDetailScreen::addSideActions(QVBoxLayout* sv, QWidget* sideCol, const PurchaseDetailState& s, bool mine,
                                          bool loading) {
  repeat_ = new AppButton(translate("repeatPurchase"), sideCol);
  repeat_->setObjectName(QStringLiteral("repeatPurchase"));
  repeat_->setLeadingGlyph(icons::replay);
  repeat_->setMinimumHeight(44);
  repeat_->setEnabled(!loading);
  connect(repeat_, &QAbstractButton::clicked, this, [this] { runRepeat(); });
  sv->addWidget(repeat_);
  auto* hint = purchaseLabel(translate("repeatPurchaseHint"), 11, 500, purchaseMuted(), sideCol);
  hint->setAlignment(Qt::AlignCenter);
  sv->addWidget(hint);
  return_ = AppButton::outlined(translate("returnToSupplier"), sideCol);
  return_->setObjectName(QStringLiteral("returnToSupplier"));
  return_->setLeadingGlyph(icons::assignmentReturn);
  return_->setBorderColor(purchaseErrorColor());
  return_->setTextColor(purchaseErrorColor());
  return_->setMinimumHeight(44);
  // Stricter than the repeat button, which only waits for loading: a return also needs no save in
  // progress and something left to return.
  return_->setEnabled(!loading && !s.saving && mine && s.hasReturnableLines());
  connect(return_, &QAbstractButton::clicked, this, [this] { runReturn(); });
  sv->addWidget(return_);
  if (mine && s.hasReturns()) {
    auto* returns = purchaseCard();
    auto* rv = new QVBoxLayout(returns);
    rv->addWidget(purchaseLabel(translate("supplierReturns"), 14, 800, {}, returns));
    for (const Purchase& r : s.returns) {
      // The environment and the return are copied into the tile's action, since the state they
      // come from ends with render().
      PurchaseScreenEnv env = env_;
      auto* tile = new TapFrame([env, r] { openPurchaseDocumentPreview(env, r); }, returns);
      tile->setObjectName(QStringLiteral("returnRow"));
      auto* th = new QHBoxLayout(tile);
      th->setContentsMargins(0, 4, 0, 4);
      auto* ri = new IconView(icons::assignmentReturn, 18, tile);
      ri->setColor(purchaseErrorColor());
      th->addWidget(ri);
      th->addWidget(purchaseLabel(purchaseNumberOrDash(r.purchaseNumber), 13, 700, {}, tile), 1);
      th->addWidget(purchaseLabel(QString::number(r.totalQuantity), 13, 500, purchaseMuted(), tile));
      th->addWidget(
          purchaseLabel(QStringLiteral("−") + formatMoney(r.totalAmount), 13, 800, purchaseErrorColor(), tile));
      rv->addWidget(tile);
    }
    sv->addWidget(returns);
  }
}

void PurchaseDetailScreen::runRepeat() {
  PurchaseCartNotifier& cart = *env_.services->cart;
  // With an empty cart there is nothing to lose, so the choice between adding and replacing is
  // skipped.
  if (cart.state().isEmpty()) {
    repeatWith(true);
    return;
  }
  auto* d = new QDialog(feedbackRoot());
  d->setObjectName(QStringLiteral("repeatChoice"));
  d->setAttribute(Qt::WA_DeleteOnClose);
  auto* v = new QVBoxLayout(d);
  v->addWidget(purchaseLabel(translate("repeatPurchase"), 18, 800, {}, d));
  v->addWidget(purchaseLabel(translate("purchaseCartNotEmpty"), 14, 400, {}, d));
  auto* row = new QHBoxLayout();
  auto* cancel = AppButton::outlined(translate("cancel"), d);
  auto* add = AppButton::outlined(translate("addToCurrentCart"), d);
  add->setObjectName(QStringLiteral("addToCurrentCart"));
  auto* replace = new AppButton(translate("replaceCart"), d);
  replace->setObjectName(QStringLiteral("replaceCart"));
  row->addWidget(cancel);
  row->addWidget(add);
  row->addWidget(replace);
  v->addLayout(row);
  QPointer<PurchaseDetailScreen> self(this);
  connect(cancel, &QAbstractButton::clicked, d, &QDialog::reject);
  // The dialog is closed first, because repeatWith() moves on to the cart page. The dialog is not
  // a child of the screen and may outlive it, so the screen is checked before use.
  connect(add, &QAbstractButton::clicked, d, [d, self] {
    d->accept();
    if (self) self->repeatWith(false);
  });
  connect(replace, &QAbstractButton::clicked, d, [d, self] {
    d->accept();
    if (self) self->repeatWith(true);
  });
  env_.show(d);
}

// Products that cannot be repeated are counted and reported, but do not stop the rest. Navigation
// comes last, so nothing here uses the screen after the page changes.
void PurchaseDetailScreen::repeatWith(bool replace) {
  const int skipped = detail_.repeatIntoCart(*env_.services->cart, replace);
  if (skipped > 0 && env_.error)
    env_.error(translate("deletedProductsSkipped") + colonAfterLabel() + QString::number(skipped));
  if (env_.go) env_.go(QStringLiteral("/purchases/cart"));
}

void PurchaseDetailScreen::runReturn() {
  if (!detail_.state().purchase) return;
  auto* d = new ReturnToSupplierDialog(detail_.state(), feedbackRoot());
  QPointer<PurchaseDetailScreen> self(this);
  connect(d, &QDialog::accepted, this, [self, d] {
    if (!self) return;
    // Amounts and reason are copied out before any work starts, since the dialog deletes itself
    // once closed.
    const auto quantities = d->quantities();
    if (quantities.isEmpty()) return;
    const QString reason = d->reason();
    PurchaseScreenEnv env = self->env_;
    // Stays empty if the work was never run, which is checked below. The closure refers to locals
    // of this handler, so withProgress must finish running it before it returns.
    std::optional<Result<Purchase>> out;
    auto run = [&] { out = self->detail_.createSupplierReturn(quantities, reason); };
    if (env.withProgress)
      env.withProgress(run);
    else
      run();
    // The screen may have been closed while the progress was showing, so the pointer is checked a
    // second time.
    if (!self || !out) return;
    if (out->isFailure()) {
      if (env.errorDialog) env.errorDialog(failureSentence(out->error(), "failed", QStringLiteral("purchase return")));
      return;
    }
    // Reached only after success: stock views are refreshed first, then the person is told, and
    // the preview of the new return note opens last.
    if (env.refreshStockViews) env.refreshStockViews();
    const QString number = purchaseNumberText(out->data().purchaseNumber);
    if (env.info)
      env.info(translate("supplierReturnSaved") + (number.isEmpty() ? QString() : QStringLiteral("  ") + number));
    openPurchaseDocumentPreview(env, out->data());
  });
  env_.show(d);
}

void PurchaseDetailScreen::runCostEdit(const PurchaseLine& line) {
  const PurchaseDetailState s = detail_.state();
  const bool latest = s.latestProducts.contains(line.productId);
  // 0 stands for a sale price that is not known because the product is not loaded.
  const qint64 salePrice = s.productsById.contains(line.productId) ? s.productsById.value(line.productId).price : 0;
  PurchaseScreenEnv env = env_;
  const qint64 lineCost = line.purchaseCost;
  // Approves at once when the new cost raises no issue. With issues, the price guard decides, and
  // without a guard the answer is no, so a doubtful cost is not accepted unasked. It holds copies
  // only and does not depend on the screen.
  auto confirm = [env, lineCost, salePrice](qint64 cost, std::function<void(bool)> answer) {
    const QList<PriceIssue> issues = purchaseCostIssues(cost, lineCost, salePrice);
    if (issues.isEmpty()) return answer(true);
    if (!env.priceGuard) return answer(false);
    env.priceGuard(issues, std::move(answer));
  };
  auto* d = new EditPurchaseCostDialog(line, latest, confirm, feedbackRoot());
  QPointer<PurchaseDetailScreen> self(this);
  const qint64 productId = line.productId;
  connect(d, &QDialog::accepted, this, [self, d, productId, lineCost] {
    const auto cost = d->chosenCost();
    // Nothing is written when the screen has gone, no cost was chosen, or the cost is the same as
    // before.
    if (!self || !cost || *cost == lineCost) return;
    PurchaseScreenEnv env = self->env_;
    std::optional<Result<CostEditOutcome>> out;
    auto run = [&] { out = self->detail_.updateLineCost(productId, *cost); };
    if (env.withProgress)
      env.withProgress(run);
    else
      run();
    if (!self || !out) return;
    if (out->isFailure()) {
      if (env.errorDialog) env.errorDialog(failureSentence(out->error(), "failed", QStringLiteral("purchase")));
      return;
    }
    if (env.refreshStockViews) env.refreshStockViews();
    // The message depends on the outcome of the edit, so the key is taken from the result rather
    // than fixed here.
    if (env.info) env.info(translate(costEditMessageKey(out->data())));
  });
  env_.show(d);
}

}  // namespace pos
