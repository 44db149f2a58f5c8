// The host's start rules: the single-instance decision on a fake system,
// window geometry by DPI, the entry's arguments, the title bar theme and the
// plug-in table.

#include <gtest/gtest.h>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

#include "attach_host_plugins.h"
#include "data/platform/channel_registry.h"
#include "data/platform/font_files.h"
#include "plugins/share/share_plugin.h"
#include "start/entry_arguments.h"
#include "start/instance_decision.h"
#include "start/plugin_kinds.h"
#include "start/title_bar_theme.h"
#include "start/window_geometry.h"

namespace pos::host {
namespace {

// Answers each question of the start decision with a preset value and records the calls in order,
// so a test can check both the result and the path taken to it. The defaults describe a first
// instance that gets the lock at once.
struct FakeOs : InstanceOs {
  LockState lock = LockState::Owned;
  OtherWindow window = OtherWindow::None;
  LockWait wait = LockWait::Owned;
  std::vector<std::string> calls;
  // Stays -1 when the decision never waits.
  int waitedMs = -1;

  LockState createLock() override {
    calls.push_back("create");
    return lock;
  }
  OtherWindow findOtherWindow() override {
    calls.push_back("find");
    return window;
  }
  void restoreOtherWindow() override { calls.push_back("restore"); }
  void bringOtherWindowForward() override { calls.push_back("forward"); }
  LockWait waitForLock(int ms) override {
    calls.push_back("wait");
    waitedMs = ms;
    return wait;
  }
  void closeLock() override { calls.push_back("close"); }
};

// Every row that ends in Exit closes the lock as its last call, and no row that starts does, since
// a starting instance must go on holding what it has. An abandoned lock counts as owned, and a
// failed wait counts as a time-out.
TEST(InstanceDecision, FollowsTheTable) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    LockState lock;
    OtherWindow window;
    LockWait wait;
    StartDecision expected;
    V calls;
  };
  // Answers that are never asked for have no effect: "no lock at all" presets a visible window,
  // yet the expected calls stop at "create". A hidden window is treated like none, so the decision
  // waits instead of bringing it forward.
  const Case cases[] = {
      {"first instance", LockState::Owned, OtherWindow::None, LockWait::Owned, StartDecision::StartOwningLock,
       V{"create"}},
      {"no lock at all", LockState::Unavailable, OtherWindow::Visible, LockWait::Owned, StartDecision::StartWithoutLock,
       V{"create"}},
      {"visible, minimised", LockState::HeldByOther, OtherWindow::Minimised, LockWait::Owned, StartDecision::Exit,
       V{"create", "find", "restore", "forward", "close"}},
      {"visible", LockState::HeldByOther, OtherWindow::Visible, LockWait::Owned, StartDecision::Exit,
       V{"create", "find", "forward", "close"}},
      {"hidden, then owned", LockState::HeldByOther, OtherWindow::Hidden, LockWait::Owned,
       StartDecision::StartOwningLock, V{"create", "find", "wait"}},
      {"none, then abandoned", LockState::HeldByOther, OtherWindow::None, LockWait::Abandoned,
       StartDecision::StartOwningLock, V{"create", "find", "wait"}},
      {"hidden, time-out", LockState::HeldByOther, OtherWindow::Hidden, LockWait::TimedOut, StartDecision::Exit,
       V{"create", "find", "wait", "close"}},
      {"none, wait failed", LockState::HeldByOther, OtherWindow::None, LockWait::Failed, StartDecision::Exit,
       V{"create", "find", "wait", "close"}},
  };
  for (const Case& c : cases) {
    FakeOs os;
    os.lock = c.lock;
    os.window = c.window;
    os.wait = c.wait;
    EXPECT_EQ(decideStart(os), c.expected) << c.name;
    EXPECT_EQ(os.calls, c.calls) << c.name;
    // Checked only for rows that waited; the wait must be 15 s.
    if (os.waitedMs >= 0) {
      EXPECT_EQ(os.waitedMs, 15000) << c.name;
    }
  }
}

TEST(WindowGeometry, ScalesByDpiAndTruncates) {
  struct Case {
    unsigned dpi;
    WindowGeometry expected;
  };
  // Values are x, y, width, height, minimum width and minimum height, scaled by dpi / 96. At 106
  // the minimum width is 700 x 106 / 96 = 772.9 and becomes 772, where rounding would give 773. A
  // dpi of 0 counts as 96.
  const Case cases[] = {
      {96, {10, 10, 1280, 720, 700, 500}},
      {144, {15, 15, 1920, 1080, 1050, 750}},
      {106, {11, 11, 1413, 795, 772, 552}},
      {0, {10, 10, 1280, 720, 700, 500}},
  };
  for (const Case& c : cases) EXPECT_EQ(scaledWindowGeometry(c.dpi), c.expected) << c.dpi;
}

