/*
 * Shows the categories with their add, edit and delete flows, followed by a fixed list of units.
 * The page keeps no category data of its own: the flows call the shared category list, whose
 * changed signal makes render rebuild the rows from its state. Each flow is a chain of callbacks
 * that starts with a dialog and ends with a message. Answers can arrive after the page is closed,
 * so the callbacks hold a QPointer and test it before they touch the page.
 */
#include "catalog/screens/catalog_settings_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "catalog/category_list_notifier.h"
#include "catalog/screens/catalog_texts.h"
#include "catalog/screens/category_dialogs.h"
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

// These are translation keys, not display texts; a key added here becomes a row on the page and
// needs its translation. The list is built on the first call and shared afterwards.
const QStringList& catalogUnitKeys() {
  static const QStringList keys = {QStringLiteral("piece"), QStringLiteral("kilogram"),   QStringLiteral("gram"),
                                   QStringLiteral("liter"), QStringLiteral("milliliter"), QStringLiteral("box"),
                                   QStringLiteral("bag")};
  return keys;
}

CatalogSettingsScreen::CatalogSettingsScreen(CatalogScreenEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("page"));
  // The default dialogs are set first, so the flows work as soon as the page exists. window() is
  // evaluated when a dialog opens and so gives the top-level window the page sits in by then. The
  // int code is ignored because d->result() already tells an answer from a dismissal.
  askName = [this](Answer<QString> answer) {
    auto* d = new CategoryNameDialog(window());
    openDialog(d, this, [d, answer](int) { answer(d->result()); });
  };
  askColor = [this](Answer<qint64> answer) {
    auto* d = new CategoryColorDialog(window());
    openDialog(d, this, [d, answer](int) { answer(d->result()); });
  };
  askEdit = [this](const Category& c, Answer<NewCategoryInput> answer) {
    auto* d = new EditCategoryDialog(c.name, c.color, window());
    openDialog(d, this, [d, answer](int) { answer(d->result()); });
  };
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(18, 12, 18, 12);
  page->setSpacing(12);
  pageTitleRow(
      page, translate("catalogSettings"),
      [this] {
        // An empty QVariant means the page closes without a result.
        if (env_.close) env_.close(QVariant());
      },
      this);
  auto* header = new QHBoxLayout;
  header->addWidget(makeLabel(translate("categorySettings"), FontSize::subtitle, QFont::Bold, QColor(), this));
  header->addStretch(1);
  auto* add = outlinedButton(translate("addCategory"), icons::add, ButtonSize::compact, this);
  add->setObjectName(QStringLiteral("addCategory"));
  connect(add, &QPushButton::clicked, this, &CatalogSettingsScreen::addFlow);
  header->addWidget(add);
  page->addLayout(header);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  list_ = new QWidget;
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(4);
  scroll->setWidget(list_);
  page->addWidget(scroll, 1);
  // Connected before the load below, so the changes that load reports are drawn. Qt drops the
  // connection when the page is destroyed, which matters because the list outlives it.
  if (env_.categoryList)
    connect(env_.categoryList, &CategoryListNotifier::changed, this, &CatalogSettingsScreen::render);
  render();
  // The first render shows what the list already holds; the load waits for the event loop so that
  // it doesn't run inside the constructor. With this as context, the timer does nothing if the
  // page is destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (env_.categoryList) env_.categoryList->load();
  });
}

