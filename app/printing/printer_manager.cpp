/*
 * Runs connect, print and disconnect as a queue of operations over one connector at a time.
 * enqueue() stores an operation with its callback, and runNext() starts the front one and goes on
 * only after it has answered. active_ and activeDevice_ name the connector and printer in use and
 * change only inside queued operations. Searches run directly on the connectors and enter the
 * queue only to close a link in their way.
 */
#include "printing/printer_manager.h"

#include <QCoreApplication>
#include <QTimer>

namespace pos {

PrinterManager::PrinterManager(PrinterPluginClient& client, std::shared_ptr<NetworkEnvironment> env, DelayFn delay,
                               MonotonicFn now)
    : network_(std::move(env)), ble_(client, delay), bluetooth_(client, delay, std::move(now)), usb_(client) {}

PrinterConnector& PrinterManager::connectorFor(PrinterConnectionType type) {
  switch (type) {
    case PrinterConnectionType::ble: return ble_;
    case PrinterConnectionType::bluetooth: return bluetooth_;
    case PrinterConnectionType::usb: return usb_;
    default: return network_;
  }
}

PrinterConnectionState PrinterManager::state() const {
  return active_ ? active_->state() : PrinterConnectionState::disconnected;
}

void PrinterManager::enqueue(Op op, Done done) {
  queue_.emplace_back(std::move(op), std::move(done));
  if (!busy_) runNext();
}

void PrinterManager::runNext() {
  if (queue_.empty()) {
    busy_ = false;
    return;
  }
  busy_ = true;
  // Taken out of the queue before it runs. busy_ stays true meanwhile, so anything enqueued from
  // inside the operation is only appended.
  auto [op, done] = std::move(queue_.front());
  queue_.pop_front();
  // A second answer from the same operation would start runNext() twice and let two operations
  // overlap. In turn, an operation must answer on every path or the queue stands still.
  auto once = std::make_shared<bool>(false);
  op([this, done = std::move(done), once](Result<Unit> r) {
    if (*once) return;
    *once = true;
    if (done) done(std::move(r));
    // The next operation starts on a fresh turn of the loop, after the caller saw its answer.
    QTimer::singleShot(0, QCoreApplication::instance(), [this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) runNext();
    });
  });
}

// Runs inside an operation and is not queued itself: connect() would otherwise wait for a step
// lying behind its own. On failure the active connector and device are kept.
void PrinterManager::doDisconnect(Done done) {
  if (!active_) {
    activeDevice_.reset();
    done(Success());
    return;
  }
  active_->disconnect([this, done](Result<Unit> r) {
    if (r.isFailure()) {
      done(std::move(r));
      return;
    }
    active_ = nullptr;
    activeDevice_.reset();
    done(Success());
  });
}

void PrinterManager::connect(const PrinterDevice& device, Done done) {
  enqueue(
      [this, device](Done finish) {
        // The same printer under another name counts as connected, because names are not compared.
        if (active_ && active_->state() == PrinterConnectionState::connected && activeDevice_ &&
            activeDevice_->isSameDevice(device)) {
          finish(Success());
          return;
        }
        doDisconnect([this, device, finish](Result<Unit> r) {
          if (r.isFailure()) {
            finish(std::move(r));
            return;
          }
          // Set before the outcome is known, so state() follows the attempt and the next connect()
          // or disconnect() closes whatever a failed one left.
          active_ = &connectorFor(device.connectionType);
          activeDevice_ = device;
          auto settled = std::make_shared<bool>(false);
          // Whichever comes first, timeout or answer, settles the operation and frees the queue;
          // the later one finds the flag set and does nothing.
          QTimer::singleShot(connectTimeoutMs, QCoreApplication::instance(), [settled, finish, device] {
            if (*settled) return;
            *settled = true;
            finish(failed(printerTimeoutError(QStringLiteral("Connection to %1 timed out").arg(device.name),
                                              QStringLiteral("timeout"))));
          });
          active_->connect(device, [settled, finish](Result<Unit> c) {
            if (*settled) return;
            *settled = true;
            finish(std::move(c));
          });
        });
      },
      std::move(done));
}

void PrinterManager::printBytes(const QByteArray& bytes, Done done) {
  enqueue(
      [this, bytes](Done finish) {
        // Checked when the turn comes, not when the job was queued, since a connect ahead of it
        // may have failed. Passing the check also means active_ is set.
        if (state() != PrinterConnectionState::connected) {
          finish(failed(printerStateError(QStringLiteral("Cannot printBytes: not connected to a printer"))));
          return;
        }
        active_->writeBytes(bytes, finish);
      },
      std::move(done));
}

void PrinterManager::disconnect(Done done) {
  enqueue([this](Done finish) { doDisconnect(finish); }, std::move(done));
}

void PrinterManager::scan(const std::set<PrinterConnectionType>& types, DeviceListSink onList,
                          std::function<void()> onEnd) {
  if (types.empty()) {
    QTimer::singleShot(0, QCoreApplication::instance(), [onEnd] { onEnd(); });
    return;
  }
  struct Merge {
    QList<PrinterConnectionType> order;
    QHash<int, QList<PrinterDevice>> lists;
    int running = 0;
  };
  auto merge = std::make_shared<Merge>();
  const PrinterConnectionType sequence[] = {PrinterConnectionType::network, PrinterConnectionType::ble,
                                            PrinterConnectionType::bluetooth, PrinterConnectionType::usb};
  // Counted in full before any search starts; otherwise one that ends at once would bring the
  // count to zero and call onEnd too early.
  for (auto t : sequence)
    if (types.count(t)) ++merge->running;
  for (auto t : sequence) {
    if (!types.count(t)) continue;
    PrinterConnector* connector = &connectorFor(t);
    auto start = [connector, merge, t, onList, onEnd] {
      connector->scan(
          [merge, t, onList](const QList<PrinterDevice>& list) {
            if (!merge->order.contains(t)) merge->order << t;
            // Each report replaces the type's earlier list. Network [A], then usb [U], then
            // network [A, B] gives A, B, U.
            merge->lists[static_cast<int>(t)] = list;
            QList<PrinterDevice> all;
            for (auto o : merge->order) all += merge->lists.value(static_cast<int>(o));
            onList(all);
          },
          [merge, onEnd](Result<Unit>) {  // a failed search only contributes nothing
            if (--merge->running == 0) onEnd();
          });
    };
    // A search takes over the connector's state; an open link on it is closed
    // first rather than left open while reading "disconnected".
    if (connector == active_ && connector->state() != PrinterConnectionState::disconnected)
      disconnect([start](Result<Unit>) { start(); });
    else
      start();
  }
}

}  // namespace pos
