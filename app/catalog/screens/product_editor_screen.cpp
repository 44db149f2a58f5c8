/*
 * Builds the form that creates a product or edits an existing one, and keeps its widgets in step
 * with the ProductFormNotifier that holds the values. Whether productId_ is set decides captions,
 * buttons and the save path. Typing marks the form dirty and goes to a notifier setter; the
 * notifier's changed signal then leads to refreshFromState(), which derives warnings, captions and
 * enabled buttons. Filling a field from code does not raise textEdited, so such code passes the
 * value to the notifier itself. Dialogs, printing and navigation are optional hooks in env_, and
 * the screen may be gone when one returns, hence the QPointer checks.
 */
#include "catalog/screens/product_editor_screen.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalog/category_list_notifier.h"
#include "catalog/product_form_notifier.h"
#include "catalog/product_units.h"
#include "catalog/screens/catalog_texts.h"
#include "catalog/screens/product_image_view.h"
#include "catalog/screens/product_list_notifier.h"
#include "catalog/screens/product_stock_badge.h"
#include "data/app_exception.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/computed_text.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// An absent number gives an empty field while a stored 0 shows "0", so the two stay distinct on
// screen.
QString num(const std::optional<qint64>& v) { return v ? QString::number(*v) : QString(); }

// Each key is stored untranslated as item data beside its translated caption, so findData() and
// the values handed to the form do not depend on the display language.
QComboBox* unitBox(const QStringList& keys, QWidget* parent) {
  auto* box = new QComboBox(parent);
  for (const QString& k : keys) box->addItem(translate(k), k);
  box->setMinimumHeight(36);
  return box;
}

// The layout makes the field a child of the returned wrapper, so callers place the wrapper in
// their own layout and not the field.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  v->addWidget(makeLabel(label, FontSize::small, QFont::Bold, QColor(), w));
  v->addWidget(field);
  return w;
}

// The label reads its text as rich text because the icon glyph needs its own font; fill it through
// setWarning(), which escapes the message.
QLabel* warningLine(QWidget* parent) {
  const QColor orange = activeTheme().scheme.warning;
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::RichText);
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color:%1;font-weight:700;").arg(orange.name()));
  l->hide();
  return l;
}

// Empty text means there is nothing to warn about: the label is hidden, so callers can pass the
// outcome of a check without branching.
void setWarning(QLabel* label, const QString& text) {
  if (text.isEmpty()) {
    label->hide();
    label->clear();
    return;
  }
  // The message is escaped since the label parses markup; a "<" in a translation or unit name
  // would otherwise be taken for a tag.
  label->setText(QStringLiteral("<span style=\"font-family:'Material Icons';\">&#xe002;</span> ") +
                 text.toHtmlEscaped());
  // text() now returns markup with the icon in it, so the bare message is kept as a property.
  label->setProperty("plainText", text);
  label->show();
}

}  // namespace

// Reads the route's "id" parameter. "12" gives 12, while a missing id or "12a" fails the
// conversion and throws; zero and negative numbers pass through.
qint64 ProductEditorScreen::productIdOf(const RouteContext& ctx) {
  bool ok = false;
  const qint64 id = ctx.params.value(QStringLiteral("id")).toLongLong(&ok);
  if (!ok) throw MessageException(QStringLiteral("Required productId is not provided!"));
  return id;
}

// The order matters: form_ is created first because the handlers use it, then the widgets, then
// the signal connections, and loading comes last. The save controls stay hidden until loadForm()
// succeeds.
ProductEditorScreen::ProductEditorScreen(CatalogScreenEnv env, std::optional<qint64> productId,
                                         std::optional<QString> openingBarcode, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), productId_(productId), openingBarcode_(std::move(openingBarcode)) {
  setObjectName(QStringLiteral("page"));
  ProductFormDeps deps;
  deps.repository = env_.products;
  // The env parameter has been moved from, so the callback goes through the member, whose address
  // stays the same while the screen lives.
  CatalogScreenEnv* e = &env_;
  deps.ownerId = [e] { return e->ownerId(); };
  deps.images = env_.images;
  ProductListNotifier* list = env_.productList;
  // The product list is optional; the null test sits inside the callback so that the notifier can
  // be given one in either case.
  deps.refreshList = [list] {
    if (list) list->refresh();
  };
  deps.refreshDependents = env_.refreshProductDependents;
  form_ = std::make_unique<ProductFormNotifier>(deps);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(18, 12, 18, 0);
  page->setSpacing(10);
  // The title row's callback goes through leaveEditor() rather than closing directly, so unsaved
  // input is asked about here as well.
  auto* titleRow = pageTitleRow(
      page, translate(productId_ ? "editProduct" : "createProduct"), [this] { leaveEditor(); }, this);
  saveTop_ =
      filledButton(translate(productId_ ? "updateProduct" : "addProduct"), icons::check, ButtonSize::compact, this);
  saveTop_->setObjectName(QStringLiteral("saveTop"));
  saveTop_->hide();
  connect(saveTop_, &QPushButton::clicked, this, [this] { save(); });
  titleRow->addWidget(saveTop_);

  stack_ = new QStackedWidget(this);
  waitView_ = pleaseWaitView(stack_);
  errorHolder_ = new QWidget(stack_);
  // The holder owns this layout; loadForm() puts the error view into it and empties it again on a
  // later failure.
  new QVBoxLayout(errorHolder_);
  stack_->addWidget(waitView_);
  stack_->addWidget(errorHolder_);
  // Has to run before the page layout is completed, because it creates the bottomBar_ added below
  // the stack.
  buildForm();
  page->addWidget(stack_, 1);
  page->addWidget(bottomBar_);
  bottomBar_->hide();

  // Connected only after buildForm(), since refreshFromState() uses most widgets without checking
  // that they exist.
  connect(form_.get(), &ProductFormNotifier::changed, this, &ProductEditorScreen::refreshFromState);
  // The cloud had the code generated here: the field takes the next free one.
  connect(form_.get(), &ProductFormNotifier::barcodeReplaced, this, [this](const QString& code) {
    barcode_->setText(code);
    if (env_.info) env_.info(translate("barcodeCreated") + QLatin1Char(' ') + code);
  });
  if (env_.categoryList)
    connect(env_.categoryList, &CategoryListNotifier::changed, this, &ProductEditorScreen::refreshCategories);
  // Loading waits for the event loop, after the constructor has returned. Until then the stack
  // shows waitView_, the first page added to it.
  QTimer::singleShot(0, this, [this] { loadForm(); });
}

