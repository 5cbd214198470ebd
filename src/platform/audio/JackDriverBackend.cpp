/*
 * Finds the JACK servers that can be offered as drivers and makes the driver for a chosen one.
 * Candidate names from the environment and the constructor pass through one filter, and each is
 * then tried with a short-lived client; those that open become entries. An entry carries the
 * server's name as its id, which is what create() hands to the driver without trying the server
 * again.
 */
#include "platform/audio/JackDriverBackend.h"

#include "platform/audio/JackDriver.h"
#include "platform/audio/JackLibrary.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstdlib>

namespace platform::audio
{

namespace
{

void addName(std::vector<std::string>& names, std::string name)
{
    // A name of blanks alone gives npos here and is dropped, so empty list items need no check in
    // the callers.
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return;
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
}

} // namespace

JackDriverBackend::JackDriverBackend(std::vector<std::string> extraServers)
    : extraServers_(std::move(extraServers))
{}

std::vector<std::string> JackDriverBackend::candidateServers() const
{
    std::vector<std::string> names;
    addName(names, defaultJackServerName());
    if (const char* listed = std::getenv("KESTRO_JACK_SERVERS")) {
        std::string current;
        // The loop has no end condition because the terminating null must also act as a separator,
        // or the last name would be lost: "a,b" adds a at the comma and b at the null.
        for (const char* c = listed;; ++c) {
            if (*c == '\0' || *c == ',' || *c == ':') {
                addName(names, current);
                current.clear();
                if (*c == '\0')
                    break;
            } else {
                current += *c;
            }
        }
    }
    for (const std::string& name : extraServers_)
        addName(names, name);
    return names;
}

bool JackDriverBackend::isReachable(const std::string& serverName)
{
    // A short-lived client of a name of its own, which the server may number: it never takes "Kestro" from the
    // device that plays, and never fails because another look at the server is under way.
    jack_client_t* client = openJackClient("Kestro probe", serverName, nullptr, JackClientNaming::UniqueBySuffix);
    if (client == nullptr)
        return false;
    (void)closeJackClient(client, serverName);
    return true;
}

std::vector<DriverEntry> JackDriverBackend::drivers()
{
    std::vector<DriverEntry> entries;
    for (const std::string& name : candidateServers()) {
        // The number is the count of entries so far, so it has no gaps: with the second of three
        // servers unreachable, the others get 0 and 1.
        if (isReachable(name))
            entries.push_back({static_cast<int32_t>(entries.size()), name, name});
    }
    return entries;
}

std::unique_ptr<LowLatencyDriverIf> JackDriverBackend::create(const DriverEntry& entry)
{
    if (entry.id.empty())
        return nullptr;
    return std::make_unique<JackDriver>(entry.id);
}

} // namespace platform::audio
