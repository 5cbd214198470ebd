#pragma once

#include "engine/DataReadAbs.h"
#include "engine/DataReadSeekableAbs.h"

namespace engine
{

// A node with both faces (effects, a deck's timeline, its position stage, its time stretcher). The faces are
// independent: each has its own inputs, stream info and hooks, and each is registered with the connection manager
// on its own half. Operations that exist on both faces with one signature (streamInfo(), inputs(),
// updateStreamInfoFromInputs(), inputsChanged()) are reached through plainFace() / seekableFace(); an override of
// inputsChanged() serves both faces.
class DataReadCombinedAbs : public DataReadAbs, public DataReadSeekableAbs
{
  public:
    using DataReadAbs::addInput;
    using DataReadAbs::inputConnected;
    using DataReadAbs::inputDisconnected;
    using DataReadAbs::process;
    using DataReadAbs::read;
    using DataReadAbs::readFromInput;
    using DataReadAbs::removeInput;
    using DataReadSeekableAbs::addInput;
    using DataReadSeekableAbs::inputConnected;
    using DataReadSeekableAbs::inputDisconnected;
    using DataReadSeekableAbs::process;
    using DataReadSeekableAbs::read;
    using DataReadSeekableAbs::readFromInput;
    using DataReadSeekableAbs::removeInput;

    [[nodiscard]] DataReadAbs& plainFace() noexcept { return *this; }
    [[nodiscard]] DataReadSeekableAbs& seekableFace() noexcept { return *this; }
};

} // namespace engine
