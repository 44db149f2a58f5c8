/*
 * Draws the supplier pages: a searchable list with balances, an account with its recent movements,
 * and the dialogs that edit a supplier, take a payment or confirm a deletion. Data comes from the
 * suppliers notifier in env.services; its changed signal drives SuppliersScreen::render() and
 * SupplierAccountView::follow(), and edits are written through the same notifier. In a split,
 * renderDetail() schedules makeDetail(), which builds the account one part per event-loop turn and
 * shows it afterwards; without a split openSupplier() builds it whole on a second page. A positive
 * balance is money owed to the supplier, and a payment received from one is stored as a negative
 * amount.
 */
#include "suppliers/screens/supplier_screens.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "data/email_shape.h"
#include "data/row_keys.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"
#include "suppliers/purchase_cart.h"
#include "suppliers/purchase_numbers.h"
#include "suppliers/screens/purchase_screen_parts.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_names.h"
#include "suppliers/suppliers_notifier.h"
#include "suppliers/wiring/suppliers_wiring.h"

namespace pos {

namespace {

// The painted list row's measures, as its card of widgets had them.
constexpr int kRowPadH = 12;
constexpr int kRowPadV = 10;
constexpr int kRowAvatar = 40;
constexpr int kRowGapX = 8;
constexpr int kRowLineGap = 3;  // between the name and the phone, the words and the amount

// base at a pixel size and weight, as purchaseLabel sets its labels'.
QFont pixelFont(const QFont& base, int pixelSize, int weight) {
  QFont f = base;
  f.setPixelSize(pixelSize);
  f.setWeight(QFont::Weight(weight));
  return f;
}

// A row's rounded card, drawn once for each size and look: stroking its
// frame on every row of every paint was most of the list's first paint.
QPixmap rowCardPixmap(const QSize& size, qreal radius, const QColor& fill, const QColor& border, qreal dpr) {
  // The key must name whatever changes the pixels: a look left out of it would bring back a card
  // drawn for another look. A missing fill is written as 0, the value of a fully transparent
  // colour, which paints the same.
  const QString key = QStringLiteral("vyk-supplier-card:%1x%2:%3:%4:%5:%6")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(radius)
                          .arg(fill.isValid() ? fill.rgba() : 0u)
                          .arg(border.rgba())
                          .arg(dpr);
  QPixmap card;
  if (QPixmapCache::find(key, &card)) return card;
  // The pixmap is made in device pixels and then told its ratio, so the drawing below stays in
  // logical units. A 300 by 62 card at a ratio of 1.5 becomes 450 by 93 pixels and stays sharp.
  card = QPixmap(size * dpr);
  card.setDevicePixelRatio(dpr);
  card.fill(Qt::transparent);
  QPainter p(&card);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border, 1));
  p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
  // A one-pixel pen is centred on its path, so the half-pixel inset puts the whole stroke inside
  // the pixmap. On the bare rectangle the outer half of the frame would be cut off.
  p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.end();
  QPixmapCache::insert(key, card);
  return card;
}

