/*
 * Turns one purchase into the strings, the height and the painting of a list row. The width picks
 * one of two layouts, and purchaseRowTexts and paintPurchaseRow must pick the same one, or the
 * texts reported would differ from those drawn. Both take their strings from the same small
 * helpers, so a change of wording belongs in a helper. Nothing is kept between calls: fonts derive
 * from the font passed in or set on the painter, colours from the active theme at each paint.
 */
#include "shell/widgets/purchase_rows.h"

#include <QFontMetrics>
#include <QPainter>

#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// Enters the row's height only; the painter centres its lines in the content, which leaves this
// space above and below them.
constexpr int kPadV = 6;
constexpr int kLineGap = 2;

// Keeps the base's family but replaces its size, so only text drawn in the base font itself
// follows a change of the list's font size.
QFont sized(const QFont& base, int pixelSize, QFont::Weight weight) {
  QFont f = base;
  f.setPixelSize(pixelSize);
  f.setWeight(weight);
  return f;
}

QFont numberFont(const QFont& base) { return sized(base, 14, QFont::Bold); }
QFont amountFont(const QFont& base) { return sized(base, 15, QFont::Black); }
QFont chipFont(const QFont& base) { return sized(base, 13, QFont::DemiBold); }
QFont supplierFont(const QFont& base, bool named) { return sized(base, 14, named ? QFont::Bold : QFont::Normal); }

// A name of spaces alone counts as none, by the same trim as in purchaseRowSupplierText, so weight
// and colour agree with the text shown.
bool hasSupplier(const PurchaseRowData& d) { return d.supplier && !d.supplier->trimmed().isEmpty(); }

QString whenText(const PurchaseRowData& d) { return d.date + QStringLiteral("  ") + d.time; }

QString twoLineMeta(const PurchaseRowData& d) {
  return d.number.isEmpty() ? whenText(d) : d.number + QStringLiteral("  •  ") + whenText(d);
}

QString itemsText(const PurchaseRowData& d) {
  return translate("items") + colonAfterLabel() + QString::number(d.lineCount) + QStringLiteral("  •  ") +
         QString::number(d.totalQuantity);
}

}  // namespace

// The sign follows isReturn, not the amount's value. It is U+2212, so a search of the text for a
// plain hyphen does not find it.
QString purchaseRowAmountText(const PurchaseRowData& data) {
  const QString money = formatMoney(data.amount);
  return data.isReturn ? QString(QChar(0x2212)) + money : money;
}

QString purchaseRowSupplierText(const PurchaseRowData& data) {
  const QString name = data.supplier ? data.supplier->trimmed() : QString();
  const QString base = name.isEmpty() ? translate("noSupplier") : name;
  return data.isReturn ? translate("returnShort") + QStringLiteral(" • ") + base : base;
}

QStringList purchaseRowTexts(const PurchaseRowData& d, int width) {
  if (width >= kPurchaseRowOneLineWidth) {
    // Without a number the date takes the first place and the time stands alone in the second, so
    // this layout has six entries either way.
    const bool hasNumber = !d.number.isEmpty();
    return {hasNumber ? d.number : d.date,
            hasNumber ? whenText(d) : d.time,
            purchaseRowSupplierText(d),
            QString::number(d.lineCount),
            QString::number(d.totalQuantity),
            purchaseRowAmountText(d)};
  }
  // Read by column: the supplier and what stands under it, then the amount and the counts under
  // it.
  return {purchaseRowSupplierText(d), twoLineMeta(d), purchaseRowAmountText(d), itemsText(d)};
}

// One height serves both layouts, so no width is needed. With line heights of 20 and 16 it is 6 +
// 20 + 2 + 16 + 6, plus 4 for the insets and 4 for the gap: 58.
int purchaseRowHeight(const QFont& font) {
  const int first = std::max({QFontMetrics(numberFont(font)).lineSpacing(),
                              QFontMetrics(amountFont(font)).lineSpacing(),
                              QFontMetrics(supplierFont(font, true)).lineSpacing()});
  const int second = QFontMetrics(font).lineSpacing();
  return kPadV + first + kLineGap + second + kPadV + 2 * PaintedList::kMarkInset + PaintedList::kRowGap;
}

