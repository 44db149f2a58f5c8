#pragma once
// The line above the home pages of a cloud store (the till among them) that
// tells the cashier whether the sales reach the cloud: offline, sending, how
// many changes wait and how many could not be sent. UI thread only.

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace pos {

class AppButton;

struct CloudSyncStripState {
  bool cloud = false;  // a cloud session runs; otherwise the strip is hidden
  bool online = false;
  bool sending = false;
  qint64 queued = 0;  // unsent changes, parked ones included
  qint64 parked = 0;
  bool operator==(const CloudSyncStripState&) const = default;
};

enum class CloudSyncTone { ok, busy, waiting, problem };

struct CloudSyncStripLook {
  char16_t glyph = 0;
  CloudSyncTone tone = CloudSyncTone::ok;
  QString text;
};
CloudSyncStripLook cloudSyncStripLook(const CloudSyncStripState& state);

class CloudSyncStrip : public QWidget {
  Q_OBJECT
 public:
  struct Env {
    std::function<CloudSyncStripState()> state;
    // Calls onChange whenever the sync state may have changed, while receiver lives.
    std::function<void(QObject* receiver, std::function<void()> onChange)> watch;
    // The owner's page of unsent changes; empty: no button.
    std::function<bool()> canOpen;
    std::function<void()> open;
    int refreshMs = 2000;  // new sales enter the queue without a signal
  };
  explicit CloudSyncStrip(Env env, QWidget* parent = nullptr);
  QString text() const;
  AppButton* openButton() const { return open_; }
  void refresh();

 private:
  Env env_;
  QLabel* icon_ = nullptr;
  QLabel* text_ = nullptr;
  AppButton* open_ = nullptr;
  QTimer* timer_ = nullptr;
  std::optional<CloudSyncStripState> drawn_;
};

}  // namespace pos
