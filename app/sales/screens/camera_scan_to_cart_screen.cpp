/*
 * Shows a camera view that puts scanned products straight into the active cart. A detected code
 * passes a repeat check, is looked up for the store account, and ends either in the cart through
 * the shared sale flow or in a sheet offering to create the product. One busy flag covers the path
 * from lookup to the answer of the stock question, and codes detected meanwhile are dropped. The
 * card over the preview shows the last product and how many were counted here, which may differ
 * from the quantity on its cart line.
 */
#include "sales/screens/camera_scan_to_cart_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalog/screens/barcode_source.h"
#include "catalog/screens/catalog_texts.h"
#include "sales/sale_carts_controller.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

ScanNotFoundSheet::ScanNotFoundSheet(const QString& code, QWidget* parent) : QDialog(parent) {
  setModal(true);
  setWindowTitle(translate(QStringLiteral("productNotFound")));
  const ColorScheme& c = activeTheme().scheme;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 20, 24, 16);
  v->setSpacing(10);
  v->addWidget(iconLabel(icons::warning, 40, c.error, this), 0, Qt::AlignHCenter);
  auto* title =
      makeLabel(translate(QStringLiteral("productNotFound")), FontSize::titleSmall, QFont::ExtraBold, {}, this);
  title->setAlignment(Qt::AlignCenter);
  v->addWidget(title);
  auto* text = makeLabel(translate(QStringLiteral("noProductWithBarcode")) + QLatin1Char('\n') + code, FontSize::body,
                         QFont::Normal, {}, this);
  text->setAlignment(Qt::AlignCenter);
  v->addWidget(text);
  auto* row = new QHBoxLayout();
  cancelButton_ = outlinedButton(translate(QStringLiteral("cancel")), 0, ButtonSize::regular, this);
  addButton_ = filledButton(translate(QStringLiteral("addProduct")), icons::add, ButtonSize::regular, this);
  row->addWidget(cancelButton_);
  row->addWidget(addButton_);
  v->addLayout(row);
  connect(cancelButton_, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(addButton_, &QAbstractButton::clicked, this, [this] {
    // Set before accept(), which emits finished at once: the handler in showNotFound reads
    // addChosen() there to tell this button from Cancel.
    add_ = true;
    accept();
  });
}

