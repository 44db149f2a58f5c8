/*
 * Shows the till's sales, purchases and cash movements as one list grouped by day, with search,
 * filter and period chips, and a detail pane beside it when the window is wide. The activity
 * notifier in env_ holds the entries; chips, search and scrolling only ask it for changes, and its
 * changed signal runs render, which rebuilds rows_ and entries_ and tells the painted list. A row
 * passes through three stages: its texts (activityEntryTexts), their places (layoutActivityEntry)
 * and the cut texts ready to draw (drawEntry, drawDay), the last kept until width, column mode or
 * fonts change. Positions are worked out left to right from the row's own origin, and mirrored and
 * moved only when painted. The screen also tells the notifier how far down the view reaches, which
 * has to happen before a load.
 */
#include "sales/screens/activity_screen.h"

#include <QScopeGuard>

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QStyle>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "sales/number_texts.h"
#include "sales/screens/transaction_receipt_view.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/busy_bar.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

// For totals that count as income: zero still gets a plus, and a negative total, such as a day
// with more returned than sold, gets a minus before its absolute value.
QString plusMoneyText(qint64 amount) {
  if (amount < 0) return formatSignedMoney(QStringLiteral("−"), -amount);
  return formatSignedMoney(QStringLiteral("+"), amount);
}

// For totals that count as spending, so the sign is turned round: 500 spent reads as minus 500,
// while -500 (more returned than bought) reads as plus 500. Zero has no sign.
QString signedMoneyText(qint64 amount) {
  if (amount == 0) return formatMoney(0);
  if (amount < 0) return formatSignedMoney(QStringLiteral("+"), -amount);
  return formatSignedMoney(QStringLiteral("−"), amount);
}

namespace {

// Blank parts are dropped before joining, so no separator is left hanging: an empty note and the
// category " rent " give just "rent".
QString joinNonEmpty(const QStringList& parts, const QString& separator) {
  QStringList kept;
  for (const QString& p : parts) {
    if (!p.trimmed().isEmpty()) kept << p.trimmed();
  }
  return kept.join(separator);
}

// Any kind other than a deposit or an owner's draw is named as a store expense.
QString cashKindKey(const QString& kind) {
  if (kind == QLatin1String("deposit")) return QStringLiteral("cashDeposit");
  if (kind == QLatin1String("ownerDraw")) return QStringLiteral("cashOwnerDraw");
  return QStringLiteral("cashStoreExpense");
}

}  // namespace

// Turns an entry into what its tile says, reading the sale first, then the purchase, then the cash
// movement. A copy of the entry stays in the result, because render finds the texts again by its
// key and reuses them only if the entry is still equal. Colours are taken from the theme at this
// moment and stored with the texts.
ActivityEntryTexts activityEntryTexts(const ActivityEntry& entry) {
  const ColorScheme& c = activeTheme().scheme;
  ActivityEntryTexts x;
  x.entry = entry;
  x.icon = icons::pointOfSale;
  x.color = c.success;
  x.paymentColor = c.onSurfaceVariant;
  x.time = entry.time.toString(QStringLiteral("HH:mm"));
  if (entry.transaction) {
    const Transaction& t = *entry.transaction;
    const bool isReturn = t.kind == QLatin1String("return");
    // A missing name and one of spaces only both come out empty here and get the walk-in wording,
    // marked as a fallback so that it is drawn lighter than a real name.
    x.title = t.customerName.value_or(QString()).trimmed();
    if (x.title.isEmpty()) {
      x.title = translate(QStringLiteral("walkInCustomer"));
      x.fallbackTitle = true;
    }
    x.number = isolatedLeftToRight(transactionDisplayNumber(t));
    x.count = translate(QStringLiteral("items")) + colonAfterLabel() + QString::number(qAbs(t.totalOrderedProduct));
    if (isReturn) {
      x.icon = icons::assignmentReturn;
      x.color = c.error;
      x.badge = translate(QStringLiteral("saleReturnShort"));
      x.payment = refundModeLabel(t);
      // The sign is put in front by hand, so the amount goes in without its own: a return stored
      // as -40 or as 40 reads the same.
      x.amount = formatSignedMoney(QStringLiteral("−"), qAbs(t.totalAmount));
    } else {
      const bool wholesale = t.saleType == SaleType::wholesale;
      x.icon = wholesale ? icons::localShipping : icons::pointOfSale;
      if (wholesale) x.badge = translate(QStringLiteral("wholesaleSale"));
      // Anything received short of the total counts as debt, whatever the payment method: 60
      // received of 100 reads "debt" in bold error colour, 100 of 100 names the method. A method
      // other than "bank" reads as cash.
      if (t.receivedAmount < t.totalAmount) {
        x.payment = translate(QStringLiteral("debt"));
        x.paymentColor = c.error;
        x.paymentBold = true;
      } else {
        x.payment =
            translate(t.paymentMethod == QLatin1String("bank") ? QStringLiteral("bank") : QStringLiteral("cash"));
      }
      x.amount = formatSignedMoney(QStringLiteral("+"), t.totalAmount);
    }
  } else if (entry.purchase) {
    const ActivityPurchaseRow& p = *entry.purchase;
    const bool isReturn = p.kind == QLatin1String("return");
    x.title = p.supplierName.value_or(QString()).trimmed();
    if (x.title.isEmpty()) {
      x.title = translate(QStringLiteral("noSupplier"));
      x.fallbackTitle = true;
    }
    const bool payment = p.kind == QLatin1String("payment");
    x.number = isolatedLeftToRight(p.number);
    // A payment carries no goods: no count, and it is named as what it is.
    if (!payment) x.count = translate(QStringLiteral("items")) + colonAfterLabel() + QString::number(p.itemCount);
    x.icon = isReturn ? icons::assignmentReturn : payment ? icons::payments : icons::shoppingCart;
    // Goods sent back to a supplier bring money in, so they get the plus sign below and a milder
    // colour; purchases and payments to suppliers are money going out.
    x.color = isReturn ? c.warning : c.error;
    x.badge = translate(isReturn  ? QStringLiteral("returnShort")
                        : payment ? QStringLiteral("payment")
                                  : QStringLiteral("purchaseShort"));
    x.amount = formatSignedMoney(isReturn ? QStringLiteral("+") : QStringLiteral("−"), p.total);
  } else if (entry.cash) {
    const ActivityCashMovement& m = *entry.cash;
    const bool deposit = m.kind == QLatin1String("deposit");
    // The note leads and the category follows; with both blank the title falls back to the
    // drawer's name.
    x.title = joinNonEmpty({m.notes.value_or(QString()), m.category.value_or(QString())}, QStringLiteral(" • "));
    if (x.title.isEmpty()) {
      x.title = translate(QStringLiteral("cashDrawer"));
      x.fallbackTitle = true;
    }
    // A cash movement puts who made it and on which device in the place where the other kinds show
    // their number.
    x.number = joinNonEmpty({m.userName, m.deviceName}, QStringLiteral(" • "));
    x.icon = deposit ? icons::southWest : icons::northEast;
    x.color = deposit ? c.success : c.error;
    x.badge = translate(cashKindKey(m.kind));
    x.amount = formatSignedMoney(deposit ? QStringLiteral("+") : QStringLiteral("−"), m.amount);
  }
  return x;
}

