/*
 * Builds the page that edits the user's name and photo and the store's details, all held in one
 * StoreSettingsController. Input goes to the controller through its setters, and its changed
 * signal runs refresh(), which redraws the switches, chips, logo, notice and save button from the
 * state. The text fields are written apart, by fillFields(), after a load or a reload. The load
 * must come first: until the state is loaded, refresh() shows only the wait view. Saving, picking
 * and leaving finish later, so their callbacks hold a QPointer and check that the page still
 * exists.
 */
#include "store/screens/account_store_screen.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "catalog/product_images.h"
#include "documents/document_parties.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "shell/widgets/toggle_switch.h"
#include "users/screens/account_widgets.h"

namespace pos {
namespace {

// Caps both the content column and the save button, so the two stay equally wide on a large
// window.
constexpr int kMaxWidth = 860;
// Compared with the width inside the page margins, not with the window's: see resizeEvent().
constexpr int kTwoPerLineFrom = 560;
constexpr int kFieldGap = 12;
constexpr int kLogoSide = 88;
constexpr int kPhotoQuality = 70;
constexpr double kLockedOpacity = 0.65;
// Whole percents offered to everyone; refresh() adds the store's own rate when it is not among
// them.
const QList<qint64> kVatRates{0, 9, 19};
const QStringList kCurrencySymbols{QStringLiteral("دج"), QStringLiteral("DA"), QStringLiteral("DZD"),
                                   QStringLiteral("€"),  QStringLiteral("$"),  QStringLiteral("MAD"),
                                   QStringLiteral("TND")};

// 0 gives the "no VAT" text, 19 gives "19 %".
QString vatLabel(qint64 rate) {
  return rate == 0 ? translate("invoiceVatNone") : QString::number(rate) + QStringLiteral(" %");
}

// A switch row: title (and subtitle) at the start, the switch at the end.
QWidget* switchRow(const QString& title, const QString& subtitle, ToggleSwitch*& sw, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 4, 0, 4);
  h->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* head = makeLabel(title, FontSize::body, QFont::DemiBold, {}, row);
  head->setWordWrap(true);
  texts->addWidget(head);
  if (!subtitle.isEmpty()) texts->addWidget(roleLabel(subtitle, QStringLiteral("muted"), row));
  h->addLayout(texts, 1);
  // Handed back through the reference, so the caller can name and connect the switch only after
  // this function has run.
  sw = new ToggleSwitch(row);
  sw->setAccessibleName(title);
  h->addWidget(sw, 0, Qt::AlignVCenter);
  return row;
}

// The logo in a rounded square, or the add-photo glyph.
class LogoSquare : public QWidget {
 public:
  LogoSquare(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setFixedSize(kLogoSide, kLogoSide);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("storeLogoSquare"));
  }
  // Text that does not decode, or bytes that Qt cannot read as an image, leave a null image; the
  // square then paints the glyph and hasLogo() is false.
  void setLogo(const QString& text) {
    const auto bytes = decodeStoreLogo(text);
    image_ = bytes ? QImage::fromData(*bytes) : QImage();
    update();
  }
  bool hasLogo() const { return !image_.isNull(); }
  QSize logoSize() const { return image_.size(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& scheme = activeTheme().scheme;
    QPainterPath box;
    // The half pixel inset puts the one pixel outline on pixel centres, from 0.5 to 87.5 on a side
    // of 88, so it is neither blurred nor cut at the edge.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics::kRadiusCard, metrics::kRadiusCard);
    p.fillPath(box, withOpacity(scheme.primary, 0.08));
    p.setPen(withOpacity(scheme.primary, 0.35));
    p.drawPath(box);
    if (!image_.isNull()) {
      // Keeps the corners of a square logo inside the rounded outline.
      p.setClipPath(box);
      // Leaves at least 4 pixels free on each side. A logo of 400 x 200 is fitted into 80 x 80,
      // becomes 80 x 40 and is drawn at x 4, y 24.
      const QImage fit = image_.scaled(size() - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      p.drawImage((width() - fit.width()) / 2, (height() - fit.height()) / 2, fit);
      return;
    }
    const QPixmap glyph = iconPixmap(icons::image, 32, scheme.primary, devicePixelRatioF());
    // The pixmap may hold more pixels than it covers on a dense screen; centring needs the size in
    // the widget's own units.
    const QSize g = glyph.deviceIndependentSize().toSize();
    p.drawPixmap((width() - g.width()) / 2, (height() - g.height()) / 2, glyph);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  QImage image_;
};

}  // namespace

// Members are initialised in the order the class declares them, so env_ must stay declared ahead
// of controller_, which is built from env_.deps.
AccountStoreScreen::AccountStoreScreen(AccountStoreEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), controller_(std::make_unique<StoreSettingsController>(env_.deps)) {
  setObjectName(QStringLiteral("accountStore"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  QPointer<AccountStoreScreen> self(this);
  // The title row's action goes through tryLeave(), not leave(), so that unsaved edits are asked
  // about first.
  pageTitleRow(
      outer, translate("accountAndStore"), [this] { tryLeave(); }, this);

  auto* stackHolder = new QWidget(this);
  // Holds three pages, of which one shows at a time: wait, error and content. refresh() picks the
  // one that fits the state.
  stack_ = new QStackedLayout(stackHolder);
  wait_ = pleaseWaitView(stackHolder);
  stack_->addWidget(wait_);
  errorHolder_ = new QWidget(stackHolder);
  // refresh() fills this layout through errorHolder_->layout() without a null check, so it has to
  // exist before the first refresh.
  new QVBoxLayout(errorHolder_);
  stack_->addWidget(errorHolder_);
  // Creates content_ and the widgets that refresh() reads; it must run before content_ is stacked
  // and before any refresh.
  buildContent();
  stack_->addWidget(content_);
  outer->addWidget(stackHolder, 1);

  // Sits below the stack and outside the scroll area, so the save button stays in view however far
  // the form is scrolled.
  saveBar_ = new QWidget(this);
  auto* bar = new QHBoxLayout(saveBar_);
  bar->setContentsMargins(16, 8, 16, 12);
  save_ = filledButton(translate("save"), icons::save, ButtonSize::large, saveBar_);
  save_->setObjectName(QStringLiteral("saveButton"));
  save_->setMaximumWidth(kMaxWidth);
  bar->addWidget(save_, 1);
  connect(save_, &AppButton::clicked, this, [this] { saveAndLeave(); });
  outer->addWidget(saveBar_);

  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  shortcut->setAutoRepeat(true);
  // Works while the focus is on the page or in any field inside it, and not when it is elsewhere
  // in the window.
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  connect(shortcut, &QShortcut::activated, this, [this] {
    const auto& s = controller_->state();
    // The shortcut bypasses the button, so it repeats the button's enabled condition. Holding the
    // keys down fires it repeatedly, and the saving check drops the repeats that arrive during a
    // save.
    if (hasUnsavedChanges(s) && !s.saving) saveAndLeave();
  });

  // refresh() may run on every change because it only reads the state; calling a controller setter
  // from it could start an endless round.
  connect(controller_.get(), &StoreSettingsController::changed, this, [this] { refresh(); });
  // The cloud's newer copy, when it comes after the local one.
  connect(controller_.get(), &StoreSettingsController::reloaded, this, [this] { fillFields(); });
  // Settles which page and bars show before the posted load has run.
  refresh();
  // The load runs after the first frame.
  QTimer::singleShot(0, this, [self] {
    if (self) self->load();
  });
}

AccountStoreScreen::~AccountStoreScreen() = default;

// Stacks the notice, the tabs, the account part and the store form in one column. Both parts are
// built once and refresh() shows or hides them, so switching tabs keeps what was typed.
void AccountStoreScreen::buildContent() {
  content_ = new QScrollArea(this);
  auto* scroll = static_cast<QScrollArea*>(content_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* centre = new QHBoxLayout(body);
  // The 16 pixels left and right are the 32 that resizeEvent() takes off the page width; change
  // them together.
  centre->setContentsMargins(16, 12, 16, 16);
  auto* column = new QWidget(body);
  // Beyond this width the column stops growing and Qt centres it in its cell: a body 1200 wide has
  // 1168 inside the margins, which leaves 154 on each side.
  column->setMaximumWidth(kMaxWidth);
  centre->addWidget(column, 1);
  scroll->setWidget(body);
  contentCol_ = new QVBoxLayout(column);
  contentCol_->setContentsMargins(0, 0, 0, 0);
  contentCol_->setSpacing(16);

  notice_ = new QWidget(column);
  // refresh() swaps the banner in this layout and expects it to exist.
  new QVBoxLayout(notice_);
  notice_->layout()->setContentsMargins(0, 0, 0, 0);
  contentCol_->addWidget(notice_);

  tabs_ = new QWidget(column);
  auto* th = new QHBoxLayout(tabs_);
  th->setContentsMargins(0, 0, 0, 0);
  th->setSpacing(8);
  storeTabButton_ = outlinedButton(translate("store"), icons::storefront, ButtonSize::compact, tabs_);
  storeTabButton_->setObjectName(QStringLiteral("storeTab"));
  accountTabButton_ = outlinedButton(translate("account"), icons::person, ButtonSize::compact, tabs_);
  accountTabButton_->setObjectName(QStringLiteral("accountTab"));
  th->addWidget(storeTabButton_, 1);
  th->addWidget(accountTabButton_, 1);
  connect(storeTabButton_, &AppButton::clicked, this, [this] {
    storeTab_ = true;
    refresh();
  });
  connect(accountTabButton_, &AppButton::clicked, this, [this] {
    storeTab_ = false;
    refresh();
  });
  contentCol_->addWidget(tabs_);

  StoreSettingsController* c = controller_.get();
  account_ = new AccountProfileSection(
      [this, c](const QString& text) {
        // setText() in fillFields() raises the same signal as typing; without this check, loading
        // would be written back as an edit.
        if (!filling_) c->setName(text);
      },
      [this] { pickPhoto(); }, env_.openLoginSecurity, column);
  contentCol_->addWidget(account_);
  form_ = storeForm(column);
  contentCol_->addWidget(form_);
  contentCol_->addStretch(1);
}

// Makes the input for one store setting and records it in fields_, which is how fillFields() and
// showSaveError() find it again. Reads form_ as the parent, so form_ must be set first.
QWidget* AccountStoreScreen::textField(StoreField f, const QString& labelKey, const QString& hint, bool full,
                                       int lines) {
  AppTextFieldOptions o;
  // Only the store name carries the star of a required field.
  o.label = translate(labelKey) + (f == StoreField::storeName ? QStringLiteral(" *") : QString());
  o.hint = hint;
  o.minLines = lines;
  o.maxLines = lines;
  auto* field = new AppTextField(o, form_);
  field->setObjectName(storeFieldName(f) + QStringLiteral("Field"));
  StoreSettingsController* c = controller_.get();
  connect(field, &AppTextField::textChanged, this, [this, c, f](const QString& text) {
    // Passes on typing only, not the texts that fillFields() puts in.
    if (!filling_) c->setField(f, text);
  });
  fields_.insert(static_cast<int>(f), field);
  Q_UNUSED(full);
  return field;
}

// Builds the cards of the store part from top to bottom. The widgets of each card's grid get their
// places only at the end, in relayoutForms().
QWidget* AccountStoreScreen::storeForm(QWidget* parent) {
  // Assigned here and not just returned, because textField() and the card helper below use form_
  // as the parent while the form is still being built.
  form_ = new QWidget(parent);
  auto* col = new QVBoxLayout(form_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);
  StoreSettingsController* c = controller_.get();

  // The placed widgets go into a grid that depends on the page width; the ones in after become
  // full rows below it and keep their place at any width.
  auto card = [&](char16_t glyph, const char* title, const char* hint, const QList<Placed>& placed,
                  const QList<QWidget*>& after = {}) {
    auto* section = new SettingsSectionCard(glyph, translate(title), hint ? translate(hint) : QString(), {}, form_);
    auto* grid = new QWidget(section);
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(kFieldGap);
    g->setVerticalSpacing(kFieldGap);
    for (const Placed& p : placed) p.widget->setParent(grid);
    // Only remembered here: the grid stays empty until relayoutForms() walks grids_.
    grids_.append({g, placed});
    section->addRow(grid);
    for (QWidget* w : after) section->addRow(w);
    col->addWidget(section);
    return section;
  };

  // Identity, with the logo block first.
  auto* logo = new QWidget(form_);
  auto* lh = new QHBoxLayout(logo);
  lh->setContentsMargins(0, 0, 0, 0);
  lh->setSpacing(14);
  auto* square = new LogoSquare([this] { pickLogo(); }, logo);
  logoSquare_ = square;
  lh->addWidget(square, 0, Qt::AlignTop);
  auto* lt = new QVBoxLayout;
  lt->setSpacing(4);
  lt->addWidget(makeLabel(translate("storeLogo"), FontSize::body, QFont::Bold, {}, logo));
  lt->addWidget(roleLabel(translate("storeLogoHint"), QStringLiteral("muted"), logo));
  auto* lb = new QHBoxLayout;
  lb->setSpacing(8);
  auto* choose = outlinedButton(translate("chooseLogo"), icons::image, ButtonSize::compact, logo);
  choose->setObjectName(QStringLiteral("chooseLogoButton"));
  connect(choose, &AppButton::clicked, this, [this] { pickLogo(); });
  lb->addWidget(choose);
  removeLogo_ = textButton(translate("remove"), activeTheme().scheme.error, logo);
  removeLogo_->setObjectName(QStringLiteral("removeLogoButton"));
  connect(removeLogo_, &AppButton::clicked, c, [c] { c->clearLogo(); });
  lb->addWidget(removeLogo_);
  lb->addStretch(1);
  lt->addLayout(lb);
  lh->addLayout(lt, 1);

  card(icons::storefront, "storeIdentity", "emptyFieldsHint",
       {{logo, true},
        {textField(StoreField::storeName, QStringLiteral("storeName"), translate("yourStoreName"), true), true},
        {textField(StoreField::storeActivity, QStringLiteral("storeActivity"), translate("storeActivityHint"), false),
         false},
        {textField(StoreField::storeSlogan, QStringLiteral("storeSlogan"), translate("storeSloganHint"), false),
         false}});
  card(icons::person, "storeContact", nullptr,
       {{textField(StoreField::address, QStringLiteral("storeAddress"), translate("storeAddressHint"), true, 2), true},
        {textField(StoreField::storeNumber, QStringLiteral("storePhone"), QString(), false), false},
        {textField(StoreField::storeMobile, QStringLiteral("storeMobile"), QString(), false), false},
        {textField(StoreField::storeEmail, QStringLiteral("storeEmail"), QString(), true), true}});
  card(icons::badge, "storeLegal", "storeLegalHint",
       {{textField(StoreField::storeRc, QStringLiteral("storeRc"), QString(), false), false},
        {textField(StoreField::storeNif, QStringLiteral("storeNif"), QString(), false), false},
        {textField(StoreField::storeNis, QStringLiteral("storeNis"), QString(), false), false},
        {textField(StoreField::storeAi, QStringLiteral("storeAi"), QString(), false), false},
        {textField(StoreField::storeRib, QStringLiteral("storeRib"), QString(), true), true}});

  // Sets badges_ through the reference, so it has to come before the two lines that use badges_.
  QWidget* badgesRow = switchRow(translate("receiptShowBadges"), QString(), badges_, form_);
  badges_->setObjectName(QStringLiteral("receiptShowBadgesSwitch"));
  // clicked comes from the user alone, while toggled would also fire when refresh() calls
  // setChecked() and would send the state back to the controller. The other switches follow the
  // same rule.
  connect(badges_, &QCheckBox::clicked, c, [c](bool on) { c->setReceiptShowBadges(on); });
  card(icons::receipt, "receiptSection", nullptr,
       {{textField(StoreField::receiptFooter, QStringLiteral("receiptFooter"), translate("receiptFooterHint"), true, 2),
         true}},
       {badgesRow});

  auto* chips = new QWidget(form_);
  auto* flow = new FlowLayout(chips, 9, 9);
  // The empty symbol comes first and stands for the currency that follows the language.
  QStringList symbols{QString()};
  symbols << kCurrencySymbols;
  for (const QString& symbol : symbols) {
    auto* chip = new ChipButton(symbol.isEmpty() ? translate("currencyByLanguage") : symbol, std::nullopt, chips);
    chip->setObjectName(QStringLiteral("currencyChip_") + (symbol.isEmpty() ? QStringLiteral("auto") : symbol));
    // refresh() compares this with the stored symbol to find the chosen chip; the label won't do,
    // as the first chip shows a translated text.
    chip->setProperty("symbol", symbol);
    // The currency has no text field, so field() returns null for it and fillFields() passes over
    // it; the chips are its only input here.
    connect(chip, &QPushButton::clicked, c, [c, symbol] { c->setField(StoreField::currencySymbol, symbol); });
    flow->addWidget(chip);
    currencyChips_ << chip;
  }
  card(icons::cash, "currencySection", "currencySectionHint", {{chips, true}});

  auto* vatHolder = new QWidget(form_);
  auto* vh = new QVBoxLayout(vatHolder);
  vh->setContentsMargins(0, 0, 0, 0);
  vh->addWidget(makeLabel(translate("invoiceVatRate"), FontSize::small, QFont::DemiBold, {}, vatHolder));
  vat_ = new QComboBox(vatHolder);
  vat_->setObjectName(QStringLiteral("invoiceVatRateDropdown"));
  vh->addWidget(vat_);
  // activated is sent only for a choice by the user, so refilling the list in refresh() does not
  // set a rate.
  connect(vat_, &QComboBox::activated, this, [this, c](int index) {
    if (index >= 0) c->setInvoiceVatRate(vat_->itemData(index).toLongLong());
  });
  QWidget* stampRow = switchRow(translate("invoiceStamp"), translate("invoiceStampHint"), stamp_, form_);
  stamp_->setObjectName(QStringLiteral("invoiceStampSwitch"));
  connect(stamp_, &QCheckBox::clicked, c, [c](bool on) { c->setInvoiceStampEnabled(on); });
  // Percent and maximum share one holder, so that refresh() can hide both at once when the stamp
  // is off.
  stampFields_ = new QWidget(form_);
  auto* sh = new QHBoxLayout(stampFields_);
  sh->setContentsMargins(0, 0, 0, 0);
  sh->setSpacing(kFieldGap);
  QWidget* percent =
      textField(StoreField::invoiceStampPercent, QStringLiteral("invoiceStampPercent"), QStringLiteral("1"), false);
  QWidget* max = textField(StoreField::invoiceStampMax, QStringLiteral("invoiceStampMax"),
                           translate("invoiceStampMaxHint"), false);
  percent->setParent(stampFields_);
  max->setParent(stampFields_);
  sh->addWidget(percent, 1);
  sh->addWidget(max, 1);
  QWidget* dateRow =
      switchRow(translate("invoiceShowSaleDate"), translate("invoiceShowSaleDateHint"), saleDate_, form_);
  saleDate_->setObjectName(QStringLiteral("invoiceShowSaleDateSwitch"));
  connect(saleDate_, &QCheckBox::clicked, c, [c](bool on) { c->setInvoiceShowSaleDate(on); });
  card(icons::document, "invoiceSection", "invoiceSectionHint", {{vatHolder, true}}, {stampRow, stampFields_, dateRow});
  // The first placement has to be made here, since resizeEvent() lays out again only when the
  // number of columns changes.
  relayoutForms();
  return form_;
}

// Places the widgets of every card anew for one or two columns. With two, the identity card has
// the logo in row 0, the name in row 1, and activity and slogan side by side in row 2; with one,
// the slogan moves down to row 3.
void AccountStoreScreen::relayoutForms() {
  for (auto& [grid, placed] : grids_) {
    // Takes the widget out of the layout only; it keeps its parent, its text and its connections.
    for (const Placed& p : placed) grid->removeWidget(p.widget);
    int row = 0, colIndex = 0;
    for (const Placed& p : placed) {
      if (p.full || !twoPerLine_) {
        // A full width widget that follows a single half moves to the next row instead of covering
        // that half.
        if (colIndex != 0) ++row;
        // Spans both columns in the one column layout too, so the equal stretches below do not
        // halve it.
        grid->addWidget(p.widget, row++, 0, 1, 2);
        colIndex = 0;
        continue;
      }
      grid->addWidget(p.widget, row, colIndex);
      if (++colIndex == 2) {
        colIndex = 0;
        ++row;
      }
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
  }
}

void AccountStoreScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A page 600 wide leaves 568 and gets two columns; one 590 wide leaves 558 and gets one. The
  // change falls at 592.
  const bool two = std::min(event->size().width() - 32, kMaxWidth) >= kTwoPerLineFrom;
  // Most resizes stay on one side of that limit and need no new layout.
  if (two != twoPerLine_) {
    twoPerLine_ = two;
    relayoutForms();
  }
}

// Null for a setting without a text field, so callers that walk all the fields must check.
AppTextField* AccountStoreScreen::field(StoreField f) const { return fields_.value(static_cast<int>(f)); }

// The store part needs an owner, whether editing is open or locked. Without an account part it
// shows whatever storeTab_ says; otherwise the tab decides.
bool AccountStoreScreen::storePartShown() const {
  const auto& s = controller_->state();
  return (s.canOwnerEdit || s.ownerEditLocked) && (storeTab_ || !s.showsAccount);
}

// Defined against storePartShown(), so the two parts are never visible together. Both are hidden
// for a user who has neither, and the notice is left to explain it.
bool AccountStoreScreen::accountPartShown() const { return controller_->state().showsAccount && !storePartShown(); }

QString AccountStoreScreen::noticeText() const { return noticeText_; }

// Runs after the first frame and again from the retry on the error view. It starts an owner on the
// store tab; a later reloaded signal refills the fields but leaves the chosen tab alone.
void AccountStoreScreen::load() {
  controller_->load();
  const auto& s = controller_->state();
  storeTab_ = s.canOwnerEdit || s.ownerEditLocked;
  fillFields();
}

// Overwrites every text field with the controller's state, so it belongs after a load and not
// after each change, where it would disturb typing.
void AccountStoreScreen::fillFields() {
  const auto& s = controller_->state();
  filling_ = true;
  account_->nameField()->setText(s.name);
  for (StoreField f : allStoreFields())
    if (AppTextField* field = this->field(f)) field->setText(s.field(f));
  // Lowered again before refresh(); left up, it would make the page ignore all typing from then
  // on.
  filling_ = false;
  refresh();
}

// Brings the page in line with the state and can be called at any time after the constructor has
// built the widgets. The checks go from not loaded to failed to ready, and the first two return
// early, leaving the content as it was.
void AccountStoreScreen::refresh() {
  const StoreSettingsState& s = controller_->state();
  if (!s.loaded) {
    stack_->setCurrentWidget(wait_);
    saveBar_->hide();
    return;
  }
  if (s.error) {
    QLayout* l = errorHolder_->layout();
    while (QLayoutItem* item = l->takeAt(0)) {
      // Deleted later, not at once: a retry runs load() and then this function from inside the
      // error view's own callback, so the view must outlive the call. The layout item is a
      // separate object and is freed directly.
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    QPointer<AccountStoreScreen> self(this);
    l->addWidget(new LoadErrorView(
        translate(*s.error),
        [self] {
          if (self) self->load();
        },
        errorHolder_));
    stack_->setCurrentWidget(errorHolder_);
    saveBar_->hide();
    return;
  }
  stack_->setCurrentWidget(content_);
  // A locked owner without an account part has nothing to edit, so the save bar goes away as well.
  const bool somethingToEdit = s.showsAccount || s.canOwnerEdit;
  saveBar_->setVisible(somethingToEdit);
  save_->setLabel(s.saving ? translate("saving") : translate("save"));
  save_->setEnabled(hasUnsavedChanges(s) && !s.saving);

  // Notice on top.
  QString notice;
  // The lock is told first, since a locked owner may also have nothing to edit and would otherwise
  // read that the page is for owners only.
  if (s.ownerEditLocked)
    notice = translate("ownerEditNeedsBiometric");
  else if (!somethingToEdit)
    notice = translate("storeOwnerOnly");
  // refresh() runs on each controller change, so the banner is rebuilt only when its text differs.
  if (notice != noticeText_) {
    noticeText_ = notice;
    QLayout* l = notice_->layout();
    while (QLayoutItem* item = l->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    if (!notice.isEmpty())
      l->addWidget(
          new InfoBanner(s.ownerEditLocked ? icons::lock : icons::info, notice, activeTheme().scheme.primary, notice_));
  }
  notice_->setVisible(!noticeText_.isEmpty());

  tabs_->setVisible(s.showsAccount && s.canOwnerEdit);
  const bool storeShown = storePartShown();
  const auto& scheme = activeTheme().scheme;
  storeTabButton_->setBackground(storeShown ? withOpacity(scheme.primary, 0.13) : QColor(Qt::transparent));
  accountTabButton_->setBackground(!storeShown ? withOpacity(scheme.primary, 0.13) : QColor(Qt::transparent));
  account_->setVisible(accountPartShown());
  account_->show(s.pickedPhoto, s.photoUrl, s.phone, s.email);
  form_->setVisible(storeShown);
  // A locked form stays visible but takes no input; the opacity below shows that it is locked.
  form_->setEnabled(!s.ownerEditLocked);
  if (s.ownerEditLocked) {
    // Checked first so that repeated refreshes keep the one effect instead of making a new one
    // each time.
    if (!form_->graphicsEffect()) {
      auto* dim = new QGraphicsOpacityEffect(form_);
      dim->setOpacity(kLockedOpacity);
      form_->setGraphicsEffect(dim);
    }
  } else if (form_->graphicsEffect()) {
    // The form owns its effect, and setting null deletes it.
    form_->setGraphicsEffect(nullptr);
  }

  // The class is local to this source file, so the member has a more general type; storeForm() is
  // the one place that sets it, with a LogoSquare.
  auto* square = static_cast<LogoSquare*>(logoSquare_);
  square->setLogo(s.storeLogo);
  removeLogo_->setVisible(square->hasLogo());
  const QString symbol = s.field(StoreField::currencySymbol);
  // An empty symbol matches the first chip. A stored symbol outside the list leaves no chip
  // chosen.
  for (ChipButton* chip : currencyChips_) chip->setChosen(chip->property("symbol").toString() == symbol);
  badges_->setChecked(s.receiptShowBadges);
  stamp_->setChecked(s.invoiceStampEnabled);
  stampFields_->setVisible(s.invoiceStampEnabled);
  saleDate_->setChecked(s.invoiceShowSaleDate);
  QList<qint64> rates = kVatRates;
  // A stored rate of 7 makes the list 0, 9, 19, 7 and selects index 3. Without this line indexOf()
  // would give -1 and the box would show no rate.
  if (!rates.contains(s.invoiceVatRate)) rates << s.invoiceVatRate;
  // Clearing and refilling moves the current index several times; the block keeps those steps from
  // reaching any listener.
  vat_->blockSignals(true);
  vat_->clear();
  for (qint64 r : rates) vat_->addItem(vatLabel(r), QVariant::fromValue(r));
  vat_->setCurrentIndex(int(rates.indexOf(s.invoiceVatRate)));
  vat_->blockSignals(false);
}

// Leaves only after a successful save; a failure keeps the page open with the edits in place. The
// answer may come after the page is gone, hence the check on self.
void AccountStoreScreen::saveAndLeave() {
  QPointer<AccountStoreScreen> self(this);
  // A picked photo goes up on a cloud worker first; the page shows it saving meanwhile.
  controller_->saveLater([self](const Result<Unit>& saved) {
    if (!self) return;
    if (saved.isFailure()) {
      self->showSaveError(saved.error());
      return;
    }
    showInfoSnackBar(translate("changesSaved"));
    self->leave();
  });
}

void AccountStoreScreen::showSaveError(const Error& error) {
  // A field left empty is told under that field; the rest in its own sentence
  // (the texts' keys are the plain failures of the save).
  const QString code = error.isTyped() ? QString() : error.message;
  // Stays null for a failure that belongs to no single field, which is then told in the snack bar.
  AppTextField* under = nullptr;
  if (code == QLatin1String("nameRequired")) under = account_->nameField();
  if (code == QLatin1String("storeNameRequired") || code == QLatin1String("localUserError_storeNameTaken"))
    under = field(StoreField::storeName);
  if (code == QLatin1String("invoiceStampRateRequired")) under = field(StoreField::invoiceStampPercent);
  if (under) {
    // The field may be on the other tab: show the tab that holds it.
    const bool onStoreTab = under != account_->nameField();
    // The switch must come before setFocus(), because a field on a hidden tab cannot take the
    // focus.
    if (storeTab_ != onStoreTab) {
      storeTab_ = onStoreTab;
      refresh();
    }
    // The failure code is also the key of its translated text.
    under->setError(translate(code));
    under->setFocus();
    return;
  }
  // A typed error has left code empty and gets its text from errorMessageText().
  showErrorSnackBar(code.isEmpty() ? errorMessageText(error) : translate(code));
}

void AccountStoreScreen::leave() {
  // Lets a further tryLeave() through without asking again while the move is still pending.
  leaveAllowed_ = true;
  QPointer<AccountStoreScreen> self(this);
  AppRouter* router = env_.router;
  // Put off to the next turn of the event loop, so the page is not taken away while a click or
  // dialog callback of its own is still running.
  QTimer::singleShot(0, this, [self, router] {
    if (!self || !router) return;
    // Without an earlier page to return to, the router goes to the account hub instead.
    if (router->canPop())
      router->pop();
    else
      router->go(QStringLiteral("/account"));
  });
}

// Leaves at once when nothing is unsaved or leaving was already agreed; otherwise asks, and only
// the discard button leads to leave().
void AccountStoreScreen::tryLeave() {
  if (leaveAllowed_ || !hasUnsavedChanges(controller_->state())) {
    leave();
    return;
  }
  QPointer<AccountStoreScreen> self(this);
  AppDialogOptions o;
  o.title = translate("unsavedChanges");
  o.message = translate("unsavedChangesQuestion");
  o.firstLabel = translate("cancel");
  o.secondLabel = translate("discard");
  o.secondBackground = activeTheme().scheme.error;
  o.secondForeground = activeTheme().scheme.onError;
  o.secondAction = [self](AppDialog* d) {
    d->closeWith(true);
    if (self) self->leave();
  };
  openAppDialog(o);
}

void AccountStoreScreen::pickLogo() {
  // Without a picker the tap does nothing.
  if (!env_.pickImage) return;
  QPointer<AccountStoreScreen> self(this);
  env_.pickImage([self](std::optional<QString> file) {
    // No file means that nothing was picked, and the present logo stays.
    if (!self || !file) return;
    QFile f(*file);
    // A file that cannot be opened is passed on as empty bytes, so the controller's answer alone
    // decides whether the error is shown.
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    if (!self->controller_->setLogoFromImage(bytes)) showErrorSnackBar(translate("logoReadFailed"));
  });
}

// Writes the picked image as a new JPEG in photos_ and gives the controller its path; the picked
// file itself is only read.
void AccountStoreScreen::pickPhoto() {
  if (!env_.pickImage) return;
  QPointer<AccountStoreScreen> self(this);
  env_.pickImage([self](std::optional<QString> file) {
    if (!self || !file) return;
    // The picker hands over a JPEG of quality 70; the upload sends it as is.
    QImageReader reader(*file);
    // Applies the rotation stored in the file to the pixels, so a photo taken sideways comes out
    // upright in the new JPEG.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull() || !self->photos_.isValid()) {
      showErrorSnackBar(translate("logoReadFailed"));
      return;
    }
    // JPEG has no transparency, so see-through parts are laid on white first.
    const QByteArray jpeg = encodeJpeg(flattenOnWhite(image), kPhotoQuality);
    // The time in milliseconds gives a new pick its own file name, so it does not overwrite the
    // photo picked before.
    const QString path =
        self->photos_.filePath(QStringLiteral("photo_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
    QFile out(path);
    // Stops on a failed encoding, a file that won't open or a write cut short; the earlier choice
    // then stays in the state.
    if (jpeg.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size()) {
      showErrorSnackBar(translate("logoReadFailed"));
      return;
    }
    // Closing writes out what is still buffered, so the file is complete before the controller
    // learns its path.
    out.close();
    self->controller_->setPickedPhoto(path);
  });
}

}  // namespace pos
