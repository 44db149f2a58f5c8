/*
 * Builds a form field from a label, a bordered box with the editor, a help line and an error line.
 * The editor is either line_ or multi_, chosen once by maxLines, and the other stays null, so
 * methods test line_ first. Typing passes the digits validator if there is one, then the edit
 * handler settles the error line and only then emits textChanged. Text set by the program skips
 * that handler. Small helpers for forms and page layout follow at the end.
 */
#include "shell/widgets/app_text_field.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/computed_text.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {
// Flags kept on the single-line editor.
constexpr char kComputed[] = "computedText";
// Set when DigitsValidator turns a text away as too long, and cleared by the next accepted edit.
constexpr char kLengthRefused[] = "lengthRefused";

// Digits only, and no more than the field holds. A longer text (typed or
// pasted) is refused whole, never cut, and the field says why.
class DigitsValidator : public QValidator {
 public:
  // A maxLength of 0 or less means no limit, and refused may be empty.
  DigitsValidator(int maxLength, std::function<void()> refused, QObject* parent)
      : QValidator(parent), maxLength_(maxLength), refused_(std::move(refused)) {}
  State validate(QString& input, int&) const override {
    // Only 0 to 9 pass; digits of other scripts, such as Arabic-Indic ones, are refused. Empty
    // input skips the loop and is acceptable, so the field can be emptied.
    for (QChar c : input)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
    // With a limit of 4, typing a 5 after 1234 gives 12345, which is refused, and the field keeps
    // 1234.
    if (maxLength_ > 0 && input.size() > maxLength_) {
      if (refused_) refused_();
      return Invalid;
    }
    return Acceptable;
  }

 private:
  int maxLength_;
  std::function<void()> refused_;
};
}  // namespace

QString appTextFieldTypeName(AppTextFieldType type) {
  switch (type) {
    case AppTextFieldType::general: return QStringLiteral("AppTextFieldType.general");
    case AppTextFieldType::search: return QStringLiteral("AppTextFieldType.search");
    case AppTextFieldType::currency: return QStringLiteral("AppTextFieldType.currency");
  }
  return {};
}

