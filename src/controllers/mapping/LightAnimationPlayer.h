#pragma once

#include "controllers/mapping/LightFeedback.h"
#include "controllers/mapping/MapLight.h"
#include "controllers/mapping/RunningLightAnimation.h"
#include "controllers/mapping/ValueAnimation.h"
#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/HighResolutionTimestamp.h"
#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace os::mapping
{

// Sends the controllers' lights: the mappings queue plain lights and value animations here from any thread (device
// threads, gears, the GUI), and a worker thread ("Kestro ") makes a pass every 33 ms: it handles the requests queued
// before the pass in order (a plain light goes out at once and stops an animation on the same light), then steps
// every running animation and sends each value that changed. Within a pass an element gets a message only when its
// value changes: the many bindings of one control echo it once. Animations of equal duration share one clock, so they
// run in phase. The player remembers the last light sent to each controller element of each target, so that a device
// can have them sent again on every layer after a layer change.
//
// A light's identity is its output message's key and layer together with its target: two identical controllers keep
// their own lights.
//
// Locks: queuing takes only the request lock, and only to append a request built beforehand; the worker holds it
// just to take one request. The worker holds the animation lock for a whole pass, so removeTarget() waits for a pass
// in progress. Sending happens outside the request lock and the sent-light lock. Requests made on an audio thread are
// refused (counted, logged once): the player allocates and locks.
class LightAnimationPlayer : public os::patterns::Singleton<LightAnimationPlayer>, public LightRequestIf
{
  public:
    static constexpr unsigned kPassMilliseconds = 33;
    // The most requests waiting for a pass; past it the oldest that a later one of its element supersedes is dropped
    // (the oldest of all when there is none).
    static constexpr size_t kMaxQueuedRequests = 4096;

    // The process-wide player (instance()): starts its worker and installs itself as the light receiver.
    LightAnimationPlayer();
    // A player without a worker and not installed: tests drive its passes with tick() and their own clock.
    struct WithoutWorker
    {
    };
    explicit LightAnimationPlayer(WithoutWorker);
    // Uninstalls itself when it is the installed receiver, stops, and frees what is still queued.
    ~LightAnimationPlayer() override;
    LightAnimationPlayer(const LightAnimationPlayer&) = delete;
    LightAnimationPlayer& operator=(const LightAnimationPlayer&) = delete;

    void sendLight(LightMessageIf* target, const Control& control, const MapLight& light) override;
    void startAnimation(LightMessageIf* target, const MapLight& light, const ValueAnimation& animation) override;
    // Drops the target's queued requests, then (after a pass in progress) its running animations and the record of
    // its lights, and waits for a resend to it in progress; afterwards nothing reaches the target. Never holds two of
    // the player's locks at once. Any thread but the worker's.
    void removeTarget(LightMessageIf* target) override;
    // Sends each recorded light without an action whose element matches one of `messages` on layer 0 to its target
    // `count` times, with layers 0 .. count - 1. Sends on the calling thread.
    void resendOnLayers(const std::vector<MidiMessage>& messages, int count) override;

    // Ends the worker and returns; nothing is sent afterwards, and later requests are queued and never sent. Waits
    // at most kStopWaitMilliseconds for the worker: a worker stuck in a controller's write is abandoned (its pending
    // requests dropped, its thread left to end on its own). Idempotent.
    void stop();
    static constexpr unsigned kStopWaitMilliseconds = 1000;
    // True once stop() gave up on a stuck worker.
    [[nodiscard]] bool workerAbandoned() const { return abandoned_.load(std::memory_order_acquire); }
    [[nodiscard]] bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // One pass at `now`: handles the queued requests, steps the animations, restarts the clocks past their duration
    // and drops the finished animations. Nothing after stop(). The worker calls it every 33 ms; tests call it with
    // their own clock.
    void tick(const HighResolutionTimestamp& now);

    // Requests refused because they were made on an audio thread.
    [[nodiscard]] uint64_t refusedRequests() const { return refused_.load(std::memory_order_relaxed); }
    // Requests dropped from a full queue.
    [[nodiscard]] uint64_t droppedRequests() const { return dropped_.load(std::memory_order_relaxed); }
    // The running animations and their clocks (one per distinct duration); for diagnostics and tests.
    [[nodiscard]] size_t runningAnimationCount();
    [[nodiscard]] size_t clockCount();

  private:
    enum Kind : int
    {
        KIND_LIGHT = 1,
        KIND_ANIMATION = 2,
    };
    struct Request
    {
        int kind;
        LightMessageIf* target;
        Control control;
        MapLight light;
        ValueAnimation animation;
    };
    struct Clock
    {
        int duration;
        HighResolutionTimestamp start;
    };
    struct SentLight
    {
        MidiLayeredActionMessage message;
        LightMessageIf* target;
    };
    // A controller element of a target: its message's key and layer.
    struct ElementKey
    {
        LightMessageIf* target;
        int key;
        int layer;
        friend bool operator==(const ElementKey&, const ElementKey&) = default;
    };
    struct ElementKeyHash
    {
        size_t operator()(const ElementKey& k) const noexcept
        {
            return std::hash<const void*>()(k.target) ^ (static_cast<size_t>(static_cast<uint32_t>(k.key)) << 8) ^
                   static_cast<size_t>(k.layer);
        }
    };

    void runWorker();
    // True (and counted, logged the first time) on an audio thread.
    bool refuseOnAudioThread();
    // Appends a request built by the caller: the request lock only covers the splice.
    void enqueue(std::list<Request>& one);
    [[nodiscard]] static ElementKey elementOf(const Request& request);
    void handle(Request& request, const HighResolutionTimestamp& now);
    void playLight(const Request& request, const HighResolutionTimestamp& now);
    void playAnimation(const Request& request, const HighResolutionTimestamp& now);
    void sendAndRecord(LightMessageIf* target, const MidiLayeredActionMessage& message);
    // False when the target's element got this very value earlier in the pass; else remembers it.
    bool changesInPass(LightMessageIf* target, const MidiLayeredActionMessage& message);
    void refreshClocks(const HighResolutionTimestamp& now);
    [[nodiscard]] double elapsed(int duration, const HighResolutionTimestamp& now) const;

    // Worker's state, under animationLock_.
    std::vector<RunningLightAnimation> animations_;
    std::vector<Clock> clocks_;
    std::vector<int> toSend_;
    // The value each element was last sent in the pass in progress.
    std::unordered_map<ElementKey, int, ElementKeyHash> sentInPass_;
    // The last light per (action, light identity).
    std::vector<SentLight> sentLights_;
    os::thread::CriticalSection sentLock_;
    std::unique_ptr<os::thread::Thread> worker_;
    // A worker stop() gave up on; deleted once it has left, else left to its thread.
    std::unique_ptr<os::thread::Thread> abandonedWorker_;
    os::thread::Semaphore exitSignal_;
    os::thread::Semaphore wake_;
    os::thread::CriticalSection animationLock_;
    std::atomic<bool> running_{true};
    std::atomic<bool> abandoned_{false};
    std::list<Request> requests_;
    // How many queued requests each element has, under the request lock.
    using ElementCounts = std::unordered_map<ElementKey, int, ElementKeyHash>;
    ElementCounts queuedPerElement_;
    os::thread::CriticalSection requestLock_;
    // Held while resendOnLayers() sends, so that removeTarget() can wait for it.
    os::thread::CriticalSection resendLock_;
    std::mutex stopLock_;
    std::atomic<uint64_t> refused_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<bool> refusalLogged_{false};
};

} // namespace os::mapping
