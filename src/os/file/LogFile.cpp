#include "os/file/LogFile.h"

#include <cstdarg>
#include <cstdio>

// Until the log file exists, lines go to standard error only.
void log_message(const char* prefix, const char* format, ...)
{
    char message[32768];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "%s%s\n", prefix != nullptr ? prefix : "", message);
}
