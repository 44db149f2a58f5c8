#pragma once
// What only the customer screens show: balance text and colour, the split of
// list and detail, the icon-over-label chip, the letter avatar and card, and
// the platform share and sms links.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "data/entities/customer.h"
#include "data/result.h"
#include "shell/format/date_money_text.h"
#include "shell/widgets/painted_list.h"

Q_DECLARE_METATYPE(pos::Customer)

namespace pos {

// "accountSettled", or "customerOwes"/"customerCredit" + ": " + money of |balance|.
QString balanceText(qint64 balance);
// The theme's error role for a debt, success for a credit, muted when settled.
QColor balanceColor(qint64 balance);

// The painted rows' fonts (customers and movements): the bold first line and
// the 11-pixel details under it.
QFont rowTitleFont(const QFont& base);
QFont rowDetailFont(const QFont& base);

// The painted rows' card (customers and movements): the row's box less
// `spacing` under it, outlined 1 wide and rounded in `line` (none when
// invalid, as the list frames a picked row itself). Gives the row's state
// with its content inset by padH and padV inside the card. Leaves the
// painter's pen and brush changed.
PaintedRowState paintRowCard(QPainter& p, const PaintedRowState& st, int spacing, int padH, int padV,
                             const QColor& line);
// The card's plain outline.
QColor rowCardLine();

// Side by side from 1000 wide (second pane first in reading order, a
// 1-wide divider, equal widths); narrower, the main pane alone.
class CustomersSplitPane : public QWidget {
  Q_OBJECT
 public:
  // The two panes are its own from the start: what they hold is made in
  // them, never moved there (a move styles every widget again).
  explicit CustomersSplitPane(QWidget* parent = nullptr);
  QWidget* mainPane() const { return main_; }
  QWidget* secondPane() const { return second_; }
  bool isSplit() const { return split_; }
  // Takes the split of this width now, before the first resize comes.
  void follow(int width) { apply(width); }
  static constexpr int kSplitWidth = 1000;

 signals:
  void splitChanged(bool split);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply(int width);
  QWidget* main_;
  QWidget* second_;
  QWidget* divider_;
  bool split_ = false;
};

// The totals above the customer list, painted as one widget: two cards over
// three, each an icon, a caption wrapped over lines and a bold value, a debt
// in the error colour. Mirrored in right-to-left. Nothing on them is clicked.
class CustomerTotalsCards : public QWidget {
  Q_OBJECT
 public:
  struct Card {
    char16_t glyph = 0;
    QString caption;
    QString value;
    bool debt = false;
  };
  explicit CustomerTotalsCards(QList<Card> cards, QWidget* parent = nullptr);
  int count() const { return static_cast<int>(cards_.size()); }
  const Card& card(int index) const { return cards_.at(index); }
  // Repaints only when the text or the colour changed.
  void setValue(int index, const QString& value, bool debt);
  // Where a card is painted, in this widget.
  QRect cardRect(int index) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Layout {
    QList<QRect> cards;  // left to right, mirrored when painted
    QList<int> captionHeights;
    QList<int> valueHeights;
    int height = 0;
  };
  const Layout& layoutAt(int width) const;
  QFont captionFont() const;
  QFont valueFont() const;
  void paintCards(QPainter& p, const QColor& text) const;
  QList<Card> cards_;
  mutable QHash<int, Layout> layouts_;
  // What was painted last, drawn again only when it changed.
  QPixmap drawn_;
  QColor drawnText_;
  Qt::LayoutDirection drawnDirection_ = Qt::LeftToRight;
  bool redraw_ = true;
};

// Icon over label; greyed and inert without an action. Styled by
// customerChipRules() in a sheet of the page that holds it (in the error
// colour when that is its colour, else the primary).
class CustomerActionChip : public QToolButton {
  Q_OBJECT
 public:
  CustomerActionChip(char16_t glyph, const QString& label, const QColor& colour, std::function<void()> action,
                     QWidget* parent = nullptr);
};

QString customerChipRules();

// Shares plain text through the platform's "share" channel; without one the
// text goes to the clipboard.
Result<Unit> shareCustomerText(const QString& subject, const QString& title, const QString& text);
// Opens "sms:<phone>" when the platform can.
void openSmsLink(const QString& phone);

// A round letter avatar.
QWidget* letterAvatar(const QString& name, int size, QWidget* parent);
// A rounded card frame.
QWidget* cardFrame(QWidget* parent, const QColor& border = {});

}  // namespace pos
