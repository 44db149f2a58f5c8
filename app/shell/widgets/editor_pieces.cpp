/*
 * Builds small composite widgets whose constructors lay out their children once and pass clicks on
 * as signals, leaving the reaction to the owner. Simple rows rely on Qt layouts alone, while the
 * figure card, the pill and the fitted label measure text with the same fonts they later paint
 * with. In the card, the layout places invisible items, and paintEvent reads their rectangles to
 * draw the icon, caption and value. Scales for text that must shrink are worked out from the
 * present size at each paint, so they are never stored.
 */
#include "shell/widgets/editor_pieces.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_fonts.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// The colour is drawn into the icon here, so a later change of theme does not recolour a button
// already made.
QToolButton* iconButton(char16_t glyph, const QColor& color, int size, const QString& tooltip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setProperty("role", QStringLiteral("iconButton"));
  b->setIcon(appIcon(glyph, color, size));
  b->setIconSize(QSize(size, size));
  b->setToolTip(tooltip);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

LoadErrorView::LoadErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("loadError"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The body is stretched to the viewport, which lets the two stretches centre the content. A
  // message too tall for the view makes the body taller than the viewport, and it scrolls instead.
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(18, 18, 18, 18);
  v->setSpacing(0);
  v->addStretch();
  auto* icon = new IconView(icons::errorOutline, 52, body);
  icon->setColor(activeTheme().scheme.error);
  v->addWidget(icon, 0, Qt::AlignHCenter);
  v->addSpacing(12);
  auto* text = new QLabel(message, body);
  text->setObjectName(QStringLiteral("loadErrorMessage"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  v->addWidget(text);
  v->addSpacing(12);
  retry_ = new AppButton(translate("retry"), body);
  retry_->setLeadingGlyph(icons::refresh);
  // The lambda keeps its own copy of the callback, and an empty one makes the button do nothing.
  connect(retry_, &QAbstractButton::clicked, this, [onRetry] {
    if (onRetry) onRetry();
  });
  v->addWidget(retry_, 0, Qt::AlignHCenter);
  v->addStretch();
  scroll->setWidget(body);
  outer->addWidget(scroll);
}

BarcodeFieldRow::BarcodeFieldRow(const QString& labelKey, const QString& hintKey, bool withGenerate, QWidget* parent)
    : QWidget(parent) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 18, 0, 0);
  h->setSpacing(9);
  AppTextFieldOptions o;
  o.label = translate(labelKey);
  o.hint = translate(hintKey);
  o.digitsOnly = true;
  // The direction is fixed so that the digits read the same way when the interface runs right to
  // left.
  o.textDirection = Qt::LeftToRight;
  field_ = new AppTextField(o, this);
  connect(field_, &AppTextField::textChanged, this, &BarcodeFieldRow::changed);
  // The field takes all the spare width. Everything in the row sits on the bottom edge, so the
  // buttons line up with the lower end of the field however tall it is.
  h->addWidget(field_, 1, Qt::AlignBottom);
  // Without this button generate_ stays null, which generateButton() hands on to its callers and
  // setGenerating checks for.
  if (withGenerate) {
    generate_ = new AppButton(QString(), this);
    generate_->setObjectName(QStringLiteral("generateBarcode"));
    generate_->setLeadingGlyph(icons::autoAwesome);
    generate_->setPadding(QMargins(0, 0, 0, 0));
    generate_->setFixedSize(56, 48);
    connect(generate_, &QAbstractButton::clicked, this, &BarcodeFieldRow::generateRequested);
    h->addWidget(generate_, 0, Qt::AlignBottom);
  }
  scan_ = new RoundIconButton(icons::qrScanner, 22, 12, 100, this);
  scan_->setObjectName(QStringLiteral("scanBarcode"));
  connect(scan_, &QAbstractButton::clicked, this, &BarcodeFieldRow::scanRequested);
  h->addWidget(scan_, 0, Qt::AlignBottom);
}

void BarcodeFieldRow::setGenerating(bool generating) {
  if (generate_) generate_->setBusy(generating);
}

TwoFieldRow::TwoFieldRow(QWidget* first, QWidget* second, int topGap, QWidget* parent) : QWidget(parent) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, topGap, 0, 0);
  h->setSpacing(18);
  // Ignored makes the layout disregard the width each field would like, so the equal stretch alone
  // decides. A row 418 wide gives (418 - 18) / 2 = 200 to each field, even if one has a much
  // longer text. The vertical policies are kept as they were.
  first->setSizePolicy(QSizePolicy::Ignored, first->sizePolicy().verticalPolicy());
  second->setSizePolicy(QSizePolicy::Ignored, second->sizePolicy().verticalPolicy());
  h->addWidget(first, 1, Qt::AlignTop);
  h->addWidget(second, 1, Qt::AlignTop);
}

