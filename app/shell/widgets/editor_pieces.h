#pragma once
// Small pieces of the product editor, the purchase screens and the wholesale
// screen that carry their own layout rules; the screens decide what goes in
// them and what their signals do. Texts are translation keys looked up here.

#include <QAbstractButton>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QToolButton;

namespace pos {

class AppButton;
class AppTextField;
class ElidedLabel;
class FittedButtonLabel;
class RoundIconButton;

// The one load-error view: centred and scrollable, an error icon, the message
// and a "retry" button.
class LoadErrorView : public QWidget {
  Q_OBJECT
 public:
  LoadErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);
  AppButton* retryButton() const { return retry_; }

 private:
  AppButton* retry_;
};

// A digits-only barcode field with a generate button (when asked for) and a
// round scan button.
class BarcodeFieldRow : public QWidget {
  Q_OBJECT
 public:
  BarcodeFieldRow(const QString& labelKey, const QString& hintKey, bool withGenerate, QWidget* parent = nullptr);
  AppTextField* field() const { return field_; }
  AppButton* generateButton() const { return generate_; }
  RoundIconButton* scanButton() const { return scan_; }
  // While generating the generate button shows a ring and ignores presses.
  void setGenerating(bool generating);

 signals:
  void changed(const QString& text);
  void scanRequested();
  void generateRequested();

 private:
  AppTextField* field_;
  AppButton* generate_ = nullptr;
  RoundIconButton* scan_;
};

// Two form fields of equal width, 18 apart, aligned at the top.
class TwoFieldRow : public QWidget {
  Q_OBJECT
 public:
  TwoFieldRow(QWidget* first, QWidget* second, int topGap = 18, QWidget* parent = nullptr);
};

// A drop-down of unit names: labelOf(value) for each item.
class UnitDropdownField : public QWidget {
  Q_OBJECT
 public:
  UnitDropdownField(const QString& label, const QStringList& values, const QString& value,
                    std::function<QString(const QString&)> labelOf, QWidget* parent = nullptr);
  QComboBox* comboBox() const { return combo_; }
  QString value() const;

 signals:
  void valueChanged(const QString& value);

 private:
  QComboBox* combo_;
};
// The retail and wholesale unit names of the product editor.
const QStringList& retailUnitValues();
const QStringList& wholesaleUnitValues();

// A read-only field that opens the date picker when tapped, and a clear
// button while it holds a date.
class ExpiryDateField : public QWidget {
  Q_OBJECT
 public:
  explicit ExpiryDateField(QWidget* parent = nullptr);
  AppTextField* field() const { return field_; }
  QToolButton* clearButton() const { return clear_; }
  bool clearVisible() const;
  void setText(const QString& text);
  QString text() const;

 signals:
  void pickRequested();
  void clearRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  AppTextField* field_;
  QToolButton* clear_;
};

// The top of the purchase cart: the supplier picker, the invoice button and
// the line under them (given by the purchases screen).
class PurchaseCartHeader : public QWidget {
  Q_OBJECT
 public:
  PurchaseCartHeader(QWidget* supplierPicker, QWidget* invoiceButton, QWidget* invoiceLine, bool narrow,
                     QWidget* parent = nullptr);
};

class SelectedSupplierChip : public QFrame {
  Q_OBJECT
 public:
  explicit SelectedSupplierChip(const QString& name, QWidget* parent = nullptr);
  QToolButton* removeButton() const { return remove_; }

 signals:
  void removeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QToolButton* remove_;
};

// One figure of a list's totals: an icon (from 130 wide), a caption on one
// line and the value, all painted by the card itself (four widgets per card
// made the page's first turn style a dozen more).
class PurchaseFigureCard : public QFrame {
  Q_OBJECT
 public:
  PurchaseFigureCard(const QString& label, const QString& value, char16_t icon, QWidget* parent = nullptr);
  bool showsIcon() const;
  QString value() const { return value_; }
  // A new figure is drawn in the same card: rebuilding one restyles it.
  void setValue(const QString& value);
  // Where the value is drawn, and the scale it is drawn at there.
  QRect valueRect() const;
  qreal valueScale() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class Part;
  void measure();
  QFont captionFont() const;
  QFont valueFont() const;
  QString label_;
  QString value_;
  char16_t glyph_;
  // The places of the icon, the caption and the value, laid out as widgets would be.
  Part* icon_;
  Part* caption_;
  Part* figure_;
};

// The customer's price level ("wholesale", "semiWholesale") as a tinted pill.
class PriceLevelPill : public QWidget {
  Q_OBJECT
 public:
  explicit PriceLevelPill(const QString& priceLevelName, QWidget* parent = nullptr);
  QString text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// A sell-button label on at most two lines, scaled down as a whole when it
// still does not fit.
class FittedButtonLabel : public QWidget {
  Q_OBJECT
 public:
  explicit FittedButtonLabel(const QString& text, int pixelSize = 15, QWidget* parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString& text);
  void setColor(const QColor& color);
  // The scale used at the present size (1 when it fits).
  qreal fittedScale() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  int pixelSize_;
  QColor color_;
};

// One tab of the open wholesale invoices: 160 x 34, a receipt icon, the
// label, the line count badge when above 0, and a close button.
class WholesaleInvoiceTab : public QAbstractButton {
  Q_OBJECT
 public:
  WholesaleInvoiceTab(const QString& label, int lineCount, bool selected, QWidget* parent = nullptr);
  bool hasCountBadge() const { return badge_ != nullptr; }
  QToolButton* closeButton() const { return close_; }
  // The label the wholesale screen passes: the customer's trimmed name, or
  // "wholesaleInvoiceTab" and the invoice number.
  static QString labelFor(const std::optional<QString>& customerName, int invoiceNumber);

 signals:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_;
  QWidget* badge_ = nullptr;
  QToolButton* close_;
};

}  // namespace pos
