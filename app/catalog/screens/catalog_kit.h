#pragma once
// Small view pieces the catalog screens share: colours of the theme in force,
// icon glyphs, buttons, labelled fields, cards and rows, chips, the stock
// badge, the waiting and error views. They hold no state of their own.

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "data/entities/product.h"
#include "shell/format/date_money_text.h"

class QHBoxLayout;
class QVBoxLayout;

namespace pos {

enum class ProductStockLevel;

struct CatalogColors {
  QColor primary, onPrimary, error, onError, surface, container, outline, text, muted;
  QColor orange, green;
};
// The colours of the theme in force (dark or light, by the application palette).
CatalogColors catalogColors();
QColor stockLevelColor(ProductStockLevel level);

namespace glyph {
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t arrowBack = 0xe5c4;
inline constexpr char16_t autoAwesome = 0xe65f;
inline constexpr char16_t camera = 0xe3af;
inline constexpr char16_t category = 0xe574;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t clear = 0xe14c;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t delete_ = 0xe872;
inline constexpr char16_t edit = 0xe3c9;
inline constexpr char16_t error = 0xe000;
inline constexpr char16_t errorOutline = 0xe001;
inline constexpr char16_t flash = 0xe3e7;
inline constexpr char16_t flipCamera = 0xe41d;
inline constexpr char16_t gridView = 0xe9b0;
inline constexpr char16_t image = 0xe3f4;
inline constexpr char16_t inventory = 0xe179;
inline constexpr char16_t listView = 0xe896;
inline constexpr char16_t localShipping = 0xe558;
inline constexpr char16_t moreVert = 0xe5d4;
inline constexpr char16_t print = 0xe8ad;
inline constexpr char16_t qrScanner = 0xf206;
inline constexpr char16_t barcodeScanner = 0xf206;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t ruler = 0xf1ab;
inline constexpr char16_t save = 0xe161;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t shoppingCart = 0xe8cc;
inline constexpr char16_t warning = 0xe002;
inline constexpr char16_t sell = 0xf05b;
inline constexpr char16_t zoomIn = 0xe8ff;
}  // namespace glyph

QIcon glyphIcon(char16_t glyph, const QColor& color, int size = 24);
// A label that draws one glyph.
QLabel* glyphLabel(char16_t glyph, const QColor& color, int size, QWidget* parent = nullptr);

// Buttons in the theme's roles; glyph 0 for none.
QPushButton* filledButton(const QString& text, char16_t glyph = 0, QWidget* parent = nullptr);
QPushButton* outlinedButton(const QString& text, char16_t glyph = 0, QWidget* parent = nullptr);
QPushButton* textButton(const QString& text, const QColor& color, QWidget* parent = nullptr);
QPushButton* iconButton(char16_t glyph, const QString& tooltip, QWidget* parent = nullptr, int size = 22);
// The round primary button of the page corners.
QPushButton* roundButton(char16_t glyph, const QString& tooltip, QWidget* parent = nullptr);

QLabel* textLabel(const QString& text, const QString& role = {}, QWidget* parent = nullptr);
QLabel* boldLabel(const QString& text, int pixelSize = 14, QWidget* parent = nullptr);

enum class FieldKind { general, search, currency, integer };

// The label in bold above a line edit; currency fields take digits only and
// show the currency sign, integer fields take digits only, search fields have
// a search glyph and a clear button while they hold text.
class LabeledField : public QWidget {
  Q_OBJECT
 public:
  LabeledField(const QString& label, const QString& hint, FieldKind kind = FieldKind::general,
               QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QString text() const { return edit_->text(); }
  // Sets the text without marking anything changed (no textEdited).
  void setText(const QString& text) { edit_->setText(text); }
  void setReadOnly(bool readOnly);
  void setTrailing(QWidget* widget);
  QLabel* labelWidget() const { return label_; }

 signals:
  void cleared();

 private:
  QLabel* label_;
  QLineEdit* edit_;
  QHBoxLayout* row_;
};

// A bordered card with an extra-bold title (optional) above its rows.
class SectionCard : public QFrame {
  Q_OBJECT
 public:
  explicit SectionCard(const QString& title = {}, QWidget* parent = nullptr);
  QVBoxLayout* body() const { return body_; }
  void addRow(QWidget* row);

 private:
  QVBoxLayout* body_;
};

// Label at the start, bold value at the end.
QWidget* detailRow(const QString& label, const QString& value, bool emphasised = false, const QColor& valueColor = {},
                   QWidget* parent = nullptr);

// A pill: the level colour at 12 % behind a dot and the stock number (or
// "outOfStock").
class ProductStockBadge : public QWidget {
  Q_OBJECT
 public:
  ProductStockBadge(const Product& product, bool large, QWidget* parent = nullptr);
  QString text() const { return text_->text(); }

 private:
  QLabel* text_;
};

// A selectable chip, with an optional colour dot; chosen chips are tinted.
class ChipButton : public QPushButton {
  Q_OBJECT
 public:
  ChipButton(const QString& text, std::optional<QColor> dot = std::nullopt, QWidget* parent = nullptr);
  void setChosen(bool chosen);
  bool isChosen() const { return chosen_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> dot_;
  bool chosen_ = false;
};

// A round colour swatch; the chosen one has a border and a white check mark.
class ColorSwatch : public QPushButton {
  Q_OBJECT
 public:
  ColorSwatch(qint64 argb, QWidget* parent = nullptr);
  qint64 argb() const { return argb_; }
  void setChosen(bool chosen);
  bool isChosen() const { return chosen_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qint64 argb_;
  bool chosen_ = false;
};
QColor argbColor(qint64 argb);

// "Please wait" with a running indicator.
QWidget* pleaseWaitView(QWidget* parent = nullptr);
// An error glyph, the message and a "retry" button.
QWidget* loadErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);

// The title row of a page: a back button (when given an action), the title,
// and room for actions at the end (returned layout).
QHBoxLayout* pageTitleRow(QVBoxLayout* page, const QString& title, std::function<void()> onBack,
                          QWidget* parent);

// The name of a product or "noName".
QString productNameText(const Product& product);
// The stored unit as a translated key ("-" when empty).
QString unitLabel(const QString& unit);

}  // namespace pos