const QStringList& retailUnitValues() {
  // Built on the first call and shared afterwards, so the returned reference stays valid. The
  // order here is the order of the items when the list is passed to a drop-down.
  static const QStringList v = {"piece", "kilogram", "gram", "liter"};
  return v;
}

const QStringList& wholesaleUnitValues() {
  static const QStringList v = {"carton", "bag", "box", "pack", "bundle"};
  return v;
}

UnitDropdownField::UnitDropdownField(const QString& label, const QStringList& values, const QString& value,
                                     std::function<QString(const QString&)> labelOf, QWidget* parent)
    : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  auto* l = new QLabel(label, this);
  l->setProperty("role", QStringLiteral("fieldLabel"));
  v->addWidget(l);
  combo_ = new QComboBox(this);
  combo_->setProperty("role", QStringLiteral("choice"));
  // The item's text is for reading, and the raw value travels as item data. Code that reads the
  // choice must use the data, since the text changes with labelOf. The loop's value hides the
  // parameter of the same name only inside the loop.
  for (const QString& value : values) combo_->addItem(labelOf ? labelOf(value) : value, value);
  // The parameter is meant again here. A value that is not in the list gives index -1, which
  // leaves nothing selected, and value() then returns an empty string.
  combo_->setCurrentIndex(combo_->findData(value));
  v->addWidget(combo_);
  // activated fires when the user picks an item, even the current one again, but not when code
  // sets the index. Filling the box or selecting by program therefore emits no valueChanged.
  connect(combo_, &QComboBox::activated, this,
          [this](int index) { emit valueChanged(combo_->itemData(index).toString()); });
}

QString UnitDropdownField::value() const { return combo_->currentData().toString(); }

ExpiryDateField::ExpiryDateField(QWidget* parent) : QWidget(parent) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(6);
  AppTextFieldOptions o;
  o.label = translate("expiryDate");
  o.hint = translate("selectExpiryDateHint");
  o.readOnly = true;
  field_ = new AppTextField(o, this);
  field_->lineEdit()->setCursor(Qt::PointingHandCursor);
  // The line edit receives the mouse itself, so this widget has to watch its events to notice a
  // tap.
  field_->lineEdit()->installEventFilter(this);
  h->addWidget(field_, 1);
  clear_ = iconButton(icons::clear, activeTheme().scheme.onSurfaceVariant, 22, translate("delete"), this);
  clear_->setObjectName(QStringLiteral("clearExpiry"));
  connect(clear_, &QToolButton::clicked, this, &ExpiryDateField::clearRequested);
  h->addWidget(clear_, 0, Qt::AlignBottom);
  // Watching the line edit also catches text set straight on field(), not just through setText, so
  // the clear button follows either way.
  connect(field_->lineEdit(), &QLineEdit::textChanged, this, [this] { follow(); });
  // Sets the first state: the field starts empty, and the button must be hidden before any text
  // change is reported.
  follow();
}

// isHidden looks at the button's own flag. isVisible would also be false while a parent is not
// shown yet, and would give the wrong answer before the screen opens.
bool ExpiryDateField::clearVisible() const { return !clear_->isHidden(); }
void ExpiryDateField::setText(const QString& text) {
  field_->setText(text);
  follow();
}
QString ExpiryDateField::text() const { return field_->text(); }
void ExpiryDateField::follow() { clear_->setHidden(field_->text().isEmpty()); }

// The release is only observed: the event goes on to the base class and is not swallowed, so the
// line edit still handles it. The field's text is not touched here; the owner sets it after a day
// is picked.
bool ExpiryDateField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_->lineEdit() && event->type() == QEvent::MouseButtonRelease) emit pickRequested();
  return QWidget::eventFilter(watched, event);
}

