/*
 * Gets a verified installer onto the disk and starts it. UpdateDownload::start() sets up a worker
 * on a separate thread; the worker reuses a file that already passes verifyInstaller(), or streams
 * the reply into a ".part" file, renames it and hashes the result. Progress and the outcome travel
 * back as queued calls in the order they were posted, and the owner emits them if it still exists.
 * The thread's event loop goes on after the outcome and is told to quit only when the
 * UpdateDownload is destroyed.
 */
#include "store/update_downloader.h"

#include <openssl/evp.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "data/platform/app_context.h"

namespace pos {
namespace {

constexpr qint64 kHashChunk = 1 << 20;

// Lives on the download thread; answers on the UI thread, to its owner while
// it still exists (the guard is made there and read there only).
class DownloadWorker : public QObject {
 public:
  DownloadWorker(DownloadRequest request, UpdateDownload* owner) : request_(std::move(request)), owner_(owner) {}
  // Stopped half-way (the program is closing): no ".part" is left behind.
  ~DownloadWorker() override {
    // The file is open only from run() until finishDownload() closes it, so a completed download
    // is not touched here. It is closed before the removal because Windows does not delete a file
    // held open this way.
    if (!out_.isOpen()) return;
    out_.close();
    QFile::remove(part_);
  }

  void run() {
    if (const auto error = makePrivateFolder(request_.folder)) return fail(UpdateFailure::download, false, *error);
    file_ = QDir(request_.folder).filePath(installerFileName(request_.manifest));
    part_ = file_ + QStringLiteral(".part");
    // The digest decides, not the name: a leftover file with the right name but other bytes falls
    // through and is replaced after a new download.
    if (QFileInfo::exists(file_) && verifyInstaller(file_, request_.manifest)) {
      report(1.0);
      return succeed(false);
    }
    out_.setFileName(part_);
    if (!out_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(UpdateFailure::download, false);
    network_ = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(request_.manifest.url)};
    if (request_.tls) request.setSslConfiguration(*request_.tls);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    reply_ = network_->get(request);
    stall_ = new QTimer(this);
    stall_->setSingleShot(true);
    QObject::connect(stall_, &QTimer::timeout, this, [this] { reply_->abort(); });
    stall_->start(request_.stallMs);
    QObject::connect(reply_, &QNetworkReply::readyRead, this, [this] { receive(); });
    QObject::connect(reply_, &QNetworkReply::finished, this, [this] { finishDownload(); });
  }

 private:
  bool statusOk() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200; }

  void receive() {
    // Each arrival restarts the countdown, so stallMs limits the gap between pieces, not the whole
    // download. With 60000, a slow transfer may take an hour as long as no full minute passes
    // without data.
    stall_->start(request_.stallMs);
    // The body of a 404 or another non-200 answer must not reach the ".part" file. The abort leads
    // to finishDownload(), which reports the failure.
    if (!statusOk()) return reply_->abort();
    const QByteArray chunk = reply_->readAll();
    if (out_.write(chunk) != chunk.size()) {
      // A full disk shows up as a short write. The flag is needed beside abort(), because when
      // finishDownload() calls receive() the reply is already finished and carries no error.
      writeFailed_ = true;
      return reply_->abort();
    }
    received_ += chunk.size();
    qint64 total = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (total <= 0) total = request_.manifest.size.value_or(0);
    if (total < 1) return;
    const double value = std::clamp(double(received_) / double(total), 0.0, 1.0);
    // Limits the signals: with a total of 50000000 bytes one goes out after about 50000 new bytes,
    // not for each piece. The second test lets the end through even when the last step is smaller
    // than 0.001.
    if (value - reported_ >= 0.001 || value == 1.0) report(value);
  }

  // Reached by success, error and abort alike. receive() drains what arrived since the last
  // readyRead; it also restarts the stall timer, so the timer is stopped after it. The result of
  // flush() counts too, as buffered bytes can still fail to be written.
  void finishDownload() {
    bool ok = reply_->error() == QNetworkReply::NoError && statusOk() && !writeFailed_;
    if (ok) receive();
    stall_->stop();
    reply_->deleteLater();
    ok = ok && !writeFailed_ && out_.flush();
    out_.close();
    if (ok) {
      // QFile::rename does not overwrite an existing file, so an earlier installer of the same
      // name has to go first.
      QFile::remove(file_);
      ok = QFile::rename(part_, file_);
    }
    QFile::remove(part_);
    if (!ok) return fail(UpdateFailure::download, true);
    if (!verifyInstaller(file_, request_.manifest)) {
      QFile::remove(file_);
      return fail(UpdateFailure::verify, true);
    }
    report(1.0);
    succeed(true);
  }

