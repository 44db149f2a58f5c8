// Precompiled header of the widget libraries and the executables: the Qt and
// standard headers nearly every file includes. Only speeds the build; no file
// relies on it.
#pragma once
#ifdef __cplusplus
#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtWidgets/QtWidgets>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#endif
