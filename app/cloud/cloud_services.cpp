#include "cloud/cloud_services.h"

namespace pos {
namespace {
// One per process, as the cloud platform keeps its default app: start-up installs its clients once, before any scope.
CloudServices& holder() {
  static CloudServices services;
  return services;
}
}  // namespace

const CloudServices& cloudServices() { return holder(); }
void setCloudServices(CloudServices services) { holder() = std::move(services); }

CloudDocumentStore& readCloudDatabase() {
  if (!holder().store)
    throw CloudException(cloud_code::kUnavailable, QStringLiteral("The cloud database is not set up."));
  return *holder().store;
}

}  // namespace pos