namespace {

QFont sizedFont(const QFont& base, FontSize size, QFont::Weight weight) {
  QFont f = base;
  f.setPixelSize(pixels(size));
  f.setWeight(weight);
  return f;
}

// The fonts a row draws with and their metrics, made once for the list's
// font: painting and laying out rows asks for them many times a frame.
struct RowFonts {
  int made = 0;  // which making: rows laid out with other fonts lay out again
  QFont base;
  QFont title, fallbackTitle, badge, amount, number, caption, captionMedium, captionBold, day, dayTotal;
  int numberLine = 0, captionLine = 0, amountLine = 0, titleLine = 0, dayLine = 0, dayTotalLine = 0;
  std::optional<QFontMetrics> titleFm, fallbackTitleFm, badgeFm, amountFm, numberFm, captionFm, captionMediumFm,
      dayFm, dayTotalFm;
};

// Keeps a single set of fonts. A call with another base font rebuilds the set in the same place,
// so a reference from an earlier call then shows the new fonts. The number in made goes up with
// each rebuild, and entryDrawn and dayDrawn compare it to know that their cut texts are out of
// date.
const RowFonts& rowFonts(const QFont& base) {
  static std::optional<RowFonts> made;
  static int makings = 0;
  // Font equality does not cover the resolve mask, which records the properties set explicitly, so
  // it is compared as well.
  if (made && made->base == base && made->base.resolveMask() == base.resolveMask()) return *made;
  RowFonts& f = made.emplace();
  f.made = ++makings;
  f.base = base;
  f.title = sizedFont(base, FontSize::body, QFont::Bold);
  f.fallbackTitle = sizedFont(base, FontSize::body, QFont::Normal);
  f.badge = sizedFont(base, FontSize::tiny, QFont::Bold);
  f.amount = sizedFont(base, FontSize::emphasis, QFont::ExtraBold);
  f.number = sizedFont(base, FontSize::small, QFont::ExtraBold);
  f.caption = sizedFont(base, FontSize::caption, QFont::Normal);
  f.captionMedium = sizedFont(base, FontSize::caption, QFont::Medium);
  f.captionBold = sizedFont(base, FontSize::caption, QFont::Bold);
  f.day = sizedFont(base, FontSize::emphasis, QFont::ExtraBold);
  f.dayTotal = sizedFont(base, FontSize::small, QFont::Bold);
  f.titleFm.emplace(f.title);
  f.fallbackTitleFm.emplace(f.fallbackTitle);
  f.badgeFm.emplace(f.badge);
  f.amountFm.emplace(f.amount);
  f.numberFm.emplace(f.number);
  f.captionFm.emplace(f.caption);
  f.captionMediumFm.emplace(f.captionMedium);
  f.dayFm.emplace(f.day);
  f.dayTotalFm.emplace(f.dayTotal);
  f.numberLine = f.numberFm->lineSpacing();
  f.captionLine = f.captionFm->lineSpacing();
  f.amountLine = f.amountFm->lineSpacing();
  f.titleLine = f.titleFm->lineSpacing();
  f.dayLine = f.dayFm->lineSpacing();
  f.dayTotalLine = f.dayTotalFm->lineSpacing();
  return f;
}

QString stackedMeta(const ActivityEntryTexts& x) { return joinNonEmpty({x.count, x.payment}, QStringLiteral("  •  ")); }

// The tile's frame and padding around its parts.
constexpr int kPadStart = 10, kPadEnd = 12, kPadV = 8, kGap = 10, kIcon = 38, kBadgeH = 20;

}  // namespace

// Places the parts of one tile inside content, in reading order from left to right; the painter
// mirrors the result for right-to-left languages. With columns each part has its own rectangle.
// Without them there are two lines: payment and time stay empty rectangles, and their texts share
// those of count and number.
ActivityEntryLayout layoutActivityEntry(const ActivityEntryTexts& x, const QRect& content, const QFont& base,
                                        bool columns) {
  ActivityEntryLayout l;
  // The 1 is the card's frame, the rest its padding. A content 600 wide starting at 0 leaves 11 up
  // to 587, the icon takes 11 to 49, and the text starts at 59.
  const QRect in = content.adjusted(1 + kPadStart, 1 + kPadV, -1 - kPadEnd, -1 - kPadV);
  const auto span = [&](int left, int right, int top, int height) {
    return QRect(left, top, std::max(0, right - left), height);
  };
  // QRect's right edge is its last pixel, so one is added: the spans here take an end that lies
  // just past the part.
  const int right = in.right() + 1;
  l.icon = span(in.left(), in.left() + kIcon, in.top() + (in.height() - kIcon) / 2, kIcon);
  int x0 = l.icon.right() + 1 + kGap;
  const RowFonts& f = rowFonts(base);
  const int amountText = f.amountFm->horizontalAdvance(x.amount) + 4;
  // The 16 covers the 6 pixels drawEntry takes off each side of the badge and 4 to spare; an entry
  // without a badge takes no room for one.
  const int badgeW = x.badge.isEmpty() ? 0 : f.badgeFm->horizontalAdvance(x.badge) + 16;
  const QFontMetrics& titleFm = x.fallbackTitle ? *f.fallbackTitleFm : *f.titleFm;
  // The badge follows the title's text directly, and its room is set aside before the title gets
  // any. From 161 to 301 with a badge of 50, the title may take 84: a title of 60 gets 62 and the
  // badge sits at 229 to 279, while a title of 200 is held to 84 and the badge ends at 301.
  const auto titleAndBadge = [&](int left, int limit, int top, int height) {
    const int room = std::max(0, limit - left - (badgeW ? badgeW + 6 : 0));
    const int w = std::min(titleFm.horizontalAdvance(x.title) + 2, room);
    l.title = span(left, left + w, top, height);
    if (badgeW) l.badge = span(left + w + 6, std::min(limit, left + w + 6 + badgeW), top + (height - kBadgeH) / 2, kBadgeH);
  };
  if (columns) {
    // The columns keep their widths while there is room and give way (cut
    // with an ellipsis) before the amount does, which is never cut.
    const int amountW = std::max(120, amountText);
    l.amount = span(right - amountW, right, in.top(), in.height());
    // The count keeps its column whole; number, title and payment share the
    // rest two, three and one parts, the number and payment within bounds.
    const int countW = 90;
    // What is left between icon and amount after the count and the gaps. For the content of 600
    // above and an amount of 120, the amount starts at 467 and total is 467 - 10 - 59 - 30 - 90 =
    // 278.
    const int total = std::max(0, l.amount.left() - kGap - x0 - 3 * kGap - countW);
    const int part = total / 6;
    // With a total of 278 a part is 46, so the number gets 92, the payment 46 and the title the
    // remaining 140. The outer min matters on narrow tiles, where the lower bound of 72 could
    // exceed the room there is. On wide ones the number stops at 132 and the payment at 96, and
    // the title takes the rest.
    const int numW = std::min(total, std::clamp(2 * part, 72, 132));
    const int payW = std::min(96, part);
    l.payment = span(l.amount.left() - kGap - payW, l.amount.left() - kGap, in.top(), in.height());
    l.count = span(l.payment.left() - kGap - countW, l.payment.left() - kGap, in.top(), in.height());
    const int numLine = f.numberLine, timeLine = f.captionLine;
    const int stack = (x.number.isEmpty() ? 0 : numLine) + timeLine;
    // Number and time are centred as one block; without a number the time alone sits in the
    // middle.
    const int top = in.top() + (in.height() - stack) / 2;
    if (!x.number.isEmpty()) l.number = span(x0, x0 + numW, top, numLine);
    l.time = span(x0, x0 + numW, top + (x.number.isEmpty() ? 0 : numLine), timeLine);
    titleAndBadge(x0 + numW + kGap, l.count.left() - kGap, in.top(), in.height());
    return l;
  }
  const int metaW = f.captionMediumFm->horizontalAdvance(stackedMeta(x)) + 4;
  // The end block grows for the count and payment text up to 160 only, but for the amount without
  // limit. Amount 90 and meta 220 give 160, so the meta text is cut; amount 180 and meta 220 give
  // 180.
  const int endW = std::min(std::max(amountText, metaW), std::max(amountText, 160));
  // The first line must hold the tallest of amount, title and badge, or the badge would run into
  // the line below.
  const int first = std::max(f.amountLine, std::max(titleFm.lineSpacing(), kBadgeH));
  const int second = f.captionLine;
  const int top = in.top() + (in.height() - first - 2 - second) / 2;
  l.amount = span(right - endW, right, top, first);
  l.count = span(right - endW, right, top + first + 2, second);  // count and payment on one line
  titleAndBadge(x0, l.amount.left() - kGap, top, first);
  l.number = span(x0, l.amount.left() - kGap, top + first + 2, second);  // number and time on one line
  return l;
}