// Makes loadForm() return at once should it be reached while the screen is being torn down.
ProductEditorScreen::~ProductEditorScreen() { closing_ = true; }

// Lays the two cards out in a box that stops growing at 1180 pixels; on wider screens the spacers
// on both sides take up the rest and keep it centred.
void ProductEditorScreen::buildForm() {
  formScroll_ = new QScrollArea(stack_);
  formScroll_->setWidgetResizable(true);
  formScroll_->setFrameShape(QFrame::NoFrame);
  formScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(0, 0, 0, 12);
  auto* formBox = new QWidget(holder);
  formBox->setMaximumWidth(1180);
  centre->addStretch(0);
  centre->addWidget(formBox, 1);
  centre->addStretch(0);
  cards_ = new QBoxLayout(QBoxLayout::LeftToRight, formBox);
  cards_->setContentsMargins(0, 0, 0, 0);
  cards_->setSpacing(14);

  // The factors 5 and 6 apply along the layout's direction. Side by side in 1114 pixels, the 14
  // pixel gap leaves 1100, split into 500 and 600 if the cards' minimum sizes allow it.
  cards_->addWidget(buildIdentityCard(formBox), 5);
  cards_->addWidget(buildPricesCard(formBox), 6);
  // The holder was created without a parent; the scroll area takes ownership of it here.
  formScroll_->setWidget(holder);
  stack_->addWidget(formScroll_);

  buildBottomBar();
}

// Builds the card with picture, name, category and barcodes. The handlers pass what the user
// enters to form_ and leave validity and button states to refreshFromState().
SectionCard* ProductEditorScreen::buildIdentityCard(QWidget* formBox) {
  const ColorScheme& c = activeTheme().scheme;
  auto* identity = new SectionCard({}, formBox);
  identity->setObjectName(QStringLiteral("identityCard"));
  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  auto* tileCol = new QVBoxLayout;
  image_ = new ProductImageView(env_.images, QString(), false, ImageFit::cover, false, 44, identity);
  image_->setFixedSize(120, 120);
  image_->setCursor(Qt::PointingHandCursor);
  image_->setObjectName(QStringLiteral("imageTile"));
  connect(image_, &ProductImageView::clicked, this, &ProductEditorScreen::pickImage);
  auto* cam = iconButton(icons::camera, translate("pickImage"), activeTheme().scheme.primary, 16, image_,
                         IconButtonShape::round);
  // The camera button is a child of the tile and placed by hand, 2 pixels from the right and
  // bottom edges: at a width of 30 its left edge is at 120 - 30 - 2 = 88.
  cam->move(120 - cam->width() - 2, 120 - cam->height() - 2);
  cam->setStyleSheet(cam->styleSheet() + QStringLiteral("QToolButton{background:%1;}").arg(c.surface.name()));
  connect(cam, &QPushButton::clicked, this, &ProductEditorScreen::pickImage);
  tileCol->addWidget(image_);
  removeImage_ = textButton(translate("removeImage"), c.error, identity);
  removeImage_->hide();
  // refreshFromState() decides whether this button shows but does not touch the tile, so the
  // picture is emptied here too.
  connect(removeImage_, &QPushButton::clicked, this, [this] {
    markFormDirty();
    form_->clearImage();
    image_->setImageText(QString());
  });
  tileCol->addWidget(removeImage_);
  tileCol->addStretch(1);
  top->addLayout(tileCol);
  auto* nameCol = new QVBoxLayout;
  name_ = new AppTextField(translate("name") + QStringLiteral(" *"), translate("productNameHint"),
                           AppTextFieldType::general, identity);
  connect(name_->edit(), &QLineEdit::textEdited, this, [this](const QString& s) {
    markFormDirty();
    form_->setName(s);
  });
  nameCol->addWidget(name_);
  auto* catRow = new QHBoxLayout;
  category_ = new QComboBox(identity);
  category_->setMinimumHeight(36);
  // activated is raised by a user's choice only, so refreshCategories() can rebuild the box
  // without marking the form dirty or overwriting the chosen category.
  connect(category_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    markFormDirty();
    const QVariant v = category_->itemData(i);
    // The "no category" row carries no data, so its invalid value becomes nullopt and not category
    // 0.
    form_->setCategory(v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt);
  });
  catRow->addWidget(labelled(translate("category"), category_, identity), 1);
  auto* addCat = iconButton(icons::add, translate("addCategory"), activeTheme().scheme.primary, metrics::kIconMedium,
                            identity, IconButtonShape::round);
  addCat->setObjectName(QStringLiteral("addCategory"));
  connect(addCat, &QPushButton::clicked, this, &ProductEditorScreen::addCategory);
  catRow->addWidget(addCat, 0, Qt::AlignBottom);
  nameCol->addLayout(catRow);
  top->addLayout(nameCol, 1);
  identity->body()->addLayout(top);

  barcode_ = AppTextField::digits(translate("barcode"), translate("productBarcodeHint"), identity);
  generate_ = filledButton(QString(), icons::autoAwesome, ButtonSize::compact, identity);
  generate_->setObjectName(QStringLiteral("generateBarcode"));
  generate_->setToolTip(translate("generateBarcode"));
  generate_->setFixedSize(56, 38);
  connect(generate_, &QPushButton::clicked, this, &ProductEditorScreen::generateBarcode);
  barcode_->setTrailing(generate_);
  auto* scan1 = roundIconButton(icons::qrScanner, translate("scanBarcode"), identity);
  scan1->setObjectName(QStringLiteral("scanBarcode"));
  // The flag tells scanInto() which of the form's two barcode setters receives the code.
  connect(scan1, &QPushButton::clicked, this, [this] { scanInto(barcode_, false); });
  barcode_->setTrailing(scan1);
  connect(barcode_->edit(), &QLineEdit::textEdited, this, [this](const QString& s) {
    markFormDirty();
    form_->setBarcode(s);
  });
  identity->addRow(barcode_);
  barcode2_ = AppTextField::digits(translate("secondBarcode"), translate("secondBarcodeHint"), identity);
  auto* scan2 = roundIconButton(icons::qrScanner, translate("scanBarcode"), identity);
  connect(scan2, &QPushButton::clicked, this, [this] { scanInto(barcode2_, true); });
  barcode2_->setTrailing(scan2);
  connect(barcode2_->edit(), &QLineEdit::textEdited, this, [this](const QString& s) {
    markFormDirty();
    form_->setBarcode2(s);
  });
  identity->addRow(barcode2_);
  savePrint_ = outlinedButton(translate(productId_ ? "printBarcode" : "saveAndPrint"),
                              productId_ ? icons::print : icons::save, ButtonSize::compact, identity);
  savePrint_->setObjectName(QStringLiteral("saveAndPrint"));
  // A new product has to be created before its labels are printed, so it takes the save() path. An
  // existing one prints straight away from what the form holds now, including edits not yet saved;
  // a missing price or stock is passed as 0.
  connect(savePrint_, &QPushButton::clicked, this, [this] {
    if (!productId_) {
      save(false, true);
      return;
    }
    const auto& s = form_->state();
    if (env_.printLabels)
      env_.printLabels(barcode_->text().trimmed(), barcode2_->text().trimmed(), name_->text().trimmed(),
                       s.price.value_or(0), s.stock.value_or(0));
  });
  identity->addRow(savePrint_);
  identity->body()->addStretch(1);

  return identity;
}

