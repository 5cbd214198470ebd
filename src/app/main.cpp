#include "app/Version.h"

#include <cstdio>

// Until the application frame exists the program reports its version and exits.
int main()
{
    std::printf("%s\n", app::versionText().c_str());
    return 0;
}
