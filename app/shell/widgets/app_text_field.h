#pragma once
// The one text field of every form, list and signed-out page, in three kinds:
//   general  - plain text (multi-line when maxLines > 1);
//   search   - a search icon at the start and, without a suffix, a clear
//              button while the text is not empty;
//   currency - digits only, the currency sign at the start.
// The label floats above the field in bold; the text is semi-bold; the box is
// filled and outlined with corners of radius 8 (2 px primary outline while
// focused). An obscured field shows "•" for each character; with an eye it
// can be shown. Optional: an icon at the start, a help line under the field,
// buttons beside the box, and a rule whose message shows under the field when
// validate() runs (forms validate on submit).
//
//   AppTextFieldOptions o;
//   o.kind = AppTextFieldType::search;
//   o.hint = translate("search");
//   auto* field = new AppTextField(o);
//   connect(field, &AppTextField::textChanged, this, &MyScreen::onSearch);
//
//   auto* price = new AppTextField(translate("price"), translate("priceHint"), AppTextFieldType::currency);

#include <QPointer>
#include <QString>
#include <QValidator>
#include <QWidget>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QHBoxLayout;
class QToolButton;

namespace pos {

enum class AppTextFieldType { general, search, currency };
// "AppTextFieldType." followed by the value's name.
QString appTextFieldTypeName(AppTextFieldType type);

// An amount or a count typed in a field: at most 15 digits, so that it always
// fits 64 bits with room for the sums it enters.
constexpr int kAmountFieldDigits = 15;

struct AppTextFieldOptions {
  AppTextFieldType kind = AppTextFieldType::general;
  QString label;
  QString hint;
  QString text;
  bool obscure = false;
  bool autofocus = false;
  bool readOnly = false;
  int minLines = 1;
  int maxLines = 1;                                             // 1: a single-line field
  int maxLength = 0;                                            // 0: no limit; enforced without a counter
  bool digitsOnly = false;                                      // the currency kind always is
  QWidget* suffix = nullptr;                                    // shown at the end (owned by the field)
  Qt::LayoutDirection textDirection = Qt::LayoutDirectionAuto;  // LeftToRight for codes and numbers
  char16_t icon = 0;                                            // a glyph at the start of a general field
  QString help;                                                 // a muted line under the field
  bool eye = false;                                             // obscured, with a show/hide button at the end
};

class AppTextField : public QWidget {
  Q_OBJECT
 public:
  using Rule = std::function<std::optional<QString>(const QString& text)>;

  explicit AppTextField(const AppTextFieldOptions& options = {}, QWidget* parent = nullptr);
  AppTextField(const QString& label, const QString& hint, AppTextFieldType kind = AppTextFieldType::general,
               QWidget* parent = nullptr);
  // A general field that takes digits only (counts, barcodes).
  static AppTextField* digits(const QString& label, const QString& hint, QWidget* parent = nullptr);

  AppTextFieldType kind() const { return options_.kind; }
  QString text() const;
  // Replaces the text without calling textChanged.
  void setText(const QString& text);
  void setHint(const QString& hint);
  void setErrorState(bool error);
  void setReadOnly(bool readOnly);
  // The single-line editor, or null for a multi-line field.
  QLineEdit* lineEdit() const { return line_; }
  QLineEdit* edit() const { return line_; }
  QPlainTextEdit* textEdit() const { return multi_; }
  QLabel* labelWidget() const { return label_; }
  QWidget* leadingWidget() const { return leading_; }
  // The clear button of a search field (hidden while the text is empty).
  QToolButton* clearButton() const { return clear_; }
  bool clearButtonVisible() const;
  // Empties the field, then emits cleared() (the search kind's clear button).
  void clear();
  // Adds a widget beside the box, at the end (generate, scan, pick buttons).
  void setTrailing(QWidget* widget);
  void setHelp(const QString& help);

  // The rule's message (or none) shows under the field; true when valid.
  void setRule(Rule rule) { rule_ = std::move(rule); }
  bool validate();
  void setError(const QString& message);
  QString errorText() const;
  void clearError() { setError(QString()); }

  // Obscured text and the eye that shows it (options.eye).
  void setObscured(bool obscured);
  bool isObscured() const { return obscured_; }
  QToolButton* eyeButton() const { return eye_; }

 signals:
  void textChanged(const QString& text);
  void submitted(const QString& text);
  void cleared();
  void obscureToggled(bool obscured);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void updateClearButton();
  void updateEye();
  AppTextFieldOptions options_;
  QLabel* label_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QFrame* box_ = nullptr;
  QLabel* help_ = nullptr;
  QLabel* error_ = nullptr;
  QToolButton* eye_ = nullptr;
  Rule rule_;
  bool obscured_ = false;
  bool focusedOnShow_ = false;
  QWidget* leading_ = nullptr;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* multi_ = nullptr;
  QToolButton* clear_ = nullptr;
};

// The decoration of the simpler form fields: label above, icon at the start,
// optional hint and trailing element, a filled box with a 1 px outline and
// corners of radius 4. Returns the wrapper that holds edit.
struct FormFieldDecoration {
  QString label;
  char16_t icon = 0;
  QString hint;
  QWidget* suffix = nullptr;
};
QWidget* decorateFormField(QLineEdit* edit, const FormFieldDecoration& decoration, QWidget* parent = nullptr);

// ---- Small utilities ----
// Trimmed, inner white-space runs made one space, lower-cased.
QString collapseWhitespace(const QString& text);
// The present, non-blank texts joined with " • ".
QString joinNonEmpty(const std::optional<QString>& first, const std::optional<QString>& second);
inline constexpr int kNarrowWidth = 700;
constexpr bool isNarrowWidth(int width) { return width < kNarrowWidth; }
// True when the window that holds widget is narrower than 700 logical pixels.
bool isNarrowLayout(const QWidget* widget);
// The margin of a page: 10 in a narrow window, else 18.
constexpr int pagePaddingForWidth(int windowWidth) { return isNarrowWidth(windowWidth) ? 10 : 18; }
int pagePadding(const QWidget* widget);
// A predicate true for every item whose id differs from id.
template <typename Id>
auto hasDifferentId(Id id) {
  return [id](const auto& item) { return item.id != id; };
}
// Drops every listener of a holder a list screen kept.
void disposeHeldNotifier(QObject* notifier);

}  // namespace pos
