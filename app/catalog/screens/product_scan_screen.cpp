/*
 * Builds the camera page for scanning products and the sheet shown when a scanned code already
 * belongs to one. Codes flow from the barcode source to the controller, whose answer either opens
 * the sheet or closes the page with the unknown code as its result. Pressing a button of the sheet
 * clears the controller's last code, so the same product can be scanned again. Without a source or
 * camera the page still opens, with a message and its camera buttons disabled.
 */
#include "catalog/screens/product_scan_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "catalog/product_repository.h"
#include "catalog/screens/catalog_texts.h"
#include "catalog/screens/product_stock_badge.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// The landscape aiming frame over the camera view; it only marks where to aim.
class ScanFrame : public QWidget {
 public:
  // Clicks pass through the frame to whatever lies below it.
  explicit ScanFrame(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At most 300 by 180, less on a small stage: 320 by 240 gives 256 by 120, centred by the next
    // line.
    const QSizeF box(std::min(300.0, width() * 0.8), std::min(180.0, height() * 0.5));
    const QRectF r(width() / 2.0 - box.width() / 2, height() / 2.0 - box.height() / 2, box.width(), box.height());
    p.setPen(QPen(activeTheme().scheme.primary, 3));
    p.drawRoundedRect(r, 16, 16);
  }
};

QWidget* infoTile(char16_t g, const QString& label, const QString& value, QWidget* parent) {
  const ColorScheme& c = activeTheme().scheme;
  auto* box = new QFrame(parent);
  box->setProperty("role", QStringLiteral("card"));
  auto* h = new QHBoxLayout(box);
  h->addWidget(iconLabel(g, 22, c.primary, box));
  auto* v = new QVBoxLayout;
  v->addWidget(roleLabel(label, QStringLiteral("muted"), box));
  auto* val = makeLabel(value, FontSize::emphasis, QFont::Bold, QColor(), box);
  // Both tiles name this label alike; the caller names the box itself, so a value is found through
  // its tile.
  val->setObjectName(QStringLiteral("value"));
  val->setWordWrap(true);
  v->addWidget(val);
  h->addLayout(v, 1);
  return box;
}

}  // namespace

ProductExistsSheet::ProductExistsSheet(const Product& product, QWidget* parent) : QDialog(parent) {
  const ColorScheme& c = activeTheme().scheme;
  setModal(true);
  setMinimumWidth(380);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(22, 20, 22, 20);
  v->setSpacing(12);
  auto* icon = iconLabel(icons::inventory, 36, c.primary, this);
  v->addWidget(icon, 0, Qt::AlignHCenter);
  auto* title = makeLabel(translate("productAlreadyExists"), FontSize::title, QFont::Bold, QColor(), this);
  title->setAlignment(Qt::AlignCenter);
  v->addWidget(title);
  auto* name = makeLabel(product.name, FontSize::emphasis, QFont::Bold, QColor(), this);
  name->setObjectName(QStringLiteral("name"));
  name->setAlignment(Qt::AlignCenter);
  name->setWordWrap(true);
  v->addWidget(name);
  auto* tiles = new QHBoxLayout;
  auto* price = infoTile(icons::sell, translate("price"), QString::number(product.price), this);
  price->setObjectName(QStringLiteral("priceTile"));
  auto* stock = infoTile(icons::inventory, translate("stock"), QString::number(product.stock), this);
  stock->setObjectName(QStringLiteral("stockTile"));
  tiles->addWidget(price, 1);
  tiles->addWidget(stock, 1);
  v->addLayout(tiles);
  auto* buttons = new QHBoxLayout;
  close_ = outlinedButton(translate("close"), 0, ButtonSize::compact, this);
  edit_ = filledButton(translate("editProduct"), icons::edit, ButtonSize::compact, this);
  buttons->addWidget(close_, 1);
  buttons->addWidget(edit_, 1);
  v->addLayout(buttons);
  connect(close_, &QPushButton::clicked, this, [this] {
    // Set before accept(), because accept() emits finished and the handler in showSheet reads the
    // choice there.
    choice_ = Choice::close;
    accept();
  });
  connect(edit_, &QPushButton::clicked, this, [this] {
    choice_ = Choice::edit;
    accept();
  });
}

