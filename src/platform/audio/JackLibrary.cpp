/*
 * Opens and closes JACK clients, asking the server's socket first so that libjack is not called
 * for a server that is plainly gone. Both paths hold one process-wide lock across that probe and
 * the libjack call. libjack's error text is caught in a per-thread buffer, which openJackClient()
 * clears before an attempt and appends to its own message after a failure.
 */
#include "platform/audio/JackLibrary.h"

#include <jack/jack.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::audio
{

namespace
{

// One buffer per thread, so threads that fail at the same time do not mix their messages.
thread_local char lastError[256];

void keepError(const char* message)
{
    std::snprintf(lastError, sizeof lastError, "%s", message != nullptr ? message : "");
}

void dropInfo(const char*) {}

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
    // A variable that is set but empty counts as unset.
    return name != nullptr && name[0] != '\0' ? std::string(name) : std::string("default");
}

bool jackServerListens(const std::string& serverName)
{
    // The server's request socket (jackd 1.9: <socket dir>/jack_<server>_<uid>_0). A server that went away leaves the
    // file behind (connecting is refused) or removes it.
    const std::string path = "/dev/shm/jack_" + serverName + "_" + std::to_string(getuid()) + "_0";
    sockaddr_un address{};
    // The path needs room for its terminating null, hence >= and the size() + 1 in the copy below.
    if (path.size() >= sizeof address.sun_path)
        return true; // not ours to judge: libjack answers
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return true;
    const int connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved before close(), which may overwrite errno.
    const int why = errno;
    ::close(probe);
    // Only a missing file or a refused connection proves that no server listens. Any other
    // failure, such as a denied permission, counts as listening, and libjack then decides.
    return connected == 0 || (why != ENOENT && why != ECONNREFUSED);
}

std::unique_lock<std::recursive_mutex> lockJackClients()
{
    // Recursive, so a thread that already holds this lock can still call openJackClient() or
    // closeJackClient(), which take it again.
    static std::recursive_mutex clients;
    return std::unique_lock<std::recursive_mutex>(clients);
}

jack_client_t* openDefaultJackClient(const std::string& clientName, std::string* error)
{
    return openJackClient(clientName, defaultJackServerName(), error);
}

int closeJackClient(jack_client_t* client, const std::string& serverName)
{
    if (client == nullptr)
        return 0;
    const auto gate = lockJackClients();
    if (!jackServerListens(serverName.empty() ? defaultJackServerName() : serverName))
        return -1; // left with the server that went away, as a stalled server's client is
    return jack_client_close(client);
}

jack_client_t* openJackClient(const std::string& clientName, const std::string& serverName, std::string* error,
                              JackClientNaming naming)
{
    quietJackLibrary();
    // Without this, a message left by an earlier failure on this thread would be added to the new
    // error.
    lastError[0] = '\0';
    jack_status_t status{};
    // JackServerName makes jack_client_open() read the server name from its extra argument, so the
    // flag and that argument must stay together.
    auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
    if (naming == JackClientNaming::Exact)
        options = static_cast<jack_options_t>(options | JackUseExactName);
    jack_client_t* client = nullptr;
    {
        const auto gate = lockJackClients();
        if (jackServerListens(serverName))
            client = jack_client_open(clientName.c_str(), options, &status, serverName.c_str());
        else
            status = JackServerFailed;
    }
    if (client != nullptr || error == nullptr)
        return client;
    // The status is a set of bits and several may be set at once, so each is tested with a mask
    // and the first match picks the text.
    if ((status & JackServerFailed) != 0)
        *error = "the JACK server \"" + serverName + "\" is not running";
    else if ((status & JackNameNotUnique) != 0)
        *error = "the JACK server \"" + serverName + "\" already has a client named \"" + clientName +
                 "\" (another program, or this one running twice)";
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