AppTextField::AppTextField(const AppTextFieldOptions& options, QWidget* parent) : QWidget(parent), options_(options) {
  setObjectName(QStringLiteral("appTextField"));
  setProperty("kind", appTextFieldTypeName(options.kind));
  // An eye makes sense only on hidden text, so asking for it turns hiding on.
  if (options_.eye) options_.obscure = true;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  // The label is always there (hidden while empty), so a form can name the field later.
  label_ = new QLabel(options.label, this);
  label_->setProperty("role", QStringLiteral("fieldLabel"));
  label_->setVisible(!options.label.isEmpty());
  v->addWidget(label_);
  box_ = new QFrame(this);
  box_->setObjectName(QStringLiteral("appFieldBox"));
  auto* h = new QHBoxLayout(box_);
  // Every value but 1 gives the multi-line editor; 0 or less means it has no maximum height.
  const bool multi = options.maxLines != 1;
  h->setContentsMargins(18, multi ? 10 : 12, 12, multi ? 10 : 12);
  h->setSpacing(10);

  if (options.kind == AppTextFieldType::search) {
    auto* icon = new IconView(icons::search, metrics::kIconRegular, box_);
    setTone(icon, QStringLiteral("primary"));
    leading_ = icon;
  } else if (options.kind == AppTextFieldType::currency) {
    auto* sign = new QLabel(currencySign(currentInterfaceLocale()), box_);
    sign->setObjectName(QStringLiteral("currencySign"));
    sign->setAlignment(Qt::AlignCenter);
    leading_ = sign;
  } else if (options.icon) {
    auto* icon = new IconView(options.icon, metrics::kIconRegular, box_);
    setTone(icon, QStringLiteral("muted"));
    leading_ = icon;
  }
  if (leading_) h->addWidget(leading_, 0, Qt::AlignVCenter);

  if (multi) {
    multi_ = new QPlainTextEdit(box_);
    multi_->setPlainText(options.text);
    multi_->setPlaceholderText(options.hint);
    multi_->setReadOnly(options.readOnly);
    multi_->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next field, as in the single-line editor, instead of inserting a tab.
    multi_->setTabChangesFocus(true);
    const int lineH = multi_->fontMetrics().lineSpacing();
    // With a line spacing of 16 and minLines 3 this is 16 * 3 + 8 = 56 pixels; minLines below 1
    // counts as 1.
    multi_->setMinimumHeight(lineH * qMax(1, options.minLines) + 8);
    if (options.maxLines > 1) multi_->setMaximumHeight(lineH * options.maxLines + 8);
    multi_->installEventFilter(this);
    connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
      QString t = multi_->toPlainText();
      // Unlike the digits field, a text that is too long is cut here. Setting it moves the cursor
      // to the start, so it is put back at the end.
      if (options_.maxLength > 0 && t.size() > options_.maxLength) {
        t.truncate(options_.maxLength);
        // Without the block, setPlainText would enter this handler again and textChanged would go
        // out twice.
        const QSignalBlocker block(multi_);
        multi_->setPlainText(t);
        multi_->moveCursor(QTextCursor::End);
      }
      if (!errorText().isEmpty() && multi_->hasFocus()) {
        if (rule_)
          validate();
        else
          clearError();
      }
      emit textChanged(t);
    });
    h->addWidget(multi_, 1);
  } else {
    line_ = new QLineEdit(box_);
    line_->setText(options.text);
    line_->setPlaceholderText(options.hint);
    line_->setReadOnly(options.readOnly);
    line_->setFrame(false);
    const bool digits = options.kind == AppTextFieldType::currency || options.digitsOnly;
    // A digits field gets no setMaxLength, because QLineEdit would silently cut a pasted number;
    // its validator refuses the whole text instead.
    if (options.maxLength > 0 && !digits) line_->setMaxLength(options.maxLength);
    if (options_.obscure) {
      obscured_ = true;
      line_->setEchoMode(QLineEdit::Password);
      line_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                                 Qt::ImhSensitiveData);
    }
    if (digits) {
      // Copied because the handler runs long after the constructor's options reference may be
      // gone.
      const int most = options.maxLength;
      line_->setValidator(new DigitsValidator(
          most,
          [this, most] {
            line_->setProperty(kLengthRefused, true);
            setError(
                translate(QStringLiteral("numberTooManyDigits")).replace(QStringLiteral("{n}"), QString::number(most)));
          },
          line_));
      line_->setInputMethodHints(line_->inputMethodHints() | Qt::ImhDigitsOnly);
    }
    if (options.textDirection != Qt::LayoutDirectionAuto) line_->setLayoutDirection(options.textDirection);
    line_->installEventFilter(this);
    // textEdited fires for the user's edits and not for setText, so filling the field from the
    // program emits no textChanged. A refused text does not get here either, which leaves its
    // error message standing.
    connect(line_, &QLineEdit::textEdited, this, [this](const QString& t) {
      line_->setProperty(kComputed, false);
      // An error line stays only while its field is still wrong: its rule
      // says so again, and a form's own message waits for the next submit.
      if (!errorText().isEmpty()) {
        if (rule_)
          validate();
        else
          clearError();
      }
      line_->setProperty(kLengthRefused, false);
      emit textChanged(t);
      updateClearButton();
    });
    connect(line_, &QLineEdit::returnPressed, this, [this] { emit submitted(line_->text()); });
    h->addWidget(line_, 1);
  }

  // At most one of suffix, eye and clear button is shown, and a given suffix wins. The box becomes
  // its parent and so owns it.
  if (options.suffix) {
    options.suffix->setParent(box_);
    h->addWidget(options.suffix, 0, Qt::AlignVCenter);
  } else if (options_.eye && line_) {
    eye_ = new QToolButton(box_);
    eye_->setObjectName(QStringLiteral("eyeButton"));
    eye_->setProperty("role", QStringLiteral("iconButton"));
    eye_->setIconSize(QSize(metrics::kIconRegular, metrics::kIconRegular));
    eye_->setCursor(Qt::PointingHandCursor);
    // Toggling the eye leaves the cursor in the editor.
    eye_->setFocusPolicy(Qt::NoFocus);
    connect(eye_, &QToolButton::clicked, this, [this] {
      // The signal follows the change, so a listener already sees the new state. Calling
      // setObscured directly emits nothing.
      setObscured(!obscured_);
      emit obscureToggled(obscured_);
    });
    h->addWidget(eye_, 0, Qt::AlignVCenter);
    // Its colour follows the page it ends up on (the auth frame or a screen).
    eye_->installEventFilter(this);
    updateEye();
  } else if (options.kind == AppTextFieldType::search && line_) {
    clear_ = new QToolButton(box_);
    clear_->setObjectName(QStringLiteral("clearButton"));
    clear_->setProperty("role", QStringLiteral("iconButton"));
    clear_->setIcon(appIcon(icons::clear, schemeOf(this).onSurfaceVariant, metrics::kIconSmall));
    clear_->setIconSize(QSize(metrics::kIconSmall, metrics::kIconSmall));
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setToolTip(translate(QStringLiteral("clear")));
    connect(clear_, &QToolButton::clicked, this, &AppTextField::clear);
    h->addWidget(clear_, 0, Qt::AlignVCenter);
    updateClearButton();
  }
  // A row of its own around the box gives setTrailing a place beside the field, outside the
  // border.
  row_ = new QHBoxLayout;
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(8);
  row_->addWidget(box_, 1);
  v->addLayout(row_);
  help_ = new QLabel(options.help, this);
  help_->setObjectName(QStringLiteral("fieldHelp"));
  help_->setWordWrap(true);
  setTone(help_, QStringLiteral("muted"));
  help_->setVisible(!options.help.isEmpty());
  v->addWidget(help_);
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("fieldError"));
  error_->setWordWrap(true);
  setTone(error_, QStringLiteral("error"));
  error_->hide();
  v->addWidget(error_);
  if (options.autofocus) {
    if (line_)
      line_->setFocus();
    else
      multi_->setFocus();
  }
}