// Each of the three widgets may be null and is then left out. Those given become children of the
// header through its layouts, so the header deletes them with itself. The picker gets the spare
// width, and the invoice button keeps its own.
PurchaseCartHeader::PurchaseCartHeader(QWidget* supplierPicker, QWidget* invoiceButton, QWidget* invoiceLine,
                                       bool narrow, QWidget* parent)
    : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  const int side = narrow ? 10 : 18;
  v->setContentsMargins(side, 9, side, 0);
  v->setSpacing(6);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  if (supplierPicker) row->addWidget(supplierPicker, 1);
  if (invoiceButton) row->addWidget(invoiceButton);
  v->addLayout(row);
  if (invoiceLine) v->addWidget(invoiceLine);
}

SelectedSupplierChip::SelectedSupplierChip(const QString& name, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("selectedSupplierChip"));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(10, 4, 4, 4);
  h->setSpacing(10);
  auto* icon = new IconView(icons::localShipping, 20, this);
  icon->setColor(schemeOf(this).primary);
  h->addWidget(icon);
  auto* label = new ElidedLabel(name, 2, 14, QFont::ExtraBold, this);
  label->setObjectName(QStringLiteral("supplierName"));
  h->addWidget(label, 1);
  remove_ = iconButton(icons::close, activeTheme().scheme.onSurfaceVariant, 18, translate("remove"), this);
  // The chip only reports the press. It stays in place with its name until the owner removes it.
  connect(remove_, &QToolButton::clicked, this, &SelectedSupplierChip::removeRequested);
  h->addWidget(remove_);
}

void SelectedSupplierChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = schemeOf(this);
  p.setBrush(withOpacity(blend(s.primary, s.surface, 0.3), 0.35));
  p.setPen(QPen(withOpacity(s.primary, 0.5), 1));
  // The half-pixel inset puts the 1-pixel outline on pixel centres, so it is sharp and stays
  // wholly inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// A place in the card's layout with the sizes of the widget it stands for:
// a widget item's centring within its cell and being skipped when empty.
class PurchaseFigureCard::Part : public QLayoutItem {
 public:
  QSize hint;
  QSize min;
  QSize max{QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX};
  // Sends the box layout down its height-for-width route. heightForWidth then answers with the
  // same height for every width, as the caption never wraps.
  bool forWidth = false;
  bool empty = false;
  QRect place;
  // An empty place takes no room either (a box layout skips only a hidden widget's).
  QSize sizeHint() const override { return empty ? QSize(0, 0) : hint; }
  QSize minimumSize() const override { return empty ? QSize(0, 0) : min; }
  QSize maximumSize() const override { return empty ? QSize(0, 0) : max; }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool isEmpty() const override { return empty; }
  bool hasHeightForWidth() const override { return forWidth; }
  int heightForWidth(int) const override { return hint.height(); }
  QRect geometry() const override { return place; }
  // The item takes no more than its maximum and is centred in what is left over. An icon place of
  // 20 x 20 in a cell 20 x 38 starting at y 9 lands at y 9 + (38 - 20) / 2 = 18.
  void setGeometry(const QRect& r) override {
    const QSize s = r.size().boundedTo(max);
    place = QRect(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2, s.width(), s.height());
  }
};

PurchaseFigureCard::PurchaseFigureCard(const QString& label, const QString& value, char16_t icon, QWidget* parent)
    : QFrame(parent), label_(label), value_(value), glyph_(icon) {
  // Painted like a panel card with a rounder corner: a style sheet of its
  // own would make every card styled on its own.
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(11, 9, 11, 9);
  h->setSpacing(8);
  // The layouts own the parts once they are added, and the members are plain pointers for
  // measuring and painting. The parts live as long as the card's layout, which must not be
  // replaced.
  icon_ = new Part;
  icon_->hint = icon_->min = icon_->max = QSize(20, 20);
  h->addItem(icon_);
  auto* v = new QVBoxLayout();
  v->setSpacing(2);
  caption_ = new Part;
  caption_->forWidth = true;
  v->addItem(caption_);
  figure_ = new Part;
  v->addItem(figure_);
  h->addLayout(v, 1);
  // Comes last because it writes to the caption and value parts and invalidates the layout, all of
  // which must exist by now.
  measure();
}

