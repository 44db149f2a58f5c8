/*
 * Renders a stored sale or return in two forms, a paper-like card and plain text for sharing, both
 * in the same order: store, date, number, customer, payment, lines, totals. A return is recognised
 * by its kind; it shows a refund mode in place of the payment method, its total with the sign
 * turned, and no paid or balance line. The card reads the transaction once, in its constructor,
 * and does not follow later changes.
 */
#include "sales/screens/transaction_receipt_view.h"

#include <qrencode.h>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "data/platform/clock.h"
#include "printing/receipt_view_data.h"
#include "sales/number_texts.h"
#include "shell/format/checked_money.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// Not taken from the theme, like the fixed paper colour behind them, so the text stays readable
// when the theme changes.
const QColor kInk(0x1A, 0x1A, 0x1A);
const QColor kGrey(0x75, 0x75, 0x75);

bool isReturnOf(const Transaction& t) { return t.kind == QLatin1String("return"); }

// A transaction without a stored time shows the present moment, in the clock's local time.
QString listDateTime(const Transaction& t) {
  if (t.createdAt) return formatListDateTime(*t.createdAt);
  return appClock().nowLocal().toString(QStringLiteral("dd/MM/yy • HH:mm"));
}

QLabel* inkLabel(const QString& text, int size, int weight, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPixelSize(size);
  f.setWeight(QFont::Weight(weight));
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  l->setWordWrap(true);
  return l;
}

class DashedRule : public QWidget {
 public:
  explicit DashedRule(QWidget* parent) : QWidget(parent) { setFixedHeight(9); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QPen pen(fixedColors::paperRule);
    pen.setWidth(1);
    p.setPen(pen);
    // A dash starts every 8 px and the last is cut at the edge: at a width of 10 they run from 0
    // to 4 and from 8 to 10. The height of 9 puts y = 4 on the middle row.
    for (int x = 0; x < width(); x += 8) p.drawLine(x, 4, qMin(x + 4, width()), 4);
  }
};

class QrView : public QWidget {
 public:
  QrView(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) { setFixedSize(96, 96); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter p(this);
    // Scaling without smoothing keeps the module edges hard, which helps a scanner tell dark from
    // light.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(rect(), image_);
  }

 private:
  QImage image_;
};

}  // namespace

QString paymentMethodLabel(const QString& method) {
  // Only these three are used as translation keys; another value is shown as stored.
  if (method == QLatin1String("cash") || method == QLatin1String("bank") || method == QLatin1String("debt"))
    return translate(method);
  return method;
}

QString refundModeLabel(const Transaction& returned) {
  // The received amount tells the two apart: anything other than 0, negative too, reads as cash,
  // and 0 as a refund to the account.
  return translate(returned.receivedAmount != 0 ? QStringLiteral("saleRefundCash")
                                                : QStringLiteral("saleRefundAccount"));
}

QImage qrCodeImage(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // Version 0 lets the library take the smallest code that fits, and the last argument keeps upper
  // and lower case distinct. The call returns null when it cannot encode the text; the result is
  // then a null image, which QrView leaves blank.
  QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (!code) return {};
  // Two light modules on each side: a code 21 modules wide gives an image of 25 by 25 pixels, one
  // per module.
  const int quiet = 2;
  const int size = code->width + 2 * quiet;
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // The library keeps the dark or light flag in the lowest bit; the other bits describe the
      // module's role.
      if (code->data[y * code->width + x] & 1) image.setPixel(x + quiet, y + quiet, kInk.rgb());
    }
  }
  QRcode_free(code);
  return image;
}

QString buildShareableReceiptText(const Transaction& t, const QString& storeName) {
  const bool isReturn = isReturnOf(t);
  QStringList lines;
  lines << storeName << listDateTime(t);
  lines << translate(isReturn ? QStringLiteral("saleReturnReceipt") : QStringLiteral("receipt")) +
               QStringLiteral(" #") + transactionDisplayNumber(t);
  if (isReturn)
    lines << translate(QStringLiteral("saleReturnFrom")) + QLatin1Char(' ') +
                 t.sourceReceiptNumber.value_or(QStringLiteral("-"));
  const QString customer = t.customerName.value_or(QString()).trimmed();
  if (!customer.isEmpty()) lines << translate(QStringLiteral("customer")) + colonAfterLabel() + customer;
  if (isReturn)
    lines << translate(QStringLiteral("saleRefundMode")) + colonAfterLabel() + refundModeLabel(t);
  else
    lines << translate(QStringLiteral("paymentMethod")) + colonAfterLabel() + paymentMethodLabel(t.paymentMethod);
  lines << QString(20, QLatin1Char('-'));
  for (const auto& l : t.orderedProducts.value_or(QList<OrderedProduct>())) {
    // The sign is dropped for the shown quantity and for the product alike: -2 at a price of 150
    // reads as 2 with a line total of 300.
    const qint64 q = l.quantity < 0 ? -l.quantity : l.quantity;
    lines << l.name + QStringLiteral("\n  ") + QString::number(q) + QStringLiteral(" × ") + formatMoney(l.price) +
                 QStringLiteral(" = ") + moneyOrTooLarge(checkedProduct(l.price, q));
  }
  lines << QString(20, QLatin1Char('-'));
  if (isReturn) {
    // Negated for display: a stored -450 reads as 450.
    lines << translate(QStringLiteral("saleReturnTotal")) + colonAfterLabel() + formatMoney(-t.totalAmount);
  } else {
    lines << translate(QStringLiteral("total")) + colonAfterLabel() + formatMoney(t.totalAmount);
    lines << translate(QStringLiteral("paid")) + colonAfterLabel() + formatMoney(t.receivedAmount);
    // With 1000 due and 700 paid, 300 remain; with 1200 paid, 200 are extra; a balance of 0 adds
    // no line.
    const qint64 balance = t.totalAmount - t.receivedAmount;
    if (balance > 0)
      lines << translate(QStringLiteral("remaining")) + colonAfterLabel() + formatMoney(balance);
    else if (balance < 0)
      lines << translate(QStringLiteral("extraPayment")) + colonAfterLabel() + formatMoney(-balance);
  }
  return lines.join(QLatin1Char('\n'));
}

