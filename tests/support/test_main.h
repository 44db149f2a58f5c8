#pragma once
// Helpers every suite may use.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace pos::test {

// Folder where tests leave artefacts for people to look at (screen grabs, PDFs).
QString artifactsDir();

// The other half of a test that starts a second program from its own
// executable (the device of a LAN link): `<suite> --child=<name> <args>` runs
// the registered function instead of the tests, with the usual assertions, and
// exits 1 when one failed. It is no test, so no run lists or skips it.
//
//   const bool kRegistered = registerChildProgram("lanDevice", [](const QStringList& args) { ... });
//   process.start(QCoreApplication::applicationFilePath(), childProgramArguments("lanDevice", {address}));
bool registerChildProgram(const QString& name, std::function<void(const QStringList& args)> run);
QStringList childProgramArguments(const QString& name, const QStringList& args = {});

}  // namespace pos::test
