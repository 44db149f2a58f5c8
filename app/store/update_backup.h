#pragma once
// The backup saved before an update: the data folder and the settings folder
// copied into a new folder under the backup root, the store's database taken
// with SQLite's backup API (never its files raw, so a half-written page or a
// "-wal" is never copied), and only the three newest backups kept.
//
// Threads (data/platform/threads.h): the work pool. The live connection may be the UI
// thread's: it is opened serialized (full mutex), and each backup step holds
// it only for a few pages, so sales written meanwhile go on and land in the
// copy too.

#include <sqlite3.h>
#include <QDateTime>
#include <QSet>
#include <QString>

namespace pos {

// Local time as 2026-03-05T14-07-09.
QString backupTimeStamp(const QDateTime& local);

struct BackupDatabase {
  QString path;             // the database file (inside the data folder)
  sqlite3* live = nullptr;  // its open connection; null: opened read-only here
};

struct BackupSources {
  QString root;  // the backup root ("backups" beside the data folder)
  QString dataDir;
  QString settingsDir;
  BackupDatabase database;
  // Folders and files never copied (the installers, the data folder when it
  // lies inside the settings folder).
  QSet<QString> skip;
};

// Copies source into target: folders and files, no links; a first path
// segment "backups", a path ending ".tmp", the paths in skip and the database
// files (with their "-wal", "-shm", "-journal") are left out. True when every
// entry was copied.
bool copyFolder(const QString& source, const QString& target, const QSet<QString>& skip = {});

// The database copied page by page from the connection into a new file.
bool backupDatabase(sqlite3* source, const QString& targetFile);

// The new backup folder root/(time stamp + "_" + label), with "data" and
// "settings"; then all but the three newest backups of the root are deleted.
// Errors are not reported: a backup is best effort before an update.
QString backupFolders(const BackupSources& sources, const QString& label, const QDateTime& now);

// Deletes all but the `keep` last folders of root in name order.
void pruneBackups(const QString& root, int keep = 3);

}  // namespace pos
