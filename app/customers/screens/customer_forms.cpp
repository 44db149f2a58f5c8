/*
 * Builds the customer dialogs and turns what was typed into a Customer, a name or a note. A
 * constructor lays out the fields, connects cancel to reject() and the save button to the dialog's
 * own save(). CustomerDialog and CustomerNoteDialog just put the outcome in result_ and leave
 * storing it to the caller. The checkout and quick-add dialogs instead hand the Customer to the
 * CustomersNotifier, close when it reports success, and otherwise stay open with the text kept and
 * an error shown. Both need a current user id, which is recorded as the creator.
 */
#include "customers/screens/customer_forms.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "customers/customers_notifier.h"
#include "customers/screens/customer_view_parts.h"
#include "data/row_keys.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// The field is a child of parent, which owns it, while form places it, so parent has to be the
// widget that form lays out. The returned pointer is for reading the text later. With no value the
// field starts empty.
QLineEdit* lineField(const QString& labelKey, QFormLayout* form, QWidget* parent,
                     const std::optional<QString>& value = std::nullopt) {
  auto* e = new QLineEdit(parent);
  e->setText(value.value_or(QString()));
  form->addRow(translate(labelKey), e);
  return e;
}

// Hidden until a save goes wrong, so it takes no room in the form. The colour is read from the
// theme once, here, so an open dialog keeps it if the theme changes.
QLabel* errorLine(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(activeTheme().scheme.error.name()));
  l->setWordWrap(true);
  l->hide();
  return l;
}

// "cancel" and a filled "save".
QPair<QPushButton*, QPushButton*> buttonRow(QVBoxLayout* layout, QWidget* parent) {
  // Made without a parent: addLayout below hands it over to the dialog's own layout.
  auto* row = new QHBoxLayout;
  auto* cancel = new QPushButton(translate(QStringLiteral("cancel")), parent);
  auto* save = new QPushButton(translate(QStringLiteral("save")), parent);
  // QDialog clicks the default button when Enter reaches the dialog and no other auto-default
  // button has the focus.
  save->setDefault(true);
  save->setProperty("role", QStringLiteral("primary"));
  row->addStretch();
  row->addWidget(cancel);
  row->addWidget(save);
  layout->addLayout(row);
  return {cancel, save};
}

}  // namespace

