/*
 * Pairs a controller with the MIDI output port most likely to belong to it, and turns a
 * controller's own clock into a timestamp. Each candidate output is scored from its name and ids
 * against the device, and the highest score wins. The functions keep no state, so the result
 * depends on the arguments alone.
 */
#include "controllers/devices/DeviceIo.h"

#include <sstream>

namespace os::hid
{

int outputPortScore(const std::string& outputName, int outputVendorId, int outputProductId,
                    const std::string& productName, int vendorId, int productId)
{
    std::vector<std::string> words;
    std::string word;
    std::istringstream in(outputName);
    while (std::getline(in, word, ' '))
        if (!word.empty())
            words.push_back(word);
    int score = 0;
    std::string prefix;
    // Output "Deck One" against product "Deck One MIDI" scores 4: "Deck" counts as prefix and as
    // word, then "Deck One" and "One" add one each.
    for (const std::string& w : words) {
        prefix += prefix.empty() ? w : " " + w;
        if (productName.find(prefix) != std::string::npos)
            ++score;
        if (productName.find(w) != std::string::npos)
            ++score;
    }
    // Ids are 0 where the system does not know them; two unknown ids are no match.
    if (vendorId != 0 && outputVendorId == vendorId)
        ++score;
    if (productId != 0 && outputProductId == productId)
        ++score;
    return score;
}

int chooseOutputPort(const std::vector<OutputCandidate>& outputs, const std::string& productName, int vendorId,
                     int productId)
{
    if (outputs.empty())
        return -1;
    int best = 0;
    int bestScore = 0;
    for (size_t j = 0; j < outputs.size(); ++j) {
        const OutputCandidate& o = outputs[j];
        const int score = outputPortScore(o.name, o.vendorId, o.productId, productName, vendorId, productId);
        // Strictly greater, so a tie keeps the earlier port.
        if (score > bestScore) {
            best = static_cast<int>(j);
            bestScore = score;
        }
    }
    return best;
}

HighResolutionTimestamp deviceClockTime(uint32_t clock, int64_t processStartCounter, int64_t frequency)
{
    // Halving first drops an odd half microsecond: clock 5 gives 2 microseconds, 20 ticks at
    // 10,000,000 Hz. Multiplying before dividing keeps fractions of a tick that the other order
    // would lose.
    return {processStartCounter + static_cast<int64_t>(clock / 2) * frequency / 1000000, frequency};
}

} // namespace os::hid