namespace {

// The inner height is the tallest content of the layout chosen. Around it come the frame and
// padding that layoutActivityEntry takes off again, then the list's mark inset and row gap, which
// amountRect takes off. A change to one of these has to be made in the others too.
int entryHeight(const QFont& base, bool columns) {
  const RowFonts& f = rowFonts(base);
  int inner = 0;
  if (columns) {
    // Twice the caption line leaves room for a payment text wrapped over two lines.
    inner = std::max({kIcon, f.numberLine + f.captionLine, 2 * f.captionLine, f.titleLine});
  } else {
    inner = std::max(kIcon, std::max({f.amountLine, f.titleLine, kBadgeH}) + 2 + f.captionLine);
  }
  return inner + 2 * (kPadV + 1) + 2 * PaintedList::kMarkInset + PaintedList::kRowGap + 2;
}

// The 10 above and 2 below the text are the margins drawDay takes off the box; change them
// together.
int dayHeight(const QFont& base) {
  const RowFonts& f = rowFonts(base);
  return 10 + std::max(f.dayLine, f.dayTotalLine) + 2 + 4;
}

}  // namespace

namespace {

// Does the measuring and cutting of an entry's texts once, so that painting only has to draw them.
// The layout starts at (0, 0) and not at the row's place, so the result stays good while the list
// scrolls. Width, column mode and font making are noted for entryDrawn to check.
ActivityScreen::EntryDrawn drawEntry(const ActivityEntryTexts& x, const QSize& content, const QFont& base,
                                     bool columns) {
  const RowFonts& f = rowFonts(base);
  ActivityScreen::EntryDrawn d;
  d.width = content.width();
  d.columns = columns;
  d.fonts = f.made;
  d.layout = layoutActivityEntry(x, QRect(QPoint(0, 0), content), base, columns);
  const ActivityEntryLayout& l = d.layout;
  // A part the layout squeezed to no width gives an empty text.
  const auto cut = [](const QFontMetrics& fm, const QString& text, const QRect& r) {
    return text.isEmpty() || r.width() <= 0 ? QString() : PaintedRowPen::cut(fm, text, r.width());
  };
  d.title = cut(x.fallbackTitle ? *f.fallbackTitleFm : *f.titleFm, x.title, l.title);
  if (!x.badge.isEmpty() && l.badge.width() > 0) d.badge = cut(*f.badgeFm, x.badge, l.badge.adjusted(6, 0, -6, 0));
  d.amount = cut(*f.amountFm, x.amount, l.amount);
  if (columns) {
    d.number = cut(*f.numberFm, x.number, l.number);
    d.time = cut(*f.captionFm, x.time, l.time);
    d.count = cut(*f.captionMediumFm, x.count, l.count);
    // A longer payment text ("Cash from the drawer") goes over two lines.
    d.payment = PaintedRowPen::wrappedLines(l.payment, x.paymentBold ? f.captionBold : f.captionMedium, x.payment);
  } else {
    // Number and time share one line here, as do count and payment below, so each pair is joined
    // first and cut as a whole.
    d.number = cut(*f.captionFm, joinNonEmpty({x.number, x.time}, QStringLiteral("  •  ")), l.number);
    d.count = cut(*f.captionMediumFm, stackedMeta(x), l.count);
  }
  return d;
}

// The tile's card, drawn once for each size: stroking its rounded frame on
// every row of every paint is most of a paint's cost.
const QPixmap& cardPixmap(const QSize& size, qreal dpr) {
  const ColorScheme& c = activeTheme().scheme;
  const QColor fill = c.surfaceContainerLow, border = withOpacity(c.outline, 0.35);
  static QHash<QString, QPixmap> cards;
  // The colours are part of the key, so a change of theme makes new cards, and so is the pixel
  // ratio, since a card made for one screen would blur on another.
  const QString key = QStringLiteral("%1x%2@%3/%4/%5")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(dpr)
                          .arg(fill.rgba())
                          .arg(border.rgba());
  auto it = cards.find(key);
  if (it != cards.end()) return *it;
  if (cards.size() > 64) cards.clear();  // widths come and go with the window
  // The pixmap is sized in device pixels and drawn in logical ones: a card of 600 by 60 at ratio 2
  // holds 1200 by 120 pixels.
  QPixmap card(size * dpr);
  card.setDevicePixelRatio(dpr);
  card.fill(Qt::transparent);
  QPainter cp(&card);
  cp.setRenderHint(QPainter::Antialiasing);
  cp.setPen(QPen(border, 1));
  cp.setBrush(fill);
  // A stroke is centred on its path, so half a pixel inwards keeps the one-pixel frame whole
  // inside the pixmap.
  cp.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  // Painting has to end before the pixmap is copied into the hash.
  cp.end();
  return *cards.insert(key, card);
}

// Draws what drawEntry prepared, moved to the row's place. The painter's font must be the one the
// texts were cut for; paintRow passes the same font to entryDrawn. Shapes drawn straight with the
// painter go through pen.visual first, or they would stay on the left side in a right-to-left
// language.
void paintEntry(QPainter& p, const PaintedRowState& st, const ActivityEntryTexts& x, const ActivityScreen::EntryDrawn& d) {
  const ColorScheme& c = activeTheme().scheme;
  const RowFonts& f = rowFonts(p.font());
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.drawPixmap(st.content.topLeft(), cardPixmap(st.content.size(), p.device() ? p.device()->devicePixelRatioF() : 1.0));
  const QPoint at = st.content.topLeft();
  const ActivityEntryLayout& l = d.layout;
  const PaintedRowPen pen(p, st);
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(x.color, 0.14));
  p.drawEllipse(pen.visual(l.icon.translated(at)));
  pen.icon(l.icon.translated(at), x.icon, 20, x.color);
  const QColor titleColor = x.fallbackTitle ? c.onSurfaceVariant : c.onSurface;
  pen.fitted(l.title.translated(at), x.fallbackTitle ? f.fallbackTitle : f.title, titleColor, d.title, Qt::AlignLeft);
  if (!d.badge.isEmpty()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(x.color, 0.12));
    p.drawRoundedRect(QRectF(pen.visual(l.badge.translated(at))), 6, 6);
    pen.fitted(l.badge.adjusted(6, 0, -6, 0).translated(at), f.badge, x.color, d.badge, Qt::AlignLeft);
  }
  pen.fitted(l.amount.translated(at), f.amount, x.color, d.amount, Qt::AlignRight);
  if (d.columns) {
    pen.fitted(l.number.translated(at), f.number, c.onSurface, d.number, Qt::AlignLeft);
    pen.fitted(l.time.translated(at), f.caption, c.onSurfaceVariant, d.time, Qt::AlignLeft);
    pen.fitted(l.count.translated(at), f.captionMedium, c.onSurfaceVariant, d.count, Qt::AlignLeft);
    const QFont& payment = x.paymentBold ? f.captionBold : f.captionMedium;
    for (const auto& [rect, shown] : d.payment)
      pen.fitted(rect.translated(at), payment, x.paymentColor, shown, Qt::AlignLeft);
  } else {
    pen.fitted(l.number.translated(at), f.caption, c.onSurfaceVariant, d.number, Qt::AlignLeft);
    pen.fitted(l.count.translated(at), f.captionMedium, c.onSurfaceVariant, d.count, Qt::AlignRight);
  }
  p.restore();
}