// Keeps optional fields either absent or filled, with no empty strings stored: "  " gives none and
// " 12 " gives "12".
std::optional<QString> trimmedOrNone(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

// The items carry the enum value as their data, but the selection uses that value as a position.
// This holds as long as the enum counts from 0 in the order of the list below, so a new or moved
// level has to be changed in both places.
void fillPriceLevels(QComboBox* box, PriceLevel selected) {
  box->clear();
  for (PriceLevel level : {PriceLevel::retail, PriceLevel::semiWholesale, PriceLevel::wholesale})
    box->addItem(translate(priceLevelName(level)), static_cast<int>(level));
  box->setCurrentIndex(static_cast<int>(selected));
}

// Reads the item's data, not its position. A box with no current item gives an invalid variant,
// which toInt() turns into 0, so the level with value 0 comes back.
PriceLevel priceLevelAt(const QComboBox* box) { return static_cast<PriceLevel>(box->currentData().toInt()); }

// ---- CustomerDialog ----

CustomerDialog::CustomerDialog(std::optional<Customer> customer, QWidget* parent)
    : QDialog(parent), original_(std::move(customer)) {
  // The argument has been moved into original_, so from here on original_ alone tells editing from
  // adding.
  setWindowTitle(translate(original_ ? QStringLiteral("editCustomer") : QStringLiteral("addCustomer")));
  auto* outer = new QVBoxLayout(this);
  auto* title = new QLabel(windowTitle(), this);
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
  outer->addWidget(title);
  // Just the fields scroll: the title and the buttons are added to the outer layout, so they stay
  // in view on a low window.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* form = new QFormLayout(body);
  // For a new customer this is a default Customer, so the price level shown first is that struct's
  // default.
  const Customer c = original_.value_or(Customer{});
  name_ =
      lineField(QStringLiteral("customerName"), form, body, original_ ? std::optional<QString>(c.name) : std::nullopt);
  nameError_ = errorLine(body);
  form->addRow(QString(), nameError_);
  phone_ = lineField(QStringLiteral("customerPhone"), form, body, c.phone);
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  email_ = lineField(QStringLiteral("customerEmail"), form, body, c.email);
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  address_ = lineField(QStringLiteral("customerAddress"), form, body, c.address);
  level_ = new QComboBox(body);
  fillPriceLevels(level_, c.priceLevel);
  form->addRow(translate(QStringLiteral("priceLevel")), level_);
  auto* hint = new QLabel(translate(QStringLiteral("priceLevelHint")), body);
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(activeTheme().scheme.onSurfaceVariant.name()));
  form->addRow(QString(), hint);

  // The legal fields have a widget and a form of their own, so one setVisible() call shows or
  // hides the whole section with its labels.
  legal_ = new QWidget(body);
  auto* legalForm = new QFormLayout(legal_);
  legalForm->setContentsMargins(0, 8, 0, 0);
  auto* heading = new QLabel(translate(QStringLiteral("customerLegal")), legal_);
  heading->setStyleSheet(QStringLiteral("font-weight: 700;"));
  legalForm->addRow(heading);
  auto* legalHint = new QLabel(translate(QStringLiteral("customerLegalHint")), legal_);
  legalHint->setWordWrap(true);
  legalHint->setStyleSheet(QStringLiteral("color: %1;").arg(activeTheme().scheme.onSurfaceVariant.name()));
  legalForm->addRow(legalHint);
  rc_ = lineField(QStringLiteral("storeRc"), legalForm, legal_, c.rc);
  nif_ = lineField(QStringLiteral("storeNif"), legalForm, legal_, c.nif);
  nis_ = lineField(QStringLiteral("storeNis"), legalForm, legal_, c.nis);
  ai_ = lineField(QStringLiteral("storeAi"), legalForm, legal_, c.ai);
  form->addRow(legal_);
  // Has to be set by hand once: the box was filled before the signal below is connected, so the
  // starting level triggers nothing.
  legal_->setVisible(c.priceLevel != PriceLevel::retail);
  connect(level_, &QComboBox::currentIndexChanged, this,
          [this] { legal_->setVisible(priceLevelAt(level_) != PriceLevel::retail); });

  scroll->setWidget(body);
  outer->addWidget(scroll, 1);
  const auto [cancel, save] = buttonRow(outer, this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, &CustomerDialog::save);
  for (QLineEdit* e : {name_, phone_, email_, rc_, nif_, nis_, ai_})
    connect(e, &QLineEdit::returnPressed, this, &CustomerDialog::save);
  setMinimumWidth(420);
  name_->setFocus();
}

// A key outside the list gives the name field and not null, so a misspelled key shows up as the
// wrong field.
QLineEdit* CustomerDialog::field(const QString& key) const {
  if (key == QLatin1String("phone")) return phone_;
  if (key == QLatin1String("email")) return email_;
  if (key == QLatin1String("address")) return address_;
  if (key == QLatin1String("rc")) return rc_;
  if (key == QLatin1String("nif")) return nif_;
  if (key == QLatin1String("nis")) return nis_;
  if (key == QLatin1String("ai")) return ai_;
  return name_;
}

// Collects the fields into a new Customer and closes. Nothing is stored here: the caller reads
// result() and does the saving.
void CustomerDialog::save() {
  const QString name = name_->text().trimmed();
  // The name is the one required field. A name of spaces counts as missing, and the dialog stays
  // open with the other fields untouched.
  if (name.isEmpty()) {
    nameError_->setText(translate(QStringLiteral("customerNameRequired")));
    nameError_->show();
    name_->setProperty("error", true);
    return;
  }
  Customer c;
  // These fields have no input in this form, so they are carried over from the customer being
  // edited; without this an edit would lose the id and the notes. For a new customer they keep the
  // defaults of Customer.
  if (original_) {
    c.id = original_->id;
    c.notes = original_->notes;
    c.createdAt = original_->createdAt;
    c.createdById = original_->createdById;
  }
  c.name = name;
  c.phone = trimmedOrNone(phone_->text());
  c.email = trimmedOrNone(email_->text());
  c.address = trimmedOrNone(address_->text());
  // Legal ids are kept even while their fields are hidden.
  c.rc = trimmedOrNone(rc_->text());
  c.nif = trimmedOrNone(nif_->text());
  c.nis = trimmedOrNone(nis_->text());
  c.ai = trimmedOrNone(ai_->text());
  c.priceLevel = priceLevelAt(level_);
  // Stamped on each successful save, even if no field was changed.
  c.updatedAt = syncedNowText();
  // Set before accept(), because accept() emits the signals on which a caller may already read
  // result().
  result_ = c;
  accept();
}

