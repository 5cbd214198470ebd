#include "GraphFixture.h"

namespace engine::test
{
namespace
{

using Chains = GraphFixture;
using Channels = std::vector<int>;

// The plain connection from `source` to `target` as the manager records it on the source's side, or null.
const ItemConnection* findOutput(const ConnectionItem& source, const DataReadAbs* target)
{
    for (const ItemConnection& c : source.outputs) {
        if (c.node == target)
            return &c;
    }
    return nullptr;
}

// True when exactly these plain connections leave `node`, with these maps.
struct Wire
{
    const DataReadAbs* target;
    Channels source;
    Channels destination;
};

class ChainsWithNodes : public Chains
{
  protected:
    ::testing::AssertionResult wires(const DataReadAbs* node, const std::vector<Wire>& expected)
    {
        const ConnectionItem from = item(node);
        if (from.outputs.size() != expected.size())
            return ::testing::AssertionFailure() << from.outputs.size() << " outputs instead of " << expected.size();
        for (const Wire& wire : expected) {
            const ItemConnection* c = findOutput(from, wire.target);
            if (c == nullptr)
                return ::testing::AssertionFailure() << "a connection is missing";
            if (c->sourceChannels != wire.source || c->destinationChannels != wire.destination)
                return ::testing::AssertionFailure() << "a connection lost its channel map";
        }
        return ::testing::AssertionSuccess();
    }

    RampSource& a = plain<RampSource>();
    PassNode& b = plain<PassNode>();
    PassNode& c = plain<PassNode>();
    PassNode& d = plain<PassNode>();
};

TEST_F(ChainsWithNodes, UnlinkJoinsInputsToOutputsThroughTheNodesChannels)
{
    ASSERT_TRUE(manager.connectChannels(&a, &b, {0, 1}, {1, 0}));
    ASSERT_TRUE(manager.connectChannels(&b, &c, {0, 1}, {2, 3}));
    ASSERT_TRUE(manager.unlinkFromChain(&b));
    // a0 -> b1 -> c3, a1 -> b0 -> c2
    EXPECT_TRUE(wires(&a, {{&c, {0, 1}, {3, 2}}}));
    EXPECT_TRUE(item(&b).inputs.empty());
    EXPECT_TRUE(item(&b).outputs.empty());
    EXPECT_EQ(a.consumerCount(), 1u);

    // What c now plays: a's left channel on c's channel 3, its right on channel 2.
    const std::vector<float> out = readFrames(c, 4, 4);
    EXPECT_FLOAT_EQ(out[3], RampSource::sample(0, 0, 0));
    EXPECT_FLOAT_EQ(out[2], RampSource::sample(0, 0, 1));
}

TEST_F(ChainsWithNodes, UnlinkOfANodeWithTwoOutputsFeedsBothAndSkipsProtectedConnections)
{
    ASSERT_TRUE(manager.connect(&a, &b));
    ASSERT_TRUE(manager.connect(&b, &c));
    ASSERT_TRUE(manager.connect(&b, &d));
    ASSERT_TRUE(manager.unlinkFromChain(&b));
    EXPECT_TRUE(wires(&a, {{&c, {0, 1}, {0, 1}}, {&d, {0, 1}, {0, 1}}}));
    EXPECT_EQ(a.consumerCount(), 2u);

    // A connection marked "not re-bound" (a mixer strip's first stage) is not joined.
    PassNode& e = plain<PassNode>();
    ASSERT_TRUE(manager.connect(&c, &e));
    ASSERT_TRUE(manager.setConnectionEnabled(&a, &c, ItemConnection::kNotRebound));
    ASSERT_TRUE(manager.unlinkFromChain(&c));
    EXPECT_TRUE(wires(&a, {{&d, {0, 1}, {0, 1}}}));
}

TEST_F(ChainsWithNodes, InsertsKeepTheMapsOfTheConnectionsTheyRebuild)
{
    ASSERT_TRUE(manager.connectChannels(&a, &b, {0, 1}, {0, 1}));
    ASSERT_TRUE(manager.connectChannels(&b, &c, {0, 1}, {2, 3}));

    // insertAfter(b, d): b -> d on b's channels, d -> c with the old map.
    ASSERT_TRUE(manager.insertAfter(&b, &d));
    EXPECT_TRUE(wires(&b, {{&d, {0, 1}, {0, 1}}}));
    EXPECT_TRUE(wires(&d, {{&c, {0, 1}, {2, 3}}}));

    // insertBefore(c, e): a source keeps its map into e, and e passes those channels on to c.
    PassNode& e = plain<PassNode>();
    ASSERT_TRUE(manager.insertBefore(&c, &e));
    EXPECT_TRUE(wires(&d, {{&e, {0, 1}, {2, 3}}}));
    EXPECT_TRUE(wires(&e, {{&c, {2, 3}, {2, 3}}}));

    // The audio still arrives where it did: a's ramp on c's channels 2 and 3.
    const std::vector<float> out = readFrames(c, 4, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[4 * k], 0.0f);
        EXPECT_FLOAT_EQ(out[4 * k + 2], RampSource::sample(0, k, 0));
        EXPECT_FLOAT_EQ(out[4 * k + 3], RampSource::sample(0, k, 1));
    }
}

TEST_F(ChainsWithNodes, MoveBeforeReordersAChain)
{
    ASSERT_TRUE(manager.connect(&a, &b));
    ASSERT_TRUE(manager.connect(&b, &c));
    ASSERT_TRUE(manager.connect(&c, &d));
    ASSERT_TRUE(manager.moveBefore(&b, &d));
    // a -> c -> b -> d
    EXPECT_TRUE(wires(&a, {{&c, {0, 1}, {0, 1}}}));
    EXPECT_TRUE(wires(&c, {{&b, {0, 1}, {0, 1}}}));
    EXPECT_TRUE(wires(&b, {{&d, {0, 1}, {0, 1}}}));
    EXPECT_EQ(d.inputCount(), 1);

    // And back: moving a node before one that now feeds it.
    ASSERT_TRUE(manager.moveBefore(&b, &c));
    EXPECT_TRUE(wires(&a, {{&b, {0, 1}, {0, 1}}}));
    EXPECT_TRUE(wires(&b, {{&c, {0, 1}, {0, 1}}}));
    EXPECT_TRUE(wires(&c, {{&d, {0, 1}, {0, 1}}}));
}

TEST_F(Chains, SeekableChainsInsertAndUnlink)
{
    SeekableRamp& source = seekable<SeekableRamp>(5.0f);
    SeekableRamp& stage = seekable<SeekableRamp>();
    SeekableRamp& target = seekable<SeekableRamp>();
    ASSERT_TRUE(manager.connectSeekable(&source, &target));
    ASSERT_TRUE(manager.insertSeekableAfter(&source, &stage));
    EXPECT_EQ(target.inputs().pin()->front().node, &stage);
    target.inputs().unpin();
    ASSERT_TRUE(manager.unlinkSeekableFromChain(&stage));
    DataReadSeekableInputs::Reader inputs(target.inputs());
    ASSERT_EQ(inputs.list().size(), 1u);
    EXPECT_EQ(inputs.list().front().node, &source);
}

} // namespace
} // namespace engine::test
