/*
 * Builds the widgets that the catalog screens put together: buttons, fields, cards, chips, badges
 * and whole-page views. Most pieces ask catalogColors() for their colours and glyphIcon() for
 * their pictures, both worked out afresh on each call. Colours put into an icon or a style sheet
 * are therefore fixed when the widget is made, while ChipButton and ColorSwatch look theirs up
 * again when they paint a chosen state. Factories return plain widgets that belong to the parent
 * passed in; without one, the caller must place or delete them.
 */
#include "catalog/screens/catalog_kit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include "catalog/screens/catalog_texts.h"
#include "catalog/screens/product_list_notifier.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"

namespace pos {

CatalogColors catalogColors() {
  // The theme is read off the window colour: lightness runs from 0 to 255, and the lower half
  // counts as dark.
  const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
  const ColorScheme s = AppTheme::scheme(dark ? Brightness::dark : Brightness::light);
  CatalogColors c;
  c.primary = s.primary;
  c.onPrimary = s.onPrimary;
  c.error = s.error;
  c.onError = s.onError;
  c.surface = s.surface;
  c.container = s.surfaceContainer;
  c.outline = s.outline;
  c.text = s.onSurface;
  c.muted = s.onSurfaceVariant;
  c.orange = s.warning;
  c.green = s.success;
  return c;
}

QColor stockLevelColor(ProductStockLevel level) {
  const CatalogColors c = catalogColors();
  switch (level) {
    case ProductStockLevel::out: return c.error;
    case ProductStockLevel::low: return c.orange;
    // Leaves the switch for the green below, which also serves any value outside the listed
    // levels.
    case ProductStockLevel::ok: break;
  }
  return c.green;
}

QIcon glyphIcon(char16_t g, const QColor& color, int size) {
  const qreal dpr = 2.0;
  // Drawn at twice the size to stay sharp on dense screens: size 24 gives 48 by 48 pixels. The
  // ratio is set before the painter opens, so the drawing below still uses coordinates from 0 to
  // 24.
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  // A new pixmap's content is undefined until it is filled.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The glyph codes lie in Unicode's private use area and mean something only in this font, so it
  // must be available to the application.
  QFont f(QStringLiteral("Material Icons"));
  f.setPixelSize(size);
  p.setFont(f);
  p.setPen(color);
  p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(QChar(g)));
  return QIcon(pm);
}

QLabel* glyphLabel(char16_t g, const QColor& color, int size, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(glyphIcon(g, color, size).pixmap(size, size));
  l->setFixedSize(size, size);
  return l;
}

QPushButton* filledButton(const QString& text, char16_t g, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // Style sheets that select on a property evaluate it when the widget is polished. Changing the
  // role after the button is shown needs a repolish to take effect.
  b->setProperty("role", QStringLiteral("primary"));
  if (g) b->setIcon(glyphIcon(g, catalogColors().onPrimary, 18));
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(38);
  return b;
}

QPushButton* outlinedButton(const QString& text, char16_t g, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  if (g) b->setIcon(glyphIcon(g, catalogColors().primary, 18));
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(38);
  return b;
}

QPushButton* textButton(const QString& text, const QColor& color, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  // The disabled rule is needed because the colour given here would otherwise apply to the
  // disabled state as well.
  b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;font-weight:700;color:%1;padding:6px 10px;}"
                                  "QPushButton:disabled{color:gray;}")
                       .arg(color.name()));
  return b;
}

QPushButton* iconButton(char16_t g, const QString& tooltip, QWidget* parent, int size) {
  auto* b = new QPushButton(parent);
  b->setIcon(glyphIcon(g, catalogColors().primary, size));
  b->setIconSize(QSize(size, size));
  b->setToolTip(tooltip);
  // The button has no text, so the tooltip doubles as its name for screen readers.
  b->setAccessibleName(tooltip);
  b->setCursor(Qt::PointingHandCursor);
  // Leaves 9 pixels around the glyph. The default size 22 gives a 40 pixel square, and the radius
  // of 20 below makes its hover background a circle.
  b->setFixedSize(size + 18, size + 18);
  b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0;border-radius:%1px;}"
                                  "QPushButton:hover{background:rgba(128,128,128,40);}")
                       .arg((size + 18) / 2));
  return b;
}