CameraScanToCartScreen::CameraScanToCartScreen(TillEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("CameraScanToCartScreen"));
  // Without this the black Window colour set below would not be painted behind the children.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  pal.setColor(QPalette::WindowText, Qt::white);
  setPalette(pal);
  const ColorScheme& c = activeTheme().scheme;
  // source_ stays null when no factory is given, so its later uses are guarded and the screen
  // still opens, with a text in place of the preview.
  if (env_.barcodeSources) source_ = env_.barcodeSources();

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* bar = tillBackBar(env_, Qt::white, this);
  bar->addWidget(
      makeLabel(translate(QStringLiteral("scanBarcode")), FontSize::titleMedium, QFont::ExtraBold, Qt::white, this), 1);
  auto* flash = iconButton(icons::flash, translate(QStringLiteral("flash")), Qt::white, 22, this);
  auto* camera = iconButton(icons::flipCamera, translate(QStringLiteral("camera")), Qt::white, 22, this);
  connect(flash, &QToolButton::clicked, this, [this] {
    if (source_) source_->toggleTorch();
  });
  connect(camera, &QToolButton::clicked, this, [this] {
    if (source_) source_->switchCamera();
  });
  bar->addWidget(flash);
  bar->addWidget(camera);
  v->addLayout(bar);

  view_ = new QWidget(this);
  auto* stack = new QStackedLayout(view_);
  // StackAll keeps both layers visible, where the default mode would show only the current one;
  // the overlay must end up above the preview.
  stack->setStackingMode(QStackedLayout::StackAll);
  QWidget* preview = source_ ? source_->takePreview() : nullptr;
  // No preview widget has two cases: an available source gets an empty label, while a missing or
  // unavailable one gets the "noCameraFound" text.
  if (!preview) {
    preview =
        makeLabel(source_ && source_->available() ? QString() : catalogText(QStringLiteral("noCameraFound")),
                  FontSize::emphasis, QFont::DemiBold, withOpacity(Qt::white, 0.73), view_);  // on the dark camera view
    static_cast<QLabel*>(preview)->setAlignment(Qt::AlignCenter);
  }
  preview->setParent(view_);
  auto* overlay = new QWidget(view_);
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  auto* ov = new QVBoxLayout(overlay);
  ov->setContentsMargins(16, 16, 16, 16);
  auto* hint = makeLabel(translate(QStringLiteral("searchOrScanProduct")), FontSize::emphasis, QFont::ExtraBold,
                         Qt::white, overlay);
  hint->setAlignment(Qt::AlignCenter);
  hint->setStyleSheet(
      QStringLiteral("color: white; background: rgba(0,0,0,150); border-radius: 10px; padding: 8px 14px;"));
  ov->addWidget(hint, 0, Qt::AlignHCenter | Qt::AlignTop);
  ov->addStretch(1);

  card_ = new QFrame(overlay);
  // The style sheet below selects by this name, so the background and radius stay on the card and
  // do not cascade to the labels and buttons inside it.
  card_->setObjectName(QStringLiteral("ScanProductCard"));
  card_->setStyleSheet(
      QStringLiteral("#ScanProductCard { background: %1; border-radius: 14px; }").arg(c.surface.name()));
  card_->setMaximumWidth(520);
  auto* cv = new QVBoxLayout(card_);
  cv->setContentsMargins(14, 12, 14, 12);
  auto* top = new QHBoxLayout();
  top->addWidget(iconLabel(icons::checkCircle, 22, c.success, card_));
  name_ = makeLabel({}, FontSize::emphasis, QFont::ExtraBold, {}, card_);
  top->addWidget(name_, 1);
  cv->addLayout(top);
  price_ = makeLabel({}, FontSize::small, QFont::Medium, c.onSurfaceVariant, card_);
  cv->addWidget(price_);
  auto* qrow = new QHBoxLayout();
  qrow->addWidget(makeLabel(translate(QStringLiteral("quantity")), FontSize::small, QFont::DemiBold, {}, card_), 1);
  minus_ = iconButton(icons::remove, {}, c.primary, 20, card_);
  minus_->setObjectName(QStringLiteral("scan-minus"));
  quantity_ = makeLabel({}, FontSize::subtitle, QFont::ExtraBold, {}, card_);
  plus_ = iconButton(icons::add, {}, c.primary, 20, card_);
  plus_->setObjectName(QStringLiteral("scan-plus"));
  qrow->addWidget(minus_);
  qrow->addWidget(quantity_);
  qrow->addWidget(plus_);
  cv->addLayout(qrow);
  ov->addWidget(card_, 0, Qt::AlignHCenter);
  added_ = makeLabel({}, FontSize::small, QFont::Bold, Qt::white, overlay);
  added_->setAlignment(Qt::AlignCenter);
  ov->addWidget(added_);
  auto* confirm = filledButton(
      translate(QStringLiteral("confirm")) + QStringLiteral(" — ") + translate(QStringLiteral("cashRegister")),
      icons::checkCircle, ButtonSize::regular, overlay);
  confirm->setObjectName(QStringLiteral("scan-confirm"));
  confirm->setMinimumHeight(52);
  ov->addWidget(confirm);
  stack->addWidget(overlay);
  stack->addWidget(preview);
  overlay->raise();
  v->addWidget(view_, 1);

  connect(minus_, &QToolButton::clicked, this, [this] { changeQuantity(-1); });
  connect(plus_, &QToolButton::clicked, this, [this] { changeQuantity(1); });
  // Only leaves the screen: scans and quantity steps have already changed the cart, so there is
  // nothing left to commit.
  connect(confirm, &QAbstractButton::clicked, this, [this] {
    if (env_.pop) env_.pop();
  });
  if (source_) {
    // Connected before start(), so that a code detected right away already has its receiver.
    connect(source_.get(), &BarcodeSource::detected, this, &CameraScanToCartScreen::onDetect);
    source_->start();
  }
  // Sets the opening state: no product yet, so the card is hidden, both step buttons are disabled
  // and the added count shows 0.
  refresh();
}