// A tinted disc with a glyph centred on it, drawn once for each look.
QPixmap discPixmap(int size, const QColor& disc, char16_t glyph, int glyphSize, const QColor& color, qreal dpr) {
  const QString key = QStringLiteral("vyk-supplier-disc:%1:%2:%3:%4:%5:%6")
                          .arg(size)
                          .arg(disc.rgba())
                          .arg(int(glyph))
                          .arg(glyphSize)
                          .arg(color.rgba())
                          .arg(dpr);
  QPixmap pm;
  if (QPixmapCache::find(key, &pm)) return pm;
  pm = QPixmap(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(disc);
  p.drawEllipse(QRect(0, 0, size, size));
  // Half of what the glyph leaves free, so it sits in the middle: a 40 disc with a 20 glyph draws
  // it at 10, a 36 disc at 8.
  const int at = (size - glyphSize) / 2;
  p.drawPixmap(at, at, iconPixmap(glyph, glyphSize, color, dpr));
  p.end();
  QPixmapCache::insert(key, pm);
  return pm;
}

qreal paintRatio(const QPainter& p) { return p.device() ? p.device()->devicePixelRatioF() : 1.0; }

// A text's advance, measured once: every visit to the page paints the same balances.
int advanceOnce(const QFontMetrics& metrics, const QFont& font, const QString& text) {
  // One table shared by the lists of this code, without a lock, so it belongs to the GUI thread.
  // The font's key is part of the entry's key because the same text has another width in another
  // font; the metrics passed in must therefore be those of the same font.
  static QHash<QString, int> known;
  const QString key = font.key() + QLatin1Char('\x1f') + text;
  const auto it = known.constFind(key);
  if (it != known.cend()) return *it;
  // The table is emptied whole, not trimmed, once it holds more than 2000 texts. Amounts change
  // with trade, so without this limit it would grow for as long as the program runs.
  if (known.size() > 2000) known.clear();
  const int w = metrics.horizontalAdvance(text);
  known.insert(key, w);
  return w;
}

// Text of nothing but spaces comes back as nullopt, so the editor stores a blank field as absent
// and not as an empty string.
std::optional<QString> nonEmptyTrimmed(const QString& text) {
  const QString s = text.trimmed();
  if (s.isEmpty()) return std::nullopt;
  return s;
}

// A bordered rounded card.
QFrame* supplierCard(QWidget* parent, const QColor& border = {}) {
  return outlinedCard(QStringLiteral("supplierCard"), border, parent);
}

QWidget* truckAvatar(QWidget* parent, int size = 40) {
  // A radius of half the size turns the rounded box into a disc, and the truck takes half the
  // width: at 48 the radius and the icon are both 24.
  auto* box = new RoundedBox(withOpacity(purchasePrimary(), 0.12), size / 2.0, QColor(), parent);
  box->setFixedSize(size, size);
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  auto* icon = new IconView(icons::localShipping, size / 2, box);
  icon->setColor(purchasePrimary());
  l->addWidget(icon, 0, Qt::AlignCenter);
  return box;
}

// Icon over a label, painted as one button: muted and inert without an
// action. Reached with Tab, run with Space like any button.
class SupplierActionTile : public QAbstractButton {
 public:
  // The action decides three things at once: the colour, whether the tile is enabled and whether a
  // click is connected. They are fixed here, so a tile cannot gain an action later; a supplier who
  // gets a phone number has the header built again.
  SupplierActionTile(char16_t glyph, const QString& label, const QColor& color, std::function<void()> action,
                     QWidget* parent)
      : QAbstractButton(parent), glyph_(glyph), color_(action ? color : withOpacity(purchaseMuted(), 0.5)) {
    setText(label);
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Weight(600));
    // The font is set on the widget itself because the size hints measure with fontMetrics() and
    // paintEvent() draws with font(). Should the two differ, a label would wrap otherwise than the
    // height allowed for it.
    setFont(f);
    setFocusPolicy(Qt::TabFocus);
    setEnabled(bool(action));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
  }
  QSize sizeHint() const override {
    const int w = std::max(kIcon, fontMetrics().horizontalAdvance(text())) + 2 * kPadH;
    return {w, heightForWidth(w)};
  }
  // The label wraps between words, so the narrowest useful tile is its longest word or the icon,
  // whichever is wider, plus the padding. A longest word of 50 gives 58, and a very short one
  // still gives 22 + 8 = 30.
  QSize minimumSizeHint() const override {
    int word = kIcon;
    for (const QString& part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
      word = std::max(word, fontMetrics().horizontalAdvance(part));
    return {word + 2 * kPadH, heightForWidth(word + 2 * kPadH)};
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return kPadV + kIcon + kGap + textHeight(w - 2 * kPadH) + kPadV; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const qreal dpr = devicePixelRatioF();
    p.drawPixmap(QRect((w - kIcon) / 2, kPadV, kIcon, kIcon), iconPixmap(glyph_, kIcon, color_, dpr));
    const QRect textBox(kPadH, kPadV + kIcon + kGap, std::max(0, w - 2 * kPadH),
                        std::max(0, height() - 2 * kPadV - kIcon - kGap));
    p.setPen(color_);
    p.setFont(font());
    p.drawText(textBox, Qt::AlignCenter | Qt::TextWordWrap, text());
    if (hasFocus()) {
      p.setPen(QPen(purchasePrimary(), 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
  }

 private:
  static constexpr int kIcon = 22, kPadH = 4, kPadV = 8, kGap = 4;
  // Measures the label as paintEvent() wraps it, with the same alignment and wrap flags. The
  // height of 10000 is just room enough not to limit the wrapping, and a width below 1, from a
  // tile narrower than its padding, is raised to 1.
  int textHeight(int width) const {
    return fontMetrics()
        .boundingRect(QRect(0, 0, std::max(1, width), 10000), Qt::AlignCenter | Qt::TextWordWrap, text())
        .height();
  }
  char16_t glyph_;
  QColor color_;
};

// The account's one sheet: its cards and coloured labels take their colour
// from a tone here, not from a sheet of their own each.
QString accountSheet() {
  const ColorScheme& s = activeTheme().scheme;
  QString sheet = QStringLiteral("QFrame#supplierCard { border: 1px solid %1; border-radius: %2px; background: %3; }")
                      .arg(s.outline.name(QColor::HexArgb))
                      .arg(metrics::kRadiusCard)
                      .arg(s.surfaceContainerLow.name(QColor::HexArgb));
  // The balances 1, -1 and 0 are samples of the three signs that balanceTone() tells apart, used
  // to fetch a colour for each. The tone names here and the strings balanceTone() returns must
  // stay the same, or a label finds no rule in the sheet.
  const QList<std::pair<const char*, QColor>> tones{{"muted", purchaseMuted()},
                                                    {"debt", supplierBalanceColor(1)},
                                                    {"credit", supplierBalanceColor(-1)},
                                                    {"settled", supplierBalanceColor(0)}};
  // A rule with a tone attribute is more specific than the plain card rule above, so its border
  // colour wins while the radius and background of the plain rule still hold.
  for (const auto& [tone, colour] : tones)
    sheet += QStringLiteral("QFrame#supplierCard[tone=\"%1\"] { border-color: %2; } QLabel[tone=\"%1\"] { color: %2; }")
                 .arg(QLatin1String(tone), colour.name(QColor::HexArgb));
  return sheet;
}

// Only the sign counts: 500 is "debt", money owed to the supplier, -500 is "credit" and 0 is
// "settled".
const char* balanceTone(qint64 balance) { return balance > 0 ? "debt" : balance < 0 ? "credit" : "settled"; }

// A label of the account in a tone of its sheet (none: the text's own colour).
QLabel* toneLabel(const QString& text, int pixelSize, int weight, const char* tone, QWidget* parent) {
  QLabel* l = purchaseLabel(text, pixelSize, weight, {}, parent);
  if (tone) l->setProperty("tone", QLatin1String(tone));
  return l;
}

// A new tone for a widget already styled.
void retone(QWidget* w, const char* tone) {
  // Polishing a widget again is costly, and a new balance often keeps its sign: from 500 to 300
  // the tone stays "debt" and nothing needs restyling.
  if (w->property("tone").toString() == QLatin1String(tone)) return;
  w->setProperty("tone", QLatin1String(tone));
  // Qt does not look at attribute selectors again when a dynamic property changes. Taking the
  // style off and putting it on makes the sheet's rule for the new tone apply.
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}

AppButton* dangerButton(const QString& label, QWidget* parent) {
  auto* b = new AppButton(label, parent);
  b->setBackground(purchaseErrorColor());
  b->setBorderColor(purchaseErrorColor());
  b->setTextColor(activeTheme().scheme.onError);
  return b;
}

// The delete confirmation of a supplier; answer(true) deletes.
void confirmDeleteSupplier(const PurchaseScreenEnv& env, const Supplier& supplier, qint64 balance,
                           std::function<void(bool)> answer) {
  auto* d = new QDialog(feedbackRoot());
  d->setObjectName(QStringLiteral("confirmDeleteSupplier"));
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowTitle(translate("confirm"));
  auto* v = new QVBoxLayout(d);
  v->addWidget(purchaseLabel(translate("confirm"), 18, 800, {}, d));
  v->addWidget(
      purchaseLabel(supplier.name + QStringLiteral("\n\n") + translate("confirmDeleteSupplier"), 14, 400, {}, d));
  // An open balance in either direction adds a warning with its amount, but the deletion can still
  // be confirmed; a settled supplier gets the plain question.
  if (balance != 0)
    v->addWidget(
        purchaseLabel(translate("supplierHasBalanceWarning") + QLatin1Char('\n') + supplierBalanceText(balance), 14,
                      700, purchaseErrorColor(), d));
  auto* row = new QHBoxLayout();
  auto* cancel = AppButton::outlined(translate("cancel"), d);
  auto* del = dangerButton(translate("delete"), d);
  del->setObjectName(QStringLiteral("confirmDelete"));
  row->addWidget(cancel, 1);
  row->addWidget(del, 1);
  v->addLayout(row);
  // Both handlers share this flag, so it lives in a shared_ptr that their copies keep alive. It is
  // set before accept(), and the rejected handler reads it, so one decision cannot be answered
  // twice. Cancel, Escape and the window's close button all end in rejected and answer false.
  auto decided = std::make_shared<bool>(false);
  QObject::connect(cancel, &QAbstractButton::clicked, d, &QDialog::reject);
  QObject::connect(del, &QAbstractButton::clicked, d, [d, decided, answer] {
    *decided = true;
    d->accept();
    answer(true);
  });
  QObject::connect(d, &QDialog::rejected, d, [decided, answer] {
    if (!*decided) answer(false);
  });
  env.show(d);
}

}  // namespace

// Dialog::open() returns at once, before the user has decided anything. Callers must therefore
// connect to the dialog's signals before calling this and do their work there, not on the lines
// after it.
void PurchaseScreenEnv::show(QDialog* dialog) const {
  if (openDialog)
    openDialog(dialog);
  else
    dialog->open();
}

// ---- helpers ----

qint64 proposedPaymentAmount(qint64 balance, bool receive) {
  // The amount that would settle the account in the chosen direction. At a balance of 1500, paying
  // proposes 1500 and receiving 0; at -300, receiving proposes 300 and paying 0. A proposal of 0
  // leaves the dialog's field empty.
  if (receive) return balance < 0 ? -balance : 0;
  return balance > 0 ? balance : 0;
}

// Takes the stored text with milliseconds first and without them second; a missing or unreadable
// date gives an empty text, not a wrong one. The day is left out for today and the year for the
// current year. The caller passes now, so a whole list can be worded against one moment.
QString supplierMovementDateText(const std::optional<QString>& createdAt, const QDateTime& now) {
  const QString text = createdAt.value_or(QString());
  QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!dt.isValid()) dt = QDateTime::fromString(text, Qt::ISODate);
  if (!dt.isValid()) return {};
  const QString time = formatDatePattern(QStringLiteral("HH:mm"), dt);
  if (dt.date() == now.date()) return translate("today") + QLatin1Char(' ') + time;
  const QString day = formatDatePattern(
      dt.date().year() == now.date().year() ? QStringLiteral("d MMMM") : QStringLiteral("d MMMM y"), dt);
  return day + QLatin1Char(' ') + translate("at") + QLatin1Char(' ') + time;
}

std::optional<QUrl> supplierPhoneUrl(const std::optional<QString>& phone) {
  const QString p = trimmedOr(phone);
  if (p.isEmpty()) return std::nullopt;
  // The URL is put together from parts so that the number is not read as URL syntax: a # typed in
  // a phone number stays part of the path, where parsing the joined text would start a fragment at
  // it. A blank number has already returned nullopt.
  QUrl url;
  url.setScheme(QStringLiteral("tel"));
  url.setPath(p);
  return url;
}

// ---- SupplierEditorDialog ----

SupplierEditorDialog::SupplierEditorDialog(PurchaseScreenEnv env, QString createdById, std::optional<Supplier> supplier,
                                           std::optional<QString> initialName, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), createdById_(std::move(createdById)), supplier_(std::move(supplier)) {
  // With a supplier the dialog edits it, and without one it adds, starting from initialName when
  // given. The inputs are kept in fields_ under a text key and save() looks them up by the same
  // key, so a key must be changed in both places together.
  setObjectName(QStringLiteral("SupplierEditorDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumWidth(560);
  const QString title =
      supplier_ ? translate("editSupplier") + colonAfterLabel() + supplier_->name : translate("addSupplier");
  setWindowTitle(title);
  auto* outer = new QVBoxLayout(this);
  auto* titleLabel = purchaseLabel(title, 18, 800, {}, this);
  // A long supplier name may wrap in the title, but it gets two lines at most, plus 4 pixels of
  // slack, so that it cannot push the form down.
  titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 2 + 4);
  outer->addWidget(titleLabel);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* v = new QVBoxLayout(content);
  v->setSpacing(12);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  const Supplier s = supplier_.value_or(Supplier{});
  // Makes one input, names it and enters it in fields_. One-line inputs save the form when they
  // are submitted; the two-line notes are left out of that, so finishing a line there does not
  // save.
  auto make = [&](const QString& key, const QString& label, const std::optional<QString>& value, int lines = 1) {
    AppTextFieldOptions o;
    o.label = label;
    o.text = value.value_or(QString());
    o.maxLines = lines;
    o.minLines = lines;
    auto* f = new AppTextField(o, content);
    f->setObjectName(QStringLiteral("field-") + key);
    fields_.insert(key, f);
    if (lines == 1) connect(f, &AppTextField::submitted, this, [this] { save(); });
    return f;
  };
  const bool wide = true;  // the dialog is 560 wide at least: pairs stand side by side from 600
  std::optional<QString> startName = supplier_ ? std::optional<QString>(s.name) : initialName;
  auto* name = make(QStringLiteral("name"), translate("name") + QStringLiteral(" *"), startName);
  v->addWidget(name);
  error_ = purchaseLabel({}, 12, 600, purchaseErrorColor(), content);
  error_->setObjectName(QStringLiteral("nameError"));
  error_->hide();
  v->addWidget(error_);
  auto pair = [&](QWidget* a, QWidget* b, QVBoxLayout* into) {
    if (wide && width() >= 600) {
      auto* row = new QHBoxLayout();
      row->setSpacing(12);
      row->addWidget(a, 1);
      row->addWidget(b, 1);
      into->addLayout(row);
    } else {
      into->addWidget(a);
      into->addWidget(b);
    }
  };
  pair(make(QStringLiteral("phone"), translate("phone"), s.phone),
       make(QStringLiteral("email"), translate("email"), s.email), v);
  v->addWidget(make(QStringLiteral("address"), translate("address"), s.address));
  // An address refused by save() keeps its error just until the text is edited; the new text is
  // judged at the next save, not while it is being typed.
  connect(fields_.value(QStringLiteral("email")), &AppTextField::textChanged, this,
          [this] { fields_.value(QStringLiteral("email"))->clearError(); });

  auto* legal = supplierCard(content);
  auto* lv = new QVBoxLayout(legal);
  auto* header = new TapFrame([this] { setLegalExpanded(!legalExpanded_); }, legal);
  header->setObjectName(QStringLiteral("legalHeader"));
  auto* hh = new QHBoxLayout(header);
  hh->setContentsMargins(0, 0, 0, 0);
  hh->addWidget(new IconView(icons::badge, 20, header));
  hh->addWidget(purchaseLabel(translate("supplierLegalOptional"), 14, 700, {}, header), 1);
  hh->addWidget(new IconView(icons::expandMore, 20, header));
  lv->addWidget(header);
  legalBody_ = new QWidget(legal);
  auto* lb = new QVBoxLayout(legalBody_);
  lb->setContentsMargins(0, 0, 0, 0);
  pair(make(QStringLiteral("rc"), translate("storeRc"), s.rc),
       make(QStringLiteral("nif"), translate("storeNif"), s.nif), lb);
  pair(make(QStringLiteral("nis"), translate("storeNis"), s.nis),
       make(QStringLiteral("ai"), translate("storeAi"), s.ai), lb);
  lv->addWidget(legalBody_);
  v->addWidget(legal);
  v->addWidget(make(QStringLiteral("notes"), translate("notes"), s.notes, 2));
  v->addStretch(1);
  // Legal numbers already on record open their section, so the person editing sees that they
  // exist. For a new supplier, or one without them, it starts folded. legalBody_ must exist by
  // now, since setLegalExpanded() uses it.
  const bool anyLegal = !trimmedOr(s.rc).isEmpty() || !trimmedOr(s.nif).isEmpty() || !trimmedOr(s.nis).isEmpty() ||
                        !trimmedOr(s.ai).isEmpty();
  setLegalExpanded(anyLegal);

  auto* actions = new QHBoxLayout();
  cancel_ = AppButton::outlined(translate("cancel"), this);
  save_ = new AppButton(translate("save"), this);
  save_->setObjectName(QStringLiteral("save"));
  actions->addStretch(1);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  outer->addLayout(actions);
  connect(cancel_, &QAbstractButton::clicked, this, [this] { reject(); });
  connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
  if (name->lineEdit()) name->lineEdit()->setFocus();
  resize(600, 620);
}

// An unknown key gives a null pointer.
AppTextField* SupplierEditorDialog::field(const QString& key) const { return fields_.value(key); }

void SupplierEditorDialog::setLegalExpanded(bool on) {
  legalExpanded_ = on;
  legalBody_->setVisible(on);
}

// Escape, the window's close button and Cancel come through here, so this one test keeps the
// dialog open until a running save has its result.
void SupplierEditorDialog::reject() {
  if (saving_) return;
  QDialog::reject();
}

// Checks the input, locks the form, writes through the notifier, then closes or unlocks. The name
// is checked before the e-mail, and a failed check returns with nothing locked or written. A
// second call during a save returns at once, so a repeated Enter cannot create the supplier twice.
void SupplierEditorDialog::save() {
  if (saving_) return;
  const QString name = fields_.value(QStringLiteral("name"))->text().trimmed();
  if (name.isEmpty()) {
    error_->setText(translate("supplierNameRequired"));
    error_->show();
    fields_.value(QStringLiteral("name"))->setErrorState(true);
    return;
  }
  // An e-mail is optional, but one that is not an e-mail is not kept.
  AppTextField* email = fields_.value(QStringLiteral("email"));
  // Blank passes, as the e-mail is optional. Other text must pass the check; the error then stands
  // at the field itself, which also gets the focus.
  if (!email->text().trimmed().isEmpty() && !isEmailShaped(email->text())) {
    email->setError(translate("invalidEmail"));
    if (email->lineEdit()) email->lineEdit()->setFocus();
    return;
  }
  email->clearError();
  // From here until the result is in, save() and reject() do nothing. The flag is set before the
  // notifier is called, so whatever that call sets off finds the dialog already locked.
  saving_ = true;
  error_->hide();
  for (AppTextField* f : std::as_const(fields_)) f->setEnabled(false);
  cancel_->setEnabled(false);
  save_->setBusy(true);
  // Starting from the stored supplier keeps what the form does not show, such as its id and
  // creator. The creator is written for a new supplier and left as it was for an edited one.
  Supplier s = supplier_.value_or(Supplier{});
  if (!supplier_) s.createdById = createdById_;
  s.name = name;
  // Every optional field goes through nonEmptyTrimmed(), so clearing an input on purpose removes
  // the stored value.
  auto text = [this](const char* key) { return nonEmptyTrimmed(fields_.value(QString::fromLatin1(key))->text()); };
  s.phone = text("phone");
  s.email = text("email");
  s.address = text("address");
  s.rc = text("rc");
  s.nif = text("nif");
  s.nis = text("nis");
  s.ai = text("ai");
  s.notes = text("notes");
  s.updatedAt = syncedNowText();
  SuppliersNotifier& list = *env_.services->supplierList;
  // The write can notify listeners while it runs, and one of them may delete this dialog. When
  // that happens, the lines after the call must not touch a member, hence the check right behind
  // it.
  QPointer<SupplierEditorDialog> self(this);
  const bool ok = supplier_ ? list.updateSupplier(s) : list.createSupplier(s);
  if (!self) return;
  saving_ = false;
  save_->setBusy(false);
  if (ok) {
    // Stored before accept(), because handlers of the accepted signal run inside that call and may
    // ask for the saved name.
    savedName_ = name;
    accept();
    return;
  }
  // After a failed write the form is usable again with the typed text still in it. The notifier's
  // own error is shown when it has one, in the label that also serves the missing name.
  for (AppTextField* f : std::as_const(fields_)) f->setEnabled(true);
  cancel_->setEnabled(true);
  const auto& err = list.state().error;
  error_->setText(err ? translateKeyOrText(*err) : translate("failed"));
  error_->show();
}

// ---- SupplierPaymentDialog ----

SupplierPaymentDialog::SupplierPaymentDialog(PurchaseScreenEnv env, const QString& supplierName, bool receive,
                                             qint64 proposed, std::optional<Purchase> row, QWidget* parent)
    : QDialog(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("SupplierPaymentDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  const QString title = translate(receive ? "receiveFromSupplier" : "payToSupplier");
  setWindowTitle(title);
  setMinimumWidth(380);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(12);
  v->addWidget(purchaseLabel(title, 18, 800, {}, this));
  v->addWidget(purchaseLabel(supplierName, 15, 700, {}, this));
  AppTextFieldOptions ao;
  ao.label = translate("amount");
  ao.digitsOnly = true;
  // A proposal below 1 leaves the field empty instead of showing 0, which validAmount() would
  // refuse; the dialog would otherwise open with an error on it.
  ao.text = proposed >= 1 ? QString::number(proposed) : QString();
  ao.textDirection = Qt::LeftToRight;
  amount_ = new AppTextField(ao, this);
  amount_->setObjectName(QStringLiteral("amount"));
  v->addWidget(amount_);
  amountError_ = purchaseLabel(translate("invalidAmount"), 12, 600, purchaseErrorColor(), this);
  amountError_->setObjectName(QStringLiteral("amountError"));
  v->addWidget(amountError_);
  // Just a stored "bank" selects the bank; a new payment, and a row with another method or none,
  // starts as cash.
  const QString method =
      row && row->paymentMethod == QLatin1String("bank") ? QStringLiteral("bank") : QStringLiteral("cash");
  method_ = new SegmentChoice({QStringLiteral("cash"), QStringLiteral("bank")}, {translate("cash"), translate("bank")},
                              method, this);
  v->addWidget(method_);
  AppTextFieldOptions no;
  no.label = translate("notesOptional");
  no.text = row ? trimmedOr(row->notes) : QString();
  note_ = new AppTextField(no, this);
  note_->setObjectName(QStringLiteral("note"));
  v->addWidget(note_);
  auto* actions = new QHBoxLayout();
  if (row) {
    delete_ = AppButton::outlined(translate("delete"), this);
    delete_->setObjectName(QStringLiteral("delete"));
    delete_->setTextColor(purchaseErrorColor());
    delete_->setBorderColor(Qt::transparent);
    actions->addWidget(delete_);
    // Deleting takes a second dialog on top of this one. Nothing is written here: its confirmation
    // closes it and calls closeDeleted(), and the accepted handler in openMovement() does the
    // write. self is checked because this dialog may be gone when the answer comes.
    connect(delete_, &QAbstractButton::clicked, this, [this] {
      QPointer<SupplierPaymentDialog> self(this);
      auto* d = new QDialog(this);
      d->setObjectName(QStringLiteral("confirmDeletePayment"));
      d->setAttribute(Qt::WA_DeleteOnClose);
      auto* dv = new QVBoxLayout(d);
      dv->addWidget(purchaseLabel(translate("confirm"), 18, 800, {}, d));
      dv->addWidget(purchaseLabel(translate("deleteSupplierPaymentConfirm"), 14, 400, {}, d));
      auto* r = new QHBoxLayout();
      auto* c = AppButton::outlined(translate("cancel"), d);
      auto* ok = dangerButton(translate("delete"), d);
      ok->setObjectName(QStringLiteral("confirmDelete"));
      r->addWidget(c, 1);
      r->addWidget(ok, 1);
      dv->addLayout(r);
      connect(c, &QAbstractButton::clicked, d, &QDialog::reject);
      connect(ok, &QAbstractButton::clicked, d, [d, self] {
        d->accept();
        if (self) self->closeDeleted();
      });
      env_.show(d);
    });
  }
  save_ = finishAmountDialog(
      this, v, actions, amount_, [this] { submit(); }, [this] { follow(); });
  // Runs after save_ has been assigned, since it switches that button. It gives the dialog its
  // first state: ready to save with a proposed amount, not ready with an empty field.
  follow();
}

// Nullopt for an empty text, for one that is not a whole number, for a number too large for 64
// bits and for anything below 1. "250" gives 250 and "0" gives nullopt.
std::optional<qint64> SupplierPaymentDialog::validAmount() const {
  bool ok = false;
  const qint64 v = amount_->text().trimmed().toLongLong(&ok);
  if (!ok || v < 1) return std::nullopt;
  return v;
}

// An empty field is not shown as an error, as nothing has been typed wrongly yet, but it still
// keeps the save button off. "0" shows the error and keeps the button off as well.
void SupplierPaymentDialog::follow() {
  const bool empty = amount_->text().trimmed().isEmpty();
  const bool valid = validAmount().has_value();
  amountError_->setVisible(!empty && !valid);
  amount_->setErrorState(!empty && !valid);
  save_->setEnabled(valid);
}

void SupplierPaymentDialog::submit() {
  const auto amount = validAmount();
  if (!amount) {
    follow();
    return;
  }
  // The amount is positive here in both directions; whoever opened the dialog gives it its sign.
  // result_ must be set before accept(), because the accepted handlers read it during that call.
  result_ = SupplierPaymentResult{*amount, false, method_->value(), note_->text()};
  accept();
}

void SupplierPaymentDialog::closeDeleted() {
  // The deleted flag is what counts here. The amount of 0 is a filler, and openMovement() writes a
  // total of 0 for a deleted payment whatever stands in it.
  result_ = SupplierPaymentResult{0, true, method_->value(), QString()};
  accept();
}

// ---- SupplierAccountView ----

SupplierAccountView::SupplierAccountView(PurchaseScreenEnv env, Supplier supplier,
                                         std::function<void(const Supplier&)> edit,
                                         std::function<void(const Supplier&, qint64)> remove, QWidget* parent,
                                         QSize size)
    : QWidget(parent),
      env_(std::move(env)),
      supplier_(std::move(supplier)),
      edit_(std::move(edit)),
      remove_(std::move(remove)) {
  // A valid size chooses building in parts: the owner then calls makeStep() until it returns true.
  // Without one the account is complete when the constructor returns, which is how the page of its
  // own uses it.
  setObjectName(QStringLiteral("SupplierAccountView"));
  setStyleSheet(accountSheet());
  // At the size it is shown at: made at the default one, it was measured,
  // wrapped and laid out again at its own.
  stepping_ = size.isValid();
  if (stepping_) resize(size);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  body_ = new QWidget(this);
  outer->addWidget(body_);
  new QVBoxLayout(body_);
  body_->layout()->setContentsMargins(0, 0, 0, 0);
  // The view listens to the notifier itself, so whoever holds it need not replace it when the same
  // supplier changes.
  connect(env_.services->supplierList.get(), &SuppliersNotifier::changed, this, [this] { follow(); });
  readRows();  // in place without a read worker: made once, with its rows
  // When the rows were answered inside readRows(), applyRows() has already built the account and
  // this is skipped. When they come later, the account is built now without them, and they are
  // filled in on arrival.
  if (!built_ && !stepping_) rebuild();
}

// Takes one part per call. The first call makes the scroll areas and header, the second the
// balance and payment buttons, the third the movements; the first two return false and the third
// true. Later calls return true and do nothing.
bool SupplierAccountView::makeStep() {
  if (!stepping_) return true;
  switch (step_++) {
    case 0: beginParts(); break;
    case 1: middleParts(); break;
    default:
      stepping_ = false;
      endParts();
      // What changed while it was made.
      const SupplierLedger ledger = env_.services->supplierList->state().ledgerOf(supplier_.name);
      // Changes that arrived between the steps were not drawn, as applyRows() returns early while
      // stepping_ is set. The copies taken in beginParts() tell what the widgets show: a changed
      // supplier needs a rebuild, changed sums just new values.
      if (!(builtSupplier_ == supplier_))
        rebuild();
      else if (!(builtLedger_ == ledger))
        showLedger(ledger);
      return true;
  }
  // Styles the widgets made so far within this turn. Left undone, that work would wait for the
  // first show and fall in one piece there.
  ensurePolished();
  return false;
}

// The supplier is found by id, not by name, so a renamed one is still followed and its movements
// are read under the new name. If the id is no longer listed, as when a search hides it, the last
// known copy stays in use.
void SupplierAccountView::follow() {
  for (const Supplier& x : env_.services->supplierList->state().suppliers)
    if (x.id == supplier_.id) supplier_ = x;
  readRows();
}

// The answer may come during this call or in a later turn, when the view may already be gone; the
// guarded pointer covers the second case. At most kRecentRows movements are asked for, while the
// totals come from the ledger.
void SupplierAccountView::readRows() {
  QPointer<SupplierAccountView> self(this);
  env_.services->supplierList->readMovements(this, supplier_.name, kRecentRows, [self](Result<QList<Purchase>> rows) {
    if (self) self->applyRows(rows);
  });
}

// Takes the smallest update that suffices: a rebuild for a changed supplier, new values for
// changed sums, new rows when just those changed, and nothing when all is the same. The notifier's
// signal can come for other suppliers too, so the last case spares needless work.
void SupplierAccountView::applyRows(const Result<QList<Purchase>>& rows) {
  const bool first = !rowsRead_;
  rowsRead_ = true;
  // Compared before rows_ is overwritten on the next line; afterwards there would be nothing left
  // to compare with.
  const bool rowsChanged = rows.isSuccess() && rows.data() != rows_;
  if (rows.isSuccess()) rows_ = rows.data();  // a failed read keeps the rows shown
  // Sent once, at the first answer, even if that read failed. It tells the waiting screen that
  // there is no more reason to hold the account back.
  if (first) emit rowsCame();
  if (stepping_) return;  // its last part shows them
  const SupplierLedger ledger = env_.services->supplierList->state().ledgerOf(supplier_.name);
  if (!built_ || !(builtSupplier_ == supplier_))
    rebuild();
  else if (!(builtLedger_ == ledger))
    showLedger(ledger);
  else if (first || rowsChanged)
    showRows();
}

void SupplierAccountView::showLedger(const SupplierLedger& ledger) {
  // New sums for the same supplier: the balance card's values and the rows
  // change in place.
  builtLedger_ = ledger;
  balance_ = ledger.balance;
  movementCount_ = ledger.movementCount;
  // Without a balance card there is nothing to change in place, so the account is made whole,
  // which also puts the new sums on it.
  if (!summary_) {
    rebuild();
    return;
  }
  showBalance(ledger.purchaseCount, ledger.purchasesTotal);
  showRows();
}

// Fills the balance card, both when balanceCard() has just made it and when showLedger() brings
// new sums. It expects summary_, balanceText_, wallet_ and counts_ to be set. The tone, the icon's
// colour and the text all follow balance_, so they change together here.
void SupplierAccountView::showBalance(qint64 count, qint64 total) {
  const char* tone = balanceTone(balance_);
  retone(summary_, tone);
  retone(balanceText_, tone);
  wallet_->setColor(supplierBalanceColor(balance_));
  balanceText_->setText(supplierBalanceText(balance_));
  counts_->setText(translate("purchasesCount") + colonAfterLabel() + QString::number(count) +
                   QStringLiteral("   •   ") + translate("purchasesTotal") + colonAfterLabel() + formatMoney(total));
}

void SupplierAccountView::showRows() {
  if (!movesColumn_) return;
  lines_.clear();
  // One moment is kept for all rows until the next refill. Painting and texts both use it, so the
  // same movement does not read "today" in one and a date in the other.
  linesNow_ = QDateTime::currentDateTime();
  const int shown = std::min<int>(kRecentRows, rows_.size());
  // Works back from the current balance, so the rows must come newest first. With a balance of
  // 1000 and effects of 300, -200 and 50, the balances after the three movements are 1000, 1000 -
  // 300 = 700 and 700 + 200 = 900. The effect of the last row shown is not needed.
  qint64 after = balance_;
  for (int i = 0; i < shown; ++i) {
    if (i > 0) after -= purchaseRowBalanceEffect(rows_.at(i - 1));
    lines_.append({rows_.at(i), after});
  }
  // Nothing until the rows come: no "no movements" for a supplier that has some.
  noMoves_->setVisible(rowsRead_ && rows_.isEmpty());
  heading_->setVisible(!lines_.isEmpty());
  if (!lines_.isEmpty()) {
    // The ledger and the rows are read apart and may be out of step for a moment; the larger count
    // keeps the total from falling below the number shown. With 20 shown of 75 the heading ends in
    // "(20 / 75)", and with all 5 shown in "(5)".
    const qint64 all = std::max<qint64>(movementCount_, rows_.size());
    const QString count =
        shown < all ? QStringLiteral("(%1 / %2)").arg(shown).arg(all) : QStringLiteral("(%1)").arg(all);
    heading_->setText(translate("recentMovements") + QLatin1Char(' ') + count);
  }
  // A supplier without movements gets no list widget. Once made, the list is kept and hidden when
  // it is empty.
  if (!moves_ && lines_.isEmpty()) return;
  if (!moves_) makeMovementList();
  moves_->setVisible(!lines_.isEmpty());
  moves_->resetRows(int(lines_.size()));
  // The column scrolls, not the list: it is as tall as its rows.
  moves_->setFixedHeight(int(lines_.size()) * movementHeight(moves_->font()) + 2 * moves_->frameWidth());
}

void SupplierAccountView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Crossing 900 changes which widgets stand where, so the account is made again; other resizes
  // are left to the layouts. built_ is false while the parts are being made, which keeps a resize
  // in that time from starting a rebuild in the middle.
  if (built_ && (width() >= 900) != wide_) rebuild();
}

// Asks isHidden(), the heading's own state, not isVisible(), which would also be false while the
// page around it is not on screen.
QString SupplierAccountView::movementsHeading() const {
  return heading_ && !heading_->isHidden() ? heading_->text() : QString();
}
int SupplierAccountView::movementTileCount() const { return moves_ ? moves_->rowCount() : 0; }
QWidget* SupplierAccountView::actionTile(const QString& key) const { return tiles_.value(key); }

// The same three parts as makeStep(), in one turn. Their order is fixed: the first fills parts_
// with the scroll areas and columns that the other two add to.
void SupplierAccountView::rebuild() {
  beginParts();
  middleParts();
  endParts();
}

void SupplierAccountView::beginParts() {
  // Off until endParts() has finished. resizeEvent() and applyRows() read it to tell a standing
  // account from one half made.
  built_ = false;
  wide_ = width() >= 900;
  const SuppliersState& s = env_.services->supplierList->state();
  for (const Supplier& x : s.suppliers)
    if (x.id == supplier_.id) supplier_ = x;
  // The sums come with the list's grouped read; the rows shown are read
  // apart (readRows), on the read worker when there is one.
  const SupplierLedger ledger = s.ledgerOf(supplier_.name);
  // What this build shows, kept apart from the live state. applyRows() and makeStep() compare
  // against these copies to decide whether anything on screen is out of date.
  builtSupplier_ = supplier_;
  builtLedger_ = ledger;
  balance_ = ledger.balance;
  movementCount_ = ledger.movementCount;
  // The old widgets leave the layout here, so the pointers to them are cleared right after.
  // showRows(), showLedger() and movementsHeading() test them for null, and a stale one would pass
  // that test.
  clearLayout(body_->layout());
  tiles_.clear();
  heading_ = nullptr;
  noMoves_ = nullptr;
  moves_ = nullptr;
  movesColumn_ = nullptr;
  summary_ = nullptr;
  balanceText_ = nullptr;
  counts_ = nullptr;
  wallet_ = nullptr;
  infoRows_ = nullptr;
  more_ = nullptr;

  parts_ = {};

  // Every part is made where it stays, inside its scroll area in the
  // window: a part made apart and moved in was styled again on each move.
  auto scrolled = [this](QScrollArea** area) {
    auto* sa = new QScrollArea(body_);
    sa->setWidgetResizable(true);
    sa->setFrameShape(QFrame::NoFrame);
    *area = sa;
    // The content is a child of the viewport from the start, but the area takes charge of it
    // through setWidget() in endParts(), when the parts are in it and the area has its size.
    return new QWidget(sa->viewport());
  };
  auto* layout = static_cast<QVBoxLayout*>(body_->layout());
  parts_.column = scrolled(&parts_.scroll);
  parts_.columnLayout = new QVBoxLayout(parts_.column);
  parts_.columnLayout->addWidget(headerCard(parts_.column));
  // Wide, the account column takes a fixed 400 and the movements the rest: just under 500 at the
  // threshold of 900, and at most 760 however wide the view gets. Narrow, a single scroll area
  // holds both.
  if (wide_) {
    parts_.scroll->setFixedWidth(400);
    parts_.moves = scrolled(&parts_.movesScroll);
    auto* mv = new QVBoxLayout(parts_.moves);
    mv->setContentsMargins(0, 0, 0, 0);
    parts_.moves->setMaximumWidth(760);
    auto* row = new QHBoxLayout();
    row->addWidget(parts_.scroll);
    row->addWidget(makeDivider(body_, Qt::Vertical));
    // The whole rest of the row: aligned, it was as narrow as its first
    // content's hint, the movements cut to a sliver.
    row->addWidget(parts_.movesScroll, 1);
    layout->addLayout(row, 1);
  } else {
    layout->addWidget(parts_.scroll, 1);
  }
}

void SupplierAccountView::middleParts() {
  parts_.columnLayout->addWidget(balanceCard(builtLedger_.purchaseCount, builtLedger_.purchasesTotal, parts_.column));
  // In the wide form the payment buttons stand in the account column and scroll with it. In the
  // narrow one they go below the scroll area, so they stay in reach however far the movements are
  // scrolled.
  if (wide_) {
    parts_.columnLayout->addWidget(paymentButtons(parts_.column));
    parts_.columnLayout->addStretch(1);
  } else {
    static_cast<QVBoxLayout*>(body_->layout())->addWidget(paymentButtons(body_));
  }
}

void SupplierAccountView::endParts() {
  if (wide_)
    parts_.moves->layout()->addWidget(movementColumn(parts_.moves));
  else
    parts_.columnLayout->addWidget(movementColumn(parts_.column));
  // The scroll areas take their content at the size they are shown at: laid
  // out while hidden, they measure it once, at that width.
  if (auto* l = layout()) l->activate();
  if (auto* l = body_->layout()) l->activate();
  for (QScrollArea* sa : {parts_.scroll, parts_.movesScroll})
    if (sa) sa->viewport()->resize(sa->size());  // no frame, no bar yet
  parts_.scroll->setWidget(parts_.column);
  if (parts_.movesScroll) parts_.movesScroll->setWidget(parts_.moves);
  // Set once the columns are in their scroll areas, and before the rows are filled in: from here
  // on a resize may rebuild and new sums may be shown in place.
  built_ = true;
  showRows();
}

QWidget* SupplierAccountView::headerCard(QWidget* parent) {
  auto* header = new QFrame(parent);
  header->setObjectName(QStringLiteral("supplierCard"));
  auto* hv = new QVBoxLayout(header);
  auto* top = new QHBoxLayout();
  top->addWidget(truckAvatar(header, 48));
  auto* names = new QVBoxLayout();
  auto* name = purchaseLabel(supplier_.name, 18, 800, {}, header);
  name->setObjectName(QStringLiteral("supplierName"));
  names->addWidget(name);
  if (!trimmedOr(supplier_.phone).isEmpty()) {
    auto* phone = toneLabel(trimmedOr(supplier_.phone), 14, 500, "muted", header);
    phone->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(phone);
  }
  top->addLayout(names, 1);
  hv->addLayout(top);
  // The numbers on record join into one line under one icon, as in "NIF 12  •  RC 34"; missing
  // ones leave no gap. Without any of them the line is not made at all.
  QStringList legal;
  if (!trimmedOr(supplier_.nif).isEmpty()) legal << QStringLiteral("NIF ") + trimmedOr(supplier_.nif);
  if (!trimmedOr(supplier_.nis).isEmpty()) legal << QStringLiteral("NIS ") + trimmedOr(supplier_.nis);
  if (!trimmedOr(supplier_.rc).isEmpty()) legal << QStringLiteral("RC ") + trimmedOr(supplier_.rc);
  if (!trimmedOr(supplier_.ai).isEmpty()) legal << QStringLiteral("AI ") + trimmedOr(supplier_.ai);
  QList<QPair<char16_t, QString>> info;
  if (!trimmedOr(supplier_.email).isEmpty()) info << qMakePair(icons::email, trimmedOr(supplier_.email));
  if (!trimmedOr(supplier_.address).isEmpty()) info << qMakePair(icons::place, trimmedOr(supplier_.address));
  if (!legal.isEmpty()) info << qMakePair(icons::badge, legal.join(QStringLiteral("  •  ")));
  if (!trimmedOr(supplier_.notes).isEmpty()) info << qMakePair(icons::notes, trimmedOr(supplier_.notes));
  // With nothing to tell, neither the rows nor the button that unfolds them is made, and infoRows_
  // and more_ stay null.
  if (!info.isEmpty()) {
    auto* rows = new QWidget(header);
    rows->setObjectName(QStringLiteral("supplierInfoRows"));
    auto* rv = new QVBoxLayout(rows);
    rv->setContentsMargins(0, 0, 0, 0);
    for (const auto& [glyph, text] : info) {
      auto* r = new QHBoxLayout();
      r->addWidget(new IconView(glyph, 18, rows), 0, Qt::AlignTop);
      auto* l = purchaseLabel(text, 13, 400, {}, rows);
      l->setTextInteractionFlags(Qt::TextSelectableByMouse);
      r->addWidget(l, 1);
      rv->addLayout(r);
    }
    // infoShown_ belongs to the view and is not reset by a rebuild, so details the user has
    // unfolded stay unfolded when the header is made again.
    rows->setVisible(infoShown_);
    hv->addWidget(rows);
    infoRows_ = rows;
    more_ = AppButton::outlined(translate(infoShown_ ? "less" : "more"), header);
    more_->setObjectName(QStringLiteral("moreInfo"));
    more_->setTrailingGlyph(infoShown_ ? char16_t(0xe5ce) : icons::expandMore);
    more_->setBorderColor(Qt::transparent);
    connect(more_, &QAbstractButton::clicked, this, [this] {
      // The rows are shown or hidden in place: the header stays as it was made.
      infoShown_ = !infoShown_;
      infoRows_->setVisible(infoShown_);
      more_->setText(translate(infoShown_ ? "less" : "more"));
      more_->setTrailingGlyph(infoShown_ ? char16_t(0xe5ce) : icons::expandMore);
    });
    hv->addWidget(more_, 0, Qt::AlignHCenter);
  }
  auto* actions = new QHBoxLayout();
  QPointer<SupplierAccountView> self(this);
  // The one key names the translated label, the tile's object name and its place in tiles_, where
  // actionTile() finds it. All tiles share the row's width equally.
  auto add = [&](const QString& key, char16_t glyph, const QColor& color, std::function<void()> action) {
    QWidget* tile = new SupplierActionTile(glyph, translate(key.toLatin1().constData()), color, action, header);
    tile->setObjectName(QStringLiteral("tile-") + key);
    tiles_.insert(key, tile);
    actions->addWidget(tile, 1);
  };
  const QColor primary = purchasePrimary();
  // The tile's action reads supplier_ when it is clicked, not when it is built, so the editor gets
  // the supplier as last refreshed.
  add(QStringLiteral("edit"), icons::edit, primary, [self] {
    if (self && self->edit_) self->edit_(self->supplier_);
  });
  add(QStringLiteral("delete"), icons::deleteIcon, purchaseErrorColor(), [self] {
    if (self && self->remove_) self->remove_(self->supplier_, self->balance_);
  });
  // The one tile that can lack an action: without a phone number it is given an empty function,
  // which SupplierActionTile shows muted and disabled. It keeps its place, so the row looks alike
  // for all suppliers.
  add(
      QStringLiteral("call"), icons::call, primary,
      trimmedOr(supplier_.phone).isEmpty() ? std::function<void()>() : [self] {
        if (self) self->call();
      });
  add(QStringLiteral("purchaseShort"), icons::shoppingCart, primary, [self] {
    if (self) self->newPurchase();
  });
  add(QStringLiteral("share"), icons::share, primary, [self] {
    if (self) self->share();
  });
  hv->addLayout(actions);

  return header;
}

QWidget* SupplierAccountView::balanceCard(qint64 count, qint64 total, QWidget* parent) {
  auto* summary = new QFrame(parent);
  summary->setObjectName(QStringLiteral("supplierCard"));
  // Given the right tone as it is made, the card needs no restyling when showBalance() fills it:
  // retone() finds the tone already set. The same goes for the balance label.
  summary->setProperty("tone", QLatin1String(balanceTone(balance_)));
  auto* sv = new QVBoxLayout(summary);
  sv->addWidget(toneLabel(translate("currentBalance"), 12, 700, "muted", summary));
  auto* br = new QHBoxLayout();
  wallet_ = new IconView(icons::wallet, 24, summary);
  br->addWidget(wallet_);
  balanceText_ = toneLabel(QString(), 18, 800, balanceTone(balance_), summary);
  balanceText_->setObjectName(QStringLiteral("balanceText"));
  br->addWidget(balanceText_, 1);
  sv->addLayout(br);
  counts_ = toneLabel(QString(), 13, 500, "muted", summary);
  counts_->setObjectName(QStringLiteral("purchasesSummary"));
  sv->addWidget(counts_);
  // The member is set before showBalance(), which works through it.
  summary_ = summary;
  showBalance(count, total);
  return summary;
}

QWidget* SupplierAccountView::paymentButtons(QWidget* parent) {
  auto* payRow = new QWidget(parent);
  auto* pr = new QHBoxLayout(payRow);
  pr->setContentsMargins(0, 0, 0, 0);
  receive_ = new AppButton(translate("receiveFromSupplier"), payRow);
  receive_->setObjectName(QStringLiteral("receiveFromSupplier"));
  receive_->setLeadingGlyph(icons::arrowForward);
  receive_->setBackground(purchaseErrorColor());
  receive_->setBorderColor(purchaseErrorColor());
  receive_->setTextColor(activeTheme().scheme.onError);
  receive_->setFixedHeight(52);
  pay_ = new AppButton(translate("payToSupplier"), payRow);
  pay_->setObjectName(QStringLiteral("payToSupplier"));
  pay_->setLeadingGlyph(icons::arrowBack);
  pay_->setBackground(purchaseGreen());
  pay_->setBorderColor(purchaseGreen());
  pay_->setTextColor(Qt::white);
  pay_->setFixedHeight(52);
  pr->addWidget(receive_, 1);
  pr->addWidget(pay_, 1);
  // The flag carries the direction from here to the stored amount: true means money coming back
  // from the supplier and ends as a negative total, false means paying and ends as a positive one.
  connect(receive_, &QAbstractButton::clicked, this, [this] { openPayment(true); });
  connect(pay_, &QAbstractButton::clicked, this, [this] { openPayment(false); });

  return payRow;
}

QWidget* SupplierAccountView::movementColumn(QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* mv = new QVBoxLayout(column);
  mv->setContentsMargins(0, 0, 0, 0);
  mv->setSpacing(6);
  noMoves_ = toneLabel(translate("noMovements"), 14, 500, "muted", column);
  noMoves_->setAlignment(Qt::AlignCenter);
  noMoves_->hide();
  mv->addWidget(noMoves_);
  heading_ = purchaseLabel(QString(), 15, 800, {}, column);
  heading_->setObjectName(QStringLiteral("movementsHeading"));
  heading_->hide();
  mv->addWidget(heading_);
  // The stretch is item 2, after the empty text and the heading. makeMovementList() inserts the
  // list at index 2, which pushes the stretch below it; another item put above the stretch would
  // need that index changed too.
  mv->addStretch(1);
  movesColumn_ = column;
  return column;
}

void SupplierAccountView::makeMovementList() {
  // Made with the first rows, in the turn of their answer: the account's own
  // turn is lighter by a list view.
  PaintedRowPainter painter;
  // The painter's functions hold this view as a plain pointer. That is sound because the list is a
  // child of movesColumn_, which is itself inside the view, so it does not outlive it.
  painter.rowHeight = [this](const QFont& font, int) { return movementHeight(font); };
  painter.paint = [this](QPainter& p, const PaintedRowState& st, int line) { paintMovement(p, st, line); };
  painter.texts = [this](int line, int) { return movementTexts(line); };
  // A line past the end gives 0. showRows() refills lines_ before it tells the list the new count,
  // so for a moment the list may know more rows than there are; the texts and painting are guarded
  // the same way.
  painter.key = [this](int line) -> qint64 { return line < lines_.size() ? lines_.at(line).row.id : 0; };
  // A long note is cut on the row: the tip has the whole line.
  painter.toolTip = [this](int line) {
    const QStringList texts = movementTexts(line);
    return texts.size() > 1 ? texts.at(1) : QString();
  };
  moves_ = new PaintedList(std::move(painter), movesColumn_);
  moves_->setObjectName(QStringLiteral("supplierMovements"));
  moves_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  moves_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(moves_, &PaintedList::rowActivated, this, [this](int line) {
    if (line < 0 || line >= lines_.size()) return;
    // The row is copied and opened in a later turn. By then the list has finished with its own
    // click, which may end in another page or a dialog, and lines_ may have been refilled, so a
    // reference into it would not do.
    const Purchase row = lines_.at(line).row;
    QPointer<SupplierAccountView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, row] {
          if (self) self->openMovement(row);
        },
        Qt::QueuedConnection);
  });
  // Under the heading, over the stretch.
  static_cast<QVBoxLayout*>(movesColumn_->layout())->insertWidget(2, moves_);
}

namespace {

// A movement row's look: its glyph, colour, kind and the details under its date.
struct MovementLook {
  char16_t glyph = icons::shoppingCart;
  QColor color;
  QString kind;
  QString title;
  QString details;
  QString amount;
};

// Works out what a movement row says, for painting and for texts alike. The balance after the
// movement comes first in the details; a payment adds its method and note. The sign of a payment's
// total tells received (negative) from paid.
MovementLook movementLook(const Purchase& row, qint64 after, const QDateTime& now) {
  MovementLook look;
  const bool payment = isPaymentRow(row);
  look.color = purchasePrimary();
  look.kind = translate("purchaseShort");
  QStringList details{supplierBalanceText(after)};
  if (payment) {
    const bool received = row.totalAmount < 0;
    look.glyph = received ? icons::arrowForward : icons::arrowBack;
    look.color = received ? purchaseErrorColor() : purchaseGreen();
    look.kind = translate(received ? "receiveFromSupplier" : "payToSupplier");
    details << translate(row.paymentMethod == QLatin1String("bank") ? "bank" : "cash");
    if (!trimmedOr(row.notes).isEmpty()) details << trimmedOr(row.notes);
  } else if (isReturnRow(row)) {
    look.glyph = icons::assignmentReturn;
    look.color = purchaseOrange();
    look.kind = translate("returnShort");
  } else if (row.paidAmount && *row.paidAmount != row.totalAmount) {
    // Shown for a plain purchase not paid exactly in full: a total of 1000 with 400 paid adds the
    // 400, and a fully paid one adds nothing. Returns are caught by the branch before and do not
    // come here.
    details << translate("paid") + colonAfterLabel() + formatMoney(*row.paidAmount);
  }
  look.details = details.join(QStringLiteral("  •  "));
  look.title = supplierMovementDateText(row.createdAt, now);
  if (!payment && !purchaseNumberText(row.purchaseNumber).isEmpty())
    look.title += QStringLiteral("  •  ") + purchaseNumberText(row.purchaseNumber);
  // The amount is shown without its sign, since the colour, glyph and kind already tell the
  // direction: -300 reads as 300 under the received kind.
  look.amount = formatMoney(row.totalAmount < 0 ? -row.totalAmount : row.totalAmount);
  return look;
}

// The movement card's measures, as its frame of widgets had them.
constexpr int kMovePad = 10;
constexpr int kMoveAvatar = 36;
constexpr int kMoveGapX = 8;
constexpr int kMoveLineGap = 8;  // between the date and the details

}  // namespace

// The tallest of the avatar, the date over details and the amount over kind, plus padding and the
// card's one-pixel frame. With font heights 16, 15, 17 and 14 that is max(36, 16 + 8 + 15, 17 +
// 14) = 39, and 39 + 22 = 61 for the card. The font sizes must match those in paintMovement(), or
// texts would overlap or be cut.
int SupplierAccountView::movementHeight(const QFont& font) const {
  const int texts = QFontMetrics(pixelFont(font, 13, 700)).height() + kMoveLineGap +
                    QFontMetrics(pixelFont(font, 12, 400)).height();
  const int ends = QFontMetrics(pixelFont(font, 14, 800)).height() + QFontMetrics(pixelFont(font, 11, 600)).height();
  const int card = std::max({kMoveAvatar, texts, ends}) + 2 * (kMovePad + 1);
  return card + 2 * PaintedList::kMarkInset + PaintedList::kRowGap;
}

QStringList SupplierAccountView::movementTexts(int line) const {
  if (line >= lines_.size()) return {};
  const MovementLook look = movementLook(lines_.at(line).row, lines_.at(line).after, linesNow_);
  // The order matters: the list's tool tip takes the details from index 1.
  return {look.title, look.details, look.amount, look.kind};
}

void SupplierAccountView::paintMovement(QPainter& p, const PaintedRowState& st, int line) const {
  if (line >= lines_.size()) return;
  const MovementLook look = movementLook(lines_.at(line).row, lines_.at(line).after, linesNow_);
  const ColorScheme& cs = activeTheme().scheme;
  const QFont base = p.font();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRect card = st.content;
  const qreal dpr = paintRatio(p);
  p.drawPixmap(card.topLeft(), rowCardPixmap(card.size(), 6, QColor(), withOpacity(cs.outline, 0.35), dpr));
  PaintedRowState inner = st;
  // The extra 1 is the card's frame, so the padding is counted from its inner edge, as
  // movementHeight() counts it.
  inner.content = card.adjusted(kMovePad + 1, kMovePad + 1, -kMovePad - 1, -kMovePad - 1);
  const PaintedRowPen pen(p, inner);
  const QRect& in = inner.content;

  const QRect avatar(in.left(), in.top(), kMoveAvatar, kMoveAvatar);
  p.drawPixmap(pen.visual(avatar).topLeft(),
               discPixmap(kMoveAvatar, withOpacity(look.color, 0.15), look.glyph, 20, look.color, dpr));

  // The amount over its kind at the end.
  const QFont amountFont = pixelFont(base, 14, 800), kindFont = pixelFont(base, 11, 600);
  const QFontMetrics am(amountFont), km(kindFont);
  // The amount and kind may take up to half of what the avatar leaves; the rest is for the date
  // and details. At an inner width of 300 that is (300 - 36 - 8) / 2 = 128, so a 150 wide amount
  // is held to 128 and a 70 wide one takes 72 with its slack.
  const int room = std::max(0, (in.width() - kMoveAvatar - kMoveGapX) / 2);
  const int endW =
      std::min(std::max(advanceOnce(am, amountFont, look.amount), advanceOnce(km, kindFont, look.kind)) + 2, room);
  // QRect::right() is the last pixel inside, not the edge after it, hence the + 1 here and below:
  // a rectangle at 0 and 100 wide has right() 99, and a 30 wide block at its end starts at 70.
  const QRect end(in.right() + 1 - endW, in.top(), endW, in.height());
  pen.text(QRect(end.left(), end.top(), endW, am.height()), amountFont, look.color, look.amount, Qt::AlignRight);
  pen.text(QRect(end.left(), end.bottom() + 1 - km.height(), endW, km.height()), kindFont, look.color, look.kind,
           Qt::AlignRight);

  // The date and number over the details.
  const int left = avatar.right() + 1 + kMoveGapX;
  const int width = std::max(0, end.left() - kMoveGapX - left);
  const QFont titleFont = pixelFont(base, 13, 700), detailFont = pixelFont(base, 12, 400);
  const int titleH = QFontMetrics(titleFont).height(), detailH = QFontMetrics(detailFont).height();
  pen.text(QRect(left, in.top(), width, titleH), titleFont, cs.onSurface, look.title, Qt::AlignLeft);
  pen.text(QRect(left, in.top() + titleH + kMoveLineGap, width, detailH), detailFont, purchaseMuted(), look.details,
           Qt::AlignLeft);
  p.restore();
}

void SupplierAccountView::openPayment(bool receive) {
  const QString name = supplier_.name;
  const qint64 balance = balance_;
  auto* d = new SupplierPaymentDialog(env_, name, receive, proposedPaymentAmount(balance, receive), std::nullopt,
                                      feedbackRoot());
  QPointer<SupplierAccountView> self(this);
  PurchaseScreenEnv env = env_;
  // The payment is written once the dialog is accepted. The handler works from its own copy of
  // env, since the view may be deleted while the write runs, and it checks self before the write
  // and again after it.
  connect(d, &QDialog::accepted, d, [d, self, env, receive, name] {
    const auto r = d->result();
    if (!r || !self) return;
    const qint64 signedAmount = receive ? -r->amount : r->amount;
    // It starts as a failure, so if withProgress returns without having run the function, the user
    // is told of an error and not of a saved payment.
    Result<Unit> out = Failure(QStringLiteral("failed"));
    // The function holds its variables by reference, so withProgress must have run it by the time
    // it returns; keeping it for later would leave it pointing at variables that are gone.
    auto run = [&] { out = env.services->supplierList->addPayment(signedAmount, r->method, r->note, name); };
    if (env.withProgress)
      env.withProgress(run);
    else
      run();
    if (!self) return;
    if (out.isFailure()) {
      if (env.errorDialog) env.errorDialog(failureSentence(out.error(), "failed", QStringLiteral("supplier")));
    } else if (env.info) {
      env.info(translate("supplierPaymentSaved"));
    }
  });
  env_.show(d);
}

void SupplierAccountView::openMovement(const Purchase& row) {
  // Purchases and returns have a page of their own, which gets the whole row as its argument; just
  // payments are edited in the dialog here.
  if (!isPaymentRow(row)) {
    if (env_.push) env_.push(QStringLiteral("/purchases/purchase-detail"), QVariant::fromValue(row));
    return;
  }
  // The direction is read from the stored sign and the dialog is given a positive amount: a row of
  // -300 opens as received with 300. The direction cannot be changed there, so the sign is put
  // back from the same flag.
  const bool receive = row.totalAmount < 0;
  auto* d = new SupplierPaymentDialog(env_, supplier_.name, receive, receive ? -row.totalAmount : row.totalAmount, row,
                                      feedbackRoot());
  QPointer<SupplierAccountView> self(this);
  PurchaseScreenEnv env = env_;
  connect(d, &QDialog::accepted, d, [d, self, env, receive, row] {
    const auto r = d->result();
    if (!r || !self) return;
    // Deleting and changing go through the same editPayment() call, with a total of 0 for a
    // deleted payment. Otherwise the sign follows the direction: 250 received becomes -250.
    const qint64 total = r->deleted ? 0 : (receive ? -r->amount : r->amount);
    Result<Unit> out = Failure(QStringLiteral("failed"));
    auto run = [&] { out = env.services->supplierList->editPayment(row, total, r->method, r->note); };
    if (env.withProgress)
      env.withProgress(run);
    else
      run();
    if (!self) return;
    if (out.isFailure()) {
      if (env.errorDialog) env.errorDialog(failureSentence(out.error(), "failed", QStringLiteral("supplier")));
    } else if (env.info) {
      env.info(translate(r->deleted ? "supplierPaymentDeleted" : "supplierPaymentSaved"));
    }
  });
  env_.show(d);
}

void SupplierAccountView::call() {
  const auto url = supplierPhoneUrl(supplier_.phone);
  if (url && env_.openUrl) env_.openUrl(*url);
}

void SupplierAccountView::share() {
  QStringList lines{supplier_.name};
  if (!trimmedOr(supplier_.phone).isEmpty()) lines << trimmedOr(supplier_.phone);
  lines << translate("currentBalance") + colonAfterLabel() + supplierBalanceText(balance_);
  // Having no way to share counts as a failed share, so both cases end in the one error below. The
  // text is the name, the phone if there is one, and the balance, each on its own line.
  const Result<Unit> r = env_.shareText ? env_.shareText(supplier_.name, supplier_.name, lines.join(QLatin1Char('\n')))
                                        : Result<Unit>(Failure(QStringLiteral("shareFailed")));
  if (r.isFailure() && env_.error) env_.error(translate("shareFailed"));
}

void SupplierAccountView::newPurchase() {
  // The cart gets the supplier before the page changes, so the cart page finds the name already
  // set when it opens.
  env_.services->cart->setSupplierName(supplier_.name);
  if (env_.go) env_.go(QStringLiteral("/purchases/cart"));
}

// ---- SuppliersScreen ----

SuppliersScreen::SuppliersScreen(PurchaseScreenEnv env, QWidget* parent)
    : QWidget(parent),
      env_(std::move(env)),
      selection_(new SupplierSelection([](const Supplier& s) { return s.id.value_or(0); }, this)) {
  setObjectName(QStringLiteral("SuppliersScreen"));
  // Page 0 holds the list with its detail pane, page 1 a single account for windows without a
  // split. closeAccountPage() goes back by the index 0, so the main page must be added first.
  pages_ = new QStackedWidget(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pages_);

  auto* main = new QWidget(pages_);
  auto* mv = new QVBoxLayout(main);
  mv->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(16, 10, 16, 6);
  bar->addWidget(purchaseLabel(translate("suppliers"), 20, 800, {}, main), 1);
  add_ = new AppButton(translate("addSupplier"), main);
  add_->setObjectName(QStringLiteral("addSupplier"));
  add_->setLeadingGlyph(icons::addBusiness);
  fitButtonToLabel(add_);
  add_->setMinimumHeight(40);
  bar->addWidget(add_);
  mv->addLayout(bar);
  connect(add_, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });

  // The owed card and the search over the list, which scrolls its own rows.
  // Both panes are made inside the split: made apart and moved in, each
  // widget of theirs was styled again.
  split_ = new EqualSplitLayout(main);
  auto* listColumn = new QWidget(split_);
  auto* lv = new QVBoxLayout(listColumn);
  lv->setContentsMargins(16, 6, 16, 16);
  lv->setSpacing(10);
  owed_ = supplierCard(listColumn, purchaseErrorColor());
  owed_->setObjectName(QStringLiteral("supplierCard"));
  auto* oh = new QHBoxLayout(owed_);
  auto* wallet = new IconView(icons::wallet, 24, owed_);
  wallet->setColor(purchaseErrorColor());
  oh->addWidget(wallet);
  oh->addWidget(purchaseLabel(translate("owedToSuppliers"), 14, 700, purchaseErrorColor(), owed_), 1);
  owedValue_ = purchaseLabel({}, 18, 800, purchaseErrorColor(), owed_);
  owedValue_->setObjectName(QStringLiteral("owedValue"));
  oh->addWidget(owedValue_);
  lv->addWidget(owed_);
  AppTextFieldOptions so;
  so.kind = AppTextFieldType::search;
  so.hint = translate("searchSuppliers");
  search_ = new AppTextField(so, listColumn);
  search_->setObjectName(QStringLiteral("supplierSearch"));
  lv->addWidget(search_);
  PaintedRowPainter painter;
  // The height is asked row by row because a supplier without a phone number may need a lower card
  // than one with it.
  painter.rowHeightAt = [this](const QFont& font, int, int row) { return rowHeight(font, row); };
  painter.paint = [this](QPainter& p, const PaintedRowState& st, int row) { paintRow(p, st, row); };
  painter.texts = [this](int row, int) { return rowTexts(row); };
  painter.key = [this](int row) -> qint64 { return row < listed_.size() ? listed_.at(row).supplier.id.value_or(0) : 0; };
  painter.mark = [this](int row) {
    // Marks belong to the split, where the account stands beside the list; elsewhere a tap leaves
    // the list. Selected is tested before current, so a row that is both shows as selected.
    if (!isSplit() || row >= listed_.size()) return PaintedRowMark::none;
    const Supplier& sup = listed_.at(row).supplier;
    if (selection_->isSelected(sup)) return PaintedRowMark::selected;
    const auto current = selection_->currentSelection();
    return current && *current == sup.id.value_or(0) ? PaintedRowMark::current : PaintedRowMark::none;
  };
  listStack_ = new QStackedWidget(listColumn);
  list_ = new PaintedList(std::move(painter), listStack_);
  list_->setObjectName(QStringLiteral("supplierList"));
  connect(list_, &PaintedList::rowActivated, this, [this](int row) {
    if (row < 0 || row >= listed_.size()) return;
    // Copied and opened a turn later, after the list has finished with the click: opening may
    // change the page, and listed_ may be refilled before the call runs.
    const Supplier sup = listed_.at(row).supplier;
    QPointer<SuppliersScreen> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, sup] {
          if (self) self->openSupplier(sup);
        },
        Qt::QueuedConnection);
  });
  // In a split the pointer over a row previews it, as a framed row did.
  connect(list_, &PaintedList::rowHovered, this, [this](int row) {
    if (isSplit() && row >= 0 && row < listed_.size()) selection_->preview(listed_.at(row).supplier);
  });
  message_ = new QWidget(listStack_);
  messageLayout_ = new QVBoxLayout(message_);
  messageLayout_->setContentsMargins(0, 0, 0, 0);
  listStack_->addWidget(list_);
  listStack_->addWidget(message_);
  lv->addWidget(listStack_, 1);

  auto* detail = new QWidget(split_);
  detailLayout_ = new QVBoxLayout(detail);
  detailLayout_->setContentsMargins(12, 12, 12, 12);
  split_->setPanes(listColumn, detail);
  mv->addWidget(split_, 1);
  pages_->addWidget(main);

  accountPage_ = new QWidget(pages_);
  auto* av = new QVBoxLayout(accountPage_);
  av->setContentsMargins(0, 0, 0, 0);
  auto* abar = new QHBoxLayout();
  abar->setContentsMargins(8, 8, 16, 6);
  auto* back = new RoundIconButton(icons::arrowBack, 22, 8, 100, accountPage_);
  back->setObjectName(QStringLiteral("back"));
  connect(back, &QAbstractButton::clicked, this, [this] { closeAccountPage(); });
  abar->addWidget(back);
  abar->addWidget(purchaseLabel(translate("supplierAccount"), 18, 800, {}, accountPage_), 1);
  av->addLayout(abar);
  auto* accountBox = new QWidget(accountPage_);
  accountLayout_ = new QVBoxLayout(accountBox);
  accountLayout_->setContentsMargins(12, 0, 12, 12);
  av->addWidget(accountBox, 1);
  pages_->addWidget(accountPage_);

  // Each change of the search text starts the wait anew, so one load runs kSearchDelayMs after the
  // last keystroke instead of one per letter. Clearing the field stops the wait and loads the full
  // list at once.
  debounce_.setSingleShot(true);
  debounce_.setInterval(kSearchDelayMs);
  // With an interval of 0 this fires when the event loop next comes round. makeDetail() starts it
  // again after each unfinished part, which leaves room for painting and input between the parts.
  detailTimer_.setSingleShot(true);
  detailTimer_.setInterval(0);
  connect(&detailTimer_, &QTimer::timeout, this, &SuppliersScreen::makeDetail);
  detailShow_.setSingleShot(true);
  detailShow_.setInterval(0);
  connect(&detailShow_, &QTimer::timeout, this, [this] {
    // The account may have been replaced or removed since this timer was started, so it is shown
    // just when there is one and all its parts are made.
    if (detailView_ && detailView_->isMade()) detailView_->show();
  });
  // The filter looks for the list's first paint, which renderDetail() waits for before the account
  // is made.
  list_->viewport()->installEventFilter(this);
  connect(search_, &AppTextField::textChanged, this, [this] { debounce_.start(); });
  connect(search_, &AppTextField::cleared, this, [this] {
    debounce_.stop();
    env_.services->supplierList->load(QString());
  });
  connect(&debounce_, &QTimer::timeout, this, [this] { env_.services->supplierList->load(search_->text()); });
  connect(env_.services->supplierList.get(), &SuppliersNotifier::changed, this, [this] { render(); });
  connect(selection_, &SelectionSignals::changed, this, [this] {
    renderDetail();
    list_->refreshMarks();
  });
  // The automatic pick of the first supplier happens in a split alone, so a change of layout has
  // to go through render() and renderDetail() again.
  connect(split_, &SplitLayoutBase::splitChanged, this, [this] { render(); });
  QPointer<SuppliersScreen> self(this);
  // The first load waits for the event loop, so it runs after the constructor has returned and its
  // caller could finish setting up the screen.
  QTimer::singleShot(0, this, [self] {
    if (self) self->env_.services->supplierList->load(QString());
  });
}