QPushButton* roundButton(char16_t g, const QString& tooltip, QWidget* parent) {
  const CatalogColors c = catalogColors();
  auto* b = new QPushButton(parent);
  b->setIcon(glyphIcon(g, c.primary, 22));
  b->setIconSize(QSize(22, 22));
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedSize(46, 46);
  // The radius is half of the fixed 46 pixels, so both must change together to keep the button
  // round.
  b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:%1;border-radius:23px;padding:0;}")
                       .arg(c.container.name()));
  return b;
}

QLabel* textLabel(const QString& text, const QString& role, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  // An empty role leaves the property unset, so rules that select on it pass the label by.
  // Wrapping is on for these labels; single-line users switch it off themselves.
  if (!role.isEmpty()) l->setProperty("role", role);
  l->setWordWrap(true);
  return l;
}

QLabel* boldLabel(const QString& text, int pixelSize, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  f.setWeight(QFont::Bold);
  f.setPixelSize(pixelSize);
  l->setFont(f);
  return l;
}

// Builds the label above a row that holds the optional currency sign, the edit and whatever
// setTrailing() appends. The kind is applied only here and is not stored, so a field cannot change
// its kind later.
LabeledField::LabeledField(const QString& label, const QString& hint, FieldKind kind, QWidget* parent)
    : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  label_ = boldLabel(label, 13, this);
  // A hidden label takes no room in the layout, yet labelWidget() still returns a valid widget.
  label_->setVisible(!label.isEmpty());
  col->addWidget(label_);
  row_ = new QHBoxLayout;
  row_->setSpacing(6);
  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(hint);
  edit_->setMinimumHeight(36);
  QFont f = edit_->font();
  f.setWeight(QFont::DemiBold);
  edit_->setFont(f);
  const CatalogColors c = catalogColors();
  if (kind == FieldKind::currency || kind == FieldKind::integer) {
    // Accepts ASCII digits only, with no sign or decimal point, and allows empty text so the field
    // can be cleared. Fifteen digits stay well inside a qint64. The validator restricts typing,
    // not setText(), so text set by code is not checked.
    edit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,15}")), edit_));
    edit_->setInputMethodHints(Qt::ImhDigitsOnly);
  }
  if (kind == FieldKind::currency) {
    auto* sign = boldLabel(currencySign(currentInterfaceLocale()), 14, this);
    sign->setStyleSheet(QStringLiteral("color:%1;").arg(c.primary.name()));
    row_->addWidget(sign);
  }
  if (kind == FieldKind::search) {
    edit_->addAction(glyphIcon(glyph::search, c.primary, 20), QLineEdit::LeadingPosition);
    edit_->setClearButtonEnabled(true);
    // Fires however the text becomes empty: by the clear button, by deleting the last character or
    // by setText(). An edit that is already empty does not fire again.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) {
      if (t.isEmpty()) emit cleared();
    });
  }
  row_->addWidget(edit_, 1);
  col->addLayout(row_);
}

void LabeledField::setReadOnly(bool readOnly) {
  edit_->setReadOnly(readOnly);
  // A read-only field is skipped by the Tab key but can still be clicked, so its text can be
  // selected and copied.
  edit_->setFocusPolicy(readOnly ? Qt::ClickFocus : Qt::StrongFocus);
}

// Goes after the edit, which keeps the spare width through its stretch of 1. The layout makes the
// widget a child of this field.
void LabeledField::setTrailing(QWidget* widget) { row_->addWidget(widget); }

SectionCard::SectionCard(const QString& title, QWidget* parent) : QFrame(parent) {
  setProperty("role", QStringLiteral("card"));
  setFrameShape(QFrame::StyledPanel);
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(16, 14, 16, 14);
  body_->setSpacing(8);
  // The title goes into the same layout as the rows, so it has to be added first to stay on top.
  if (!title.isEmpty()) {
    auto* t = boldLabel(title, 16, this);
    t->setObjectName(QStringLiteral("cardTitle"));
    body_->addWidget(t);
  }
}

void SectionCard::addRow(QWidget* row) { body_->addWidget(row); }

