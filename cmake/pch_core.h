// Precompiled header of the logic libraries: Qt Core and Gui, never Widgets,
// so a logic file that reaches for a widget does not compile.
#pragma once
#ifdef __cplusplus
#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#endif
