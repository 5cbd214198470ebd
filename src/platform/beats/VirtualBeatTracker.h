#pragma once

#include "platform/beats/BeatTrackerIf.h"

#include <memory>
#include <vector>

namespace platform::beats
{

// A beat tracker that tests drive: it returns the results its script holds and records in the script what it was
// given. The script is shared with the test, so it outlives the tracker (which its user may destroy).
//
// Threads: like any tracker, one thread at a time; the test reads the script once that thread is done with it.
class VirtualBeatTracker : public BeatTrackerIf
{
  public:
    enum class Call
    {
        SetFollowTempoChanges,
        Process,
        EndOfInput,
        Analyse,
        ResultCount,
        ResultItem,
        Bpm,
    };

    struct Script
    {
        // What the tracker returns (items and tempo apply from analyse on).
        std::vector<int32_t> items;
        float bpm = 0.0f;
        const char* noBeatsReason = ""; // after analyse

        // What it was given.
        std::vector<Call> calls;                  // every call in order (Process once per chunk)
        int32_t channels = 0;                     // channel count it was created with
        bool followTempoChanges = false;          // the option's last value
        int64_t frames = 0;                       // frames received before endOfInput
        int32_t largestChunk = 0;                 // the most frames in one process call
        std::vector<std::vector<float>> received; // per channel, every sample received (keep tracks short)
    };

    VirtualBeatTracker(std::shared_ptr<Script> script, int32_t channels);

    // A factory whose trackers all use `script`; it fails with `result` when that is not kBeatTrackerCreated.
    [[nodiscard]] static BeatTrackerFactory factory(std::shared_ptr<Script> script, int result = kBeatTrackerCreated);

    void setFollowTempoChanges(bool on) override;
    void process(const float* const* channels, int32_t frames) override;
    void endOfInput() override;
    void analyse() override;
    [[nodiscard]] int32_t resultCount() const override;
    [[nodiscard]] int32_t resultItem(int32_t index) const override;
    [[nodiscard]] float bpm() const override;
    [[nodiscard]] const char* noBeatsReason() const override { return analysed_ ? script_->noBeatsReason : ""; }

  private:
    std::shared_ptr<Script> script_;
    bool ended_ = false;
    bool analysed_ = false;
};

} // namespace platform::beats