  void report(double value) {
    reported_ = value;
    QMetaObject::invokeMethod(
        appContinuationContext(),
        [owner = owner_, value] {
          if (owner) emit owner->progress(value);
        },
        Qt::QueuedConnection);
  }

  void fail(UpdateFailure failure, bool requested, const QString& detail = {}) {
    DownloadOutcome outcome;
    outcome.failure = failure;
    outcome.error = !detail.isEmpty()                  ? detail
                    : failure == UpdateFailure::verify ? QStringLiteral("verify")
                                                       : QStringLiteral("download");
    outcome.requested = requested;
    done(outcome);
  }

  void succeed(bool requested) {
    DownloadOutcome outcome;
    outcome.file = file_;
    outcome.requested = requested;
    done(outcome);
  }

  void done(DownloadOutcome outcome) {
    QMetaObject::invokeMethod(
        appContinuationContext(),
        [owner = owner_, outcome] {
          if (owner) emit owner->finished(outcome);
        },
        Qt::QueuedConnection);
  }

  DownloadRequest request_;
  const QPointer<UpdateDownload> owner_;
  QString file_, part_;
  QFile out_;
  QNetworkAccessManager* network_ = nullptr;
  QNetworkReply* reply_ = nullptr;
  QTimer* stall_ = nullptr;
  qint64 received_ = 0;
  double reported_ = 0.0;
  bool writeFailed_ = false;
};

}  // namespace

QString installerFileName(const UpdateManifest& manifest) {
  return QStringLiteral("VYK_POS_Setup_") + manifest.latest.text() + QStringLiteral(".exe");
}

QStringList installerArguments(const QString& installerFile) {
  const QString log = QFileInfo(installerFile).absoluteDir().filePath(QStringLiteral("vyk_update_install.log"));
  return {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
          QStringLiteral("/LOG=") + QDir::toNativeSeparators(log)};
}

// An empty result means success, a value is the error text. A folder that already exists counts as
// made, and its permissions are set again.
std::optional<QString> makePrivateFolder(const QString& path) {
  if (path.isEmpty()) return QStringLiteral("No folder for the update");
  if (!QDir().mkpath(path)) return QStringLiteral("Cannot create the folder ") + path;
  // The installer is run from here: nobody else may put a file in its place.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return std::nullopt;
}

std::optional<QString> sha256OfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  QByteArray buffer(kHashChunk, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(buffer.data(), buffer.size());
    // A read error gives no digest at all, rather than the digest of the part read so far; 0 is
    // the regular end of the file.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.constData(), static_cast<size_t>(n)) != 1) return std::nullopt;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// The size is compared first because it needs no reading: a truncated file is refused without
// hashing. When the manifest gives no size, the digest alone decides.
bool verifyInstaller(const QString& path, const UpdateManifest& manifest) {
  if (manifest.sha256.isEmpty()) return false;
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  if (manifest.size && info.size() != *manifest.size) return false;
  const auto digest = sha256OfFile(path);
  return digest && *digest == manifest.sha256.toLower();
}

std::optional<QString> startInstallerDetached(const QString& program, const QStringList& arguments) {
#ifndef Q_OS_WIN
  // A downloaded file carries no execute right; the owner alone gets it.
  QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
#endif
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(QFileInfo(program).absolutePath());
  if (!process.startDetached()) return process.errorString();
  return std::nullopt;
}

// The thread gets no parent, since it may have to outlive this object while it winds down.
UpdateDownload::UpdateDownload(DownloadRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)), thread_(new QThread) {}

UpdateDownload::~UpdateDownload() {
  if (!thread_->isRunning()) {
    delete thread_;
    return;
  }
  // The thread ends its request and removes the ".part" on its own; nothing
  // waits for it here, it deletes itself once finished.
  connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
  thread_->quit();
}

void UpdateDownload::start() {
  if (worker_) return;
  auto* worker = new DownloadWorker(request_, this);
  worker_ = worker;
  worker->moveToThread(thread_);
  // Deleting the worker when the thread finishes runs its destructor, which removes an unfinished
  // ".part".
  connect(thread_, &QThread::finished, worker, &QObject::deleteLater);
  thread_->start();
  // Queued, so run() executes on the new thread; a direct call would create the network objects
  // and the stall timer on the caller's thread.
  QMetaObject::invokeMethod(
      worker, [worker] { worker->run(); }, Qt::QueuedConnection);
}

}  // namespace pos
