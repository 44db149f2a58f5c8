/*
 * Builds the payment page of a sale and keeps it in step with the active cart. Typed amounts, the
 * customer and the description go from the fields into the carts controller, whose changed signal
 * leads back to refresh(), which redraws the form from the cart, the fields and the cached
 * customer state. Customer searches and balance reads carry generation counters, so that an
 * outdated answer is dropped. A sale runs from sell() through the rename question to
 * completeCheckoutSale(), and busy_ blocks a second one meanwhile. QPointer guards cover callbacks
 * that may run after the page is gone.
 */
#include "sales/screens/checkout_screen.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "customers/customers_local_data_source.h"
#include "customers/customers_notifier.h"
#include "customers/screens/customer_forms.h"
#include "data/db/read_worker.h"
#include "data/platform/clock.h"
#include "printing/screens/receipt_view.h"
#include "sales/sale_carts_controller.h"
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
// Typing pause before the customer suggestions are read.
constexpr int kCustomerSearchDelayMs = 250;
}  // namespace

namespace {

// Reads an amount as a whole number and falls back to 0 for blank, negative, non-numeric or
// overflowing text: " 1500 " gives 1500, while twenty nines give 0. Since overflow looks the same
// as blank here, callers that must tell them apart also ask tooLargeAmount().
qint64 wholeOrZero(const QString& text) {
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok);
  return ok && v >= 0 ? v : 0;
}

// Digits that do not fit 64 bits: no real amount, and never read as 0.
bool tooLargeAmount(const QString& text) {
  // The amount fields accept nothing but digits, so a failed parse of non-blank text means
  // overflow: 9223372036854775807 still fits, 9223372036854775808 does not.
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  bool ok = false;
  t.toLongLong(&ok);
  return !ok;
}

// Creates a field for whole amounts. The validator lets in digits or nothing at all, which rules
// out signs, separators and decimals, and the fixed left-to-right direction holds even when the
// interface runs right to left.
QLineEdit* amountField(const QString& objectName, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(objectName);
  // The field is the validator's parent and deletes it, because setValidator() itself takes no
  // ownership.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
  e->setLayoutDirection(Qt::LeftToRight);
  e->setMinimumHeight(52);
  QFont f = e->font();
  f.setPixelSize(24);
  f.setBold(true);
  e->setFont(f);
  return e;
}

QLineEdit* textField(const QString& hint, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setPlaceholderText(hint);
  e->setMinimumHeight(42);
  return e;
}

// Makes a rounded frame. The style selects by object name, so the border does not spread to the
// labels and fields inside. An invalid fill colour, the default, leaves the background out.
QFrame* card(QWidget* parent, const QColor& border, const QColor& fill = {}) {
  auto* f = new QFrame(parent);
  // refresh() restyles the customer card with the same #CheckoutCard selector, so a changed name
  // here has to be changed there too.
  f->setObjectName(QStringLiteral("CheckoutCard"));
  f->setStyleSheet(
      QStringLiteral("#CheckoutCard { border: 1px solid %1; border-radius: 12px; %2 }")
          .arg(border.name(QColor::HexArgb),
               fill.isValid() ? QStringLiteral("background: %1;").arg(fill.name(QColor::HexArgb)) : QString()));
  return f;
}

}  // namespace

// Gives the form in which two names are compared: outer blanks removed, lower case, and each inner
// run of whitespace turned into one space. "  Corner   SHOP " and "corner shop" therefore count as
// the same name and raise no rename question.
QString normalizeCustomerName(const QString& text) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  return text.trimmed().toLower().replace(space, QStringLiteral(" "));
}

// ---- Customer account box ----

QString CustomerAccountBox::balanceText(std::optional<qint64> balance) {
  // A missing balance means it is not known, which is shown differently from a settled account of
  // 0.
  if (!balance) return QStringLiteral("-");
  if (*balance == 0) return translate(QStringLiteral("accountSettled"));
  if (*balance > 0) return translate(QStringLiteral("customerOwes")) + colonAfterLabel() + formatMoney(*balance);
  // The sign picks the wording, so the amount itself is shown without a minus: -300 reads as a
  // credit of 300.
  return translate(QStringLiteral("customerCredit")) + colonAfterLabel() + formatMoney(-*balance);
}

// Shows the balance before and after the sale. A positive saleEffect adds to what the customer
// owes: with a balance of 200 and an effect of 300 the second row shows 500 owed, and with an
// effect of -200 it shows a settled account.
CustomerAccountBox::CustomerAccountBox(const QString& name, std::optional<qint64> balance, qint64 saleEffect,
                                       QWidget* parent)
    : QFrame(parent) {
  const ColorScheme& c = activeTheme().scheme;
  setObjectName(QStringLiteral("CustomerAccountBox"));
  setStyleSheet(QStringLiteral("#CustomerAccountBox { border: 1px solid %1; border-radius: 12px; }")
                    .arg(withOpacity(c.outline, 0.5).name(QColor::HexArgb)));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 12, 14, 12);
  auto* head = new QHBoxLayout();
  head->addWidget(iconLabel(icons::wallet, 20, c.primary, this));
  auto* title = makeLabel(translate(QStringLiteral("customerAccount")) + colonAfterLabel() + name, FontSize::body,
                          QFont::ExtraBold, {}, this);
  title->setWordWrap(true);
  head->addWidget(title, 1);
  v->addLayout(head);
  // Debt is drawn in the error colour and credit in the success colour; unknown and settled
  // balances stay neutral.
  auto colorOf = [&](std::optional<qint64> b) {
    if (!b || *b == 0) return c.onSurfaceVariant;
    return *b > 0 ? c.error : c.success;
  };
  // Without a known balance there is nothing to add to, so the later balance is unknown too and
  // both rows show "-".
  const std::optional<qint64> after = balance ? checkedSum(*balance, saleEffect) : std::nullopt;
  // Adds one row and hands its value label back through the reference, which is how current_ and
  // after_ are set for the text getters.
  auto row = [&](const QString& key, std::optional<qint64> b, QLabel*& value) {
    auto* h = new QHBoxLayout();
    h->addWidget(makeLabel(translate(key), FontSize::small, QFont::Medium, c.onSurfaceVariant, this), 1);
    value = makeLabel(balanceText(b), FontSize::body, QFont::ExtraBold, colorOf(b), this);
    h->addWidget(value);
    v->addLayout(h);
  };
  row(QStringLiteral("currentBalance"), balance, current_);
  row(QStringLiteral("balanceAfterSale"), after, after_);
}

