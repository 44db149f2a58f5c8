/*
 * Turns a stored Transaction into what the till prints, shares or asks about after a sale.
 * receiptSaleOf and receiptStoreInfoOf flatten optional fields into plain values, with an empty
 * text where nothing is stored. suggestedReceiptChoice names the choice that ReceiptChoiceDialog
 * can then fill and focus, and buildReceiptShareText writes a sale as plain lines. The dialog
 * prints nothing itself: it records the tile that was clicked and closes, leaving the answer in
 * choice().
 */
#include "sales/screens/till_printing.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "documents/document_build_service.h"
#include "printing/screens/receipt_view.h"
#include "sales/number_texts.h"
#include "shell/format/checked_money.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

// Amounts, prices and quantities are copied as stored, sign included, and a transaction without a
// product list gives a receipt without lines.
ReceiptSale receiptSaleOf(const Transaction& t) {
  ReceiptSale s;
  s.id = t.id;
  s.kind = t.kind;
  s.saleType = saleTypeName(t.saleType);
  s.receiptNumber = t.receiptNumber.value_or(QString());
  s.createdAt = t.createdAt.value_or(QString());
  // A name is trimmed first, and both an empty one and "-" count as missing. The actor " - " with
  // the creator "Till 2" gives "Till 2"; "-" in both gives an empty seller.
  const QString actor = t.actor ? t.actor->userName.value_or(QString()).trimmed() : QString();
  const QString creator = t.createdBy ? t.createdBy->name.value_or(QString()).trimmed() : QString();
  s.sellerName = !actor.isEmpty() && actor != QLatin1String("-") ? actor
                 : creator != QLatin1String("-")                 ? creator
                                                                 : QString();
  s.customerName = t.customerName.value_or(QString()).trimmed();
  s.description = t.description.value_or(QString());
  s.paymentMethod = t.paymentMethod;
  for (const auto& l : t.orderedProducts.value_or(QList<OrderedProduct>())) {
    ReceiptSaleLine line;
    line.name = l.name;
    line.quantity = l.quantity;
    line.price = l.price;
    line.saleUnit = saleUnitName(l.saleUnit);
    line.packSize = l.packSize;
    s.lines.append(line);
  }
  s.totalAmount = t.totalAmount;
  s.receivedAmount = t.receivedAmount;
  s.sourceReceiptNumber = t.sourceReceiptNumber.value_or(QString());
  s.customerId = t.customerId;
  return s;
}

ReceiptStoreInfo receiptStoreInfoOf(const std::optional<User>& profile) {
  const DocumentStoreInfo d = buildDocumentStoreInfo(profile);
  ReceiptStoreInfo r;
  r.name = d.name;
  r.activity = d.activity.value_or(QString());
  r.slogan = d.slogan.value_or(QString());
  r.address = d.address.value_or(QString());
  // The mobile number stands in only when no phone is stored at all; a stored but empty phone
  // still wins.
  r.phone = d.phone.value_or(d.mobile.value_or(QString()));
  r.logo = d.logo.value_or(QByteArray());
  r.receiptFooter = d.receiptFooter.value_or(QString());
  r.currencySymbol = profile ? profile->currencySymbol.value_or(QString()) : QString();
  return r;
}

ReceiptChoice suggestedReceiptChoice(const Transaction& t) {
  // Counts lines, not pieces: five lines stay thermal and six go to A4, while a line of 20 pieces
  // counts once.
  return t.orderedProducts.value_or(QList<OrderedProduct>()).size() > 5 ? ReceiptChoice::a4 : ReceiptChoice::thermal;
}

