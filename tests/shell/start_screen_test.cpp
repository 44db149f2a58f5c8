// The start screen: layout by width, the stores of this device with their
// namesakes told apart, the mode actions, the removed-store notice and the
// language switch.

#include "home_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include "shell/i18n/translate.h"
#include "shell/screens/auth_frame.h"
#include "shell/screens/language_switch.h"
#include "shell/widgets/app_button.h"

namespace pos {
namespace {

// Feeds the start screen through startServices_: the callbacks record into opened_ and
// standalone_, so a test clicks a widget and then reads what was asked for. The tests fill
// startServices_ before they call showStart.
class StartScreenTest : public test::HomeFixture {
 protected:
  // The lambdas hold copies of both lists, so callers may pass temporaries. openStore and
  // startStandalone capture this and write into the fixture's members.
  void useStores(QList<StartStoreEntry> stores, QStringList linked = {}) {
    StartScreenServices s;
    s.listLocalStores = [stores] { return Result<QList<StartStoreEntry>>(Success<QList<StartStoreEntry>>(stores)); };
    s.isLinked = [linked](const QString& id) { return linked.contains(id); };
    s.openStore = [this](const QString& id) { opened_ << id; };
    s.startStandalone = [this] { ++standalone_; };
    startServices_ = s;
  }
  // Signs the session out and lets the event loop settle, then asks for the page. Only the width
  // varies between tests, because the layout depends on it.
  StartScreen* showStart(int width) {
    start(width, 900);
    scope_->session().setState(SessionState::signedOut());
    settle();
    return page<StartScreen>();
  }
  // Link and cloud choices are OptionTiles too on a narrow screen, so the storeId property is what
  // marks a store's tile. isVisible is also false when a parent is hidden.
  QList<OptionTile*> storeTiles(StartScreen* screen) const {
    QList<OptionTile*> out;
    for (OptionTile* t : screen->findChildren<OptionTile*>()) {
      if (t->property("storeId").isValid() && t->isVisible()) out << t;
    }
    return out;
  }
  QStringList opened_;
  int standalone_ = 0;
};

// 859 and 860 sit on both sides of the layout limit: 859 must still give the column and 860 must
// already give the row.
TEST_F(StartScreenTest, ModeCardsSideBySideFrom860) {
  useStores({});
  StartScreen* screen = showStart(859);
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->isWide());
  ASSERT_TRUE(screen->content()->findChild<QWidget*>("modeCardColumn"));
  EXPECT_FALSE(screen->content()->findChild<QWidget*>("modeCardRow"));
  // The narrow layout offers the same three modes in another shape: one full card plus two tiles,
  // against three cards in the row.
  EXPECT_EQ(screen->content()->findChildren<ModeCard*>().size(), 1);
  EXPECT_EQ(screen->content()->findChildren<OptionTile*>().size(), 2);  // link and cloud