QString CustomerAccountBox::currentText() const { return current_->text(); }
QString CustomerAccountBox::afterText() const { return after_->text(); }

// ---- Rename question ----

CustomerNameChangeDialog::CustomerNameChangeDialog(const QString& storedName, const QString& typedName, QWidget* parent)
    : QDialog(parent) {
  setModal(true);
  setWindowTitle(translate(QStringLiteral("customerNameChanged")));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(22, 20, 22, 16);
  v->setSpacing(12);
  v->addWidget(
      makeLabel(translate(QStringLiteral("customerNameChanged")), FontSize::titleSmall, QFont::ExtraBold, {}, this));
  auto* names =
      makeLabel(QStringLiteral("\"%1\"  ←  \"%2\"").arg(storedName, typedName), FontSize::body, QFont::Bold, {}, this);
  names->setWordWrap(true);
  v->addWidget(names);
  auto* q =
      makeLabel(translate(QStringLiteral("customerNameChangedQuestion")), FontSize::small, QFont::Normal, {}, this);
  q->setWordWrap(true);
  v->addWidget(q);
  auto* row = new QHBoxLayout();
  auto* cancel = outlinedButton(translate(QStringLiteral("cancel")), 0, ButtonSize::regular, this);
  auto* different = outlinedButton(translate(QStringLiteral("differentCustomer")), 0, ButtonSize::regular, this);
  auto* rename = filledButton(translate(QStringLiteral("renameCustomer")), 0, ButtonSize::regular, this);
  different->setObjectName(QStringLiteral("name-change-different"));
  rename->setObjectName(QStringLiteral("name-change-rename"));
  row->addWidget(cancel);
  row->addWidget(different);
  row->addWidget(rename);
  v->addLayout(row);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(different, &QAbstractButton::clicked, this, [this] {
    // Stored before accept(), because accept() emits finished and the page reads the choice in
    // that handler.
    choice_ = Choice::different;
    accept();
  });
  connect(rename, &QAbstractButton::clicked, this, [this] {
    choice_ = Choice::rename;
    accept();
  });
}

// ---- The page ----

QFrame* CheckoutScreen::buildTotalCard() {
  const ColorScheme& c = activeTheme().scheme;
  auto* totalCard = card(form_, withOpacity(c.primary, 0.35), withOpacity(c.primary, 0.08));
  auto* tc = new QHBoxLayout(totalCard);
  tc->setContentsMargins(16, 14, 16, 14);
  totalTitle_ = makeLabel({}, FontSize::emphasis, QFont::DemiBold, {}, totalCard);
  totalValue_ = makeLabel({}, FontSize::displayMedium, QFont::Black, c.primary, totalCard);
  totalValue_->setObjectName(QStringLiteral("checkout-total"));
  tc->addWidget(totalTitle_, 1);
  tc->addWidget(totalValue_);
  return totalCard;
}

// Builds the customer card: name field, add button and the row that shows the linked account.
// Heading, caption and linked row all exist from the start, and refresh() shows or hides them as
// the payment method and the link change.
QFrame* CheckoutScreen::buildCustomerCard() {
  const ColorScheme& c = activeTheme().scheme;
  customerCard_ = card(form_, withOpacity(c.outline, 0.5));
  auto* cc = new QVBoxLayout(customerCard_);
  cc->setContentsMargins(14, 12, 14, 12);
  cc->setSpacing(8);
  auto* head = new QHBoxLayout();
  customerHeading_ = makeLabel(translate(QStringLiteral("customer")) + QStringLiteral(" *"), FontSize::body,
                               QFont::ExtraBold, c.error, customerCard_);
  currentDebt_ = makeLabel({}, FontSize::small, QFont::Bold, c.error, customerCard_);
  head->addWidget(customerHeading_, 1);
  head->addWidget(currentDebt_);
  cc->addLayout(head);
  auto* nameRow = new QHBoxLayout();
  customerName_ = textField(translate(QStringLiteral("customerNameHint")), customerCard_);
  customerName_->setObjectName(QStringLiteral("checkout-customer-name"));
  nameRow->addWidget(customerName_, 1);
  auto* addCustomerButton =
      iconButton(icons::personAdd, translate(QStringLiteral("addCustomer")), c.primary, 22, customerCard_);
  addCustomerButton->setObjectName(QStringLiteral("checkout-add-customer"));
  // Without a customers notifier no customer can be created, so the button is hidden;
  // addCustomer() makes the same check.
  addCustomerButton->setVisible(env_.customers != nullptr);
  nameRow->addWidget(addCustomerButton);
  customerOptional_ = makeLabel(translate(QStringLiteral("customerNameOptional")), FontSize::caption, QFont::Bold,
                                c.onSurfaceVariant, customerCard_);
  customerOptional_->setObjectName(QStringLiteral("checkout-customer-optional"));
  cc->addWidget(customerOptional_);
  cc->addLayout(nameRow);
  linkedRow_ = new QWidget(customerCard_);
  auto* lr = new QHBoxLayout(linkedRow_);
  lr->setContentsMargins(0, 0, 0, 0);
  lr->addWidget(iconLabel(icons::link, 18, c.primary, linkedRow_));
  lr->addWidget(makeLabel(translate(QStringLiteral("linkedAccount")) + colonAfterLabel().chopped(1), FontSize::small,
                          QFont::Medium, c.onSurfaceVariant, linkedRow_));
  linkedName_ = makeLabel({}, FontSize::small, QFont::ExtraBold, c.primary, linkedRow_);
  lr->addWidget(linkedName_, 1);
  auto* unlink =
      iconButton(icons::close, translate(QStringLiteral("unlinkCustomer")), c.onSurfaceVariant, 18, linkedRow_);
  unlink->setObjectName(QStringLiteral("checkout-unlink"));
  lr->addWidget(unlink);
  cc->addWidget(linkedRow_);
  connect(unlink, &QToolButton::clicked, this, &CheckoutScreen::clearLinkedCustomer);
  connect(addCustomerButton, &QToolButton::clicked, this, &CheckoutScreen::addCustomer);
  return customerCard_;
}

