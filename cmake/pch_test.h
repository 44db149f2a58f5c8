// Precompiled header of the test programs: the executables' header and the
// test libraries nearly every test file includes. Only speeds the build; a
// test file still includes what it uses (the compile check reads this header
// too, so it cannot tell when one of these is missing).
#pragma once
#ifdef __cplusplus
#include "pch.h"
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
