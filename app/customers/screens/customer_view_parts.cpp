/*
 * Holds the shared looks of the customer screens: balance texts and colours, painted row cards,
 * the split pane, the totals cards, action chips, avatars, and sharing or messaging helpers.
 * Colours come from the active theme through roles(). The totals cards are the most involved:
 * layoutAt() measures and caches the geometry per width, size hints and painting both read it, and
 * paintEvent() copies a stored picture that is drawn again when marked stale.
 */
#include "customers/screens/customer_view_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "data/platform/channel_registry.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/theme_access.h"

namespace pos {

// A positive balance is owed by the customer, a negative one is credit. The sign is told by the
// words alone: -500 gives the credit label followed by 500 as money, and 0 gives one text with no
// amount.
QString balanceText(qint64 balance) {
  if (balance == 0) return translate(QStringLiteral("accountSettled"));
  // The magnitude of the smallest value does not fit; show the largest instead.
  const qint64 magnitude =
      balance > 0 ? balance
                  : (balance == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -balance);
  return translate(balance > 0 ? QStringLiteral("customerOwes") : QStringLiteral("customerCredit")) +
         colonAfterLabel() + formatMoney(magnitude);
}

namespace {
const ColorScheme& roles() { return activeTheme().scheme; }
QString lineColor() { return roles().surfaceContainerHighest.name(); }
}  // namespace

// Follows the signs of balanceText(): owed in the error colour, credit in the success colour,
// settled muted.
QColor balanceColor(qint64 balance) {
  if (balance > 0) return roles().error;
  if (balance < 0) return roles().success;
  return roles().onSurfaceVariant;
}

QFont rowTitleFont(const QFont& base) {
  QFont f = base;
  f.setWeight(QFont::Bold);
  return f;
}

// A fixed 11 pixels, whatever size the base font has.
QFont rowDetailFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(11);
  return f;
}

// Draws the frame of one row and returns a copy of the state whose content lies inside the
// padding, for the caller to paint in. The spacing is cut from the bottom of the box: a box 60
// high with spacing 6 and padV 8 gives a card of 54 and content of 38. An invalid line colour
// leaves out the frame but keeps the same content area.
PaintedRowState paintRowCard(QPainter& p, const PaintedRowState& st, int spacing, int padH, int padV,
                             const QColor& line) {
  const QRect card = st.box.adjusted(0, 0, 0, -spacing);
  if (line.isValid()) {
    p.setPen(QPen(line, 1));
    p.setBrush(Qt::NoBrush);
    // Moved in by half a pixel so that the 1-wide pen falls inside the card and isn't cut at its
    // edge.
    p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  }
  PaintedRowState inner = st;
  inner.content = card.adjusted(padH, padV, -padH, -padV);
  return inner;
}

QColor rowCardLine() { return withOpacity(roles().outline, 0.4); }

namespace {
// The 1-wide line between the panes, painted: a sheet of its own would restyle it alone.
class PaneDivider : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The colour is looked up at each paint, so a new theme shows at the next repaint.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), roles().surfaceContainerHighest); }
};
}  // namespace

// Two panes of equal stretch with second_ on the leading side. When second_ and the divider are
// hidden, the layout gives main_ the full width.
CustomersSplitPane::CustomersSplitPane(QWidget* parent)
    : QWidget(parent), main_(new QWidget(this)), second_(new QWidget(this)), divider_(new PaneDivider(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  divider_->setFixedWidth(1);
  row->addWidget(second_, 1);
  row->addWidget(divider_);
  row->addWidget(main_, 1);
  // Sets the starting visibility. Nothing can be connected to splitChanged yet, so a signal sent
  // from here reaches nobody.
  apply(width());
}

void CustomersSplitPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply(event->size().width());
}

// Both panes are shown from kSplitWidth on, that width included; below it main_ stands alone.
void CustomersSplitPane::apply(int width) {
  const bool split = width >= kSplitWidth;
  second_->setVisible(split);
  divider_->setVisible(split);
  // Resizing sends many events, but the signal goes out just when the limit is crossed. split_ is
  // updated first, so a listener sees the new state.
  if (split == split_) return;
  split_ = split;
  emit splitChanged(split);
}