// Adds both amount fields at the same place in the form: received_ for cash and bank, paid_ for
// debt. refresh() shows one and hides the other, and each keeps its own text while hidden.
void CheckoutScreen::buildPaymentRows(QVBoxLayout* f) {
  const ColorScheme& c = activeTheme().scheme;
  amountLabel_ = makeLabel({}, FontSize::caption, QFont::Bold, c.onSurfaceVariant, form_);
  f->addWidget(amountLabel_);
  received_ = amountField(QStringLiteral("cash-received-field"), form_);
  received_->setPlaceholderText(translate(QStringLiteral("receivedAmountHint")));
  paid_ = amountField(QStringLiteral("debt-paid-field"), form_);
  paid_->setPlaceholderText(translate(QStringLiteral("paidAmountHint")));
  f->addWidget(received_);
  f->addWidget(paid_);
  // An empty slot between the amount fields and the method buttons, where refresh() puts the
  // current note, so the note keeps its place however often it is replaced.
  noteSlot_ = new QVBoxLayout();
  f->addLayout(noteSlot_);

  auto* methods = new QHBoxLayout();
  methods->setSpacing(8);
  for (const char* m : {"cash", "bank", "debt"}) {
    auto* b = outlinedButton(translate(QString::fromLatin1(m)), 0, ButtonSize::regular, form_);
    b->setObjectName(QStringLiteral("checkout-method-") + QString::fromLatin1(m));
    // The untranslated key is kept on the button, because refresh() and methodButton() match it
    // against the cart's payment method; the caption depends on the language.
    b->setProperty("method", QString::fromLatin1(m));
    b->setMinimumHeight(52);
    // A click must not take the keyboard focus from the amount field, so typing and Enter go on
    // working there.
    b->setFocusPolicy(Qt::NoFocus);
    const QString method = QString::fromLatin1(m);
    connect(b, &QAbstractButton::clicked, this, [this, method] { setPaymentMethod(method); });
    methods->addWidget(b, 1);
    methods_ << b;
  }
  f->addLayout(methods);

  remainingCard_ = card(form_, withOpacity(c.error, 0.45), withOpacity(c.error, 0.08));
  auto* rc = new QHBoxLayout(remainingCard_);
  rc->setContentsMargins(16, 12, 16, 12);
  rc->addWidget(makeLabel(translate(QStringLiteral("remaining")), FontSize::emphasis, QFont::Bold, {}, remainingCard_),
                1);
  remaining_ = makeLabel({}, FontSize::headlineSmall, QFont::Black, c.error, remainingCard_);
  remaining_->setObjectName(QStringLiteral("checkout-remaining"));
  rc->addWidget(remaining_);
  f->addWidget(remainingCard_);
}

// Creates the empty, scrollable side panel. Its contents come from refreshSide(), which clears and
// refills sideLayout_ each time.
QScrollArea* CheckoutScreen::buildSidePanel() {
  auto* sideScroll = new QScrollArea(this);
  sideScroll->setWidgetResizable(true);
  sideScroll->setFrameShape(QFrame::NoFrame);
  side_ = sideScroll;
  auto* sideBox = new QWidget(sideScroll);
  sideBox->setMaximumWidth(460);
  sideLayout_ = new QVBoxLayout(sideBox);
  sideLayout_->setContentsMargins(16, 12, 16, 16);
  sideLayout_->setSpacing(12);
  sideScroll->setWidget(sideBox);
  return sideScroll;
}

// Creates the bottom row. The two selling buttons get twice the stretch of cancel, and none of the
// three takes focus away from the field being edited.
QHBoxLayout* CheckoutScreen::buildButtons() {
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(16, 8, 16, 12);
  buttons->setSpacing(10);
  cancel_ = outlinedButton(translate(QStringLiteral("cancel")), 0, ButtonSize::regular, this);
  sellPrint_ =
      outlinedButton(translate(QStringLiteral("wholesaleSellAndPrint")), icons::print, ButtonSize::regular, this);
  sell_ = filledButton(translate(QStringLiteral("wholesaleSell")), icons::pointOfSale, ButtonSize::regular, this);
  sellPrint_->setObjectName(QStringLiteral("checkout-sell-print"));
  sell_->setObjectName(QStringLiteral("checkout-sell"));
  for (auto* b : {cancel_, sellPrint_, sell_}) {
    b->setMinimumHeight(54);
    b->setFocusPolicy(Qt::NoFocus);
  }
  buttons->addWidget(cancel_, 1);
  buttons->addWidget(sellPrint_, 2);
  buttons->addWidget(sell_, 2);
  return buttons;
}