  // The screen object survives the resize, so its pointer stays in use, but the cards are looked
  // up again because the layout has changed.
  resizeWindow(860, 900);
  EXPECT_TRUE(screen->isWide());
  QWidget* row = screen->content()->findChild<QWidget*>("modeCardRow");
  ASSERT_TRUE(row);
  const QList<ModeCard*> cards = row->findChildren<ModeCard*>();
  ASSERT_EQ(cards.size(), 3);
  // Equal widths and heights, side by side.
  EXPECT_EQ(cards[0]->height(), cards[1]->height());
  EXPECT_EQ(cards[1]->height(), cards[2]->height());
  // One pixel of difference is allowed because a width may not divide by three: 800 would give
  // 267, 267 and 266.
  EXPECT_LE(qAbs(cards[0]->width() - cards[2]->width()), 1);
  EXPECT_EQ(cards[0]->y(), cards[2]->y());
  // No stores: no section, and the standalone card starts a store.
  EXPECT_FALSE(screen->content()->findChild<QWidget*>("localStoreList"));
  EXPECT_EQ(cards[0]->actionButton()->label(), "Start in standalone mode");
  QTest::mouseClick(cards[0]->actionButton(), Qt::LeftButton);
  EXPECT_EQ(standalone_, 1);
  // The third card navigates instead of calling a service, so the router's location is what shows
  // that the click worked.
  QTest::mouseClick(cards[2]->actionButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(router_->currentLocation(), "/sign-in");
}

TEST_F(StartScreenTest, StoresSharingANameShowTheirModeLabels) {
  // s1 and s2 count as namesakes although they differ in case, inner spaces and a trailing space.
  // s3 is unique, s4 has no name at all, and only s2 is linked.
  useStores({{"s1", QStringLiteral("My Shop")},
             {"s2", QStringLiteral("my  shop ")},
             {"s3", QStringLiteral("Nour")},
             {"s4", std::nullopt}},
            {"s2"});
  StartScreen* screen = showStart(1000);
  const QList<OptionTile*> tiles = storeTiles(screen);
  ASSERT_EQ(tiles.size(), 4);
  EXPECT_EQ(tiles[0]->subtitle(), "Standalone mode • Return to this store and sign in");
  EXPECT_EQ(tiles[1]->subtitle(), "Linked to a computer • Return to this store and sign in");
  // A name that no other store shares gets no mode label in front of its subtitle.
  EXPECT_EQ(tiles[2]->subtitle(), "Return to this store and sign in");
  EXPECT_EQ(tiles[3]->title(), "Store without a name");
  // With stores present the standalone card changes its label; with an empty list it reads "Start
  // in standalone mode".
  EXPECT_EQ(screen->content()->findChildren<ModeCard*>().first()->actionButton()->label(), "Create a new store");
  // The tile must hand over the store's id, not its name, so the click on the third tile records
  // "s3".
  QTest::mouseClick(tiles[2], Qt::LeftButton);
  EXPECT_EQ(opened_, QStringList{"s3"});
}

TEST_F(StartScreenTest, FailingStoreListShowsNoSection) {
  StartScreenServices s;
  // Only the list callback is set. A failed list has to look like an empty one: no store section,
  // while the three mode cards of a 1000 wide screen remain usable.
  s.listLocalStores = [] { return Result<QList<StartStoreEntry>>::failure(QStringLiteral("disk")); };
  startServices_ = s;
  StartScreen* screen = showStart(1000);
  EXPECT_FALSE(screen->content()->findChild<QWidget*>("localStoreList"));
  EXPECT_EQ(screen->content()->findChildren<ModeCard*>().size(), 3);
}

TEST_F(StartScreenTest, RemovedStoreNoticeShowsOnceUntilClosed) {
  useStores({});
  // The notice is driven by this stored key, whose value is the name shown between the quotation
  // marks. It is written before the screen is built.
  prefs_->setString("lan.client.deletedNotice", "Nour");
  StartScreen* screen = showStart(1000);
  auto* text = screen->findChild<QLabel*>("removedNoticeText");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->text().contains(QStringLiteral("«Nour»")));
  // Closing has two effects, checked apart: the key leaves the preferences, and the label leaves
  // the page that is still open.
  QTest::mouseClick(screen->findChild<QAbstractButton*>("removedNoticeClose"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(prefs_->contains("lan.client.deletedNotice"));
  EXPECT_FALSE(screen->content()->findChild<QLabel*>("removedNoticeText"));
}

TEST_F(StartScreenTest, LanguageSwitchChangesTextsAndDirectionAtOnce) {
  useStores({});
  StartScreen* screen = showStart(1000);
  EXPECT_EQ(screen->findChild<QLabel*>("startTitle")->text(), "Welcome to your POS");
  LanguageSwitch* sw = screen->scaffold()->languageSwitch();
  ASSERT_TRUE(sw);
  EXPECT_FALSE(sw->isCompact());
  // The switch sits 9 from the right edge, 4 from the top.
  EXPECT_EQ(sw->geometry().right(), screen->width() - 9 - 1);
  EXPECT_EQ(sw->y(), 4);

  QTest::mouseClick(sw->pillButton(), Qt::LeftButton);
  QMenu* menu = sw->menu();
  ASSERT_TRUE(menu);
  // The entry is found by the language code in its data, so the test does not depend on the text
  // the menu shows.
  QAction* arabic = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->data().toString() == "ar") arabic = a;
  }
  ASSERT_TRUE(arabic);
  arabic->trigger();
  settle();
  // Changing the language can replace the page, so it is fetched again here and the earlier
  // pointer is not used after this point.
  StartScreen* rebuilt = page<StartScreen>();
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(rebuilt->layoutDirection(), Qt::RightToLeft);
  // The expected text is translated with an explicit locale, so it does not depend on the
  // interface language in force.
  EXPECT_EQ(rebuilt->findChild<QLabel*>("startTitle")->text(), translate(QLocale("ar_DZ"), "startTitle"));
  EXPECT_EQ(prefs_->getString("selected_language"), std::optional<QString>("ar"));

