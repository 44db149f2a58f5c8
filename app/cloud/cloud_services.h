#pragma once
// The cloud platform's clients of one application scope
// (cloud/wiring/cloud_wiring.h: cloudServices(scope)).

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

}  // namespace pos
