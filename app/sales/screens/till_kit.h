#pragma once
// Small view pieces the till's screens share: the colours of the theme in
// force, glyphs, labels and buttons in the theme's roles, and the banner of
// the checkout notices. They hold no state.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QToolButton>
#include <optional>

#include "shell/format/date_money_text.h"
#include "shell/widgets/app_button.h"

namespace pos {

struct TillColors {
  QColor primary, onPrimary, error, surface, surfaceLow, surfaceHigh, text, muted, outline, primaryContainer;
  QColor orange, green;
};
TillColors tillColors();

namespace tillGlyph {
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t remove = 0xe15b;
inline constexpr char16_t deleteIcon = 0xe872;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t sweep = 0xf0ff;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t payments = 0xef63;
inline constexpr char16_t barcodeScanner = 0xf206;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t cart = 0xe8cc;
inline constexpr char16_t print = 0xe8ad;
inline constexpr char16_t share = 0xe80d;
inline constexpr char16_t document = 0xe873;
inline constexpr char16_t assignmentReturn = 0xe860;
inline constexpr char16_t pin = 0xf10d;
inline constexpr char16_t receipt = 0xe8b0;
inline constexpr char16_t receiptLong = 0xef6e;
inline constexpr char16_t wallet = 0xe850;
inline constexpr char16_t info = 0xe88e;
inline constexpr char16_t error = 0xe000;
inline constexpr char16_t link = 0xe157;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t personAdd = 0xe7fe;
inline constexpr char16_t personSearch = 0xf106;
inline constexpr char16_t store = 0xe8d1;
inline constexpr char16_t truck = 0xe558;
inline constexpr char16_t pointOfSale = 0xf17e;
inline constexpr char16_t note = 0xe06f;
inline constexpr char16_t allInclusive = 0xeb3d;
inline constexpr char16_t northEast = 0xf1e1;
inline constexpr char16_t southWest = 0xf1e4;
inline constexpr char16_t flash = 0xe3e7;
inline constexpr char16_t flipCamera = 0xe41d;
inline constexpr char16_t warning = 0xe002;
inline constexpr char16_t inventory = 0xe1a1;
inline constexpr char16_t selectAll = 0xe162;
inline constexpr char16_t cash = 0xe227;
}  // namespace tillGlyph

// A label with a pixel size, weight and colour (an invalid colour keeps the palette's).
QLabel* tillLabel(const QString& text, int pixelSize = 14, int weight = 400, const QColor& color = {},
                  QWidget* parent = nullptr);
// Sets size, weight and colour of an existing label.
void styleLabel(QLabel* label, int pixelSize, int weight, const QColor& color = {});
// A label that draws one glyph.
QLabel* glyphView(char16_t glyph, int size, const QColor& color, QWidget* parent = nullptr);
// A flat square button with a glyph and a tooltip.
QToolButton* tillIconButton(char16_t glyph, const QString& tooltip, const QColor& color = {}, int size = 20,
                            QWidget* parent = nullptr);
// The whole label fits: bold text, the glyph and the padding.
void fitLabel(AppButton* button, const QString& text, bool glyph);
AppButton* filledTillButton(const QString& text, char16_t glyph = 0, QWidget* parent = nullptr);
AppButton* outlinedTillButton(const QString& text, char16_t glyph = 0, QWidget* parent = nullptr);

// An icon and a bold text in one colour on a 10 % tint of it with a 45 % border.
class InfoBanner : public QFrame {
  Q_OBJECT
 public:
  InfoBanner(char16_t glyph, const QString& text, const QColor& color, QWidget* parent = nullptr);
  QString text() const { return text_->text(); }
  QColor color() const { return color_; }

 private:
  QLabel* text_;
  QColor color_;
};

// "2 Carton + 6 Piece" for 30 pieces in packs of 12; none below a pack size of 2.
std::optional<QString> formatCartonsAndPieces(qint64 quantity, qint64 packSize, const QString& cartonUnit,
                                              const QString& pieceUnit);

// The interface is laid out right to left.
bool tillRtl();

}  // namespace pos
