#pragma once

#include "engine/fx/FirFilter.h"
#include "engine/fx/ParameterModifierAbs.h"
#include "engine/fx/ScratchPluginIf.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace engine::fx
{

// The scratch modifier: turns jog-wheel events into the deck's speed. Every window (1 to 7 ms of output) it sums the
// jog movement of that window, smooths it and scales it into a speed; while the platter is touched that speed is the
// deck's, after a release the speed blends back to the playing speed (motor start-up, platter mass), and an untouched
// jog bends the playing speed. Between windows it holds the last window's speed. While no events arrive it passes the
// speed through.
//
// Threads: apply(), addJogEvent(), setStreamInfo() and setBufferFrames() run on the deck's audio thread and allocate
// nothing (the event ring is allocated at construction). setTouched() runs on control threads: it stores the flag and
// leaves the touch event for the audio thread, which adds it before the next jog event or frame. The settings are
// atomics written by control threads; the audio thread reads each once per use.
class ScratchPlugin : public ScratchPluginIf, public ParameterModifierAbs
{
  public:
    // Capacity of the jog event ring; further events are counted and dropped until the ring drains.
    static constexpr int kJogRing = 32768;
    // Events whose gap is this long or longer count as one window.
    static constexpr int kMaxEventMicroseconds = 10000;

    struct JogEvent
    {
        double value = 0.0;
        bool touched = false;
        int32_t microseconds = 0;
    };

    ScratchPlugin();
    ~ScratchPlugin() override;
    ScratchPlugin(const ScratchPlugin&) = delete;
    ScratchPlugin& operator=(const ScratchPlugin&) = delete;

    // ParameterModifierIf: the value is the sample rate (recomputes the window frames).
    void setValue(double sampleRate) override;
    // Rate modifier step (speed, -, jump, locked). With the phase not locked and the state free, the speed passes.
    // Otherwise a new window step runs once a window has passed since the last one (or at once when `jump` is set),
    // and the held speed of the last step is returned; while that step left the state free (it passed the speed
    // through) the current speed is returned, so that nothing lags the deck's own speed.
    [[nodiscard]] double apply(double speed, double other, bool* jump, bool* locked) noexcept override;

    // ScratchPluginIf
    void addJogEvent(int value, int touched, int microseconds) noexcept override;
    void setTouched(bool touched) override;
    [[nodiscard]] bool isTouched() const override { return touchedM.load(std::memory_order_acquire); }
    void setStreamInfo(const StreamInfo* info, int beatSyncState) noexcept override;
    void setSmoothing(double value) override;
    void setSensitivity(double value) override;
    void setStartTime(double value) override;
    void setPlateMass(double value) override;
    void setBendSensitivity(double value) override;
    void setJogFlags(int flags) override { jogFlagsM.store(flags, std::memory_order_relaxed); }
    void setInputFilter(FirFilter* filter) override;
    void setOutputFilter(FirFilter* filter) override;
    void setBufferFrames(int frames) noexcept override;
    [[nodiscard]] int bufferFrames() const override { return bufferFramesM.load(std::memory_order_relaxed); }
    [[nodiscard]] int state() const override { return stateM.load(std::memory_order_acquire); }

    // Settings as derived values, for the deck and for tests.
    [[nodiscard]] int smoothingSteps() const noexcept { return stepsM.load(std::memory_order_relaxed); }
    [[nodiscard]] int windowMicroseconds() const noexcept
    {
        return windowMicrosecondsM.load(std::memory_order_relaxed);
    }
    [[nodiscard]] int windowFrames() const noexcept { return windowFramesM.load(std::memory_order_relaxed); }
    [[nodiscard]] double sensitivity() const noexcept { return sensitivityM.load(std::memory_order_relaxed); }
    [[nodiscard]] double speedFactor() const noexcept { return speedFactorM.load(std::memory_order_relaxed); }
    [[nodiscard]] double startTimeFactor() const noexcept { return startTimeM.load(std::memory_order_relaxed); }
    [[nodiscard]] double plateMassFactor() const noexcept { return plateMassM.load(std::memory_order_relaxed); }
    [[nodiscard]] bool largeBuffer() const noexcept { return largeBufferM.load(std::memory_order_relaxed); }
    // Audio thread: the events waiting in the ring. Any thread: the events dropped because the ring was full.
    [[nodiscard]] int storedEvents() const noexcept { return eventCountM; }
    [[nodiscard]] uint64_t droppedJogEvents() const noexcept { return droppedM.load(std::memory_order_relaxed); }

    // The taps of the filter that smooths the released speed (23, symmetric, summing to 1).
    static constexpr int kOutputTaps = 23;
    [[nodiscard]] static const double* outputFilterCoefficients() noexcept;

  private:
    // Window steps with the current speed x; see the .cpp for the states.
    void step(double x) noexcept;
    // Sums the events of one window into the jog total (0 while less than a window is stored).
    [[nodiscard]] double collect(int windowMicroseconds) noexcept;
    void append(double value, bool touched, int microseconds) noexcept;
    // Adds the touch event setTouched() left, if any.
    void takePendingTouch() noexcept;
    // c = smoothing steps + large-buffer flag, limited to 1..7; recomputes the window and the speed factor.
    void updateWindow() noexcept;
    [[nodiscard]] double sampleRate() const noexcept { return value(); }

    // Settings and cross-thread flags.
    std::atomic<bool> touchedM{false};
    std::atomic<int> pendingTouchM{-1}; // -1 none, else the touched value of the event setTouched() left
    std::atomic<int> beatSyncStateM{0};
    std::atomic<int> stepsM{2};
    std::atomic<int> windowFactorM{2}; // c
    std::atomic<int> windowMicrosecondsM{2000};
    std::atomic<int> windowFramesM{96};
    std::atomic<int> bufferFramesM{0};
    std::atomic<bool> largeBufferM{false};
    std::atomic<double> speedFactorM{0.0088};
    std::atomic<double> sensitivityM{2.2};
    std::atomic<double> startTimeM{0.1};
    std::atomic<double> plateMassM{1.5};
    std::atomic<double> bendSensitivityM{0.1};
    std::atomic<int> jogFlagsM{3};
    std::atomic<int> stateM{kFree};
    std::atomic<FirFilter*> inputFilterM;
    std::atomic<FirFilter*> outputFilterM;
    std::atomic<uint64_t> droppedM{0};

    // Audio thread.
    std::vector<JogEvent> ringM; // kJogRing events
    int eventHeadM = 0;
    int eventCountM = 0;
    double microsecondsSinceStepM = 2000.0;
    double frameRateM = 0.0;         // the sample rate frameMicrosecondsM was worked out for
    double frameMicrosecondsM = 0.0; // one frame's length at that rate
    double outputSpeedM = 0.0;
    double blendSpeedM = 0.0;
    double lastJogTotalM = 0.0;
    double speedAtTouchM = 0.0;
    bool currentTouchM = false;
    bool releasingM = false;
    int64_t frameAtTouchM = 0;
    int64_t frameCounterM = 0;
    int directionM = 1;
    bool bendArmedM = true;
    bool clearOnIdleM = true;

    FirFilter ownInputFilterM;
    FirFilter ownOutputFilterM;
};

} // namespace engine::fx