namespace {
// The cards' measures, as the framed rows of labels they replace had them.
constexpr int kCardsSpacing = 6;
constexpr int kCardBorder = 1;
constexpr int kCardPadH = 8;
constexpr int kCardPadV = 6;
constexpr int kCardIcon = 22;
constexpr int kCardGap = 6;
constexpr int kCardRadius = 12;
// 1 + 8 + 22 + 6 = 37 pixels from the card's edge.
constexpr int kCardInset = kCardBorder + kCardPadH + kCardIcon + kCardGap;  // where the texts start
// Six columns: the count and the debt over the three sums.
struct CardPlace {
  int row, column, span;
};
// Matched to cards_ by index. The spans of a row add up to the six columns: 2 + 4, then 2 + 2 + 2.
// A sixth card would have no place and would be neither laid out nor drawn.
constexpr CardPlace kCardPlaces[] = {{0, 0, 2}, {0, 2, 4}, {1, 0, 2}, {1, 2, 2}, {1, 4, 2}};
constexpr int kCardColumns = 6;

// The great height leaves wrapped text room to grow, so the result is what the text needs at this
// width. The width matters only when the flags ask for word wrap.
int textHeight(const QFont& font, int width, const QString& text, int flags) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), 100000), flags, text).height();
}
}  // namespace

// The height depends on the width because captions wrap, so the size policy has to announce it for
// layouts to ask heightForWidth().
CustomerTotalsCards::CustomerTotalsCards(QList<Card> cards, QWidget* parent)
    : QWidget(parent), cards_(std::move(cards)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  QStringList shown;
  for (const Card& c : cards_) shown << c.caption << c.value;
  // The texts are painted and not held in labels, so this name is what a screen reader gets to
  // read.
  setAccessibleName(shown.join(QLatin1Char('\n')));
}

void CustomerTotalsCards::setValue(int index, const QString& value, bool debt) {
  // An index outside the list is ignored.
  if (index < 0 || index >= cards_.size()) return;
  Card& c = cards_[index];
  // Nothing on screen would change, so the repaint is saved.
  if (c.value == value && c.debt == debt) return;
  // The value is on one line: only a taller text moves the cards.
  const QFont f = valueFont();
  // A width of 1 is enough for comparing, as values are measured without word wrap.
  const bool measured =
      c.value != value && textHeight(f, 1, c.value, Qt::AlignLeft) != textHeight(f, 1, value, Qt::AlignLeft);
  c.value = value;
  c.debt = debt;
  QStringList shown;
  for (const Card& card : cards_) shown << card.caption << card.value;
  setAccessibleName(shown.join(QLatin1Char('\n')));
  // Without this paintEvent() would copy the old picture again.
  redraw_ = true;
  if (measured) {
    // Cached heights of all widths rest on the old value, so they go together, and the parent
    // layout is told to ask anew.
    layouts_.clear();
    updateGeometry();
  }
  update(cardRect(index));
}

QFont CustomerTotalsCards::captionFont() const {
  QFont f = font();
  f.setPixelSize(11);
  return f;
}

QFont CustomerTotalsCards::valueFont() const {
  QFont f = font();
  f.setPixelSize(15);
  f.setWeight(QFont::Bold);
  return f;
}

