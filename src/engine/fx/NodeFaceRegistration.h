#pragma once

#include "base/primitives/String.h"
#include "engine/ConnectionManager.h"
#include "engine/fx/AudioEffectAbs.h"

namespace engine::fx
{

// The node faces one effect registers with the connection manager: its plain face, and its seekable face when it
// evaluates automation; both with input and output, 2 input and 2 output channels. Registered when constructed,
// unregistered (every connection naming them removed) when destroyed.
//
// An effect holds it as its last member, so that it is constructed after the effect's other members and destroyed
// before them. Constructed and destroyed on the thread that creates and deletes the effect, never on an audio thread.
class NodeFaceRegistration
{
  public:
    enum class Faces
    {
        Plain,
        PlainAndSeekable
    };

    // `connections` null: the process-wide manager.
    NodeFaceRegistration(AudioEffectAbs& effect, ConnectionManager* connections, const char* nodeName, int typeFlags,
                         Faces faces)
        : effectM(effect)
        , connectionsM(connections != nullptr ? connections : ConnectionManager::instance())
        , seekableM(faces == Faces::PlainAndSeekable)
    {
        const String name(nodeName);
        auto* owner = static_cast<AudioEffectIf*>(&effect);
        connectionsM->registerItem(owner, &effect.plainFace(), true, true, name, typeFlags, 2, 2);
        if (seekableM)
            connectionsM->registerSeekableItem(owner, &effect.seekableFace(), true, true, name, typeFlags, 2, 2);
    }
    ~NodeFaceRegistration()
    {
        connectionsM->unregisterItem(&effectM.plainFace());
        if (seekableM)
            connectionsM->unregisterSeekableItem(&effectM.seekableFace());
    }
    NodeFaceRegistration(const NodeFaceRegistration&) = delete;
    NodeFaceRegistration& operator=(const NodeFaceRegistration&) = delete;

    // The manager the faces are registered with.
    [[nodiscard]] ConnectionManager* connections() const noexcept { return connectionsM; }

  private:
    AudioEffectAbs& effectM;
    ConnectionManager* connectionsM;
    bool seekableM;
};

} // namespace engine::fx
