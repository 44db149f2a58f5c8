#pragma once
// Helpers every suite may use.

#include <QString>
#include <QTemporaryDir>

namespace pos::test {

// Folder where tests leave artefacts for people to look at (screen grabs, PDFs).
QString artifactsDir();

}  // namespace pos::test
