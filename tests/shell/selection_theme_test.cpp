// List/detail selection and the theme holder.

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "data/platform/preferences_store.h"
#include "shell/selection/selection_notifier.h"
#include "shell/theme/app_theme.h"

namespace pos {
namespace {

// Checks a selection that identifies items by key, the detail pane that shows it, and the theme
// holder. In the selection, a preview counts as current only while nothing is selected, and a
// selection replaces it. The pane feeds back into the same notifier: Escape drops a selection, the
// pointer leaving drops a preview. The theme is read from the preferences on construction and
// written back on a change, with the application's style sheet and palette following it.
struct Item {
  qint64 id;
  QString name;
};

using Selection = SelectionNotifier<Item, qint64>;

TEST(SelectionNotifier, SelectionPreviewAndKeys) {
  // Only the id is the key, so items with other names, or none, still match below.
  Selection s([](const Item& i) { return i.id; });
  int changes = 0;
  QObject::connect(&s, &SelectionSignals::changed, [&] { ++changes; });

  s.preview({1, "a"});
  s.preview({1, "a again"});  // same key: nothing
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(s.currentSelection(), 1);
  EXPECT_FALSE(s.isSelected({1, ""}));  // a preview is no selection
  s.clearPreview();
  EXPECT_EQ(s.currentSelection(), std::nullopt);

  s.preview({2, "b"});
  s.select({3, "c"});
  EXPECT_FALSE(s.previewed());
  s.preview({4, "d"});  // ignored while selected
  EXPECT_EQ(s.currentSelection(), 3);
  const int before = changes;
  s.select({3, "c"});  // already selected, no preview: nothing
  EXPECT_EQ(changes, before);

  // After a reload with fresh objects the selection is found by key.
  const QVector<Item> reloaded{{2, "b2"}, {3, "c2"}};
  EXPECT_EQ(s.findSelectedIn(reloaded)->name, "c2");
  // Toggling the selected key clears it, though the name differs; toggling with nothing selected,
  // as with 2 below, selects.
  s.toggle({3, "c2"});
  EXPECT_FALSE(s.selected());
  EXPECT_EQ(s.findSelectedIn(reloaded), std::nullopt);
  s.toggle({2, "b"});
  EXPECT_TRUE(s.isSelected({2, ""}));
  s.clear();
  EXPECT_FALSE(s.selected());
  const int cleared = changes;
  s.clear();
  EXPECT_EQ(changes, cleared);
}

TEST(SplitDetailPane, EscapeClearsASelectionButNotAPreview) {
  Selection s([](const Item& i) { return i.id; });
  QWidget window;
  // The pane is a child of window, which is declared after s and so destroyed first; the notifier
  // outlives the pane that points to it.
  auto* pane = new SplitDetailPane(new QLabel("detail"), &s, &window);
  pane->resize(200, 100);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  s.preview({1, "a"});
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_EQ(s.currentSelection(), 1);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(pane, &leave);
  EXPECT_EQ(s.currentSelection(), std::nullopt);
  s.select({5, "e"});
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(s.selected());
}

TEST(ThemeNotifier, DarkUnlessExactlyLight) {
  struct Case {
    std::optional<QString> stored;
    bool light;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{QString("light"), true}, Case{QString("Light"), false},
                        Case{QString("dark"), false}}) {
    InMemoryPreferences prefs;
    // The first case leaves the key unset, so it tests the default and not a stored value.
    if (c.stored) prefs.setString("selected_brightness", *c.stored);
    ThemeNotifier theme(prefs);
    EXPECT_EQ(theme.isLight(), c.light) << c.stored.value_or("none").toStdString();
  }
  InMemoryPreferences prefs;
  ThemeNotifier theme(prefs);
  EXPECT_EQ(theme.theme().scheme.primary, QColor("#FFC107"));
  EXPECT_EQ(theme.theme().pageBackground, QColor("#0A1330"));
  EXPECT_EQ(qApp->styleSheet(), theme.theme().styleSheet);
  ASSERT_TRUE(theme.setBrightness(true).isSuccess());
  EXPECT_EQ(prefs.getString("selected_brightness"), std::optional<QString>("light"));
  EXPECT_EQ(theme.theme().scheme.primary, QColor("#2563EB"));
  EXPECT_EQ(theme.theme().scheme.tertiary, QColor("#14B8A6"));
  EXPECT_EQ(qApp->palette().color(QPalette::Window), theme.theme().pageBackground);
  // A failed write must leave the theme as it was: the switch to dark reports failure and
  // isLight() stays true.
  prefs.setFailWrites(true);
  EXPECT_TRUE(theme.setBrightness(false).isFailure());
  EXPECT_TRUE(theme.isLight());
  EXPECT_TRUE(AppTheme::bodyFamilies().contains("Noto Naskh Arabic"));
}

}  // namespace
}  // namespace pos
