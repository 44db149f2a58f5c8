/*
 * Shows the stock counts, one count with its review, and a product's stock card. Each view holds a
 * notifier: taps, keys and codes call it, its changed signal comes back, and a rebuild reads
 * state() and brings the widgets in line. Count and review lines are painted, not made of widgets,
 * so measuring, drawing and hit testing share the same geometry functions and have to agree. On
 * the count page the shell comes before the body, and the review panel waits for a loaded count.
 * Heavy building is spread over event loop turns, and answers that come late check that their page
 * still exists.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

#include "catalog/stock_movement_writer.h"
#include "data/row_keys.h"
#include "inventory/screens/inventory_widgets.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

constexpr int kPageMaxWidth = 760;
constexpr int kPageTitleSize = 20;
constexpr int kRowTitleSize = 15;
constexpr int kBadgeIcon = 20;
// Pixels left below the view at which more rows are asked for: with a scroll bar maximum of 1000,
// loading starts once its value passes 800.
constexpr int kLoadMoreDistance = 200;

// Makes a wrapped label. Qt swaps AlignLeft and AlignRight for right-to-left content;
// AlignAbsolute turns that off, so the side chosen from the application's direction also holds on
// a label whose own direction is set otherwise, as the barcode's and the stock figures' are.
QLabel* text(const QString& s, const QString& tone = {}, bool bold = false, QWidget* parent = nullptr) {
  auto* l = new QLabel(s, parent);
  l->setWordWrap(true);
  // Names in the other script keep the page's reading side.
  l->setAlignment((QGuiApplication::isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
                  Qt::AlignVCenter);
  if (!tone.isEmpty()) setTone(l, tone);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  return l;
}

// The colour goes into both the palette and a style sheet of the label's own: a style sheet set
// higher up can outrank the palette, and the label's own outranks that one. The colour is fixed
// when the label is made, so a change of status or theme needs a new label.
QLabel* tinted(const QString& s, const QColor& color, bool bold = true, QWidget* parent = nullptr) {
  auto* l = text(s, {}, bold, parent);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, color);
  l->setPalette(p);
  l->setStyleSheet(QStringLiteral("color: %1").arg(color.name()));
  return l;
}

// Shows the next rows of a long list; they are added after the click has
// returned, since that deletes the button.
AppButton* moreLinesButton(QObject* context, std::function<void()> showMore) {
  auto* more = AppButton::outlined(translate("more"));
  more->setObjectName(QStringLiteral("moreLines"));
  // The context is the connection's receiver as well as the timer's: once it is destroyed, neither
  // the click nor a timer already started calls showMore. That is why callers may capture a plain
  // this in it.
  QObject::connect(more, &QAbstractButton::clicked, context,
                   [context, showMore = std::move(showMore)] { QTimer::singleShot(0, context, showMore); });
  return more;
}

// A whole row that reacts to a tap.
AppButton* tapRow(QWidget* content, std::function<void()> onTap) {
  auto* b = new AppButton;
  b->setBackground(Qt::transparent);
  b->setBorderColor(Qt::transparent);
  b->setTextColor(activeTheme().scheme.onSurface);
  b->setLabelAlignment(Qt::Alignment());  // the row fills the width
  b->setChild(content);
  // Measured once, here: the content must have its texts and icons before it is passed in, as a
  // label filled later would not raise the row. A size hint of 40 gives a row at least 52 tall.
  b->setMinimumHeight(content->sizeHint().height() + 12);
  QObject::connect(b, &QAbstractButton::clicked, b, [onTap] {
    if (onTap) onTap();
  });
  return b;
}

// Joins the user's and the device's name, leaving out one that is missing or only spaces. The
// result can be empty, so callers test it before they put a separator in front. Trimming serves
// the test alone; the name is shown as stored.
QString actorText(const std::optional<ActorStamp>& a) {
  QStringList parts;
  if (a && a->userName && !a->userName->trimmed().isEmpty()) parts << *a->userName;
  if (a && a->deviceName && !a->deviceName->trimmed().isEmpty()) parts << *a->deviceName;
  return parts.join(QStringLiteral(" • "));
}

// Gives an empty text both when nothing is stored and when the stored text can't be parsed, so a
// bad timestamp costs a row its date and nothing else.
QString dateText(const std::optional<QString>& stored, const QString& pattern) {
  if (!stored) return {};
  const auto d = parseTimestamp(*stored);
  return d ? formatDatePattern(pattern, *d) : QString();
}

// The scroll area takes ownership of the content. Being resizable, it lets the content follow the
// view's width; otherwise the content would keep its own size and the wrapped texts would not
// reflow.
QScrollArea* scrollOf(QWidget* content, QWidget* parent = nullptr) {
  auto* s = new QScrollArea(parent);
  s->setWidgetResizable(true);
  s->setFrameShape(QFrame::NoFrame);
  s->setWidget(content);
  return s;
}

// Empties a layout for a rebuild. Widgets go with deleteLater because a rebuild may be set off
// from a handler of one of them, which is still running; they exist until control is back in the
// event loop. An inner layout is its own layout item, so it is emptied first and then freed by the
// same delete as the others.
void clearLayout(QLayout* l) {
  while (QLayoutItem* item = l->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;
  }
}

// Runs `step` from a zero timer: after this turn's posted events (the
// window's drawing among them) and the timers already due, where a posted
// call runs before them and a chain of them shares one turn.
void nextTurn(QObject* context, std::function<void()> step) {
  auto* timer = new QTimer(context);
  timer->setSingleShot(true);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, context, [timer, step = std::move(step)] {
    // Put off because the timer is still inside its own timeout signal. The timer is also the
    // context's child and the context is the receiver, so a context destroyed before this turn
    // takes the timer with it and the step never runs.
    timer->deleteLater();
    step();
  });
  timer->start();
}

// A figure at the row's far end: a count, a difference, a value.
struct RowFigure {
  QString text;
  QColor color;  // invalid: the surface's text colour
  bool bold = true;
  bool boxed = false;  // on a raised chip, as a counted quantity
  bool leftToRight = false;  // a signed number keeps its sign in front in any language
};

// What a line of a count shows: its name and the lines under it on the
// reading side, its figures at the other end.
struct CountRowTexts {
  QString title;
  QStringList under;
  QList<RowFigure> figures;
  // In reading order, for readers and tests.
  QStringList all() const {
    QStringList out{title};
    out << under;
    for (const RowFigure& f : figures) out << f.text;
    return out;
  }
};

// Distances shared by measuring and drawing. countRowHeight, figureWidth, paintCountRow and
// recountCircle all read from these, so a changed padding moves the texts and the row's height
// together; a number written into one of them alone would cut texts or shift the tap area.
constexpr int kCountRowPadH = 10;
constexpr int kCountRowPadV = 9;
constexpr int kCountRowGap = 12;
constexpr int kCountChipPadH = 8;
constexpr int kCountChipPadV = 2;
// A text's line with room above and below, centred where it was: the
// drawing clips to it, and Arabic letters rise above the Latin font's line.
QRect glyphRoom(const QRect& line) { return line.adjusted(0, -6, 0, 6); }

QFont boldOf(const QFont& font) {
  QFont f = font;
  f.setBold(true);
  return f;
}

// The whole text's width: an advance rounded down would have it cut.
int figureWidth(const RowFigure& f, const QFontMetrics& body, const QFontMetrics& bold) {
  // A bold advance of 20 gives 22, and 38 on a chip. paintCountRow takes the chip's 8 pixels at
  // each side off again before it draws the text, so the text still has its full 22.
  return (f.bold ? bold : body).horizontalAdvance(f.text) + 2 + (f.boxed ? 2 * kCountChipPadH : 0);
}

// The height of a row of these texts in `font`, with nothing at its end.
int countRowHeight(const QFont& font, int underLines, const QList<RowFigure>& figures) {
  // The taller of the two columns decides. With 16 pixel lines in both fonts, a name and one line
  // under it need 32 and one boxed figure 20, so the row is 32 + 18 + 1 = 51, the last pixel being
  // the divider. The figures' words are not looked at, just whether they are bold or boxed, so
  // callers may measure with empty texts.
  const QFontMetrics body(font);
  const QFontMetrics bold(boldOf(font));
  const int left = bold.lineSpacing() + underLines * body.lineSpacing();
  int right = 0;
  for (const RowFigure& f : figures) right += (f.bold ? bold : body).lineSpacing() + (f.boxed ? 2 * kCountChipPadV : 0);
  return std::max(left, right) + 2 * kCountRowPadV + 1;
}

// Draws a count row in `rect`, its divider on the last line; `trailing`
// pixels at the far end are left to what the row has there.
// `body` is a copy: the painter's own font changes as the texts are drawn.
void paintCountRow(QPainter& p, const ColorScheme& c, QFont body, Qt::LayoutDirection direction,
                   const QRect& rect, const CountRowTexts& t, int trailing) {
  // Rectangles are worked out as for a left-to-right row, with the figures at the right. The
  // chip's rectangle is turned to the real direction by pen.visual just before it is drawn, and
  // the texts' rectangles are handed to the pen as they are, so new parts must not be mirrored by
  // hand.
  PaintedRowState st;
  st.direction = direction;
  st.box = rect.adjusted(0, 0, 0, -1);
  st.content = st.box.adjusted(kCountRowPadH, kCountRowPadV, -kCountRowPadH, -kCountRowPadV);
  // Filled, not stroked: an antialiased line across the row cost a third
  // of its drawing.
  p.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), c.divider);
  const PaintedRowPen pen(p, st);
  const QFont bold = boldOf(body);
  const QFontMetrics bodyM(body), boldM(bold);
  // QRect::right() is the last pixel inside, not the edge after it, hence the 1. With content from
  // 10 to 309 and 46 pixels kept for the recount button, the figures end at 309 + 1 - 46 = 264.
  const int end = st.content.right() + 1 - trailing;
  // The figures' column, as wide as its widest.
  int figuresWidth = 0;
  for (const RowFigure& f : t.figures) figuresWidth = std::max(figuresWidth, figureWidth(f, bodyM, boldM));
  const QRect figures(end - figuresWidth, st.content.top(), figuresWidth, st.content.height());
  int figuresHeight = 0;
  for (const RowFigure& f : t.figures)
    figuresHeight += (f.bold ? boldM : bodyM).lineSpacing() + (f.boxed ? 2 * kCountChipPadV : 0);
  // The figures and the texts are centred each by their own total height. In content 32 tall, a
  // single chip of 20 starts 6 pixels down, while a name with one line under it fills the height.
  int y = figures.top() + (figures.height() - figuresHeight) / 2;
  for (const RowFigure& f : t.figures) {
    const QFontMetrics& m = f.bold ? boldM : bodyM;
    const int h = m.lineSpacing() + (f.boxed ? 2 * kCountChipPadV : 0);
    const int w = figureWidth(f, bodyM, boldM);
    // Each figure is as wide as its own text and ends at the column's far edge, so a short value
    // under a long one lines up at the end rather than at the start.
    const QRect r(figures.right() + 1 - w, y, w, h);
    if (f.boxed) {
      p.setPen(Qt::NoPen);
      p.setBrush(c.surfaceContainerHigh);
      p.drawRoundedRect(QRectF(pen.visual(r)), 8, 8);
    }
    // The painter's direction decides how a mixed text such as a signed number is ordered. It is
    // switched for this one figure and set back right after, since the following figures, the
    // title and the lines under it are drawn with the row's own direction.
    p.setLayoutDirection(f.leftToRight ? Qt::LeftToRight : direction);
    pen.text(glyphRoom(r.adjusted(f.boxed ? kCountChipPadH : 0, 0, f.boxed ? -kCountChipPadH : 0, 0)),
             f.bold ? bold : body, f.color.isValid() ? f.color : c.onSurface, f.text,
             f.boxed ? Qt::AlignHCenter : Qt::AlignRight);
    p.setLayoutDirection(direction);
    y += h;
  }
  // The texts stop 12 pixels short of the widest figure. A row without figures has no column to
  // stay clear of, so its texts run up to the trailing part.
  const int textEnd = t.figures.isEmpty() ? end : figures.left() - kCountRowGap;
  const int textHeight = boldM.lineSpacing() + int(t.under.size()) * bodyM.lineSpacing();
  y = st.content.top() + (st.content.height() - textHeight) / 2;
  const QRect title(st.content.left(), y, textEnd - st.content.left(), boldM.lineSpacing());
  pen.text(glyphRoom(title), bold, c.onSurface, t.title, Qt::AlignLeft);
  y += boldM.lineSpacing();
  for (const QString& line : t.under) {
    pen.text(glyphRoom(QRect(title.left(), y, title.width(), bodyM.lineSpacing())), body, c.onSurfaceVariant, line,
             Qt::AlignLeft);
    y += bodyM.lineSpacing();
  }
}

// The whole row: its divider takes the list's gap to the next one.
QRect countRowRect(const PaintedRowState& st) { return st.box.adjusted(0, 0, 0, PaintedList::kRowGap); }

// A line stored without a product name is shown by its product id, such as #42, so that the row
// can still be told from the others.
QString lineName(const InventoryLine& l) { return l.productName.value_or(QStringLiteral("#%1").arg(l.productId)); }

// A line of this device: its name, the time it was counted, its quantity
// (or that a recount was asked).
CountRowTexts myLineTexts(const InventoryLine& l) {
  const ColorScheme& c = activeTheme().scheme;
  // A line sent back for a recount shows those words in place of its earlier quantity. openEntry
  // follows the same rule and gives the dialog no earlier quantity for such a line.
  const RowFigure figure = l.recount ? RowFigure{translate("inventoryRecountAsked"), c.secondary}
                                     : RowFigure{QString::number(l.counted), {}, true, true};
  return CountRowTexts{lineName(l), {dateText(l.updatedAt, QStringLiteral("HH:mm"))}, {figure}};
}

// Every line is as tall: a boxed quantity is never taller than the name and its time.
int myLineHeight(const QFont& font) { return countRowHeight(font, 1, {RowFigure{{}, {}, true, true}}); }

// The recount at a review row's far end: a round button's look, drawn.
constexpr int kRecountGlyph = 18;
constexpr int kRecountPad = 8;
// 18 + 2 * 8 = 34 pixels across. CountReviewPanel::rowHeight keeps a row that offers the button at
// least 34 + 18 + 1 = 53 tall, so that the circle fits between the row's paddings.
constexpr int kRecountSize = kRecountGlyph + 2 * kRecountPad;

QRect recountCircle(const QRect& row, Qt::LayoutDirection direction) {
  // Takes the row with its divider, which is why 1 comes off the height. In a row 400 wide and 53
  // tall the circle starts at x = 400 - 10 - 34 = 356 and y = (53 - 1 - 34) / 2 = 9; from right to
  // left it is mirrored to x = 10. Drawing, hit test and recountArea all call this, so a tap lands
  // where the circle is seen.
  const QRect logical(row.right() + 1 - kCountRowPadH - kRecountSize,
                      row.top() + (row.height() - 1 - kRecountSize) / 2, kRecountSize, kRecountSize);
  return QStyle::visualRect(direction, row, logical);
}

// A line's counted quantity, or that a recount was asked.
QWidget* lineBadge(const InventoryLine& l) {
  // The widget form of what myLineTexts gives a painted row, used in the search results. Both
  // decide by the same flag, so a change to what a recounted line shows has to be made in the two
  // places.
  if (l.recount) return tinted(translate("inventoryRecountAsked"), activeTheme().scheme.secondary);
  auto* box = new RoundedBox(activeTheme().scheme.surfaceContainerHigh, 8);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(8, 2, 8, 2);
  h->addWidget(text(QString::number(l.counted), {}, true));
  return box;
}

// The page column, centred and at most 760 wide.
QWidget* centred(QWidget* column) {
  auto* outer = new QWidget;
  auto* h = new QHBoxLayout(outer);
  h->setContentsMargins(0, 0, 0, 0);
  // No alignment is given, so the layout centres the column once it has reached its maximum: in a
  // page 1000 wide it stands 120 pixels from each side, and in a narrow one it fills the width.
  column->setMaximumWidth(kPageMaxWidth);
  h->addWidget(column);
  return outer;
}

// The same column made empty in its place at the end of `layout` (of
// `host`), to be filled there: a tree of widgets given a parent after it
// is made has the style sheet's style passed through all of it again at
// each level it is moved into, which made up half of opening a page.
QWidget* centredIn(QBoxLayout* layout, QWidget* host) {
  auto* outer = new QWidget(host);
  auto* h = new QHBoxLayout(outer);
  h->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(outer);
  column->setMaximumWidth(kPageMaxWidth);
  h->addWidget(column);
  layout->addWidget(outer, 1);
  return column;
}

QLabel* pageTitle(const QString& s, QWidget* parent) {
  auto* l = new QLabel(s, parent);
  QFont f = l->font();
  f.setBold(true);
  f.setPixelSize(kPageTitleSize);
  l->setFont(f);
  l->setObjectName(QStringLiteral("pageTitle"));
  return l;
}

// A status other than approved or cancelled, one not known here included, gets the look of an open
// count. statusGlyph tests the same two words, so a status with a look of its own has to be added
// to both.
QColor statusColor(const QString& status) {
  const ColorScheme& c = activeTheme().scheme;
  if (status == QLatin1String("approved")) return c.tertiary;
  if (status == QLatin1String("cancelled")) return c.onSurfaceVariant;
  return c.primary;
}

char16_t statusGlyph(const QString& status) {
  if (status == QLatin1String("approved")) return icons::check;
  if (status == QLatin1String("cancelled")) return icons::close;
  return icons::factCheck;
}

// A count without a number goes by its id, such as #7, and an opening count has the opening label
// added after a bullet. The same id is what the list puts into the path that opens the count.
QString countTitle(const InventoryCount& c) {
  QString s = c.number && !c.number->isEmpty() ? *c.number : QStringLiteral("#%1").arg(c.id.value_or(0));
  if (c.opening) s += QStringLiteral(" • ") + translate("stockType_opening");
  return s;
}

// A scope that is neither categories nor products reads as the whole store, so a new kind of scope
// needs its own case here or it will be shown as a full count.
QString scopeLabel(const InventoryCount& c) {
  if (c.scope == QLatin1String("categories")) return translate("inventoryScopeCategories");
  if (c.scope == QLatin1String("products")) return translate("inventoryScopeProducts");
  return translate("inventoryScopeAll");
}

QWidget* countCard(const InventoryCount& c, std::function<void()> onTap) {
  auto* content = new QWidget;
  auto* h = new QHBoxLayout(content);
  auto* badge = new IconView(statusGlyph(c.status), kBadgeIcon, content);
  badge->setColor(statusColor(c.status));
  h->addWidget(badge);
  auto* v = new QVBoxLayout;
  v->addWidget(text(countTitle(c), {}, true));
  QStringList lines;
  QString first = dateText(c.createdAt, QStringLiteral("d MMM y • HH:mm"));
  const QString who = actorText(c.actor);
  if (!who.isEmpty()) first += QStringLiteral(" • ") + who;
  lines << first;
  lines << scopeLabel(c) + QStringLiteral(" • ") +
               countText(QStringLiteral("inventoryCountedProducts"), c.countedProducts);
  if (c.notes && !c.notes->isEmpty()) lines << *c.notes;
  v->addWidget(text(lines.join(u'\n'), QStringLiteral("muted")));
  h->addLayout(v, 1);
  // The translation key is put together from the stored status, so each status that can be stored
  // needs a text under inventoryStatus_. The closed count's banner builds its key the same way.
  h->addWidget(tinted(translate(QStringLiteral("inventoryStatus_") + c.status), statusColor(c.status)));
  auto* row = tapRow(content, std::move(onTap));
  row->setObjectName(QStringLiteral("count_%1").arg(c.id.value_or(0)));
  return row;
}

// The guide beside the counts, made a part a turn: its wrapped texts, each
// styled and measured, are most of the page. A part is a column spaced as
// the guide's own, so that the guide reads as one.
void addGuidePart(QPointer<QWidget> guide, int part) {
  // Makes the guide in three turns: the title with steps 1 and 2, then steps 3 and 4, then the
  // benefits. Each part books the next one at its end, so a guide that is gone stops the whole
  // chain here.
  if (!guide) return;
  // The cast relies on inventoryGuide having given the widget a vertical box layout; with another
  // kind of layout there, the insertion below would not be valid.
  auto* v = static_cast<QVBoxLayout*>(guide->layout());
  auto* w = new QWidget(guide);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(v->spacing());
  const auto label = [w](const QString& s, const QString& tone = {}, bool bold = false) {
    return text(s, tone, bold, w);
  };
  // Steps are numbered from 1 and this list from 0, so step 3 takes glyphs[2]. The same number
  // picks the two texts, inventoryGuideStep3Title and inventoryGuideStep3; a fifth step needs a
  // glyph and both texts.
  const QList<char16_t> glyphs = {icons::listNumbered, icons::qrScanner, icons::factCheck, icons::check};
  const auto step = [&](int i) {
    auto* row = new QHBoxLayout;
    row->addWidget(label(QString::number(i), QStringLiteral("primary"), true), 0, Qt::AlignTop);
    row->addWidget(new IconView(glyphs[i - 1], kBadgeIcon, w), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(label(translate(QStringLiteral("inventoryGuideStep%1Title").arg(i)), {}, true));
    texts->addWidget(label(translate(QStringLiteral("inventoryGuideStep%1").arg(i)), QStringLiteral("muted")));
    row->addLayout(texts, 1);
    col->addLayout(row);
  };
  if (part == 0) {
    auto* head = new QHBoxLayout;
    head->addWidget(new IconView(icons::autoAwesome, kBadgeIcon, w));
    head->addWidget(label(translate("inventoryGuideTitle"), {}, true), 1);
    col->addLayout(head);
    step(1);
    step(2);
  } else if (part == 1) {
    step(3);
    step(4);
  } else {
    col->addWidget(label(translate("inventoryGuideBenefitsTitle"), {}, true));
    for (int i = 1; i <= 3; ++i) {
      auto* b = new QHBoxLayout;
      auto* tick = new IconView(icons::check, kBadgeIcon, w);
      tick->setColor(activeTheme().scheme.tertiary);
      b->addWidget(tick, 0, Qt::AlignTop);
      b->addWidget(label(translate(QStringLiteral("inventoryGuideBenefit%1").arg(i))), 1);
      col->addLayout(b);
    }
  }
  // The stretch stays the last item: with it alone the count is 1 and the first part goes in at 0,
  // the next at 1, then at 2. The parts therefore stand in the order they are made and stay packed
  // at the top.
  v->insertWidget(v->count() - 1, w);  // above the stretch
  w->show();  // styled now, in this part's turn
  if (part < 2) nextTurn(guide, [guide, part] { addGuidePart(guide, part + 1); });
}

// The guide, empty, in the scroll area; its parts come on the next turns.
QWidget* inventoryGuide(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QStringLiteral("inventoryGuide"));
  auto* v = new QVBoxLayout(w);
  // Must be there before the first part arrives, since addGuidePart places each part by counting
  // back from this last item.
  v->addStretch();
  nextTurn(w, [guide = QPointer<QWidget>(w)] { addGuidePart(guide, 0); });
  return w;
}

}  // namespace

// Only a quantity above zero is given a sign here, as a negative one brings its own and zero has
// none: 5 reads +5, 0 reads 0 and -3 reads -3.
QString signedQuantityText(qint64 quantity) {
  return quantity >= 1 ? QStringLiteral("+") + QString::number(quantity) : QString::number(quantity);
}

namespace {
// Signed numbers keep their sign in front inside right-to-left rows.
QString ltr(const QString& s) { return QChar(0x200E) + s; }
}  // namespace

// ---- "/inventory" ----

InventoryCountsScreen::InventoryCountsScreen(InventoryScreenEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), notifier_(env_.ports, this) {
  setObjectName(QStringLiteral("InventoryCountsScreen"));
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(pageTitle(translate("inventoryCounts"), this), 1);
  // Whether the user is the owner is asked once, while the screen is made. For others there is no
  // button at all, which is why rebuild tests new_ before it touches it.
  if (env_.isOwner()) {
    new_ = new AppButton(translate("inventoryNew"), this);
    new_->setObjectName(QStringLiteral("inventoryNew"));
    new_->setLeadingGlyph(icons::listNumbered);
    // Adds half the label's width to what the button asks for: a hint of 120 with a label 80 wide
    // gives at least 160.
    new_->setMinimumWidth(new_->sizeHint().width() + new_->fontMetrics().horizontalAdvance(new_->label()) / 2);
    connect(new_, &QAbstractButton::clicked, this, &InventoryCountsScreen::startNewCount);
    top->addWidget(new_);
  }
  v->addLayout(top);
  connect(&notifier_, &CountsListNotifier::changed, this, &InventoryCountsScreen::rebuild);
  // A count opened on another device arrives with a sync: the shown list follows.
  if (env_.watchData)
    env_.watchData(this, [this] {
      // A hidden screen can skip this, because showEvent loads the list again when the program
      // next shows it.
      if (isVisible()) notifier_.load();
    });
  // The list and the guide come with the first show, in the window.
}

void InventoryCountsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!list_) buildBody();
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored, and needs no new read. A show by the program, such as coming back from a count,
  // reads the list again, so a count changed there is seen here.
  if (!event->spontaneous()) notifier_.load();
}

void InventoryCountsScreen::buildBody() {
  // The scroll areas go into the split empty and are filled there: a tree
  // measured in a scroll area outside the window is styled again once in it.
  const auto emptyScroll = [this] {
    auto* s = new QScrollArea(this);
    s->setWidgetResizable(true);
    s->setFrameShape(QFrame::NoFrame);
    return s;
  };
  scroll_ = emptyScroll();
  auto* guide = emptyScroll();
  auto* split = new SplitListDetailScroll(scroll_, guide, this);
  static_cast<QBoxLayout*>(layout())->addWidget(split, 1);
  auto* listHost = new QWidget(scroll_->viewport());
  list_ = new QVBoxLayout(listHost);
  list_->setAlignment(Qt::AlignTop);
  scroll_->setWidget(listHost);
  guide->setWidget(inventoryGuide(guide->viewport()));
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // Runs at each scroll step, so near the end loadMore is called over and over while the first
    // request may still be going on. Whatever loadMore does has to allow for repeated calls.
    if (scroll_->verticalScrollBar()->maximum() - value < kLoadMoreDistance) notifier_.loadMore();
  });
  // Fills the new list from what the notifier holds already. Changes reported before the first
  // show only reached the early return in rebuild and left nothing on the screen.
  rebuild();
  // This runs from showEvent, when the screen itself is already being shown. A child made that
  // late does not come up together with its parent, so it is shown here, in the same turn.
  split->show();
}

void InventoryCountsScreen::rebuild() {
  const auto& s = notifier_.state();
  if (new_) new_->setEnabled(!s.creating);
  if (!list_) return;  // made on the first show
  clearLayout(list_);
  // The wait text stands in for an empty list alone. During a reload the counts already read stay
  // on the screen, so a sync or a return to the page does not blank it.
  if (s.loading && s.counts.isEmpty()) {
    list_->addWidget(text(translate(QStringLiteral("pleaseWait")), QStringLiteral("muted")));
    return;
  }
  if (s.counts.isEmpty()) {
    // One view serves two cases: it carries the error of a failed load or, when there is none, the
    // text for a store without counts.
    auto* empty = new EmptyStateView(s.error.value_or(translate("inventoryEmpty")));
    empty->setObjectName(QStringLiteral("inventoryEmpty"));
    list_->addWidget(empty);
    return;
  }
  for (const InventoryCount& c : s.counts) {
    // The card keeps just the id. The count it was made from belongs to the notifier's state,
    // which the next load may replace while the card can still be tapped.
    const qint64 id = c.id.value_or(0);
    list_->addWidget(countCard(c, [this, id] {
      if (env_.push) env_.push(QStringLiteral("/inventory/%1").arg(id));
    }));
    list_->addWidget(makeDivider());
  }
  if (s.loadingMore) list_->addWidget(text(translate("pleaseWait"), QStringLiteral("muted")));
}

void InventoryCountsScreen::startNewCount() {
  // open() returns at once and leaves the window responsive, so the choice arrives later through
  // the signal and the dialog frees itself when it is closed. The receiver of that signal is this
  // screen, and self guards the steps after the answer.
  auto* d = new NewInventoryCountDialog(env_, this);
  d->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<InventoryCountsScreen> self(this);
  connect(d, &NewInventoryCountDialog::chosen, this, [self](const NewCountChoice& c) {
    if (!self) return;
    // On success the result's data is the new count's id and goes straight into the path, so id 12
    // opens /inventory/12. On a failure the message is shown and the user stays on the list.
    const auto created = self->notifier_.create(c.notes, c.opening, c.scope, c.categoryIds);
    if (created.isFailure()) {
      if (self->env_.error) self->env_.error(failureSentence(created.error(), "failed", QStringLiteral("New count")));
      return;
    }
    if (self->env_.push) self->env_.push(QStringLiteral("/inventory/%1").arg(created.data()));
  });
  d->open();
}

// ---- "/inventory/:countId" ----

InventoryCountScreen::InventoryCountScreen(InventoryScreenEnv env, qint64 countId, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), countId_(countId), notifier_(env_.ports, countId, this) {
  setObjectName(QStringLiteral("InventoryCountScreen"));
  // The shell comes first, here and in the two calls below: its first run makes notes_, lines_,
  // more_ and the header that rebuildBody fills, so the other order would use widgets that do not
  // exist yet.
  connect(&notifier_, &CountScreenNotifier::changed, this, [this] {
    rebuildShell();
    rebuildBody();
  });
  rebuildShell();
  rebuildBody();
}

// Null until the review panel is made, which takes a loaded count and the owner. The notifier is
// part of the panel, so the pointer must not be kept longer than the panel lives.
CountReviewNotifier* InventoryCountScreen::reviewNotifier() const { return review_ ? &review_->notifier() : nullptr; }

void InventoryCountScreen::rebuildShell() {
  // The first call makes the page's widgets; what follows the shellBuilt_ block runs at each
  // change and only brings the title, Cancel, the tabs, the review and the banner in line with the
  // state. New widgets belong inside the block, or they would be added again with each change.
  const auto& s = notifier_.state();
  if (!shellBuilt_) {
    shellBuilt_ = true;
    auto* outer = new QVBoxLayout(this);
    // Made top down, each widget in its parent.
    QWidget* column = centredIn(outer, this);
    auto* v = new QVBoxLayout(column);
    auto* top = new QHBoxLayout;
    // A count is opened from the list; a closed one (approved, cancelled) is
    // only read, and the way back is this arrow.
    if (env_.back) {
      auto* back = new RoundIconButton(icons::arrowBack, 20, 8, 100, column);
      back->setObjectName(QStringLiteral("back"));
      back->setToolTip(translate("back"));
      connect(back, &QAbstractButton::clicked, this, [this] { env_.back(); });
      top->addWidget(back);
    }
    title_ = pageTitle(translate("inventoryCounts"), column);
    top->addWidget(title_, 1);
    cancel_ = AppButton::outlined(translate("inventoryCancel"), column);
    cancel_->setObjectName(QStringLiteral("inventoryCancel"));
    connect(cancel_, &QAbstractButton::clicked, this, &InventoryCountScreen::askCancel);
    top->addWidget(cancel_);
    v->addLayout(top);
    tabs_ = new QWidget(column);
    auto* th = new QHBoxLayout(tabs_);
    th->setContentsMargins(0, 0, 0, 0);
    // showTab finds these two through findChildren, in the order they were made, and matches them
    // by position with the stack's pages: 0 is the count and 1 the review. Another button placed
    // in tabs_ would shift that match.
    auto* countTab = new AppButton(translate("inventoryTabCount"), tabs_);
    auto* reviewTab = AppButton::outlined(translate("inventoryTabReview"), tabs_);
    countTab->setObjectName(QStringLiteral("tabCount"));
    reviewTab->setObjectName(QStringLiteral("tabReview"));
    connect(countTab, &QAbstractButton::clicked, this, [this] { showTab(0); });
    connect(reviewTab, &QAbstractButton::clicked, this, [this] { showTab(1); });
    th->addWidget(countTab);
    th->addWidget(reviewTab);
    v->addWidget(tabs_);
    stack_ = new QStackedWidget(column);
    countPage_ = new QWidget(stack_);
    auto* cv = new QVBoxLayout(countPage_);
    cv->setContentsMargins(0, 0, 0, 0);
    closedBanner_ = new RoundedBox(activeTheme().scheme.surfaceContainerHigh, 12, QColor(), countPage_);
    closedBanner_->setObjectName(QStringLiteral("closedBanner"));
    new QHBoxLayout(closedBanner_);
    cv->addWidget(closedBanner_);
    searchBar_ = new QWidget(countPage_);
    // Its field comes on the next turn: the first one only lays out and
    // draws the page's frame.
    nextTurn(this, [this] { makeSearchField(); });
    cv->addWidget(searchBar_);
    auto* bodyHost = new QWidget;
    bodyHost->setAttribute(Qt::WA_StaticContents);  // grows below as rows are added
    body_ = new QVBoxLayout(bodyHost);
    body_->setAlignment(Qt::AlignTop);
    // Holds what is not a counted line: the wait text, errors, search results and the empty
    // message. rebuildBody shows either this block or the painted lines with their header.
    auto* notes = new QWidget(bodyHost);
    notes_ = new QVBoxLayout(notes);
    notes_->setContentsMargins(0, 0, 0, 0);
    notes->hide();
    body_->addWidget(notes);
    linesHeader_ = text({}, {}, true, bodyHost);
    linesHeader_->setObjectName(QStringLiteral("myLinesHeader"));
    linesHeader_->hide();
    body_->addWidget(linesHeader_);
    PaintedRowPainter painter;
    painter.rowHeight = [](const QFont& font, int) { return myLineHeight(font); };
    // Each of these callbacks tests the row against rows_ before reading it, because rows_ is
    // replaced a step before the list's own row count. In between, the list may still know rows
    // that rows_ no longer has.
    painter.paint = [this](QPainter& p, const PaintedRowState& st, int row) {
      if (row < rows_.size())
        paintCountRow(p, schemeOf(lines_), p.font(), st.direction, countRowRect(st), myLineTexts(rows_.at(row)), 0);
    };
    painter.texts = [this](int row, int) {
      return row < rows_.size() ? myLineTexts(rows_.at(row)).all() : QStringList();
    };
    painter.key = [this](int row) -> qint64 { return row < rows_.size() ? rows_.at(row).productId : 0; };
    lines_ = new PaintedList(std::move(painter), bodyHost);
    lines_->setObjectName(QStringLiteral("myLines"));
    // The page scrolls, not the list: it is as tall as its rows.
    lines_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is set by fitLinesHeight, not by the layout; with a flexible policy the layout
    // could stretch or squeeze the list, whose own scroll bar is off.
    lines_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Key presses reach this page's eventFilter before the list handles them, which lets Space and
    // a scanner's characters be taken out.
    lines_->installEventFilter(this);
    lines_->hide();
    body_->addWidget(lines_);
    connect(lines_, &PaintedList::rowActivated, this, &InventoryCountScreen::activateLine);
    // The keyboard's row kept in view.
    connect(lines_, &PaintedList::rowCurrent, this, [this](int row) {
      // rowRect counts from the viewport and keepLineInView from the list itself. The two differ
      // by the list's frame, so the corner is mapped first.
      const QRect r = lines_->rowRect(row);
      keepLineInView(lines_->viewport()->mapTo(lines_, r.topLeft()).y(), r.height());
    });
    more_ = moreLinesButton(this, [this] { showMoreLines(); });
    more_->setParent(bodyHost);
    more_->hide();
    body_->addWidget(more_);
    bodyScroll_ = scrollOf(bodyHost, countPage_);
    cv->addWidget(bodyScroll_, 1);
    stack_->addWidget(countPage_);
    v->addWidget(stack_, 1);
  }
  const bool owner = env_.isOwner();
  if (s.count && s.count->number && !s.count->number->isEmpty()) title_->setText(*s.count->number);
  cancel_->setVisible(owner && notifier_.isOpen());
  tabs_->setVisible(owner && s.count.has_value());
  // Only the owner gets a review, and not before the count is there. If the tab was already asked
  // for, showTab left a 1 in wantedTab_ and the panel is made and shown at once. Otherwise it is
  // put off, and reviewQueued_ keeps further changes in the meantime from queueing it twice.
  if (owner && s.count && !review_) {
    if (wantedTab_ == 1) {
      makeReview();
      showTab(1);
    } else if (!reviewQueued_) {
      // The review tab not asked for yet: made once the count's first rows
      // are in, not in the turns that make and draw them.
      reviewQueued_ = true;
      nextTurn(this, [this] { makeQueuedReview(); });
    }
  }
  // The review shows its buttons by the count's status, which may arrive
  // after the review itself (both are read on the worker).
  if (s.count && s.count->status != shownStatus_) {
    // The first status to arrive is not a change of one already shown, so it is just noted. Later,
    // when an open count turns approved or cancelled, the panel is refreshed and its approve and
    // recount buttons go.
    if (review_ && !shownStatus_.isEmpty()) review_->refresh();
    shownStatus_ = s.count->status;
  }
  const bool open = notifier_.isOpen();
  searchBar_->setVisible(open);
  closedBanner_->setVisible(s.count && !open);
  // The banner keeps its layout and has its label made again, as the status in the text may differ
  // from the last one shown.
  if (s.count && !open) {
    clearLayout(closedBanner_->layout());
    auto* l = text(translate(QStringLiteral("inventoryStatus_") + s.count->status) + QStringLiteral(" • ") +
                   translate("inventoryClosed"));
    l->setAlignment(Qt::AlignCenter);
    closedBanner_->layout()->addWidget(l);
  }
}

void InventoryCountScreen::makeSearchField() {
  // Three callers may need the field first: the queued turn, a key typed on the lines, and a saved
  // entry. Whichever comes first makes it and the others return here, so there is a single field
  // and its signals are connected once.
  if (search_) return;
  auto* sh = new QHBoxLayout(searchBar_);
  sh->setContentsMargins(0, 0, 0, 0);
  AppTextFieldOptions o;
  o.kind = AppTextFieldType::search;
  o.hint = translate("searchProducts");
  o.autofocus = true;
  search_ = new AppTextField(o, searchBar_);
  search_->setObjectName(QStringLiteral("countSearch"));
  connect(search_, &AppTextField::textChanged, this, [this](const QString& q) { notifier_.search(q); });
  connect(search_, &AppTextField::cleared, this, [this] { notifier_.search(QString()); });
  connect(search_, &AppTextField::submitted, this, &InventoryCountScreen::submitSearch);
  sh->addWidget(search_, 1);
  auto* scan = new RoundIconButton(icons::qrScanner, 22, 12, 12, searchBar_);
  scan->setObjectName(QStringLiteral("scanBarcode"));
  scan->setToolTip(translate("scanBarcode"));
  connect(scan, &QAbstractButton::clicked, this, [this] {
    if (!env_.scanBarcode) return;
    // The scanner answers later, by which time the page may have been closed; a lost page or a
    // scan without a code does nothing.
    QPointer<InventoryCountScreen> self(this);
    env_.scanBarcode(this, [self](std::optional<QString> code) {
      if (self && code) self->handleCode(*code);
    });
  });
  sh->addWidget(scan);
  // Styled now while still hidden, so that the turn the count arrives in
  // only shows them; the tabs and Cancel as well.
  searchBar_->ensurePolished();
  tabs_->ensurePolished();
  cancel_->ensurePolished();
}

void InventoryCountScreen::makeQueuedReview() {
  if (!reviewQueued_) return;
  reviewQueued_ = false;
  // A turn has passed since this was queued: showTab may have made the panel, or the count may be
  // gone from the state. The conditions are therefore tested again before a panel is made.
  if (review_ || !notifier_.state().count || !env_.isOwner()) return;
  makeReview();
  if (wantedTab_ == 1) showTab(1);
  // The mark lets showTab skip one load just after the panel is made. This panel was made ahead of
  // time and may be opened much later, so the mark is dropped and the first visit to the tab reads
  // the review again.
  reviewFresh_ = false;
}

void InventoryCountScreen::makeReview() {
  std::optional<CountReview> read = notifier_.takeReview();
  // Set when the count's notifier had a review to hand over, which then moves into the panel. It
  // tells the showTab that follows not to ask for the same review once more.
  reviewFresh_ = read.has_value();
  // The panel is given a way to ask for the count, not a copy, so whenever it rebuilds it sees the
  // status from the latest load. The stack is its parent and owns it.
  review_ = new CountReviewPanel(env_, countId_, [this]() { return notifier_.state().count; }, stack_,
                                 std::move(read));
  connect(review_, &CountReviewPanel::countChanged, this, [this] {
    // The count's own status may have changed along with its review. If the load answers after the
    // refresh below, rebuildShell notices the new status and refreshes the panel once more.
    notifier_.load();
    if (review_) review_->refresh();
  });
  // Becomes page 1, the index that showTab uses for the review, because the count page was added
  // first.
  stack_->addWidget(review_);
}

void InventoryCountScreen::showTab(int index) {
  if (!stack_) return;
  if (index == 1 && !review_ && notifier_.state().count && env_.isOwner()) makeReview();
  // The review comes with the count, which may still be on its way.
  if (index >= stack_->count()) {
    // Kept until the count arrives: rebuildShell or makeQueuedReview then makes the panel and
    // calls showTab again. A tab that can be shown sets this back to -1, meaning that none is
    // waited for.
    wantedTab_ = index;
    return;
  }
  wantedTab_ = -1;
  stack_->setCurrentIndex(index);
  const auto buttons = tabs_->findChildren<AppButton*>();
  const ColorScheme& c = activeTheme().scheme;
  for (int i = 0; i < buttons.size(); ++i) {
    buttons[i]->setBackground(i == index ? c.primary : QColor(Qt::transparent));
    buttons[i]->setTextColor(i == index ? c.onPrimary : c.primary);
  }
  // A review made just now is reading already: asking again would stop that
  // read and start it over.
  const bool fresh = std::exchange(reviewFresh_, false);
  // The mark was cleared as it was read, so it spares one load only. Coming back to the review
  // later reads it again, unless a read is already under way.
  if (index == 1 && review_ && !fresh && !review_->notifier().state().loading) review_->notifier().load();
}

void InventoryCountScreen::rebuildBody() {
  clearLayout(notes_);
  const auto note = [this](QWidget* w) { notes_->addWidget(w); };
  const auto& s = notifier_.state();
  const bool open = notifier_.isOpen();
  // The cases below are tried in order: the count on its way, no count, a search, no lines of this
  // device, lines. Just the last one sets listed, which at the end swaps the notes for the painted
  // lines.
  bool listed = false;
  if (s.loading && !s.count) {
    note(text(translate("pleaseWait"), QStringLiteral("muted")));
  } else if (!s.count) {
    auto* e = text(s.error.value_or(translate("inventoryError_countNotFound")));
    e->setObjectName(QStringLiteral("countError"));
    e->setAlignment(Qt::AlignCenter);
    note(e);
  } else if (!s.query.trimmed().isEmpty()) {
    // Earlier results stay while the next search runs; the wait text comes when there are none to
    // show. A query of nothing but spaces does not get here and leaves the device's own lines on
    // the page.
    if (s.searching && s.results.isEmpty()) {
      note(text(translate("pleaseWait"), QStringLiteral("muted")));
    } else if (s.results.isEmpty()) {
      auto* none = text(translate("inventoryNoResults"), QStringLiteral("muted"));
      none->setObjectName(QStringLiteral("noResults"));
      none->setAlignment(Qt::AlignCenter);
      note(none);
    }
    for (const Product& p : s.results) {
      auto* content = new QWidget;
      auto* h = new QHBoxLayout(content);
      auto* col = new QVBoxLayout;
      col->addWidget(text(p.name, {}, true));
      if (!p.barcode.isEmpty()) {
        auto* code = text(p.barcode, QStringLiteral("muted"));
        code->setLayoutDirection(Qt::LeftToRight);
        col->addWidget(code);
      }
      h->addLayout(col, 1);
      // A product in the results has to carry its id: it finds this device's line here and names
      // the row below. With a line the row ends in its quantity, without one in an arrow.
      const auto mine = notifier_.findMyLine(*p.id);
      if (mine) {
        h->addWidget(lineBadge(*mine));
      } else {
        auto* chevron = new IconView(icons::chevronRight, kBadgeIcon, content);
        chevron->setMirrorInRtl(true);
        h->addWidget(chevron);
      }
      // The product is copied into the tap, since the next search replaces the results this loop
      // runs over.
      auto* row = tapRow(content, [this, p] { openEntry(p); });
      row->setObjectName(QStringLiteral("result_%1").arg(*p.id));
      note(row);
      note(makeDivider());
    }
  } else if (s.myLines.isEmpty()) {
    auto* none =
        text(open ? translate("inventoryMyCountsEmpty") : translate("inventoryClosed"), QStringLiteral("muted"));
    none->setObjectName(QStringLiteral("myLinesEmpty"));
    none->setAlignment(Qt::AlignCenter);
    note(none);
  } else {
    listed = true;
    linesHeader_->setText(translate("inventoryMyCounts") + QStringLiteral(" (%1)").arg(s.myLines.size()));
  }
  // The widget around the notes is hidden, not just emptied: a visible empty widget would still
  // take the layout's spacing above the header.
  notes_->parentWidget()->setVisible(!listed);
  linesHeader_->setVisible(listed);
  showMyLines(listed);
}

void InventoryCountScreen::showMyLines(bool listed) {
  // When the page shows something else, such as search results, this goes on with an empty list:
  // no rows, and both the list and the button hidden.
  const QList<InventoryLine> lines = listed ? notifier_.state().myLines : QList<InventoryLine>();
  // The smaller of what there is and what may be shown. If shownLines_ stands at 50, then 130
  // lines give 50 rows and the button, and 20 lines give 20 rows and no button.
  const int shown = int(std::min<qsizetype>(lines.size(), shownLines_));
  const bool sameRows = shown == lines_->rowCount();
  // Set before the list learns of its rows, because the painter's callbacks read from rows_ as
  // soon as the list asks about a new row.
  rows_ = lines;
  lines_->setVisible(shown > 0);
  more_->setVisible(shown < lines.size());
  if (sameRows) {
    // As many rows (a line counted again, the count read again): they are
    // painted from the lines, and the keyboard's row stays.
    lines_->viewport()->update();
    return;
  }
  lines_->resetRows(shown);
  fitLinesHeight();
}

void InventoryCountScreen::fitLinesHeight() {
  // All lines here are equally tall, so one product is enough: 10 rows of 51 with a frame of 1
  // make 512. This has to follow each change in the number of rows, as the list does not scroll
  // and rows beyond its height could not be reached.
  lines_->setFixedHeight(lines_->rowCount() * myLineHeight(lines_->font()) + 2 * lines_->frameWidth());
}

void InventoryCountScreen::showMoreLines() {
  const int before = lines_->rowCount();
  if (before >= rows_.size()) return;  // rebuilt since the click
  // The limit grows from what is on the page and stays raised, so a rebuild after the next count
  // still shows the rows the user has opened.
  shownLines_ = before + kCountLinesShownAtOnce;
  const int shown = int(std::min<qsizetype>(rows_.size(), shownLines_));
  // Added below: the rows shown stay as they are.
  lines_->appendRows(shown - before);
  fitLinesHeight();
  if (shown < rows_.size()) return;
  if (more_->hasFocus()) {
    // The last rows: the keyboard goes on at the first one added, where the
    // button was, not on the page's first button at its top.
    lines_->setFocus(Qt::OtherFocusReason);
    // Rows are numbered from 0, so with 50 rows shown before, the first one added is row 50, which
    // is the old count itself.
    lines_->setCurrentIndex(lines_->model()->index(before, 0));
    const int height = myLineHeight(lines_->font());
    const int top = before * height;
    // Once the page has grown by the rows added.
    nextTurn(this, [this, top, height] {
      // Handling one layout request can post another for the widget around it. Three rounds let
      // the new height pass from the list to the page and the scroll area; with the old scroll
      // range the move below could stop short of the row.
      for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      keepLineInView(top, height);
    });
  }
  // Hidden last: hiding a button that has the focus makes Qt hand the focus to some other widget,
  // so the list must have it by now.
  more_->hide();
}

void InventoryCountScreen::keepLineInView(int top, int height) {
  // Aims at the row's middle and asks for half its height as margin, which brings in the whole
  // row. A row at 510, 51 tall, has its middle at 535 and a margin of 25 plus the spacing. A
  // layout may report a spacing of -1 when it has no single value, hence the max.
  const QPoint at = lines_->mapTo(bodyScroll_->widget(), QPoint(lines_->width() / 2, top + height / 2));
  bodyScroll_->ensureVisible(at.x(), at.y(), 0, height / 2 + std::max(0, body_->spacing()));
}

void InventoryCountScreen::activateLine(int row) {
  // Reached from a tap and from Space. The list can name a row that a rebuild has since dropped,
  // and the lines of a closed count can be read but not changed, so both end here.
  if (row < 0 || row >= rows_.size() || !notifier_.isOpen()) return;
  const InventoryLine& l = rows_.at(row);
  openEntry(l.productId, lineName(l));
}

bool InventoryCountScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lines_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Space on the keyboard's row, as on the row it was.
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && lines_->currentIndex().isValid()) {
      // A key held down sends repeats: only the first press opens the dialog, but the repeats are
      // taken as well, so that the list does not act on them.
      if (!key->isAutoRepeat()) activateLine(lines_->currentIndex().row());
      return true;
    }
    // A scanner types its code wherever the focus is: on the rows it would
    // pick a row by its first letter. The code goes to the search, where
    // Enter looks it up.
    const QString typed = key->text();
    // Ctrl, Alt and Meta are left out so that shortcuts go on as usual. Shift is not, as capital
    // letters and some signs in a code need it.
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable && notifier_.isOpen()) {
      makeSearchField();
      if (QLineEdit* field = search_->lineEdit()) {
        field->setFocus(Qt::OtherFocusReason);
        // The first character has already gone to the list, so it is sent on as a copy and the
        // original is taken. The field has the focus from here on and gets the following
        // characters directly; without the copy a code would lose its first one.
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), typed, key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(field, &copy);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void InventoryCountScreen::openEntry(const Product& product) { openEntry(product.id.value_or(0), product.name); }

void InventoryCountScreen::openEntry(qint64 productId, const QString& name) {
  if (!notifier_.isOpen()) return;
  const auto mine = notifier_.findMyLine(productId);
  // The dialog gets an earlier quantity only if that quantity still stands. A product with no line
  // yet, or one whose line was sent back for a recount, is opened without one.
  const std::optional<qint64> before = mine && !mine->recount ? std::optional<qint64>(mine->counted) : std::nullopt;
  QPointer<InventoryCountScreen> self(this);
  openCountEntryDialog(this, name, before, [self, productId, name](const CountEntryResult& r) {
    if (!self) return;
    const auto saved = self->notifier_.saveLine(r.add, productId, r.quantity);
    // On a failure the search is left as it is, so the same product can be tried again.
    if (saved.isFailure()) {
      if (self->env_.error)
        self->env_.error(failureSentence(saved.error(), "inventorySaveFailed", QStringLiteral("Inventory count")));
      return;
    }
    // Name and quantity come from the line that was saved, not from what was typed; the name given
    // to the dialog is used if the saved line has none.
    if (self->env_.info)
      self->env_.info(translate("inventorySaved")
                          .replace(QStringLiteral("{name}"), saved.data().productName.value_or(name))
                          .replace(QStringLiteral("{n}"), QString::number(saved.data().counted)));
    // Gets ready for the next product: the field is emptied and focused, so that the next scan
    // lands in it. The search is cleared by a call of its own and does not depend on the field
    // reporting its change.
    self->makeSearchField();
    self->search_->setText(QString());
    self->notifier_.search(QString());
    if (self->search_->lineEdit()) self->search_->lineEdit()->setFocus();
  });
}

void InventoryCountScreen::handleCode(const QString& code) {
  if (code.trimmed().isEmpty()) return;
  // Both the camera and Enter in the search come through here. A code that is unknown and one
  // outside the count's scope get different messages; the entry dialog opens only when neither was
  // reported and there is a product.
  const auto [issue, product] = notifier_.lookupCode(code);
  if (issue == CountLookupIssue::notFound) {
    if (env_.error) env_.error(translate("productNotFound"));
  } else if (issue == CountLookupIssue::notInScope) {
    if (env_.error) env_.error(translate("inventoryNotInScope"));
  } else if (product) {
    openEntry(*product);
  }
}

void InventoryCountScreen::submitSearch(const QString& text) {
  // Enter opens the one result at once if the state's query is the very text submitted. A scanner
  // types fast, and the state may still be at an earlier query whose single result is another
  // product; then the text is looked up as a code instead.
  const auto& results = notifier_.state().results;
  if (results.size() == 1 && notifier_.state().query == text) {
    openEntry(results.first());
  } else {
    handleCode(text);
  }
}

void InventoryCountScreen::askCancel() {
  QPointer<InventoryCountScreen> self(this);
  AppDialogOptions o;
  o.title = translate("inventoryCancel");
  o.message = translate("inventoryCancelConfirm");
  // Two cancels meet here: the first button, labelled cancel, is given no action and leaves the
  // count alone, while the second one calls the count off.
  o.firstLabel = translate("cancel");
  o.secondLabel = translate("confirm");
  o.secondAction = [self](AppDialog* d) {
    d->closeWith(true);
    if (self) (void)self->notifier_.cancelCount();
  };
  openAppDialog(o);
}

// ---- Review panel ----

namespace {

CountRowTexts reviewRowTexts(const CountReviewLine& line) {
  const ColorScheme& c = activeTheme().scheme;
  CountRowTexts t;
  t.title = line.name;
  t.under << translate("inventoryExpected").replace(QStringLiteral("{n}"), QString::number(line.expected)) +
                 QStringLiteral(" • ") +
                 translate("inventoryCounted").replace(QStringLiteral("{n}"), QString::number(line.counted));
  // The second line exists only with an actor's name or more than one device.
  // CountReviewPanel::rowHeight counts lines by the same test without building the texts, so the
  // two have to change together.
  QStringList second;
  if (!line.actorText().isEmpty()) second << line.actorText();
  if (line.devices > 1) second << countText(QStringLiteral("inventoryDevices"), line.devices);
  if (!second.isEmpty()) t.under << second.join(QStringLiteral(" • "));
  if (line.needsRecount) {
    t.figures << RowFigure{translate("inventoryNeedsRecount"), c.secondary};
  } else {
    const qint64 q = line.quantityDifference();
    // Zero is a match and takes the tertiary colour, a negative difference the error colour and a
    // positive one the primary colour. The value under it takes the same tint and is left out when
    // it is 0, a case rowHeight has to know as well.
    const QColor tint = q == 0 ? c.tertiary : q < 0 ? c.error : c.primary;
    t.figures << RowFigure{ltr(signedQuantityText(q)), tint, true, false, true};
    if (line.valueDifference() != 0) t.figures << RowFigure{formatMoney(line.valueDifference()), tint, false};
  }
  return t;
}

}  // namespace


// The notifier is made from env_.ports, the member, because the argument has been moved from by
// then. Members are set up in the order the class declares them, so env_ has to stay declared
// before notifier_.
CountReviewPanel::CountReviewPanel(InventoryScreenEnv env, qint64 countId,
                                   std::function<std::optional<InventoryCount>()> count, QWidget* parent,
                                   std::optional<CountReview> read)
    : QWidget(parent),
      env_(std::move(env)),
      notifier_(env_.ports, countId, std::move(read), this),
      count_(std::move(count)) {
  setObjectName(QStringLiteral("InventoryReviewPanel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* host = new QWidget;
  host->setAttribute(Qt::WA_StaticContents);  // grows below as rows are added
  content_ = new QVBoxLayout(host);
  content_->setAlignment(Qt::AlignTop);
  scroll_ = scrollOf(host, this);
  outer->addWidget(scroll_);
  // The summary, the buttons and the approval's progress are made again
  // with the review; the rows only when its lines change.
  auto* head = new QWidget(host);
  head_ = new QVBoxLayout(head);
  head_->setContentsMargins(0, 0, 0, 0);
  content_->addWidget(head);
  PaintedRowPainter painter;
  // Heights are asked row by row: a line may have one or two texts under its name, one or two
  // figures, and a recount button or not. The count page's lines are all alike and need just one
  // height.
  painter.rowHeightAt = [this](const QFont& font, int, int row) { return rowHeight(font, row); };
  painter.paint = [this](QPainter& p, const PaintedRowState& st, int row) { paintRow(p, st, row); };
  painter.texts = [this](int row, int) {
    return row < rows_.size() ? reviewRowTexts(rows_.at(row)).all() : QStringList();
  };
  painter.key = [this](int row) -> qint64 { return row < rows_.size() ? rows_.at(row).productId : 0; };
  painter.hits = [this](int row, const PaintedRowState& st, const QPoint& at) {
    return offersRecount(row) && recountCircle(countRowRect(st), st.direction).contains(at);
  };
  painter.toolTip = [this](int row) { return offersRecount(row) ? translate("inventoryRecount") : QString(); };
  lines_ = new PaintedList(std::move(painter), host);
  lines_->setObjectName(QStringLiteral("reviewLines"));
  // The page scrolls, not the list: it is as tall as its rows.
  lines_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lines_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  lines_->installEventFilter(this);
  lines_->hide();
  content_->addWidget(lines_);
  connect(lines_, &PaintedList::rowActivated, this, &CountReviewPanel::activateRow);
  // The keyboard's row kept in view: the page scrolls, not the list.
  connect(lines_, &PaintedList::rowCurrent, this, [this](int row) {
    const QRect r = lines_->rowRect(row);
    keepInView(lines_->viewport()->mapTo(lines_, r.topLeft()).y(), r.height());
  });
  more_ = moreLinesButton(this, [this] { showMoreLines(); });
  more_->hide();
  content_->addWidget(more_);
  connect(&notifier_, &CountReviewNotifier::changed, this, &CountReviewPanel::rebuild);
  connect(&notifier_, &CountReviewNotifier::countChanged, this, &CountReviewPanel::countChanged);
  // In place: a rebuild per step would lay out the lines again each time.
  connect(&notifier_, &CountReviewNotifier::approvalProgress, this, [this](qint64 done, qint64 total) {
    if (!approvalBar_ || !approvalLabel_) return;
    approvalBar_->setRange(0, 1000);
    // The bar counts in thousandths, so a large total need not fit its int range: 250 of 2000
    // gives 125. A total of 0 gives 0 without dividing, and the clamp keeps a done above the total
    // at 1000.
    approvalBar_->setValue(int(std::clamp<qint64>(total > 0 ? done * 1000 / total : 0, 0, 1000)));
    approvalLabel_->setText(translate("inventoryApproving") + QLatin1Char(' ') + countNumber(done) +
                            QStringLiteral(" / ") + countNumber(total));
  });
  rebuild();
}

void CountReviewPanel::rebuild() {
  clearLayout(head_);
  const auto& s = notifier_.state();
  QWidget* head = head_->parentWidget();
  if (!s.review) {
    head_->addWidget(
        text(s.loading ? translate("pleaseWait") : s.error.value_or(QString()), QStringLiteral("muted"), false, head));
    // Called even without a review: it empties rows_ and hides the list and the button, which
    // would otherwise still show the lines of an earlier one.
    showLines();
    return;
  }
  const CountReview& r = *s.review;
  const CountReviewSummary sum = r.summary();
  const ColorScheme& c = activeTheme().scheme;
  // Each widget made in its parent, as the page is.
  auto* tiles = new QWidget(head);
  tiles->setObjectName(QStringLiteral("summary"));
  auto* flow = new FlowLayout(tiles);
  // Tinted by the style sheet's tones: a style sheet of each label's own
  // was most of making the tiles.
  auto tile = [&](const char* key, const QString& value, const char* tone, const QString& name) {
    auto* box = new RoundedBox(c.surfaceContainerHigh, 10, QColor(), tiles);
    box->setObjectName(name);
    auto* v = new QVBoxLayout(box);
    v->addWidget(text(translate(key), QStringLiteral("muted"), false, box));
    v->addWidget(text(value, QLatin1String(tone), true, box));
    flow->addWidget(box);
  };
  tile("inventorySumCounted", countNumber(sum.countedCount), "", QStringLiteral("sumCounted"));
  tile("inventorySumMatching", countNumber(sum.matchingCount), "tertiary", QStringLiteral("sumMatching"));
  if (sum.recountCount > 0)
    tile("inventorySumRecount", countNumber(sum.recountCount), "secondary", QStringLiteral("sumRecount"));
  tile("inventorySumNotCounted", countNumber(sum.notCounted), "muted", QStringLiteral("sumNotCounted"));
  // A sign only in front of a quantity: "-0" reads as a shortage.
  const auto signedSum = [](const char* sign, qint64 quantity, qint64 value) {
    // The sign is passed in by the caller, so the quantity must come without one of its own: 3
    // with a minus reads -3, while 0 reads 0. The mark in front keeps the sign before the number
    // on a right-to-left page.
    return QStringLiteral("\u200E%1%2 • %3")
        .arg(quantity != 0 ? QLatin1String(sign) : QLatin1String())
        .arg(quantity)
        .arg(formatMoney(value));
  };
  tile("inventorySumShortage", signedSum("-", sum.shortageQuantity, sum.shortageValue), "error",
       QStringLiteral("sumShortage"));
  tile("inventorySumSurplus", signedSum("+", sum.surplusQuantity, sum.surplusValue), "primary",
       QStringLiteral("sumSurplus"));
  head_->addWidget(tiles);
  rebuildRest();
}

void CountReviewPanel::rebuildRest() {
  const auto& s = notifier_.state();
  if (!s.review) return;
  const CountReview& r = *s.review;
  const CountReviewSummary sum = r.summary();
  // Asked anew at each rebuild, since the status can change while the review stays the same. With
  // no count yet it is taken as not open, so there is no approve button until the count is known.
  const std::optional<InventoryCount> count = count_ ? count_() : std::nullopt;
  const bool open = count && count->status == QLatin1String("open");
  QWidget* head = head_->parentWidget();

  auto* buttons = new QHBoxLayout;
  auto* a4 = AppButton::outlined(QStringLiteral("A4"), head);
  a4->setObjectName(QStringLiteral("printA4"));
  a4->setLeadingGlyph(icons::receiptLong);
  auto* print = AppButton::outlined(translate("print"), head);
  print->setObjectName(QStringLiteral("printReceipt"));
  print->setLeadingGlyph(icons::receipt);
  for (auto [button, isA4] : {std::pair{a4, true}, std::pair{print, false}}) {
    button->setEnabled(!s.busy);
    // isA4 is a structured binding, which a lambda could not capture by its plain name before
    // C++20; the initialiser makes an ordinary copy.
    connect(button, &QAbstractButton::clicked, this, [this, isA4 = isA4] {
      // Count and review are fetched at the click, not when the button was made, so what is
      // printed is what the notifiers hold at that moment.
      const auto cnt = count_ ? count_() : std::nullopt;
      const auto& rv = notifier_.state().review;
      if (!cnt || !rv || !env_.print) return;
      QPointer<CountReviewPanel> self(this);
      env_.print(*cnt, *rv, isA4, [self, isA4](bool ok, const QString& message) {
        if (!self) return;
        if (!ok && self->env_.error) self->env_.error(message);
        if (ok && !isA4 && self->env_.info) self->env_.info(message);
      });
    });
    buttons->addWidget(button);
  }
  if (open) {
    auto* approve = new AppButton(translate("inventoryApprove"), head);
    approve->setObjectName(QStringLiteral("inventoryApprove"));
    approve->setLeadingGlyph(icons::check);
    approve->setBusy(s.busy);
    // A review with nothing counted can't be approved, and neither can one that is busy, which
    // also stops a second press while the first is being written.
    approve->setEnabled(!s.busy && sum.countedCount != 0);
    connect(approve, &QAbstractButton::clicked, this, &CountReviewPanel::askApprove);
    buttons->addWidget(approve);
  }
  head_->addLayout(buttons);
  if (s.approving && s.approvalShowsProgress) {
    auto* progress = new QWidget(head);
    progress->setObjectName(QStringLiteral("approvalProgress"));
    auto* row = new QHBoxLayout(progress);
    row->setContentsMargins(0, 0, 0, 0);
    auto* col = new QVBoxLayout;
    approvalBar_ = new QProgressBar;
    approvalBar_->setTextVisible(false);
    approvalBar_->setRange(0, 0);  // moving until the first count arrives
    approvalLabel_ = text(translate("inventoryApproving"), QStringLiteral("muted"));
    col->addWidget(approvalBar_);
    col->addWidget(approvalLabel_);
    row->addLayout(col, 1);
    auto* stop = AppButton::outlined(translate("cancel"));
    stop->setObjectName(QStringLiteral("approvalCancel"));
    connect(stop, &QAbstractButton::clicked, this, [this, stop] {
      // One press is enough. The approval ends in its own time and then reports a cancelled error
      // to the callback in askApprove, which picks the message.
      stop->setEnabled(false);
      notifier_.cancelApproval();
    });
    row->addWidget(stop);
    head_->addWidget(progress);
  }
  if (r.lines.isEmpty()) {
    auto* empty = text(translate("inventoryReviewEmpty"), QStringLiteral("muted"), false, head);
    empty->setAlignment(Qt::AlignCenter);
    head_->addWidget(empty);
  }
  showLines();
}

void CountReviewPanel::showLines() {
  const auto& s = notifier_.state();
  const QList<CountReviewLine> lines = s.review ? s.review->lines : QList<CountReviewLine>();
  const std::optional<InventoryCount> count = count_ ? count_() : std::nullopt;
  const bool offered = count && count->status == QLatin1String("open") && !s.busy;
  const int shown = int(std::min<qsizetype>(lines.size(), shownLines_));
  // Both comparisons have to come before the assignments below; after them the old and new values
  // would be equal and the rows would never be made again.
  const bool sameLines = lines == rows_ && shown == lines_->rowCount();
  const bool sameOffer = offered == recountsOffered_;
  rows_ = lines;
  recountsOffered_ = offered;
  lines_->setVisible(shown > 0);
  more_->setVisible(shown < lines.size());
  if (sameLines && sameOffer) {
    // The same lines (a flag, a status, the same review read again): the
    // rows stay, and the keyboard's row with them.
    lines_->viewport()->update();
    return;
  }
  if (sameLines) {
    // Recounts offered or not: a row's height may change, not the rows.
    lines_->doItemsLayout();
    lines_->viewport()->update();
  } else {
    lines_->resetRows(shown);
  }
  fitLinesHeight();
}

// rowTops_ holds the top of each row and, last, the end of the final one: heights of 53 and 70
// give 0, 53, 123. With from = 2 the entries 0 and 53 are kept and measuring goes on at row 1, the
// last one whose top is known, so one old row is measured again along with the new ones.
void CountReviewPanel::fitLinesHeight(int from) {
  // "More" measures only the rows it adds.
  rowTops_.resize(std::min<qsizetype>(from, rowTops_.size()));
  if (rowTops_.isEmpty()) rowTops_ << 0;
  for (int row = int(rowTops_.size()) - 1; row < lines_->rowCount(); ++row)
    rowTops_ << rowTops_.last() + rowHeight(lines_->font(), row);
  lines_->setFixedHeight(rowTops_.last() + 2 * lines_->frameWidth());
}

void CountReviewPanel::showMoreLines() {
  const int before = lines_->rowCount();
  if (before >= rows_.size()) return;  // rebuilt since the click
  shownLines_ = before + kCountLinesShownAtOnce;
  const int shown = int(std::min<qsizetype>(rows_.size(), shownLines_));
  // Added below: the rows shown stay as they are.
  lines_->appendRows(shown - before);
  fitLinesHeight(before);
  if (shown < rows_.size()) return;
  if (more_->hasFocus()) {
    // The last rows: the keyboard goes on at the first one added, where the
    // button was, not on the page's first button at its top.
    lines_->setFocus(Qt::OtherFocusReason);
    lines_->setCurrentIndex(lines_->model()->index(before, 0));
    // Rows differ in height, so place and height come from rowTops_. fitLinesHeight has just added
    // the new entries, including the end of the first added row, which value(before + 1) reads.
    const int top = rowTops_.value(before);
    const int height = rowTops_.value(before + 1) - top;
    // Once the page has grown by the rows added.
    nextTurn(this, [this, top, height] {
      for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      keepInView(top, height);
    });
  }
  more_->hide();
}

void CountReviewPanel::keepInView(int top, int height) {
  const QPoint at = lines_->mapTo(scroll_->widget(), QPoint(lines_->width() / 2, top + height / 2));
  scroll_->ensureVisible(at.x(), at.y(), 0, height / 2 + std::max(0, content_->spacing()));
}

// The one test behind the button: its drawing, tooltip, hit area, the row's height and the action
// all ask here, so no row shows a button that does nothing. A line already sent back is not
// offered again.
bool CountReviewPanel::offersRecount(int row) const {
  return recountsOffered_ && row >= 0 && row < lines_->rowCount() && row < rows_.size() &&
         !rows_.at(row).needsRecount;
}

QRect CountReviewPanel::recountArea(int row) const {
  if (!offersRecount(row)) return {};
  const PaintedRowState st = lines_->rowState(row);
  return recountCircle(countRowRect(st), st.direction);
}

int CountReviewPanel::rowHeight(const QFont& font, int row) const {
  // A row that rows_ no longer has counts as 0 tall, so a list that is a step behind can still
  // ask.
  if (row >= rows_.size()) return 0;
  const CountReviewLine& line = rows_.at(row);
  // The texts' lines only, not their words: the height of every row shown
  // is summed at each change.
  const int under = 1 + (!line.actorText().isEmpty() || line.devices > 1 ? 1 : 0);
  // Empty figures stand in for the real ones, as countRowHeight looks only at bold and boxed. They
  // have to match reviewRowTexts: one bold figure, and a plain second one when the value differs
  // and no recount is asked.
  QList<RowFigure> figures{RowFigure{}};
  if (!line.needsRecount && line.valueDifference() != 0) figures << RowFigure{{}, {}, false};
  int h = countRowHeight(font, under, figures);
  // With 16 pixel lines a name and one line under it make 51, which the button raises to 53. A row
  // with two lines under the name is 67 and needs nothing more.
  if (offersRecount(row)) h = std::max(h, kRecountSize + 2 * kCountRowPadV + 1);
  return h;
}

void CountReviewPanel::paintRow(QPainter& p, const PaintedRowState& st, int row) const {
  if (row >= rows_.size()) return;
  const ColorScheme& c = schemeOf(lines_);
  const QRect rect = countRowRect(st);
  const bool recount = offersRecount(row);
  // The trailing part is the button and its gap, 34 + 12 = 46 pixels, so figures end before the
  // circle. Without a button they run to the row's padding.
  paintCountRow(p, c, p.font(), st.direction, rect, reviewRowTexts(rows_.at(row)),
                recount ? kRecountSize + kCountRowGap : 0);
  if (!recount) return;
  const QRect circle = recountCircle(rect, st.direction);
  // The smoothing, pen and brush set for the circle are undone by restore, so they do not carry
  // over to what is drawn next with the same painter.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(isDarkTheme() ? c.surfaceContainerHigh : c.surfaceContainer);
  p.drawEllipse(QRectF(circle));
  if (st.hovered || st.focused) {
    p.setBrush(withOpacity(c.primary, 0.1));
    p.drawEllipse(QRectF(circle));
  }
  // The icon is made for the screen's pixel ratio, so it stays sharp on a dense display, and is
  // set 8 pixels in from the circle's corner to stand in its middle.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  p.drawPixmap(circle.topLeft() + QPoint(kRecountPad, kRecountPad),
               directionalIconPixmap(icons::refresh, kRecountGlyph, c.primary, dpr, st.direction));
  p.restore();
}

void CountReviewPanel::activateRow(int row) {
  if (!offersRecount(row)) return;
  // A copy, because rows_ may have been replaced by the time the queued call runs; a row number
  // kept instead could by then name another product.
  const CountReviewLine line = rows_.at(row);
  // After the click or the key: the recount makes the rows again.
  QPointer<CountReviewPanel> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, line] {
        if (self) self->recount(line);
      },
      Qt::QueuedConnection);
}

bool CountReviewPanel::eventFilter(QObject* watched, QEvent* event) {
  // Space on the keyboard's row, as on the button it replaces.
  if (watched == lines_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && lines_->currentIndex().isValid()) {
      if (!key->isAutoRepeat()) activateRow(lines_->currentIndex().row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CountReviewPanel::recount(const CountReviewLine& line) {
  const QString message = translate("inventoryRecountRequested").replace(QStringLiteral("{name}"), line.name);
  // The request stands first in the condition, so it is made even when no message bar is set. The
  // message comes only if the request went through.
  if (notifier_.requestRecount(line.productId) && env_.info) env_.info(message);
}

void CountReviewPanel::askApprove() {
  const auto& rv = notifier_.state().review;
  // Taken when the dialog opens, so the question names the number of changes in the review held at
  // that moment; without a review it is 0.
  const int n = rv ? rv->summary().changedCount : 0;
  QPointer<CountReviewPanel> self(this);
  AppDialogOptions o;
  o.title = translate("inventoryApprove");
  o.message = countText(QStringLiteral("inventoryApproveConfirm"), n);
  o.firstLabel = translate("cancel");
  o.secondLabel = translate("inventoryApprove");
  o.secondAction = [self](AppDialog* d) {
    d->closeWith(true);
    if (!self) return;
    // Written on a worker; the panel shows it busy and answers when it is done.
    self->notifier_.approve([self](const Result<int>& r) {
      // Tested a second time: the panel was there when the dialog was confirmed, but the user may
      // have left the page while the worker was writing.
      if (!self) return;
      if (r.isFailure()) {
        // A cancelled approval arrives as a failure too, but the user asked for it, so it gets a
        // plain sentence of its own instead of the failure text.
        const bool cancelled = r.error().is(InventoryError::cancelled);
        if (self->env_.error)
          self->env_.error(cancelled ? translate("inventoryApprovalCancelled")
                                     : failureSentence(r.error(), "inventoryApproveFailed",
                                                       QStringLiteral("Count approval")));
        return;
      }
      // Approving changes stock, so the other stock views are told to read again, if the ports
      // offer that. On a failure or a cancel this is not reached.
      if (self->env_.ports.refreshStockViews) self->env_.ports.refreshStockViews();
      if (self->env_.info) self->env_.info(countText(QStringLiteral("inventoryApproved"), r.data()));
    });
  };
  auto* d = openAppDialog(o);
  d->setObjectName(QStringLiteral("approveDialog"));
}

// ---- Stock card ----

namespace {

struct Kind {
  char16_t glyph;
  QColor tint;
};

// A type not listed here gets the info icon in a muted colour, so a movement of a new kind is
// still shown. Its title is looked up under stockType_ and the type, and needs a text of its own.
Kind kindOf(const QString& type) {
  const ColorScheme& c = activeTheme().scheme;
  if (type == QLatin1String("sale")) return {icons::pointOfSale, c.primary};
  if (type == QLatin1String("saleDeleted")) return {icons::close, c.error};
  if (type == QLatin1String("saleReturn")) return {icons::assignmentReturn, c.secondary};
  if (type == QLatin1String("purchase")) return {icons::shoppingCart, c.tertiary};
  if (type == QLatin1String("supplierReturn")) return {icons::arrowBack, c.error};
  if (type == QLatin1String("inventory")) return {icons::factCheck, c.tertiary};
  if (type == QLatin1String("opening")) return {icons::star, c.secondary};
  if (type == QLatin1String("import")) return {icons::inventory2, c.secondary};
  return {icons::info, c.onSurfaceVariant};
}

}  // namespace

QWidget* stockCardRow(const InventoryScreenEnv& env, const StockMovement& m, QWidget* parent) {
  auto* content = new QWidget(parent);
  auto* h = new QHBoxLayout(content);
  const Kind k = kindOf(m.type);
  auto* icon = new IconView(k.glyph, kBadgeIcon, content);
  icon->setColor(k.tint);
  h->addWidget(icon);
  auto* col = new QVBoxLayout;
  QString title = translate(QStringLiteral("stockType_") + m.type);
  if (m.refNumber && !m.refNumber->isEmpty()) title += QStringLiteral(" • ") + *m.refNumber;
  col->addWidget(text(title, {}, true));
  QString sub = dateText(m.createdAt, QStringLiteral("d MMM y • HH:mm"));
  QStringList who;
  if (m.userName && !m.userName->trimmed().isEmpty()) who << *m.userName;
  if (m.deviceName && !m.deviceName->trimmed().isEmpty()) who << *m.deviceName;
  if (!who.isEmpty()) sub += QStringLiteral(" • ") + who.join(QStringLiteral(" • "));
  if (m.reason && !m.reason->trimmed().isEmpty()) sub += u'\n' + m.reason->trimmed();
  col->addWidget(text(sub, QStringLiteral("muted")));
  h->addLayout(col, 1);
  auto* end = new QVBoxLayout;
  const ColorScheme& c = activeTheme().scheme;
  // The colour splits where signedQuantityText does: a quantity shown with a plus is tertiary, and
  // zero or less takes the error colour.
  auto* q = tinted(ltr(signedQuantityText(m.quantity)), m.quantity >= 1 ? c.tertiary : c.error);
  q->setObjectName(QStringLiteral("quantity"));
  q->setLayoutDirection(Qt::LeftToRight);
  end->addWidget(q, 0, Qt::AlignRight);
  // The stock before and after is shown only when both are stored, as in 12 → 9; a movement with
  // just one of them shows its quantity alone.
  if (m.stockBefore && m.stockAfter) {
    auto* ba =
        text(QStringLiteral("\u200E%1 \u2192 %2").arg(*m.stockBefore).arg(*m.stockAfter), QStringLiteral("muted"));
    ba->setLayoutDirection(Qt::LeftToRight);
    end->addWidget(ba, 0, Qt::AlignRight);
  }
  h->addLayout(end);
  QWidget* row = content;
  // Only a movement that points to a transaction and has its id becomes a row that can be tapped;
  // the others stay plain widgets.
  if (m.refType && *m.refType == QLatin1String("transaction") && m.refId) {
    const qint64 ref = *m.refId;
    // The row outlives this call, while env is just a reference the caller lent, so the navigation
    // function is copied into the tap.
    auto push = env.push;
    row = tapRow(content, [push, ref] {
      if (push) push(QStringLiteral("/transactions/transaction-detail/%1").arg(ref));
    });
    row->setObjectName(QStringLiteral("opensTransaction"));
  }
  // A row that opens a transaction already has its name and keeps it; the others are named by the
  // movement's id.
  if (row->objectName().isEmpty()) row->setObjectName(QStringLiteral("movement_%1").arg(m.id.value_or(0)));
  return row;
}

StockCardScreen::StockCardScreen(InventoryScreenEnv env, qint64 productId, const QString& productName, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), notifier_(env_.ports, productId, this) {
  setObjectName(QStringLiteral("StockCardScreen"));
  auto* outer = new QVBoxLayout(this);
  auto* column = new QWidget;
  auto* v = new QVBoxLayout(column);
  QString title = translate("stockCard");
  if (!productName.isEmpty()) title += QStringLiteral(" • ") + productName;
  auto* top = new QHBoxLayout;
  if (env_.back) {
    auto* back = new RoundIconButton(icons::arrowBack, 20, 8, 100, column);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QAbstractButton::clicked, this, [this] { env_.back(); });
    top->addWidget(back);
  }
  top->addWidget(pageTitle(title, column), 1);
  v->addLayout(top);
  auto* host = new QWidget;
  list_ = new QVBoxLayout(host);
  list_->setAlignment(Qt::AlignTop);
  scroll_ = scrollOf(host);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (scroll_->verticalScrollBar()->maximum() - value < kLoadMoreDistance) notifier_.loadMore();
  });
  v->addWidget(scroll_, 1);
  outer->addWidget(centred(column), 1);
  // A change the notifier reported before this line had no listener, so rebuild is called once by
  // hand to show the state as it is now.
  connect(&notifier_, &StockCardNotifier::changed, this, &StockCardScreen::rebuild);
  rebuild();
}

void StockCardScreen::rebuild() {
  clearLayout(list_);
  const auto& s = notifier_.state();
  if (s.loading && s.movements.isEmpty()) {
    list_->addWidget(text(translate("pleaseWait"), QStringLiteral("muted")));
    return;
  }
  if (s.movements.isEmpty()) {
    auto* e = new EmptyStateView(s.error.value_or(translate("stockCardEmpty")));
    e->setObjectName(QStringLiteral("stockCardEmpty"));
    list_->addWidget(e);
    return;
  }
  for (const StockMovement& m : s.movements) {
    list_->addWidget(stockCardRow(env_, m, nullptr));
    list_->addWidget(makeDivider());
  }
  // Stands under the rows while the next ones load. It goes with the rest at the next rebuild,
  // which starts from an empty layout.
  if (s.loadingMore) list_->addWidget(text(translate("pleaseWait"), QStringLiteral("muted")));
}

StockCardSection::StockCardSection(InventoryScreenEnv env, const Product& product, QWidget* parent)
    : QWidget(parent),
      env_(std::move(env)),
      product_(product),
      movements_(env_.ports, product.id.value_or(0), this),
      pending_(env_.ports, product.id.value_or(0), this) {
  setObjectName(QStringLiteral("stockCardSection"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new RoundedBox(activeTheme().scheme.surfaceContainerLow, 12, activeTheme().scheme.outline, this);
  outer->addWidget(card);
  rows_ = new QVBoxLayout(card);
  // Two notifiers feed one rebuild: the product's movements and its pending count lines. They may
  // answer in either order, so rebuild has to cope with one of them still being empty.
  connect(&movements_, &StockCardNotifier::changed, this, &StockCardSection::rebuild);
  connect(&pending_, &ProductCountNotifier::changed, this, &StockCardSection::rebuild);
  rebuild();
}

void StockCardSection::rebuild() {
  clearLayout(rows_);
  const auto& s = movements_.state();
  auto* head = new QHBoxLayout;
  head->addWidget(text(translate("stockCard"), {}, true), 1);
  // The section shows at most five movements, so the way to the full card appears from the sixth
  // on. The loop at the end uses the same five and has to change with this number.
  if (s.movements.size() > 5) {
    auto* all = AppButton::outlined(translate("showAll"));
    all->setObjectName(QStringLiteral("showAll"));
    const qint64 id = product_.id.value_or(0);
    connect(all, &QAbstractButton::clicked, this, [this, id] {
      if (env_.push) env_.push(QStringLiteral("/products/product-detail/%1/stock").arg(id));
    });
    head->addWidget(all);
  }
  rows_->addLayout(head);
  // Asked at each rebuild, so a change of session shows with the next one. A user without the
  // permission sees the movements alone.
  if (env_.canCountInventory()) {
    for (const auto& [line, number] : pending_.state().lines) {
      auto* content = new QWidget;
      auto* h = new QHBoxLayout(content);
      auto* glass = new IconView(icons::event, kBadgeIcon, content);
      glass->setColor(activeTheme().scheme.secondary);
      h->addWidget(glass);
      auto* col = new QVBoxLayout;
      col->addWidget(text(translate("inventoryPendingFor")
                              .replace(QStringLiteral("{number}"), number.value_or(QString()))
                              .replace(QStringLiteral("{n}"), QString::number(line.counted)),
                          {}, true));
      const QString who = actorText(line.actor);
      if (!who.isEmpty()) col->addWidget(text(who, QStringLiteral("muted")));
      h->addLayout(col, 1);
      const qint64 countId = line.countId;
      auto* row = tapRow(content, [this, countId] {
        if (env_.push) env_.push(QStringLiteral("/inventory/%1").arg(countId));
      });
      row->setObjectName(QStringLiteral("pending_%1").arg(countId));
      rows_->addWidget(row);
    }
  }
  if (s.movements.isEmpty()) {
    // While the movements are still being read nothing is said, so the section does not claim that
    // there are none before the answer is in.
    if (!s.loading) {
      auto* e = text(translate("stockCardEmpty"), QStringLiteral("muted"));
      e->setObjectName(QStringLiteral("stockCardEmpty"));
      rows_->addWidget(e);
    }
    return;
  }
  for (int i = 0; i < s.movements.size() && i < 5; ++i) rows_->addWidget(stockCardRow(env_, s.movements[i], nullptr));
}

void countProductFromDetail(const InventoryScreenEnv& env, const Product& product, QWidget* parent) {
  // A product that is not stored yet has no id to count under. The dialog's answer relies on this
  // test when it reads the id.
  if (!product.id) return;
  QPointer<QWidget> page(parent);
  openCountEntryDialog(parent, product.name, std::nullopt, [env, product, page](const CountEntryResult& r) {
    // Made for this one save and gone when the answer has been handled; count gives its result at
    // once, so nothing has to outlive it. The environment and the product are copies, as the
    // dialog answers after the function has returned.
    ProductCountNotifier counter(env.ports, *product.id);
    const auto saved = counter.count(product, r.quantity);
    // The save went through a notifier of its own, so a section on the page would not hear of it
    // and is told directly. The whole window is searched, and sections of other products are
    // passed over by their id.
    if (saved.isSuccess()) {
      // The detail page's section lists the new pending line.
      if (page)
        for (StockCardSection* s : page->window()->findChildren<StockCardSection*>())
          if (s->productId() == *product.id) s->pending().refreshPendingLines();
      if (env.info)
        env.info(translate("inventoryProductCountSaved")
                     .replace(QStringLiteral("{n}"), QString::number(saved.data().first.counted))
                     .replace(QStringLiteral("{number}"), saved.data().second.value_or(QString())));
    } else if (env.error) {
      env.error(failureSentence(saved.error(), "inventorySaveFailed", QStringLiteral("Inventory count")));
    }
  });
}

}  // namespace pos
