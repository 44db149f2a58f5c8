/*
 * Lets the user choose a product's barcode, the number of labels and whether the price is printed,
 * then prints them. The chosen barcode lives in selected_, which select() changes together with
 * the caption, the chips and the Print button. The number of copies is kept as the field's text
 * alone: the buttons write it through setCount() and currentCount() parses it again at each read.
 * printProductLabels() turns away a product without a barcode, opens the dialog, reads request()
 * after it was accepted and passes the values to printBarcodeLabels(), whose answer ends in a
 * snack bar or an error dialog.
 */
#include "documents/screens/print_labels_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {}  // namespace

// Trimming both barcodes here makes a blank one count as missing in the isEmpty() tests below.
PrintLabelsDialog::PrintLabelsDialog(const QString& productName, qint64 price, qint64 stock, const QString& barcode,
                                     const QString& barcode2, QWidget* parent)
    : QDialog(parent), barcode_(barcode.trimmed()), barcode2_(barcode2.trimmed()), stock_(stock) {
  // The price plays no part in the dialog; printProductLabels() hands it to the print call itself.
  Q_UNUSED(price);
  setWindowTitle(translate("printLabels"));
  setFixedWidth(380);
  auto* outer = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("\U0001F5A8 ") + translate("printLabels"), this);
  QFont tf = title->font();
  tf.setBold(true);
  tf.setPointSizeF(tf.pointSizeF() + 2);
  title->setFont(tf);
  outer->addWidget(title);

  // Only the middle part scrolls: the title and the action row go into the outer layout and stay
  // in view.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMinimumHeight(380);
  auto* body = new QWidget(scroll);
  auto* col = new QVBoxLayout(body);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  auto* productCard = new QFrame(body);
  productCard->setStyleSheet(
      QStringLiteral("QFrame{background:%1;border-radius:8px;}").arg(activeTheme().scheme.surfaceContainerHigh.name()));
  auto* pl = new QVBoxLayout(productCard);
  auto* name = new QLabel(productName.trimmed().isEmpty() ? QStringLiteral("-") : productName.trimmed(), productCard);
  QFont nf = name->font();
  nf.setBold(true);
  name->setFont(nf);
  name->setWordWrap(true);
  // The name wraps onto two lines at most; the height limit cuts off the rest of a longer one.
  name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
  barcodeText_ = new QLabel(productCard);
  QFont bf = barcodeText_->font();
  bf.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  barcodeText_->setFont(bf);
  pl->addWidget(name);
  pl->addWidget(barcodeText_);
  col->addWidget(productCard);

  // With fewer than two barcodes there is nothing to choose, and chip1_ and chip2_ stay null;
  // select() tests them for that.
  if (!barcode_.isEmpty() && !barcode2_.isEmpty()) {
    col->addWidget(new QLabel(translate("labelBarcodeChoice"), body));
    auto* chips = new QHBoxLayout();
    chip1_ = new QPushButton(barcode_, body);
    chip2_ = new QPushButton(barcode2_, body);
    for (QPushButton* c : {chip1_, chip2_}) {
      c->setCheckable(true);
      chips->addWidget(c);
    }
    chips->addStretch();
    col->addLayout(chips);
    // A click toggles a checkable button by itself, so clicking the chosen chip would switch it
    // off; select() sets both states again and keeps it on.
    connect(chip1_, &QPushButton::clicked, this, [this] { select(barcode_); });
    connect(chip2_, &QPushButton::clicked, this, [this] { select(barcode2_); });
  }

  col->addWidget(new QLabel(translate("labelCopies"), body));
  auto* counter = new QHBoxLayout();
  minus_ = new QPushButton(QStringLiteral("\u2212"), body);
  copies_ = new QLineEdit(QStringLiteral("1"), body);
  copies_->setFixedWidth(84);
  copies_->setAlignment(Qt::AlignCenter);
  copies_->setMaxLength(3);
  // Anything from 0 to 999 can be typed, more than the range of labels allows; the text becomes a
  // count in labelCopiesFromText().
  copies_->setValidator(new QIntValidator(0, 999, copies_));
  plus_ = new QPushButton(QStringLiteral("+"), body);
  // As wide as the style's padding needs to show the sign (a fixed 36 cut it off).
  for (QPushButton* b : {minus_, plus_}) b->setFixedWidth(qMax(b->sizeHint().width(), b->sizeHint().height()));
  counter->addWidget(minus_);
  counter->addWidget(copies_);
  counter->addWidget(plus_);
  counter->addStretch();
  col->addLayout(counter);
  // Without stock there is no such button, and asStockButton() returns null.
  if (stock_ > 0) {
    // On its own line: beside the counter a French or Arabic text does not
    // fit the dialog's width and was cut ("Selon la quantité en st…").
    asStock_ = new QPushButton(translate("copiesAsStock"), body);
    asStock_->setFlat(true);
    asStock_->setMinimumWidth(asStock_->sizeHint().width());
    col->addWidget(asStock_, 0, Qt::AlignLeading);
    // The smaller value is taken in 64 bits before the cast, so a stock too large for an int gives
    // kMaxLabelCopies and not a wrapped number.
    connect(asStock_, &QPushButton::clicked, this,
            [this] { setCount(int(std::min<qint64>(stock_, kMaxLabelCopies))); });
  }
  if (asStock_) {
    asStock_->setStyleSheet(QStringLiteral("text-decoration:underline;"));
    setTone(asStock_, QStringLiteral("primary"));
  }
  // Both steps start from what the field holds now, typed or set, and rely on setCount() to clamp
  // the result.
  connect(minus_, &QPushButton::clicked, this, [this] { setCount(currentCount() - 1); });
  connect(plus_, &QPushButton::clicked, this, [this] { setCount(currentCount() + 1); });

  showPrice_ = new QCheckBox(translate("showPriceOnLabel"), body);
  showPrice_->setChecked(true);
  col->addWidget(showPrice_);
  col->addStretch();

  auto* actions = new QHBoxLayout();
  actions->addStretch();
  auto* cancel = new QPushButton(translate("cancel"), this);
  print_ = new QPushButton(QStringLiteral("\U0001F5A8 ") + translate("print"), this);
  print_->setDefault(true);
  actions->addWidget(cancel);
  actions->addWidget(print_);
  outer->addLayout(actions);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(print_, &QPushButton::clicked, this, [this] {
    if (!selected_.isEmpty()) accept();
  });
  // Enter in the field does not come through the Print button, whose disabled state would stop it,
  // so the barcode is tested here too.
  connect(copies_, &QLineEdit::returnPressed, this, [this] {
    if (!selected_.isEmpty()) accept();
  });

  // Must come last: select() writes to barcodeText_ and print_, which have to exist by then. The
  // first barcode is preferred, the second taken when the first is blank.
  select(!barcode_.isEmpty() ? barcode_ : barcode2_);
}