CameraScanToCartScreen::~CameraScanToCartScreen() {
  if (source_) source_->stop();
}

// Made on first use and then kept in ui_, so the stock questions of scans and of the plus button
// go through the same object. The environment's factory wins over the default TillFlowUi.
SaleFlowUi& CameraScanToCartScreen::ui() {
  if (!ui_) ui_ = env_.makeUi ? env_.makeUi(this) : std::unique_ptr<SaleFlowUi>(new TillFlowUi(env_, this));
  return *ui_;
}

void CameraScanToCartScreen::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // The frame only shows where to aim.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor primary = activeTheme().scheme.primary;
  const QRect area = view_->geometry();
  const QRectF frame(area.center().x() - 150, area.center().y() - 90, 300, 180);
  // Widest first, with pens of 12, 8 and 4 pixels: the translucent strokes overlap, so the glow
  // grows denser towards the frame line, which is drawn last and solid.
  for (int i = 3; i >= 1; --i) {
    QPen glow(withOpacity(primary, 0.12));
    glow.setWidth(i * 4);
    p.setPen(glow);
    p.drawRoundedRect(frame, 14, 14);
  }
  QPen pen(primary);
  pen.setWidth(3);
  p.setPen(pen);
  p.drawRoundedRect(frame, 14, 14);
}

void CameraScanToCartScreen::onDetect(const QStringList& codes) {
  if (busy_) return;
  const QString code = firstDetectedCode(codes);
  if (code.isEmpty()) return;
  // A camera reports the same code again while the item stays in view, so a repeat of the last
  // code is ignored. Codes A, A, B, A are processed as A, B, A: a second piece of the same product
  // needs the plus button or another code in between.
  if (lastCode_ && *lastCode_ == code) return;
  lastCode_ = code;
  processCode(code);
}

void CameraScanToCartScreen::processCode(const QString& code) {
  if (busy_) return;
  const SalesServices& services = env_.carts->services();
  const auto owner = services.storeAccountId();
  if (!owner || (!services.findByBarcode && !services.findByBarcodeLater)) return;
  // Every way out from here has to clear busy_, or onDetect would drop all later codes: addFound
  // does it for a failed lookup or no match, showAdded for the rest.
  busy_ = true;
  if (services.findByBarcodeLater) {
    // Read off the UI thread; the detections meanwhile are dropped, as during a question.
    services.findByBarcodeLater(this, *owner, code,
                                [this, code](Result<std::optional<Product>> found) { addFound(code, found); });
    return;
  }
  // Guards against the screen being destroyed during the lookup; addFound must not run on it then.
  QPointer<CameraScanToCartScreen> self(this);
  const auto found = services.findByBarcode(*owner, code);
  if (self) addFound(code, found);
}

void CameraScanToCartScreen::addFound(const QString& code, const Result<std::optional<Product>>& found) {
  if (found.isFailure()) {
    busy_ = false;
    return;
  }
  // The lookup succeeded but holds no product, which unlike a failure is worth telling the user.
  if (!found.data()) {
    busy_ = false;
    showNotFound(code);
    return;
  }
  const Product product = *found.data();
  QPointer<CameraScanToCartScreen> self(this);
  // Busy until the stock question (if any) is answered: detections go on meanwhile.
  addProductUnitToCart(ui(), *env_.carts, product, false, [self, product](bool added) {
    if (self) self->showAdded(product, added);
  });
}

// Ends a scan. lastQuantity_ counts the current product's run and addedCount_ all pieces: scanning
// A, A, B gives runs of 1, 2, 1 and a total of 3. A refused product is still shown, with 0 if it
// differs from the last one and with its run unchanged if it is the same.
void CameraScanToCartScreen::showAdded(const Product& product, bool added) {
  const bool same = lastProduct_ && lastProduct_->id == product.id;
  if (added) {
    if (env_.playScanSound) env_.playScanSound();
    lastQuantity_ = same ? lastQuantity_ + 1 : 1;
    lastProduct_ = product;
    ++addedCount_;
  } else {
    if (!same) lastQuantity_ = 0;
    lastProduct_ = product;
  }
  busy_ = false;
  refresh();
}

