// Shared main of the suites: a QApplication on the offscreen platform, so
// widgets, timers and fonts work in every test.

#include "support/test_main.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <map>
#include <optional>

namespace pos::test {
namespace {

const QString kChildFlag = QStringLiteral("--child=");

std::map<QString, std::function<void(const QStringList&)>>& childPrograms() {
  static std::map<QString, std::function<void(const QStringList&)>> programs;
  return programs;
}

}  // namespace

bool registerChildProgram(const QString& name, std::function<void(const QStringList& args)> run) {
  childPrograms()[name] = std::move(run);
  return true;
}

QStringList childProgramArguments(const QString& name, const QStringList& args) {
  return QStringList{kChildFlag + name} + args;
}

QString artifactsDir() {
  QString dir = qEnvironmentVariable("VYK_TEST_ARTIFACTS");
  if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/vyk_artifacts");
  QDir().mkpath(dir);
  return dir;
}

}  // namespace pos::test

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The test mode's standard folders (secrets, shared preferences, shared
  // receipts) and the runtime folder are a home of the suite's own, removed
  // at its end: suites running side by side, and earlier runs, never read
  // each other's files. A child program shares its parent's.
  const bool child = argc > 1 && QByteArray(argv[1]).startsWith(pos::test::kChildFlag.toLatin1());
  std::optional<QTemporaryDir> home;
  if (!child) {
    home.emplace(QDir::tempPath() + QStringLiteral("/vyk_test_home-XXXXXX"));
    if (home->isValid()) {
      const QString runtime = home->filePath(QStringLiteral("runtime"));
      QDir().mkpath(runtime);
      QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv("HOME", home->path().toUtf8());
      qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VYK POS Tests"));
  QStandardPaths::setTestModeEnabled(true);  // never touch the real app-data folder
  ::testing::InitGoogleTest(&argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() > 1 && args[1].startsWith(pos::test::kChildFlag)) {
    const auto child = pos::test::childPrograms().find(args[1].mid(pos::test::kChildFlag.size()));
    if (child == pos::test::childPrograms().end()) return 2;
    child->second(args.mid(2));
    return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 1 : 0;
  }
  return RUN_ALL_TESTS();
}
