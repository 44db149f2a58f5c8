#pragma once
// Fixtures of the database suites: fresh and old-version files in a temporary folder.

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "data/db/app_database.h"
#include "data/db/schema_migrations.h"

namespace pos::test {

// The tables of a version-1 file: the columns no upgrade step adds.
inline const char* kVersion1Script = R"SQL(
CREATE TABLE "User" ("id" TEXT NOT NULL PRIMARY KEY, "name" TEXT, "email" TEXT,
  "createdAt" DATETIME DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "Product" ("id" INTEGER NOT NULL PRIMARY KEY, "createdById" TEXT, "name" TEXT, "imageUrl" TEXT,
  "stock" INTEGER, "sold" INTEGER, "price" INTEGER, "description" TEXT,
  "createdAt" DATETIME DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "Transaction" ("id" INTEGER NOT NULL PRIMARY KEY, "paymentMethod" TEXT, "customerName" TEXT,
  "description" TEXT, "createdById" TEXT, "receivedAmount" INTEGER, "returnAmount" INTEGER, "totalAmount" INTEGER,
  "totalOrderedProduct" INTEGER,
  "createdAt" DATETIME DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "OrderedProduct" ("id" INTEGER NOT NULL PRIMARY KEY, "transactionId" INTEGER, "productId" INTEGER,
  "quantity" INTEGER, "stock" INTEGER, "name" TEXT, "imageUrl" TEXT, "price" INTEGER,
  "createdAt" DATETIME DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "QueuedAction" ("id" INTEGER NOT NULL, "repository" TEXT, "method" TEXT, "param" TEXT,
  "isCritical" INTEGER, "createdAt" DATETIME DEFAULT CURRENT_TIMESTAMP);
PRAGMA user_version = 1;
)SQL";

inline QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A temporary folder with one database file in it.
class DbFile {
 public:
  DbFile() : path_(dir_.filePath(QStringLiteral("app_database.db"))) {}
  const QString& path() const { return path_; }
  QString folder() const { return dir_.path(); }

  // Runs a script on the file as it is (no schema work).
  void script(const QString& sql) {
    AppDatabase raw;
    ASSERT_TRUE(raw.openWithoutSchema(path_).isSuccess());
    raw.exec(sql);
  }
  // A file at `version` made from a version-1 file by the upgrade steps,
  // then `extra` run on it.
  void makeVersion(int version, const QString& extra = {}) {
    script(QString::fromUtf8(kVersion1Script));
    AppDatabase raw;
    ASSERT_TRUE(raw.openWithoutSchema(path_).isSuccess());
    raw.transaction([&] {
      upgradeSchema(raw, 1, version);
      if (!extra.isEmpty()) raw.exec(extra);
      raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    });
  }
  std::unique_ptr<AppDatabase> open() {
    auto db = std::make_unique<AppDatabase>();
    const auto r = db->openAt(path_);
    EXPECT_TRUE(r.isSuccess()) << (r.isSuccess()
                                       ? ""
                                       : r.error().toString().toStdString() + " " + r.error().message.toStdString());
    return db;
  }

 private:
  QTemporaryDir dir_;
  QString path_;
};

}  // namespace pos::test
