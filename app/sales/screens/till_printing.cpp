#include "sales/screens/till_printing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "documents/document_build_service.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"

namespace pos {

ReceiptSale receiptSaleOf(const Transaction& t) {
  ReceiptSale s;
  s.id = t.id;
  s.kind = t.kind;
  s.saleType = saleTypeName(t.saleType);
  s.receiptNumber = t.receiptNumber.value_or(QString());
  s.createdAt = t.createdAt.value_or(QString());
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
  r.phone = d.phone.value_or(d.mobile.value_or(QString()));
  r.logo = d.logo.value_or(QByteArray());
  r.receiptFooter = d.receiptFooter.value_or(QString());
  r.currencySymbol = profile ? profile->currencySymbol.value_or(QString()) : QString();
  return r;
}

ReceiptChoiceDialog::ReceiptChoiceDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(translate(QStringLiteral("print")));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 20, 20, 16);
  v->setSpacing(12);
  auto* title = new QLabel(translate(QStringLiteral("print")), this);
  QFont f = title->font();
  f.setBold(true);
  f.setPixelSize(17);
  title->setFont(f);
  v->addWidget(title);
  auto* row = new QHBoxLayout();
  auto* thermal = new AppButton(translate(QStringLiteral("receiptSmall")), this);
  thermal->setLeadingGlyph(icons::receipt);
  thermal->setObjectName(QStringLiteral("receipt-choice-thermal"));
  auto* a4 = AppButton::outlined(translate(QStringLiteral("receiptA4")), this);
  a4->setLeadingGlyph(icons::receiptLong);
  a4->setObjectName(QStringLiteral("receipt-choice-a4"));
  row->addWidget(thermal);
  row->addWidget(a4);
  v->addLayout(row);
  auto* cancel = AppButton::outlined(translate(QStringLiteral("cancel")), this);
  v->addWidget(cancel);
  connect(thermal, &QAbstractButton::clicked, this, [this] {
    choice_ = ReceiptChoice::thermal;
    accept();
  });
  connect(a4, &QAbstractButton::clicked, this, [this] {
    choice_ = ReceiptChoice::a4;
    accept();
  });
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  thermal->setFocus();
}

}  // namespace pos