QWidget* detailRow(const QString& label, const QString& value, bool emphasised, const QColor& valueColor,
                   QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QStringLiteral("detailRow"));
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 2, 0, 2);
  auto* l = textLabel(label, QStringLiteral("muted"), w);
  l->setWordWrap(false);
  auto* v = boldLabel(value, emphasised ? 17 : 14, w);
  v->setObjectName(QStringLiteral("value"));
  v->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  // The default QColor is invalid, which leaves the value in the theme's own text colour.
  if (valueColor.isValid()) v->setStyleSheet(QStringLiteral("color:%1;").arg(valueColor.name()));
  h->addWidget(l);
  h->addStretch(1);
  h->addWidget(v);
  return w;
}

// Shows the product as it is at construction and keeps no reference to it, so a changed stock
// needs a new badge.
ProductStockBadge::ProductStockBadge(const Product& product, bool large, QWidget* parent) : QWidget(parent) {
  const ProductStockLevel level = productStockLevel(product);
  const QColor color = stockLevelColor(level);
  QColor bg = color;
  bg.setAlphaF(0.12);
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("stockBadge"));
  // The name in the selector matters: QLabel is itself a QFrame, so a plain QFrame rule would also
  // give the dot and the text this background. The alpha is passed on the 0 to 255 scale.
  frame->setStyleSheet(QStringLiteral("QFrame#stockBadge{background:rgba(%1,%2,%3,%4);border-radius:%5px;}")
                           .arg(bg.red())
                           .arg(bg.green())
                           .arg(bg.blue())
                           .arg(bg.alpha())
                           .arg(large ? 14 : 10));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  auto* h = new QHBoxLayout(frame);
  h->setContentsMargins(large ? 12 : 8, large ? 6 : 3, large ? 12 : 8, large ? 6 : 3);
  h->setSpacing(large ? 8 : 5);
  auto* dot = new QLabel(frame);
  const int d = large ? 10 : 7;
  dot->setFixedSize(d, d);
  dot->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(color.name()).arg(d / 2));
  h->addWidget(dot);
  // At level out the translated text replaces the number, so text() then returns that text and not
  // a count.
  text_ = boldLabel(level == ProductStockLevel::out ? translate(QStringLiteral("outOfStock"))
                                                    : QString::number(product.stock),
                    large ? 16 : 12, frame);
  text_->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
  h->addWidget(text_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Keeps the low 32 bits, so a colour stored as 4280391411 and the same one stored as the signed
// value -14575885 both give 0xFF2196F3. fromRgba() keeps the alpha byte, which the plain QRgb
// constructor would ignore.
QColor argbColor(qint64 argb) { return QColor::fromRgba(QRgb(quint32(argb))); }

ChipButton::ChipButton(const QString& text, std::optional<QColor> dot, QWidget* parent)
    : QPushButton(text, parent), dot_(dot) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(32);
  // With a dot the left padding grows to 28 so the text clears the circle, which spans x 7 to 17.
  // The radius of 16 is half the minimum height of 32.
  setStyleSheet(QStringLiteral("QPushButton{border:1px solid rgba(128,128,128,110);border-radius:16px;"
                               "padding:4px 14px 4px %1px;background:transparent;font-weight:600;}")
                    .arg(dot ? 28 : 14));
}

// Only changes the look. It is separate from the button's checked state and emits nothing, so
// whoever owns a group of chips must unset the previous one.
void ChipButton::setChosen(bool chosen) {
  chosen_ = chosen;
  update();
}

// Paints in three layers: the tint, the button itself, then the dot. The tint shows through
// because the style sheet keeps the background transparent. Each painter lives in its own block,
// since the base class opens another on the same widget and only one may be active at a time.
void ChipButton::paintEvent(QPaintEvent* event) {
  if (chosen_) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg = dot_ ? *dot_ : catalogColors().primary;
    bg.setAlphaF(0.30);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
  }
  QPushButton::paintEvent(event);
  if (dot_) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(*dot_);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Measured from the side where the text starts: at width 100 the centre is at 12, or at 82 in
    // a right-to-left layout.
    const qreal x = rtl ? width() - 18 : 12;
    p.drawEllipse(QPointF(x, height() / 2.0), 5, 5);
  }
}

ColorSwatch::ColorSwatch(qint64 argb, QWidget* parent) : QPushButton(parent), argb_(argb) {
  setFixedSize(36, 36);
  setCursor(Qt::PointingHandCursor);
  // The swatch has no text, so its name is the colour as eight hex digits, alpha first, such as
  // "#FF2196F3".
  setAccessibleName(QStringLiteral("#%1").arg(quint32(argb), 8, 16, QLatin1Char('0')).toUpper());
}

