#pragma once

#include "os/thread/CriticalSection.h"

namespace engine::decoder
{

// The FFmpeg state of one FFmpeg decoder or encoder object (a member of it): the call lock that the object holds
// around every call it makes into FFmpeg, so that a decoder's calls from a cache worker and from a reading thread
// never overlap. Different objects call FFmpeg in parallel; FFmpeg (loaded once, see FFMpegFunctions) guards its own
// shared state.
class FFMpegLibrary
{
  public:
    FFMpegLibrary() = default;
    FFMpegLibrary(const FFMpegLibrary&) = delete;
    FFMpegLibrary& operator=(const FFMpegLibrary&) = delete;

    // Held for the lifetime of the guard; recursive, so a call path that re-enters the object may take it again.
    class Call
    {
      public:
        explicit Call(FFMpegLibrary& library)
            : lock_(library.callLock_)
        {
            lock_.enter();
        }
        ~Call() { lock_.leave(); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

      private:
        os::thread::CriticalSection& lock_;
    };

    [[nodiscard]] os::thread::CriticalSection& callLock() noexcept { return callLock_; }

  private:
    os::thread::CriticalSection callLock_{String("FFMpeg call lock")};
};

} // namespace engine::decoder
