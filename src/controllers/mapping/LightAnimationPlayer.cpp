#include "controllers/mapping/LightAnimationPlayer.h"

#include "os/file/LogFile.h"
#include "os/thread/AudioThreadScope.h"

#include <algorithm>

namespace os::mapping
{

LightAnimationPlayer::LightAnimationPlayer(WithoutWorker) {}

LightAnimationPlayer::LightAnimationPlayer()
{
    worker_ = std::make_unique<os::thread::Thread>(String(""));
    worker_->bind(this, &LightAnimationPlayer::runWorker);
    if (!worker_->start()) {
        log_message("", "LightAnimationPlayer: could not start its worker; controller lights stay as they are");
        worker_.reset();
        running_.store(false, std::memory_order_release);
    }
    setLightRequests(this);
}

LightAnimationPlayer::~LightAnimationPlayer()
{
    if (lightRequests() == this)
        setLightRequests(nullptr);
    stop();
    // An abandoned worker is still inside a controller's write: give it one more bound to leave before the player's
    // state goes (at exit the process ends it anyway).
    if (!abandonedWorker_)
        return;
    if (exitSignal_.wait(kStopWaitMilliseconds) == os::thread::kWaitTimeout) {
        log_message("", "LightAnimationPlayer: the worker is still in a controller write at destruction");
        static_cast<void>(abandonedWorker_.release()); // its thread may still use it
        return;
    }
    abandonedWorker_.reset();
}

void LightAnimationPlayer::stop()
{
    std::lock_guard guard(stopLock_);
    running_.store(false, std::memory_order_release);
    if (!worker_)
        return;
    wake_.post();
    if (exitSignal_.wait(kStopWaitMilliseconds) != os::thread::kWaitTimeout) {
        worker_.reset();
        return;
    }
    // A controller write does not return: give up on the worker rather than keep the program from ending. Its
    // pending lights are dropped (it sends nothing more once it returns) and its thread object is left to it.
    log_message("", "LightAnimationPlayer: a controller write did not return within %u ms; its lights are abandoned",
                kStopWaitMilliseconds);
    abandoned_.store(true, std::memory_order_release);
    std::list<Request> dropped;
    ElementCounts counts;
    requestLock_.enter();
    dropped.swap(requests_);
    counts.swap(queuedPerElement_);
    requestLock_.leave();
    abandonedWorker_ = std::move(worker_);
}

void LightAnimationPlayer::runWorker()
{
    while (running_.load(std::memory_order_acquire)) {
        tick(HighResolutionTimestamp::now());
        if (!running_.load(std::memory_order_acquire))
            break;
        wake_.wait(kPassMilliseconds);
    }
    exitSignal_.post();
}

bool LightAnimationPlayer::refuseOnAudioThread()
{
    if (!os::thread::isAudioThread())
        return false;
    refused_.fetch_add(1, std::memory_order_relaxed);
    if (!refusalLogged_.exchange(true, std::memory_order_relaxed))
        log_message("", "LightAnimationPlayer: light requests made on an audio thread are dropped");
    return true;
}

LightAnimationPlayer::ElementKey LightAnimationPlayer::elementOf(const Request& request)
{
    return ElementKey{request.target, request.light.outMessage.key(), request.light.outMessage.layer};
}

void LightAnimationPlayer::enqueue(std::list<Request>& one)
{
    // A full queue gives up its oldest request that a later one of the same element supersedes: the element ends in
    // the state asked for last. Only when every element waits for one request does the oldest go. The dropped one is
    // freed after the lock.
    const ElementKey element = elementOf(one.front());
    std::list<Request> dropped;
    requestLock_.enter();
    ++queuedPerElement_[element];
    requests_.splice(requests_.end(), one);
    if (requests_.size() > kMaxQueuedRequests) {
        auto victim = std::find_if(requests_.begin(), requests_.end(), [this](const Request& r) {
            const auto count = queuedPerElement_.find(elementOf(r));
            return count != queuedPerElement_.end() && count->second > 1;
        });
        if (victim == requests_.end())
            victim = requests_.begin();
        const auto count = queuedPerElement_.find(elementOf(*victim));
        if (count != queuedPerElement_.end() && --count->second <= 0)
            queuedPerElement_.erase(count);
        dropped.splice(dropped.end(), requests_, victim);
    }
    requestLock_.leave();
    if (!dropped.empty())
        dropped_.fetch_add(1, std::memory_order_relaxed);
}

void LightAnimationPlayer::sendLight(LightMessageIf* target, const Control& control, const MapLight& light)
{
    if (refuseOnAudioThread())
        return;
    std::list<Request> one;
    one.push_back(Request{KIND_LIGHT, target, control, light, ValueAnimation()});
    enqueue(one);
}

void LightAnimationPlayer::startAnimation(LightMessageIf* target, const MapLight& light,
                                          const ValueAnimation& animation)
{
    if (refuseOnAudioThread())
        return;
    std::list<Request> one;
    one.push_back(Request{KIND_ANIMATION, target, Control(), light, animation});
    enqueue(one);
}

void LightAnimationPlayer::removeTarget(LightMessageIf* target)
{
    std::list<Request> dropped;
    requestLock_.enter();
    for (auto it = requests_.begin(); it != requests_.end();) {
        const auto next = std::next(it);
        if (it->target == target)
            dropped.splice(dropped.end(), requests_, it);
        it = next;
    }
    std::erase_if(queuedPerElement_, [target](const auto& entry) { return entry.first.target == target; });
    requestLock_.leave();
    // An abandoned worker holds its pass for as long as its write is stuck, and sends nothing afterwards: waiting
    // for the pass would hang the shut-down that abandoned it.
    if (abandoned_.load(std::memory_order_acquire))
        return;

    animationLock_.enter();
    std::erase_if(animations_, [target](const RunningLightAnimation& a) { return a.target() == target; });
    animationLock_.leave();

    sentLock_.enter();
    std::erase_if(sentLights_, [target](const SentLight& s) { return s.target == target; });
    sentLock_.leave();

    // A resend that copied the target's lights before they were dropped ends before the target may go.
    resendLock_.enter();
    resendLock_.leave();
}

void LightAnimationPlayer::resendOnLayers(const std::vector<MidiMessage>& messages, int count)
{
    if (refuseOnAudioThread())
        return;
    os::thread::ScopedCriticalSection resending(resendLock_);
    std::vector<SentLight> matches;
    sentLock_.enter();
    for (const MidiMessage& m : messages) {
        const MidiLayeredActionMessage query(m.command, m.channel, m.note, m.value, 0, 0);
        for (const SentLight& sent : sentLights_) {
            if (sent.message.action == query.action && sameControl(sent.message, query))
                matches.push_back(sent);
        }
    }
    sentLock_.leave();
    for (const SentLight& sent : matches) {
        for (int layer = 0; layer < count; ++layer) {
            MidiLayeredActionMessage copy = sent.message;
            copy.layer = layer;
            sent.target->send(copy);
        }
    }
}

void LightAnimationPlayer::tick(const HighResolutionTimestamp& now)
{
    os::thread::ScopedCriticalSection pass(animationLock_);
    if (!running_.load(std::memory_order_acquire))
        return;

    // The requests queued before the pass, in their order; those queued while it runs wait for the next pass. The
    // request lock is held only to take them.
    std::list<Request> taken;
    ElementCounts counts;
    requestLock_.enter();
    taken.swap(requests_);
    counts.swap(queuedPerElement_);
    requestLock_.leave();
    sentInPass_.clear();
    for (Request& request : taken)
        handle(request, now);

    for (RunningLightAnimation& animation : animations_) {
        toSend_.clear();
        animation.step(elapsed(animation.duration(), now), toSend_);
        for (const int value : toSend_)
            sendAndRecord(animation.target(), animation.messageWith(value));
    }

    for (Clock& clock : clocks_) {
        if (elapsed(clock.duration, now) > clock.duration)
            clock.start = now;
    }
    std::erase_if(animations_, [](const RunningLightAnimation& a) { return a.finished(); });
    refreshClocks(now);
}

void LightAnimationPlayer::handle(Request& request, const HighResolutionTimestamp& now)
{
    if (request.kind == KIND_LIGHT)
        playLight(request, now);
    else
        playAnimation(request, now);
}

void LightAnimationPlayer::playLight(const Request& request, const HighResolutionTimestamp& now)
{
    const auto playing = std::find_if(animations_.begin(), animations_.end(), [&](const RunningLightAnimation& a) {
        return a.playsOn(request.target, request.light.outMessage);
    });
    if (playing != animations_.end()) {
        animations_.erase(playing);
        refreshClocks(now);
    }
    MidiLayeredActionMessage message = request.light.outMessage;
    message.value = request.light.valueFor(request.control);
    sendAndRecord(request.target, message);
}

void LightAnimationPlayer::playAnimation(const Request& request, const HighResolutionTimestamp& now)
{
    const auto playing = std::find_if(animations_.begin(), animations_.end(), [&](const RunningLightAnimation& a) {
        return a.playsOn(request.target, request.light.outMessage);
    });
    if (playing != animations_.end())
        playing->replace(request.light, request.animation);
    else
        animations_.emplace_back(request.target, request.light, request.animation);
    refreshClocks(now);
}

bool LightAnimationPlayer::changesInPass(LightMessageIf* target, const MidiLayeredActionMessage& message)
{
    const ElementKey key{target, message.key(), message.layer};
    const auto [it, added] = sentInPass_.try_emplace(key, message.value);
    if (added)
        return true;
    if (it->second == message.value)
        return false;
    it->second = message.value;
    return true;
}

void LightAnimationPlayer::sendAndRecord(LightMessageIf* target, const MidiLayeredActionMessage& message)
{
    // Nothing goes out once the player stops, not even the rest of a pass in progress.
    if (!running_.load(std::memory_order_acquire))
        return;
    // Many bindings of one control (a huge mapping) each ask for its echo: the controller gets one message per change
    // of the light in a pass. The next pass sends again what it is asked for, even an unchanged value: the controller
    // may have changed the light itself meanwhile.
    if (changesInPass(target, message))
        target->send(message);
    os::thread::ScopedCriticalSection guard(sentLock_);
    const auto same = std::find_if(sentLights_.begin(), sentLights_.end(), [&](const SentLight& s) {
        return s.target == target && s.message.action == message.action && sameControl(s.message, message);
    });
    if (same != sentLights_.end())
        same->message = message;
    else
        sentLights_.push_back(SentLight{message, target});
}

void LightAnimationPlayer::refreshClocks(const HighResolutionTimestamp& now)
{
    for (const RunningLightAnimation& animation : animations_) {
        const int duration = animation.duration();
        if (std::none_of(clocks_.begin(), clocks_.end(), [duration](const Clock& c) { return c.duration == duration; }))
            clocks_.push_back(Clock{duration, now});
    }
    std::erase_if(clocks_, [this](const Clock& c) {
        return std::none_of(animations_.begin(), animations_.end(),
                            [&c](const RunningLightAnimation& a) { return a.duration() == c.duration; });
    });
}

double LightAnimationPlayer::elapsed(int duration, const HighResolutionTimestamp& now) const
{
    const auto clock =
        std::find_if(clocks_.begin(), clocks_.end(), [duration](const Clock& c) { return c.duration == duration; });
    if (clock == clocks_.end())
        return 0.0;
    return HighResolutionTimestamp::elapsedMilliseconds(clock->start, now);
}

size_t LightAnimationPlayer::runningAnimationCount()
{
    os::thread::ScopedCriticalSection guard(animationLock_);
    return animations_.size();
}

size_t LightAnimationPlayer::clockCount()
{
    os::thread::ScopedCriticalSection guard(animationLock_);
    return clocks_.size();
}

} // namespace os::mapping
