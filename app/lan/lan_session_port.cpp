/*
 * Answers the session's questions about LAN links and hosting by passing them to the records and
 * host handed over in attach. Until then, or without either one, queries give false and actions do
 * nothing.
 */
#include "lan/lan_session_port.h"

#include <stdexcept>

#include "data/platform/log.h"

namespace pos {

void LanSessionPortImpl::attach(std::shared_ptr<LanClient> records, LanHost* host) {
  records_ = std::move(records);
  // Held through a QPointer, so it turns null by itself when the host object is destroyed.
  host_ = host;
}

bool LanSessionPortImpl::isStoreDeleted(const QString& storeId) {
  return records_ && records_->isStoreDeleted(storeId);
}

bool LanSessionPortImpl::hasPairedHost(const QString& storeId) {
  return records_ && records_->pairedHostOf(storeId).has_value();
}

void LanSessionPortImpl::queueLogEvent(const QString& storeId, const QString& action, const QString& name) {
  if (!records_) return;
  auto queued = records_->queueLogEvent(storeId, action, name);
  if (queued.isFailure())
    writeLog(LogLevel::warning, QStringLiteral("Sign-in event not queued: ") + queued.error().toString());
}

bool LanSessionPortImpl::isHostRunning() { return host_ && host_->isHosting(); }

void LanSessionPortImpl::stopHost() {
  if (host_) host_->stop();
}

void LanSessionPortImpl::forgetStoreDevices(const QString& storeId) {
  if (!records_) return;
  auto done = records_->forgetStoreDevices(storeId);
  // Unlike a lost log event, this failure must reach the caller.
  if (done.isFailure()) throw std::runtime_error(done.error().toString().toStdString());
}

}  // namespace pos