ProductScanScreen::ProductScanScreen(CatalogScreenEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("scanPage"));
  // A QWidget subclass does not paint a style sheet background by itself without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#scanPage{background:%1;} QWidget#scanPage QLabel{color:white;}")
                    .arg(cssColor(fixedColors::cameraPage)));
  // source_ stays null when the host gives no factory, so each later use tests it first.
  source_ = env_.barcodeSources ? env_.barcodeSources() : nullptr;
  std::shared_ptr<ProductRepositoryImpl> repo = env_.products;
  // The finder holds its own share of the repository, which therefore lives at least as long as
  // the finder.
  BarcodeFinder find = [repo](const QString& owner, const QString& code) { return repo->findByBarcode(owner, code); };
  CatalogScreenEnv* e = &env_;
  // The owner is asked for at each lookup, not fixed when the page opens.
  controller_ = std::make_unique<ProductScanController>(find, [e] { return e->ownerId(); });

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(12, 10, 12, 12);
  auto* bar = pageTitleRow(
      page, translate("scanBarcode"),
      [this] {
        // An invalid QVariant means closed without a result, as opposed to the code string that
        // unknownCode passes.
        if (env_.close) env_.close(QVariant());
      },
      this);
  auto* flash = iconButton(icons::flash, translate("flash"), activeTheme().scheme.primary, metrics::kIconMedium, this,
                           IconButtonShape::round);
  flash->setObjectName(QStringLiteral("flash"));
  auto* camera = iconButton(icons::flipCamera, translate("camera"), activeTheme().scheme.primary, metrics::kIconMedium,
                            this, IconButtonShape::round);
  camera->setObjectName(QStringLiteral("camera"));
  bar->addWidget(flash);
  bar->addWidget(camera);

  auto* stage = new QWidget(this);
  auto* stack = new QStackedLayout(stage);
  // StackAll keeps the layers visible together; the default mode would show just one of them.
  stack->setStackingMode(QStackedLayout::StackAll);
  QWidget* preview = source_ ? source_->takePreview() : nullptr;
  if (preview) {
    preview->setParent(stage);
    stack->addWidget(preview);
  }
  auto* overlay = new QWidget(stage);
  auto* ov = new QVBoxLayout(overlay);
  if (!cameraAvailable()) {
    noCamera_ = makeLabel(translate("noCameraFound"), FontSize::subtitle, QFont::Bold, QColor(), overlay);
    noCamera_->setObjectName(QStringLiteral("noCamera"));
    noCamera_->setAlignment(Qt::AlignCenter);
    noCamera_->setWordWrap(true);
    // With this stretch and the one below, the message sits mid-height; with a camera the single
    // stretch just pushes the caption to the bottom.
    ov->addStretch(1);
    ov->addWidget(noCamera_);
  }
  ov->addStretch(1);
  auto* caption = makeLabel(translate("searchOrScanProduct"), FontSize::emphasis, QFont::Bold, QColor(), overlay);
  caption->setAlignment(Qt::AlignCenter);
  caption->setStyleSheet(QStringLiteral("background:rgba(0,0,0,150);border-radius:10px;padding:10px 16px;"));
  ov->addWidget(caption, 0, Qt::AlignHCenter);
  stack->addWidget(new ScanFrame(stage));
  stack->addWidget(overlay);
  // QStackedLayout lowers a widget added after the first, so without this the overlay would lie
  // under the preview.
  overlay->raise();
  page->addWidget(stage, 1);

  flash->setEnabled(cameraAvailable());
  camera->setEnabled(cameraAvailable());
  if (source_) {
    connect(flash, &QPushButton::clicked, source_.get(), &BarcodeSource::toggleTorch);
    connect(camera, &QPushButton::clicked, source_.get(), &BarcodeSource::switchCamera);
    connect(source_.get(), &BarcodeSource::detected, controller_.get(), &ProductScanController::onDetect);
    // An unavailable source stays connected but is not started.
    if (source_->available()) source_->start();
  }
  connect(controller_.get(), &ProductScanController::productFound, this, &ProductScanScreen::showSheet);
  connect(controller_.get(), &ProductScanController::unknownCode, this, [this](const QString& code) {
    if (env_.close) env_.close(code);
  });
}

ProductScanScreen::~ProductScanScreen() {
  // Stops the source even if it was never started, so detection does not go on after the page is
  // gone.
  if (source_) source_->stop();
}

void ProductScanScreen::showSheet(const Product& product) {
  // Detection goes on while a sheet is open, so a different code can bring another product; its
  // sheet then replaces the old one.
  if (sheet_) sheet_->deleteLater();
  sheet_ = new ProductExistsSheet(product, this);
  // The editor would only refuse a seller who may not change the catalogue.
  if (!env_.hasPermission(LocalPermission::manageProducts)) sheet_->editButton()->hide();
  QPointer<ProductScanScreen> self(this);
  // The id is copied because the handler runs later, when the product reference may no longer be
  // valid.
  const std::optional<qint64> id = product.id;
  connect(sheet_, &QDialog::finished, this, [self, id] {
    if (!self || !self->sheet_) return;
    const ProductExistsSheet::Choice choice = self->sheet_->choice();
    // The sheet is still emitting finished here, so it is deleted later rather than at once, and
    // its choice is read beforehand.
    self->sheet_->deleteLater();
    self->sheet_ = nullptr;
    // Dismissed without a button: the last code is kept, so a product still in front of the camera
    // does not reopen the sheet straight away.
    if (choice == ProductExistsSheet::Choice::none) return;
    self->controller_->clearLastCode();
    // Product 42 opens /products/product-edit/42; a product without an id opens nothing.
    if (choice == ProductExistsSheet::Choice::edit && id && self->env_.push)
      self->env_.push(QStringLiteral("/products/product-edit/%1").arg(*id));
  });
  // open() returns at once, unlike exec(), so the outcome arrives through the finished handler
  // above.
  sheet_->open();
}

}  // namespace pos
