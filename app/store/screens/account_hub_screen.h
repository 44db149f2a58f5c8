#pragma once
// The settings hub on "/account": the account header, the quick tiles to the
// main settings pages, the further settings and the appearance and language
// rows, and the sign-out button. It shows only pages that exist and that the
// signed-in user may open; it holds no state of its own.

#include <QWidget>
#include <functional>

#include "users/screens/account_widgets.h"

class QBoxLayout;
class QGridLayout;

namespace pos {

class AppRouter;
class SessionController;
class ThemeNotifier;
class LanguageNotifier;

struct AccountHubEnv {
  SessionController* session = nullptr;
  AppRouter* router = nullptr;
  ThemeNotifier* theme = nullptr;        // null: no dark mode row
  LanguageNotifier* language = nullptr;  // null: no language row
  AccountHeaderInputs header;
  std::function<bool()> cloudSyncing;
  // Whether a page is registered for the route (a tile to a missing page is
  // left out).
  std::function<bool(const QString& route)> pageExists;
  // The update card at the top (bottom margin 18); empty: none.
  std::function<QWidget*(QWidget* parent)> updateCard;
  // The Price changes dialog (the sellers' price switches); empty: no row.
  std::function<void()> openSellerPrices;
};

class AccountHubScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideFrom = 760;
  explicit AccountHubScreen(AccountHubEnv env, QWidget* parent = nullptr);
  // The object names of the quick tiles and section rows, in order.
  QStringList quickTiles() const;
  QStringList moreRows() const;
  int columns() const { return columns_; }
  bool sectionsSideBySide() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout(int width);
  // Each widget is made in the widget it stays in: one moved after it was
  // measured is styled again, all of its children.
  QWidget* quickTile(const QString& name, char16_t glyph, const QString& titleKey, const QString& hintKey,
                     const QString& route, bool onTop, QWidget* parent);
  // The controls at a row's end, made in the row (the language buttons, the
  // dark mode switch); empty: none.
  using Trailing = std::function<QList<QWidget*>(QWidget* row)>;
  QWidget* hubRow(const QString& name, char16_t glyph, const QString& title, const QString& subtitle,
                  const Trailing& trailing, std::function<void()> action, QWidget* parent);
  // A titled card in parent; its rows are made in the card and added with addSectionRow().
  QFrame* section(const QString& titleKey, QWidget* parent);
  static void addSectionRow(QFrame* card, QWidget* row);
  AccountHubEnv env_;
  QWidget* column_ = nullptr;
  QGridLayout* tiles_ = nullptr;
  QList<QWidget*> tileWidgets_;
  QStringList moreRows_;
  QBoxLayout* sections_ = nullptr;
  int columns_ = 0;
};

}  // namespace pos
