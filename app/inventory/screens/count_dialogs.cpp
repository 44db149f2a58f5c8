/*
 * Builds the two dialogs of counting: one takes a product's quantity, the other the scope, opening
 * flag and notes of a new count. Neither stores anything; each emits its result in a signal and
 * then accepts, so saving is left to the receiver. In both, input handlers change a member and
 * call refresh(), which derives the look of the controls and whether the confirming button is
 * enabled. The widgets refresh() touches must therefore exist before it first runs.
 */
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "data/checked_amount.h"
#include "inventory/screens/inventory_widgets.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

constexpr int kEntryWidth = 360;
constexpr int kNewCountWidth = 420;
constexpr int kTitleSize = 17;

// A two-choice control: the chosen one filled, the other outlined.
void markChoice(AppButton* on, AppButton* off) {
  const ColorScheme& c = activeTheme().scheme;
  // Both buttons are recoloured on every call, so the one chosen before loses its fill without
  // anyone remembering which it was.
  on->setBackground(c.primary);
  on->setTextColor(c.onPrimary);
  off->setBackground(Qt::transparent);
  off->setTextColor(c.primary);
}

// The dialogs sit on the theme's raised surface.
void raiseSurface(QDialog* d) {
  d->setAutoFillBackground(true);
  // The palette is copied, changed and set back, so only the window colour differs from what the
  // dialog had.
  QPalette p = d->palette();
  p.setColor(QPalette::Window, activeTheme().scheme.surfaceContainerHigh);
  d->setPalette(p);
}

}  // namespace

