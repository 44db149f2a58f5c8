#pragma once
// The cloud half of a list or row read, off the UI thread. The screen gets the
// local rows at once; the cloud's rows are read on a cloud worker, merged into
// the local rows on the UI thread when they come, and the screens that listen
// reload (the reload a merge causes in place starts no new read). What
// the merge finds newer here goes up on a worker afterwards, not awaited: a
// write that fails is tried again by the next merge.
//
//   refresh_.start([store, owner] { return Remote(*store).getPage(owner); },
//                  [this](const Result<Rows>& cloud) { return mergeHere(cloud); });
//
// UI thread only. One read at a time: a start while one runs is dropped, the
// running one brings the news. Nothing is answered once the owner is gone; its
// destructor stops the cloud calls still running (a stalled read ends at once,
// not at its deadline: closing the program does not wait for the cloud) and
// waits for them to unwind, as the store they call may go with it.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "cloud/cloud_call.h"

namespace pos {

// What a merge did here: whether local rows changed, and the cloud writes it
// leaves for a worker (empty: none).
struct CloudMergeOutcome {
  bool changed = false;
  std::function<void()> upload;
};

class CloudRefresh {
 public:
  CloudRefresh();
  ~CloudRefresh();
  CloudRefresh(const CloudRefresh&) = delete;
  CloudRefresh& operator=(const CloudRefresh&) = delete;

  // Whether a read is on its way, or the caller is the reload of a merge.
  bool busy() const { return running_ || notifying_; }
  // Reads whose merge, and upload if any, have ended (tests wait on it).
  int finished() const { return finished_; }

  // `onChanged` runs after a merge that changed local rows, while `context`
  // lives; a context that listens again replaces its listener.
  void listen(QObject* context, std::function<void()> onChanged);

  // `read` runs on a cloud worker (cloud calls only); `merge` takes its answer
  // on the UI thread and returns a CloudMergeOutcome. False when not started.
  template <typename Read, typename Merge>
  bool start(Read read, Merge merge) {
    if (busy()) return false;
    running_ = true;
    keep(runCloudCall(context_.get(), underStop(std::move(read)),
                      [this, merge = std::move(merge)](const auto& answer) mutable {
                        running_ = false;
                        finish(merge(answer));
                      }));
    return true;
  }

 private:
  template <typename Work>
  auto underStop(Work work) {
    return [stop = stop_, work = std::move(work)]() mutable {
      CloudStopScope scope(stop);
      return work();
    };
  }
  void finish(CloudMergeOutcome outcome);
  void keep(QFuture<void> work);

  struct Listener {
    QPointer<QObject> context;
    std::function<void()> onChanged;
  };
  std::unique_ptr<QObject> context_;
  std::shared_ptr<CloudStop> stop_ = std::make_shared<CloudStop>();
  std::vector<Listener> listeners_;
  QList<QFuture<void>> inFlight_;
  bool running_ = false;
  bool notifying_ = false;
  int finished_ = 0;
};

}  // namespace pos