// Computes the cards' places left to right for one width and keeps them, since layouts ask for the
// same widths repeatedly. The reference points into the cache: use it before another width is
// added or the cache is cleared.
const CustomerTotalsCards::Layout& CustomerTotalsCards::layoutAt(int width) const {
  width = std::max(0, width);
  if (auto it = layouts_.constFind(width); it != layouts_.cend()) return *it;
  Layout l;
  const QFont caption = captionFont();
  const QFont value = valueFont();
  // Equal columns, as a grid shares them out: a card runs from the start of
  // its first column to the end of its last.
  const double step = (width + kCardsSpacing) / double(kCardColumns);
  int rowHeights[2] = {0, 0};
  for (int i = 0; i < cards_.size() && i < int(std::size(kCardPlaces)); ++i) {
    const CardPlace& at = kCardPlaces[i];
    // With a width of 354 the step is 360 / 6 = 60. The first card runs from 0 to 120 - 6 = 114,
    // the second from 120 to 360 - 6 = 354, which leaves the gap of 6. Rounding the edges and not
    // the widths keeps errors from adding up.
    const int left = int(std::lround(at.column * step));
    const int right = int(std::lround((at.column + at.span) * step)) - kCardsSpacing;
    const int w = std::max(0, right - left);
    // What is left beside the icon: a card of 114 leaves 114 - 37 - 1 - 8 = 68 for text.
    const int textW = std::max(1, w - kCardInset - kCardBorder - kCardPadH);
    const int cap = textHeight(caption, textW, cards_[i].caption, Qt::AlignLeft | Qt::TextWordWrap);
    const int val = textHeight(value, textW, cards_[i].value, Qt::AlignLeft);
    l.captionHeights << cap;
    l.valueHeights << val;
    // Border and padding on both sides plus the taller of icon and texts: a caption of 14 and a
    // value of 18 give 14 + 38 = 52.
    const int h = 2 * (kCardBorder + kCardPadV) + std::max(kCardIcon, cap + kCardGap + val);
    rowHeights[at.row] = std::max(rowHeights[at.row], h);
    l.cards << QRect(left, 0, w, 0);
  }
  // A second pass, because a row's height is known only after its tallest card has been measured.
  for (int i = 0; i < l.cards.size(); ++i) {
    const int row = kCardPlaces[i].row;
    l.cards[i].moveTop(row == 0 ? 0 : rowHeights[0] + kCardsSpacing);
    l.cards[i].setHeight(rowHeights[row]);
  }
  // Both rows and the gap are counted even when there are too few cards to fill the second one.
  l.height = rowHeights[0] + kCardsSpacing + rowHeights[1];
  return *layouts_.insert(width, l);
}

// The card's place on screen: the cached places are left to right and are mirrored here for
// right-to-left layouts. An index without a card gives an empty rectangle.
QRect CustomerTotalsCards::cardRect(int index) const {
  const Layout& l = layoutAt(width());
  if (index < 0 || index >= l.cards.size()) return {};
  return QStyle::visualRect(layoutDirection(), rect(), l.cards.at(index));
}

int CustomerTotalsCards::heightForWidth(int width) const { return layoutAt(width).height; }

QSize CustomerTotalsCards::minimumSizeHint() const {
  // Three cards side by side, each the icon and a short word.
  const int card = kCardInset + 40 + kCardBorder + kCardPadH;
  // A card is 37 + 40 + 1 + 8 = 86 wide, so three with two gaps make 270.
  const int w = 3 * card + 2 * kCardsSpacing;
  return {w, heightForWidth(w)};
}

// Uses the present width when it is larger than the minimum, so the height hinted fits the
// wrapping now on screen.
QSize CustomerTotalsCards::sizeHint() const {
  const int w = std::max(minimumSizeHint().width(), width());
  return {w, heightForWidth(w)};
}

void CustomerTotalsCards::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  switch (event->type()) {
    // These changes touch the text sizes, the sides or the colours, so both the cached places and
    // the stored picture are dropped.
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::PaletteChange:
      layouts_.clear();
      redraw_ = true;
      updateGeometry();
      update();
      break;
    default: break;
  }
}

void CustomerTotalsCards::paintEvent(QPaintEvent* event) {
  // The page repaints around the cards often (rows, the account beside):
  // they are drawn again only when what they show changed.
  const qreal dpr = devicePixelRatioF();
  const QColor text = palette().color(foregroundRole());
  // The picture is kept in device pixels: 300 x 110 at a ratio of 1.5 needs 450 x 165. A new size,
  // ratio, text colour or direction makes the stored one useless.
  const QSize pixels = size() * dpr;
  if (drawn_.isNull() || drawn_.size() != pixels || drawn_.devicePixelRatio() != dpr || drawnText_ != text ||
      drawnDirection_ != layoutDirection()) {
    drawn_ = QPixmap(pixels);
    drawn_.setDevicePixelRatio(dpr);
    redraw_ = true;
  }
  if (redraw_) {
    redraw_ = false;
    drawnText_ = text;
    drawnDirection_ = layoutDirection();
    // A new pixmap has undefined content and a kept one still shows the old cards, so it is
    // cleared before drawing.
    drawn_.fill(Qt::transparent);
    QPainter into(&drawn_);
    into.setLayoutDirection(layoutDirection());  // as a painter on the widget has it
    // A painter on a pixmap doesn't take over the widget's font by itself.
    into.setFont(font());
    paintCards(into, text);
  }
  QPainter p(this);
  // The target is in widget units and the source in device pixels: at a ratio of 2 the area at 10,
  // 20 sized 100 x 50 is copied from 20, 40 sized 200 x 100.
  p.drawPixmap(event->rect(), drawn_,
               QRectF(QRectF(event->rect()).topLeft() * dpr, QSizeF(event->rect().size()) * dpr));
}

