#pragma once
// The options of the one cloud project the application reaches: the
// platform's options record (API key, app id, sender id, project, auth domain,
// storage bucket, measurement id) and the addresses and timings of the REST
// interfaces, the connection checker and the ping target. Every value is a
// setting, read at start from "cloud_options.json" beside the preferences
// file; a missing file or key keeps the default.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "cloud/rest/http_answer_reader.h"
#include "data/result.h"

namespace pos {

struct CloudOptions {
  static inline const QString kDefaultApiKey = QStringLiteral("Qm7tRw2pXc9LvB4nZe8KsD1hGy6JfU3aTo5WqEi");

  QString apiKey = kDefaultApiKey;
  QString appId;
  QString messagingSenderId;
  QString projectId;
  QString authDomain;
  QString storageBucket;
  QString measurementId;

  QString documentsUrl = QStringLiteral("https://firestore.googleapis.com");
  QString identityUrl = QStringLiteral("https://identitytoolkit.googleapis.com");
  QString tokenUrl = QStringLiteral("https://securetoken.googleapis.com");
  QString storageUrl = QStringLiteral("https://firebasestorage.googleapis.com");
  // Answered with 200 within 3 s by at least one: the device is online.
  QStringList checkerEndpoints = {QStringLiteral("https://one.one.one.one/"), QStringLiteral("https://dns.google/"),
                                  QStringLiteral("https://www.wikipedia.org/")};
  QString pingTarget = QStringLiteral("8.8.8.8");
  int pollIntervalMs = 5000;
  int requestTimeoutMs = 20000;
  // The largest answer body taken from the cloud; a larger one is refused.
  qint64 maxAnswerBytes = rest::kDefaultMaxAnswerBytes;

  // Keys as in the file: the field names above.
  static CloudOptions fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  // A base URL must be https, or http to this machine only; the key must be set.
  Result<Unit> validate() const;
  bool operator==(const CloudOptions&) const = default;
};

// "cloud_options.json" in the folder of the preferences file.
QString defaultCloudOptionsPath();
// Defaults when the file is missing; a failure when it cannot be parsed.
Result<CloudOptions> loadCloudOptions(const QString& path);

}  // namespace pos