// Builds all widgets first, then fills the amounts, then connects signals, and calls applyWidth()
// and refresh() last. Those two use the widgets made above without null checks, so new widgets
// they touch must be created before them.
CheckoutScreen::CheckoutScreen(TillEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("CheckoutScreen"));
  const ColorScheme& c = activeTheme().scheme;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* bar = tillBackBar(env_, c.onSurface, this);
  bar->addWidget(makeLabel(translate(QStringLiteral("pay")), FontSize::titleLarge, QFont::ExtraBold, {}, this), 1);
  outer->addLayout(bar);

  auto* middle = new QHBoxLayout();
  middle->setSpacing(0);
  formScroll_ = new QScrollArea(this);
  formScroll_->setWidgetResizable(true);
  formScroll_->setFrameShape(QFrame::NoFrame);
  form_ = new QWidget(formScroll_);
  auto* f = new QVBoxLayout(form_);
  f->setContentsMargins(16, 8, 16, 16);
  f->setSpacing(12);

  f->addWidget(buildTotalCard());
  f->addWidget(buildCustomerCard());
  searching_ = new QProgressBar(form_);
  // An empty range turns the bar into a busy indicator without a percentage.
  searching_->setRange(0, 0);
  searching_->setFixedHeight(3);
  searching_->setTextVisible(false);
  searching_->hide();
  f->addWidget(searching_);
  suggestionBox_ = new QWidget(form_);
  suggestionBox_->setMaximumHeight(240);
  suggestionLayout_ = new QVBoxLayout(suggestionBox_);
  suggestionLayout_->setContentsMargins(0, 0, 0, 0);
  suggestionLayout_->setSpacing(2);
  suggestionBox_->hide();
  f->addWidget(suggestionBox_);

  buildPaymentRows(f);

  f->addWidget(makeLabel(translate(QStringLiteral("descriptionOptional")), FontSize::caption, QFont::Bold,
                         c.onSurfaceVariant, form_));
  description_ = textField(translate(QStringLiteral("descriptionHint")), form_);
  description_->setObjectName(QStringLiteral("checkout-description"));
  f->addWidget(description_);
  f->addStretch(1);
  formScroll_->setWidget(form_);
  middle->addWidget(formScroll_);

  divider_ = makeDivider(this, Qt::Vertical);
  middle->addWidget(divider_);
  middle->addWidget(buildSidePanel(), 1);
  middle->addStretch(0);
  outer->addLayout(middle, 1);

  outer->addLayout(buildButtons());

  const std::optional<qint64> t = total();
  // The received amount starts at the full total, so an exact payment needs no typing. A total
  // that cannot be given leaves the field blank.
  received_->setText(t ? QString::number(*t) : QString());
  paid_->setText(QStringLiteral("0"));

  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    if (env_.pop) env_.pop();
  });
  connect(sell_, &QAbstractButton::clicked, this, [this] { sell(false); });
  connect(sellPrint_, &QAbstractButton::clicked, this, [this] { sell(true); });
  // The cart may not change (a too-large amount reads 0 like a blank one): refresh anyway.
  connect(received_, &QLineEdit::textEdited, this, [this](const QString& text) {
    env_.carts->setReceivedAmount(wholeOrZero(text));
    refresh();
  });
  connect(paid_, &QLineEdit::textEdited, this, [this](const QString& text) {
    env_.carts->setReceivedAmount(wholeOrZero(text));
    refresh();
  });
  connect(received_, &QLineEdit::returnPressed, this, &CheckoutScreen::onReceivedEnter);
  connect(paid_, &QLineEdit::returnPressed, this, &CheckoutScreen::sellAfterEnter);
  searchDelay_ = new QTimer(this);
  searchDelay_->setSingleShot(true);
  searchDelay_->setInterval(kCustomerSearchDelayMs);
  connect(searchDelay_, &QTimer::timeout, this, &CheckoutScreen::runCustomerSearch);
  connect(customerName_, &QLineEdit::textEdited, this, [this](const QString& text) {
    env_.carts->setCustomerName(text);
    searchCustomers(text);
  });
  connect(description_, &QLineEdit::textEdited, this,
          [this](const QString& text) { env_.carts->setDescription(text); });
  // Cart changes made elsewhere redraw the page too, and a setter called here may lead to a
  // refresh before the calling method has finished.
  connect(env_.carts, &SaleCartsController::changed, this, &CheckoutScreen::refresh);

  // The cart agrees with the fresh, empty form: a customer or description of
  // an earlier visit that did not end in a sale is forgotten.
  QPointer<CheckoutScreen> self(this);
  // Runs from the event loop after the constructor has returned, so cart signals raised by these
  // setters meet a fully built page.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    SaleCartsController& carts = *self->env_.carts;
    carts.setCustomerId(std::nullopt);
    carts.setCustomerName(QString());
    carts.setDescription(QString());
    // Mirrors the starting texts of the fields: 0 for a debt, otherwise the full total.
    carts.setReceivedAmount(self->isDebt() ? 0 : carts.activeCartTotal().value_or(0));
    self->refresh();
  });
  applyWidth();
  refresh();
}

CheckoutScreen::~CheckoutScreen() = default;

// Creates the dialogs helper on first use, from the environment's factory if there is one, and
// keeps it for later calls.
SaleFlowUi& CheckoutScreen::ui() {
  if (!ui_) ui_ = env_.makeUi ? env_.makeUi(this) : std::unique_ptr<SaleFlowUi>(new TillFlowUi(env_, this));
  return *ui_;
}

std::optional<qint64> CheckoutScreen::total() const { return env_.carts->activeCartTotal(); }
bool CheckoutScreen::isDebt() const { return env_.carts->activeCart().paymentMethod == QLatin1String("debt"); }
// Needs both a customer id in the cart and a name in the field. A typed name without a link does
// not count, nor does a linked account whose name has been wiped out.
bool CheckoutScreen::hasCustomer() const {
  return env_.carts->activeCart().customerId.has_value() && !customerName_->text().trimmed().isEmpty();
}
// Reads whichever field the payment method shows. Overflow comes out as 0 here, so decisions about
// selling check amountTooLarge() first.
qint64 CheckoutScreen::amount() const { return wholeOrZero(isDebt() ? paid_->text() : received_->text()); }

bool CheckoutScreen::amountTooLarge() const { return tooLargeAmount(isDebt() ? paid_->text() : received_->text()); }

