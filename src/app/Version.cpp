/*
 * Turns the build's preprocessor constants into functions; versionText() composes its text on each
 * call, the others return theirs unchanged.
 */
#include "app/Version.h"

#include "app/BuildInfo.h"

namespace app
{

String versionText()
{
    const String hash(KESTRO_GIT_HASH);
    return String("VERSION: ") + "1" + "." + "5" + " HASH: " + hash.substr(0, 10);
}

const char* gitHash()
{
    return KESTRO_GIT_HASH;
}

const char* buildDate()
{
    return KESTRO_BUILD_DATE;
}

const char* configBuildStamp()
{
    return KESTRO_CONFIG_STAMP;
}

} // namespace app
