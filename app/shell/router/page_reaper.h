#pragma once
// Deletes the pages the router let go, each in a loop turn of its own where
// nothing else ran: deleting a page's tree costs a few ms, which a turn that
// also paints the page shown in its place, or answers its reads, cannot
// spare. UI thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace pos {

class PageReaper : public QObject {
  Q_OBJECT
 public:
  explicit PageReaper(QObject* parent = nullptr);
  ~PageReaper() override;

  // page is hidden and no longer used; it is deleted in a later quiet turn.
  // Never at once: it may be running the very slot that let it go.
  void add(QWidget* page);
  // Deletes every page held, now (the router is going).
  void deleteAll();
  // Pages held and not yet deleted.
  int pending() const;
  // How many turns the page now posted waited for a quiet one.
  int waits() const { return waits_; }

  // A turn is waited for at most this many times per page; then the page
  // goes anyway, lest a program that never rests keep every page it left.
  static constexpr int kMaxWaits = 60;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void postNext();
  void repost();
  void watch(bool on);

  QList<QPointer<QWidget>> pages_;
  // The page whose delete is posted, and whether anything other than a
  // timer ran since: then its turn is not a quiet one.
  QPointer<QWidget> posted_;
  QEvent* postedEvent_ = nullptr;  // never read: only compared
  bool busy_ = false;
  int waits_ = 0;
  int quiet_ = 0;
  bool throughGate_ = false;
  bool watching_ = false;
  bool nextQueued_ = false;
};

}  // namespace pos