// ---- CheckoutCustomerDialog ----

CheckoutCustomerDialog::CheckoutCustomerDialog(CustomersNotifier& customers, QWidget* parent)
    : QDialog(parent), customers_(customers) {
  setWindowTitle(translate(QStringLiteral("addCustomer")));
  auto* outer = new QVBoxLayout(this);
  auto* title = new QLabel(windowTitle(), this);
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
  outer->addWidget(title);
  auto* form = new QFormLayout;
  name_ = lineField(QStringLiteral("customerName"), form, this);
  phone_ = lineField(QStringLiteral("customerPhone"), form, this);
  address_ = lineField(QStringLiteral("customerAddress"), form, this);
  notes_ = new QPlainTextEdit(this);
  // Room for about three lines of text plus 12 pixels: a line spacing of 16 gives 60.
  notes_->setMaximumHeight(notes_->fontMetrics().lineSpacing() * 3 + 12);
  form->addRow(translate(QStringLiteral("notes")), notes_);
  outer->addLayout(form);
  error_ = errorLine(this);
  outer->addWidget(error_);
  const auto [cancel, save] = buttonRow(outer, this);
  // Kept as a member so save() can switch the button off while the customer is being added.
  saveButton_ = save;
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, &CheckoutCustomerDialog::save);
  for (QLineEdit* e : {name_, phone_, address_})
    connect(e, &QLineEdit::returnPressed, this, &CheckoutCustomerDialog::save);
  // The missing-name message goes once a name is being typed.
  connect(name_, &QLineEdit::textEdited, this, [this] { setError(std::nullopt); });
  setMinimumWidth(380);
  name_->setFocus();
}

// Text and visibility change together, so an old message can't stay on screen: none clears and
// hides the line, a text shows it.
void CheckoutCustomerDialog::setError(const std::optional<QString>& text) {
  error_->setText(text.value_or(QString()));
  error_->setVisible(text.has_value());
}

// Checks the name and the user, locks the dialog, adds the customer through the notifier, then
// closes or unlocks with an error.
void CheckoutCustomerDialog::save() {
  // Enter in a field calls save() directly, so disabling the button alone would not stop a second
  // save.
  if (busy_) return;
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) {
    setError(translate(QStringLiteral("customerNameRequired")));
    return;
  }
  // With no current user there is no owner to record, so nothing is sent and the dialog stays
  // open.
  const auto owner = customers_.currentUserId();
  if (!owner) return;
  Customer c;
  c.createdById = *owner;
  c.name = name;
  c.phone = trimmedOrNone(phone_->text());
  c.address = trimmedOrNone(address_->text());
  c.notes = trimmedOrNone(notes_->toPlainText());
  // This form has no price level box, so customers added at checkout are retail.
  c.priceLevel = PriceLevel::retail;
  busy_ = true;
  saveButton_->setEnabled(false);
  setError(std::nullopt);
  // The dialog may be destroyed while addCustomer() runs. The QPointer then turns null, and the
  // check after the call returns before a member is touched.
  QPointer<CheckoutCustomerDialog> self(this);
  const bool ok = customers_.addCustomer(c);
  if (!self) return;
  if (ok) {
    // The trimmed name, the same text that was stored in the customer.
    result_ = name;
    accept();
    return;
  }
  // Unlocked again so the user can correct the input and retry. The notifier's error is a
  // translation key; "failed" stands in when it gives none.
  busy_ = false;
  saveButton_->setEnabled(true);
  setError(translate(customers_.state().error.value_or(QStringLiteral("failed"))));
}

