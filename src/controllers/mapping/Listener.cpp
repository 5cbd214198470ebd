/*
 * Counts the calls running through an output pointer, so that replacing the pointer can wait until
 * the last of them has left.
 */
#include "controllers/mapping/Listener.h"

namespace os::hid
{

Listener::~Listener()
{
    setOutput(nullptr);
}

MidiLayeredOutputIf* Listener::acquire()
{
    std::lock_guard guard(lock_);
    // A null output is not counted, so release() must follow only a non-null result.
    if (output_ != nullptr)
        ++sending_;
    return output_;
}

void Listener::release()
{
    std::lock_guard guard(lock_);
    if (--sending_ == 0)
        idle_.notify_all();
}

bool Listener::send(const os::mapping::MidiLayeredMessage& message)
{
    MidiLayeredOutputIf* out = acquire();
    if (out == nullptr)
        return false;
    const bool sent = out->isLayerActive(this, message) && out->send(message);
    release();
    return sent;
}

bool Listener::isLayerActive(Listener* client, const os::mapping::MidiLayeredMessage& message)
{
    MidiLayeredOutputIf* out = acquire();
    if (out == nullptr)
        return false;
    const bool active = out->isLayerActive(client, message);
    release();
    return active;
}

void Listener::setOutput(MidiLayeredOutputIf* output)
{
    std::unique_lock guard(lock_);
    output_ = output;
    // The new pointer is already in place, so after a detach no call can join and the count only
    // falls.
    idle_.wait(guard, [this] { return sending_ == 0; });
}

MidiLayeredOutputIf* Listener::output()
{
    std::lock_guard guard(lock_);
    return output_;
}

} // namespace os::hid