// Rebuilds all rows from the list's current state instead of patching single ones, so it can be
// called at any time once rows_ exists.
void CatalogSettingsScreen::render() {
  // takeAt hands over the layout item but not its widget, so both are disposed of separately. The
  // widget goes through deleteLater because a replaced askEdit may answer at once, and render can
  // then run inside the click of a button in the very row being removed.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const ColorScheme& c = activeTheme().scheme;
  // While loading, the wait view stands alone: the return also skips the units.
  if (env_.categoryList && env_.categoryList->state().isLoading) {
    rows_->addWidget(pleaseWaitView(list_));
    return;
  }
  // A missing category list is treated as an empty one, so the page still shows its message and
  // the units.
  const QList<Category> categories = env_.categoryList ? env_.categoryList->state().categories : QList<Category>();
  if (categories.isEmpty()) {
    auto* none = roleLabel(translate("noCategories"), QStringLiteral("muted"), list_);
    none->setObjectName(QStringLiteral("noCategories"));
    rows_->addWidget(none);
  }
  for (const Category& cat : categories) {
    auto* row = new QFrame(list_);
    // The name lets a row be found by category: id 7 gives "category-7", and an unset id gives
    // "category-0".
    row->setObjectName(QStringLiteral("category-%1").arg(cat.id.value_or(0)));
    row->setProperty("role", QStringLiteral("card"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 6, 6, 6);
    h->addWidget(iconLabel(icons::category, 22, argbColor(cat.color), row));
    h->addWidget(makeLabel(cat.name, FontSize::body, QFont::Bold, QColor(), row), 1);
    auto* edit =
        iconButton(icons::edit, translate("edit"), activeTheme().scheme.primary, 20, row, IconButtonShape::round);
    edit->setObjectName(QStringLiteral("edit"));
    auto* del = iconButton(icons::deleteIcon, translate("delete"), activeTheme().scheme.primary, 20, row,
                           IconButtonShape::round);
    del->setObjectName(QStringLiteral("delete"));
    // cat is captured by value: the loop's reference and the local list are gone by the time the
    // button is clicked.
    connect(edit, &QPushButton::clicked, this, [this, cat] { editFlow(cat); });
    connect(del, &QPushButton::clicked, this, [this, cat] { deleteFlow(cat); });
    h->addWidget(edit);
    h->addWidget(del);
    rows_->addWidget(row);
  }
  rows_->addSpacing(14);
  rows_->addWidget(makeLabel(translate("units"), FontSize::subtitle, QFont::Bold, QColor(), list_));
  for (const QString& key : catalogUnitKeys()) {
    auto* row = new QWidget(list_);
    row->setObjectName(QStringLiteral("unit"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 4, 12, 4);
    h->addWidget(iconLabel(icons::ruler, 20, c.onSurfaceVariant, row));
    auto* name = roleLabel(translate(key), {}, row);
    name->setObjectName(QStringLiteral("unitName"));
    h->addWidget(name, 1);
    rows_->addWidget(row);
  }
  // Takes up the spare height, so a short list stays at the top.
  rows_->addStretch(1);
}

// Reads the labels instead of translating the keys again, so it reports the text the widgets
// really carry.
QStringList CatalogSettingsScreen::unitTexts() const {
  QStringList out;
  for (QLabel* l : list_->findChildren<QLabel*>(QStringLiteral("unitName"))) out << l->text();
  return out;
}

// Asks for the name, then the colour, then creates the category. A dismissed or empty name ends
// the flow.
void CatalogSettingsScreen::addFlow() {
  if (!askName) return;
  QPointer<CatalogSettingsScreen> self(this);
  askName([self](const std::optional<QString>& name) {
    if (!self || !name || name->isEmpty()) return;
    if (!self->askColor) {
      self->addCategory(*name, std::nullopt);
      return;
    }
    // Dismissing the colour question doesn't cancel: chosen is then none and the category is
    // created with the default colour.
    self->askColor([self, name = *name](const std::optional<qint64>& chosen) {
      if (self) self->addCategory(name, chosen);
    });
  });
}

void CatalogSettingsScreen::addCategory(const QString& name, const std::optional<qint64>& chosen) {
  // createCategory reports changes to listeners, and one of them might close the page; the pointer
  // is therefore tested before env_ is used again.
  QPointer<CatalogSettingsScreen> self(this);
  // With nobody signed in there is no creator to record, so nothing is created and no message
  // appears.
  const std::optional<QString> owner = env_.ownerId();
  if (!owner || !env_.categoryList) return;
  Category category;
  category.createdById = *owner;
  category.name = name;
  // The argument of value_or is evaluated even when a colour was chosen, so categoryColorChoices()
  // must never be empty.
  category.color = chosen.value_or(categoryColorChoices().first());
  const bool ok = env_.categoryList->createCategory(category);
  if (!self || !env_.info) return;
  // On failure the list's own error text is preferred; the general message stands in when it has
  // none.
  env_.info(ok ? translate("categoryCreated")
               : env_.categoryList->state().error.value_or(translate("failedToCreateCategory")));
}

// Passes the category as it was when its row was drawn, and the answer works on that same copy.
void CatalogSettingsScreen::editFlow(const Category& category) {
  if (!askEdit) return;
  QPointer<CatalogSettingsScreen> self(this);
  askEdit(category, [self, category](const std::optional<NewCategoryInput>& input) {
    if (self && input) self->updateCategory(category, *input);
  });
}

void CatalogSettingsScreen::updateCategory(const Category& category, const NewCategoryInput& input) {
  if (!env_.categoryList) return;
  QPointer<CatalogSettingsScreen> self(this);
  // Starts from a full copy so that the id, creator and other fields are kept; name and colour
  // alone are replaced.
  Category changed = category;
  changed.name = input.name;
  changed.color = input.color;
  const bool ok = env_.categoryList->updateCategory(changed);
  if (!self || !env_.info) return;
  env_.info(ok ? translate("categoryUpdated")
               : env_.categoryList->state().error.value_or(translate("failedToUpdateCategory")));
}

void CatalogSettingsScreen::deleteFlow(const Category& category) {
  // A category without an id can't be named to deleteCategory, so the flow ends before asking.
  if (!category.id || !env_.categoryList) return;
  QPointer<CatalogSettingsScreen> self(this);
  // Filled by position: title, message, cancel label, confirm label, and true for destructive,
  // which gives the confirm button its warning colours.
  ConfirmRequest ask{translate("confirmDelete"), translate("confirmDeleteCategory"), translate("cancel"),
                     translate("delete"), true};
  if (!env_.confirm) return;
  // Keeps just the id, which is all the deletion needs. The page and the list are tested again
  // because the answer comes later, and the page once more after the deletion, since that too may
  // lead to its closing.
  env_.confirm(ask, [self, id = *category.id](bool yes) {
    if (!yes || !self || !self->env_.categoryList) return;
    const bool ok = self->env_.categoryList->deleteCategory(id);
    if (!self || !self->env_.info) return;
    self->env_.info(ok ? translate("categoryDeleted")
                       : self->env_.categoryList->state().error.value_or(translate("failedToDeleteCategory")));
  });
}

}  // namespace pos
