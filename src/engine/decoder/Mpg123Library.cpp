/*
 * Ties libmpg123's process-wide setup and teardown to one object's lifetime, with a flag that
 * limits teardown to a successful setup.
 */
#include "engine/decoder/Mpg123Library.h"

#include "os/file/LogFile.h"

#include <mpg123.h>

namespace engine::decoder
{

Mpg123Library::Mpg123Library()
{
    if (mpg123_init() != MPG123_OK) {
        log_message("", "FAILED TO INITIALIZE mpg123 library");
        return;
    }
    initialised_ = true;
}

Mpg123Library::~Mpg123Library()
{
    if (initialised_)
        mpg123_exit();
}

} // namespace engine::decoder
