#pragma once
// Where the document and file adapters get the signed-in user's ID token.
// UI thread only.

#include <QString>
#include <optional>

namespace pos {

class IdTokenSource {
 public:
  virtual ~IdTokenSource() = default;
  // The current ID token; none when nobody is signed in.
  virtual std::optional<QString> idToken() = 0;
  // Asks for a fresh ID token after the service refused the current one.
  virtual bool refreshIdToken() = 0;
};

}  // namespace pos
