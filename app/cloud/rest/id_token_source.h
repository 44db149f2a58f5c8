#pragma once
// Where the document and file adapters get the signed-in user's ID token.
// Any thread (the adapters call from their workers).

#include <QString>
#include <optional>

namespace pos {

class IdTokenSource {
 public:
  virtual ~IdTokenSource() = default;
  // The current ID token, refreshed first when it is about to expire; none
  // when nobody is signed in.
  virtual std::optional<QString> idToken() = 0;
  // Asks for a fresh ID token after the service refused `refused`. When
  // another call has replaced that token meanwhile, the new one is kept (one
  // refresh for all the calls that met the same expired token). True when a
  // fresh token is there.
  virtual bool refreshIdToken(const QString& refused) = 0;
};

}  // namespace pos
