/*
 * Puts a small routing into the caller's connection manager and takes it out again. The
 * constructor registers the nodes and then connects them; pull() runs the ALSA device, which draws
 * audio through the mixer from both decks. Nodes, gear table and clock sync live in one heap-held
 * Parts, so the addresses the manager knows stay fixed. The manager is a bare pointer used again
 * by feeds() and the destructor, so it must outlive the graph.
 */
#include "OverviewDemoGraph.h"

#include "engine/ConnectionManager.h"
#include "engine/GraphTestNodes.h"

#include <algorithm>

namespace kestro::test
{
namespace
{
constexpr int kDeckFlags = kTimelineStage | kTopLevelNode;
constexpr int kGearFlags = kInternalOutput | kTopLevelNode;
constexpr int kDeviceFlags = kOutputDevice | kTopLevelNode;

// The seekable face at the start of a deck's timeline: silence.
class SilentSeekable : public engine::DataReadSeekableAbs
{
  public:
    int process(float* buffer, int bytes, int64_t) noexcept override
    {
        std::fill(buffer, buffer + bytes / 4, 0.0f);
        return bytes;
    }
};

// A seekable face that passes its inputs on.
class PassSeekable : public engine::DataReadSeekableAbs
{
  public:
    int process(float* buffer, int bytes, int64_t position) noexcept override { return read(buffer, bytes, position); }
};

// The plain face of a position wrapper: reads its seekable face at a running position.
class WrapperPlain : public engine::DataReadAbs
{
  public:
    // Keeps a reference, so the seekable face must outlive this object; in Deck it does, being
    // declared first.
    explicit WrapperPlain(PassSeekable& seekable)
        : seekable_(seekable)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        seekable_.read(buffer, bytes, position_);
        // The position counts frames, not bytes: 8 bytes are two float channels, so a 3528-byte
        // read moves it on by 441.
        position_ += bytes / 8;
        return bytes;
    }

  private:
    PassSeekable& seekable_;
    int64_t position_ = 0;
};

struct Deck
{
    engine::test::PassNode plain;
    SilentSeekable seekable;
    PassSeekable wrapperSeekable;
    WrapperPlain wrapperPlain{wrapperSeekable};
    engine::test::PassNode stretch;
    // Used for its address alone: both wrapper faces are registered under it, and a shared owner
    // is what merges two faces into one box.
    int wrapperOwner = 0;
    int stretchOwner = 0;
};

} // namespace

struct OverviewDemoGraph::Parts
{
    explicit Parts(ConnectionManager* m)
        : manager(m)
    {}
    ConnectionManager* manager;
    Deck decks[2];
    engine::test::PassNode mixer;
    engine::test::PassNode effects;
    DeviceClockSync sync;
    engine::test::FakeDevice alsa{&sync};
    engine::test::FakeDevice jack{&sync};
    MappedGears gears;
    int windows[4] = {};
};

OverviewDemoGraph::OverviewDemoGraph(ConnectionManager* manager)
    : parts_(std::make_unique<Parts>(manager))
{
    Parts& p = *parts_;
    const char* colours[] = {"#0d9aac", "#b59200"};
    for (int d = 0; d < 2; ++d) {
        Deck& deck = p.decks[d];
        manager->registerItem(&deck, &deck.plain, true, true, "Player", kDeckFlags, 2, 2);
        manager->registerSeekableItem(&deck, &deck.seekable, true, true, "Player", kDeckFlags, 2, 2);
        // No input here (first flag false): the plain face reads its seekable face through a C++
        // reference, so the manager holds no connection for that hop.
        manager->registerItem(&deck.wrapperOwner, &deck.wrapperPlain, false, true, "Position wrapper", kTimelineStage,
                              2, 2);
        manager->registerSeekableItem(&deck.wrapperOwner, &deck.wrapperSeekable, true, true, "Position wrapper",
                                      kTimelineStage, 2, 2);
        manager->registerItem(&deck.stretchOwner, &deck.stretch, true, true, "TimeStretch", kBuiltInStage, 2, 2);
        manager->connectSeekable(&deck.seekable, &deck.wrapperSeekable);
        manager->connect(&deck.wrapperPlain, &deck.stretch);
        manager->connect(&deck.stretch, &deck.plain);
        // Gear numbers start at 0 and are shown one higher: d = 0 gives "Player 1". The int's
        // address serves as the gear's window.
        p.gears.info[&deck.plain] = {d, &p.windows[d], QColor(QLatin1String(colours[d]))};
    }
    manager->registerItem(&p.mixer, &p.mixer, true, true, "Mixer", kGearFlags, 2, 2);
    manager->registerItem(&p.effects, &p.effects, true, true, "Effects", kGearFlags, 2, 2);
    p.gears.info[&p.mixer] = {0, &p.windows[2], QColor(QStringLiteral("#6f7c8b"))};
    p.gears.info[&p.effects] = {0, &p.windows[3], QColor(QStringLiteral("#8e5bd6"))};
    manager->registerItem(&p.alsa, &p.alsa, true, false, "ALSA: Virtual output", kDeviceFlags, 4, 0);
    manager->registerItem(&p.jack, &p.jack, true, false, "JACK: system", kDeviceFlags, 8, 0);
    manager->connect(&p.decks[0].plain, &p.mixer);
    manager->connect(&p.decks[1].plain, &p.effects);
    manager->connect(&p.effects, &p.mixer);
    manager->connect(&p.mixer, &p.alsa);
    manager->connect(&p.mixer, &p.jack);
    // The first deck's pre-listen on the ALSA device's second pair.
    manager->connectChannels(&p.decks[0].plain, &p.alsa, {0, 1}, {2, 3});
    // The ALSA device alone is prepared, since pull() runs no other; the 4 matches its registered
    // channels.
    p.alsa.prepare(4096, 4);
}