SuppliersScreen::~SuppliersScreen() {
  debounce_.stop();
  detailTimer_.stop();
  detailShow_.stop();
}

void SuppliersScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  // Set before render(), which returns at once without it. State changes that came before the
  // first show were skipped for the same reason, and this one call catches up with them.
  shownOnce_ = true;
  render();
}

bool SuppliersScreen::isSplit() const { return split_ && split_->isSplit(); }

// Asked relative to this screen, so the answer does not depend on whether the screen itself is
// visible. With nothing owed the card is hidden and the text is empty.
QString SuppliersScreen::owedText() const { return owed_->isVisibleTo(this) ? owedValue_->text() : QString(); }

QList<Supplier> SuppliersScreen::rows() const {
  QList<Supplier> out;
  // While a message is shown listed_ still holds the rows from before, as showMessage() does not
  // clear it; without this test they would be reported as on screen.
  if (listStack_->currentWidget() != list_) return out;
  for (const ListedSupplier& r : listed_) out << r.supplier;
  return out;
}

QStringList SuppliersScreen::rowBalanceTexts() const {
  QStringList out;
  if (listStack_->currentWidget() != list_) return out;
  // A settled supplier gives an empty text and is not skipped, so the positions match those of
  // rows().
  for (const ListedSupplier& r : listed_) out << (r.balance != 0 ? supplierBalanceText(r.balance) : QString());
  return out;
}

