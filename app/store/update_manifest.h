#pragma once
// Versions and the update manifest ("version.json", its "windows" entry):
// reading, checking and comparing with the installed version. No network.

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>

#include "shell/update_level.h"

namespace pos {

struct AppVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  bool isOlderThan(const AppVersion& other) const;
  QString text() const;
  bool operator==(const AppVersion&) const = default;
};

// Never fails: build metadata ("+...") and a pre-release ("-...") are cut,
// a piece that is not a number counts as 0, missing pieces are 0 and pieces
// after the third are ignored.
AppVersion parseAppVersion(const QString& text);

struct UpdateManifest {
  AppVersion latest;
  AppVersion minSupported;
  QString url;
  QString sha256;  // 64 lower-case hexadecimal digits
  std::optional<qint64> size;
  QMap<QString, QString> notes;
  std::optional<qint64> sync;
};

// Absent for anything that is not a valid entry: no text "latest", a "url"
// that is not https, a present key of the wrong type, or a "sha256" that is
// missing or not 64 hexadecimal digits (such a manifest could never be
// installed, so it must not lock the program on a required update).
std::optional<UpdateManifest> parseUpdateManifest(const QJsonValue& value);
// The "windows" entry of a whole manifest document; absent on bad UTF-8 or JSON.
std::optional<UpdateManifest> parseUpdateDocument(const QByteArray& body);

struct UpdateStatus {
  UpdateLevel level = UpdateLevel::none;
  std::optional<AppVersion> current;
  std::optional<UpdateManifest> manifest;
  static UpdateStatus evaluate(const AppVersion& current, const UpdateManifest& manifest);
};

// The manifest address with "t" = whole minutes since the epoch, so that the
// address changes once a minute and no cache answers with an old manifest.
QUrl manifestRequestUrl(const QUrl& manifestUrl, qint64 nowMs);

// The notes in the language, else in Arabic, else the first notes the
// manifest gives (in key order), else empty.
QString releaseNotesFor(const UpdateManifest& manifest, const QString& languageCode);

}  // namespace pos
