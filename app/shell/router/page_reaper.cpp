#include "shell/router/page_reaper.h"

#include <QCoreApplication>
#include <QEvent>

namespace pos {
namespace {

// Behind every other event of its pass, the window's update requests
// included (those are posted low): whatever that pass ran is seen before
// the page's delete is let through.
constexpr int kBehindAll = -1000;

QEvent::Type quietProbe() {
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}

}  // namespace

PageReaper::PageReaper(QObject* parent) : QObject(parent) {}

PageReaper::~PageReaper() { deleteAll(); }

int PageReaper::pending() const {
  int n = 0;
  for (const QPointer<QWidget>& page : pages_) n += page ? 1 : 0;
  return n;
}

void PageReaper::add(QWidget* page) {
  if (!page) return;
  pages_.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
  if (pages_.contains(page)) return;
  pages_.append(page);
  // Posted from a call of the loop's own: a deferred delete posted outside
  // every event loop (a step run straight from main) waits for a loop at
  // that level, which may never come.
  if (!posted_ && !nextQueued_) {
    nextQueued_ = true;
    QMetaObject::invokeMethod(this, &PageReaper::postNext, Qt::QueuedConnection);
  }
}

void PageReaper::postNext() {
  nextQueued_ = false;
  pages_.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
  if (posted_ || pages_.isEmpty()) return;
  posted_ = pages_.first().data();
  waits_ = 0;
  quiet_ = 0;
  throughGate_ = false;
  // Its bookkeeping, whoever deletes it (this, or its parent going first).
  connect(posted_, &QObject::destroyed, this, [this] {
    pages_.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
    posted_ = nullptr;
    postedEvent_ = nullptr;
    watch(false);
    if (!pages_.isEmpty() && !nextQueued_) {
      // In a later pass: the one this page went in has done its share.
      nextQueued_ = true;
      QMetaObject::invokeMethod(this, &PageReaper::postNext, Qt::QueuedConnection);
    }
  });
  watch(true);
  repost();
}

void PageReaper::repost() {
  busy_ = false;
  // The first is a deferred delete: delivered by deleteLater's rule, never
  // inside an event loop run by a slot that is still on the stack (the one
  // that navigated away, say). Once through, the page runs nothing of its
  // own: the later ones, of a type of ours, go in whatever loop runs next
  // (a deferred delete posted from a loop waits for that loop's level).
  postedEvent_ = throughGate_ ? new QEvent(quietProbe()) : new QDeferredDeleteEvent();
  QCoreApplication::postEvent(posted_, postedEvent_, kBehindAll);
}

void PageReaper::watch(bool on) {
  if (on == watching_) return;
  watching_ = on;
  if (on)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
}

bool PageReaper::eventFilter(QObject* watched, QEvent* event) {
  if (event == postedEvent_ && watched == posted_) {
    // Qt frees the event once delivered, whatever is answered here.
    postedEvent_ = nullptr;
    throughGate_ = true;
    // Two quiet passes in a row: a turn of the loop may run two passes of
    // posted events (timers wait for every other one), and the other one
    // must not be the window's paint either.
    quiet_ = busy_ ? 0 : quiet_ + 1;
    if (quiet_ < 2 && waits_ < kMaxWaits) {
      ++waits_;
      repost();
      return true;
    }
    delete watched;  // nothing of it is read after a filter took the event
    return true;
  }
  // A timer of its own turn runs after the passes of posted events; any
  // other event means the pass the delete lands in did other work.
  if (event->type() != QEvent::Timer && watched != this) busy_ = true;
  return false;
}

void PageReaper::deleteAll() {
  watch(false);
  postedEvent_ = nullptr;
  const QList<QPointer<QWidget>> pages = std::exchange(pages_, {});
  posted_ = nullptr;
  for (const QPointer<QWidget>& page : pages) delete page.data();
}

}  // namespace pos