// Prepares a day's heading relative to its box, with the day at the start and the totals stacked
// from the end inwards. Like an entry's it is kept until width or fonts change, and render drops
// it as well, since the totals can change while the width does not.
ActivityScreen::DayDrawn drawDay(const ActivityDayGroup& g, const QSize& box, const QFont& base) {
  const RowFonts& f = rowFonts(base);
  ActivityScreen::DayDrawn d;
  d.width = box.width();
  d.fonts = f.made;
  // Symmetric about the row: the same in reading order.
  const QRect in = QRect(QPoint(0, 0), box).adjusted(2, 10, -2, -2);
  d.dayText = dayHeaderText(g.day);
  const int dayW = f.dayFm->horizontalAdvance(d.dayText) + 4;
  d.day = QRect(in.left(), in.top(), std::min(dayW, in.width()), in.height());
  d.dayText = PaintedRowPen::cut(*f.dayFm, d.dayText, d.day.width());
  // In a box of 600 the end is 598: a purchases total 104 wide takes 494 to 598, and the sales
  // total then ends at 482, 12 pixels before it.
  int end = in.right() + 1;
  const auto total = [&](const QString& text, bool sales) {
    const int w = f.dayTotalFm->horizontalAdvance(text) + 4;
    const QRect r(end - w, in.top(), w, in.height());
    d.totals.append({r, PaintedRowPen::cut(*f.dayTotalFm, text, r.width()), sales});
    end -= w + 12;
  };
  // A day not read whole shows the totals of the whole day, read apart, once
  // they come: those of the part read would mislead.
  if (!g.whole && !g.wholeTotals) return d;
  // Both figures come from the same source, the entries held or the totals read apart, so the two
  // never mix within one heading. A total of zero is left out.
  const qint64 purchases = g.whole ? g.purchasesTotal() : g.wholeTotals->purchases;
  const qint64 sales = g.whole ? g.salesTotal() : g.wholeTotals->sales;
  // From the end: purchases last, sales before them, as they read.
  if (purchases != 0)
    total(translate(QStringLiteral("purchases")) + QStringLiteral(" ") + signedMoneyText(purchases), false);
  if (sales != 0) total(translate(QStringLiteral("sales")) + QStringLiteral(" ") + plusMoneyText(sales), true);
  return d;
}

void paintDay(QPainter& p, const PaintedRowState& st, const ActivityScreen::DayDrawn& d) {
  const ColorScheme& c = activeTheme().scheme;
  const RowFonts& f = rowFonts(p.font());
  const PaintedRowPen pen(p, st);
  const QPoint at = st.box.topLeft();
  pen.fitted(d.day.translated(at), f.day, c.onSurface, d.dayText, Qt::AlignLeft);
  for (const auto& t : d.totals)
    pen.fitted(t.rect.translated(at), f.dayTotal, t.sales ? c.success : c.onSurfaceVariant, t.text, Qt::AlignRight);
}

}  // namespace

