#pragma once
// Where a test finds, at run time, the programs its build made beside it and
// the files of the source tree. A path compiled into a test names this
// clone's folder: that file could then never come from the compiler cache
// another clone filled, nor share a unity batch with its neighbours.

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace pos::test {

// A program built in the same folder as the running test.
inline QString builtProgram(const QString& name) { return QDir(QCoreApplication::applicationDirPath()).filePath(name); }

// A file under the source root, which ctest gives in VYK_SOURCE_DIR.
inline QString sourceFile(const QString& relative) {
  return QDir(qEnvironmentVariable("VYK_SOURCE_DIR")).filePath(relative);
}

}  // namespace pos::test
