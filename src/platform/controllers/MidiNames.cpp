#include "platform/controllers/MidiPorts.h"

#include <cctype>
#include <map>

namespace platform::controllers
{

std::string alsaPortName(const std::string& rtMidiName)
{
    // "<client>:<port> <client number>:<port number>": drop the last word when it is two numbers around a colon.
    const size_t space = rtMidiName.find_last_of(' ');
    if (space == std::string::npos)
        return rtMidiName;
    const std::string tail = rtMidiName.substr(space + 1);
    const size_t colon = tail.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == tail.size())
        return rtMidiName;
    for (size_t i = 0; i < tail.size(); ++i)
        if (i != colon && std::isdigit(static_cast<unsigned char>(tail[i])) == 0)
            return rtMidiName;
    return rtMidiName.substr(0, space);
}

bool isOwnPortName(const std::string& raw)
{
    // "Kestro:<port>", or "Kestro-NN:<port>" when the server renamed a second client of that name. A peer whose name
    // only begins with "Kestro" is not ours.
    static const std::string kOwn = "Kestro";
    if (raw.rfind(kOwn, 0) != 0 || raw.size() == kOwn.size())
        return false;
    size_t i = kOwn.size();
    if (raw[i] == '-')
    {
        const size_t digits = ++i;
        while (i < raw.size() && std::isdigit(static_cast<unsigned char>(raw[i])) != 0)
            ++i;
        if (i == digits)
            return false;
    }
    return i < raw.size() && raw[i] == ':';
}

void numberDuplicateNames(std::vector<MidiPortInfo>& ports)
{
    std::map<std::string, int> seen;
    for (MidiPortInfo& port : ports)
    {
        const int n = ++seen[port.name];
        if (n > 1)
            port.name = std::to_string(n) + "- " + port.name;
    }
}

} // namespace platform::controllers
