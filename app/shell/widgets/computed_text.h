#pragma once
// A value the program worked out and put in a field (a pack price from the
// unit price): the first key typed into the field replaces it instead of
// adding to it. Any other setText or edit ends that.

#include <QString>

namespace pos {

class AppTextField;

void setComputedText(AppTextField* field, const QString& text);
bool holdsComputedText(const AppTextField* field);

}  // namespace pos
