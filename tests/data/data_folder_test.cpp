/*
 * Checks where the application's data folder lies and how the content of an older folder gets into
 * it, using real files in temporary folders. The helpers write files and flatten a folder into a
 * map from path to content, so a whole move is judged by comparing two maps. Tests that resolve
 * the folder first create a scope object that changes APPDATA and drops the cached path. Without
 * that object, a path resolved by an earlier test would still be in use.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "data/db/app_database.h"
#include "data/db/data_folder.h"

using namespace pos;

namespace {
void put(const QString& path, const QByteArray& content) {
  // Opening a file for writing does not create its parent folders, so they are made first.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // A failed ASSERT leaves only this helper; the calling test runs on and shows the loss in its
  // later comparison.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}
QByteArray read(const QString& path) {
  QFile f(path);
  // The marker keeps a file that cannot be opened distinct from one that exists but is empty.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// Every file under a folder, relative path -> content.
QMap<QString, QByteArray> tree(const QString& root) {
  QMap<QString, QByteArray> out;
  QDir dir(root);
  // A move that copies nothing may leave the target folder uncreated; it then compares equal to an
  // empty expectation.
  if (!dir.exists()) return out;
  // The lambda calls itself by name, which needs a declared std::function type rather than auto.
  // Folders add no entry of their own, so an empty one goes unnoticed.
  std::function<void(const QString&)> walk = [&](const QString& rel) {
    for (const QFileInfo& e : QDir(dir.filePath(rel)).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
      const QString r = rel.isEmpty() ? e.fileName() : rel + '/' + e.fileName();
      if (e.isDir())
        walk(r);
      else
        out.insert(r, read(e.filePath()));
    }
  };
  walk(QString());
  return out;
}

// Sets or clears APPDATA for one test and restores it.
class AppDataEnv {
 public:
  // Both members are read from the environment before the body overwrites it. The reset comes
  // after the new value is set, so the next lookup resolves from it.
  explicit AppDataEnv(const QByteArray& value) : had_(qEnvironmentVariableIsSet("APPDATA")), old_(qgetenv("APPDATA")) {
    qputenv("APPDATA", value);
    resetAppDataDirForTests();
  }
  ~AppDataEnv() {
    if (had_)
      qputenv("APPDATA", old_);
    else
      qunsetenv("APPDATA");
    // Drops the path resolved under the test's value, so that it does not leak into the next test.
    resetAppDataDirForTests();
  }

 private:
  // Tells an unset variable from one set to an empty value, which old_ alone cannot do.
  bool had_;
  QByteArray old_;
};
}  // namespace

TEST(DataFolder, MoveFromOlderFolder) {
  using Files = QMap<QString, QByteArray>;
  struct Case {
    const char* what;
    Files older;
    Files before;  // already in the new folder
    bool copied;
    Files after;
  };
  const QByteArray db = "old-db";
  // The older database file decides whether anything moves: pictures alone give false, and so does
  // a database already in the new folder. In the last case the target holds only a half-written
  // .tmp and a -wal without its database; both must vanish, leaving just the older database and
  // its -shm.
  const QList<Case> cases = {
      {"nothing to move", {{"product_images/a.png", "A"}}, {}, false, {}},
      {"new folder already has a database",
       {{"app_database.db", db}, {"product_images/a.png", "A"}},
       {{"app_database.db", "new-db"}},
       false,
       {{"app_database.db", "new-db"}}},
      {"database with only some sidecars",
       {{"app_database.db", db}, {"app_database.db-wal", "W"}, {"app_database.db-journal", "J"}},
       {},
       true,
       {{"app_database.db", db}, {"app_database.db-wal", "W"}, {"app_database.db-journal", "J"}}},
      {"pictures: no .tmp, no sub-folders, nothing overwritten",
       {{"app_database.db", db},
        {"product_images/a.png", "A"},
        {"product_images/b.png", "B"},
        {"product_images/c.png.tmp", "T"},
        {"product_images/sub/d.png", "D"}},
       {{"product_images/b.png", "mine"}},
       true,
       {{"app_database.db", db}, {"product_images/a.png", "A"}, {"product_images/b.png", "mine"}}},
      {"stale copy of an interrupted move is replaced",
       {{"app_database.db", db}, {"app_database.db-shm", "S"}},
       {{"app_database.db.tmp", "half"}, {"app_database.db-wal", "stale"}},
       true,
       {{"app_database.db", db}, {"app_database.db-shm", "S"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir older, target;
    const QString newDir = target.filePath(QStringLiteral("VYK POS/data"));
    for (auto it = c.older.begin(); it != c.older.end(); ++it) put(older.filePath(it.key()), it.value());
    for (auto it = c.before.begin(); it != c.before.end(); ++it) put(QDir(newDir).filePath(it.key()), it.value());
    EXPECT_EQ(migrateDataFolder(older.path(), newDir), c.copied);
    EXPECT_EQ(tree(newDir), c.after);
  }
}

TEST(DataFolder, ResolvedFromAppDataOrThePlatformFolder) {
  QTemporaryDir dir;
  {
    AppDataEnv env(dir.path().toUtf8());
    EXPECT_EQ(resolveAppDataDir(), dir.path() + QStringLiteral("/VYK POS/data"));
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("VYK POS"))).exists());  // resolving creates nothing
    const QString made = appDataDir();
    EXPECT_TRUE(QDir(made).exists());
    EXPECT_EQ(productImagesDir(), made + QStringLiteral("/product_images"));
    EXPECT_TRUE(QDir(made + QStringLiteral("/product_images")).exists());
  }
  {
    AppDataEnv env{QByteArray("")};
    EXPECT_EQ(resolveAppDataDir(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/data"));
  }
}

TEST(DataFolder, OpenCreatesTheDatabaseInTheDataFolderOnce) {
  QTemporaryDir dir;
  AppDataEnv env(dir.path().toUtf8());
  AppDatabase db;
  ASSERT_TRUE(db.open().isSuccess());
  EXPECT_EQ(db.filePath(), QFileInfo(dir.filePath(QStringLiteral("VYK POS/data/app_database.db"))).absoluteFilePath());
  // The path is cached: a later change of APPDATA does not move the data.
  qputenv("APPDATA", QByteArray("/nonexistent-elsewhere"));
  // The scope object still restores the value saved at its construction, so this second change of
  // APPDATA is undone too.
  EXPECT_EQ(appDataDir(), dir.path() + QStringLiteral("/VYK POS/data"));
}

TEST(DataFolder, OlderInstallationIsCopiedAtFirstUse) {
  QTemporaryDir appData, work;
  put(work.filePath(QStringLiteral("databases/app_database.db")), "old-db");
  const QString cwd = QDir::currentPath();
  // The older installation is looked up relative to the working directory, so that must point at
  // the prepared folder before appDataDir() first resolves and copies.
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  AppDataEnv env(appData.path().toUtf8());
  const QString dir = appDataDir();
  // Restored before the check and before the temporary folder is removed, since some platforms
  // cannot delete the current directory.
  QDir::setCurrent(cwd);
  EXPECT_EQ(read(dir + QStringLiteral("/app_database.db")), QByteArray("old-db"));
}
