/*
 * Builds one time-stamped folder per backup, with the data and the settings side by side, then
 * prunes the old ones. Ordinary files are copied by a folder walk, while the database goes through
 * SQLite's backup interface, which gives a consistent copy even while it is in use. The walk
 * therefore skips the database and its side files. The work is best effort: backupFolders returns
 * the folder path whatever the single copies report.
 */
#include "store/update_backup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace pos {
namespace {

// Small steps release the read lock on the source between them, so other connections can write
// during a long backup.
constexpr int kPagesPerStep = 256;
constexpr int kBusyPauseMs = 5;
// A transaction held open longer than this ends the backup (it is best effort).
constexpr int kBusyBudgetMs = 60000;

// Skip paths are compared as text, so both sides need this same absolute form.
QString clean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

QString backupTimeStamp(const QDateTime& local) {
  // For example 2024-03-05T14:07:09.123 becomes 2024-03-05T14-07-09: colons are not allowed in
  // Windows file names, and 19 characters cut off the milliseconds.
  QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  text.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
  return text.left(19);
}

bool copyFolder(const QString& source, const QString& target, const QSet<QString>& skip) {
  const QFileInfo root(source);
  // A missing source folder is nothing to copy, not a failure.
  if (!root.isDir()) return true;
  if (!QDir().mkpath(target)) return false;
  QSet<QString> skipped;
  for (const QString& s : skip) skipped.insert(clean(s));
  const QDir base(root.absoluteFilePath());
  bool ok = true;
  QDirIterator it(base.absolutePath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    const QString relative = base.relativeFilePath(info.absoluteFilePath());
    // Only the first path segment counts: backups/x is left out, sub/backups/x is copied.
    if (relative.section(QLatin1Char('/'), 0, 0) == QLatin1String("backups")) continue;
    if (relative.endsWith(QLatin1String(".tmp"))) continue;
    const QString absolute = clean(info.absoluteFilePath());
    bool inSkipped = false;
    // The added slash keeps a skipped /d/data from also matching /d/data2.
    for (const QString& s : skipped)
      inSkipped = inSkipped || absolute == s || absolute.startsWith(s + QLatin1Char('/'));
    if (inSkipped || info.isSymLink()) continue;
    const QString to = QDir(target).filePath(relative);
    if (info.isDir()) {
      // The call stands before ok so that an earlier failure does not short-circuit the remaining
      // copies.
      ok = QDir().mkpath(to) && ok;
    } else if (info.isFile()) {
      QDir().mkpath(QFileInfo(to).absolutePath());
      // QFile::copy refuses to overwrite an existing file.
      QFile::remove(to);
      ok = QFile::copy(info.absoluteFilePath(), to) && ok;
    }
  }
  return ok;
}

bool backupDatabase(sqlite3* source, const QString& targetFile) {
  if (!source) return false;
  QDir().mkpath(QFileInfo(targetFile).absolutePath());
  QFile::remove(targetFile);
  sqlite3* target = nullptr;
  const QByteArray path = targetFile.toUtf8();
  if (sqlite3_open_v2(path.constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it still has to be closed.
    sqlite3_close(target);
    return false;
  }
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  int rc = backup ? SQLITE_OK : sqlite3_errcode(target);
  // Adds up the pauses over the whole backup, not per wait: 60000 ms allows 12000 pauses of 5 ms.
  int busyMs = 0;
  while (backup && busyMs < kBusyBudgetMs) {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    // The till is writing: its transaction ends in a moment.
    if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      if (rc != SQLITE_OK) {
        QThread::msleep(kBusyPauseMs);
        busyMs += kBusyPauseMs;
      }
      continue;
    }
    break;
  }
  // The backup must be finished before its target connection can close.
  if (backup) sqlite3_backup_finish(backup);
  const bool ok = rc == SQLITE_DONE;
  sqlite3_close(target);
  if (!ok) QFile::remove(targetFile);
  return ok;
}

QString backupFolders(const BackupSources& sources, const QString& label, const QDateTime& now) {
  const QString folder = QDir(sources.root).filePath(backupTimeStamp(now) + QLatin1Char('_') + label);
  const QString dataTarget = QDir(folder).filePath(QStringLiteral("data"));
  QSet<QString> skip = sources.skip;
  if (!sources.database.path.isEmpty()) {
    // The empty suffix stands for the database file itself.
    for (const QString& f : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
      skip.insert(sources.database.path + f);
  }
  copyFolder(sources.dataDir, dataTarget, skip);
  const QString dbPath = sources.database.path;
  if (!dbPath.isEmpty() && QFileInfo::exists(dbPath)) {
    const QString relative = QDir(sources.dataDir).relativeFilePath(dbPath);
    const QString to = relative.startsWith(QLatin1String(".."))
                           ? QDir(dataTarget).filePath(QFileInfo(dbPath).fileName())
                           : QDir(dataTarget).filePath(relative);
    if (sources.database.live) {
      backupDatabase(sources.database.live, to);
    } else {
      sqlite3* reader = nullptr;
      const QByteArray p = dbPath.toUtf8();
      if (sqlite3_open_v2(p.constData(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        backupDatabase(reader, to);
      sqlite3_close(reader);
    }
  }
  QSet<QString> settingsSkip = skip;
  // Either folder may lie inside the settings folder and would otherwise be copied again.
  settingsSkip.insert(sources.dataDir);
  settingsSkip.insert(sources.root);
  copyFolder(sources.settingsDir, QDir(folder).filePath(QStringLiteral("settings")), settingsSkip);
  pruneBackups(sources.root);
  return folder;
}

void pruneBackups(const QString& root, int keep) {
  QDir dir(root);
  QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::sort(folders.begin(), folders.end());  // the time stamp leads: creation order
  while (folders.size() > keep) QDir(dir.filePath(folders.takeFirst())).removeRecursively();
}

}  // namespace pos
