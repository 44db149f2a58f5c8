#include "cloud/cloud_services.h"

#include "cloud/cloud_call.h"

namespace pos {
namespace {
// One per process, as the cloud platform keeps its default app: start-up installs its clients once, before any scope.
CloudServices& holder() {
  static CloudServices services;
  return services;
}
}  // namespace

const CloudServices& cloudServices() { return holder(); }
void setCloudServices(CloudServices services) {
  // No work on the cloud pool may go on with the clients being replaced.
  stopCloudWork();
  holder() = std::move(services);
}

CloudDocumentStore& readCloudDatabase() {
  if (!holder().store)
    throw CloudException(cloud_code::kUnavailable, QStringLiteral("The cloud database is not set up."));
  return *holder().store;
}

}  // namespace pos
