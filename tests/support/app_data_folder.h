#pragma once
// A data folder of the test's own: a temporary folder named by APPDATA, which
// the program reads once per process, so the next test's folder is read anew
// instead of writing into this one after it is gone.

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "data/db/data_folder.h"

namespace pos::test {

class AppDataFolder {
 public:
  AppDataFolder() {
    EXPECT_TRUE(dir_.isValid());
    qputenv("APPDATA", dir_.path().toUtf8());
    resetAppDataDirForTests();
  }
  ~AppDataFolder() {
    qunsetenv("APPDATA");
    resetAppDataDirForTests();
  }
  AppDataFolder(const AppDataFolder&) = delete;
  AppDataFolder& operator=(const AppDataFolder&) = delete;

  QString path() const { return dir_.path(); }
  QString filePath(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

}  // namespace pos::test
