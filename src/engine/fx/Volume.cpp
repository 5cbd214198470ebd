/*
 * Scales stereo frames by a smoothed gain and collects their peaks before and after it. Both
 * processFrame() overloads end in meterFrame(), which updates four running peaks, publishes them
 * once per interval into the read-out records, ages the held maxima and applies the gain last. The
 * peaks, hold counters and frame counter are one set shared by both ways of processing. The
 * constructor fills the parameter records before it resets the meters, because the reset reads the
 * hold times from them.
 */
#include "engine/fx/Volume.h"

#include "engine/fx/ParameterRecords.h"

#include <algorithm>
#include <cmath>

namespace engine::fx
{
namespace
{

// Positions in holdsM; the constructor's initialiser list must keep this order, since meterFrame()
// pairs each entry with its peak by these names.
enum HoldIndex
{
    kMaxLeft = 0,
    kMaxRight = 1,
    kPreMaxLeft = 2,
    kPreMaxRight = 3
};

// A frame-count record's value; below 1 counts as 1.
[[nodiscard]] int64_t interval(const EffectParameter& record) noexcept
{
    // meterFrame() divides by this in its modulo, so the floor of 1 keeps a stored 0 from dividing
    // by zero.
    return std::max<int64_t>(records::truncatedInt32(records::numberOf(record)), 1);
}

} // namespace

Volume::Volume(ConnectionManager* connections)
    : holdsM{{&vuMaxLeftM, &vuLeftM, &vuMaxResetIntervalM, 0},
             {&vuMaxRightM, &vuRightM, &vuMaxResetIntervalM, 0},
             {&vuPreMaxLeftM, &vuPreLeftM, &vuPreMaxResetIntervalM, 0},
             {&vuPreMaxRightM, &vuPreRightM, &vuPreMaxResetIntervalM, 0}}
    , facesM(*this, connections, "Volume", kBuiltInStage, NodeFaceRegistration::Faces::PlainAndSeekable)
{
    // Frame counts taken from the rate at construction: at 44100 Hz they are 882 and 14700.
    const auto twentyMs = static_cast<int64_t>(sampleRate() / 50.0);
    const auto thirdOfASecond = static_cast<int64_t>(sampleRate() / 3.0);
    constexpr int32_t kReadOut = 1; // not automatable
    records::makeNumber(volumeM, "Volume", 0, 1.0, AutomationSmoothed);
    records::makeNumber(vuLeftM, "VU Left", 1, 0.0, AutomationStatic, 0, kReadOut);
    records::makeNumber(vuRightM, "VU Right", 2, 0.0, AutomationStatic, 0, kReadOut);
    records::makeNumber(vuPreLeftM, "VU PreLeft", 3, 0.0, AutomationStatic, 0, kReadOut);
    records::makeNumber(vuPreRightM, "VU PreRight", 4, 0.0, AutomationStatic, 0, kReadOut);
    records::makeNumber(vuMaxLeftM, "VU Max Left", 9, 0.0, AutomationStatic, 0, kReadOut);
    records::makeNumber(vuMaxRightM, "VU Max Right", 10, 0.0, AutomationStatic, 0, kReadOut);
    records::makeNumber(vuPreMaxLeftM, "VU PreMax Left", 11, 0.0, AutomationStatic, 0, kReadOut);
    records::makeNumber(vuPreMaxRightM, "VU PreMax Right", 12, 0.0, AutomationStatic, 0, kReadOut);
    records::makeInteger(vuIntervalM, "VU Interval", 5, twentyMs, AutomationStatic, 0, kReadOut);
    records::makeInteger(vuMaxResetIntervalM, "VU Max Reset Interval", 6, thirdOfASecond, AutomationStatic, 0,
                         kReadOut);
    records::makeInteger(vuPreIntervalM, "VU PreInterval", 7, twentyMs, AutomationStatic, 0, kReadOut);
    records::makeInteger(vuPreMaxResetIntervalM, "VU PreMax Reset Interval", 8, thirdOfASecond, AutomationStatic, 0,
                         kReadOut);
    // The position in this list is not the id: "VU Interval" has id 5 but is registered tenth.
    for (EffectParameter* record :
         {&volumeM, &vuLeftM, &vuRightM, &vuPreLeftM, &vuPreRightM, &vuMaxLeftM, &vuMaxRightM, &vuPreMaxLeftM,
          &vuPreMaxRightM, &vuIntervalM, &vuMaxResetIntervalM, &vuPreIntervalM, &vuPreMaxResetIntervalM})
        registerParameter(*record);
    setAutomatedParameters({&volumeM});
    // Needs the interval records filled above, as the hold counters start from them.
    resetMeters();
}

void Volume::resetMeters() noexcept
{
    for (EffectParameter* readOut :
         {&vuLeftM, &vuRightM, &vuPreLeftM, &vuPreRightM, &vuMaxLeftM, &vuMaxRightM, &vuPreMaxLeftM, &vuPreMaxRightM})
        records::storeNumber(*readOut, 0.0);
    postLeftM = postRightM = preLeftM = preRightM = 0.0;
    // Each counter starts at its full hold time, so the zeroed maxima are held like any other
    // until a peak exceeds them.
    for (Hold& hold : holdsM)
        hold.counter = records::truncatedInt32(records::numberOf(*hold.resetInterval));
    frameCountM = 0;
}

void Volume::valueText(String& text, const EffectParameter& record, double value)
{
    AudioEffectAbs::valueText(text, record, value);
    // Matched by id, not by address, so a copy of the volume record gets the suffix too.
    if (record.idM == volumeM.idM)
        text += " db";
}

void Volume::meterFrame(float& left, float& right) noexcept
{
    // Read once, so that metering and gain use the same value for both channels of this frame.
    const float v = currentValue(volumeM);
    postLeftM = std::max(postLeftM, static_cast<double>(std::fabs(left * v)));
    postRightM = std::max(postRightM, static_cast<double>(std::fabs(right * v)));
    preLeftM = std::max(preLeftM, static_cast<double>(std::fabs(left)));
    preRightM = std::max(preRightM, static_cast<double>(std::fabs(right)));

    // The counter starts at 0, so the very first frame publishes its own peak. With an interval of
    // 882 the next publication is at frame 882 and covers frames 1 to 882.
    if (frameCountM % interval(vuIntervalM) == 0) {
        // Post-fader: a maximum below the new peak rises to it and starts holding.
        const auto publish = [this](Hold& hold, double& peak) noexcept {
            // The comparison is strict: a peak equal to the maximum does not restart the hold.
            if (records::numberOf(*hold.maximum) < peak) {
                records::storeNumber(*hold.maximum, peak);
                hold.counter = records::truncatedInt32(records::numberOf(*hold.resetInterval));
            }
            records::storeNumber(*hold.readOut, peak);
            peak = 0.0;
        };
        publish(holdsM[kMaxLeft], postLeftM);
        publish(holdsM[kMaxRight], postRightM);
        publish(holdsM[kPreMaxLeft], preLeftM);
        publish(holdsM[kPreMaxRight], preRightM);
        publicationsM.fetch_add(1, std::memory_order_relaxed);
    }
    // Runs on the publishing frame too. A rise at frame 0 with a hold of 14700 leaves 14699 after
    // that frame and 0 after frame 14699, so frame 14700 is the first to copy the read-out. From
    // then on the maximum follows until a higher peak reloads the counter.
    for (Hold& hold : holdsM) {
        if (hold.counter < 1)
            records::storeNumber(*hold.maximum, records::numberOf(*hold.readOut));
        else
            --hold.counter;
    }
    // The gain comes last, because the pre-fader peaks above need the unscaled samples.
    left *= v;
    right *= v;
    ++frameCountM;
}

void Volume::processFrame(float& left, float& right, int64_t) noexcept
{
    // The position is not used: neither gain nor metering depends on where the frame lies.
    meterFrame(left, right);
}

void Volume::processFrame(float& left, float& right) noexcept
{
    meterFrame(left, right);
}

int Volume::process(float* buffer, int bytes) noexcept
{
    return readPerFrame(buffer, bytes);
}

int Volume::process(float* buffer, int bytes, int64_t position) noexcept
{
    return readPerFrame(buffer, bytes, position);
}

} // namespace engine::fx