void paintPurchaseRow(QPainter& p, const PaintedRowState& st, const PurchaseRowData& d) {
  const ColorScheme& s = activeTheme().scheme;
  const QFont base = p.font();
  const QRect c = st.content;
  // Positions below are in reading order, from left to right; the pen mirrors them for
  // right-to-left, so nothing here may swap sides itself.
  const PaintedRowPen pen(p, st);
  const bool named = hasSupplier(d);
  const QColor amountColor = d.isReturn ? s.error : s.primary;
  const QColor supplierColor = named ? s.onSurface : s.onSurfaceVariant;
  const QFont supplier = supplierFont(base, named);
  const int first = QFontMetrics(amountFont(base)).lineSpacing();
  const int second = QFontMetrics(base).lineSpacing();
  const int top = c.top() + (c.height() - (first + kLineGap + second)) / 2;
  const QRect line1(c.left(), top, c.width(), first);
  const QRect line2(c.left(), top + first + kLineGap, c.width(), second);
  // The right edge is exclusive, and a column with no room left becomes empty instead of getting a
  // negative width.
  const auto span = [](const QRect& line, int left, int right) {
    return QRect(left, line.top(), std::max(0, right - left), line.height());
  };

  // The threshold is a list width, so the insets taken off the content are added back: a content
  // of 516 counts as 520, as in purchaseRowTexts.
  if (c.width() + 2 * PaintedList::kMarkInset >= kPurchaseRowOneLineWidth) {
    // Number and time | icon | supplier | lines | quantity | amount.
    constexpr int kPadH = 12, kGap = 12, kFirst = 132, kChip = 64, kAmount = 120;
    int x = c.left() + kPadH;
    // QRect::right() is the last pixel inside, hence the 1 added to get an exclusive edge.
    const int right = c.right() + 1 - kPadH;
    const bool hasNumber = !d.number.isEmpty();
    pen.text(span(line1, x, x + kFirst), numberFont(base), s.onSurface, hasNumber ? d.number : d.date, Qt::AlignLeft);
    pen.text(span(line2, x, x + kFirst), base, s.onSurfaceVariant, hasNumber ? whenText(d) : d.time, Qt::AlignLeft);
    x += kFirst + kGap;
    const QRect middle(c.left(), c.top(), c.width(), c.height());
    pen.icon(span(middle, x, x + 18), d.isReturn ? icons::assignmentReturn : icons::localShipping, 18,
             d.isReturn ? s.error : (named ? s.primary : s.outline));
    x += 18 + kGap - 6;
    // The amount is what the row is for: it takes the room its text needs.
    const QString amount = purchaseRowAmountText(d);
    const int amountWidth = std::max(kAmount, QFontMetrics(amountFont(base)).horizontalAdvance(amount) + 4);
    // Columns are placed back from the trailing edge and the supplier gets the rest. For a content
    // from 0 to 516 with an amount of 120, the amount starts at 384, the quantity at 308 and the
    // lines at 232; the supplier runs from 180 to 220. A wider amount takes its room from the
    // supplier.
    const int amountLeft = right - amountWidth;
    const int quantityLeft = amountLeft - kGap - kChip;
    const int linesLeft = quantityLeft - kGap - kChip;
    pen.text(span(middle, x, linesLeft - kGap), supplier, supplierColor, purchaseRowSupplierText(d), Qt::AlignLeft);
    const auto chip = [&](int left, char16_t icon, qint64 value) {
      pen.icon(span(middle, left, left + 16), icon, 16, s.onSurfaceVariant);
      pen.text(span(middle, left + 20, left + kChip), chipFont(base), s.onSurface, QString::number(value),
               Qt::AlignLeft);
    };
    chip(linesLeft, icons::inventory2, d.lineCount);
    chip(quantityLeft, icons::listNumbered, d.totalQuantity);
    pen.text(span(middle, amountLeft, right), amountFont(base), amountColor, amount, Qt::AlignRight);
    return;
  }
  // Supplier over number and time | amount over the counts.
  constexpr int kPadH = 10, kGap = 8;
  const int left = c.left() + kPadH;
  const int right = c.right() + 1 - kPadH;
  const QString amount = purchaseRowAmountText(d);
  const QString items = itemsText(d);
  const int wanted = std::max(QFontMetrics(amountFont(base)).horizontalAdvance(amount),
                              QFontMetrics(base).horizontalAdvance(items)) + 4;
  // The amount's side takes at most two thirds, so a long amount cannot push the supplier out.
  // With 280 between the paddings the cap is 186, which leaves 86 for the supplier after the gap
  // of 8.
  const int rightWidth = std::min(wanted, std::max(0, (right - left) * 2 / 3));
  const int split = right - rightWidth;
  pen.text(span(line1, left, split - kGap), supplier, supplierColor, purchaseRowSupplierText(d), Qt::AlignLeft);
  pen.text(span(line2, left, split - kGap), base, s.onSurfaceVariant, twoLineMeta(d), Qt::AlignLeft);
  pen.text(span(line1, split, right), amountFont(base), amountColor, amount, Qt::AlignRight);
  pen.text(span(line2, split, right), base, s.onSurfaceVariant, items, Qt::AlignRight);
}

}  // namespace pos
