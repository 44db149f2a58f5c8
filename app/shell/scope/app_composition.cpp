/*
 * Creates the screen registry and keeps the named holder factories; the destructor is defined here
 * because unique_ptr needs ScreenRegistry complete to delete it.
 */
#include "shell/scope/app_composition.h"

#include "shell/router/app_router.h"

namespace pos {

AppComposition::AppComposition() : screens_(std::make_unique<ScreenRegistry>()) {}

AppComposition::~AppComposition() = default;

void AppComposition::addAppWideHolder(const QString& name, AppWideHolderFactory factory) {
  holders_.removeIf([&](const auto& p) { return p.first == name; });
  holders_.append({name, std::move(factory)});
}

}  // namespace pos
