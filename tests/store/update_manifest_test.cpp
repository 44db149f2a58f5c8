// Version texts, the manifest's checks and the level an installed version
// gets against a manifest.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "shell/app_flags.h"
#include "shell/startup/startup.h"
#include "store/update_manifest.h"
#include "support/test_main.h"

namespace pos::test {
namespace {

// Upper and lower case are mixed on purpose: the read test compares against kSha.toLower(), which
// tells a normalised digest from one copied as it came. It has 64 hex digits, so left(63) below is
// exactly one short.
const QString kSha = QStringLiteral("ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789");

// The baseline each test edits. It has to stay valid in every field, or the rejection tests would
// pass because of some other key than the one they change.
QJsonObject validEntry() {
  return QJsonObject{{"latest", "3.2.0"},
                     {"min_supported", "3.0.0"},
                     {"url", "https://updates.example/pos-3.2.0.exe"},
                     {"sha256", kSha},
                     {"size", 1234},
                     {"notes", QJsonObject{{"ar", "تحسينات"}, {"fr", "Améliorations"}}},
                     {"sync", 2},
                     {"schema", 1}};
}

TEST(UpdateVersions, TextsParseAndCompareAsNumbers) {
  struct Case {
    const char* text;
    AppVersion expected;
  };
  // A part keeps its leading digits and drops the rest, so "4+12" and "4-beta" both read as 4.
  // Missing parts are 0 and a fourth part is ignored. A part that starts with a letter gives 0
  // without spoiling the others: "V3.1.4" becomes 0.1.4.
  const Case cases[] = {
      {"3.1.4+12", {3, 1, 4}}, {"3.1.4-beta.2", {3, 1, 4}}, {"3", {3, 0, 0}}, {"3.1", {3, 1, 0}},
      {"V3.1.4", {0, 1, 4}},   {"3.1.4.7", {3, 1, 4}},      {"", {0, 0, 0}},  {" 3 . 10 . 2 ", {3, 10, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseAppVersion(QString::fromUtf8(c.text)), c.expected) << c.text;
  // Compared as text, "3.10.0" would sort before "3.9.9" because '1' is less than '9'. The minor
  // parts 9 and 10 must be compared as numbers.
  EXPECT_TRUE(parseAppVersion("3.9.9").isOlderThan(parseAppVersion("3.10.0")));
  EXPECT_FALSE(parseAppVersion("3.10.0").isOlderThan(parseAppVersion("3.9.9")));
  EXPECT_FALSE(parseAppVersion("3.1.4").isOlderThan(parseAppVersion("3.1.4")));
  EXPECT_EQ(AppVersion({3, 10, 0}).text(), "3.10.0");
}

TEST(UpdateVersions, TheBuiltProgramReportsItsProjectVersion) {
  // The host hands the project version to the application as it starts.
  QCoreApplication::setApplicationVersion(QStringLiteral(VYK_PROJECT_VERSION));
  readAppVersion();
  // These literals are tied to VYK_PROJECT_VERSION, so a version bump has to change both of them.
  EXPECT_EQ(appVersionText(), "3.1.4");
  EXPECT_EQ(parseAppVersion(appVersionText()), AppVersion({3, 1, 4}));
}

TEST(UpdateVersions, LevelOfTheInstalledVersion) {
  struct Case {
    const char* installed;
    const char* latest;
    const char* minSupported;  // null: absent
    UpdateLevel level;
  };
  // The last two rows show that `latest` decides first: 3.2.0 installed against latest 3.2.0 gives
  // none even though min_supported is 4.0.0. Only an installed version older than `latest` can
  // become required.
  const Case cases[] = {
      {"3.1.4", "3.2.0", "3.2.0", UpdateLevel::required},
      {"3.1.4", "3.2.0", "3.1.4", UpdateLevel::available},  // equal is not older
      {"3.1.4", "3.2.0", nullptr, UpdateLevel::available},
      {"3.2.0", "3.2.0", "4.0.0", UpdateLevel::none},
      {"3.3.0", "3.2.0", "3.5.0", UpdateLevel::none},
  };
  for (const Case& c : cases) {
    QJsonObject entry = validEntry();
    entry["latest"] = c.latest;
    if (c.minSupported)
      entry["min_supported"] = c.minSupported;
    else
      entry.remove("min_supported");
    const auto manifest = parseUpdateManifest(entry);
    ASSERT_TRUE(manifest) << c.installed;
    const UpdateStatus s = UpdateStatus::evaluate(parseAppVersion(c.installed), *manifest);
    EXPECT_EQ(s.level, c.level) << c.installed << " " << c.latest;
    EXPECT_EQ(s.current, parseAppVersion(c.installed));
    // The manifest stays in the status even when the level is none.
    EXPECT_TRUE(s.manifest);
  }
}

TEST(UpdateManifestRead, ValidEntryKeepsItsFields) {
  const auto m = parseUpdateManifest(validEntry());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->latest, AppVersion({3, 2, 0}));
  EXPECT_EQ(m->minSupported, AppVersion({3, 0, 0}));
  EXPECT_EQ(m->sha256, kSha.toLower());
  EXPECT_EQ(m->size, 1234);
  EXPECT_EQ(m->sync, 2);
  EXPECT_EQ(m->notes.value("fr"), "Améliorations");
  EXPECT_EQ(m->notes.value("ar"), "تحسينات");
}

TEST(UpdateManifestRead, InvalidEntriesGiveNoManifest) {
  struct Case {
    const char* what;
    const char* key;
    QJsonValue value;  // undefined: the key is removed
  };
  // Each row spoils one key. The scheme check is case-sensitive. size, schema, sync and
  // min_supported may be absent, as the next test shows, but a wrong type in them still rejects
  // the whole entry. replace() edits in place, hence the copy of kSha; the result keeps 64
  // characters and fails only on the 'g'.
  const Case cases[] = {
      {"http url", "url", "http://updates.example/pos.exe"},
      {"upper-case scheme", "url", "HTTPS://updates.example/pos.exe"},
      {"no url", "url", QJsonValue(QJsonValue::Undefined)},
      {"no latest", "latest", QJsonValue(QJsonValue::Undefined)},
      {"latest a number", "latest", 3},
      {"size as text", "size", "1234"},
      {"schema as text", "schema", "1"},
      {"sync as text", "sync", "2"},
      {"min_supported a number", "min_supported", 3},
      {"no sha256", "sha256", QJsonValue(QJsonValue::Undefined)},
      {"sha256 null", "sha256", QJsonValue(QJsonValue::Null)},
      {"sha256 too short", "sha256", kSha.left(63)},
      {"sha256 not hex", "sha256", QString(kSha).replace(0, 1, "g")},
  };
  for (const Case& c : cases) {
    QJsonObject entry = validEntry();
    if (c.value.isUndefined())
      entry.remove(c.key);
    else
      entry[c.key] = c.value;
    EXPECT_FALSE(parseUpdateManifest(entry)) << c.what;
  }
  EXPECT_FALSE(parseUpdateManifest(QJsonValue("not an object")));
}

TEST(UpdateManifestRead, LooseOptionalsAreRead) {
  QJsonObject entry = validEntry();
  // Notes that are not an object are dropped instead of rejecting the entry, and a null
  // min_supported counts as absent.
  entry["notes"] = "only a text";
  entry["min_supported"] = QJsonValue(QJsonValue::Null);
  entry.remove("size");
  entry.remove("sync");
  entry.remove("schema");
  entry["extra"] = "ignored";
  const auto m = parseUpdateManifest(entry);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->notes.isEmpty());
  EXPECT_EQ(m->minSupported, AppVersion{});
  EXPECT_FALSE(m->size);
  EXPECT_FALSE(m->sync);
}

TEST(UpdateManifestRead, DocumentAndRequestAddress) {
  // The entry is looked up under "windows"; a document holding only "android" gives no manifest.
  const QByteArray doc = QJsonDocument(QJsonObject{{"windows", validEntry()}}).toJson();
  EXPECT_TRUE(parseUpdateDocument(doc));
  EXPECT_FALSE(parseUpdateDocument(QJsonDocument(QJsonObject{{"android", validEntry()}}).toJson()));
  EXPECT_FALSE(parseUpdateDocument("{not json"));
  EXPECT_FALSE(parseUpdateDocument(QByteArray("{\"windows\": \"\xff\xfe\"}")));  // not UTF-8
  EXPECT_FALSE(parseUpdateDocument("[1, 2]"));
  // Whole minutes since the epoch, rounded down; an old query is replaced.
  const QUrl url = manifestRequestUrl(QUrl("https://updates.example/pos/version.json?t=1"), 1'765'000'059'999);
  // 1765000059999 ms is 29416667 whole minutes plus 39.999 s, so rounding to the nearest minute
  // would wrongly give 29416668.
  EXPECT_EQ(url.toString(), "https://updates.example/pos/version.json?t=29416667");
}

}  // namespace
}  // namespace pos::test