CountEntryDialog::CountEntryDialog(const QString& productName, std::optional<qint64> countedBefore, QWidget* parent)
    : QDialog(parent), before_(countedBefore) {
  setObjectName(QStringLiteral("countEntryDialog"));
  raiseSurface(this);
  setWindowTitle(productName);
  setFixedWidth(kEntryWidth);
  auto* v = new QVBoxLayout(this);
  auto* title = new ElidedLabel(productName, 2, kTitleSize, QFont::Bold, this);
  title->setObjectName(QStringLiteral("entryTitle"));
  v->addWidget(title);
  // Replace or add is asked only when there is an earlier count. Otherwise the two buttons are
  // never made, which is why setAdd() and trySave() check for that case.
  if (before_) {
    // The translated text carries a {n} mark, so each language can place the earlier quantity
    // where it belongs.
    auto* hint = new QLabel(
        translate(QStringLiteral("inventoryCountedBefore")).replace(QStringLiteral("{n}"), QString::number(*before_)),
        this);
    hint->setObjectName(QStringLiteral("countedBefore"));
    setTone(hint, QStringLiteral("muted"));
    v->addWidget(hint);
    auto* row = new QHBoxLayout;
    replaceChoice_ = new AppButton(translate(QStringLiteral("inventoryReplace")), this);
    addChoice_ = new AppButton(translate(QStringLiteral("inventoryAdd")), this);
    addChoice_->setObjectName(QStringLiteral("addChoice"));
    replaceChoice_->setObjectName(QStringLiteral("replaceChoice"));
    connect(replaceChoice_, &QAbstractButton::clicked, this, [this] { setAdd(false); });
    connect(addChoice_, &QAbstractButton::clicked, this, [this] { setAdd(true); });
    row->addWidget(replaceChoice_);
    row->addWidget(addChoice_);
    v->addLayout(row);
    // Replace is the starting choice. The quantity field and the save button do not exist yet at
    // this point, so setAdd() has to skip its refresh here.
    setAdd(false);
  }
  AppTextFieldOptions o;
  o.label = translate(QStringLiteral("quantity"));
  o.digitsOnly = true;
  o.autofocus = true;
  o.textDirection = Qt::LeftToRight;
  field_ = new AppTextField(o, this);
  field_->setObjectName(QStringLiteral("quantityField"));
  if (field_->lineEdit()) field_->lineEdit()->setAlignment(Qt::AlignCenter);
  v->addWidget(field_);
  auto* actions = new QHBoxLayout;
  auto* cancel = AppButton::outlined(translate(QStringLiteral("cancel")), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  save_ = new AppButton(translate(QStringLiteral("save")), this);
  save_->setObjectName(QStringLiteral("save"));
  // An empty field holds no quantity, so saving starts disabled and the first valid text enables
  // it through refresh().
  save_->setEnabled(false);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(save_, &QAbstractButton::clicked, this, &CountEntryDialog::trySave);
  // Connected only after save_ is made, because refresh() uses both the field and that button.
  connect(field_, &AppTextField::textChanged, this, &CountEntryDialog::refresh);
  // Submitting from the field takes the same path as the button, including its checks.
  connect(field_, &AppTextField::submitted, this, [this] { trySave(); });
  actions->addWidget(cancel);
  actions->addWidget(save_);
  v->addLayout(actions);
  if (field_->lineEdit()) field_->lineEdit()->setFocus();
}

// Switching the choice can change whether the typed quantity fits, since only adding sums it with
// the earlier count. That is why the field is checked again here and not just when its text
// changes.
void CountEntryDialog::setAdd(bool add) {
  add_ = add;
  if (addChoice_) add ? markChoice(addChoice_, replaceChoice_) : markChoice(replaceChoice_, addChoice_);
  if (save_) refresh();
}

// Zero is a valid quantity, for a product of which none was found. Empty text, a negative number
// or one past 64 bits gives none.
std::optional<qint64> CountEntryDialog::typedQuantity() const {
  bool ok = false;
  const qint64 q = field_->text().trimmed().toLongLong(&ok);
  if (!ok || q < 0) return std::nullopt;
  return q;
}

bool CountEntryDialog::tooLarge() const {
  const QString text = field_->text().trimmed();
  // An empty field is not shown as an error, though refresh() still keeps saving disabled for it.
  if (text.isEmpty()) return false;
  const auto q = typedQuantity();
  // More digits than 64 bits hold, or a sum with the earlier count past them.
  if (!q) return true;
  // With 5 counted before, typing 9223372036854775807 is accepted for replace but refused for add,
  // because the sum would overflow.
  return add_ && before_ && !checkedSum(*before_, *q);
}

void CountEntryDialog::refresh() {
  const bool large = tooLarge();
  if (large)
    field_->setError(translate(QStringLiteral("valueTooLarge")));
  else
    field_->clearError();
  // Both conditions are needed: an empty field is not too large but has no quantity, and an
  // overflowing sum has a quantity but is too large.
  save_->setEnabled(typedQuantity().has_value() && !large);
}

void CountEntryDialog::trySave() {
  const auto q = typedQuantity();
  // Checked again because submitting the field does not go through the button, so its disabled
  // state does not stop it. The refresh then shows the error, if there is one, and the dialog
  // stays open.
  if (!q || tooLarge()) return refresh();
  // The quantity is sent as typed, not added up: 3 on top of 5 goes out as add with 3. It is
  // emitted before accept(), so the receiver runs while the dialog is still open.
  emit entered(CountEntryResult{add_ && before_.has_value(), *q});
  accept();
}

CountEntryDialog* openCountEntryDialog(QWidget* parent, const QString& productName, std::optional<qint64> countedBefore,
                                       std::function<void(const CountEntryResult&)> onResult) {
  auto* d = new CountEntryDialog(productName, countedBefore, parent);
  // The dialog deletes itself when closed, so the returned pointer must not be used after that.
  d->setAttribute(Qt::WA_DeleteOnClose);
  // The callback is copied into the connection, as the dialog outlives this function. Cancelling
  // emits nothing, so onResult is not called then.
  QObject::connect(d, &CountEntryDialog::entered, d, [onResult](const CountEntryResult& r) {
    if (onResult) onResult(r);
  });
  // open() returns at once and does not wait for the user, so the answer arrives only through the
  // callback.
  d->open();
  return d;
}

NewInventoryCountDialog::NewInventoryCountDialog(const InventoryScreenEnv& env, QWidget* parent)
    : QDialog(parent), env_(env) {
  setObjectName(QStringLiteral("newCountDialog"));
  raiseSurface(this);
  setWindowTitle(translate(QStringLiteral("inventoryNew")));
  setFixedWidth(kNewCountWidth);
  auto* v = new QVBoxLayout(this);
  v->addWidget(new ElidedLabel(translate(QStringLiteral("inventoryNew")), 1, kTitleSize, QFont::Bold, this));
  auto* seg = new QHBoxLayout;
  all_ = new AppButton(translate(QStringLiteral("inventoryScopeAll")), this);
  categories_ = new AppButton(translate(QStringLiteral("inventoryScopeCategories")), this);
  all_->setObjectName(QStringLiteral("scopeAll"));
  categories_->setObjectName(QStringLiteral("scopeCategories"));
  connect(all_, &QAbstractButton::clicked, this, [this] { setScope(QStringLiteral("all")); });
  connect(categories_, &QAbstractButton::clicked, this, [this] { setScope(QStringLiteral("categories")); });
  seg->addWidget(all_);
  seg->addWidget(categories_);
  v->addLayout(seg);
  chips_ = new QWidget(this);
  auto* flow = new FlowLayout(chips_);
  // An empty list is loaded first and then read again below, so that categories filled in by that
  // call get their chips. Either function may be unset.
  if (env_.categories && env_.categories().isEmpty() && env_.loadCategories) env_.loadCategories();
  for (const auto& [id, name] : env_.categories ? env_.categories() : QList<QPair<qint64, QString>>()) {
    auto* chip = AppButton::outlined(name, chips_);
    chip->setObjectName(QStringLiteral("category_%1").arg(id));
    // The id is copied into the handler, since the loop variable is gone by the time a chip is
    // clicked.
    connect(chip, &QAbstractButton::clicked, this, [this, id = id] { toggleCategory(id); });
    flow->addWidget(chip);
    // Kept with its id so that refresh() can colour each chip by whether its category is selected.
    chipButtons_.append({id, chip});
  }
  v->addWidget(chips_);
  pickHint_ = new QLabel(translate(QStringLiteral("inventoryPickCategories")), this);
  setTone(pickHint_, QStringLiteral("muted"));
  v->addWidget(pickHint_);
  auto* opening = AppButton::outlined(translate(QStringLiteral("inventoryOpening")), this);
  opening->setObjectName(QStringLiteral("opening"));
  opening->setLeadingGlyph(icons::check);
  opening->setCheckable(true);
  // The button's own checked state is the source here: it sets opening_ and the colours together,
  // so refresh() has no part in it.
  connect(opening, &QAbstractButton::toggled, this, [this, opening](bool on) {
    opening_ = on;
    const ColorScheme& c = activeTheme().scheme;
    opening->setBackground(on ? c.primary : QColor(Qt::transparent));
    opening->setTextColor(on ? c.onPrimary : c.primary);
  });
  v->addWidget(opening);
  auto* openingHint = new QLabel(translate(QStringLiteral("inventoryOpeningHint")), this);
  openingHint->setWordWrap(true);
  setTone(openingHint, QStringLiteral("muted"));
  v->addWidget(openingHint);
  AppTextFieldOptions o;
  o.label = translate(QStringLiteral("notes"));
  o.minLines = 2;
  o.maxLines = 2;
  notes_ = new AppTextField(o, this);
  notes_->setObjectName(QStringLiteral("notes"));
  v->addWidget(notes_);
  auto* actions = new QHBoxLayout;
  auto* cancel = AppButton::outlined(translate(QStringLiteral("cancel")), this);
  start_ = new AppButton(translate(QStringLiteral("inventoryStart")), this);
  start_->setObjectName(QStringLiteral("start"));
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(start_, &QAbstractButton::clicked, this, [this] {
    emit chosen(choice());
    accept();
  });
  actions->addWidget(cancel);
  actions->addWidget(start_);
  v->addLayout(actions);
  // Comes last because it uses the chips, the hint and the start button, and gives them their
  // first state.
  refresh();
}

void NewInventoryCountDialog::setScope(const QString& scope) {
  scope_ = scope;
  refresh();
}

void NewInventoryCountDialog::toggleCategory(qint64 id) {
  // The list holds each category at most once, in the order they were picked, and a second click
  // takes it out again.
  if (selected_.contains(id)) {
    selected_.removeAll(id);
  } else {
    selected_ << id;
  }
  refresh();
}

NewCountChoice NewInventoryCountDialog::choice() const {
  NewCountChoice c;
  // Picked categories are passed on even if the scope was switched back to "all" afterwards, so
  // the receiver has to read them together with the scope.
  c.categoryIds = selected_;
  c.notes = notes_->text();
  c.opening = opening_;
  c.scope = scope_;
  return c;
}

void NewInventoryCountDialog::refresh() {
  const bool cats = scope_ == QLatin1String("categories");
  cats ? markChoice(categories_, all_) : markChoice(all_, categories_);
  chips_->setVisible(cats);
  pickHint_->setVisible(cats && selected_.isEmpty());
  const ColorScheme& c = activeTheme().scheme;
  for (const auto& [id, chip] : chipButtons_) {
    const bool on = selected_.contains(id);
    chip->setBackground(on ? c.primary : QColor(Qt::transparent));
    chip->setTextColor(on ? c.onPrimary : c.primary);
  }
  // Counting everything can start right away, while a count by category needs at least one picked,
  // as an empty selection would cover no product.
  start_->setEnabled(!cats || !selected_.isEmpty());
  // The chips shown or hidden: the dialog takes the height its rows need,
  // rather than the notes giving theirs up.
  if (isVisible()) adjustSize();
}

}  // namespace pos
