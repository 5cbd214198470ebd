/*
 * Blends two inputs with a separate crossfade in each of three bands. setParameter() turns a band
 * position into a pair of gains, one for each Eq, and process() later runs each input through its
 * Eq and sums the results. The two sides meet only in the Eqs' gains; bandsM just remembers the
 * positions for getParameters() and getParameter().
 */
#include "engine/fx/CrossEQ.h"

#include "engine/fx/ParameterRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::fx
{
namespace
{

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr int32_t kSlopeId = 3;
constexpr const char* kBandNames[CrossEQ::kBands] = {"Band 1", "Band 2", "Band 3"};

} // namespace

CrossEQ::CrossEQ(ConnectionManager* connections)
    : eqAM(connections)
    , eqBM(connections)
    , facesM(*this, connections, "CrossEQ", kBuiltInStage, NodeFaceRegistration::Faces::Plain)
{
    // Only the reported positions are set here; no gain is sent to the Eqs, so they stay at their
    // defaults.
    for (std::atomic<float>& band : bandsM)
        band.store(0.5f, kRelaxed);
}

void CrossEQ::getParameters(std::vector<EffectParameter>& parameters)
{
    EffectParameter record;
    for (int k = 0; k < kBands; ++k) {
        records::makeNumber(record, kBandNames[k], k, bandsM[static_cast<size_t>(k)].load(kRelaxed));
        parameters.push_back(record);
    }
    records::makeNumber(record, "Slope", kSlopeId, slopeM);
    parameters.push_back(record);
}

void CrossEQ::getParameter(EffectParameter& parameter)
{
    // For "Slope" or an unknown id the caller's record is left as it came.
    if (parameter.idM >= 0 && parameter.idM < kBands)
        records::storeNumber(parameter, bandsM[static_cast<size_t>(parameter.idM)].load(kRelaxed));
}

void CrossEQ::setParameter(const EffectParameter& parameter)
{
    if (parameter.idM < 0 || parameter.idM >= kBands)
        return; // "Slope" and ids that are not this effect's
    const auto position = static_cast<float>(records::numberOf(parameter));
    // Stored as received, before the clamp below: after setting 1.2, getParameter() reports 1.2
    // while the gains are those of 1.0.
    bandsM[static_cast<size_t>(parameter.idM)].store(position, kRelaxed);

    // Eq band k has id k ("GainLow", "GainMid", "GainHigh"). A position past either end would take the root of a
    // negative number: it counts as the nearer end.
    const double p = std::isnan(position) ? 0.0 : std::clamp(static_cast<double>(position), 0.0, 1.0);
    // The squares of the two gains add up to 1, which holds the summed power steady for unrelated
    // inputs. Position 0.25 gives Eq A 0.866 and Eq B 0.5.
    EffectParameter gain;
    gain.idM = parameter.idM;
    records::storeNumber(gain, std::sqrt(1.0 - p));
    eqAM.setParameter(gain);
    records::storeNumber(gain, std::sqrt(p));
    eqBM.setParameter(gain);
}

int CrossEQ::process(float* buffer, int bytes) noexcept
{
    if (isBypassed() != 0)
        return DataReadAbs::read(buffer, bytes);
    if (bytes <= 0)
        return bytes;
    // Cleared first because the loop adds into the buffer, and so that a failed scratch allocation
    // or an empty input list gives silence.
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    if (!scratchM.ensure(bytes))
        return bytes;
    float* scratch = scratchM.data();
    const int frames = bytes / 8;
    DataReadInputs::Reader reader(DataReadAbs::inputs());
    const DataReadInputs::List& list = reader.list();
    const size_t read = std::min<size_t>(list.size(), 2);
    for (size_t k = 0; k < read; ++k) {
        readFromInput(list[k].node, scratch, bytes);
        // The Eq goes with the place in the input list, not with the node: if the first input is
        // removed, the second one moves to Eq A.
        Eq& eq = k == 0 ? eqAM : eqBM;
        for (int i = 0; i < frames; ++i) {
            eq.processFrame(scratch[2 * i], scratch[2 * i + 1]);
            buffer[2 * i] += scratch[2 * i];
            buffer[2 * i + 1] += scratch[2 * i + 1];
        }
    }
    return bytes;
}

} // namespace engine::fx
