#include "support/screen_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "data/db/read_worker.h"
#include "shell/i18n/language_notifier.h"
#include "support/test_main.h"

namespace pos::test {

void settle(int ms) {
  // Queued calls that queue more (a page's first layout, a deferred delete)
  // need several rounds before the wait.
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  QTest::qWait(ms);
}

void runPosted() {
  for (int i = 0; i < 6; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

bool waitUntil(const std::function<bool()>& condition, int ms) { return QTest::qWaitFor(condition, ms); }

bool neverWithin(const std::function<bool()>& condition, int ms) { return !QTest::qWaitFor(condition, ms); }

bool grab(QWidget* w, const QString& name) {
  if (!w) return false;
  settle(60);
  QString file = name;
  if (!file.endsWith(QLatin1String(".png"))) file += QStringLiteral(".png");
  return w->grab().save(artifactsDir() + QLatin1Char('/') + file);
}

bool showsText(QWidget* root, const QString& text) {
  if (!root) return false;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(w))
      shown = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
      shown = button->text();
    else if (auto* field = qobject_cast<QLineEdit*>(w))
      shown = field->text();
    if (shown.contains(text)) return true;
  }
  return false;
}

bool readsIdle(ReadWorker& reads, int ms) {
  if (!waitUntil([&] { return reads.pendingJobs() == 0; }, ms)) return false;
  runPosted();
  return reads.pendingJobs() == 0;
}

QDialog* shownDialog(int ms) {
  QDialog* found = nullptr;
  (void)waitUntil(
      [&] {
        found = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (found && found->isVisible()) return true;
        found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) found = d;
        return found != nullptr;
      },
      ms);
  return found;
}

bool grabBoth(LanguageNotifier& language, const QString& name, const std::function<QWidget*()>& target,
              const std::function<void()>& ready) {
  const QString before = language.languageCode();
  bool written = true;
  for (const char* code : {"ar", "fr"}) {
    (void)language.setLanguageCode(QString::fromLatin1(code));
    settle(30);
    if (ready) ready();
    written = grab(target ? target() : QApplication::activeWindow(), name + QLatin1Char('_') + QLatin1String(code)) &&
              written;
  }
  (void)language.setLanguageCode(before);
  settle(0);
  return written;
}

}  // namespace pos::test
