// Qt's own texts (dialog buttons, file and print dialogs) follow the
// interface language and switch with it.

#include <gtest/gtest.h>
#include <QCoreApplication>

#include "shell/i18n/qt_translations.h"
#include "support/test_paths.h"

namespace pos {
namespace {

QString qtCancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

TEST(QtTranslations, FollowTheLanguageAndLeaveNothingBehind) {
  QtTranslations qt(test::sourceFile(QStringLiteral("tests/shell/data")));
  struct Case {
    const char* code;
    bool installed;
    const char* cancel;
  } cases[] = {
      {"fr", true, "Annuler"}, {"ar", true, "إلغاء"},   {"en", false, "Cancel"},
      {"fr", true, "Annuler"}, {"xx", false, "Cancel"},  // no file: Qt's English, not the previous language
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(qt.use(QString::fromLatin1(c.code)), c.installed);
    EXPECT_EQ(qtCancel(), QString::fromUtf8(c.cancel));
  }
  qt.use(QStringLiteral("fr"));
  {
    QtTranslations gone(test::sourceFile(QStringLiteral("tests/shell/data")));
    gone.use(QStringLiteral("ar"));
  }
  EXPECT_EQ(qtCancel(), QStringLiteral("Annuler"));  // a destroyed set removes only its own file
}

TEST(QtTranslations, LookInQtsOwnFolderByDefault) {
  QtTranslations qt;
  EXPECT_FALSE(qt.folder().isEmpty());
  EXPECT_FALSE(qt.use(QStringLiteral("en")));
}

}  // namespace
}  // namespace pos