// Builds a two-column grid with fixed row numbers. The warning lines own rows 1 and 5 across both
// columns and stay hidden until refreshFromState() gives them text.
SectionCard* ProductEditorScreen::buildPricesCard(QWidget* formBox) {
  auto* prices = new SectionCard({}, formBox);
  prices->setObjectName(QStringLiteral("pricesCard"));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(12);
  purchase_ =
      new AppTextField(translate("purchaseCost"), translate("purchasePriceHint"), AppTextFieldType::currency, prices);
  price_ = new AppTextField(translate("price") + QStringLiteral(" *"), translate("sellingPriceHint"),
                            AppTextFieldType::currency, prices);
  grid->addWidget(purchase_, 0, 0);
  grid->addWidget(price_, 0, 1);
  belowCost_ = warningLine(prices);
  belowCost_->setObjectName(QStringLiteral("belowCostWarning"));
  grid->addWidget(belowCost_, 1, 0, 1, 2);
  retailUnit_ = unitBox(retailUnitKeys(), prices);
  wholesaleUnit_ = unitBox(wholesaleUnitKeys(), prices);
  grid->addWidget(labelled(translate("retailUnit"), retailUnit_, prices), 2, 0);
  grid->addWidget(labelled(translate("wholesaleUnit"), wholesaleUnit_, prices), 2, 1);
  quantity_ = AppTextField::digits(translate("wholesaleQuantity"), translate("wholesaleQuantityHint"), prices);
  // This field and the two further price fields below start without a caption; refreshFromState()
  // adds one that names the chosen unit.
  semi_ = new AppTextField(QString(), translate("semiWholesalePriceHint"), AppTextFieldType::currency, prices);
  grid->addWidget(quantity_, 3, 0);
  grid->addWidget(semi_, 3, 1);
  wholesale_ = new AppTextField(QString(), translate("wholesalePriceHint"), AppTextFieldType::currency, prices);
  packPrice_ = new AppTextField(QString(), translate("wholesalePackPriceHint"), AppTextFieldType::currency, prices);
  grid->addWidget(wholesale_, 4, 0);
  grid->addWidget(packPrice_, 4, 1);
  levelWarning_ = warningLine(prices);
  levelWarning_->setObjectName(QStringLiteral("levelWarning"));
  grid->addWidget(levelWarning_, 5, 0, 1, 2);
  // Stock is display only on this form: no handler writes it back, and showStock() is the way to
  // change what it shows.
  stock_ = new ReadOnlyValueField(translate("stock"), QStringLiteral("0"), prices);
  stock_->setToolTip(translate("productStockLocked"));
  alert_ = AppTextField::digits(translate("alertLimit"), translate("lowStockAlertHint"), prices);
  grid->addWidget(stock_, 6, 0, Qt::AlignBottom);
  grid->addWidget(alert_, 6, 1);
  grid->addWidget(roleLabel(translate("productStockLocked"), QStringLiteral("muted"), prices), 7, 0, 1, 2);
  expiry_ =
      new AppTextField(translate("expiryDate"), translate("selectExpiryDateHint"), AppTextFieldType::general, prices);
  // Dates come from the picker and are not typed, which keeps the text in the form pickExpiry()
  // writes. The event filter makes a click on the field itself open the picker.
  expiry_->setReadOnly(true);
  expiry_->edit()->setCursor(Qt::PointingHandCursor);
  expiry_->edit()->installEventFilter(this);
  clearExpiry_ = iconButton(icons::clear, translate("delete"), activeTheme().scheme.primary, metrics::kIconMedium,
                            prices, IconButtonShape::round);
  clearExpiry_->hide();
  // The text is emptied before the form is told, because refreshFromState() reads the field to
  // decide whether the clear button shows.
  connect(clearExpiry_, &QPushButton::clicked, this, [this] {
    markFormDirty();
    expiry_->setText(QString());
    form_->setExpiryDate(QString());
    clearExpiry_->hide();
  });
  expiry_->setTrailing(clearExpiry_);
  auto* pick = iconButton(icons::edit, translate("selectExpiryDateHint"), activeTheme().scheme.primary,
                          metrics::kIconMedium, prices, IconButtonShape::round);
  connect(pick, &QPushButton::clicked, this, &ProductEditorScreen::pickExpiry);
  expiry_->setTrailing(pick);
  grid->addWidget(expiry_, 8, 0);
  description_ = new QPlainTextEdit(prices);
  description_->setPlaceholderText(translate("descriptionHint"));
  // Room for six lines of the current font plus 16 pixels: a line spacing of 17 gives 6 * 17 + 16
  // = 118.
  description_->setFixedHeight(6 * description_->fontMetrics().lineSpacing() + 16);
  grid->addWidget(labelled(translate("description"), description_, prices), 9, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  prices->body()->addLayout(grid);
  prices->body()->addStretch(1);

  // Left until the end because it connects to fields created throughout this method.
  connectPriceFields();
  return prices;
}

// Wires the price card's inputs to the form. The line edits use textEdited, which only typing
// raises, so the unit price and the pack price can rewrite each other without starting a loop.
void ProductEditorScreen::connectPriceFields() {
  connect(purchase_->edit(), &QLineEdit::textEdited, this, [this](const QString& s) {
    markFormDirty();
    form_->setPurchasePrice(s);
  });
  connect(price_->edit(), &QLineEdit::textEdited, this, [this](const QString& s) {
    markFormDirty();
    form_->setPrice(s);
  });
  connect(semi_->edit(), &QLineEdit::textEdited, this, [this](const QString& s) {
    markFormDirty();
    form_->setSemiWholesalePrice(s);
  });
  // The form takes the new unit price first, because packPriceText() works from the form's state.
  connect(wholesale_->edit(), &QLineEdit::textEdited, this, [this](const QString& s) {
    markFormDirty();
    form_->setWholesalePrice(s);
    setComputedText(packPrice_, packPriceText(form_->state()));
  });
  // A changed quantity keeps the unit price and recomputes the pack price from it.
  connect(quantity_->edit(), &QLineEdit::textEdited, this, [this](const QString& s) {
    markFormDirty();
    form_->setWholesaleQuantity(s);
    setComputedText(packPrice_, packPriceText(form_->state()));
  });
  // The reverse direction: the form turns the typed pack price into a unit price, which is shown
  // in wholesale_, or empties that field when there is none. The pack field itself is left alone
  // while it is being typed in.
  connect(packPrice_->edit(), &QLineEdit::textEdited, this, [this](const QString& s) {
    markFormDirty();
    const std::optional<qint64> unit = form_->setPackPrice(s);
    setComputedText(wholesale_, unit ? QString::number(*unit) : QString());
  });
  connect(alert_->edit(), &QLineEdit::textEdited, this, [this](const QString& s) {
    markFormDirty();
    form_->setLowStockThreshold(s);
  });
  connect(alert_->edit(), &QLineEdit::returnPressed, this, [this] { save(); });
  connect(description_, &QPlainTextEdit::textChanged, this, [this] {
    // Unlike textEdited, textChanged is also raised by setPlainText() and clear(). The "filling"
    // property marks those calls so they do not count as user edits.
    if (description_->property("filling").toBool()) return;
    markFormDirty();
    form_->setDescription(description_->toPlainText());
  });
  connect(retailUnit_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    markFormDirty();
    // The key is stored before the setter runs, since refreshFromState() uses it for the captions
    // and to reselect the box entry.
    retailKey_ = retailUnit_->itemData(i).toString();
    form_->setRetailUnit(retailKey_);
  });
  connect(wholesaleUnit_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    markFormDirty();
    wholesaleKey_ = wholesaleUnit_->itemData(i).toString();
    form_->setWholesaleUnit(wholesaleKey_);
  });
}

