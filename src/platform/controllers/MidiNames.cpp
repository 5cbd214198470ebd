/*
 * String rules for MIDI port names: trimming ALSA addresses, deriving JACK client names,
 * recognising the program's own ports and numbering duplicates. The prefixes jackMidiClientName
 * puts in front are the ones isOwnPortName looks for, so both sides must change together. Nothing
 * here keeps state between calls.
 */
#include "platform/controllers/MidiPorts.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    // "Synth:Out 1 20:0" becomes "Synth:Out 1"; a second colon in the last word fails the digit
    // test and leaves the name whole.
    for (size_t i = 0; i < tail.size(); ++i)
        if (i != colon && std::isdigit(static_cast<unsigned char>(tail[i])) == 0)
            return rtMidiName;
    return rtMidiName.substr(0, space);
}

namespace
{
constexpr const char* kOwnClient = "Kestro";
constexpr const char* kOwnInputClient = "Kestro in ";
constexpr const char* kOwnOutputClient = "Kestro out ";
} // namespace

std::string jackMidiClientName(bool input, const std::string& peer, size_t limit)
{
    std::string name = input ? kOwnInputClient : kOwnOutputClient;
    for (char c : peer)
        name += c == ':' ? '/' : c;
    if (name.size() <= limit)
        return name;
    // FNV-1a over the peer's whole name: the same on every machine and at every start.
    uint32_t hash = 2166136261u;
    for (char c : peer)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char mark[10];
    // A space, "#" and six hex digits make 8 bytes, which with the terminator fit the buffer.
    std::snprintf(mark, sizeof mark, " #%06x", hash & 0xFFFFFFu);
    const size_t markSize = std::strlen(mark);
    // With a limit of 8 or less no part of the name fits, so the mark alone is used, without its
    // space.
    if (limit <= markSize)
        return std::string(mark + 1).substr(0, limit);
    size_t keep = limit - markSize;
    // Back over continuation bytes to the lead byte of a character cut in two.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    name.resize(keep);
    return name + mark;
}

bool isOwnPortName(const std::string& raw)
{
    const size_t colon = raw.find(':');
    if (colon == std::string::npos || colon + 1 == raw.size())
        return false;
    const std::string client = raw.substr(0, colon);
    const auto startsWith = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        return client.size() > n && client.compare(0, n, prefix) == 0;
    };
    return client == kOwnClient || startsWith(kOwnInputClient) || startsWith(kOwnOutputClient);
}

void numberDuplicateNames(std::vector<MidiPortInfo>& ports)
{
    std::map<std::string, int> seen;
    for (MidiPortInfo& port : ports) {
        // Counted under the name before it is changed, so three ports "Pad" become "Pad", "2- Pad"
        // and "3- Pad".
        const int n = ++seen[port.name];
        if (n > 1)
            port.name = std::to_string(n) + "- " + port.name;
    }
}

} // namespace platform::controllers