QFont PurchaseFigureCard::captionFont() const {
  QFont f = font();
  f.setPixelSize(12);
  f.setWeight(QFont::Normal);
  return f;
}

QFont PurchaseFigureCard::valueFont() const {
  QFont f = font();
  f.setPixelSize(17);
  f.setBold(true);
  return f;
}

void PurchaseFigureCard::measure() {
  // The caption keeps its one line and asks its width (at least 40 when it
  // has to shrink); the value takes what is left, one bold line high.
  const QFontMetrics caption(captionFont());
  const int advance = caption.horizontalAdvance(label_) + 2;
  caption_->hint = QSize(advance, caption.lineSpacing());
  // A caption 90 wide may shrink to 40, while one 30 wide keeps 30 as both hint and minimum.
  caption_->min = QSize(qMin(advance, 40), caption.lineSpacing());
  // The hint asks for no width, so a long value never widens the card; valueScale shrinks the text
  // instead.
  figure_->hint = QSize(0, QFontMetrics(valueFont()).lineSpacing());
  layout()->invalidate();
}

void PurchaseFigureCard::changeEvent(QEvent* event) {
  // The sizes in the parts come from the font, so they have to be measured again or the text would
  // be placed by the old metrics.
  if (event->type() == QEvent::FontChange) measure();
  QFrame::changeEvent(event);
}

bool PurchaseFigureCard::showsIcon() const { return !icon_->empty; }

QRect PurchaseFigureCard::valueRect() const { return figure_->geometry(); }

qreal PurchaseFigureCard::valueScale() const {
  const QFont f = valueFont();
  const QFontMetrics fm(f);
  const QRect box = valueRect();
  // Up to two lines at full size; then the whole text shrinks, to fill two
  // lines where there is room for two, else only as much as one line needs.
  const QRect wrapped =
      fm.boundingRect(QRect(0, 0, qMax(1, box.width()), 10000), Qt::TextWordWrap | Qt::AlignCenter, value_);
  // The width test catches a single word too long to wrap, which would pass on height alone.
  if (wrapped.height() <= qMin(box.height(), 2 * fm.lineSpacing() + 1) && wrapped.width() <= box.width()) return 1.0;
  const int lines = box.height() >= 2 * fm.lineSpacing() ? 2 : 1;
  const int oneLine = fm.horizontalAdvance(value_);
  const qreal byWidth = oneLine > 0 ? qreal(lines) * box.width() / oneLine : 1.0;
  const qreal byHeight = box.height() > 0 ? qreal(box.height()) / (lines * fm.lineSpacing()) : 1.0;
  return qBound(0.3, qMin(byWidth, byHeight) * 0.95, 1.0);
}

void PurchaseFigureCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = activeTheme();
  const ColorScheme& s = t.scheme;
  p.setBrush(t.brightness == Brightness::dark ? s.surfaceContainer : s.surfaceContainerLowest);
  p.setPen(QPen(s.divider, 1));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  p.setBrush(Qt::NoBrush);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (showsIcon()) {
    // As an icon view draws its glyph.
    loadAppFonts();
    QFont f(kIconFontFamily);
    f.setPixelSize(icon_->geometry().height());
    // Without merging, a glyph missing from the icon font is not fetched from some other font.
    f.setStyleStrategy(QFont::NoFontMerging);
    p.setFont(f);
    p.setPen(s.primary);
    p.drawText(QRectF(icon_->geometry()), Qt::AlignCenter, QString(QChar(glyph_)));
  }
  const QRect caption = caption_->geometry();
  const QFont cf = captionFont();
  const QFontMetrics cm(cf);
  // The caption is cut to the width the layout gave it, at most one line. The result may be empty,
  // which is why the drawing below is guarded.
  const QStringList lines = elidedLines(label_, cf, caption.width(), 1, layoutDirection());
  p.setFont(cf);
  p.setPen(s.onSurfaceVariant);
  const int top = caption.top() + (caption.height() - int(lines.size()) * cm.lineSpacing()) / 2;
  // The leading side is turned into a real left or right, so the caption starts at the right edge
  // in a right-to-left layout.
  const Qt::Alignment leading = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading);
  if (!lines.isEmpty())
    p.drawText(QRect(caption.left(), top, caption.width(), cm.lineSpacing()), int(leading | Qt::AlignVCenter),
               lines.first());
  QFont vf = valueFont();
  // The floor of 6 pixels matters at the smallest scale: 17 * 0.3 rounds to 5.
  vf.setPixelSize(qMax(6, qRound(17 * valueScale())));
  p.setFont(vf);
  p.setPen(palette().color(foregroundRole()));
  p.drawText(valueRect(), Qt::AlignCenter | Qt::TextWordWrap, value_);
}

