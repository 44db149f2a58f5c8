#pragma once
// What joins a label to its value: ": ", and " : " in French, which sets a
// space before the colon ("Ajoutés : 20"). chopped(1) ends a bare label.

#include <QString>

namespace pos {

QString colonAfterLabel(const QString& languageCode);
QString colonAfterLabel();  // interface language

}  // namespace pos
