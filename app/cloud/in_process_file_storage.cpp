/*
 * Keeps uploaded files in an in-memory hash keyed by slash-trimmed path and hands out addresses
 * that carry a token. Uploads, listings and deletions normalize their path and then pass one
 * precheck, so a fault or a bad path stops them before the hash is touched. A download runs
 * backwards: the address is split into path and token, and the bytes come out when both match the
 * stored entry.
 */
#include "cloud/in_process_file_storage.h"

#include <QFile>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include "cloud/cloud_error.h"
#include "data/platform/clock.h"

namespace pos {

QString userPhotosFolder(const QString& uid) { return QStringLiteral("stores/%1/user_photos").arg(uid); }

QString userPhotoPath(const QString& uid, qint64 epochMillis) {
  return userPhotosFolder(uid) + QStringLiteral("/UserImage_%1.jpg").arg(epochMillis);
}

namespace {
const QString kScheme = QStringLiteral("inprocess-storage");

QString normalized(const QString& path) {
  QString p = path.trimmed();
  while (p.startsWith(QLatin1Char('/'))) p.remove(0, 1);
  while (p.endsWith(QLatin1Char('/'))) p.chop(1);
  return p;
}

// The split keeps empty parts, so "a//b" gives "a", "", "b" and is refused.
bool validPath(const QString& p) {
  if (p.isEmpty()) return false;
  for (const QString& part : p.split(QLatin1Char('/')))
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
  return true;
}
}  // namespace

std::optional<Error> InProcessFileStorage::precheck(const QString& path) {
  if (!reachable_) return cloudError(cloud_code::kUnavailable, QStringLiteral("The storage service is unreachable."));
  // The exchange clears the code as it is used, so one injected fault fails one call. While
  // unreachable the line above returns first and the fault stays armed.
  if (!nextFailure_.isEmpty())
    return cloudError(std::exchange(nextFailure_, QString()), QStringLiteral("Injected fault"));
  if (!validPath(path))
    return cloudError(cloud_code::kInvalidArgument, QStringLiteral("Invalid storage path: ") + path);
  return std::nullopt;
}

Result<QString> InProcessFileStorage::putFile(const QString& path, const QString& localFile,
                                              const QString& contentType) {
  const QString p = normalized(path);
  if (auto e = precheck(p)) return Failure(*e);
  QFile f(localFile);
  if (!f.open(QIODevice::ReadOnly))
    return Failure(
        cloudError(cloud_code::kInvalidArgument, QStringLiteral("Cannot read the file to upload: ") + localFile));
  // Each upload draws a new token, so overwriting a path makes its earlier download address stop
  // working.
  StoredFile stored{f.readAll(), contentType, QString::fromLatin1(appRandom().bytes(16).toHex())};
  files_.insert(p, stored);
  QUrl url;
  url.setScheme(kScheme);
  url.setHost(QStringLiteral("storage"));
  url.setPath(QLatin1Char('/') + p);
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("token"), stored.token);
  url.setQuery(q);
  return Success(url.toString());
}

Result<CloudStorageListing> InProcessFileStorage::listAll(const QString& folder) {
  const QString p = normalized(folder);
  if (auto e = precheck(p)) return Failure(*e);
  // The closing slash keeps "a/bc.jpg" out of a listing of "a/b".
  const QString prefix = p + QLatin1Char('/');
  CloudStorageListing out;
  QSet<QString> folders;
  for (auto it = files_.cbegin(); it != files_.cend(); ++it) {
    if (!it.key().startsWith(prefix)) continue;
    // Listing "a", the key "a/b/c.jpg" leaves "b/c.jpg" and yields folder "a/b", once however many
    // files lie below it. A folder without files gives an empty success.
    const QString rest = it.key().mid(prefix.size());
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
      out.files.append(it.key());
    else
      folders.insert(prefix + rest.left(slash));
  }
  out.files.sort();
  out.folders = QStringList(folders.cbegin(), folders.cend());
  out.folders.sort();
  return Success(out);
}

Result<Unit> InProcessFileStorage::deleteFile(const QString& path) {
  const QString p = normalized(path);
  if (auto e = precheck(p)) return Failure(*e);
  if (!files_.remove(p))
    return Failure(cloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + p));
  return Success();
}

std::optional<InProcessFileStorage::StoredFile> InProcessFileStorage::file(const QString& path) const {
  const auto it = files_.constFind(normalized(path));
  if (it == files_.cend()) return std::nullopt;
  return *it;
}

// Skips precheck, so it works while unreachable and uses up no injected fault. The path's leading
// slash is trimmed by file().
std::optional<QByteArray> InProcessFileStorage::download(const QString& url) const {
  const QUrl u(url);
  if (u.scheme() != kScheme) return std::nullopt;
  const auto stored = file(u.path());
  if (!stored || QUrlQuery(u).queryItemValue(QStringLiteral("token")) != stored->token) return std::nullopt;
  return stored->bytes;
}

}  // namespace pos