// Decides whether the selling buttons are enabled and whether Enter may sell. For a total of 500,
// cash of 700 passes without a customer because 200 goes back as change; a bank payment of 700
// needs a customer to hold the extra; 400 passes by neither. A debt takes any readable amount but
// requires a customer.
bool CheckoutScreen::canSell() const {
  if (busy_ || amountTooLarge()) return false;
  const std::optional<qint64> total = this->total();
  if (!total || !env_.carts->activeCartQuantity()) return false;
  const qint64 t = *total;
  // A total of 0 cannot be sold, even though a received amount of 0 would match it.
  if (t < 1) return false;
  if (isDebt()) return hasCustomer();
  const qint64 a = amount();
  if (a == t) return true;
  // Cash beyond the total without a customer is change handed back.
  const bool cash = env_.carts->activeCart().paymentMethod == QLatin1String("cash");
  return a > t && (hasCustomer() || cash);
}

AppButton* CheckoutScreen::methodButton(const QString& method) const {
  for (AppButton* b : methods_) {
    if (b->property("method").toString() == method) return b;
  }
  return nullptr;
}

void CheckoutScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Hiding and showing the page again must not move the focus or select text once the user is at
  // work, so this runs for the first show alone.
  if (opened_) return;
  opened_ = true;
  QLineEdit* field = isDebt() ? paid_ : received_;
  QPointer<QLineEdit> f(field);
  // Waits for the event loop so the page is on screen before the field takes focus. Selecting the
  // text lets the first digit typed replace the prefilled amount.
  QTimer::singleShot(0, this, [f] {
    if (!f) return;
    f->setFocus();
    f->selectAll();
  });
}

void CheckoutScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyWidth();
}

// Switches between two columns and the form alone. From kSideWidth upwards the form is fixed at
// 640 pixels and the side panel takes the rest.
void CheckoutScreen::applyWidth() {
  const bool withSide = width() >= kSideWidth;
  side_->setVisible(withSide);
  divider_->setVisible(withSide);
  if (withSide)
    formScroll_->setFixedWidth(640);
  else {
    // setFixedWidth() set the minimum as well as the maximum, so the minimum has to be lifted here
    // or the form could not shrink below 640 on a narrow page.
    formScroll_->setMinimumWidth(0);
    formScroll_->setMaximumWidth(640);
  }
  // refresh() skips the panel while it is hidden, so its contents may be out of date when it
  // appears and are rebuilt here.
  if (withSide) refreshSide();
}

void CheckoutScreen::setPaymentMethod(const QString& method) {
  if (method == QLatin1String("debt")) {
    // Choosing debt by button starts with nothing paid, whatever stood in the field before. The
    // cursor goes behind the 0.
    paid_->setText(QStringLiteral("0"));
    paid_->setCursorPosition(1);
    env_.carts->setPaymentMethod(method);
    env_.carts->setReceivedAmount(0);
  } else {
    env_.carts->setPaymentMethod(method);
    // Going back to cash takes up the text still held by the received field. For bank the cart
    // gets its amount when sell() reads that field.
    if (method == QLatin1String("cash")) env_.carts->setReceivedAmount(wholeOrZero(received_->text()));
  }
  refresh();
}

// Turns a cash or bank payment that is too small into a debt with that amount already paid: 300
// received on a total of 500 becomes 300 paid and 200 remaining. It sets the cart directly,
// because setPaymentMethod("debt") would reset the paid amount to 0.
void CheckoutScreen::moveShortfallToDebt() {
  const qint64 value = wholeOrZero(received_->text());
  paid_->setText(QString::number(value));
  env_.carts->setReceivedAmount(value);
  env_.carts->setPaymentMethod(QStringLiteral("debt"));
  refresh();
  // A debt needs a customer: the name field is next.
  customerName_->setFocus();
}

void CheckoutScreen::onReceivedEnter() {
  // An overflowing amount reads as 0 and would pass for a shortfall below, so it has to stop here.
  // Without a total there is nothing to compare with.
  if (amountTooLarge() || !total()) return;
  if (!isDebt() && wholeOrZero(received_->text()) < *total()) {
    moveShortfallToDebt();
    return;
  }
  sellAfterEnter();
}

void CheckoutScreen::sellAfterEnter() {
  if (!canSell()) return;
  // The sale leaves this page and asks about the receipt: let the field's key
  // event return first, so the page is never deleted under its own handler.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Checked again because the cart or the fields may have changed while the call was queued.
        // Enter takes the selling path with a receipt.
        if (canSell()) sell(true);
      },
      Qt::QueuedConnection);
}

// Runs on every edit of the name. Raising the generation first makes any answer still on its way
// outdated, even if the new text turns out too short to search.
void CheckoutScreen::searchCustomers(const QString& text) {
  ++searchGeneration_;
  const QString t = text.trimmed();
  // One character would match too much, so below two the pending search is stopped and the old
  // suggestions are removed.
  if (t.size() < 2) {
    searchDelay_->stop();
    if (env_.reads) env_.reads->cancel(this, QStringLiteral("customers"));
    suggestions_.clear();
    searching_->hide();
    refresh();
    return;
  }
  searching_->show();
  // With the read worker the search waits for typing to pause; in place it runs now.
  if (env_.reads)
    searchDelay_->start();
  else
    runCustomerSearch();
}

