#pragma once

#include <mutex>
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

// The one path on which every JACK client of the process is opened and closed, one at a time: libjack's client
// bookkeeping is process-wide, and a client opening or closing while another one is inside jack_client_open (a device
// retrying on a server that restarts, a MIDI port, a probe) can crash the process. Code that makes clients inside
// another library (RtMidi's JACK ports make one each in their constructor and close it in their destructor) holds this
// lock around those calls. Re-entrant; held only for the open or close itself, never inside a JACK callback.
[[nodiscard]] std::unique_lock<std::recursive_mutex> lockJackClients();

// Whether the named server takes connections on its request socket, asked without libjack. Every open on the path
// above asks first: libjack (1.9.21) left by a failed open while a client of a server that went away is still open
// crashes in the next close of that client, so a server that is not there is never tried.
[[nodiscard]] bool jackServerListens(const std::string& serverName);

// How a client is named on the server.
enum class JackClientNaming
{
    // Exactly the name asked for (JackUseExactName); a name the server already has is refused. The program's lasting
    // clients are opened so: a patchbay, a session manager or a script addresses them by name, and the server would
    // otherwise rename a second "Kestro" to "Kestro-01" in whatever order the clients happened to open.
    Exact,
    // The server makes the name unique (a suffix "-NN"): for a short-lived client no one connects to.
    UniqueBySuffix,
};

// Connects a client to the named server without ever starting one, on the path above. Null on failure, with `error`
// (if given) saying why in words a user can act on; a name the server already has (Exact) is one such failure.
[[nodiscard]] jack_client_t* openJackClient(const std::string& clientName, const std::string& serverName,
                                            std::string* error, JackClientNaming naming = JackClientNaming::Exact);
// The same on the default server (the one a bare jack_client_open reaches).
[[nodiscard]] jack_client_t* openDefaultJackClient(const std::string& clientName, std::string* error = nullptr);
// Closes a client of the named server (empty: the default server) on the path above (null: nothing); returns
// libjack's result. A client whose server no longer listens is left as it is and never called again (-1): libjack
// (1.9.21) can crash closing a client of a server that went away once another open failed meanwhile, and a failed
// open is not always avoidable (a server that is shutting down still takes the connection).
int closeJackClient(jack_client_t* client, const std::string& serverName = std::string());

} // namespace platform::audio
