#pragma once

#include "GraphTestNodes.h"
#include "engine/ConnectionManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace engine::test
{

// A private connection manager and clock synchroniser per test. The fixture owns the nodes it makes and unregisters
// them before they are destroyed, as their owners do in the engine.
class GraphFixture : public ::testing::Test
{
  protected:
    ~GraphFixture() override
    {
        for (auto& node : plainNodes_)
            manager.unregisterItem(node.get());
        for (auto& node : seekableNodes_)
            manager.unregisterSeekableItem(node.get());
    }

    // A plain node registered with input and output and `flags` (4, a user effect, by default).
    template <class Node, class... Args> Node& plainWith(int flags, Args&&... args)
    {
        auto node = std::make_unique<Node>(std::forward<Args>(args)...);
        Node& made = *node;
        EXPECT_TRUE(manager.registerItem(this, &made, true, true, "node", flags, 2, 2));
        plainNodes_.push_back(std::move(node));
        return made;
    }
    template <class Node, class... Args> Node& plain(Args&&... args)
    {
        return plainWith<Node>(kUserEffect, std::forward<Args>(args)...);
    }
    template <class Node, class... Args> Node& seekable(Args&&... args)
    {
        auto node = std::make_unique<Node>(std::forward<Args>(args)...);
        Node& made = *node;
        EXPECT_TRUE(manager.registerSeekableItem(this, &made, true, true, "seekable", kUserEffect, 2, 2));
        seekableNodes_.push_back(std::move(node));
        return made;
    }
    // A fake device registered as the engine registers devices: flags 48, input only.
    FakeDevice& device()
    {
        auto node = std::make_unique<FakeDevice>(&clocks);
        FakeDevice& made = *node;
        EXPECT_TRUE(manager.registerItem(this, &made, true, false, "JACK: test", kOutputDevice | kTopLevelNode, 4, 2));
        plainNodes_.push_back(std::move(node));
        return made;
    }
    // A copy of the plain item of `node`.
    ConnectionItem item(const DataReadAbs* node)
    {
        std::vector<ConnectionItem> plainItems;
        std::vector<ConnectionItem> seekableItems;
        manager.listItems(plainItems, seekableItems, ~0);
        for (const ConnectionItem& i : plainItems) {
            if (i.node == node)
                return i;
        }
        ADD_FAILURE() << "node not registered";
        return {};
    }

    DeviceClockSync clocks{&FakeTime::now};
    ConnectionManager manager;

  private:
    // Destroyed after the manager's entries are gone (the destructor above), in reverse order of making.
    std::vector<std::unique_ptr<DataReadAbs>> plainNodes_;
    std::vector<std::unique_ptr<DataReadSeekableAbs>> seekableNodes_;
};

// Reads `frames` frames of `width` channels from a node's plain face.
inline std::vector<float> readFrames(DataReadAbs& node, int frames, int width)
{
    std::vector<float> out(static_cast<size_t>(frames * width), -99.0f);
    EXPECT_EQ(node.read(out.data(), frames * width * 4), frames * width * 4);
    return out;
}

} // namespace engine::test
