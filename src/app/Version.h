#pragma once

#include "base/primitives/String.h"

namespace app
{

// "VERSION: 1.5 HASH: " followed by the first ten characters of the build's commit hash.
[[nodiscard]] String versionText();
// The full commit hash and the build date (UTC, YYYY-MM-DD) of this build.
[[nodiscard]] const char* gitHash();
[[nodiscard]] const char* buildDate();
// The configuration package's build stamp, "yyyy-MM-dd-hh:mm" (UTC): the time of the last commit that changed
// data/config, so that a changed package reaches users who have an older one. "2014-03-12-13:26" without git.
[[nodiscard]] const char* configBuildStamp();

} // namespace app
