#pragma once

#include "base/primitives/String.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace os::hid
{

// How well a MIDI output port matches a device (an input port): the output's name split at spaces, +1 for each
// leading run of its words (the first word, the first two, ... the whole name) found anywhere in the device's product
// name, +1 for each single word found there, +1 for an equal vendor id and +1 for an equal product id (known ids only:
// 0 means unknown).
[[nodiscard]] int outputPortScore(const std::string& outputName, int outputVendorId, int outputProductId,
                                  const std::string& productName, int vendorId, int productId);

struct OutputCandidate
{
    std::string name;
    int vendorId = 0;
    int productId = 0;
};
// The index of the best output: the highest score, the lowest index among equal ones; 0 when every score is 0; -1
// without outputs.
[[nodiscard]] int chooseOutputPort(const std::vector<OutputCandidate>& outputs, const std::string& productName,
                                   int vendorId, int productId);

// The time of a report stamped by a controller's own clock counting half microseconds since the process started:
// {start + (clock / 2) * frequency / 1,000,000, frequency} in integer arithmetic.
[[nodiscard]] HighResolutionTimestamp deviceClockTime(uint32_t clock, int64_t processStartCounter, int64_t frequency);

} // namespace os::hid
