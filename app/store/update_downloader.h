#pragma once
// The installer of a new version: its file in the program's private
// "updates" folder, the download (streamed to a ".part" file, given up after
// a gap without data), the check of its size and SHA-256 digest against the
// manifest, and its start as a detached process with a list of arguments.
//
// Threads (data/platform/threads.h): the free functions run on any thread. UpdateDownload runs its
// request and its hashing on a thread of its own and answers on the thread
// that started it.

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "store/update_manifest.h"

class QThread;

namespace pos {

// "VYK_POS_Setup_" + latest version + ".exe".
QString installerFileName(const UpdateManifest& manifest);
// "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/LOG=" + the log beside the file.
QStringList installerArguments(const QString& installerFile);

// Makes the folder (user-only access) when missing; the error text otherwise.
std::optional<QString> makePrivateFolder(const QString& path);

// Lower-case hexadecimal SHA-256 of the file, read in chunks; none when it
// cannot be read.
std::optional<QString> sha256OfFile(const QString& path);
// Accepted only with a digest in the manifest, the manifest's size (when it
// gives one) and an equal digest.
bool verifyInstaller(const QString& path, const UpdateManifest& manifest);

// Starts the installer detached (no shell; it outlives the program). The
// error text when it could not be started.
std::optional<QString> startInstallerDetached(const QString& program, const QStringList& arguments);

// Why an update did not go on: the sentence a person sees is chosen by it.
enum class UpdateFailure { none, download, verify, launch };

struct DownloadOutcome {
  std::optional<QString> file;  // the verified installer
  UpdateFailure failure = UpdateFailure::none;
  QString error;           // "download", "verify": for the log
  bool requested = false;  // a request went to the server
};

struct DownloadRequest {
  UpdateManifest manifest;
  QString folder;  // the private "updates" folder
  std::optional<QSslConfiguration> tls;
  int stallMs = 60000;
};

// One download on its own thread. A verified file already in the folder is
// used without a request. Progress is received ÷ total (the content length,
// else the manifest's size); without a total only 1.0 at the end.
class UpdateDownload : public QObject {
  Q_OBJECT
 public:
  UpdateDownload(DownloadRequest request, QObject* parent = nullptr);
  // Stops the request; the thread finishes and goes on its own.
  ~UpdateDownload() override;
  void start();

 signals:
  void progress(double value);
  void finished(const pos::DownloadOutcome& outcome);

 private:
  DownloadRequest request_;
  QThread* thread_;
  QObject* worker_ = nullptr;
};

}  // namespace pos