// Builds the list pane at once and leaves the detail pane for later. env_.activity must be set and
// must outlive the screen: it is used without a check from here to the destructor. The first
// render at the end already shows what the notifier holds.
ActivityScreen::ActivityScreen(TillEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("ActivityScreen"));
  const ColorScheme& c = activeTheme().scheme;
  selection_ = new TransactionSelection([](const Transaction& t) { return t.id; }, this);

  // The panes are made in the split, where they are shown (styled once).
  split_ = new SplitListDetail(this);
  auto* list = new QWidget(split_);
  auto* v = new QVBoxLayout(list);
  v->setContentsMargins(12, 8, 12, 0);
  v->setSpacing(8);
  v->addWidget(makeLabel(translate(QStringLiteral("transactions")), FontSize::titleLarge, QFont::ExtraBold, {}, list));
  search_ = new QLineEdit(list);
  search_->setObjectName(QStringLiteral("activity-search"));
  search_->setPlaceholderText(translate(QStringLiteral("searchActivity")));
  search_->setClearButtonEnabled(true);
  search_->setMinimumHeight(42);
  search_->addAction(appIcon(icons::search, c.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
  // The list outlives the screen: opened again, it shows the search it holds.
  search_->setText(env_.activity->state().query);
  v->addWidget(search_);

  // Adds a scrolling strip to the list's column and returns the layout inside it; the chips take
  // the strip, that layout's parent widget, as their parent.
  auto chipRow = [&](QWidget* parent) {
    auto* strip = new QWidget();
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* scroll = new WheelHorizontalScroll(strip, parent);
    scroll->setFixedHeight(44);
    v->addWidget(scroll);
    return row;
  };
  auto* filters = chipRow(list);
  for (ActivityFilter f :
       {ActivityFilter::all, ActivityFilter::sales, ActivityFilter::wholesale, ActivityFilter::saleReturns,
        ActivityFilter::purchases, ActivityFilter::returns, ActivityFilter::withdrawals, ActivityFilter::deposits}) {
    auto* chip = new ChipButton(translate(activityFilterLabelKey(f)), std::nullopt, filters->parentWidget());
    chip->setProperty("filter", int(f));
    // The chip does not mark itself: render sets the chosen chips from the notifier's state, so
    // the chips follow the state and not the click.
    connect(chip, &QPushButton::clicked, this, [this, f] { env_.activity->setFilter(f); });
    filters->addWidget(chip);
    filterChips_ << chip;
  }
  filters->addStretch(1);
  auto* periods = chipRow(list);
  for (ActivityPeriod p : {ActivityPeriod::today, ActivityPeriod::week, ActivityPeriod::month, ActivityPeriod::all}) {
    auto* chip = new ChipButton(translate(activityPeriodLabelKey(p)), std::nullopt, periods->parentWidget());
    chip->setProperty("period", int(p));
    connect(chip, &QPushButton::clicked, this, [this, p] { env_.activity->setPeriod(p); });
    periods->addWidget(chip);
    periodChips_ << chip;
  }
  periods->addStretch(1);

  summary_ = new QFrame(list);
  summary_->setObjectName(QStringLiteral("ActivitySummaryBar"));
  // The selector names the bar itself, so the label inside does not take on the rounded
  // background.
  summary_->setStyleSheet(QStringLiteral("#ActivitySummaryBar { border-radius: 10px; background: %1; }")
                              .arg(withOpacity(c.primary, 0.08).name(QColor::HexArgb)));
  auto* sh = new QHBoxLayout(summary_);
  sh->setContentsMargins(12, 8, 12, 8);
  summaryText_ = makeLabel({}, FontSize::body, QFont::Bold, {}, summary_);
  summaryText_->setObjectName(QStringLiteral("activity-summary"));
  summaryText_->setWordWrap(true);
  sh->addWidget(summaryText_);
  v->addWidget(summary_);

  // The list asks these by row number and may ask at times when rows_ is shorter than what it
  // shows, for render empties rows_ before it tells the list. That is why they check the row
  // first.
  PaintedRowPainter painter;
  painter.rowHeightAt = [this](const QFont& font, int width, int row) { return rowHeight(font, width, row); };
  painter.paint = [this](QPainter& p, const PaintedRowState& st, int row) { paintRow(p, st, row); };
  painter.texts = [this](int row, int) {
    if (row >= rows_.size()) return QStringList();
    const Row& r = rows_.at(row);
    if (r.entry < 0) return QStringList{dayHeaderText(env_.activity->state().groups->at(r.group).day)};
    const ActivityEntryTexts& x = entries_.at(r.entry);
    return QStringList{x.number, x.time, x.title, x.badge, x.count, x.payment, x.amount};
  };
  // Day headings cannot be picked.
  painter.inert = [this](int row) { return row < rows_.size() && rows_.at(row).entry < 0; };
  // A row is known by its entry: a click pressed on a sale opens that sale
  // even when pushed sales rebuild the list before the release.
  painter.key = [this](int row) -> qint64 {
    if (row >= rows_.size() || rows_.at(row).entry < 0) return -1;
    const QString key = entries_.at(rows_.at(row).entry).entry.key();
    const auto known = entryKeys_.constFind(key);
    if (known != entryKeys_.constEnd()) return *known;
    // A new key gets the number of keys known so far: 0 for the first, 1 for the next. render
    // leaves this map alone, so an entry keeps its number when its row moves.
    return *entryKeys_.insert(key, entryKeys_.size());
  };
  // Marks matter only beside a detail pane and only for sales. A selected sale keeps that mark
  // even when it is the current one too.
  painter.mark = [this](int row) {
    if (!isSplit() || row >= rows_.size() || rows_.at(row).entry < 0) return PaintedRowMark::none;
    const ActivityEntry& e = entries_.at(rows_.at(row).entry).entry;
    if (!e.transaction) return PaintedRowMark::none;
    if (selection_->isSelected(*e.transaction)) return PaintedRowMark::selected;
    const auto current = selection_->currentSelection();
    return current && *current == e.transaction->id ? PaintedRowMark::current : PaintedRowMark::none;
  };
  list_ = new PaintedList(std::move(painter), list);
  list_->setObjectName(QStringLiteral("activityRows"));
  v->addWidget(list_, 1);
  message_ = new QWidget(list);
  auto* mv = new QVBoxLayout(message_);
  mv->setContentsMargins(0, 0, 0, 8);
  // Shares the place of the list: showMessage shows one of the two and hides the other.
  v->addWidget(message_, 1);
  loadingStrip_ = new BusyBar(list);
  loadingStrip_->setFixedHeight(4);
  v->addWidget(loadingStrip_);

  // The sale's pane beside the list is made a turn after the split first
  // shows: the list comes in the first frame, the pane's hint in the next.
  detailStack_ = new QStackedWidget(split_);
  split_->setPanes(list, detailStack_);
  // A sale picked again takes the pane back from a purchase.
  connect(selection_, &SelectionSignals::changed, this, [this] {
    // Asks for a selection, because tap clears the selection when it opens a purchase, and that
    // change must not close a purchase's pane.
    if (selection_->hasSelection() && purchasePane_) {
      ensureDetailPane();
      detailStack_->setCurrentWidget(detailPane_);
      // Deleted once control is back in the event loop, not in the middle of the signal being
      // handled.
      purchasePane_->deleteLater();
      purchasePane_ = nullptr;
    }
  });
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(split_);

  debounce_.setSingleShot(true);
  debounce_.setInterval(kSearchDelayMs);
  // Connected after the held query was put in the field, so opening the screen does not start a
  // search. Each keystroke restarts the timer, and the query is set only once typing pauses.
  connect(search_, &QLineEdit::textChanged, this, [this] { debounce_.start(); });
  connect(&debounce_, &QTimer::timeout, this, [this] { env_.activity->setQuery(search_->text()); });
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    search_->clearFocus();
    // Enter searches at once; a timer left running would set the same query a second time.
    debounce_.stop();
    env_.activity->setQuery(search_->text());
  });
  connect(list_, &PaintedList::nearEnd, this, [this] {
    // Entries already held but without rows yet are used up first; the notifier is asked for more
    // only when none are left.
    if (!allTilesShown()) {
      // One page at a time: the next when the scroll nears the end again.
      shownLimit_ += kTilesPerPage;
      appendTiles();
      return;
    }
    env_.activity->loadMore();
  });
  // The pointer leads into entries_, so it holds only until the next render.
  const auto entryAt = [this](int row) -> const ActivityEntry* {
    if (row < 0 || row >= rows_.size() || rows_.at(row).entry < 0) return nullptr;
    return &entries_.at(rows_.at(row).entry).entry;
  };
  connect(list_, &PaintedList::rowActivated, this, [this, entryAt](int row) {
    // tap gets a copy, since what it sets off may run render, which clears entries_ and the entry
    // in it.
    if (const ActivityEntry* e = entryAt(row)) tap(ActivityEntry(*e));
  });
  // Beside the list, the sale under the pointer or the keyboard shows in the pane.
  const auto preview = [this, entryAt](int row) {
    const ActivityEntry* e = entryAt(row);
    if (isSplit() && e && e->transaction) selection_->preview(*e->transaction);
  };
  connect(list_, &PaintedList::rowHovered, this, preview);
  connect(list_, &PaintedList::rowCurrent, this, preview);
  connect(selection_, &SelectionSignals::changed, list_, &PaintedList::refreshMarks);
  connect(env_.activity, &ActivityListNotifier::changed, this, &ActivityScreen::render);
  // The foot of the view moves with scrolling, and a picked sale can lie below it, so both changes
  // report the reach anew.
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { tellLastInView(); });
  connect(selection_, &SelectionSignals::changed, this, [this] { tellLastInView(); });
  connect(split_, &SplitLayoutBase::splitChanged, this, [this](bool split) {
    render();
    // Wide for the first time, the screen asks for one more paint, and paintEvent then has the
    // pane made after that frame.
    if (split && !panel_) {
      paneWanted_ = true;
      update();
    }
  });
  render();
  // The list held from a last visit shows in the first frame, and is read
  // again after it (loadHeld), as far as this view shows.
  loadWanted_ = true;
  QTimer::singleShot(0, this, [this] {
    // Not shown, it is not painted: read now. Shown, after its frame, or
    // soon if no frame comes.
    if (!isVisible()) return loadHeld();
    QTimer::singleShot(kLoadLatestMs, this, &ActivityScreen::loadHeld);
  });
}