// Moves two quantities by the same step: the count shown here and the cart line's own. If the line
// held 5 before two scans made it 7, minus gives 1 here and 6 on the line. Neither may reach 0, so
// this never removes a line.
void CameraScanToCartScreen::changeQuantity(int step) {
  if (!lastProduct_ || !lastProduct_->id) return;
  const qint64 next = lastQuantity_ + step;
  if (next <= 0) return;
  const SaleCart& cart = env_.carts->activeCart();
  int position = -1;
  for (int i = 0; i < cart.lines.size(); ++i) {
    if (cart.lines[i].productId == *lastProduct_->id) {
      position = i;
      break;
    }
  }
  if (position < 0) return;
  const qint64 lineQuantity = cart.lines[position].quantity + step;
  if (lineQuantity <= 0) return;
  QPointer<CameraScanToCartScreen> self(this);
  const qint64 productId = *lastProduct_->id;
  // May run after a stock question, so it holds the screen weakly and the product by id, and does
  // nothing if the answer is no, the screen is gone or another product has become the last one.
  auto apply = [self, productId, lineQuantity, next, step](bool ok) {
    if (!self || !ok || !self->lastProduct_ || self->lastProduct_->id != productId) return;
    // The line is found again: the cart may have changed while a question was open.
    const SaleCart& now = self->env_.carts->activeCart();
    for (int i = 0; i < now.lines.size(); ++i) {
      if (now.lines[i].productId != productId) continue;
      self->env_.carts->setLineQuantityAt(i, lineQuantity);
      self->lastQuantity_ = next;
      self->addedCount_ += step;
      self->refresh();
      return;
    }
  };
  // Only an increase needs the stock check, which is given the line's whole new quantity rather
  // than the step; a decrease is applied at once.
  if (step > 0)
    checkStockForCart(ui(), *env_.carts, productId, lastProduct_->name, lineQuantity, lastProduct_->stock, apply);
  else
    apply(true);
}

void CameraScanToCartScreen::showNotFound(const QString& code) {
  auto* sheet = new ScanNotFoundSheet(code, window());
  // deleteLater waits for the event loop, so the sheet is still alive when the next handler of the
  // same signal reads its choice.
  connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
  connect(sheet, &QDialog::finished, this, [this, sheet, code] {
    if (!sheet->addChosen()) {
      // Forgetting the code lets the same barcode be tried again; otherwise onDetect would ignore
      // it until another one was read.
      lastCode_.reset();
      return;
    }
    const auto push = env_.push;
    // The page is opened shortly after the sheet has finished, not from within its signal. With
    // this screen as the timer's context, nothing is pushed if it is destroyed first.
    QTimer::singleShot(100, this, [push, code] {
      if (push) push(productCreateLocation(code));
    });
  });
  if (env_.runDialog)
    env_.runDialog(sheet);
  else
    sheet->open();
}

void CameraScanToCartScreen::refresh() {
  card_->setVisible(lastProduct_.has_value());
  if (lastProduct_) {
    name_->setText(name_->fontMetrics().elidedText(lastProduct_->name, Qt::ElideRight, 420));
    price_->setText(translate(QStringLiteral("price")) + colonAfterLabel() + QString::number(lastProduct_->price));
  }
  quantity_->setText(QString::number(lastQuantity_));
  // Matches changeQuantity, which refuses to go below 1. At 0, after a refused new product, plus
  // is disabled too, since no piece was counted that it could add to.
  minus_->setEnabled(lastQuantity_ >= 2);
  plus_->setEnabled(lastQuantity_ >= 1);
  added_->setText(translate(QStringLiteral("productsAdded")) + colonAfterLabel() + QString::number(addedCount_));
}

}  // namespace pos
