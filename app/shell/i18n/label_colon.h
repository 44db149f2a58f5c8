#pragma once
// What joins a label to its value: ": ", and " : " in French, which sets a
// space before the colon ("Ajoutés : 20"); that space is a no-break one
// (U+00A0), so the colon stays on the label's line. chopped(1) ends a bare label.

#include <QString>

namespace pos {

QString colonAfterLabel(const QString& languageCode);
QString colonAfterLabel();  // interface language

}  // namespace pos
