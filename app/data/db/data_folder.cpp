/*
 * Finds, creates and caches the folder that holds the database, and copies older data into it when
 * it has no database yet. appDataDir runs the steps in order: resolve the path, make the folder,
 * try the move, then fill the cache that later calls return at once. A failed move is logged and
 * does not stop the call, but a folder that cannot be named or made throws. The move and the
 * listing and deleting of database files share one list of sidecar suffixes.
 */
#include "data/db/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>

#include "data/db/app_database.h"
#include "data/platform/log.h"

namespace pos {
namespace {
// One per process: the host runs one instance per data folder, so the folder never changes once found.
std::optional<QString> g_cachedDir;

constexpr const char* kSidecars[] = {"-wal", "-shm", "-journal"};

const QString kImagesFolder = QStringLiteral("product_images");

QString normalised(const QString& path) {
  const QFileInfo info(path);
  // Empty for a path that does not exist; such a path is compared in its cleaned absolute form,
  // with links left unresolved.
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Copies one file, replacing a stale copy left by an earlier attempt.
bool copyOver(const QString& from, const QString& to) {
  if (QFile::exists(to) && !QFile::remove(to)) return false;
  return QFile::copy(from, to);
}
}  // namespace

QString resolveAppDataDir() {
  const QString appData = qEnvironmentVariable("APPDATA");
  if (!appData.isEmpty()) {
    return QDir(appData).filePath(QStringLiteral("VYK POS/data"));
  }
  const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (support.isEmpty()) throw std::runtime_error("The application-data folder is unknown on this system");
  return QDir(support).filePath(QStringLiteral("data"));
}

QString appDataDir() {
  if (g_cachedDir) return *g_cachedDir;
  const QString dir = resolveAppDataDir();
  if (!QDir().mkpath(dir)) throw std::runtime_error("Cannot create the data folder");
  try {
    const QString older = legacyDatabasesDir();
    if (!older.isEmpty() && normalised(older) != normalised(dir)) migrateDataFolder(older, dir);
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Moving older data failed: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    writeLog(LogLevel::warning, QStringLiteral("Moving older data failed"));
  }
  // Reached after a failed move too, so this process does not try it again; a throw from the first
  // two steps leaves the cache empty and the next call starts over.
  g_cachedDir = dir;
  return dir;
}

void resetAppDataDirForTests() { g_cachedDir.reset(); }

// Follows the working directory at the time of the call, so older data is found only if that is
// right when appDataDir first runs.
QString legacyDatabasesDir() { return QDir::current().filePath(QStringLiteral("databases")); }

bool migrateDataFolder(const QString& olderDir, const QString& newDir) {
  const QString name = QString::fromLatin1(kDatabaseFileName);
  const QDir older(olderDir);
  const QDir target(newDir);
  const QString newDb = target.filePath(name);
  // The closing rename creates this file, so once a move has succeeded later calls stop here and
  // leave newer data alone.
  if (QFileInfo::exists(newDb)) return false;
  const QString oldDb = older.filePath(name);
  if (!QFileInfo(oldDb).isFile()) return false;
  if (!QDir().mkpath(newDir)) return false;

  // A "-wal" can hold committed changes the database file lacks, so it is copied before the
  // database appears under its final name.
  for (const char* suffix : kSidecars) {
    const QString from = oldDb + QLatin1String(suffix);
    const QString to = newDb + QLatin1String(suffix);
    if (QFileInfo(from).isFile()) copyOver(from, to);
    // A stale sidecar with no database of its own would be read with the copy.
    else if (QFileInfo::exists(to))
      QFile::remove(to);
  }

  const QDir oldImages(older.filePath(kImagesFolder));
  if (oldImages.exists()) {
    const QString newImages = target.filePath(kImagesFolder);
    QDir().mkpath(newImages);
    const QFileInfoList entries = oldImages.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
      if (!entry.isFile() || entry.filePath().endsWith(QLatin1String(".tmp"))) continue;
      const QString to = QDir(newImages).filePath(entry.fileName());
      // A picture already present is kept, so a repeated attempt copies the ones still absent.
      if (!QFileInfo::exists(to)) QFile::copy(entry.filePath(), to);
    }
  }

  // The database gets its final name only by the closing rename, so an
  // interrupted move is tried again at the next start.
  const QString temp = newDb + QStringLiteral(".tmp");
  if (!copyOver(oldDb, temp)) throw std::runtime_error("Cannot copy the older database");
  if (!QFile::rename(temp, newDb)) {
    QFile::remove(temp);
    throw std::runtime_error("Cannot rename the copied database");
  }
  return true;
}

QStringList databaseFiles(const QString& databasePath) {
  QStringList out;
  for (const char* suffix : kSidecars) {
    const QString path = databasePath + QLatin1String(suffix);
    if (QFileInfo(path).isFile()) out << path;
  }
  if (QFileInfo(databasePath).isFile()) out << databasePath;
  return out;
}

bool removeDatabaseFiles(const QString& databasePath) {
  bool ok = true;
  for (const char* suffix : kSidecars) {
    const QString path = databasePath + QLatin1String(suffix);
    if (QFileInfo::exists(path) && !QFile::remove(path)) ok = false;
  }
  // A sidecar that would not go keeps the file too, so nothing is left half.
  if (!ok) return false;
  if (QFileInfo::exists(databasePath) && !QFile::remove(databasePath)) return false;
  return true;
}

std::optional<QString> productImagesDir(const QString& dataDir) {
  const QString dir = QDir(dataDir).filePath(kImagesFolder);
  if (!QDir().mkpath(dir)) return std::nullopt;
  return dir;
}

std::optional<QString> productImagesDir() {
  try {
    // The first call may resolve, create and fill the data folder; whatever it throws becomes none
    // here, so callers test one kind of failure.
    return productImagesDir(appDataDir());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace pos
