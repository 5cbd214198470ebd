#include "os/thread/AudioThreadScope.h"

namespace os::thread
{

namespace
{
// Constant-initialised: reading it never runs a TLS initialiser or allocates.
constinit thread_local bool audioThread = false;
} // namespace

AudioThreadScope::AudioThreadScope() noexcept
    : previous_(audioThread)
{
    audioThread = true;
}

AudioThreadScope::~AudioThreadScope()
{
    audioThread = previous_;
}

bool isAudioThread() noexcept
{
    return audioThread;
}

} // namespace os::thread