// A field made before it has its window (a page built loose, then put in a
// stack) loses the focus given in the constructor: it takes it again when it
// is first shown, so the first scan lands in it without a click.
void AppTextField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show takes the focus; coming back to the page later leaves it where the user
  // put it.
  if (!options_.autofocus || focusedOnShow_) return;
  focusedOnShow_ = true;
  QWidget* target = line_ ? static_cast<QWidget*>(line_) : multi_;
  if (target && !target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
}

namespace {
AppTextFieldOptions labelled(const QString& label, const QString& hint, AppTextFieldType kind, bool digitsOnly) {
  AppTextFieldOptions o;
  o.kind = kind;
  o.label = label;
  o.hint = hint;
  o.digitsOnly = digitsOnly;
  // Amounts and digit fields get the common digit limit, which the constructor hands to
  // DigitsValidator.
  if (digitsOnly || kind == AppTextFieldType::currency) o.maxLength = kAmountFieldDigits;
  return o;
}
}  // namespace

AppTextField::AppTextField(const QString& label, const QString& hint, AppTextFieldType kind, QWidget* parent)
    : AppTextField(labelled(label, hint, kind, false), parent) {}

// Of the general kind, so it takes digits like an amount but shows no currency sign.
AppTextField* AppTextField::digits(const QString& label, const QString& hint, QWidget* parent) {
  return new AppTextField(labelled(label, hint, AppTextFieldType::general, true), parent);
}

void AppTextField::setTrailing(QWidget* widget) { row_->addWidget(widget, 0, Qt::AlignVCenter); }

