#include "customers/customer_session.h"

#include "shell/i18n/failure_text.h"

namespace pos {

QString customerErrorText(const Error& error) {
  if (const auto key = failureSentenceKey(error)) return *key;
  failureSentence(error, "failed", QStringLiteral("Customers"));
  return QStringLiteral("failed");
}

}  // namespace pos