// Writes head, date, customer, payment, number, product lines and totals from top to bottom and
// ends with a line break. An empty customer is left out, but a blank seller is replaced by the
// cash register's label.
QString buildReceiptShareText(const Transaction& t, const QString& sellerName) {
  const auto tr = [](const char* key) { return translate(QString::fromLatin1(key)); };
  QStringList lines;
  lines << (sellerName.trimmed().isEmpty() ? tr("cashRegister") : sellerName.trimmed());
  lines << tr("saleReceipt");
  const QString created = t.createdAt.value_or(QString()).trimmed();
  QString when = QStringLiteral("-");
  if (!created.isEmpty()) {
    // Taken as written: no conversion to local time.
    QDateTime at = QDateTime::fromString(created, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(created, Qt::ISODate);
    // A date that neither format reads is shown as it was stored, and "-" remains only when there
    // is none.
    when = at.isValid() ? at.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : created;
  }
  lines << tr("date") + colonAfterLabel() + when;
  lines << QString(30, QLatin1Char('-'));
  const QString customer = t.customerName.value_or(QString()).trimmed();
  if (!customer.isEmpty()) lines << tr("customer") + colonAfterLabel() + customer;
  // Only cash and debt are told apart; all other values, an empty one included, read as bank.
  const QString method = t.paymentMethod == QLatin1String("cash")   ? tr("cash")
                         : t.paymentMethod == QLatin1String("debt") ? tr("debt")
                                                                    : tr("bank");
  lines << tr("payment") + colonAfterLabel() + method;
  lines << tr("transactionNumber") + colonAfterLabel() + QLatin1Char('#') + transactionDisplayNumber(t);
  lines << QString();
  for (const auto& l : t.orderedProducts.value_or(QList<OrderedProduct>()))
    lines << l.name + QStringLiteral(" | ") + QString::number(l.quantity) + QStringLiteral(" x ") +
                 formatMoney(l.price) + QStringLiteral(" | ") + moneyOrTooLarge(checkedProduct(l.quantity, l.price));
  lines << QString();
  lines << tr("total") + colonAfterLabel() + formatMoney(t.totalAmount);
  lines << tr("paid") + colonAfterLabel() + formatMoney(t.receivedAmount);
  // A total of 1000 with 700 paid adds a remaining line of 300, with 1200 paid an extra line of
  // 200, and with 1000 neither.
  if (t.totalAmount - t.receivedAmount > 0)
    lines << tr("remaining") + colonAfterLabel() + formatMoney(t.totalAmount - t.receivedAmount);
  else if (t.receivedAmount - t.totalAmount > 0)
    lines << tr("extraPaymentAdded") + colonAfterLabel() + formatMoney(t.receivedAmount - t.totalAmount);
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

ReceiptChoiceDialog::ReceiptChoiceDialog(const ReceiptViewData& receipt, ReceiptChoice suggested,
                                         std::function<void(QWidget&)> share, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(translate(QStringLiteral("receiptPreview")));
  setModal(true);
  setMaximumWidth(440);
  // Leaves 48 px of the parent window's height free but never goes below 240: a window 700 high
  // allows 652, one 200 high still 240. The scroll area takes the stretch, so a long receipt
  // scrolls while head and buttons stay in view.
  if (parent && parent->window()) setMaximumHeight(std::max(240, parent->window()->height() - 48));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  auto* head = new QHBoxLayout();
  head->setContentsMargins(16, 12, 8, 8);
  head->addWidget(makeLabel(translate(QStringLiteral("receiptPreview")), FontSize::title, QFont::ExtraBold, {}, this),
                  1);
  auto* close = iconButton(icons::close, translate(QStringLiteral("close")), activeTheme().scheme.onSurfaceVariant,
                           metrics::kIconMedium, this);
  close->setObjectName(QStringLiteral("receipt-choice-close"));
  head->addWidget(close);
  v->addLayout(head);
  v->addWidget(makeDivider(this));

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* holder = new QWidget(scroll);
  auto* hl = new QVBoxLayout(holder);
  hl->setContentsMargins(16, 16, 16, 16);
  auto* view = new ReceiptView(receipt, /*showBarcode=*/true, QImage(), 300, /*showShadow=*/true, holder);
  view->setObjectName(QStringLiteral("receipt-choice-preview"));
  hl->addWidget(view, 0, Qt::AlignHCenter);
  scroll->setWidget(holder);
  // Lets the holder grow with the viewport, which is what centres the 300 wide receipt in it.
  scroll->setWidgetResizable(true);
  v->addWidget(scroll, 1);
  v->addWidget(makeDivider(this));

  auto* actions = new QVBoxLayout();
  actions->setContentsMargins(12, 12, 12, 12);
  actions->setSpacing(8);
  auto* tiles = new QHBoxLayout();
  tiles->setSpacing(8);
  // Captures by reference, which holds only because it is called inside this constructor.
  const auto tile = [&](ReceiptChoice which, const char* key, char16_t glyph, const char* name) {
    AppButton* b = which == suggested ? new AppButton(translate(QString::fromLatin1(key)), this)
                                      : AppButton::outlined(translate(QString::fromLatin1(key)), this);
    b->setLeadingGlyph(glyph);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("selected", which == suggested);
    b->setMinimumHeight(pixels(ButtonSize::large));
    // The handler runs after the constructor has ended, so it copies which. choice_ is set before
    // accept(), so that it is in place when the dialog reports its result.
    connect(b, &QAbstractButton::clicked, this, [this, which] {
      choice_ = which;
      accept();
    });
    tiles->addWidget(b, 1);
    return b;
  };
  AppButton* thermal = tile(ReceiptChoice::thermal, "receiptSmall", icons::receipt, "receipt-choice-thermal");
  AppButton* a4 = tile(ReceiptChoice::a4, "receiptA4", icons::document, "receipt-choice-a4");
  actions->addLayout(tiles);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* shareButton = AppButton::outlined(translate(QStringLiteral("share")), this);
  shareButton->setLeadingGlyph(icons::share);
  shareButton->setObjectName(QStringLiteral("receipt-choice-share"));
  // Without a share function the button is hidden and Cancel has the row to itself.
  shareButton->setVisible(bool(share));
  auto* cancel = AppButton::outlined(translate(QStringLiteral("cancel")), this);
  cancel->setObjectName(QStringLiteral("receipt-choice-cancel"));
  row->addWidget(shareButton, 1);
  row->addWidget(cancel, 1);
  actions->addLayout(row);
  v->addLayout(actions);

  // Keeps its own copy of the function, since the parameter is gone by the time of a click. The
  // view belongs to the dialog, as the button does.
  connect(shareButton, &QAbstractButton::clicked, this, [view, share] {
    if (share) share(*view);
  });
  // Leaves choice_ unset, as the close button does, so the caller can tell that nothing was
  // picked.
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  (suggested == ReceiptChoice::a4 ? a4 : thermal)->setFocus();
}

}  // namespace pos