void AppTextField::setHelp(const QString& help) {
  help_->setText(help);
  // The help stays hidden while an error is shown; setError brings it back once the error is
  // cleared.
  help_->setVisible(!help.isEmpty() && errorText().isEmpty());
}

// The rule returns a message when the text is wrong and nothing when it is right. Without a rule
// the field passes and any error is cleared. An empty message still counts as a failure, though no
// error line appears.
bool AppTextField::validate() {
  const std::optional<QString> message = rule_ ? rule_(text()) : std::nullopt;
  setError(message.value_or(QString()));
  return !message;
}

void AppTextField::setError(const QString& message) {
  error_->setText(message);
  error_->setVisible(!message.isEmpty());
  // The help line often states the same rule: one line under the field at a time.
  help_->setVisible(message.isEmpty() && !help_->text().isEmpty());
  setErrorState(!message.isEmpty());
}

// isHidden tells whether the line itself was hidden, so this also works before the page is shown,
// when isVisible would be false.
QString AppTextField::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

void AppTextField::setObscured(bool obscured) {
  obscured_ = obscured;
  if (line_) line_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
  updateEye();
}

void AppTextField::updateEye() {
  // Fields without an eye button can still have setObscured called on them.
  if (!eye_) return;
  // An open eye while hidden (tap to show), a crossed-out one while shown.
  eye_->setIcon(appIcon(obscured_ ? icons::visibility : icons::visibilityOff, schemeOf(this).onSurfaceVariant,
                        metrics::kIconRegular));
  eye_->setToolTip(translate(obscured_ ? QStringLiteral("showPassword") : QStringLiteral("hidePassword")));
}

QString AppTextField::text() const { return line_ ? line_->text() : multi_->toPlainText(); }

void setComputedText(AppTextField* field, const QString& text) {
  // The order matters: setText clears the computed flag, so it is set afterwards. An empty text is
  // not marked, and a multi-line field has no flag.
  field->setText(text);
  if (QLineEdit* line = field->lineEdit()) line->setProperty(kComputed, !text.isEmpty());
}

bool holdsComputedText(const AppTextField* field) {
  return field->lineEdit() && field->lineEdit()->property(kComputed).toBool();
}

void AppTextField::setText(const QString& text) {
  if (line_) line_->setProperty(kComputed, false);
  if (line_) {
    line_->setText(text);
    updateClearButton();
  } else {
    // Keeps the program's text from being reported as an edit, just as in the single-line case.
    const QSignalBlocker block(multi_);
    multi_->setPlainText(text);
  }
}

void AppTextField::setHint(const QString& hint) {
  if (line_)
    line_->setPlaceholderText(hint);
  else
    multi_->setPlaceholderText(hint);
}

void AppTextField::setErrorState(bool error) {
  box_->setProperty("error", error);
  // Style sheet rules that depend on a property are not evaluated again by themselves when it
  // changes.
  repolish(box_);
}

void AppTextField::setReadOnly(bool readOnly) {
  QWidget* editor = line_ ? static_cast<QWidget*>(line_) : multi_;
  if (line_)
    line_->setReadOnly(readOnly);
  else
    multi_->setReadOnly(readOnly);
  // A read-only field is reached by a click, not by Tab.
  editor->setFocusPolicy(readOnly ? Qt::ClickFocus : Qt::StrongFocus);
}

bool AppTextField::clearButtonVisible() const { return clear_ && !clear_->isHidden(); }

// In a single-line field this is reported by cleared() alone, not textChanged(), so a search page
// has to listen to both.
void AppTextField::clear() {
  if (line_) {
    line_->setText(QString());
    line_->setCursorPosition(0);
  } else {
    multi_->clear();
  }
  emit cleared();
  // Runs after the signal, so it goes by the current text even if a listener has filled the field
  // again.
  updateClearButton();
}

