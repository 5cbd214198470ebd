#pragma once

#include <atomic>
#include <cstdint>

namespace prisk::timeline
{

class TimelineItem;
class TimelinePositioningNotificationIf;

// A deck's tempo grid: the base tempo of the timeline (beats per minute at ratio 1), the deck's tempo, the ratio
// between them, and whether snapping is on. Positions are timeline frames; the grid's beat length is
// 44,100 / (base tempo / 60) frames (0 when the base tempo is 0).
//
// The listener (the deck's timeline) hears every change of the ratio, on the thread that made it, and once from the
// constructor with 1.0.
//
// Threads: setters on the GUI or a controller thread (or a cache thread when a clip becomes ready); the fields are
// atomics, so the audio thread may read the tempo and the ratio at any time.
class BpmGrid
{
  public:
    static constexpr double kDefaultBpm = 120.0;

    // Base and tempo 120, enabled, ratio 1.0; tells the listener (borrowed, may be null) the ratio 1.0.
    explicit BpmGrid(TimelinePositioningNotificationIf* listener);
    BpmGrid(const BpmGrid&) = delete;
    BpmGrid& operator=(const BpmGrid&) = delete;

    void setEnabled(bool enabled) noexcept { enabled_.store(enabled, std::memory_order_relaxed); }
    [[nodiscard]] bool isEnabled() const noexcept { return enabled_.load(std::memory_order_relaxed); }

    // The deck's tempo; a change recomputes the ratio and tells the listener.
    void setBpm(double bpm);
    // The base tempo; a change recomputes the ratio and tells the listener.
    void setBaseBpm(double bpm);
    [[nodiscard]] double bpm() const noexcept { return bpm_.load(std::memory_order_relaxed); }
    [[nodiscard]] double baseBpm() const noexcept { return base_.load(std::memory_order_relaxed); }
    // Tempo / base tempo (1.0 while the base tempo is 0).
    [[nodiscard]] double ratio() const noexcept { return ratio_.load(std::memory_order_relaxed); }
    // Timeline frames per beat of the base tempo; 0 when the base tempo is 0.
    [[nodiscard]] double beatLength() const noexcept;

    // The position rounded (half away from zero) to a whole number of beats, then (n x L + 0.5) truncated toward zero;
    // 0 when the beat length is 0.
    [[nodiscard]] int64_t quantize(int64_t position) const noexcept;
    // The position rounded like quantize() to a step of 1, 4, 8, 16 ... beats chosen from the view's arguments: with
    // e = (int)(a / b) and f = (int)(a / L), f is halved and the step doubled while e < f; a step of 2 becomes 4.
    [[nodiscard]] int64_t snap(int64_t position, double a, double b) const noexcept;
    // The clip's effective ratio (for drawing) = ratio x its stretch ratio.
    void applyRatio(TimelineItem& item) const;

  private:
    void updateRatio();

    std::atomic<double> base_{kDefaultBpm};
    std::atomic<double> bpm_{kDefaultBpm};
    std::atomic<bool> enabled_{true};
    std::atomic<double> ratio_{1.0};
    TimelinePositioningNotificationIf* listener_;
};

} // namespace prisk::timeline
