#pragma once
// The cloud platform's file storage over its REST interface, on the bucket
// of the options: upload (then the download address with its token), listing
// of one folder level, deletion. Requests carry the signed-in user's ID
// token, refreshed once when refused. UI thread only.

#include "cloud/cloud_file_storage.h"
#include "cloud/rest/cloud_options.h"
#include "cloud/rest/id_token_source.h"
#include "cloud/rest/rest_http.h"

namespace pos {

class RestFileStorage : public CloudFileStorage {
 public:
  RestFileStorage(CloudOptions options, std::shared_ptr<IdTokenSource> tokens);

  Result<QString> putFile(const QString& path, const QString& localFile, const QString& contentType) override;
  Result<CloudStorageListing> listAll(const QString& folder) override;
  Result<Unit> deleteFile(const QString& path) override;

 private:
  // "<storage>/v0/b/<bucket>/o" followed by the rest.
  QByteArray objectsUrl() const;
  Result<rest::HttpResponse> send(rest::HttpRequest request);

  CloudOptions options_;
  std::shared_ptr<IdTokenSource> tokens_;
};

}  // namespace pos
