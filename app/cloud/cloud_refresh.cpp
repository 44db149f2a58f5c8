#include "cloud/cloud_refresh.h"

#include "data/platform/log.h"

namespace pos {

CloudRefresh::CloudRefresh() : context_(std::make_unique<QObject>()) {}

CloudRefresh::~CloudRefresh() {
  // No answer comes any more (the context goes first); the calls still out
  // stop waiting for the cloud, so this waits only for them to unwind.
  context_.reset();
  stop_->stop();
  for (QFuture<void>& f : inFlight_) f.waitForFinished();
}

void CloudRefresh::keep(QFuture<void> work) {
  inFlight_.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
  inFlight_.append(std::move(work));
}

void CloudRefresh::listen(QObject* context, std::function<void()> onChanged) {
  // A receiver that registers again replaces its own listener: it is called once.
  for (Listener& l : listeners_) {
    if (l.context == context) {
      l.onChanged = std::move(onChanged);
      return;
    }
  }
  listeners_.push_back(Listener{QPointer<QObject>(context), std::move(onChanged)});
}

void CloudRefresh::finish(CloudMergeOutcome outcome) {
  if (outcome.upload) {
    // Not awaited: the rows are already here; a failed upload is found again by the next merge.
    keep(runCloudCall(context_.get(), underStop(std::move(outcome.upload)), [this] { ++finished_; }));
  } else {
    ++finished_;
  }
  if (!outcome.changed) return;
  notifying_ = true;
  // A listener may add another while it reloads; the copy keeps the walk sound.
  const std::vector<Listener> listeners = listeners_;
  for (const Listener& l : listeners)
    if (l.context && l.onChanged) l.onChanged();
  notifying_ = false;
  std::erase_if(listeners_, [](const Listener& l) { return !l.context; });
}

}  // namespace pos
