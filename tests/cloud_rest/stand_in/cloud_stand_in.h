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
//
// Where our program or the platform's official client meets it, it answers
// as the service does:
// - documents carry the engine's own create and update times (microseconds);
// - documents:batchGet answers "found" or "missing" per name, in the order
//   asked, duplicates once, each with a readTime;
// - a commit's "currentDocument" is checked: an update time that is not the
//   document's (or a missing document) is FAILED_PRECONDITION, "exists:
//   false" on a document that is there ALREADY_EXISTS, "exists: true" on a
//   missing one NOT_FOUND, and the commit changes nothing; a commit holding a
//   read's condition (an update time, or "exists: false") meets the engine's
//   transaction faults and conflict switches;
// - a read-write transaction (beginTransaction or batchGet's newTransaction
//   without "readOnly") is refused to every request, with or without an ID
//   token: nothing reaches the stand-in with a service account's
//   credentials, and the service refuses read-write transactions to
//   third-party auth. Read-only transactions are kept for reads and a commit
//   without writes;
// - "__name__" in orderBy and cursors is the document's name; a cursor
//   (startAt) holding more values than orderBy has fields is
//   INVALID_ARGUMENT, fewer values are a prefix, "before" is honoured;
// - ID tokens live idTokenLifetimeSecs on the stand-in's own token clock
//   (moved by passTime), and the token endpoint takes the form the secure
//   token service takes and answers in snake_case.
// Where the interface descriptions leave the exact answer open, these are
// our choices: the read-write refusal is 403 PERMISSION_DENIED "Read-write
// transactions are not allowed for third-party auth requests."; the codes
// of unmet preconditions above; a batchGet with a field mask is refused
// (INVALID_ARGUMENT) rather than answered partly; an expired ID token is 401
// UNAUTHENTICATED, as a refused one is.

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
    qint64 idTokenLifetimeSecs = 3600;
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
  // Moves the token clock on: ID tokens older than their lifetime are refused.
  void passTime(qint64 seconds);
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
  qint64 tokenSeconds_ = 0;
  QStringList requests_;
  QList<QByteArray> bodies_;
};

}  // namespace pos::test
