#include "platform/audio/JackLibrary.h"

#include <jack/jack.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::audio
{

namespace
{

thread_local char lastError[256];

void keepError(const char* message)
{
    std::snprintf(lastError, sizeof lastError, "%s", message != nullptr ? message : "");
}

void dropInfo(const char*)
{
}

} // namespace

void quietJackLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(&keepError);
        jack_set_info_function(&dropInfo);
    });
}

std::string defaultJackServerName()
{
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name != nullptr && name[0] != '\0' ? std::string(name) : std::string("default");
}

jack_client_t* openJackClient(const std::string& clientName, const std::string& serverName, std::string* error)
{
    quietJackLibrary();
    lastError[0] = '\0';
    jack_status_t status{};
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
    jack_client_t* client = jack_client_open(clientName.c_str(), options, &status, serverName.c_str());
    if (client != nullptr || error == nullptr)
        return client;
    if ((status & JackServerFailed) != 0)
        *error = "the JACK server \"" + serverName + "\" is not running";
    else if ((status & JackVersionError) != 0)
        *error = "the JACK server \"" + serverName + "\" speaks another protocol version";
    else {
        char text[96];
        std::snprintf(text, sizeof text, "\" refused the connection (status 0x%x)", static_cast<unsigned>(status));
        *error = "the JACK server \"" + serverName + text;
    }
    if (lastError[0] != '\0')
        *error += std::string(": ") + lastError;
    return nullptr;
}

} // namespace platform::audio
