#pragma once

// Shared by the light feedback player's tests: targets that record what reaches them, lights on notes of channel 1,
// and time stamps of a test's own clock.

#include "controllers/mapping/LightFeedback.h"
#include "controllers/mapping/MapLight.h"
#include "controllers/mapping/ValueAnimation.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <mutex>
#include <vector>

namespace kestro::test
{

// One light message as a target received it, with the test clock's time of the pass that sent it.
struct SentValue
{
    int at;
    int note;
    int value;
    int layer;
    int action;
    friend bool operator==(const SentValue&, const SentValue&) = default;
};

// A log that outlives the targets writing to it, so that a send to a deleted target still shows.
class LightLog
{
  public:
    void add(const SentValue& v)
    {
        std::lock_guard guard(mutex_);
        values_.push_back(v);
    }
    std::vector<SentValue> values()
    {
        std::lock_guard guard(mutex_);
        return values_;
    }
    // (time, value) pairs of one note.
    std::vector<std::pair<int, int>> onNote(int note)
    {
        std::vector<std::pair<int, int>> out;
        for (const SentValue& v : values()) {
            if (v.note == note)
                out.emplace_back(v.at, v.value);
        }
        return out;
    }
    size_t size()
    {
        std::lock_guard guard(mutex_);
        return values_.size();
    }

  private:
    std::mutex mutex_;
    std::vector<SentValue> values_;
};

// Records each message with the current time of `clock` (milliseconds of the test's clock).
class RecordingTarget : public os::mapping::LightMessageIf
{
  public:
    RecordingTarget(LightLog& log, const int& clock)
        : log_(log)
        , clock_(clock)
    {}
    void send(os::mapping::MidiLayeredActionMessage m) override
    {
        log_.add(SentValue{clock_, m.note, m.value, m.layer, m.action});
    }

  private:
    LightLog& log_;
    const int& clock_;
};

// A light whose output is a note on channel 1 (layer and action as given) with a fixed value.
inline os::mapping::MapLight noteLight(int note, int value = 0, int layer = 0, int action = 0)
{
    os::mapping::MapLight light;
    light.outMessage = os::mapping::MidiLayeredActionMessage(9, 1, note, 0, layer, action);
    light.valueMode = os::mapping::MapLight::VALUE_FIXED;
    light.value = value;
    return light;
}

inline os::mapping::ValueAnimation animation(std::vector<os::mapping::AnimationKey> keys, bool loop = true)
{
    os::mapping::ValueAnimation a(String("TEST"), loop);
    a.keys = std::move(keys);
    return a;
}

// A time stamp `ms` milliseconds into the test's clock (which starts well away from zero).
inline HighResolutionTimestamp stampAt(int ms)
{
    return HighResolutionTimestamp{5'000'000'000LL + static_cast<int64_t>(ms) * 1'000'000LL, 1'000'000'000LL};
}

} // namespace kestro::test
