#pragma once

#include "base/primitives/String.h"

namespace app
{

// "VERSION: 1.5 HASH: " followed by the first ten characters of the build's commit hash.
[[nodiscard]] String versionText();
// The full commit hash and the build date (UTC, YYYY-MM-DD) of this build.
[[nodiscard]] const char* gitHash();
[[nodiscard]] const char* buildDate();

} // namespace app