void AppTextField::updateClearButton() {
  // clear_ is made only together with line_, so testing it covers both.
  if (clear_) clear_->setHidden(line_->text().isEmpty());
}

bool AppTextField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == eye_ && event->type() == QEvent::Show) updateEye();
  if (watched == line_ && event->type() == QEvent::KeyPress && line_->property(kComputed).toBool() &&
      !line_->isReadOnly()) {
    // A value the program filled in is replaced by what the shop types, not appended to.
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shortcuts such as Ctrl+C and keys such as Backspace are left out, so a computed value can
    // still be copied or corrected.
    const bool printable = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable) {
      // The key goes on to the editor and replaces the selection. The flag is dropped first so the
      // next key appends: over a computed 120, typing 5 and then 0 gives 50.
      line_->setProperty(kComputed, false);
      line_->selectAll();
    }
  }
  if ((watched == line_ || watched == multi_) &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // The box draws the focus frame for the editor, which has no frame of its own.
    box_->setProperty("focused", event->type() == QEvent::FocusIn);
    repolish(box_);
  }
  return QWidget::eventFilter(watched, event);
}

// Wraps an existing editor and returns the outer widget, which owns everything put inside, the
// editor and suffix included. Place the returned widget in the form, not the editor.
QWidget* decorateFormField(QLineEdit* edit, const FormFieldDecoration& d, QWidget* parent) {
  auto* wrap = new QWidget(parent);
  auto* v = new QVBoxLayout(wrap);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  if (!d.label.isEmpty()) {
    auto* l = new QLabel(d.label, wrap);
    l->setProperty("role", QStringLiteral("fieldLabel"));
    v->addWidget(l);
  }
  auto* box = new QFrame(wrap);
  box->setObjectName(QStringLiteral("appFieldBox"));
  box->setProperty("formField", true);
  // Set on this box alone, so the shared appFieldBox style keeps its own corners elsewhere.
  box->setStyleSheet(QStringLiteral("QFrame#appFieldBox { border-radius: 4px; }"));
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(12, 10, 10, 10);
  h->setSpacing(8);
  if (d.icon) {
    auto* icon = new IconView(d.icon, 20, box);
    setTone(icon, QStringLiteral("muted"));
    h->addWidget(icon);
  }
  edit->setParent(box);
  edit->setFrame(false);
  if (!d.hint.isEmpty()) edit->setPlaceholderText(d.hint);
  h->addWidget(edit, 1);
  if (d.suffix) {
    d.suffix->setParent(box);
    h->addWidget(d.suffix);
  }
  v->addWidget(box);
  return wrap;
}

// Trims the ends and turns inner runs of whitespace into one space: "  Foo   BAR " becomes "foo
// bar".
QString collapseWhitespace(const QString& text) { return text.simplified().toLower(); }

QString joinNonEmpty(const std::optional<QString>& first, const std::optional<QString>& second) {
  QStringList parts;
  for (const auto& t : {first, second}) {
    // Trimming is only for the test; a part that is kept goes in as it was given. With one part
    // left there is no separator, and with none the result is empty.
    if (t && !t->trimmed().isEmpty()) parts << *t;
  }
  return parts.join(QStringLiteral(" • "));
}

// Measures the whole window rather than the widget, so a narrow panel in a wide window does not
// count as narrow. Null counts as wide.
bool isNarrowLayout(const QWidget* widget) {
  if (!widget) return false;
  const QWidget* w = widget->window();
  return isNarrowWidth(w ? w->width() : widget->width());
}

int pagePadding(const QWidget* widget) {
  // Without a widget the width counts as 0.
  const QWidget* w = widget ? widget->window() : nullptr;
  return pagePaddingForWidth(w ? w->width() : 0);
}

void disposeHeldNotifier(QObject* notifier) {
  // Cuts the connections from this object's signals to their receivers; the object itself is not
  // deleted.
  if (notifier) notifier->disconnect();
}

}  // namespace pos