void ActivityScreen::loadHeld() {
  // The constructor's timers and paintEvent can all end up here; the first to arrive takes the
  // flag, and the others do nothing.
  if (!std::exchange(loadWanted_, false)) return;
  // Told before the load, so the notifier knows how far down the view reaches when it starts
  // reading.
  tellLastInView();
  env_.activity->load();
}

// Makes the sale's pane on first need and does nothing afterwards, so callers need not check
// whether it exists.
void ActivityScreen::ensureDetailPane() {
  if (panel_) return;
  detailPane_ = new SplitDetailPane(nullptr, selection_, detailStack_);
  panel_ = new TransactionDetailPanel(env_, selection_, [this] { return env_.activity->loadedTransactions(); },
                                      detailPane_);
  detailPane_->layout()->addWidget(panel_);
  detailStack_->insertWidget(0, detailPane_);
  // A purchase opened in the meantime stays in front; the sale's pane then waits behind it.
  if (!purchasePane_) detailStack_->setCurrentWidget(detailPane_);
}

// loadWanted_ is only read here and cleared in loadHeld, so several paints may queue several
// calls, of which the first one counts.
void ActivityScreen::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // After this frame, in the next turn: the read (a few asks of the
  // workers), then the pane. A frame later, the pane shared its turn with
  // the paint of the page the answers bring.
  if (loadWanted_) QMetaObject::invokeMethod(this, &ActivityScreen::loadHeld, Qt::QueuedConnection);
  if (std::exchange(paneWanted_, false))
    QMetaObject::invokeMethod(this, &ActivityScreen::ensureDetailPane, Qt::QueuedConnection);
}

TransactionDetailPanel* ActivityScreen::detailPanel() {
  ensureDetailPane();
  return panel_;
}

// The notifier lives on after the screen, so a pending search is dropped and the notifier told
// that no view reaches into its list any more.
ActivityScreen::~ActivityScreen() {
  debounce_.stop();
  env_.activity->setLastInView(std::nullopt);
}

// Gives the notifier the time of the lowest entry in view, or nothing when no entry is shown. With
// the newest first, that is the oldest time the user can see.
void ActivityScreen::tellLastInView() {
  if (entries_.isEmpty() || !list_->isVisible()) return env_.activity->setLastInView(std::nullopt);
  const QWidget* view = list_->viewport();
  // The row at the view's foot; over the gap between two rows, the one above.
  QModelIndex at = list_->indexAt(QPoint(view->width() / 2, view->height() - 1));
  if (!at.isValid()) at = list_->indexAt(QPoint(view->width() / 2, view->height() - 2 - PaintedList::kRowGap));
  // No row at the foot, even above a gap, means that the rows end before the view does, so the
  // last one counts.
  int row = at.isValid() ? at.row() : int(rows_.size()) - 1;
  row = std::min(row, int(rows_.size()) - 1);
  // A day's heading: the entry above it.
  while (row > 0 && rows_.at(row).entry < 0) --row;
  const int entry = row >= 0 ? rows_.at(row).entry : -1;
  // Still a heading after going up means that no entry lies above the foot of the view.
  if (entry < 0) return env_.activity->setLastInView(std::nullopt);
  QDateTime last = entries_.at(entry).entry.time;
  // A sale picked further down is read again too: its detail stays beside the list.
  if (isSplit() && selection_->selected()) last = std::min(last, activityTime(selection_->selected()->createdAt));
  env_.activity->setLastInView(last);
}

bool ActivityScreen::isSplit() const { return split_ && split_->isSplit(); }

// A different height puts another row at the foot of the view.
void ActivityScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  tellLastInView();
}

// Opens an entry according to its kind: a cash movement leads to the drawer's page, a purchase to
// the hooks given from outside, a sale to the pane beside the list or, without a split, to a page
// of its own.
void ActivityScreen::tap(const ActivityEntry& entry) {
  if (entry.cash) {
    if (env_.go) env_.go(QStringLiteral("/cash-drawer"));
    return;
  }
  if (entry.purchase) {
    const qint64 id = entry.purchase->id;
    if (isSplit() && purchaseHooks_.pane) {
      ensureDetailPane();
      QWidget* pane = purchaseHooks_.pane(id, detailStack_);
      // No pane made: the selection and whatever the stack shows stay as they were, which is why
      // this comes before the selection is cleared.
      if (!pane) return;
      selection_->clear();
      if (purchasePane_) purchasePane_->deleteLater();
      purchasePane_ = pane;
      detailStack_->addWidget(pane);
      detailStack_->setCurrentWidget(pane);
      return;
    }
    // Reached without a split, and also in a split when no pane hook is set.
    if (purchaseHooks_.open) purchaseHooks_.open(id);
    return;
  }
  if (!entry.transaction) return;
  if (isSplit())
    selection_->toggle(*entry.transaction);
  else if (env_.push)
    env_.push(QStringLiteral("/transactions/transaction-detail/%1").arg(entry.transaction->id));
}

