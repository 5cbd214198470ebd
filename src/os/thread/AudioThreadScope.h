#pragma once

namespace os::thread
{

// Marks the calling thread as an audio thread for the lifetime of the scope. Device threads open one around their
// period loop; code that must behave differently there (the log hands its lines to a writer instead of touching the
// file) asks isAudioThread(). Scopes nest; each restores the previous state when it ends. Construct and destroy the
// scope on the same thread.
class AudioThreadScope
{
public:
    AudioThreadScope() noexcept;
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;

private:
    bool previous_;
};

// True while the calling thread is inside an AudioThreadScope. Lock-free, no allocation.
[[nodiscard]] bool isAudioThread() noexcept;

} // namespace os::thread