void CustomerTotalsCards::paintCards(QPainter& p, const QColor& text) const {
  const Layout& l = layoutAt(width());
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& c = roles();
  const Qt::LayoutDirection dir = layoutDirection();
  // Each text starts on the side of its own direction, as a label puts it:
  // a count of "3" stays on the left in Arabic.
  const auto own = [](const QString& t) {
    // visualAlignment() also marks the side as absolute, so a right-to-left painter doesn't mirror
    // it a second time.
    return int(QStyle::visualAlignment(t.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
                                       Qt::AlignLeft | Qt::AlignVCenter));
  };
  const QFont caption = captionFont();
  const QFont value = valueFont();
  for (int i = 0; i < l.cards.size(); ++i) {
    const QRect box = QStyle::visualRect(dir, rect(), l.cards.at(i));
    const Card& card = cards_.at(i);
    p.setPen(QPen(c.surfaceContainerHighest, kCardBorder));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so the path moves in by half the border and the radius
    // shrinks with it; the outer edge then has the full radius.
    const double half = kCardBorder / 2.0;
    p.drawRoundedRect(QRectF(box).adjusted(half, half, -half, -half), kCardRadius - half, kCardRadius - half);
    // Inside the card, left to right, then mirrored in it.
    const QRect inner(0, 0, box.width(), box.height());
    const auto visual = [&](const QRect& r) { return QStyle::visualRect(dir, inner, r).translated(box.topLeft()); };
    const int top = kCardBorder + kCardPadV;
    const int contentH = box.height() - 2 * top;
    const QColor iconColour = card.debt ? c.error : c.primary;
    p.drawPixmap(visual(QRect(kCardBorder + kCardPadH, top + (contentH - kCardIcon) / 2, kCardIcon, kCardIcon)),
                 iconPixmap(card.glyph, kCardIcon, iconColour, devicePixelRatioF()));
    // The caption over the value; a taller card than they need shares the
    // room between them, each centred in its part.
    const int cap = l.captionHeights.at(i);
    const int val = l.valueHeights.at(i);
    int capBox = cap, valBox = val;
    const int room = contentH - kCardGap;
    // Say the caption needs 14, the value 18 and the room is 52: half is 26, enough for both, so
    // each gets 26. With a caption of 40 and a room of 64, half is too little: the caption keeps
    // 40 and the value gets the remaining 24.
    if (room > cap + val) {
      if (room / 2 >= std::max(cap, val)) {
        valBox = room / 2;
        capBox = room - valBox;
      } else if (cap < val) {
        capBox = room - val;
      } else {
        valBox = room - cap;
      }
    }
    // Must stay the same sum as in layoutAt(), or the caption would wrap differently from what was
    // measured.
    const int textW = std::max(0, box.width() - kCardInset - kCardBorder - kCardPadH);
    p.setFont(caption);
    p.setPen(c.onSurfaceVariant);
    p.drawText(visual(QRect(kCardInset, top, textW, capBox)), own(card.caption) | Qt::TextWordWrap, card.caption);
    p.setFont(value);
    p.setPen(card.debt ? c.error : text);
    p.drawText(visual(QRect(kCardInset, top + capBox + kCardGap, textW, valBox)), own(card.value), card.value);
  }
}