void PrintLabelsDialog::select(const QString& barcode) {
  selected_ = barcode;
  barcodeText_->setText(barcode);
  if (chip1_) chip1_->setChecked(barcode == barcode_);
  // When both barcodes are the same text only the first chip is marked, so two chips are not shown
  // as chosen together.
  if (chip2_) chip2_->setChecked(barcode == barcode2_ && barcode != barcode_);
  print_->setEnabled(!selected_.isEmpty());
}

int PrintLabelsDialog::currentCount() const { return labelCopiesFromText(copies_->text()); }

void PrintLabelsDialog::setCount(int n) {
  copies_->setText(QString::number(clampLabelCopies(n)));
  copies_->setCursorPosition(int(copies_->text().size()));
}

LabelPrintRequest PrintLabelsDialog::request() const { return {selected_, currentCount(), showPrice_->isChecked()}; }

// The call returns while the dialog is still open. prefs is captured by reference and must
// therefore outlive the dialog; sink and the product name are captured as copies.
void printProductLabels(QWidget* screen, const PreferencesStore& prefs, const LabelSink& sink,
                        const QString& productName, qint64 price, qint64 stock, const QString& barcode,
                        const QString& barcode2) {
  if (barcode.trimmed().isEmpty() && barcode2.trimmed().isEmpty()) {
    showErrorSnackBar(translate("productHasNoBarcode"));
    return;
  }
  // Becomes null when the screen is destroyed, which can happen while the dialog is open or the
  // labels are printing.
  QPointer<QWidget> guard(screen);
  auto* dialog = new PrintLabelsDialog(productName, price, stock, barcode.trimmed(), barcode2.trimmed(), screen);
  openDialog(dialog, dialog, [&prefs, sink, dialog, guard, productName, price](int result) {
    if (result != QDialog::Accepted || !guard) return;
    const LabelPrintRequest request = dialog->request();
    printBarcodeLabels(prefs, sink, request.barcode, request.copies, productName, price, request.showPrice,
                       [guard](Result<Unit> r) {
                         // Tested a second time because the screen may have gone between the print
                         // call and its answer.
                         if (!guard) return;
                         if (r.isSuccess()) {
                           showInfoSnackBar(translate("labelsPrinted"));
                         } else {
                           showErrorDialog(r.error().message);
                         }
                       });
  });
}

}  // namespace pos
