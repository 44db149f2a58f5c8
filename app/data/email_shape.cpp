/*
 * Matches the trimmed text against one pattern, compiled once and anchored at both ends.
 */
#include "data/email_shape.h"

#include <QRegularExpression>

namespace pos {

bool isEmailShaped(const QString& email) {
  static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return shape.match(email.trimmed()).hasMatch();
}

}  // namespace pos