void SuppliersScreen::render() {
  if (!shownOnce_) return;
  const SuppliersState& s = env_.services->supplierList->state();
  // Sums what is owed and leaves credits out instead of setting them off: balances of 500, -200
  // and 300 give 800, not 600. The balances of the state are summed, not the listed rows.
  qint64 owed = 0;
  for (auto it = s.balancesByName.cbegin(); it != s.balancesByName.cend(); ++it)
    if (it.value() > 0) owed += it.value();
  owed_->setVisible(owed > 0);
  const QString owedText = formatMoney(owed);
  if (owedValue_->text() != owedText) owedValue_->setText(owedText);

  // Loading and errors take over the pane just when there are no suppliers to show. A reload, or
  // one that fails, leaves the rows already there in view.
  if (s.loading && s.suppliers.isEmpty()) {
    showMessage(icons::localShipping, QString(), false);
  } else if (s.error && s.suppliers.isEmpty()) {
    showMessage(icons::errorOutline, translateKeyOrText(*s.error), true);
  } else if (s.suppliers.isEmpty()) {
    if (!s.searchText.isEmpty())
      showMessage(icons::searchOff, translate("noSearchResults"), false);
    else
      showMessage(icons::localShipping, translate("noSuppliers"), false);
  } else {
    bodyMessage_.clear();
    QList<ListedSupplier> next;
    next.reserve(s.suppliers.size());
    for (const Supplier& sup : s.suppliers) next.append({sup, s.balanceOf(sup.name)});
    // The same suppliers in the same order (the accounts' answer, most
    // often): the rows stay, repainted, and the scroll with them.
    const bool sameRows = next.size() == listed_.size() &&
                          std::equal(next.cbegin(), next.cend(), listed_.cbegin(),
                                     [](const ListedSupplier& a, const ListedSupplier& b) {
                                       // Besides the id, having a phone number or not must match,
                                       // since rowHeight() depends on it. A changed name or number
                                       // keeps the height, so repainting is enough for those.
                                       return a.supplier.id == b.supplier.id &&
                                              trimmedOr(a.supplier.phone).isEmpty() ==
                                                  trimmedOr(b.supplier.phone).isEmpty();
                                     });
    // Compared before the move on the next line, which hands next over to listed_.
    const bool changed = next != listed_;
    listed_ = std::move(next);
    // Read before the stack is switched. Coming back from a message the rows are reset even if
    // they are the same.
    const bool wasList = listStack_->currentWidget() == list_;
    listStack_->setCurrentWidget(list_);
    if (!sameRows || !wasList)
      list_->resetRows(int(listed_.size()));
    else if (changed)
      list_->viewport()->update();
  }
  renderDetail();
}

