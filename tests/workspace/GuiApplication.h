#pragma once

#include <QString>

namespace kestro::test
{

// The folder the test binary's QSettings live in: a temporary folder made before the first test and removed after
// the last, so that no test reads or writes the user's own settings.
[[nodiscard]] QString settingsFolder();

} // namespace kestro::test
