/*
 * Builds the small modal dialogs from shared pieces: dialogFrame gives the window and its main
 * column, swatchGrid the colour buttons and actionsRow the button line. A confirming action stores
 * its value in result_ and then calls accept(); cancelling goes through reject() and leaves
 * result_ empty, so an empty result means nothing was chosen. askAddCategory and askBarcodeScan
 * wrap two of the dialogs and pass result() to a callback once the dialog has finished.
 */
#include "catalog/screens/category_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/screens/product_stock_badge.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// Installs the layout on the dialog itself, so it runs once per dialog and before other content;
// callers append below the heading through the returned column.
QVBoxLayout* dialogFrame(QDialog* d, const QString& title) {
  d->setWindowTitle(title);
  d->setModal(true);
  d->setMinimumWidth(360);
  d->setMaximumWidth(512);
  auto* v = new QVBoxLayout(d);
  v->setContentsMargins(20, 18, 20, 18);
  v->setSpacing(12);
  auto* heading = makeLabel(title, FontSize::titleSmall, QFont::Bold, QColor(), d);
  heading->setAlignment(Qt::AlignCenter);
  v->addWidget(heading);
  return v;
}

// Appends each swatch to out in palette order so the caller can connect it; the grid owns the
// swatches and out only points at them. With markChosen false no swatch is marked, whatever chosen
// holds.
QWidget* swatchGrid(QDialog* d, QList<ColorSwatch*>& out, qint64 chosen, bool markChosen) {
  auto* grid = new QWidget(d);
  auto* g = new QGridLayout(grid);
  g->setContentsMargins(0, 0, 0, 0);
  g->setSpacing(6);
  int i = 0;
  for (qint64 c : categoryColorChoices()) {
    auto* s = new ColorSwatch(c, grid);
    s->setChosen(markChosen && c == chosen);
    // Six to a row: index 7 lands in row 1, column 1, and the 17 colours take three rows, the last
    // holding five.
    g->addWidget(s, i / 6, i % 6);
    out << s;
    ++i;
  }
  return grid;
}

QHBoxLayout* actionsRow(QVBoxLayout* v) {
  auto* h = new QHBoxLayout;
  h->setSpacing(9);
  v->addLayout(h);
  return h;
}

}  // namespace

// The list is built on first use and the reference stays valid afterwards. The values need qint64
// because with the alpha byte FF they exceed the largest signed 32-bit number.
const QList<qint64>& categoryColorChoices() {
  static const QList<qint64> colors = {0xFF607D8B, 0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5,
                                       0xFF2196F3, 0xFF03A9F4, 0xFF00BCD4, 0xFF009688, 0xFF4CAF50, 0xFF8BC34A,
                                       0xFFCDDC39, 0xFFFFC107, 0xFFFF9800, 0xFFFF5722, 0xFF795548};
  return colors;
}

// color_ starts as the first palette entry, so saving works without a tap on a swatch. It is set
// before swatchGrid reads it to mark that entry.
AddCategoryDialog::AddCategoryDialog(QWidget* parent) : QDialog(parent), color_(categoryColorChoices().first()) {
  auto* v = dialogFrame(this, translate("addCategory"));
  v->addWidget(makeLabel(translate("categoryName"), FontSize::small, QFont::Bold, QColor(), this));
  name_ = new QLineEdit(this);
  name_->setPlaceholderText(translate("categoryNameHint"));
  name_->setMinimumHeight(36);
  v->addWidget(name_);
  error_ = roleLabel({}, QStringLiteral("error"), this);
  error_->hide();
  v->addWidget(error_);
  v->addWidget(makeLabel(translate("selectCategoryColor"), FontSize::small, QFont::Bold, QColor(), this));
  v->addWidget(swatchGrid(this, swatches_, color_, true));
  auto* h = actionsRow(v);
  cancel_ = outlinedButton(translate("cancel"), 0, ButtonSize::compact, this);
  save_ = filledButton(translate("save"), 0, ButtonSize::compact, this);
  h->addWidget(cancel_, 1);
  h->addWidget(save_, 1);
  for (ColorSwatch* s : swatches_) connect(s, &QPushButton::clicked, this, [this, s] { select(s->argb()); });
  // textEdited fires for the user's typing only, not for setText, so the error goes away with the
  // first correction.
  connect(name_, &QLineEdit::textEdited, this, [this] { error_->hide(); });
  connect(name_, &QLineEdit::returnPressed, this, &AddCategoryDialog::trySave);
  connect(save_, &QPushButton::clicked, this, &AddCategoryDialog::trySave);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  name_->setFocus();
}

// Compares by colour rather than by pointer, which marks a single swatch because the palette holds
// no colour twice.
void AddCategoryDialog::select(qint64 color) {
  color_ = color;
  for (ColorSwatch* s : swatches_) s->setChosen(s->argb() == color);
}

// A name of blanks only keeps the dialog open with the error shown and result_ still empty.
void AddCategoryDialog::trySave() {
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) {
    error_->setText(translate("categoryNameRequired"));
    error_->show();
    return;
  }
  // Stored before accept(), because closing is what makes the waiting callback read result_.
  result_ = NewCategoryInput{name, color_};
  accept();
}