// A screen smaller than the window's own size gets a window inside its free
// area, never smaller than the window's minimum.
TEST(WindowGeometryTest, TheWindowFitsTheScreensFreeArea) {
  const WindowGeometry wanted{10, 10, 1280, 720, 700, 500};
  struct Case {
    const char* what;
    int x, y, w, h;
    WindowGeometry expected;
  };
  // The size shrinks first, then the position moves only as far as needed. With a free height of
  // 728, a window of 720 at y 10 would end at 730, so y becomes 8. On the second screen the width
  // drops to 1024 and x moves to 1920, while y stays 10 because 730 fits in 768. An area of
  // 640x480 still gets the minimum of 700x500, and an empty area changes nothing.
  const Case cases[] = {
      {"a large screen keeps it", 0, 0, 1920, 1040, {10, 10, 1280, 720, 700, 500}},
      {"800x600", 0, 0, 800, 600, {0, 0, 800, 600, 700, 500}},
      {"1366x768 with a taskbar", 0, 0, 1366, 728, {10, 8, 1280, 720, 700, 500}},
      {"a second screen on the right", 1920, 0, 1024, 768, {1920, 10, 1024, 720, 700, 500}},
      {"below the minimum", 0, 0, 640, 480, {0, 0, 700, 500, 700, 500}},
      {"no screen known", 0, 0, 0, 0, {10, 10, 1280, 720, 700, 500}},
  };
  for (const Case& c : cases) EXPECT_EQ(fittedInto(wanted, c.x, c.y, c.w, c.h), c.expected) << c.what;
}

// The program name is dropped, and an argument that cannot be converted becomes an empty string
// instead of vanishing, so the ones after it keep their index.
TEST(EntryArguments, KeepEveryPlaceAndBlankWhatIsNotText) {
  EXPECT_EQ(entryArgumentsFromUtf16({u"vyk_pos.exe", u"a", u"", u"b"}), (std::vector<std::string>{"a", "", "b"}));
  // A surrogate without its partner is not valid UTF-16, and neither is a pair in reversed order;
  // both arguments must come out blank.
  const std::u16string lone = {u'x', char16_t(0xD800), u'y'};
  const std::u16string lowFirst = {char16_t(0xDC00), char16_t(0xD800)};
  EXPECT_EQ(entryArgumentsFromUtf16({u"p", u"first", lone, u"\u0645\u062A\u062C\u0631", lowFirst, u"last"}),
            (std::vector<std::string>{"first", "", "\xD9\x85\xD8\xAA\xD8\xAC\xD8\xB1", "", "last"}));
  // A proper pair (U+1F600) converts to four bytes.
  EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t(0xD83D), char16_t(0xDE00)}), "\xF0\x9F\x98\x80");
  EXPECT_TRUE(entryArgumentsFromUtf16({}).empty());

  // The blanked byte strings are a sequence cut short, an encoded surrogate (U+D800) and an
  // overlong form of "/". All three are invalid UTF-8, while the two-byte é passes unchanged.
  EXPECT_EQ(entryArgumentsFromBytes({"vyk_pos", "a", "", "caf\xC3\xA9", "bad\xC3", "\xED\xA0\x80", "\xC0\xAF", "z"}),
            (std::vector<std::string>{"a", "", "caf\xC3\xA9", "", "", "", "z"}));
}

// 0 asks for a dark bar and 1 for a light one. With no value the result is empty too, which keeps
// "unknown" apart from "light".
TEST(TitleBarTheme, FollowsTheUsersAppTheme) {
  EXPECT_EQ(darkTitleBarFor(0u), std::optional<bool>(true));
  EXPECT_EQ(darkTitleBarFor(1u), std::optional<bool>(false));
  EXPECT_EQ(darkTitleBarFor(std::nullopt), std::nullopt);
}

TEST(Plugins, RegisterInTheTableOrderAndListAbsentKinds) {
  std::vector<PluginKind> ran;
  // Three outcomes are played through: a kind with no plug-in, a kind whose registration returns
  // false, and kinds that register and note themselves in ran.
  const auto report = attachPlugins([&ran](PluginKind kind) -> PluginProvision {
    if (kind == PluginKind::WebView) return {PluginStatus::Absent, {}};
    if (kind == PluginKind::Permissions) return {PluginStatus::Registered, [] { return false; }};
    return {PluginStatus::Registered, [&ran, kind] {
              ran.push_back(kind);
              return true;
            }};
  });
  // The sizes must match before the loop may index both tables with i.
  ASSERT_EQ(report.size(), kPluginOrder.size());
  std::vector<PluginKind> expectedRan;
  for (std::size_t i = 0; i < kPluginOrder.size(); ++i) {
    EXPECT_EQ(report[i].kind, kPluginOrder[i]);
    // Neither of these two kinds ever adds itself to ran, so they are left out of the expected
    // order.
    if (kPluginOrder[i] != PluginKind::WebView && kPluginOrder[i] != PluginKind::Permissions)
      expectedRan.push_back(kPluginOrder[i]);
  }
  EXPECT_EQ(ran, expectedRan);
  EXPECT_EQ(report[3].status, PluginStatus::Absent);   // web view
  // The provision said Registered here, but its function returned false, so the report must show
  // Absent.
  EXPECT_EQ(report[10].status, PluginStatus::Absent);  // a registration that failed
  EXPECT_EQ(kPluginOrder.front(), PluginKind::AudioPlayback);
  EXPECT_EQ(kPluginOrder[13], PluginKind::ReceiptPrinter);
  EXPECT_EQ(kPluginOrder.back(), PluginKind::WindowToFront);
}