  // The same language again writes nothing.
  prefs_->setFailWrites(true);
  // Writes are set to fail at this moment, so a true result shows that select did not need one.
  // Writing works again before French is chosen, since that choice has to be stored.
  EXPECT_TRUE(rebuilt->scaffold()->languageSwitch()->select("ar"));
  prefs_->setFailWrites(false);
  ASSERT_TRUE(rebuilt->scaffold()->languageSwitch()->select("fr"));
  settle();
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(page<StartScreen>()->findChild<QLabel*>("startTitle")->text(), "Bienvenue dans votre caisse");
}

TEST_F(StartScreenTest, NarrowSwitchIsARoundButtonWithASheet) {
  useStores({});
  StartScreen* screen = showStart(699);
  LanguageSwitch* sw = screen->scaffold()->languageSwitch();
  // At 699 the switch takes its compact form, while at 1000 it shows the pill.
  ASSERT_TRUE(sw->isCompact());
  EXPECT_EQ(sw->compactButton()->label(), "EN");
  QTest::mouseClick(sw->compactButton(), Qt::LeftButton);
  settle();
  LanguageSheet* sheet = sw->sheet();
  ASSERT_TRUE(sheet);
  sheet->choose("ar");
  settle();
  // The switch is read from the current page, because sw belongs to the page shown before the
  // language changed.
  LanguageSwitch* after = page<StartScreen>()->scaffold()->languageSwitch();
  EXPECT_EQ(after->compactButton()->label(), QStringLiteral("ع"));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  // The layout direction belongs to the whole application, so English is restored for the tests
  // that run after this one in the same process.
  LanguageSwitch::select(scope_->language(), "en");
}

TEST_F(StartScreenTest, LanguageMenuOpensInsideTheWindowInBothDirections) {
  useStores({});
  for (const char* code : {"en", "ar"}) {
    StartScreen* screen = showStart(1000);
    ASSERT_TRUE(LanguageSwitch::select(scope_->language(), QString::fromLatin1(code)));
    settle();
    // showStart returned the page from before the language was selected; the page in force now is
    // the one to measure.
    screen = page<StartScreen>();
    LanguageSwitch* sw = screen->scaffold()->languageSwitch();
    ASSERT_TRUE(sw && !sw->isCompact());
    QTest::mouseClick(sw->pillButton(), Qt::LeftButton);
    QMenu* menu = sw->menu();
    ASSERT_TRUE(menu) << code;
    // A popup's geometry is only dependable once the window system has shown it, so the test waits
    // before measuring.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // The menu is a window of its own with a geometry in global coordinates, so the main window's
    // rectangle is converted to the same system before the two are compared.
    const QRect win(screen->window()->mapToGlobal(QPoint(0, 0)), screen->window()->size());
    EXPECT_TRUE(win.contains(menu->geometry()))
        << code << " menu " << menu->geometry().x() << "," << menu->geometry().width() << " window " << win.x() << ","
        << win.width();
    // Right under the pill.
    const QPoint pillBottom = sw->pillButton()->mapToGlobal(QPoint(0, sw->pillButton()->height()));
    EXPECT_GE(menu->geometry().top(), pillBottom.y()) << code;
    // Its rows (name and tick) run in the interface's direction.
    const Qt::LayoutDirection expected = QByteArray(code) == "ar" ? Qt::RightToLeft : Qt::LeftToRight;
    const QList<QAbstractButton*> rows = menu->findChildren<QAbstractButton*>();
    ASSERT_FALSE(rows.isEmpty()) << code;
    for (QAbstractButton* row : rows) EXPECT_EQ(row->layoutDirection(), expected) << code;
    EXPECT_TRUE(test::grab(menu, QStringLiteral("language_menu_") + QString::fromLatin1(code)));
    // The popup is closed before the next round, which opens another screen and menu in the other
    // direction.
    menu->close();
    settle();
  }
  LanguageSwitch::select(scope_->language(), "en");
}

TEST_F(StartScreenTest, AuthFrameKeepsTheSwitchClearOfTheBackButton) {
  // The back button leads the bar, so it stands on the right only in a right-to-left layout. There
  // the switch moves 56 further in, from 9 to 65; in the other two cases the right edge is free
  // and it stays at 9.
  struct Case {
    Qt::LayoutDirection direction;
    bool back;
    int fromRight;
  };
  for (const Case& c :
       {Case{Qt::RightToLeft, true, 65}, Case{Qt::RightToLeft, false, 9}, Case{Qt::LeftToRight, true, 9}}) {
    AuthAppBar bar;
    bar.show = true;
    bar.leading = c.back ? makeAuthBackButton([] {}) : nullptr;
    AuthScaffold page(new QWidget(), true, bar);
    page.setLayoutDirection(c.direction);
    page.resize(900, 600);
    page.show();
    settle();
    EXPECT_EQ(page.languageSwitchOffset().x(), c.fromRight);
    // QRect::right() is left + width - 1, hence the extra 1: with a width of 900 and an offset of
    // 65, right() is 834 and 900 - 834 - 1 gives 65. This compares the real position with the
    // offset the scaffold reports.
    EXPECT_EQ(page.width() - page.languageSwitch()->geometry().right() - 1, c.fromRight);
  }
}

}  // namespace
}  // namespace pos