void SuppliersScreen::showMessage(char16_t glyph, const QString& text, bool retry) {
  bodyMessage_ = text;
  listStack_->setCurrentWidget(message_);
  // The glyph, the retry flag and the text identify a message. The widgets stay in the layout
  // while the list is in front, so when the same message returns, switching the stack is enough;
  // only another one is built anew.
  const QString kind = QString::number(int(glyph)) + QLatin1Char('/') + QString::number(retry) + QLatin1Char('/') + text;
  if (kind == messageShown_) return;
  messageShown_ = kind;
  clearLayout(messageLayout_);
  auto* box = new QWidget();
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 40, 0, 0);
  auto* icon = new IconView(glyph, 56, box);
  icon->setColor(purchaseMuted());
  v->addWidget(icon, 0, Qt::AlignHCenter);
  auto* l = purchaseLabel(text, 15, 600, purchaseMuted(), box);
  l->setAlignment(Qt::AlignCenter);
  l->setObjectName(QStringLiteral("listMessage"));
  v->addWidget(l);
  if (retry) {
    auto* b = new AppButton(translate("retry"), box);
    b->setObjectName(QStringLiteral("retry"));
    b->setLeadingGlyph(icons::refresh);
    connect(b, &QAbstractButton::clicked, this, [this] { env_.services->supplierList->reload(); });
    v->addWidget(b, 0, Qt::AlignHCenter);
  }
  messageLayout_->addWidget(box);
  messageLayout_->addStretch(1);
}

