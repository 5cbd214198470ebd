#include "os/tools/Uuid.h"

#include <uuid/uuid.h>

namespace os::tools
{

Uuid::Uuid()
{
    // libuuid cannot fail: it falls back from the system's random source to its own generator.
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse_lower(id, text);
    text_ = String(text);
}

} // namespace os::tools