void PurchaseFigureCard::setValue(const QString& value) {
  if (value == value_) return;
  value_ = value;
  // A repaint is enough. The value has no part in the layout's sizes, and its scale is worked out
  // again while painting.
  update();
}

void PurchaseFigureCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const bool icon = event->size().width() >= 130;
  // Only crossing the 130 limit changes anything. Going from 140 to 120 empties the icon's place
  // and gives its room to the text; going from 140 to 150 stops here and spares a new layout.
  if (icon == !icon_->empty) return;
  icon_->empty = !icon;
  layout()->invalidate();
  // Places the parts again at once, so the next paint does not use rectangles from before the icon
  // came or went.
  layout()->activate();
  update();
}

PriceLevelPill::PriceLevelPill(const QString& priceLevelName, QWidget* parent)
    : QWidget(parent), text_(translate(priceLevelName)) {
  setObjectName(QStringLiteral("priceLevelPill"));
  // Works because text_ is already set by the initialiser list. The size is fixed from the font of
  // this moment and is not followed up if the font changes later.
  setFixedSize(sizeHint());
}

QSize PriceLevelPill::sizeHint() const {
  QFont f = font();
  f.setPixelSize(12);
  f.setBold(true);
  // Leaves 10 on each side of the text. The font settings must stay the same as in paintEvent, or
  // the text will not match the width. The height of 24 is twice the corner radius, which makes
  // the ends half circles.
  return {QFontMetrics(f).horizontalAdvance(text_) + 20, 24};
}

void PriceLevelPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = schemeOf(this);
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(s.primary, 0.15));
  p.drawRoundedRect(QRectF(rect()), 12, 12);
  QFont f = font();
  f.setPixelSize(12);
  f.setBold(true);
  p.setFont(f);
  p.setPen(s.primary);
  p.drawText(rect(), Qt::AlignCenter, text_);
}

FittedButtonLabel::FittedButtonLabel(const QString& text, int pixelSize, QWidget* parent)
    : QWidget(parent), text_(text), pixelSize_(pixelSize) {
  // The label lies on top of a button, so presses have to fall through to what is beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The label accepts whatever width it is given, and the text adapts to that, not the other way
  // round.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void FittedButtonLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // Unlike the figure card's value, this text decides the size hint, so the parent layout has to
  // be told as well.
  updateGeometry();
  update();
}

void FittedButtonLabel::setColor(const QColor& color) {
  color_ = color;
  update();
}

QSize FittedButtonLabel::sizeHint() const {
  QFont f = font();
  f.setPixelSize(pixelSize_);
  f.setBold(true);
  const QFontMetrics fm(f);
  return {fm.horizontalAdvance(text_), fm.lineSpacing()};
}

namespace {

// The rectangle is practically endless downwards, so the result shows the height the wrapped text
// really needs. A width of 0, as before the first layout, is raised to 1.
QRect twoLineBounds(const QFont& f, const QString& text, int width) {
  return QFontMetrics(f).boundingRect(QRect(0, 0, qMax(1, width), 10000), Qt::TextWordWrap | Qt::AlignCenter, text);
}

}  // namespace

qreal FittedButtonLabel::fittedScale() const {
  QFont f = font();
  f.setPixelSize(pixelSize_);
  f.setBold(true);
  const QFontMetrics fm(f);
  // Up to two lines at full size; then the whole text shrinks, to fill two
  // lines where there is room for two, else (a figure card's value) only as
  // much as one line needs.
  const QRect wrapped = twoLineBounds(f, text_, width());
  if (wrapped.height() <= qMin(height(), 2 * fm.lineSpacing() + 1) && wrapped.width() <= width()) return 1.0;
  const int lines = height() >= 2 * fm.lineSpacing() ? 2 : 1;
  const int oneLine = fm.horizontalAdvance(text_);
  const qreal byWidth = oneLine > 0 ? qreal(lines) * width() / oneLine : 1.0;
  const qreal byHeight = height() > 0 ? qreal(height()) / (lines * fm.lineSpacing()) : 1.0;
  return qBound(0.3, qMin(byWidth, byHeight) * 0.95, 1.0);
}

void FittedButtonLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont f = font();
  f.setPixelSize(qMax(6, qRound(pixelSize_ * fittedScale())));
  f.setBold(true);
  p.setFont(f);
  // Until setColor has given a valid colour, the text follows the palette.
  p.setPen(color_.isValid() ? color_ : palette().color(foregroundRole()));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

// Selection, label and line count are fixed when the tab is made, as are the theme colours of its
// children. Showing a change in any of them takes a new tab.
WholesaleInvoiceTab::WholesaleInvoiceTab(const QString& label, int lineCount, bool selected, QWidget* parent)
    : QAbstractButton(parent), selected_(selected) {
  setObjectName(QStringLiteral("wholesaleInvoiceTab"));
  setFixedSize(160, 34);
  setCursor(Qt::PointingHandCursor);
  // Kept as the button's own text for code that reads text(). paintEvent does not draw it; the
  // elided label below does.
  setText(label);
  const ColorScheme& s = activeTheme().scheme;
  auto* h = new QHBoxLayout(this);
  // The bottom margin of 2 keeps the children above the strip that paintEvent draws under a
  // selected tab.
  h->setContentsMargins(8, 0, 2, 2);
  h->setSpacing(6);
  auto* icon = new IconView(icons::receipt, 15, this);
  icon->setColor(selected ? s.primary : s.onSurfaceVariant);
  h->addWidget(icon);
  auto* l = new ElidedLabel(label, 2, 12, selected ? QFont::Bold : QFont::Medium, this);
  l->setColor(s.onSurface);
  h->addWidget(l, 1);
  // With a count of 0 or less no badge is made and badge_ stays null, which is what hasCountBadge
  // tests. The tab's width is fixed, so the badge takes its room from the label.
  if (lineCount > 0) {
    auto* badge = new QLabel(QString::number(lineCount), this);
    badge->setObjectName(QStringLiteral("lineCountBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; font-size: 10pt;"
                                        " font-weight: 700; padding: 0 5px; min-width: 8px;")
                             .arg(s.primary.name(), s.onPrimary.name()));
    h->addWidget(badge);
    badge_ = badge;
  }
  close_ = iconButton(icons::close, s.onSurfaceVariant, 15, translate("close"), this);
  close_->setFixedSize(22, 22);
  connect(close_, &QToolButton::clicked, this, &WholesaleInvoiceTab::closeRequested);
  h->addWidget(close_);
}

QString WholesaleInvoiceTab::labelFor(const std::optional<QString>& customerName, int invoiceNumber) {
  // A missing name and one of only spaces are treated alike. "  Shop " gives "Shop", while "   "
  // with number 3 gives the translated word, a space and 3.
  const QString name = customerName ? customerName->trimmed() : QString();
  if (!name.isEmpty()) return name;
  return translate("wholesaleInvoiceTab") + QLatin1Char(' ') + QString::number(invoiceNumber);
}

void WholesaleInvoiceTab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = activeTheme().scheme;
  QPainterPath shape;
  const QRectF r = QRectF(rect());
  // The outline runs up the left side, across the top and down the right. The two upper corners
  // are rounded over 10 pixels with the true corner as control point, and the lower ones stay
  // square so that the tab stands flat on its edge.
  shape.moveTo(r.bottomLeft());
  shape.lineTo(r.left(), r.top() + 10);
  shape.quadTo(r.topLeft(), QPointF(r.left() + 10, r.top()));
  shape.lineTo(r.right() - 10, r.top());
  shape.quadTo(r.topRight(), QPointF(r.right(), r.top() + 10));
  shape.lineTo(r.bottomRight());
  shape.closeSubpath();
  p.fillPath(shape, selected_ ? withOpacity(s.primary, 0.12) : s.surface);
  // Drawn after the fill, or the tint would cover the strip.
  if (selected_) p.fillRect(QRectF(0, height() - 2, width(), 2), s.primary);
}

}  // namespace pos