// With font heights of 22 and 18, a row with a phone needs 22 + 3 + 18 = 43, so its card is 43 +
// 22 = 65. Without a phone the 40 high avatar decides, and the card is 62. The 22 added is twice
// the padding of 10 plus the one-pixel frame.
int SuppliersScreen::rowHeight(const QFont& font, int row) const {
  const bool phone = row < listed_.size() && !trimmedOr(listed_.at(row).supplier.phone).isEmpty();
  const int texts = QFontMetrics(pixelFont(font, 15, 700)).height() +
                    (phone ? kRowLineGap + QFontMetrics(pixelFont(font, 13, 400)).height() : 0);
  const int card = std::max(kRowAvatar, texts) + 2 * (kRowPadV + 1);
  return card + 2 * PaintedList::kMarkInset + PaintedList::kRowGap;
}

// The phone and the balance are left out when there are none, so an index does not stand for a
// fixed field here, unlike in movementTexts().
QStringList SuppliersScreen::rowTexts(int row) const {
  if (row >= listed_.size()) return {};
  const ListedSupplier& r = listed_.at(row);
  QStringList out{r.supplier.name};
  if (!trimmedOr(r.supplier.phone).isEmpty()) out << trimmedOr(r.supplier.phone);
  if (r.balance != 0)
    out << translate(supplierBalanceKey(r.balance)) << formatMoney(r.balance < 0 ? -r.balance : r.balance);
  return out;
}