TEST(Plugins, TheDesktopHostRegistersPrinterAndShareAndNothingCloud) {
  ChannelRegistry registry;
  const auto report = attachHostPlugins(registry);
  EXPECT_TRUE(registry.hasChannel(QStringLiteral("share")));
  EXPECT_TRUE(registry.hasChannel(QStringLiteral("com.quenlor.pelvar/methods")));
  EXPECT_FALSE(registry.hasChannel(QStringLiteral("vyk/local_auth")));
  for (const PluginAttachment& a : report) {
    // Local authentication is grouped with the cloud kinds, as it must be absent as well; its
    // missing channel is checked above.
    const bool cloud = a.kind == PluginKind::CloudDocuments || a.kind == PluginKind::CloudAuth ||
                       a.kind == PluginKind::CloudCore || a.kind == PluginKind::CloudStorage ||
                       a.kind == PluginKind::CloudAppAttestation || a.kind == PluginKind::LocalAuth;
    if (cloud) {
      EXPECT_EQ(a.status, PluginStatus::Absent) << pluginKindName(a.kind);
    }
  }
  // A shared file opens its folder; a file that is not there fails plainly.
  QTemporaryDir dir;
  // The file may be empty, but it has to exist, because sharing a missing path is the failure
  // tested at the end.
  QFile file(dir.filePath(QStringLiteral("receipt.png")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ChannelRegistry shares;
  QUrl opened;
  // Stands in for the desktop's opener: it keeps the URL and reports success, so no file manager
  // starts during the test.
  registerSharePlugin(shares, [&opened](const QUrl& url) {
    opened = url;
    return true;
  });
  const auto shared = shares.invoke(QStringLiteral("share"), QStringLiteral("shareFiles"),
                                    {{QStringLiteral("paths"), QStringList{file.fileName()}},
                                     {QStringLiteral("text"), QStringLiteral("Ticket 1226-0003\nTotal 250 DA")}});
  ASSERT_TRUE(shared.isSuccess());
  EXPECT_EQ(opened, QUrl::fromLocalFile(QFileInfo(file.fileName()).absolutePath()));
  // The text sent with the picture is not dropped: it waits on the clipboard.
  EXPECT_TRUE(shared.data().toMap().value(QStringLiteral("textCopied")).toBool());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ticket 1226-0003\nTotal 250 DA"));
  // The same call with the list under "files" instead of "paths" must work too. No text is sent,
  // so nothing may be reported as copied.
  const auto bare = shares.invoke(QStringLiteral("share"), QStringLiteral("shareFiles"),
                                  {{QStringLiteral("files"), QStringList{file.fileName()}}});
  ASSERT_TRUE(bare.isSuccess());
  EXPECT_FALSE(bare.data().toMap().value(QStringLiteral("textCopied")).toBool());
  const auto missing = shares.invoke(QStringLiteral("share"), QStringLiteral("shareFiles"),
                                     {{QStringLiteral("files"), QStringList{dir.filePath(QStringLiteral("no.png"))}}});
  ASSERT_TRUE(missing.isFailure());
  EXPECT_EQ(missing.error().message, QStringLiteral("shareFailed"));
}

// The search runs from an unrelated working folder, so a path relative to the current folder would
// find nothing there.
TEST(Assets, AreFoundFromTheProgramsFolderWhateverTheWorkingFolder) {
  const QString before = QDir::currentPath();
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
  const QString found = findFontFile(QStringLiteral("Lato-Regular.ttf"));
  // The old folder is restored before any further assertion can end the test early; otherwise
  // later tests would run in a folder that is deleted with elsewhere.
  QDir::setCurrent(before);
  const QStringList folders = fontAssetFolders();
  ASSERT_FALSE(folders.isEmpty());
  EXPECT_TRUE(folders.first().startsWith(QCoreApplication::applicationDirPath()));
  ASSERT_FALSE(found.isEmpty());
  // The build's own assets folder wins over the system's fonts.
  EXPECT_TRUE(found.contains(QStringLiteral("/assets/fonts/"))) << found.toStdString();
}

}  // namespace
}  // namespace pos::host
