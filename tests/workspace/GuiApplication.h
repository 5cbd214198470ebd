#pragma once

#include <QString>

#include <gtest/gtest.h>

// Starts a test that runs a QML engine. The engine's loader thread lives in the toolkit, which ThreadSanitizer does
// not see: its locks are invisible there and every run reports races inside the toolkit. Such a test has no thread
// of its own, so it is skipped in ThreadSanitizer builds.
#if defined(__SANITIZE_THREAD__)
#define KESTRO_SKIP_QML_UNDER_TSAN()                                                                                   \
    GTEST_SKIP() << "skipped under ThreadSanitizer: the QML engine's loader thread hands its types to the GUI "        \
                    "thread under Qt's own locks, which it cannot see (Qt is not built with it)"
#else
#define KESTRO_SKIP_QML_UNDER_TSAN() static_cast<void>(0)
#endif

namespace kestro::test
{

// The folder the test binary's QSettings live in: a temporary folder made before the first test and removed after
// the last, so that no test reads or writes the user's own settings.
[[nodiscard]] QString settingsFolder();

} // namespace kestro::test