// Rebuilds the rows from the notifier's state in a fixed order: note the scroll place, put the old
// texts aside in kept_, show a message and stop if there is nothing to list, else fill rows_
// again, tell the list as little as possible and restore the place. It runs on every change, so it
// must give the same view when nothing is different.
void ActivityScreen::render() {
  const ColorScheme& c = activeTheme().scheme;
  const ActivityListState& s = env_.activity->state();
  for (ChipButton* chip : filterChips_) chip->setChosen(chip->property("filter").toInt() == int(s.filter));
  for (ChipButton* chip : periodChips_) chip->setChosen(chip->property("period").toInt() == int(s.period));
  loadingStrip_->setVisible(s.loading);

  // A reload of the same list (more entries came) keeps its place: the entry
  // at the top of the view stays where it is when entries come above it (a
  // device's sales, newest first). A load tells its pages one by one in the
  // same turn of the event loop, some holding back days the view showed: the
  // place taken before the first is the one kept through them.
  if (!place_) {
    place_ = Place{};
    place_->scrolled = list_->verticalScrollBar()->value();
    place_->anchor = list_->viewAnchor();
    const auto& anchor = place_->anchor;
    // With a day's heading at the top there is no entry to look for, and the key stays empty; the
    // anchor and the scroll value still serve.
    if (anchor && anchor->row < rows_.size() && rows_.at(anchor->row).entry >= 0)
      place_->entryKey = entries_.at(rows_.at(anchor->row).entry).entry.key();
    // The place is let go in the next turn of the event loop, so a later load notes a fresh one.
    QTimer::singleShot(0, this, [this] { place_.reset(); });
  }
  clearLayout(message_->layout());
  // The old rows are set aside to be compared with the new ones further down.
  const QList<Row> shownRows = std::exchange(rows_, {});
  const int shownEntries = int(entries_.size());
  // A reload after a push changes a few rows of those shown: the others keep
  // the texts made for them and their layout (appendEntryTiles).
  kept_.clear();
  for (int i = 0; i < entries_.size(); ++i) {
    ActivityEntryTexts& t = entries_[i];
    // The key is read from the entry inside the texts, so it has to be taken before they are moved
    // out.
    QString key = t.entry.key();
    kept_.insert(std::move(key), Kept{std::move(t), i < drawn_.size() ? std::move(drawn_[i]) : std::nullopt, i});
  }
  entries_.clear();
  drawn_.clear();
  days_.clear();  // a day's totals may have changed with its entries
  unchangedEntries_ = 0;
  // Runs on the early returns for messages too. kept_ must be empty after render, or tiles added
  // later by scrolling would look for their texts among leftovers.
  const auto dropKept = qScopeGuard([this] { kept_.clear(); });
  auto* mv = static_cast<QVBoxLayout*>(message_->layout());
  // Showing a message also drops the list's rows, as rows_ is empty by then. Going back to the
  // list leaves its rows alone, because they may still be kept below.
  const auto showMessage = [this](bool on) {
    if (on) list_->resetRows(0);
    message_->setVisible(on);
    list_->setVisible(!on);
  };

  summary_->setVisible(s.period != ActivityPeriod::all && s.groups.has_value());
  if (s.groups) {
    qint64 sales = 0, purchases = 0;
    for (const auto& g : *s.groups) {
      sales += g.salesTotal();
      purchases += g.purchasesTotal();
    }
    summaryText_->setText(translate(QStringLiteral("sales")) + QStringLiteral(" ") + plusMoneyText(sales) +
                          QStringLiteral("     ") + translate(QStringLiteral("purchases")) + QStringLiteral(" ") +
                          signedMoneyText(purchases) + QStringLiteral("     ") +
                          translate(QStringLiteral("activityCount")) + colonAfterLabel() +
                          QString::number(s.entryCount()));
  }

  // A page that completes no day yet shows nothing: that is not "no
  // results" while the pages that complete it are still read.
  if (!s.groups || (s.groups->isEmpty() && s.loading && !s.error)) {
    showMessage(true);
    // An error takes over the view only while no groups are held; when a reload fails with entries
    // held, those stay on show.
    if (s.error) {
      mv->addWidget(new EmptyStateView(
          translate(*s.error), {}, translate(QStringLiteral("retry")), [this] { env_.activity->load(); }, message_));
    } else {
      auto* wait = makeLabel(translate(QStringLiteral("pleaseWait")), FontSize::body, QFont::Medium, c.onSurfaceVariant,
                             message_);
      wait->setAlignment(Qt::AlignCenter);
      mv->addWidget(wait, 1);
    }
    return;
  }
  if (s.groups->isEmpty()) {
    showMessage(true);
    const bool searching = !search_->text().trimmed().isEmpty();
    mv->addWidget(new EmptyStateView(
        {}, translate(searching ? QStringLiteral("noSearchResults") : QStringLiteral("noTransactions")), {}, {},
        message_));
    return;
  }
  // A new filter, period or text starts again at one page of tiles.
  const QString shownFor =
      QStringLiteral("%1|%2|").arg(int(s.filter)).arg(int(s.period)) + search_->text().trimmed();
  // Filter, period and text make up the list's identity, as in "0|1|milk". On the first render
  // shownFor_ is still empty and cannot match, so the limit starts at one page.
  const bool sameList = shownFor == shownFor_;
  if (!sameList) {
    shownFor_ = shownFor;
    shownLimit_ = kTilesPerPage;
    place_ = Place{};  // another list starts at its top
  }
  // The entries that came above push the last shown ones out of the page:
  // the pages reach the anchor's entry still.
  if (!place_->entryKey.isEmpty()) shownLimit_ = std::max(shownLimit_, pagesReaching(place_->entryKey));
  showMessage(false);
  // rows_ and entries_ are empty here, so both cursors go back to the start and appendTiles fills
  // from the first day.
  nextGroup_ = nextEntry_ = 0;
  // The list is not told yet: whether it gets just the new rows or a full reset is decided below.
  appendTiles(false);
  // The rows shown before that come again as they were stay laid out where
  // they are: only new ones below are added, or nothing at all.
  const int shownCount = int(shownRows.size());
  // Equal rows alone are not enough, as they hold only indexes; unchangedEntries_ shows that the
  // entries behind them are equal too. With 30 entries shown and 10 more read below, only the new
  // rows are added. A sale added on top moves every index, the count stays 0, and the list is
  // reset.
  const bool kept = sameList && rows_.size() >= shownCount &&
                    std::equal(shownRows.begin(), shownRows.end(), rows_.begin()) &&
                    unchangedEntries_ >= shownEntries && list_->rowCount() == shownCount;
  if (kept) {
    list_->appendRows(int(rows_.size()) - shownCount);
    // The day totals can differ even when no row does, so what is in view is painted again.
    list_->viewport()->update();
  } else {
    list_->resetRows(0);
    list_->appendRows(int(rows_.size()));
  }
  // Restores the place only if the view was scrolled: at the top it stays there, so new entries
  // come into sight. The anchor is tried first, and the plain scroll value serves if it cannot be
  // found.
  if (place_->scrolled > 0 && !(place_->anchor && list_->scrollToAnchor(*place_->anchor)))
    list_->scrollToValue(place_->scrolled);
  tellLastInView();
  // Checked a turn later, once the list has had the chance to lay out the new rows.
  if (s.hasMore && !s.error) {
    QPointer<ActivityScreen> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->maybeLoadMore();
    });
  }
}

// Gives the number of tiles, in whole pages, needed to show the entry. With pages of 50, say, the
// entry at index 49 gives 50 and the one at 50 gives 100. An entry no longer held gives 0, which
// the caller's max ignores.
int ActivityScreen::pagesReaching(const QString& entryKey) const {
  const ActivityListState& s = env_.activity->state();
  if (!s.groups) return 0;
  int index = 0;
  for (const ActivityDayGroup& g : *s.groups)
    for (const ActivityEntry& e : g.entries) {
      if (e.key() == entryKey) return (index / kTilesPerPage + 1) * kTilesPerPage;
      ++index;
    }
  return 0;
}

