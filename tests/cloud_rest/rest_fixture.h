/*
 * Gives each test a local server of its own with clients already pointed at it, and helpers that
 * run the Qt event loop on the test's thread while they wait.
 */
#pragma once
// The adapter's clients against a fresh loopback stand-in, and a log catcher.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>

#include "cloud/rest/rest_cloud_auth.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/rest_file_storage.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"
#include "data/platform/log.h"

namespace pos::test {

template <typename Pred>
bool waitFor(Pred done, int ms = 2000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Asked once more, so a condition met by the last round of events counts even when the time is
  // up.
  return done();
}

inline void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Everything logged while it lives.
class LogCatcher {
 public:
  LogCatcher() {
    setLogSink([this](LogLevel, const QString& line) {
      QMutexLocker lock(&mutex_);
      lines_ << line;
    });
  }
  // The sink holds this, so it is taken out before lines_ and mutex_ are destroyed.
  ~LogCatcher() { setLogSink({}); }
  QStringList lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
  }
  QString all() const { return lines().join(QLatin1Char('\n')); }

 private:
  mutable QMutex mutex_;
  QStringList lines_;
};

class RestFixture : public ::testing::Test {
 protected:
  RestFixture() = default;
  explicit RestFixture(CloudStandIn::Config config) : standIn(std::move(config)) {}
  // Declared first because members are built in this order, and auth and store both read
  // standIn.options().
  CloudStandIn standIn;
  std::shared_ptr<InMemorySecrets> secrets = std::make_shared<InMemorySecrets>();
  std::shared_ptr<RestCloudAuth> auth = std::make_shared<RestCloudAuth>(standIn.options(), secrets);
  RestDocumentStore store{standIn.options(), auth};
};

}  // namespace pos::test