// A colour outside the palette marks no swatch, yet color_ keeps it, so saving without a tap
// returns it unchanged.
EditCategoryDialog::EditCategoryDialog(const QString& name, qint64 color, QWidget* parent)
    : QDialog(parent), color_(color) {
  auto* v = dialogFrame(this, translate("editCategory"));
  v->addWidget(makeLabel(translate("categoryName"), FontSize::small, QFont::Bold, QColor(), this));
  name_ = new QLineEdit(name, this);
  name_->setMinimumHeight(36);
  v->addWidget(name_);
  v->addWidget(swatchGrid(this, swatches_, color_, true));
  auto* h = actionsRow(v);
  auto* cancel = outlinedButton(translate("cancel"), 0, ButtonSize::compact, this);
  save_ = filledButton(translate("save"), 0, ButtonSize::compact, this);
  h->addWidget(cancel, 1);
  h->addWidget(save_, 1);
  for (ColorSwatch* s : swatches_) {
    connect(s, &QPushButton::clicked, this, [this, s] {
      color_ = s->argb();
      for (ColorSwatch* o : swatches_) o->setChosen(o == s);
    });
  }
  auto save = [this] {
    const QString n = name_->text().trimmed();
    if (n.isEmpty()) return;
    result_ = NewCategoryInput{n, color_};
    accept();
  };
  connect(save_, &QPushButton::clicked, this, save);
  connect(name_, &QLineEdit::returnPressed, this, save);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  name_->setFocus();
}

CategoryNameDialog::CategoryNameDialog(QWidget* parent) : QDialog(parent) {
  auto* v = dialogFrame(this, translate("addCategory"));
  v->addWidget(makeLabel(translate("categoryName"), FontSize::small, QFont::Bold, QColor(), this));
  name_ = new QLineEdit(this);
  name_->setPlaceholderText(translate("categoryNameHint"));
  name_->setMinimumHeight(36);
  v->addWidget(name_);
  auto* h = actionsRow(v);
  auto* cancel = outlinedButton(translate("cancel"), 0, ButtonSize::compact, this);
  save_ = filledButton(translate("save"), 0, ButtonSize::compact, this);
  h->addWidget(cancel, 1);
  h->addWidget(save_, 1);
  // Blank text is accepted here: result_ then holds an empty string, which differs from the empty
  // optional that cancel leaves.
  auto save = [this] {
    result_ = name_->text().trimmed();
    accept();
  };
  connect(save_, &QPushButton::clicked, this, save);
  connect(name_, &QLineEdit::returnPressed, this, save);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  name_->setFocus();
}

CategoryColorDialog::CategoryColorDialog(QWidget* parent) : QDialog(parent) {
  auto* v = dialogFrame(this, translate("selectCategoryColor"));
  // The 0 only fills the parameter; nothing is marked, since a tap both chooses and closes.
  v->addWidget(swatchGrid(this, swatches_, 0, false));
  for (ColorSwatch* s : swatches_) {
    connect(s, &QPushButton::clicked, this, [this, s] {
      result_ = s->argb();
      accept();
    });
  }
}

BarcodeEntryDialog::BarcodeEntryDialog(QWidget* parent) : QDialog(parent) {
  auto* v = dialogFrame(this, translate("scanBarcode"));
  field_ = new QLineEdit(this);
  field_->setMinimumHeight(40);
  field_->addAction(appIcon(icons::qrScanner, activeTheme().scheme.primary, 20), QLineEdit::LeadingPosition);
  v->addWidget(field_);
  auto* h = actionsRow(v);
  auto* cancel = outlinedButton(translate("cancel"), 0, ButtonSize::compact, this);
  confirm_ = filledButton(translate("confirm"), 0, ButtonSize::compact, this);
  h->addWidget(cancel, 1);
  h->addWidget(confirm_, 1);
  auto done = [this] {
    result_ = field_->text().trimmed();
    accept();
  };
  connect(confirm_, &QPushButton::clicked, this, done);
  connect(field_, &QLineEdit::returnPressed, this, done);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // With the focus here from the start, typed or scanned characters land in the field, and an
  // Enter after them confirms.
  field_->setFocus();
}

void askAddCategory(QWidget* parent, std::function<void(std::optional<NewCategoryInput>)> answer) {
  auto* d = new AddCategoryDialog(parent);
  // d keeps its concrete type so that result() is the dialog's optional, which hides QDialog's int
  // of the same name. The int handed to the callback can be ignored, as an empty optional already
  // stands for cancelled.
  openDialog(d, d, [d, answer = std::move(answer)](int) {
    if (answer) answer(d->result());
  });
}

void askBarcodeScan(QWidget* parent, std::function<void(std::optional<QString>)> answer) {
  auto* d = new BarcodeEntryDialog(parent);
  openDialog(d, d, [d, answer = std::move(answer)](int) {
    if (answer) answer(d->result());
  });
}

}  // namespace pos
