#pragma once
// The platform's local authentication (fingerprint, face or the system's own
// credential), reached over the "vyk/local_auth" plug-in channel. Without the
// plug-in (this platform) it reports unavailable and never confirms.

#include <QFuture>
#include <QString>

namespace pos {

class LocalAuthService {
 public:
  virtual ~LocalAuthService() = default;
  virtual QFuture<bool> isAvailable() = 0;
  // True when the user confirmed. The prompt allows the device's other
  // credentials, survives losing focus and shows the platform's own dialogs.
  virtual QFuture<bool> authenticate(const QString& reason) = 0;
};

class ChannelLocalAuthService : public LocalAuthService {
 public:
  static inline const QString kChannel = QStringLiteral("vyk/local_auth");
  // An error counts as unavailable and is logged as a warning.
  QFuture<bool> isAvailable() override;
  // A platform error is logged as a warning and counts as not confirmed.
  QFuture<bool> authenticate(const QString& reason) override;
};

}  // namespace pos
