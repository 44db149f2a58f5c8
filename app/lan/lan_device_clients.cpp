/*
 * Looks up a store's paired host in the attached records and sends permit or invoice-number
 * requests to it through a LanClientApi. Neither client finds a link until attach has supplied
 * records. The permit client uses an API it does not own and translates LAN errors into refusals;
 * the invoice client makes its own and expects the result of pairedHostOf to be handed to
 * requestInvoiceNumber.
 */
#include "lan/lan_device_clients.h"

namespace pos {

void LanOwnerPermitClient::attach(std::shared_ptr<LanClient> records, LanClientApi* api) {
  records_ = std::move(records);
  api_ = api;
}

bool LanOwnerPermitClient::hasHostLink(const QString& storeId) {
  return records_ && records_->pairedHostOf(storeId).has_value();
}

PermitRefusal permitRefusalOf(const Error& error) {
  const std::optional<LanError> kind = lanErrorOf(error);
  // Here none means that the error is not a LAN one, not that the request succeeded, so callers
  // must still look at the result.
  if (!kind) return PermitRefusal::none;
  switch (*kind) {
    case LanError::invalidPassword: return PermitRefusal::wrongPassword;
    case LanError::tooManyAttempts: return PermitRefusal::locked;
    case LanError::unauthorized: return PermitRefusal::unauthorized;
    case LanError::untrustedHost: return PermitRefusal::untrustedHost;
    case LanError::storeDeleted: return PermitRefusal::storeDeleted;
    default: return PermitRefusal::other;
  }
}

QFuture<PermitReply> LanOwnerPermitClient::postOwnerPermit(const QString& storeId, const QString& ownerId,
                                                           const QString& password) {
  const auto link = records_ ? records_->pairedHostOf(storeId) : std::nullopt;
  if (!link || !api_) {
    // Without a link or a live API the request fails at once in the form of a network failure:
    // unreachable, which permitRefusalOf turns into other.
    const Error unreachable = lanError(LanError::unreachable);
    return QtFuture::makeReadyFuture(PermitReply{Result<QString>::failure(unreachable), permitRefusalOf(unreachable)});
  }
  return api_->postOwnerPermit(*link, ownerId, password).then([](const Result<QString>& reply) {
    return PermitReply{reply, reply.isFailure() ? permitRefusalOf(reply.error()) : PermitRefusal::none};
  });
}

std::optional<PairedHostRef> LanInvoiceHostClient::pairedHostOf(const QString& storeId) {
  const auto link = records_ ? records_->pairedHostOf(storeId) : std::nullopt;
  if (!link) return std::nullopt;
  return PairedHostRef{link->address, link->port, link->token, link->fingerprint.value_or(QString())};
}

namespace {

HostLink linkOf(const PairedHostRef& host) {
  HostLink link;
  link.address = host.address;
  link.port = host.port;
  link.token = host.token;
  // pairedHostOf writes an absent fingerprint as an empty key, so an empty key becomes absent
  // again here.
  if (!host.key.isEmpty()) link.fingerprint = host.key;
  return link;
}

}  // namespace

QFuture<Result<QString>> LanInvoiceHostClient::requestInvoiceNumber(const PairedHostRef& host, const QDateTime& at) {
  // Made on the first request and kept, so later requests can reuse its connections.
  if (!api_) api_ = std::make_unique<LanClientApi>(appVersion_, timeoutMs_);
  return api_->requestInvoiceNumber(linkOf(host), at);
}

}  // namespace pos
