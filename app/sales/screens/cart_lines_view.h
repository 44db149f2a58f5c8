#pragma once
// The list of a cart's lines, shared by the sale screen, the wholesale
// screen and the purchase cart: a striped table with a header in the wide
// layout, separate cards otherwise, the host's empty view when there is no
// line. After a change it marks the line that was added or changed for
// 900 ms and scrolls it into view. The host gives the line ids, quantities,
// the list's identity (a cart id, an invoice id) and a row builder.

#include <QColor>
#include <QFrame>
#include <QList>
#include <QStringList>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace pos {

class AppButton;

struct CartLineData {
  QString name;
  qint64 stock = 0;
  qint64 unitPrice = 0;
  std::optional<qint64> referencePrice;  // shown struck through when it differs
  qint64 quantity = 0;
  qint64 step = 1;
  std::optional<QString> cartonsText;
  bool wide = false;
  int position = 1;
  bool stockGrows = false;  // purchase lines
};

struct CartLineActions {
  std::function<void()> tap;
  std::function<void()> remove;
  std::function<void(qint64)> quantityChanged;
  // Decides whether plus may raise the quantity, possibly after a question
  // (answer(true): raise it); empty: the stock decides.
  std::function<void(qint64 quantity, std::function<void(bool)> answer)> mayIncrease;
  // The message bar for "quantityExceedsStock".
  std::function<void(const QString&)> error;
};

class CartTextCell;

// One line: a table row (wide) or a card, with a minus / quantity / plus
// stepper. Its texts (position, name, stock, price, total) are painted by
// the row in the places its layout gives them; its buttons are widgets.
class CartLineTile : public QFrame {
  Q_OBJECT
 public:
  CartLineTile(const CartLineData& data, CartLineActions actions, QWidget* parent = nullptr);

  qint64 localQuantity() const { return local_; }
  QToolButton* minusButton() const { return minus_; }
  QToolButton* plusButton() const { return plus_; }
  QAbstractButton* quantityButton() const { return quantityButton_; }
  QAbstractButton* removeButton() const { return remove_; }
  // The texts painted, and where (in the row's coordinates).
  QString nameText() const;
  QString stockText() const;
  QString priceText() const;
  QString totalText() const;
  QRect nameArea() const;
  QRect stockArea() const;
  QRect priceArea() const;
  QRect totalArea() const;
  QColor stockColour() const { return stockColour_; }
  const CartLineData& data() const { return data_; }

  // Background and frame of the list (animated over 250 ms).
  void setListLook(bool table, bool striped, bool highlighted);
  bool isHighlighted() const { return highlighted_; }

  void minus();
  void plus();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setTexts();
  void showQuantity();
  CartLineData data_;
  CartLineActions actions_;
  qint64 local_ = 1;
  QToolButton* minus_ = nullptr;
  QToolButton* plus_ = nullptr;
  QAbstractButton* quantityButton_ = nullptr;
  QAbstractButton* remove_ = nullptr;
  // Owned by the row's layout.
  CartTextCell* position_ = nullptr;
  CartTextCell* name_ = nullptr;
  CartTextCell* stock_ = nullptr;
  CartTextCell* price_ = nullptr;
  CartTextCell* total_ = nullptr;
  QColor stockColour_;
  bool table_ = false;
  bool striped_ = false;
  bool highlighted_ = false;
  qreal mark_ = 0;  // 0 .. 1, follows highlighted_
  QVariantAnimation* fade_ = nullptr;
};

// "#", "product", "unitPrice", "quantity", "total", painted over the
// columns of the rows.
class CartLinesHeader : public QWidget {
  Q_OBJECT
 public:
  explicit CartLinesHeader(QWidget* parent = nullptr);
  QStringList texts() const;
  // Blank over an empty list: nothing painted, not even its background.
  void setBlank(bool blank);
  bool isBlank() const { return blank_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setTexts();
  QStringList keys_;
  QList<CartTextCell*> cells_;  // owned by the layout
  bool blank_ = false;
};

class CartLinesView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHighlightMs = 900;
  explicit CartLinesView(QWidget* emptyView, QWidget* parent = nullptr);
  ~CartLinesView() override;

  // New inputs: the changed line is marked. Without `keep` every row is
  // built again; with it, a row of the same list and layout whose line the
  // host says is unchanged (`keep(position, positionBefore)`) stays as it
  // is, and only new or changed lines are built.
  void setInputs(const QList<qint64>& ids, const QList<qint64>& quantities, const QVariant& listKey, bool table,
                 const std::function<QWidget*(int position)>& rowBuilder,
                 const std::function<bool(int position, int positionBefore)>& keep = {});

  std::optional<qint64> highlighted() const { return highlighted_; }
  QWidget* rowFor(qint64 id) const;
  QList<QWidget*> rows() const { return rows_; }
  // The row lies wholly inside the visible part of the list.
  bool isRowVisible(qint64 id) const;
  // Null until the list shows its first line or is prepared.
  QScrollArea* scrollArea() const { return scroll_; }
  // Makes and polishes the list's part, still hidden, when it is not made
  // yet: the first line then costs only its own row (a scan's first key
  // prepares it while the rest of the code comes).
  void prepareList();
  bool showsEmptyView() const;
  QWidget* emptyView() const { return empty_; }
  CartLinesHeader* header() const { return header_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void makeListPart();
  void placeEmptyView();
  // The header and the rows' spacing of a table or of cards.
  void applyListShape();
  void highlight(qint64 id);
  void scrollToRow(qint64 id);
  void applyLook();

  QWidget* empty_;
  QWidget* listPart_ = nullptr;
  CartLinesHeader* header_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* box_ = nullptr;
  QVBoxLayout* boxLayout_ = nullptr;
  QList<qint64> ids_;
  QList<qint64> quantities_;
  QVariant listKey_;
  bool hasInputs_ = false;
  bool table_ = false;
  QList<QWidget*> rows_;
  std::optional<qint64> highlighted_;
  QTimer highlightTimer_;
  QPointer<QVariantAnimation> scrollAnimation_;
};

}  // namespace pos
