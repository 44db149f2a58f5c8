#include "support/screen_support.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include "support/test_main.h"

namespace pos::test {

void settle(int ms) {
  QCoreApplication::processEvents();
  QTest::qWait(ms);
}

bool waitUntil(const std::function<bool()>& condition, int ms) { return QTest::qWaitFor(condition, ms); }

bool grab(QWidget* w, const QString& name) {
  if (!w) return false;
  settle(60);
  QString file = name;
  if (!file.endsWith(QLatin1String(".png"))) file += QStringLiteral(".png");
  return w->grab().save(artifactsDir() + QLatin1Char('/') + file);
}

}  // namespace pos::test