// Runs before parts_ is freed, so the nodes still exist while the manager drops them. Whatever the
// constructor registers needs its match here, or the manager would keep a dangling address.
OverviewDemoGraph::~OverviewDemoGraph()
{
    Parts& p = *parts_;
    ConnectionManager* manager = p.manager;
    for (engine::DataReadAbs* node :
         {static_cast<engine::DataReadAbs*>(&p.alsa), static_cast<engine::DataReadAbs*>(&p.jack),
          static_cast<engine::DataReadAbs*>(&p.mixer), static_cast<engine::DataReadAbs*>(&p.effects)})
        manager->unregisterItem(node);
    for (Deck& deck : p.decks) {
        manager->unregisterItem(&deck.plain);
        manager->unregisterSeekableItem(&deck.seekable);
        manager->unregisterItem(&deck.wrapperPlain);
        manager->unregisterSeekableItem(&deck.wrapperSeekable);
        manager->unregisterItem(&deck.stretch);
    }
}

sw::application::OverviewGearLookup& OverviewDemoGraph::gears()
{
    return parts_->gears;
}

void OverviewDemoGraph::pull(int frames)
{
    parts_->alsa.period(frames);
}

// The cast to DataReadAbs comes before the one to void because a base part may lie at another
// address than the whole object, and callers compare this pointer with the overview's plainNode.
const void* OverviewDemoGraph::alsa() const
{
    return static_cast<const engine::DataReadAbs*>(&parts_->alsa);
}

const void* OverviewDemoGraph::jack() const
{
    return static_cast<const engine::DataReadAbs*>(&parts_->jack);
}

const void* OverviewDemoGraph::mixer() const
{
    return static_cast<const engine::DataReadAbs*>(&parts_->mixer);
}

// Gives the deck's plain face; index must be 0 or 1 and is not checked.
const void* OverviewDemoGraph::deck(int index) const
{
    return static_cast<const engine::DataReadAbs*>(&parts_->decks[index].plain);
}

// Looks through the target's inputs and takes the first one from source, so a second connection
// between the same two nodes would not be seen. Both pointers must come from the accessors above,
// as the cast back from void is valid for a DataReadAbs address. The vectors stay untouched on
// false; the first deck into ALSA gives {0, 1} and {2, 3}.
bool OverviewDemoGraph::feeds(const void* source, const void* target, std::vector<int>* sourceChannels,
                              std::vector<int>* destinationChannels) const
{
    ConnectionItem item;
    if (!parts_->manager->copyItem(static_cast<const engine::DataReadAbs*>(target), item))
        return false;
    for (const ItemConnection& input : item.inputs) {
        if (input.node == source) {
            if (sourceChannels != nullptr)
                *sourceChannels = input.sourceChannels;
            if (destinationChannels != nullptr)
                *destinationChannels = input.destinationChannels;
            return true;
        }
    }
    return false;
}

} // namespace kestro::test
