#pragma once
// The one shape an e-mail must have wherever the program takes one:
// "name@host.tld", a single "@" and no blanks.

#include <QString>

namespace pos {

// Of the trimmed text; false for an empty one.
bool isEmailShaped(const QString& email);

}  // namespace pos
