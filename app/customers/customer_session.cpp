/*
 * Maps an error to its text key, falling back to "failed".
 */
#include "customers/customer_session.h"

#include "shell/i18n/failure_text.h"

namespace pos {

QString customerErrorText(const Error& error) {
  return failureSentenceKeyOr(error, "failed", QStringLiteral("Customers"));
}

}  // namespace pos
