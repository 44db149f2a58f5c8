#include "customers/customer_session.h"

namespace pos {

QString customerErrorText(const Error& error) {
  if (error.className == QLatin1String("CustomerAccountException")) return QStringLiteral("invalidAmount");
  if (!error.isTyped()) return error.message;
  return error.toString();
}

}  // namespace pos