// nextGroup_ stays on a day that is shown in part, so such a day counts as not yet shown.
bool ActivityScreen::allTilesShown() const {
  const ActivityListState& s = env_.activity->state();
  return !s.groups || nextGroup_ >= s.groups->size();
}

// Adds rows up to shownLimit_ entries, going on where the last call stopped; headings do not count
// towards the limit. Render passes false and tells the list itself.
void ActivityScreen::appendTiles(bool tellList) {
  const ActivityListState& s = env_.activity->state();
  if (!s.groups || s.groups->isEmpty()) return;
  const int before = int(rows_.size());
  for (; nextGroup_ < s.groups->size() && entries_.size() < shownLimit_; ++nextGroup_, nextEntry_ = 0) {
    const ActivityDayGroup& g = s.groups->at(nextGroup_);
    if (nextEntry_ == 0) rows_ << Row{int(nextGroup_), -1};  // the day's heading
    appendEntryTiles(g);
    // Stopping before the loop's step keeps the place within the day. With a limit of 50 and days
    // of 30 and 40 entries, it stops at entry 20 of the second day; the next page goes on from
    // there, and since nextEntry_ is not 0 it adds no second heading.
    if (nextEntry_ < g.entries.size()) break;
  }
  if (tellList) list_->appendRows(int(rows_.size()) - before);
}

void ActivityScreen::appendEntryTiles(const ActivityDayGroup& g) {
  for (; nextEntry_ < g.entries.size() && entries_.size() < shownLimit_; ++nextEntry_) {
    // The row notes the index its entry is about to get, so this comes before entries_ grows.
    rows_ << Row{int(nextGroup_), int(entries_.size())};
    const ActivityEntry& e = g.entries.at(nextEntry_);
    const auto kept = kept_.isEmpty() ? kept_.end() : kept_.find(e.key());
    const int index = int(entries_.size());
    // The key alone does not do: an entry changed since, such as a debt now paid, has the same key
    // but needs new texts.
    if (kept != kept_.end() && kept->texts.entry == e) {
      entries_ << std::move(kept->texts);
      drawn_ << std::move(kept->drawn);
      // Counts the unbroken run from the top of entries that came back equal and at their old
      // index; the first one that differs ends the run for good.
      if (kept->index == index && unchangedEntries_ == index) ++unchangedEntries_;
    } else {
      entries_ << activityEntryTexts(e);
      drawn_ << std::nullopt;
    }
  }
}

// Prepares an entry the first time it is painted and again when width, column mode or fonts differ
// from those it was made for, so rows that do not come into view cost nothing. The reference holds
// until entries_ is rebuilt or grows.
const ActivityScreen::EntryDrawn& ActivityScreen::entryDrawn(int entry, const QRect& content, const QFont& font) const {
  if (drawn_.size() < entries_.size()) drawn_.resize(entries_.size());
  std::optional<EntryDrawn>& slot = drawn_[entry];
  const bool columns = columnsShown();
  if (!slot || slot->width != content.width() || slot->columns != columns || slot->fonts != rowFonts(font).made)
    slot = drawEntry(entries_.at(entry), content.size(), font, columns);
  return *slot;
}

// As entryDrawn, for headings. The state must hold groups and group must be within them, which
// paintRow checks first.
const ActivityScreen::DayDrawn& ActivityScreen::dayDrawn(int group, const QSize& box, const QFont& font) const {
  const ActivityListState& s = env_.activity->state();
  if (days_.size() < s.groups->size()) days_.resize(s.groups->size());
  std::optional<DayDrawn>& slot = days_[group];
  if (!slot || slot->width != box.width() || slot->fonts != rowFonts(font).made)
    slot = drawDay(s.groups->at(group), box, font);
  return *slot;
}

bool ActivityScreen::columnsShown() const { return list_->viewport()->width() >= kActivityColumnsWidth; }

// Chooses the layout by the same limit as columnsShown. The two have to agree, or a tile would be
// drawn with columns in a height worked out for two lines.
int ActivityScreen::rowHeight(const QFont& font, int width, int row) const {
  if (row < rows_.size() && rows_.at(row).entry < 0) return dayHeight(font);
  return entryHeight(font, width >= kActivityColumnsWidth);
}

// A row the list still shows but rows_ no longer has is left unpainted, and so is a heading whose
// day is gone from the state.
void ActivityScreen::paintRow(QPainter& p, const PaintedRowState& st, int row) const {
  if (row >= rows_.size()) return;
  const Row& r = rows_.at(row);
  const ActivityListState& s = env_.activity->state();
  if (r.entry >= 0)
    paintEntry(p, st, entries_.at(r.entry), entryDrawn(r.entry, st.content, p.font()));
  else if (s.groups && r.group < s.groups->size())
    paintDay(p, st, dayDrawn(r.group, st.box.size(), p.font()));
}

// Gives the headings of the days that have rows now, not of every day the notifier holds.
QStringList ActivityScreen::dayHeaders() const {
  QStringList out;
  const ActivityListState& s = env_.activity->state();
  for (const Row& r : rows_)
    if (r.entry < 0 && s.groups && r.group < s.groups->size()) out << dayHeaderText(s.groups->at(r.group).day);
  return out;
}

// Headings take rows of their own, so an entry's index is not its row: entry 0 lies in row 1,
// below the first day's heading. An index without a row gives an empty rectangle.
QRect ActivityScreen::entryRect(int i) const {
  for (int row = 0; row < rows_.size(); ++row)
    if (rows_.at(row).entry == i) return list_->rowRect(row);
  return {};
}

// Repeats the painter's steps to find where an amount is drawn: row gap off, mark inset off, then
// the same layout with the list's font.
QRect ActivityScreen::amountRect(int i) const {
  const QRect rect = entryRect(i);
  if (!rect.isValid()) return {};
  const QRect box = rect.adjusted(0, 0, 0, -PaintedList::kRowGap);
  const QRect content = box.adjusted(PaintedList::kMarkInset, PaintedList::kMarkInset, -PaintedList::kMarkInset,
                                     -PaintedList::kMarkInset);
  const QRect logical = layoutActivityEntry(entries_.at(i), content, list_->font(), columnsShown()).amount;
  // The layout reads left to right, so it is mirrored for a right-to-left list: in a content of
  // 600, an amount at 467 to 587 moves to 13 to 133.
  return QStyle::visualRect(list_->layoutDirection(), content, logical);
}

QAbstractScrollArea* ActivityScreen::listArea() const { return list_; }

// A list too short to scroll cannot be scrolled to its end, so it asks for more by itself. Each
// answer runs render, which calls this again, until the rows fill the view or nothing more is to
// come.
void ActivityScreen::maybeLoadMore() {
  if (list_->verticalScrollBar()->maximum() == 0 && allTilesShown()) env_.activity->loadMore();
}

}  // namespace pos
