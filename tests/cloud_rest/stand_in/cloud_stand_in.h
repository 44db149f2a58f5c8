#pragma once
// A loopback stand-in for the cloud platform's REST interfaces (documents,
// identity, token, file storage, connection check) on 127.0.0.1 at a free
// port, served by its own thread over the in-process engine. Switches make
// the next matching requests answer with a status, late, never, or drop the
// connection before or after the work is done; commits can be answered
// "aborted". The engine objects are reached directly between calls (the
// adapter's calls are synchronous) or on the server thread with onServerThread.
// It refuses what the project's own indexes and document rules refuse
// (stand_in_project.h).

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/in_process_cloud_auth.h"
#include "cloud/in_process_cloud_server.h"
#include "cloud/in_process_file_storage.h"
#include "cloud/rest/cloud_options.h"

namespace pos::test {

class StandInHttp;

class CloudStandIn {
 public:
  struct Config {
    QString projectId = QStringLiteral("stand-in-project");
    QString apiKey = CloudOptions::kDefaultApiKey;
    QString bucket = QStringLiteral("stand-in-bucket");
    // The project's composite indexes in the deploy file's format; none: the
    // repository's own file (stand_in_project.h says what is enforced).
    std::optional<QByteArray> indexFile;
  };
  struct Switch {
    enum class Kind { status, delay, stall, drop, dropAfterWork };
    Kind kind = Kind::status;
    int times = 1;
    QString pathPart;  // empty: any request
    int status = 500;
    int delayMs = 0;
    QByteArray body;
    QByteArray bodyPart;  // empty: any body
  };

  CloudStandIn();
  explicit CloudStandIn(Config config);
  ~CloudStandIn();

  QString baseUrl() const;
  // Every address of the options points here; the checker at "/check".
  CloudOptions options() const;
  const Config& config() const { return config_; }

  InProcessCloudServer& server() { return *server_; }
  std::shared_ptr<InProcessCloudServer> serverPtr() { return server_; }
  InProcessAuthBackend& auth() { return *auth_; }
  InProcessFileStorage& files() { return *files_; }
  void onServerThread(const std::function<void()>& fn);

  // Switches, for the next matching requests.
  void failNext(int status, int times = 1, const QString& pathPart = {}, const QByteArray& body = {});
  void delayNext(int ms, int times = 1, const QString& pathPart = {});
  void stallNext(int times = 1, const QString& pathPart = {});
  void dropNext(int times = 1, bool afterWork = false, const QString& pathPart = {});
  void abortNextCommits(int times = 1);
  // Every request whose body holds the text is refused with 400
  // "INVALID_ARGUMENT" (a document the cloud will never take).
  void refuseBodiesWith(const QByteArray& bodyPart);
  void setReachable(bool reachable);
  // Every ID token given out so far is refused from now on.
  void expireIdTokens();
  void clearSwitches();

  int requestCount(const QString& pathPart = {}) const;
  // "METHOD path?query" of every request, in order.
  QStringList requests() const;
  QList<QByteArray> bodies() const;

 private:
  friend class StandInHttp;
  Config config_;
  std::shared_ptr<InProcessCloudServer> server_;
  std::shared_ptr<InProcessAuthBackend> auth_;
  std::shared_ptr<InProcessFileStorage> files_;
  QThread thread_;
  StandInHttp* http_ = nullptr;
  quint16 port_ = 0;

  mutable QMutex mutex_;
  QList<Switch> switches_;
  int abortCommits_ = 0;
  bool reachable_ = true;
  QStringList requests_;
  QList<QByteArray> bodies_;
};

}  // namespace pos::test