TransactionReceiptView::TransactionReceiptView(const Transaction& t, const QString& storeName, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("TransactionReceiptView"));
  setMaximumWidth(340);
  setMinimumWidth(260);
  setStyleSheet(QStringLiteral("#TransactionReceiptView { background: %1; border-radius: 14px; border: 1px solid %2; }")
                    .arg(cssColor(fixedColors::paper), cssColor(fixedColors::paperEdge)));
  const bool isReturn = isReturnOf(t);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(18, 16, 18, 14);
  v->setSpacing(4);
  auto centred = [&](QLabel* l) {
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
  };
  centred(inkLabel(storeName, 17, 800, kInk, this));
  centred(inkLabel(listDateTime(t), 12, 400, kGrey, this));
  const QString title = translate(isReturn ? QStringLiteral("saleReturnReceipt") : QStringLiteral("receipt")) +
                        QLatin1Char(' ') + isolatedLeftToRight(QLatin1Char('#') + transactionDisplayNumber(t));
  centred(isReturn ? inkLabel(title, 14, 800, kInk, this) : inkLabel(title, 12, 400, kGrey, this));
  if (isReturn)
    centred(inkLabel(translate(QStringLiteral("saleReturnFrom")) + QLatin1Char(' ') +
                         t.sourceReceiptNumber.value_or(QStringLiteral("-")),
                     12, 400, kGrey, this));
  auto row = [&](const QString& label, const QString& value, int size = 13, int weight = 400) {
    auto* h = new QHBoxLayout();
    auto* l = inkLabel(label, 13, 400, kInk, this);
    auto* r = inkLabel(value, size, weight, kInk, this);
    // Undoes the wrapping that inkLabel turns on, since an amount should stay on one line; the
    // label takes the stretch and wraps instead.
    r->setWordWrap(false);
    r->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    h->addWidget(l, 1);
    h->addWidget(r);
    v->addLayout(h);
  };
  const QString customer = t.customerName.value_or(QString()).trimmed();
  if (!customer.isEmpty()) row(translate(QStringLiteral("customer")), customer);
  if (isReturn)
    row(translate(QStringLiteral("saleRefundMode")), refundModeLabel(t));
  else
    row(translate(QStringLiteral("paymentMethod")), paymentMethodLabel(t.paymentMethod));
  v->addWidget(new DashedRule(this));
  for (const auto& l : t.orderedProducts.value_or(QList<OrderedProduct>())) {
    // Same rule as in buildShareableReceiptText; change both together, or card and shared text
    // disagree.
    const qint64 q = l.quantity < 0 ? -l.quantity : l.quantity;
    v->addWidget(inkLabel(l.name, 13, 700, kInk, this));
    row(QString::number(q) + QStringLiteral(" × ") + formatMoney(l.price), moneyOrTooLarge(checkedProduct(l.price, q)));
  }
  v->addWidget(new DashedRule(this));
  if (isReturn) {
    row(translate(QStringLiteral("saleReturnTotal")), formatMoney(-t.totalAmount), 15, 800);
  } else {
    row(translate(QStringLiteral("total")), formatMoney(t.totalAmount), 15, 800);
    row(translate(QStringLiteral("paid")), formatMoney(t.receivedAmount));
    const qint64 balance = t.totalAmount - t.receivedAmount;
    if (balance > 0)
      row(translate(QStringLiteral("remaining")), formatMoney(balance), 13, 800);
    else if (balance < 0)
      row(translate(QStringLiteral("extraPayment")), formatMoney(-balance));
  }
  // Holds the transaction's id in decimal digits, not the display number of the title. A failed
  // encoding leaves an empty 96 px square.
  qr_ = qrCodeImage(QString::number(t.id));
  auto* qr = new QrView(qr_, this);
  v->addSpacing(6);
  v->addWidget(qr, 0, Qt::AlignHCenter);
  centred(inkLabel(translate(QStringLiteral("thankYou")), 12, 400, kGrey, this));
}

QStringList TransactionReceiptView::texts() const {
  QStringList out;
  // Reads the labels alone, so the dashed rules and the QR code leave no trace in the result.
  for (QLabel* l : findChildren<QLabel*>()) out << l->text();
  return out;
}

}  // namespace pos