void ColorSwatch::setChosen(bool chosen) {
  chosen_ = chosen;
  update();
}

// Does not call the base class, so none of the push button's own frame is drawn.
void ColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The inset turns 36 pixels into a 30 pixel circle and leaves room for the 2.5 pixel border,
  // half of which falls outside the circle's edge.
  const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
  p.setBrush(argbColor(argb_));
  p.setPen(chosen_ ? QPen(catalogColors().text, 2.5) : Qt::NoPen);
  p.drawEllipse(r);
  if (chosen_) {
    QFont f(QStringLiteral("Material Icons"));
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, QString(QChar(glyph::check)));
  }
}

QWidget* pleaseWaitView(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QStringLiteral("pleaseWait"));
  auto* v = new QVBoxLayout(w);
  v->addStretch(1);
  auto* bar = new QProgressBar(w);
  // An equal minimum and maximum of 0 puts the bar into its busy mode, which runs without any
  // progress value.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(160, 4);
  v->addWidget(bar, 0, Qt::AlignHCenter);
  auto* l = textLabel(translate(QStringLiteral("pleaseWait")), QStringLiteral("muted"), w);
  l->setAlignment(Qt::AlignCenter);
  v->addWidget(l);
  v->addStretch(1);
  return w;
}

QWidget* loadErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent) {
  const CatalogColors c = catalogColors();
  auto* w = new QWidget(parent);
  w->setObjectName(QStringLiteral("loadError"));
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(18, 18, 18, 18);
  v->setSpacing(12);
  v->addStretch(1);
  v->addWidget(glyphLabel(glyph::errorOutline, c.error, 52, w), 0, Qt::AlignHCenter);
  auto* m = textLabel(message, {}, w);
  m->setObjectName(QStringLiteral("errorText"));
  m->setAlignment(Qt::AlignCenter);
  v->addWidget(m);
  auto* retry = filledButton(translate(QStringLiteral("retry")), glyph::refresh, w);
  retry->setObjectName(QStringLiteral("retry"));
  // The view is the connection's context, so the callback goes away with it. The check matters
  // because calling an empty std::function throws.
  QObject::connect(retry, &QPushButton::clicked, w, [onRetry] {
    if (onRetry) onRetry();
  });
  v->addWidget(retry, 0, Qt::AlignHCenter);
  v->addStretch(1);
  return w;
}

// Adds the row to the page, which then owns it, and returns it so that callers can append actions
// after the stretch. The parent must not be null when onBack is given, as its layout direction is
// read.
QHBoxLayout* pageTitleRow(QVBoxLayout* page, const QString& title, std::function<void()> onBack, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  if (onBack) {
    auto* back = iconButton(glyph::arrowBack, translate(QStringLiteral("back")), parent);
    back->setObjectName(QStringLiteral("back"));
    if (parent->layoutDirection() == Qt::RightToLeft || QApplication::isRightToLeft()) {
      // The arrow glyph points left, so it is flipped horizontally for right-to-left layouts,
      // where back points right. The 22 matches iconButton()'s default size.
      QPixmap pm = back->icon().pixmap(22, 22);
      back->setIcon(QIcon(pm.transformed(QTransform().scale(-1, 1))));
    }
    QObject::connect(back, &QPushButton::clicked, parent, [onBack] { onBack(); });
    row->addWidget(back);
  }
  auto* t = textLabel(title, QStringLiteral("heading"), parent);
  t->setObjectName(QStringLiteral("pageTitle"));
  t->setWordWrap(false);
  row->addWidget(t);
  row->addStretch(1);
  page->addLayout(row);
  return row;
}

QString productNameText(const Product& p) {
  // Trimming only decides whether the name counts as blank; a real name is returned with its
  // spaces.
  return p.name.trimmed().isEmpty() ? translate(QStringLiteral("noName")) : p.name;
}

QString unitLabel(const QString& unit) {
  // Stored "Kilogram" and "kilogram" share one translation key this way. Texts are not checked
  // against the unit tables, so any other text also goes to translate(), trimmed and in lower
  // case.
  const QString key = unit.trimmed().toLower();
  return key.isEmpty() ? QStringLiteral("-") : translate(key);
}

}  // namespace pos