void CheckoutScreen::runCustomerSearch() {
  // The generation and the text are taken now and compared when the answer comes. If the user has
  // typed on or picked a customer since, the answer is ignored.
  const int g = searchGeneration_;
  const QString t = customerName_->text().trimmed();
  auto show = [this, g, t](const QList<Customer>& found) {
    if (g != searchGeneration_ || customerName_->text().trimmed() != t) return;
    suggestions_ = found;
    searching_->hide();
    refresh();
  };
  // Without a store account there is nobody's customer list to search; the code then falls through
  // and shows an empty list, which also hides the busy bar.
  const auto owner = env_.carts->services().storeAccountId();
  if (owner && env_.reads) {
    // A newer search of this screen drops the answer of an older one.
    env_.reads->run(
        this, QStringLiteral("customers"),
        [ownerId = *owner, t](ReadContext& c) {
          // Works on the values captured in the lambda and the read context's database, and
          // touches no page member, since the page belongs to the interface thread. It asks for at
          // most 20 customers, newest first.
          const auto page = CustomersLocalDataSource(c.db()).getPage(
              ownerId, t, 20, std::nullopt, QStringLiteral("createdAt"), QStringLiteral("DESC"));
          QList<Customer> out;
          for (const CustomerModel& m : page.valueOr({})) out << Customer::fromModel(m);
          return out;
        },
        [show](Result<QList<Customer>> found) { show(found.valueOr({})); });
    return;
  }
  QList<Customer> found;
  if (owner && env_.carts->services().searchCustomers) {
    const auto r = env_.carts->services().searchCustomers(*owner, t, 20);
    // A failed search leaves the list empty and is not reported, just as valueOr({}) does on the
    // worker path.
    if (r.isSuccess()) found = r.data();
  }
  show(found);
}

// Fetches the balance for the given customer into balance_, which feeds the debt label and the
// account box. The cart must already hold this customer id when it is called.
void CheckoutScreen::loadBalance(std::optional<qint64> customerId) {
  const int g = ++balanceGeneration_;
  if (!customerId) {
    balance_.reset();
    return;
  }
  const auto& read = env_.carts->services().customerBalance;
  std::optional<qint64> value;
  if (read) {
    const auto r = read(*customerId);
    // A successful read without a value counts as 0, a settled account. A missing reader or a
    // failed read leaves the balance unknown, so the account box shows "-" and not a false 0.
    if (r.isSuccess()) value = r.data().value_or(0);
  }
  // The result is kept only if no newer load has begun and the cart still names this customer;
  // otherwise one customer's debt could appear under another.
  if (g != balanceGeneration_ || env_.carts->activeCart().customerId != customerId) return;
  balance_ = value;
}

// Links a picked suggestion to the sale. Both generations are raised so that older searches and
// balance reads cannot overwrite the choice.
void CheckoutScreen::selectCustomer(const Customer& customer) {
  ++searchGeneration_;
  ++balanceGeneration_;
  customerName_->setText(customer.name);
  env_.carts->setCustomerName(customer.name);
  // Has to come before loadBalance(), which drops its result when the cart holds a different
  // customer id.
  env_.carts->setCustomerId(customer.id);
  linked_ = customer;
  suggestions_.clear();
  searching_->hide();
  loadBalance(customer.id);
  refresh();
}

// Removes the account from the sale but leaves the typed name in place, so the sale can still
// carry a name without being booked to that account.
void CheckoutScreen::clearLinkedCustomer() {
  ++searchGeneration_;
  ++balanceGeneration_;
  env_.carts->setCustomerId(std::nullopt);
  linked_.reset();
  balance_.reset();
  refresh();
}

void CheckoutScreen::addCustomer() {
  if (!env_.customers) return;
  auto* dialog = new CheckoutCustomerDialog(*env_.customers, window());
  // The dialog must outlive its closing, since the finished handler still reads the entered name
  // from it. deleteLater() then removes it on return to the event loop.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  // With the page as context this handler is dropped if the page is destroyed first, while the
  // clean-up above hangs on the dialog itself and still runs.
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (const std::optional<QString> name = dialog->result()) customerAdded(*name);
  });
  if (env_.runDialog)
    env_.runDialog(dialog);
  else
    dialog->open();
}

// Takes over a customer just created in the dialog: name into field and cart, then the new id,
// then the balance, which depends on that id.
void CheckoutScreen::customerAdded(const QString& name) {
  ++searchGeneration_;
  ++balanceGeneration_;
  customerName_->setText(name);
  env_.carts->setCustomerName(name);
  const auto id = env_.customers->lastCreatedCustomerId();
  if (id) {
    env_.carts->setCustomerId(id);
    loadBalance(id);
  }
  linked_.reset();
  for (const Customer& c : env_.customers->state().customers) {
    if (id && c.id == *id) linked_ = c;
  }
  // The notifier's loaded list need not contain the new customer, so the record is then fetched by
  // id. linked_ is needed for the linked row and for spotting a later change of name.
  if (!linked_ && id && env_.carts->services().getCustomer) {
    const auto r = env_.carts->services().getCustomer(*id);
    if (r.isSuccess() && r.data()) linked_ = *r.data();
  }
  suggestions_.clear();
  searching_->hide();
  refresh();
}

// Calls answer with whether the sale may go on. It answers at once when no account is linked or
// the name is unchanged apart from case and spacing; otherwise the answer comes when the dialog
// closes, so callers must not count on either timing.
void CheckoutScreen::confirmCustomerName(std::function<void(bool)> answer) {
  const SaleCart& cart = env_.carts->activeCart();
  if (!cart.customerId || !linked_ || linked_->id != *cart.customerId) return answer(true);
  const QString typed = customerName_->text().trimmed();
  if (normalizeCustomerName(typed) == normalizeCustomerName(linked_->name)) return answer(true);
  auto* dialog = new CustomerNameChangeDialog(linked_->name, typed, window());
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  connect(dialog, &QDialog::finished, this,
          [this, dialog, typed, answer] { answer(applyCustomerNameChoice(dialog->choice(), typed)); });
  if (env_.runDialog)
    env_.runDialog(dialog);
  else
    dialog->open();
}

