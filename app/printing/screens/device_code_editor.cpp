/*
 * Builds the widget that edits or displays the receipt device code, with an example receipt number
 * beneath it. The mode is fixed at construction: either a text field or a read-only value is
 * created, and the pointer to the other stays null. Typing goes through the validator and then
 * save(), which hands the text to the controller. The controller's changed signal leads back to
 * refresh(), which redraws the value and the example from the saved state.
 */
#include "printing/screens/device_code_editor.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

#include "printing/printer_settings_controller.h"
#include "printing/printing_texts.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"

namespace pos {
namespace {

QString tx(const char* key) { return printingText(QString::fromLatin1(key)); }

// Drops what a code cannot hold as it is typed and turns letters to capitals;
// a fourth character is cut, so it never appears.
class DeviceCodeValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the text in place and accepts it, so unwanted input is corrected and not refused.
  // Normalizing just the part left of the cursor shows where the cursor belongs afterwards: with
  // "a-" before it, the dash is dropped and the cursor moves from 2 to 1. The minimum keeps it
  // inside the shortened text.
  State validate(QString& input, int& pos) const override {
    const QString before = normalizeReceiptDeviceCode(input.left(pos));
    input = normalizeReceiptDeviceCode(input);
    pos = static_cast<int>(std::min(before.size(), input.size()));
    return Acceptable;
  }
};

}  // namespace

ReceiptDeviceCodeEditor::ReceiptDeviceCodeEditor(PrinterSettingsController& controller, ReceiptCodeEnv env,
                                                 QWidget* parent)
    : QWidget(parent), c_(controller), env_(std::move(env)) {
  setObjectName(QStringLiteral("receiptDeviceCodeEditor"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  if (env_.readOnly) {
    readOnly_ = new ReadOnlyValueField(tx("receiptDeviceCode"), QString(), this);
    v->addWidget(readOnly_);
  } else {
    AppTextFieldOptions o;
    o.label = tx("receiptDeviceCode");
    o.hint = QStringLiteral("A");
    o.text = c_.state().receiptDeviceCode;
    o.maxLength = kReceiptDeviceCodeMaxLength;
    o.textDirection = Qt::LeftToRight;
    field_ = new AppTextField(o, this);
    field_->setObjectName(QStringLiteral("receiptDeviceCode"));
    field_->lineEdit()->setValidator(new DeviceCodeValidator(field_->lineEdit()));
    // Saving happens on each text change, with no separate confirm step. The connection is made
    // after the field received its initial text, so opening the page does not save.
    connect(field_, &AppTextField::textChanged, this, [this](const QString& text) { save(text); });
    v->addWidget(field_);
  }
  example_ = new QLabel(this);
  example_->setObjectName(QStringLiteral("receiptDeviceCodeExample"));
  example_->setTextFormat(Qt::RichText);
  example_->setWordWrap(true);
  v->addWidget(example_);
  auto* hint =
      roleLabel(tx(env_.readOnly ? "receiptDeviceCodeAuto" : "receiptDeviceCodeHint"), QStringLiteral("muted"), this);
  hint->setWordWrap(true);
  v->addWidget(hint);
  connect(&c_, &PrinterSettingsController::changed, this, &ReceiptDeviceCodeEditor::refresh);
  // The signal reports later changes only, so the first display has to be filled in here.
  refresh();
}

bool ReceiptDeviceCodeEditor::save(const QString& typed) {
  if (env_.readOnly) return false;
  const bool saved = c_.changeReceiptDeviceCode(typed);
  // A successful save clears the error and a refused one sets it. refresh() reads this error to
  // decide whether it may replace the text.
  if (field_) field_->setError(saved ? QString() : tx("receiptDeviceCodeTaken"));
  return saved;
}

QString ReceiptDeviceCodeEditor::errorText() const { return field_ ? field_->errorText() : QString(); }

QString ReceiptDeviceCodeEditor::exampleText() const { return example_->property("plain").toString(); }

void ReceiptDeviceCodeEditor::refresh() {
  const QString saved = c_.state().receiptDeviceCode;
  // Calling an empty std::function throws, so the callback is tested first; without one the saved
  // code is shown as it is.
  const QString code = env_.effectiveCode ? env_.effectiveCode(saved) : saved;
  if (readOnly_) {
    if (auto* value = readOnly_->findChild<QLabel*>(QStringLiteral("readOnlyValueText")))
      value->setText(code.isEmpty() ? QStringLiteral("-") : code);
  } else if (field_ && !field_->lineEdit()->hasFocus() && field_->text() != saved && field_->errorText().isEmpty()) {
    // Reached only when the field has no focus and shows no error, so neither a code being typed
    // nor a refused one still on display is overwritten.
    field_->setText(saved);
  }
  if (!env_.exampleNumber) {
    example_->hide();
    return;
  }
  const QString number = env_.exampleNumber(code);
  // The label's own text is HTML, so a plain copy is kept as a property for exampleText() to
  // return.
  example_->setProperty("plain", tx("receiptDeviceCodeExample") + QLatin1Char(' ') + number);
  // The number reads left to right in every language, in bold.
  example_->setText(tx("receiptDeviceCodeExample").toHtmlEscaped() + QStringLiteral(" <b dir=\"ltr\">\u2066") +
                    number.toHtmlEscaped() + QStringLiteral("\u2069</b>"));
  example_->show();
}

}  // namespace pos
