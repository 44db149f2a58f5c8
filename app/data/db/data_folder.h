#pragma once
// Where the store's data lives: the data folder, its one-time move from the
// older location, and the product pictures folder beside the database.

#include <QString>
#include <QStringList>
#include <optional>

namespace pos {

// APPDATA/"VYK POS"/"data" when APPDATA is set and not empty, else the
// platform's application-data folder + "/data". Creates nothing; throws when
// the platform cannot name its application-data folder.
QString resolveAppDataDir();
// The cached data folder; the first call resolves it, creates it and moves the
// data of the older location into it (errors of the move are swallowed).
QString appDataDir();
// Tests only: forget the cached folder.
void resetAppDataDirForTests();

// The folder older installations kept their database in.
QString legacyDatabasesDir();
// Copies "app_database.db" (sidecars first, the database last under a
// temporary name then renamed) and "product_images" from the older folder when
// the new one has no database yet. True when a copy was made.
bool migrateDataFolder(const QString& olderDir, const QString& newDir);

// The database file and the sidecars SQLite keeps beside it ("-wal", "-shm",
// "-journal"), in the order a copy writes them; only those that exist.
QStringList databaseFiles(const QString& databasePath);
// Deletes the database file with its sidecars. The sidecars go first: a "-wal"
// left behind would be replayed into a new file of the same name. True when
// none of them is left.
bool removeDatabaseFiles(const QString& databasePath);

// Makes sure "product_images" exists in the data folder and gives its path,
// or none when it cannot be made.
std::optional<QString> productImagesDir();
std::optional<QString> productImagesDir(const QString& dataDir);

}  // namespace pos
