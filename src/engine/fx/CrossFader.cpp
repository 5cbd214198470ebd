/*
 * Mixes two inputs with gains that depend on a fader position and a curve setting. A change of
 * either goes through setParameter() to updateGains(), which runs the pure function
 * crossfadeGains() and publishes both gains as atomics. process() only loads those gains, so the
 * roots are never computed on the audio path.
 */
#include "engine/fx/CrossFader.h"

#include "engine/fx/ParameterRecords.h"

#include <cmath>
#include <cstring>

namespace engine::fx
{
namespace
{

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr int32_t kPanId = 0;
constexpr int32_t kSlopeId = 1;

} // namespace

CrossfadeGains crossfadeGains(float pan, float slope) noexcept
{
    // A position past either end would take the root of a negative number.
    if (!(pan >= 0.0f))
        pan = 0.0f;
    else if (pan > 1.0f)
        pan = 1.0f;
    const double a = std::sqrt(1.0 - static_cast<double>(pan));
    const float b = std::sqrt(pan);
    const double steepness = 20.0 * static_cast<double>(slope * slope * slope) + 2.5;
    // Slope 0 gives factor 1, so pan 0.5 yields 0.707 for both gains. Slope 0.5 gives steepness 20
    // x 0.125 + 2.5 = 5 and factor 3.5: at pan 0.5 both gains reach 2.47 and are cut to 1, and at
    // pan 0.95 gain A is 0.224 x 3.5 = 0.78. The cut therefore holds both inputs at full level
    // around the centre and moves the fades to the ends.
    const double factor = 1.0 + static_cast<double>(slope) * steepness; // (slope + 1 / steepness) x steepness
    CrossfadeGains gains;
    gains.a = static_cast<float>(a * factor);
    gains.b = static_cast<float>(static_cast<double>(b) * factor);
    if (gains.a > 1.0f)
        gains.a = 1.0f;
    if (gains.b > 1.0f)
        gains.b = 1.0f;
    return gains;
}

CrossFader::CrossFader(ConnectionManager* connections)
    : facesM(*this, connections, "CrossFader", kBuiltInStage, NodeFaceRegistration::Faces::Plain)
{
    // The gains start at 0; without this call the effect would stay silent until the first
    // setParameter(). The defaults give 0.707 each.
    updateGains();
}

void CrossFader::updateGains() noexcept
{
    // Both gains depend on both settings, so a change of one reloads the other too. The two stores
    // are separate: a reader may briefly see the new A beside the old B.
    const CrossfadeGains gains = crossfadeGains(panM.load(kRelaxed), slopeM.load(kRelaxed));
    gainAM.store(gains.a, kRelaxed);
    gainBM.store(gains.b, kRelaxed);
}

CrossfadeGains CrossFader::gains() const noexcept
{
    return {gainAM.load(kRelaxed), gainBM.load(kRelaxed)};
}

void CrossFader::getParameters(std::vector<EffectParameter>& parameters)
{
    EffectParameter pan;
    records::makeNumber(pan, "Pan", kPanId, panM.load(kRelaxed));
    parameters.push_back(pan);
    EffectParameter slope;
    records::makeNumber(slope, "Slope", kSlopeId, slopeM.load(kRelaxed));
    parameters.push_back(slope);
}

void CrossFader::getParameter(EffectParameter& parameter)
{
    if (parameter.idM == kPanId)
        records::storeNumber(parameter, panM.load(kRelaxed));
    else if (parameter.idM == kSlopeId)
        records::storeNumber(parameter, slopeM.load(kRelaxed));
}

void CrossFader::setParameter(const EffectParameter& parameter)
{
    const auto value = static_cast<float>(records::numberOf(parameter));
    if (parameter.idM == kPanId)
        panM.store(value, kRelaxed);
    else if (parameter.idM == kSlopeId)
        slopeM.store(value, kRelaxed);
    else
        return;
    updateGains();
}

int CrossFader::process(float* buffer, int bytes) noexcept
{
    if (isBypassed() != 0)
        return DataReadAbs::read(buffer, bytes);
    if (bytes <= 0)
        return bytes;
    // The loop adds into the buffer, so it must start at zero; this also makes a failed scratch
    // allocation return silence.
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    if (!scratchM.ensure(bytes))
        return bytes;
    float* scratch = scratchM.data();
    // Counts single floats, not frames: left and right of an input share one gain.
    const int samples = bytes / 4;
    const float gainA = gainAM.load(kRelaxed);
    const float gainB = gainBM.load(kRelaxed);
    {
        // The inner block ends the Reader's life before the stream info is updated below.
        DataReadInputs::Reader reader(DataReadAbs::inputs());
        int index = 0;
        for (const DataReadInput& input : reader.list()) {
            // Every input is read (it is pulled once per period whatever its weight); from the third on it adds 0.
            readFromInput(input.node, scratch, bytes);
            if (index < 2) {
                const float gain = index == 0 ? gainA : gainB;
                for (int i = 0; i < samples; ++i)
                    buffer[i] += scratch[i] * gain;
            }
            ++index;
        }
    }
    // The plain face's inputs: this face has no seekable inputs to take stream info from.
    DataReadAbs::updateStreamInfoFromInputs();
    return bytes;
}

} // namespace engine::fx
