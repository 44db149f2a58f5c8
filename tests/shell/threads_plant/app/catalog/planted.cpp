// Work handed to Qt's global pool: the thread check must refuse both lines,
// and leave the pool of our own and the comment alone.
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
void planted() {
  QThreadPool::globalInstance()->start([] {});
  (void)QtConcurrent::run([] { return 1; });
  (void)QtConcurrent::run(&ownPool(), [] { return 2; });
  // QtConcurrent::run([] {}) in a comment is fine.
}
