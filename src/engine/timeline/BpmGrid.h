#pragma once

#include <atomic>
#include <cstdint>

namespace engine::timeline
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
// Tempo matching: a clip whose track tempo is known plays at stretch ratio base tempo / track tempo, so that its beats
// fall on the grid's beats; the deck's ratio then speeds every clip up or down together.
//
// Threads: setters and the clip operations on the GUI or a controller thread (or a cache thread when a clip becomes
// ready); the fields are atomics, so the audio thread may read the tempo and the ratio at any time. Never the audio
// thread for the clip operations: they read the clip's beat generator and move its readers.
//
// Divisions: a base tempo or deck tempo of 0, a clip tempo of 0 and a zero zoom argument never produce an infinite
// ratio or an undefined integer conversion: such an operation leaves the clip as it is, or rounds to 0.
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
    // The switch itself, for a view that shows it (valid as long as the grid).
    [[nodiscard]] const std::atomic<bool>* enabledFlag() const noexcept { return &enabled_; }

    // The deck's tempo; a change recomputes the ratio and tells the listener. A value that is negative or not a finite
    // number is ignored.
    void setBpm(double bpm);
    // The base tempo; as setBpm.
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

    // ---- clips (GUI, controller or cache thread) -------------------------------------------------------------------
    // Timeline frames from the clip's position to its first audible beat: the first beat at or after its cut-in (the
    // first beat for a cut-in of 0; the cut-out when no beat follows the cut-in) divided by its stretch ratio. 0
    // without a cache item, beat generator or beats.
    [[nodiscard]] int64_t firstBeatOffset(TimelineItem& item) const;
    // A ready clip, with the grid on or `force`: stretch ratio base / track tempo, effective ratio ratio x stretch,
    // position moved so that its start stays where it was. A clip whose track tempo is not a positive number keeps
    // its ratio. Any other clip: stretch ratio 1.0, position and effective ratio unchanged.
    void syncItemTempo(TimelineItem& item, bool force) const;
    // The clip plays at its own tempo whatever the deck's tempo: stretch ratio 1 / ratio, start held in place.
    // Nothing while the ratio is 0.
    void resetItemTempo(TimelineItem& item) const;
    // Whether the clip's first audible beat (its position, while not ready) lies on a beat of the grid.
    [[nodiscard]] bool positionOnGrid(TimelineItem& item) const;
    // Tempo matched (stretch ratio exactly base / track tempo) and positionOnGrid.
    [[nodiscard]] bool isItemOnGrid(TimelineItem& item) const;
    // The position that puts the clip's first audible beat on the nearest grid beat (not ready: quantize(position)).
    [[nodiscard]] int64_t snapTarget(TimelineItem& item) const;
    // syncItemTempo (forced), then the clip moves (raw) to snapTarget.
    void snapItemToBeat(TimelineItem& item) const;

  private:
    void updateRatio();
    // Sets the clip's stretch ratio and moves it so that its timeline start stays where it was.
    void restretch(TimelineItem& item, double stretch) const;

    std::atomic<double> base_{kDefaultBpm};
    std::atomic<double> bpm_{kDefaultBpm};
    std::atomic<bool> enabled_{true};
    std::atomic<double> ratio_{1.0};
    TimelinePositioningNotificationIf* listener_;
};

} // namespace engine::timeline