CustomerActionChip::CustomerActionChip(char16_t glyph, const QString& label, const QColor& colour,
                                       std::function<void()> action, QWidget* parent)
    : QToolButton(parent) {
  setText(label);
  // An invalid colour means the theme's primary one.
  const QColor c = colour.isValid() ? colour : roles().primary;
  QIcon icon = appIcon(glyph, c, 20);
  // Gives the disabled state its own muted picture, so the style doesn't derive one from the
  // coloured icon.
  icon.addPixmap(iconPixmap(glyph, 20, withOpacity(roles().onSurfaceVariant, 0.6)), QIcon::Disabled);
  setIcon(icon);
  setIconSize(QSize(20, 20));
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Whole labels: the row they sit in wraps instead.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMinimumHeight(52);
  // An empty action leaves the chip visible but disabled.
  setEnabled(static_cast<bool>(action));
  // The name and the tone property are what the selectors in customerChipRules() match; renaming
  // one here means changing it there.
  setObjectName(QStringLiteral("customerChip"));
  setProperty("tone", c == roles().error ? QStringLiteral("error") : QString());
  if (action) connect(this, &QToolButton::clicked, this, [action] { action(); });
}

// The chip sets no sheet itself, so this text has to be part of a style sheet that covers the
// chips. The muted colour is written with its alpha, which plain name() would drop.
QString customerChipRules() {
  return QStringLiteral(
             "QToolButton#customerChip { border: 1px solid %2; border-radius: 10px; padding: 4px; color: %1; }"
             "QToolButton#customerChip[tone=\"error\"] { color: %4; }"
             "QToolButton#customerChip:disabled { color: %3; }")
      .arg(roles().primary.name(), lineColor(), withOpacity(roles().onSurfaceVariant, 0.6).name(QColor::HexArgb),
           roles().error.name());
}

// Prefers the platform's share channel and falls back to the clipboard when there is none. Success
// therefore means shared or copied, and a copied text is announced to the user.
Result<Unit> shareCustomerText(const QString& subject, const QString& title, const QString& text) {
  auto& channels = ChannelRegistry::instance();
  if (channels.hasChannel(QStringLiteral("share"))) {
    const auto r = channels.invoke(
        QStringLiteral("share"), QStringLiteral("shareText"),
        {{QStringLiteral("text"), text}, {QStringLiteral("subject"), subject}, {QStringLiteral("title"), title}});
    // A channel that exists but fails ends the attempt; the clipboard is not tried after it.
    if (r.isFailure()) return Failure(r.error());
    // A reply without this entry reads as false, so no message appears.
    if (r.data().toMap().value(QStringLiteral("textCopied")).toBool())
      showInfoSnackBar(translate(QStringLiteral("sharedTextCopied")));
    return Success();
  }
  if (auto* clipboard = QApplication::clipboard()) {
    clipboard->setText(text);
    showInfoSnackBar(translate(QStringLiteral("sharedTextCopied")));
    return Success();
  }
  return Failure(QStringLiteral("shareFailed"));
}

// Builds a link with just the sms scheme and the trimmed number, no message text. A blank number
// does nothing.
void openSmsLink(const QString& phone) {
  const QString p = phone.trimmed();
  if (p.isEmpty()) return;
  QUrl url;
  url.setScheme(QStringLiteral("sms"));
  url.setPath(p);
  QDesktopServices::openUrl(url);  // false when nothing can open it; nothing is shown then
}

// Shows the first character of the trimmed name in upper case, or "?" for a blank name.
QWidget* letterAvatar(const QString& name, int size, QWidget* parent) {
  auto* l = new QLabel(parent);
  const QString t = name.trimmed();
  l->setText(t.isEmpty() ? QStringLiteral("?") : t.left(1).toUpper());
  l->setAlignment(Qt::AlignCenter);
  l->setFixedSize(size, size);
  // Half the size as radius makes the square label a circle: 40 gives 20. The first arg() fills
  // %1, so the colours go to %2 and %3.
  l->setStyleSheet(
      QStringLiteral("background: %2; color: %3; border-radius: %1px; font-weight: 700;")
          .arg(size / 2)
          .arg(blend(roles().primary, roles().surfaceContainerLowest, 0.15).name(), roles().primary.name()));
  return l;
}

QWidget* cardFrame(QWidget* parent, const QColor& border) {
  auto* f = new QFrame(parent);
  f->setObjectName(QStringLiteral("customerCard"));
  // Selecting by object name keeps the border off other frames and labels placed inside the card.
  f->setStyleSheet(QStringLiteral("QFrame#customerCard { border: 1px solid %1; border-radius: 12px; }")
                       .arg(border.isValid() ? border.name() : lineColor()));
  return f;
}

}  // namespace pos