bool CheckoutScreen::applyCustomerNameChoice(CustomerNameChangeDialog::Choice choice, const QString& typed) {
  // Closing the dialog without a choice stops the sale, and so does a link that disappeared while
  // the question was open.
  if (choice == CustomerNameChangeDialog::Choice::none || !linked_) return false;
  if (choice == CustomerNameChangeDialog::Choice::different) {
    // The account is unlinked but this attempt still ends, because the conditions have changed: a
    // debt, for instance, now lacks its customer and canSell() refuses it.
    clearLinkedCustomer();
    return false;
  }
  // The new name goes into a copy, and linked_ is replaced only after the update succeeded, so a
  // failed rename leaves the page with the stored name and the question comes up again next time.
  Customer renamed = *linked_;
  renamed.name = typed;
  renamed.updatedAt = appClock().nowLocal().toString(Qt::ISODateWithMs);
  if (!env_.customers || !env_.customers->updateCustomer(renamed)) {
    const QString text = env_.customers ? translate(env_.customers->state().error.value_or(QStringLiteral("failed")))
                                        : translate(QStringLiteral("failed"));
    ui().showErrorDialog(text);
    return false;
  }
  linked_ = renamed;
  return true;
}

// Carries out the sale in steps that may each finish later: store the amount, settle the customer
// name, then save. Every way out without a saved sale has to go through finished(false), or the
// page would stay busy with its selling buttons disabled.
void CheckoutScreen::sell(bool print) {
  if (busy_) return;
  // For a debt the cart already holds the paid amount, kept up to date by the field's edit handler
  // and the method changes. For cash and bank the field is read afresh, which also covers the
  // prefilled amount.
  const qint64 a = isDebt() ? env_.carts->activeCart().receivedAmount : wholeOrZero(received_->text());
  env_.carts->setReceivedAmount(a);
  busy_ = true;
  // Redraws with busy_ set, which makes canSell() false and disables both selling buttons while a
  // question is open.
  refresh();
  // An emptied name field means the sale is not meant for the linked account, so the link is
  // removed before the name check could ask about it.
  if (env_.carts->activeCart().customerId && customerName_->text().trimmed().isEmpty()) clearLinkedCustomer();
  QPointer<CheckoutScreen> self(this);
  // Ends the busy state unless the sale was saved (the page then leaves).
  auto finished = [self](bool saved) {
    // After a saved sale busy_ stays set, so the page cannot sell again while it is being left.
    if (!self || saved) return;
    self->busy_ = false;
    self->refresh();
  };
  confirmCustomerName([self, print, finished](bool go) {
    if (!self) return;
    if (!go) return finished(false);
    // A copy, because the success handler below pops the page and must not reach back into its
    // members.
    const TillEnv env = self->env_;
    completeCheckoutSale(
        self->ui(), *self->env_.carts,
        [env, print](const Transaction& sale) {
          if (env.pop) env.pop();
          if (!print) {
            if (env.info) env.info(translate(QStringLiteral("saleDone")));
            return;
          }
          // The page has just left the router; the receipt choice waits until
          // this handler has returned and runs on its own, holding nothing of the page.
          askReceiptAndPrintLater(env, sale);
        },
        finished);
  });
}

// Redraws the whole form from the cart, the fields and the cached customer data. It changes no
// cart value, so it can run after any change and as often as needed.
void CheckoutScreen::refresh() {
  const ColorScheme& c = activeTheme().scheme;
  const SaleCart& cart = env_.carts->activeCart();
  const std::optional<qint64> total = this->total();
  // A total that does not fit is treated as 0 for the sums below; the note and canSell() check the
  // missing total separately.
  const qint64 t = total.value_or(0);
  const bool debt = isDebt();
  totalTitle_->setText(translate(QStringLiteral("total")) + QStringLiteral(" (") + QString::number(cart.lines.size()) +
                       QStringLiteral(")"));
  totalValue_->setText(moneyOrTooLarge(total));
  styleLabel(totalValue_, FontSize::displayMedium, QFont::Black, total ? c.primary : c.error);
  customerCard_->setStyleSheet(
      QStringLiteral("#CheckoutCard { border: 1px solid %1; border-radius: 12px; %2 }")
          .arg((debt ? withOpacity(c.error, 0.6) : withOpacity(c.outline, 0.5)).name(QColor::HexArgb),
               debt ? QStringLiteral("background: %1;").arg(withOpacity(c.error, 0.06).name(QColor::HexArgb))
                    : QString()));
  // One caption for the one field: required on credit, else optional.
  customerHeading_->setVisible(debt);
  customerOptional_->setVisible(!debt);
  // Shown only for a real debt in debt mode; a credit or an unknown balance displays nothing here.
  currentDebt_->setVisible(debt && balance_ && *balance_ > 0);
  if (balance_)
    currentDebt_->setText(translate(QStringLiteral("currentDebt")) + colonAfterLabel() + formatMoney(*balance_));
  // The cached record must match the cart's id, so a link changed from outside is not shown under
  // the old name.
  const bool showLinked = linked_ && cart.customerId && linked_->id == *cart.customerId;
  linkedRow_->setVisible(showLinked);
  if (showLinked) linkedName_->setText(linked_->name);

  // This may run inside the click handler of one of these rows, so they are hidden now and deleted
  // later. Deleting the row at once would destroy the sender, along with the captured customer
  // still in use.
  for (auto* row : suggestionRows_) {
    row->hide();
    row->deleteLater();
  }
  suggestionRows_.clear();
  for (const Customer& customer : suggestions_) {
    auto* row = new QToolButton(suggestionBox_);
    QString text = customer.name;
    if (customer.phone && !customer.phone->trimmed().isEmpty()) text += QLatin1Char('\n') + *customer.phone;
    row->setText(text);
    row->setToolButtonStyle(Qt::ToolButtonTextOnly);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->setAutoRaise(true);
    row->setFocusPolicy(Qt::NoFocus);
    row->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 10px;"));
    // The customer is captured by value, because selectCustomer() clears suggestions_ while it is
    // working with the record.
    connect(row, &QToolButton::clicked, this, [this, customer] { selectCustomer(customer); });
    suggestionLayout_->addWidget(row);
    suggestionRows_ << row;
  }
  suggestionBox_->setVisible(!suggestions_.isEmpty());

  received_->setVisible(!debt);
  paid_->setVisible(debt);
  amountLabel_->setText(translate(debt ? QStringLiteral("paidAmount") : QStringLiteral("receivedAmount")));
  const qint64 a = amount();
  if (note_) {
    note_->hide();
    note_->deleteLater();
    note_ = nullptr;
  }
  // The order of these cases matters. A too-large amount reads as 0 and would be reported as less
  // than the total; a missing total counts as 0 and would make a normal payment look like change.
  // Both are therefore caught before the comparisons.
  if (amountTooLarge()) {
    note_ = new InfoBanner(icons::error, translate(QStringLiteral("receivedAmountTooLarge")), c.error, form_);
    note_->setObjectName(QStringLiteral("checkout-too-large"));
  } else if (!total) {
    note_ = new InfoBanner(
        icons::error,
        translate(QStringLiteral("total")) + colonAfterLabel() + translate(QStringLiteral("valueTooLarge")), c.error,
        form_);
    // The cases for an amount above the total: with 700 against 500, a customer gets 200 on the
    // account, cash without a customer gives 200 change, and any other method without a customer
    // is an error.
    note_->setObjectName(QStringLiteral("checkout-total-too-large"));
  } else if (a > t && !hasCustomer() && cart.paymentMethod == QLatin1String("cash")) {
    note_ =
        new InfoBanner(icons::payments, translate(QStringLiteral("change")) + colonAfterLabel() + formatMoney(a - t),
                       c.success, form_);
    note_->setObjectName(QStringLiteral("checkout-change"));
  } else if (a > t && !hasCustomer()) {
    note_ = new InfoBanner(icons::error, translate(QStringLiteral("extraPaymentNoCustomer")), c.error, form_);
  } else if (a > t) {
    note_ = new InfoBanner(icons::wallet,
                           translate(QStringLiteral("extraPaymentToCustomer")) + colonAfterLabel() + formatMoney(a - t),
                           c.primary, form_);
  } else if (a < t && !debt) {
    note_ = new InfoBanner(icons::info, translate(QStringLiteral("amountLessThanTotal")), c.warning, form_);
  }
  if (note_) noteSlot_->addWidget(note_);

  for (AppButton* b : methods_) {
    const bool chosen = b->property("method").toString() == cart.paymentMethod;
    b->setBackground(chosen ? c.success : QColor(Qt::transparent));
    b->setBorderColor(chosen ? c.success : withOpacity(c.outline, 0.7));
    b->setTextColor(chosen ? c.onPrimary : c.onSurface);
  }
  remainingCard_->setVisible(debt);
  // Never below 0: 300 paid of 500 leaves 200, and 700 paid of 500 leaves 0, with the extra shown
  // in the note.
  const qint64 rest = a < t ? t - a : 0;
  remaining_->setText(formatMoney(rest));
  styleLabel(remaining_, FontSize::headlineSmall, QFont::Black, rest < 1 ? c.primary : c.error);
  const bool may = canSell();
  sell_->setEnabled(may);
  sellPrint_->setEnabled(may);
  // Building the receipt preview is skipped while the panel is not visible; applyWidth() fills it
  // when there is room.
  if (side_->isVisible()) refreshSide();
}