void SuppliersScreen::paintRow(QPainter& p, const PaintedRowState& st, int row) const {
  if (row >= listed_.size()) return;
  const ListedSupplier& r = listed_.at(row);
  const ColorScheme& cs = activeTheme().scheme;
  const QFont base = p.font();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRect card = st.content;
  const qreal dpr = paintRatio(p);
  // A supplier who is owed money gets a frame in the error colour at half strength; credits and
  // settled accounts get the plain outline.
  p.drawPixmap(card.topLeft(), rowCardPixmap(card.size(), 12, cs.surfaceContainerLow,
                                             r.balance > 0 ? withOpacity(cs.error, 0.5) : cs.outline, dpr));
  PaintedRowState inner = st;
  inner.content = card.adjusted(kRowPadH + 1, kRowPadV + 1, -kRowPadH - 1, -kRowPadV - 1);
  const PaintedRowPen pen(p, inner);
  const QRect& in = inner.content;

  const QRect avatar(in.left(), in.top() + (in.height() - kRowAvatar) / 2, kRowAvatar, kRowAvatar);
  p.drawPixmap(pen.visual(avatar).topLeft(), discPixmap(kRowAvatar, withOpacity(purchasePrimary(), 0.12),
                                                        icons::localShipping, kRowAvatar / 2, purchasePrimary(), dpr));

  // The balance's words over its amount at the end, each on one line.
  int textEnd = in.right() + 1;
  if (r.balance != 0) {
    const QFont wordsFont = pixelFont(base, 12, 600), amountFont = pixelFont(base, 14, 800);
    const QString words = translate(supplierBalanceKey(r.balance));
    const QString amount = formatMoney(r.balance < 0 ? -r.balance : r.balance);
    const QFontMetrics wm(wordsFont), am(amountFont);
    // Half of what the avatar leaves is the most the balance may take, so a large amount cannot
    // push the name out. At an inner width of 348 that is (348 - 40 - 8) / 2 = 150.
    const int room = std::max(0, (in.width() - kRowAvatar - kRowGapX) / 2);
    const int w = std::min(std::max(advanceOnce(wm, wordsFont, words), advanceOnce(am, amountFont, amount)) + 2, room);
    // Centres the two lines as one block: in a height of 43, lines of 15 and 17 with the gap of 3
    // leave 8, so the block starts 4 down.
    const int top = in.top() + (in.height() - wm.height() - kRowLineGap - am.height()) / 2;
    const QColor colour = supplierBalanceColor(r.balance);
    pen.text(QRect(in.right() + 1 - w, top, w, wm.height()), wordsFont, colour, words, Qt::AlignRight);
    pen.text(QRect(in.right() + 1 - w, top + wm.height() + kRowLineGap, w, am.height()), amountFont, colour, amount,
             Qt::AlignRight);
    textEnd = in.right() + 1 - w - kRowGapX;
  }

  // The name over the phone, each in its own direction as a label shows it.
  const int left = avatar.right() + 1 + kRowGapX;
  const int width = std::max(0, textEnd - left);
  const QFont nameFont = pixelFont(base, 15, 700), phoneFont = pixelFont(base, 13, 400);
  const QString phone = trimmedOr(r.supplier.phone);
  const int nameH = QFontMetrics(nameFont).height();
  const int phoneH = phone.isEmpty() ? 0 : QFontMetrics(phoneFont).height();
  int y = in.top() + (in.height() - nameH - (phone.isEmpty() ? 0 : kRowLineGap + phoneH)) / 2;
  const auto own = [&](const QRect& at, const QFont& font, const QColor& colour, const QString& text) {
    // Left alignment follows the painter's layout direction, so each text is drawn in the
    // direction of its own script. The row's direction is put back after each one, for whatever is
    // drawn next.
    p.setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    pen.text(at, font, colour, text, Qt::AlignLeft);
    p.setLayoutDirection(st.direction);
  };
  own(QRect(left, y, width, nameH), nameFont, cs.onSurface, r.supplier.name);
  y += nameH + kRowLineGap;
  if (!phone.isEmpty()) own(QRect(left, y, width, phoneH), phoneFont, purchaseMuted(), phone);
  p.restore();
}

