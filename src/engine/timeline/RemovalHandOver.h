#pragma once

#include "os/thread/Semaphore.h"

namespace engine::timeline
{

// See TimelineNotification.h. Created by the poster of a removal, deleted by the taker in finish().
struct RemovalHandOver
{
    os::thread::Semaphore handled;  // posted by the taker: the view has seen the removal (or it was dropped)
    os::thread::Semaphore released; // posted by the poster as its last use of this object

    // Poster side: waits until the taker has handled the record, then lets go of the object. The caller must not
    // touch the hand-over afterwards.
    void awaitHandled()
    {
        handled.wait(0);
        released.post();
    }
    // Taker side: releases the waiting poster, waits until it has let go, deletes this object.
    void finish()
    {
        handled.post();
        released.wait(0);
        delete this;
    }
};

} // namespace engine::timeline