// ---- QuickAddCustomerDialog ----

QuickAddCustomerDialog::QuickAddCustomerDialog(CustomersNotifier& customers, const QString& initialName,
                                               QWidget* parent)
    : QDialog(parent), customers_(customers) {
  setWindowTitle(translate(QStringLiteral("addCustomer")));
  setFixedWidth(380);
  auto* outer = new QVBoxLayout(this);
  auto* title = new QLabel(windowTitle(), this);
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
  outer->addWidget(title);
  auto* form = new QFormLayout;
  name_ = lineField(QStringLiteral("customerName"), form, this, initialName);
  error_ = errorLine(this);
  form->addRow(QString(), error_);
  phone_ = lineField(QStringLiteral("customerPhone"), form, this);
  level_ = new QComboBox(this);
  // Starts at wholesale, but the user can pick another level before saving.
  fillPriceLevels(level_, PriceLevel::wholesale);
  form->addRow(translate(QStringLiteral("priceLevel")), level_);
  outer->addLayout(form);
  const auto [cancel, save] = buttonRow(outer, this);
  // Both buttons are kept, since setBusy() disables cancel here as well as save.
  cancel_ = cancel;
  saveButton_ = save;
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, &QuickAddCustomerDialog::save);
  connect(phone_, &QLineEdit::returnPressed, this, &QuickAddCustomerDialog::save);
  name_->setFocus();
}

// The flag stops save() from running twice, and the disabled widgets stop typing and clicks in the
// meantime. Every call with true needs one with false if the dialog stays open.
void QuickAddCustomerDialog::setBusy(bool busy) {
  busy_ = busy;
  for (QWidget* w : std::initializer_list<QWidget*>{name_, phone_, level_, cancel_, saveButton_}) w->setEnabled(!busy);
}

void QuickAddCustomerDialog::save() {
  if (busy_) return;
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) {
    error_->setText(translate(QStringLiteral("customerNameRequired")));
    error_->show();
    return;
  }
  const auto owner = customers_.currentUserId();
  if (!owner) return;
  // Disabled fields keep their text, so the phone and the level can still be read below.
  setBusy(true);
  error_->hide();
  Customer c;
  c.createdById = *owner;
  c.name = name;
  c.phone = trimmedOrNone(phone_->text());
  c.priceLevel = priceLevelAt(level_);
  QPointer<QuickAddCustomerDialog> self(this);
  const bool ok = customers_.addCustomer(c);
  // The dialog was destroyed during the call, so no member may be used any more.
  if (!self) return;
  if (ok) {
    // The caller learns just that a customer was added; unlike the checkout dialog, no name is
    // handed back.
    saved_ = true;
    accept();
    return;
  }
  // The fields come back with what was typed, ready for another try.
  setBusy(false);
  error_->setText(translate(customers_.state().error.value_or(QStringLiteral("failed"))));
  error_->show();
}

// ---- CustomerNoteDialog ----

CustomerNoteDialog::CustomerNoteDialog(const std::optional<QString>& note, QWidget* parent) : QDialog(parent) {
  setWindowTitle(translate(QStringLiteral("customerNote")));
  auto* outer = new QVBoxLayout(this);
  auto* title = new QLabel(windowTitle(), this);
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
  outer->addWidget(title);
  text_ = new QPlainTextEdit(this);
  text_->setPlaceholderText(translate(QStringLiteral("writeCustomerNote")));
  text_->setPlainText(note.value_or(QString()));
  // About four lines of text plus 12 pixels: a line spacing of 16 gives 76.
  text_->setMaximumHeight(text_->fontMetrics().lineSpacing() * 4 + 12);
  outer->addWidget(text_);
  const auto [cancel, save] = buttonRow(outer, this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, &CustomerNoteDialog::save);
  setMinimumWidth(380);
  text_->setFocus();
}

void CustomerNoteDialog::save() {
  // An emptied note still sets a result, so the caller can tell clearing the note from cancelling.
  result_ = text_->toPlainText().trimmed();
  accept();
}

}  // namespace pos