// Empties the side panel and builds it anew: the account box if a customer is linked, then a
// preview of the receipt as the sale stands now.
void CheckoutScreen::refreshSide() {
  // takeAt() hands over the layout item but not its widget, so the two are released separately;
  // the stretch at the end has no widget. Hiding first keeps old contents from showing until
  // deleteLater() takes effect.
  while (QLayoutItem* item = sideLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const SaleCart& cart = env_.carts->activeCart();
  // No account or receipt preview of a total past 64 bits: the form says it is too large.
  if (!total()) return;
  const qint64 t = *total();
  const qint64 a = amount();
  QWidget* box = sideLayout_->parentWidget();
  if (hasCustomer()) {
    const QString name = linked_ ? linked_->name : customerName_->text().trimmed();
    // The effect on the account is the unpaid part: 500 with 300 paid adds 200 to the debt, while
    // 700 paid gives -200 and lowers it.
    sideLayout_->addWidget(new CustomerAccountBox(name, balance_, t - a, box));
  }
  sideLayout_->addWidget(
      makeLabel(translate(QStringLiteral("receiptPreview")), FontSize::emphasis, QFont::ExtraBold, {}, box));
  ReceiptViewData d;
  if (env_.storeInfo) d.storeInfo = env_.storeInfo();
  const QString currency = d.storeInfo.currencySymbol;
  d.formatAmount = [currency](qint64 v) { return formatReceiptAmount(v, currency); };
  d.formatNumber = [](qint64 v) { return formatPlainNumber(v); };
  // The hook receives the store details and formatters and returns the data to use from then on.
  // The sale's own values are filled in after it, so they win over anything it sets for the same
  // fields.
  if (env_.completePreview) d = env_.completePreview(d);
  d.createdAt = appClock().nowLocal().toString(Qt::ISODate);
  const SessionState s = env_.currentSession();
  if (s.localUser && !s.localUser->username.isEmpty()) d.sellerName = s.localUser->username;
  // The receipt carries the name as typed, while the account box above prefers the stored name of
  // the linked account.
  const QString customer = customerName_->text().trimmed();
  if (!customer.isEmpty()) d.customerName = customer;
  // Taken after the hook, so the payment label comes from the receipt texts it may have supplied.
  d.paymentLabel = d.texts.paymentLabel(cart.paymentMethod);
  for (const auto& l : cart.lines) {
    ReceiptSaleLine line;
    line.name = l.name;
    line.quantity = l.quantity;
    line.price = l.price;
    d.lines << line;
  }
  d.total = t;
  d.received = a;
  auto* receipt = new ReceiptView(d, false, QImage(), 300, true, box);
  receipt->setObjectName(QStringLiteral("checkout-receipt-preview"));
  sideLayout_->addWidget(receipt, 0, Qt::AlignHCenter);
  sideLayout_->addStretch(1);
}

}  // namespace pos