// Decides whether the detail pane needs another account and schedules it; makeDetail() does the
// work. The selection is looked up by id in the current list, so one that was deleted or filtered
// out falls back to the first supplier.
void SuppliersScreen::renderDetail() {
  if (!shownOnce_) return;
  const SuppliersState& s = env_.services->supplierList->state();
  std::optional<Supplier> shown;
  if (const auto& sel = selection_->selected())
    for (const Supplier& x : s.suppliers)
      if (x.id == sel->id) shown = x;
  if (!shown && !s.suppliers.isEmpty()) {
    shown = s.suppliers.first();
    const Supplier first = *shown;
    QPointer<SuppliersScreen> self(this);
    if (isSplit())
      QTimer::singleShot(0, this, [self, first] {
        // The pick is made a turn later and asks again, so a supplier chosen in the meantime is
        // not overridden by the first one.
        if (self && !self->selection_->selected()) self->selection_->select(first);
      });
  }
  // The account for this supplier is already there or being made, and it follows the notifier by
  // itself, so nothing is to be done.
  if (detailView_ && shown && shown->id == detailId_) return;
  // The account is made in turns of its own, after the one that shows the
  // list (or moves the pick): the two together held the window too long. A
  // real timer, not a posted call: the page's first layout and polish, posted
  // when it is shown, run before it; and not before the list's first paint,
  // which would share the timer's turn.
  if (listStack_->currentWidget() == list_ && !listPainted_) {
    detailAfterPaint_ = true;
    return;
  }
  // A timer already waiting is left alone. makeDetail() looks up the supplier when it runs, so one
  // pending turn serves several changes.
  if (!detailTimer_.isActive()) detailTimer_.start();
}

bool SuppliersScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && watched == list_->viewport() && !listPainted_) {
    listPainted_ = true;
    // The flag is taken and cleared in one step: the timer starts here just if renderDetail() had
    // to wait. The event itself is passed on, as the filter merely watches for it.
    if (std::exchange(detailAfterPaint_, false)) detailTimer_.start();
  }
  return QWidget::eventFilter(watched, event);
}

// Works out the supplier again instead of taking it from renderDetail(), since the list or the
// selection may have changed before the timer fired. A call either makes the next part of the
// account at hand or replaces it with another supplier's.
void SuppliersScreen::makeDetail() {
  const SuppliersState& s = env_.services->supplierList->state();
  std::optional<Supplier> shown;
  if (const auto& sel = selection_->selected())
    for (const Supplier& x : s.suppliers)
      if (x.id == sel->id) shown = x;
  if (!shown && !s.suppliers.isEmpty()) shown = s.suppliers.first();
  const std::optional<qint64> id = shown ? shown->id : std::nullopt;
  if (detailView_ && id == detailId_ && shown) {
    // Its next part, each in a turn of its own; shown in the turn after the last.
    if (!detailView_->isMade()) {
      if (detailView_->makeStep())
        showDetailSoon();
      else
        detailTimer_.start();
    }
    return;
  }
  // Nothing to show, and the placeholder is already in place: it stays instead of being made
  // again.
  if (!shown && !detailView_ && detailId_ == id && detailLayout_->count() > 0) return;
  clearLayout(detailLayout_);
  detailView_ = nullptr;
  detailId_ = id;
  if (!shown) {
    auto* icon = new IconView(icons::localShipping, 96);
    icon->setColor(withOpacity(purchaseMuted(), 0.4));
    detailLayout_->addWidget(icon, 1, Qt::AlignCenter);
    return;
  }
  QPointer<SuppliersScreen> self(this);
  // An empty pane is passed on as QSize(), which is not valid, because a size of 0 by 0 counts as
  // valid to Qt and would start building in parts at no size. With an invalid size the account
  // builds itself whole in its constructor.
  const QSize paneSize = detailLayout_->contentsRect().size();
  detailView_ = new SupplierAccountView(
      env_, *shown,
      [self](const Supplier& x) {
        if (self) self->openEditor(x);
      },
      [self](const Supplier& x, qint64 balance) {
        if (self) self->deleteSupplier(x, balance);
      },
      // Made inside the shown pane: made apart and moved in, each widget was styled twice.
      detailLayout_->parentWidget(), paneSize.isEmpty() ? QSize() : paneSize);
  // Made in parts, hidden, then shown: each turn under a frame.
  detailView_->hide();
  detailLayout_->addWidget(detailView_, 1);
  // The movements have come while the finished account was waiting for them, so the rest of the
  // wait is cut short. Unless detailShow_ is running there is no wait to shorten, and the normal
  // course shows the account.
  connect(detailView_, &SupplierAccountView::rowsCame, this, [this] {
    if (detailView_ && detailView_->isMade() && detailView_->isHidden() && detailShow_.isActive()) detailShow_.start(0);
  });
  // The first part is made in this same turn. For an account that was built whole this returns
  // true at once and goes straight on to being shown.
  if (detailView_->makeStep())
    showDetailSoon();
  else
    detailTimer_.start();
}

// The wait has a limit: if the movements take longer than kDetailRowsWaitMs the account is shown
// without them, and they are filled in when they come.
void SuppliersScreen::showDetailSoon() {
  // Shown with its movements when they come soon: come after, the account
  // was laid out again, its scroll bar come.
  detailShow_.start(detailView_->rowsRead() ? 0 : kDetailRowsWaitMs);
}

void SuppliersScreen::openSupplier(const Supplier& supplier) {
  // In a split, opening means selecting; the selection's changed signal then leads to
  // renderDetail(). Otherwise a new account is made on the second page, whole and at once because
  // no size is passed.
  if (isSplit()) {
    selection_->select(supplier);
    return;
  }
  clearLayout(accountLayout_);
  QPointer<SuppliersScreen> self(this);
  accountView_ = new SupplierAccountView(
      env_, supplier,
      [self](const Supplier& x) {
        if (self) self->openEditor(x);
      },
      [self](const Supplier& x, qint64 balance) {
        if (!self) return;
        // The page closes after a real deletion. When the user declines or the deletion fails, the
        // account stays open.
        self->deleteSupplier(x, balance, [self](bool deleted) {
          if (deleted && self) self->closeAccountPage();
        });
      },
      accountLayout_->parentWidget());
  accountLayout_->addWidget(accountView_, 1);
  pages_->setCurrentWidget(accountPage_);
}

void SuppliersScreen::closeAccountPage() {
  // The list page is brought to the front before the account is taken away, so no emptied page is
  // seen. accountView_ is cleared along with it.
  pages_->setCurrentIndex(0);
  clearLayout(accountLayout_);
  accountView_ = nullptr;
}

void SuppliersScreen::openEditor(const std::optional<Supplier>& supplier) {
  // The editor needs an owner to record as the creator of a new supplier. Without one, or without
  // the ownerId function, no dialog opens, and this holds for editing too.
  const auto owner = env_.ownerId ? env_.ownerId() : std::nullopt;
  if (!owner) {
    if (env_.error) env_.error(translate("userNotAuthenticated"));
    return;
  }
  env_.show(new SupplierEditorDialog(env_, *owner, supplier, std::nullopt, feedbackRoot()));
}

void SuppliersScreen::deleteSupplier(const Supplier& supplier, qint64 balance, std::function<void(bool)> done) {
  if (!supplier.id) return;
  QPointer<SuppliersScreen> self(this);
  PurchaseScreenEnv env = env_;
  // The confirmation answers later, so the handler keeps its own copies of env and the supplier.
  // done hears false when the user declines or the screen is gone, and otherwise whether the
  // deletion worked.
  confirmDeleteSupplier(env_, supplier, balance, [self, env, supplier, done](bool yes) {
    if (!yes || !self) {
      if (done) done(false);
      return;
    }
    SuppliersNotifier& list = *env.services->supplierList;
    const bool ok = list.deleteSupplier(*supplier.id);
    if (!ok && env.error) env.error(list.state().error ? translateKeyOrText(*list.state().error) : translate("failed"));
    // Clearing the selection lets the detail pane fall back to the first supplier left. self is
    // checked again because deleting notifies listeners, and the screen may be gone after it.
    if (ok && self) self->selection_->clear();
    if (done) done(ok);
  });
}

}  // namespace pos
