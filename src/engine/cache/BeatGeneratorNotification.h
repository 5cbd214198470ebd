#pragma once

namespace engine::cache
{

// A reader of a beat generator's list (a clip): hears after every change of the beat list.
//
// Threads: called on the thread that changed the list (the feeding worker for finish, the caller of alignToTaps),
// under the generator's listener lock: a listener must not add or remove listeners from inside the call.
class BeatGeneratorNotification
{
  public:
    virtual ~BeatGeneratorNotification() = default;

    virtual void beatsChanged() = 0;
};

} // namespace engine::cache
