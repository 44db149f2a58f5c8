/*
 * Decides whether the device is online and passes the answer to the network monitor. A check sends
 * its requests in parallel and gathers their replies in one shared round, which calls back once.
 * The probe combines a lasting subscription to the timed checks with a direct check on each call,
 * because the timer first fires only after a full interval.
 */
#include "cloud/rest/connectivity_probe.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "shell/network/network_monitor.h"

namespace pos {

ConnectionChecker::ConnectionChecker(QStringList endpoints, QObject* parent)
    : QObject(parent), endpoints_(std::move(endpoints)) {
  connect(&timer_, &QTimer::timeout, this, [this] {
    check([this](bool connected) {
      if (last_ && *last_ == connected) return;
      last_ = connected;
      emit statusChanged(connected);
    });
  });
}

void ConnectionChecker::check(std::function<void(bool)> done) {
  struct Round {
    int pending = 0;
    bool answered = false;
    std::function<void(bool)> done;
  };
  // Shared by the reply handlers, since it must outlive this call and lasts until the final reply
  // is handled.
  auto round = std::make_shared<Round>();
  round->pending = static_cast<int>(endpoints_.size());
  round->done = std::move(done);
  auto finish = [round](bool connected) {
    if (round->answered) return;
    // A failure decides nothing while others are pending. With three endpoints, two failures take
    // pending from 3 to 1 and a 200 then answers true; a third failure would take it to 0 and
    // answer false.
    if (!connected && --round->pending > 0) return;
    round->answered = true;
    if (round->done) round->done(connected);
  };
  if (endpoints_.isEmpty()) {
    // Answered from the event loop, so done never runs before check returns, as with real
    // requests.
    QTimer::singleShot(0, this, [finish] { finish(false); });
    return;
  }
  for (const QString& endpoint : endpoints_) {
    QNetworkRequest request{QUrl(endpoint)};
    request.setTransferTimeout(kTimeoutMs);
    // Redirects are not followed: a 302, as a login portal may send, is not a 200 and counts as a
    // failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_.head(request);
    connect(reply, &QNetworkReply::finished, this, [reply, finish] {
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      reply->deleteLater();
      finish(reply->error() == QNetworkReply::NoError && status == 200);
    });
  }
}

void ConnectionChecker::watch(int intervalMs) { timer_.start(intervalMs); }

ConnectivityProbe::ConnectivityProbe(NetworkMonitor& monitor, ConnectionChecker& checker, QString pingTarget,
                                     std::function<bool()> cloudMode, QObject* parent)
    : QObject(parent),
      monitor_(monitor),
      checker_(checker),
      pingTarget_(std::move(pingTarget)),
      cloudMode_(std::move(cloudMode)) {}

void ConnectivityProbe::probeConnectivity(std::function<void(bool)> done) {
  if (cloudMode_ && !cloudMode_()) return;
  // With no reachable network the monitor pings this machine instead of the outside target.
  monitor_.start(reachability_->check() ? pingTarget_ : QStringLiteral("127.0.0.1"));
  if (!subscribed_) {
    subscribed_ = true;
    connect(&checker_, &ConnectionChecker::statusChanged, this, [this](bool online) {
      online_ = online;
      monitor_.setReachability(online);
      emit connectivityChanged(online);
    });
    checker_.watch();
  }
  checker_.check([this, done](bool online) {
    online_ = online;
    monitor_.setReachability(online);
    if (done) done(online);
  });
}

}  // namespace pos
