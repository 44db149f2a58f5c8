#pragma once
// The app-wide holder of the cloud platform's clients. Start-up installs the
// platform adapter (or the in-process engine); code that needs a client reads
// it here when it needs it, so tests can swap them.

#include <memory>

#include "cloud/cloud_auth.h"
#include "cloud/cloud_document_store.h"
#include "cloud/cloud_file_storage.h"

namespace pos {

struct CloudServices {
  std::shared_ptr<CloudDocumentStore> store;
  std::shared_ptr<CloudAuth> auth;
  std::shared_ptr<CloudFileStorage> files;
};

const CloudServices& cloudServices();
void setCloudServices(CloudServices services);
// The document database; throws CloudException "unavailable" when none is installed.
CloudDocumentStore& readCloudDatabase();

}  // namespace pos