// Some buttons exist in one mode only: delete_ when editing, saveAnother_ when creating. Code that
// touches them must check for null, as refreshFromState() does.
void ProductEditorScreen::buildBottomBar() {
  const ColorScheme& c = activeTheme().scheme;
  bottomBar_ = new QFrame(this);
  bottomBar_->setObjectName(QStringLiteral("saveBar"));
  // The object name in the selector keeps the border off the children; a plain QFrame rule would
  // also match the labels, since QLabel is a QFrame.
  bottomBar_->setStyleSheet(QStringLiteral("QFrame#saveBar{border-top:1px solid rgba(128,128,128,80);}"));
  // "Product created" stays up while the next product is typed: it must not
  // lie over the buttons that save it.
  keepClearOfMessageBar(bottomBar_);
  auto* bar = new QVBoxLayout(bottomBar_);
  bar->setContentsMargins(0, 8, 0, 10);
  missing_ = makeLabel(QString(), FontSize::small, QFont::Bold, QColor(), bottomBar_);
  missing_->setObjectName(QStringLiteral("missing"));
  missing_->setStyleSheet(QStringLiteral("color:%1;").arg(c.error.name()));
  missing_->setWordWrap(true);
  bar->addWidget(missing_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (productId_) {
    delete_ = textButton(translate("delete"), c.error, bottomBar_);
    delete_->setObjectName(QStringLiteral("delete"));
    connect(delete_, &QPushButton::clicked, this, &ProductEditorScreen::deleteProduct);
    buttons->addWidget(delete_);
  }
  cancel_ = outlinedButton(translate("cancel"), 0, ButtonSize::compact, bottomBar_);
  cancel_->setObjectName(QStringLiteral("cancel"));
  connect(cancel_, &QPushButton::clicked, this, &ProductEditorScreen::leaveEditor);
  buttons->addWidget(cancel_);
  if (!productId_) {
    saveAnother_ = outlinedButton(translate("saveAndAddAnother"), 0, ButtonSize::compact, bottomBar_);
    saveAnother_->setObjectName(QStringLiteral("saveAndAddAnother"));
    connect(saveAnother_, &QPushButton::clicked, this, [this] { save(true); });
    buttons->addWidget(saveAnother_);
  }
  bar->addLayout(buttons);
}

// Runs once after construction and again from the error view's retry. Only a successful load
// reveals the form and the save controls; a failure leaves just the error view.
void ProductEditorScreen::loadForm() {
  if (closing_) return;
  // On a retry the previous error is dropped and the wait view comes back before loading starts
  // again.
  if (loadError_) {
    loadError_.reset();
    stack_->setCurrentWidget(waitView_);
  }
  if (env_.categoryList) env_.categoryList->load();
  const Result<Unit> loaded = form_->loadProduct(productId_);
  if (loaded.isFailure()) {
    loadError_ = errorText(loaded.error());
    QLayoutItem* old;
    // takeAt() hands the layout item to the caller, who must delete it. The widget goes through
    // deleteLater() because the retry that led here may still be running inside that very view.
    while ((old = errorHolder_->layout()->takeAt(0))) {
      if (old->widget()) old->widget()->deleteLater();
      delete old;
    }
    errorHolder_->layout()->addWidget(new LoadErrorView(
        *loadError_, [this] { loadForm(); }, errorHolder_));
    stack_->setCurrentWidget(errorHolder_);
    saveTop_->hide();
    bottomBar_->hide();
    return;
  }
  fillFields();
  // Must follow fillFields(), which writes the barcode from the loaded state. The form is not
  // marked dirty, so an editor opened with a barcode can be left without a question.
  if (openingBarcode_ && !openingBarcode_->isEmpty()) {
    barcode_->setText(*openingBarcode_);
    form_->setBarcode(*openingBarcode_);
  }
  // Both keys are normalised before either setter is called, because refreshFromState() reads
  // both. Handing them back to the form keeps the boxes, the captions and the state in agreement.
  retailKey_ = normaliseRetailUnit(form_->state().retailUnit);
  wholesaleKey_ = normaliseWholesaleUnit(form_->state().wholesaleUnit);
  form_->setRetailUnit(retailKey_);
  form_->setWholesaleUnit(wholesaleKey_);
  stack_->setCurrentWidget(formScroll_);
  saveTop_->show();
  bottomBar_->show();
  refreshCategories();
  refreshFromState();
  name_->edit()->setFocus();
}

// Copies the loaded state into the widgets. The category and unit boxes are not covered here;
// loadForm() brings them up to date afterwards.
void ProductEditorScreen::fillFields() {
  const ProductFormState& s = form_->state();
  name_->setText(s.name.value_or(QString()));
  barcode_->setText(s.barcode.value_or(QString()));
  barcode2_->setText(s.barcode2.value_or(QString()));
  price_->setText(num(s.price));
  purchase_->setText(num(s.purchasePrice));
  semi_->setText(num(s.semiWholesalePrice));
  wholesale_->setText(num(s.wholesalePrice));
  // A product without a wholesale quantity shows 1, the same start value resetFieldsForNext()
  // uses.
  quantity_->setText(s.wholesaleQuantity ? QString::number(*s.wholesaleQuantity) : QStringLiteral("1"));
  setComputedText(packPrice_, packPriceText(s));
  showStock(num(s.stock));
  alert_->setText(num(s.lowStockThreshold));
  expiry_->setText(s.expiryDate.value_or(QString()));
  description_->setProperty("filling", true);
  description_->setPlainText(s.description.value_or(QString()));
  description_->setProperty("filling", false);
  image_->setImageText(s.imageUrl.value_or(QString()));
}

// The value label inside the read-only field is found by its object name; if there is none,
// nothing happens.
void ProductEditorScreen::showStock(const QString& text) {
  if (auto* value = stock_->findChild<QLabel*>(QStringLiteral("readOnlyValueText"))) value->setText(text);
}

// Empties the widgets after the form's own state has been reset. The category and unit boxes are
// not touched here, and the focus returns to the name for the next product.
void ProductEditorScreen::resetFieldsForNext() {
  for (AppTextField* f :
       {name_, barcode_, barcode2_, price_, purchase_, semi_, wholesale_, packPrice_, alert_, expiry_})
    f->setText(QString());
  quantity_->setText(QStringLiteral("1"));
  showStock(QStringLiteral("0"));
  description_->setProperty("filling", true);
  description_->clear();
  description_->setProperty("filling", false);
  image_->setImageText(QString());
  name_->edit()->setFocus();
}

// Rebuilds the box from the category list and takes the selection from the form's state, not from
// the old row, so it survives rows being added or reordered.
void ProductEditorScreen::refreshCategories() {
  if (!category_ || !env_.categoryList) return;
  const std::optional<qint64> chosen = form_->state().categoryId;
  category_->clear();
  category_->addItem(translate("noCategory"));
  QSet<qint64> seen;
  // Row 0 is "no category". It stays selected when nothing is chosen or the chosen id is not in
  // the list; the form's own category is left unchanged.
  int index = 0;
  for (const Category& cat : env_.categoryList->state().categories) {
    // Categories without an id cannot be stored on a product and repeated ids are skipped: ids 3,
    // 5, 3 give two rows.
    if (!cat.id || seen.contains(*cat.id)) continue;
    seen.insert(*cat.id);
    category_->addItem(cat.name, QVariant::fromValue<qint64>(*cat.id));
    if (chosen && *chosen == *cat.id) index = category_->count() - 1;
  }
  category_->setCurrentIndex(index);
}

// Recomputes what follows from the state: buttons, the missing line, warnings, captions and unit
// boxes. It does not write to the text inputs, so it can run on each keystroke without moving the
// cursor.
void ProductEditorScreen::refreshFromState() {
  const ProductFormState& s = form_->state();
  const bool valid = isProductFormValid(s);
  saveTop_->setEnabled(valid && !saving_);
  if (saveAnother_) saveAnother_->setEnabled(valid && !saving_);
  const bool hasCode = !barcode_->text().trimmed().isEmpty() || !barcode2_->text().trimmed().isEmpty();
  // Printing for an existing product needs only a barcode in either field; for a new one the form
  // must also be ready to save.
  savePrint_->setEnabled(productId_ ? hasCode : hasCode && valid && !saving_);
  QStringList missing;
  if (s.name.value_or(QString()).trimmed().isEmpty()) missing << translate("productNameRequired");
  if (s.price.value_or(0) <= 0) missing << translate("productPriceRequired");
  if (!s.stock) missing << translate("productStockRequired");
  missing_->setText(missing.join(QStringLiteral(" • ")));
  missing_->setVisible(!valid);

  const qint64 sale = s.price.value_or(0);
  const qint64 cost = s.purchasePrice.value_or(0);
  // Warns only when both prices are above zero: cost 500 with price 450 warns, while equal prices
  // or an empty cost do not.
  setWarning(belowCost_, sale > 0 && cost > 0 && sale < cost ? translate("priceBelowCostWarning") : QString());
  const qint64 wholesale = s.wholesalePrice.value_or(0);
  const qint64 semi = s.semiWholesalePrice.value_or(0);
  QString level;
  // One line serves both checks and the wholesale one wins: with retail 100, wholesale 120 and
  // semi-wholesale 110, only the wholesale warning shows.
  if (wholesale > 0 && sale > 0 && sale < wholesale)
    level =
        catalogText(QStringLiteral("wholesaleAboveRetailWarning"), QStringLiteral("name"), translate(wholesaleKey_));
  else if (semi >= 1 && sale >= 1 && sale < semi)
    level = translate("semiWholesaleAboveRetailWarning");
  setWarning(levelWarning_, level);

  const QString retailName = translate(retailKey_);
  const QString packName = translate(wholesaleKey_);
  semi_->labelWidget()->setText(translate("semiWholesalePrice") + QStringLiteral(" / ") + retailName);
  semi_->labelWidget()->show();
  wholesale_->labelWidget()->setText(translate("wholesalePrice") + QStringLiteral(" / ") + retailName);
  wholesale_->labelWidget()->show();
  packPrice_->labelWidget()->setText(translate("wholesalePrice") + QStringLiteral(" / ") + packName);
  packPrice_->labelWidget()->show();
  // findData() returns -1 for an unknown key, which max() turns into the first entry.
  // setCurrentIndex() does not raise activated, so this does not count as an edit.
  retailUnit_->setCurrentIndex(std::max(0, retailUnit_->findData(retailKey_)));
  wholesaleUnit_->setCurrentIndex(std::max(0, wholesaleUnit_->findData(wholesaleKey_)));
  removeImage_->setVisible(s.pickedImage.has_value() || !s.imageUrl.value_or(QString()).isEmpty());
  clearExpiry_->setVisible(!expiry_->text().isEmpty());
  generate_->setEnabled(!generating_);
}

// Called for what the user types, picks, scans or generates, but not while loading fills the
// fields. leaveEditor() asks about discarding only when the flag is set.
void ProductEditorScreen::markFormDirty() {
  if (dirty_) return;
  dirty_ = true;
}

// Common entry for the buttons, Ctrl+S and Enter in the alert field. The keys bypass disabled
// buttons, so validity is checked again, and saving_ holds off a second save while the price guard
// is still open.
void ProductEditorScreen::save(bool addAnother, bool printLabels) {
  if (saving_ || !isProductFormValid(form_->state())) return;
  saving_ = true;
  refreshFromState();
  QPointer<ProductEditorScreen> self(this);
  // The guard may answer at once or later, so the options are captured by value. Either answer
  // releases saving_. The second check is needed because saveChecked() can leave the page and
  // destroy the screen.
  auto afterGuard = [self, addAnother, printLabels](bool go) {
    if (!self) return;
    if (go) self->saveChecked(addAnother, printLabels);
    if (!self) return;
    self->saving_ = false;
    self->refreshFromState();
  };
  if (env_.priceGuard)
    env_.priceGuard(form_->priceIssues(), afterGuard);
  else
    afterGuard(true);
}

void ProductEditorScreen::saveChecked(bool addAnother, bool printLabels) {
  QPointer<ProductEditorScreen> self(this);
  if (!productId_) {
    // Taken before creation runs, so the labels carry what was entered even if the form's state
    // changes meanwhile.
    const ProductFormState before = form_->state();
    const QString name = name_->text().trimmed();
    const QString code = barcode_->text().trimmed();
    const QString code2 = barcode2_->text().trimmed();
    // Starts as a failure, so a progress hook that returns without running the work is not taken
    // for success. The lambda captures locals by reference and must therefore finish before
    // withProgress() returns.
    Result<qint64> created = Failure(QStringLiteral("failed"));
    auto run = [&] { created = form_->createProduct(); };
    if (env_.withProgress)
      env_.withProgress(run);
    else
      run();
    if (!self) return;
    // On failure the input and the dirty mark stay, so the user can correct and save again; save()
    // then releases saving_.
    if (created.isFailure()) {
      if (env_.errorDialog) env_.errorDialog(errorText(created.error()));
      return;
    }
    if (printLabels && env_.printLabels) {
      env_.printLabels(code, code2, name, before.price.value_or(0), before.stock.value_or(0));
      if (!self) return;
    }
    if (addAnother) {
      // The form's state is reset before the widgets. Clearing dirty_ afterwards lets the blank
      // form be left without a question.
      form_->resetForNextProduct();
      resetFieldsForNext();
      dirty_ = false;
      ++formVersion_;
    } else {
      dirty_ = false;
      if (env_.go) env_.go(QStringLiteral("/products"));
    }
    if (env_.info) env_.info(translate("productCreated"));
    return;
  }
  // Follows the creation path: failure is the starting value, and a failed update keeps the editor
  // open with its input.
  Result<Unit> updated = Failure(QStringLiteral("failed"));
  auto run = [&] { updated = form_->saveChanges(*productId_); };
  if (env_.withProgress)
    env_.withProgress(run);
  else
    run();
  if (!self) return;
  if (updated.isFailure()) {
    if (env_.errorDialog) env_.errorDialog(errorText(updated.error()));
    return;
  }
  closeEditor();
  if (env_.info) env_.info(translate("productUpdated"));
}

// Reached from the title row, Cancel and Escape. An untouched form closes at once, and so does a
// dirty one when no confirm hook is set.
void ProductEditorScreen::leaveEditor() {
  if (!dirty_) {
    closeEditor();
    return;
  }
  ConfirmRequest ask{translate("unsavedChanges"), translate("unsavedChangesQuestion"), translate("cancel"),
                     translate("discard"), true};
  if (!env_.confirm) return closeEditor();
  QPointer<ProductEditorScreen> self(this);
  env_.confirm(ask, [self](bool discard) {
    if (self && discard) self->closeEditor();
  });
}

// Closes without asking. A dirty form first drops its mark and closes on a later turn of the event
// loop, letting the calling code finish; a clean one closes immediately. The hook is copied so
// that the deferred call does not read env_.
void ProductEditorScreen::closeEditor() {
  auto close = [e = env_.close] {
    if (e) e(QVariant());
  };
  if (dirty_) {
    dirty_ = false;
    QPointer<ProductEditorScreen> self(this);
    QTimer::singleShot(0, this, [self, close] {
      if (self) close();
    });
    return;
  }
  close();
}

void ProductEditorScreen::deleteProduct() {
  if (!productId_) return;
  const QString name = name_->text().trimmed();
  const QString question = translate("confirmDeleteProduct");
  // The name comes from the field, so it is the text as typed, saved or not. "Tea" appears above
  // the question after a blank line; an empty name leaves just the question.
  ConfirmRequest ask{translate("confirm"), name.isEmpty() ? question : name + QStringLiteral("\n\n") + question,
                     translate("cancel"), translate("delete"), true};
  QPointer<ProductEditorScreen> self(this);
  auto confirmed = [self](bool yes) {
    if (self && yes) self->deleteConfirmed();
  };
  if (env_.confirm)
    env_.confirm(ask, confirmed);
  else
    confirmed(true);
}

void ProductEditorScreen::deleteConfirmed() {
  if (!productId_) return;
  QPointer<ProductEditorScreen> self(this);
  Result<Unit> deleted = Failure(QStringLiteral("failed"));
  // env_.products has to be set for this call, while the list is handed over as a pointer. The
  // result is captured by reference, as in saveChecked().
  auto run = [&] { deleted = deleteProductAndReloadList(*env_.products, env_.productList, *productId_); };
  if (env_.withProgress)
    env_.withProgress(run);
  else
    run();
  if (!self) return;
  if (deleted.isFailure()) {
    if (env_.errorDialog) env_.errorDialog(errorText(deleted.error()));
    return;
  }
  // The remaining edits belong to a product that no longer exists, so they must not count as
  // unsaved on the way out.
  dirty_ = false;
  if (env_.go) env_.go(QStringLiteral("/products"));
  if (env_.info) env_.info(translate("productDeleted"));
}

// generating_ blocks a second request and is also read by refreshFromState(), so a state change
// during the call does not enable the button again too early.
void ProductEditorScreen::generateBarcode() {
  if (generating_) return;
  generating_ = true;
  generate_->setEnabled(false);
  generate_->setText(QStringLiteral("…"));
  QPointer<ProductEditorScreen> self(this);
  const Result<QString> code = form_->generateBarcode();
  if (!self) return;
  generating_ = false;
  generate_->setText(QString());
  generate_->setEnabled(true);
  if (code.isFailure()) {
    if (env_.errorDialog) env_.errorDialog(errorText(code.error()));
    return;
  }
  markFormDirty();
  barcode_->setText(code.data());
  // Needed because the print button depends on the field's text, which has only just been set; a
  // refresh raised during generation would have seen the old text.
  refreshFromState();
  if (env_.info) env_.info(translate("barcodeCreated") + QLatin1Char(' ') + code.data());
}

// A cancelled or empty scan keeps the present code. The field is filled before the form setter, so
// a refresh that the setter triggers already sees the new text.
void ProductEditorScreen::scanInto(AppTextField* field, bool second) {
  if (!env_.askBarcode) return;
  QPointer<ProductEditorScreen> self(this);
  QPointer<AppTextField> target(field);
  env_.askBarcode([self, target, second](std::optional<QString> code) {
    if (!self || !target || !code || code->isEmpty()) return;
    self->markFormDirty();
    target->setText(*code);
    if (second)
      self->form_->setBarcode2(*code);
    else
      self->form_->setBarcode(*code);
    if (self->env_.info) self->env_.info(translate("barcodeScanned"));
  });
}

void ProductEditorScreen::addCategory() {
  if (!env_.askNewCategory || !env_.categoryList) return;
  QPointer<ProductEditorScreen> self(this);
  env_.askNewCategory([self](std::optional<NewCategoryInput> input) {
    if (self && input) self->createCategory(*input);
  });
}

void ProductEditorScreen::createCategory(const NewCategoryInput& input) {
  if (!env_.categoryList) return;
  QPointer<ProductEditorScreen> self(this);
  // A category needs an owner; without one the method ends before anything is created.
  const std::optional<QString> owner = env_.ownerId();
  if (!owner) return;
  Category category;
  category.createdById = *owner;
  category.name = input.name;
  category.color = input.color;
  if (!env_.categoryList->createCategory(category)) {
    if (self && env_.error) env_.error(env_.categoryList->state().error.value_or(translate("failedToCreateCategory")));
    return;
  }
  if (!self) return;
  // The new id is looked up by name in the reloaded state. If several categories share the name,
  // the last one in the list is chosen; with no match the product keeps its category.
  std::optional<qint64> match;
  for (const Category& c : env_.categoryList->state().categories)
    if (c.name == input.name && c.id) match = c.id;
  if (match) {
    markFormDirty();
    form_->setCategory(match);
  }
  refreshCategories();
  if (env_.info) env_.info(translate("categoryCreated"));
}

// No path means the choice was cancelled, and the present picture stays. Otherwise the form keeps
// the path and the tile previews the file directly.
void ProductEditorScreen::pickImage() {
  if (!env_.pickImage) return;
  QPointer<ProductEditorScreen> self(this);
  env_.pickImage([self](std::optional<QString> path) {
    if (!self || !path) return;
    self->markFormDirty();
    self->form_->setPickedImage(*path);
    self->image_->setFile(*path);
  });
}

void ProductEditorScreen::pickExpiry() {
  if (!env_.pickDate) return;
  QDate initial = QDate::fromString(expiry_->text(), Qt::ISODate);
  // An empty or unreadable date opens the picker on today.
  if (!initial.isValid()) initial = QDate::currentDate();
  QPointer<ProductEditorScreen> self(this);
  env_.pickDate(initial, [self](std::optional<QDate> date) {
    if (!self || !date || !date->isValid()) return;
    // Zero padding yields the ISO form read back above: 5 March 2030 becomes "2030-03-05".
    const QString text = QStringLiteral("%1-%2-%3")
                             .arg(date->year(), 4, 10, QLatin1Char('0'))
                             .arg(date->month(), 2, 10, QLatin1Char('0'))
                             .arg(date->day(), 2, 10, QLatin1Char('0'));
    self->markFormDirty();
    self->expiry_->setText(text);
    self->form_->setExpiryDate(text);
  });
}

// The cards stand side by side from 900 pixels of screen width and are stacked at 899 or less.
void ProductEditorScreen::applyWidth(int width) {
  if (cards_) cards_->setDirection(width >= 900 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void ProductEditorScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyWidth(width());
}

// Opens the picker when the mouse button is released over the expiry field. Returning true stops
// the event there; other events take the normal path.
bool ProductEditorScreen::eventFilter(QObject* watched, QEvent* event) {
  if (expiry_ && watched == expiry_->edit() && event->type() == QEvent::MouseButtonRelease) {
    pickExpiry();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Gets only the keys that the focused child has not used up. Just the Ctrl bit is tested, so
// Ctrl+Shift+S saves too.
void ProductEditorScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_S && (event->modifiers() & Qt::ControlModifier)) {
    save();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    leaveEditor();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace pos
