// Shared main of the suites: a QApplication on the offscreen platform, so
// widgets, timers and fonts work in every test.

#include "support/test_main.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QStandardPaths>

namespace pos::test {

QString artifactsDir() {
  QString dir = qEnvironmentVariable("VYK_TEST_ARTIFACTS");
  if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/vyk_artifacts");
  QDir().mkpath(dir);
  return dir;
}

}  // namespace pos::test

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VYK POS Tests"));
  QStandardPaths::setTestModeEnabled(true);  // never touch the real app-data folder
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
