#pragma once

#include <string>

typedef struct _jack_client jack_client_t;

namespace platform::audio
{

// What every user of libjack in this folder shares.
//
// libjack prints its diagnostics to stderr; once quieted, the last one written on the calling thread is kept (in a
// fixed per-thread buffer, nothing allocated) so that failures can be explained through our own results.
void quietJackLibrary();

// The default server's name: $JACK_DEFAULT_SERVER, else "default".
[[nodiscard]] std::string defaultJackServerName();

// Connects a client to the named server without ever starting one. Null on failure, with `error` (if given) saying
// why in words a user can act on.
[[nodiscard]] jack_client_t* openJackClient(const std::string& clientName, const std::string& serverName,
                                            std::string* error);

} // namespace platform::audio
