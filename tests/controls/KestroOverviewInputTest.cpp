/*
 * Plays mouse, wheel and hover input into a KestroOverview and checks the effect on a real
 * ConnectionManager. The tests start from one fixed graph of connected nodes and look up positions
 * in the current layout, so they do not depend on where a box lands. What a gesture changes goes
 * through a routing object that passes it on to the manager and keeps a list, which lets a test
 * compare calls, order and results with the wires shown. After a change in the manager, call
 * settle() before reading boxes or wires again.
 */
#include "OverviewFixture.h"

#include <QCursor>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTest>
#include <QSignalSpy>
#include <QWheelEvent>

#include <string>

using namespace sw::application;
using kestro::test::FakeGears;
using kestro::test::FakeScreenPointer;

namespace
{

// The fixture registers its three output devices with kDevice, and the bus, mono node and sampler
// with kGear.
constexpr int kDevice = kOutputDevice | kTopLevelNode;
constexpr int kGear = kInternalOutput | kTopLevelNode;

// Forwards every change to the real manager and records it with its channel maps and result; the master-clock
// toggle answers from a table.
class RecordingRouting : public OverviewRouting
{
  public:
    // Nodes are kept as bare addresses and compared by identity. The defaulted comparison covers
    // the result as well, so a table of expected calls also states which of them the manager
    // refuses.
    struct Call
    {
        std::string what;
        const void* source;
        const void* target;
        std::vector<int> sourceChannels;
        std::vector<int> destinationChannels;
        bool result;
        bool operator==(const Call&) const = default;
    };
    explicit RecordingRouting(ConnectionManager* manager)
        : OverviewRouting(manager)
    {}
    bool connectChannels(const void* s, const void* t, const std::vector<int>& sc,
                         const std::vector<int>& dc) override
    {
        // The base call is an argument of record(), so it has finished before the entry is added:
        // the list holds what the manager really answered, and the caller gets the same answer.
        return record("connect", s, t, sc, dc, OverviewRouting::connectChannels(s, t, sc, dc));
    }
    bool connectSeekableChannels(const void* s, const void* t, const std::vector<int>& sc,
                                 const std::vector<int>& dc) override
    {
        return record("connectSeekable", s, t, sc, dc, OverviewRouting::connectSeekableChannels(s, t, sc, dc));
    }
    bool disconnect(const void* s, const void* t) override
    {
        // A disconnect carries no channels, so its entry has two empty lists.
        return record("disconnect", s, t, {}, {}, OverviewRouting::disconnect(s, t));
    }
    bool disconnectSeekable(const void* s, const void* t) override
    {
        return record("disconnectSeekable", s, t, {}, {}, OverviewRouting::disconnectSeekable(s, t));
    }
    // Does not reach the manager. The device is noted even when clocks is false, and isMaster is
    // set to 1 in both cases; only the return value tells the overview whether the toggle worked.
    bool toggleMasterClock(const void* device, int32_t& isMaster) override
    {
        toggled.push_back(device);
        isMaster = 1;
        return clocks;
    }

    std::vector<Call> calls;
    std::vector<const void*> toggled;
    bool clocks = true;

  private:
    bool record(const char* what, const void* s, const void* t, std::vector<int> sc, std::vector<int> dc, bool result)
    {
        calls.push_back({what, s, t, std::move(sc), std::move(dc), result});
        return result;
    }
};

// A deck (plain and seekable face) feeding an effect (both faces) that feeds a bus, a stereo ALSA device and, on its
// first pair, an 8-channel device; a second stereo device, a mono node and a stereo source, unconnected.
class KestroOverviewInputTest : public ::testing::Test
{
  protected:
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 500;

    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    KestroOverviewInputTest()
    {
        // The last two arguments are the input and output channel counts: 0 and 2 for this source,
        // 8 and 0 for the big device. The seekable face is registered with the same first
        // argument, &deck, and its own second one.
        EXPECT_TRUE(manager.registerItem(&deck, &deck, false, true, "Deck", kTopLevelNode | kTimelineStage, 0, 2));
        EXPECT_TRUE(manager.registerSeekableItem(&deck, &deckSeek, false, true, "Deck", kTopLevelNode | kTimelineStage,
                                                 0, 2));
        EXPECT_TRUE(manager.registerItem(&effect, &effect, true, true, "Echo", kTopLevelNode | kUserEffect, 2, 2));
        EXPECT_TRUE(manager.registerSeekableItem(&effect, &effectSeek, true, true, "Echo",
                                                 kTopLevelNode | kUserEffect, 2, 2));
        EXPECT_TRUE(manager.registerItem(&bus, &bus, true, true, "Bus", kGear, 2, 2));
        EXPECT_TRUE(manager.registerItem(&mono, &mono, true, true, "Mono", kGear, 1, 1));
        EXPECT_TRUE(manager.registerItem(&sampler, &sampler, false, true, "Sampler", kGear, 0, 2));
        EXPECT_TRUE(manager.registerItem(&alsa, &alsa, true, false, "ALSA: a", kDevice, 2, 0));
        EXPECT_TRUE(manager.registerItem(&jack, &jack, true, false, "JACK: b", kDevice, 2, 0));
        EXPECT_TRUE(manager.registerItem(&eight, &eight, true, false, "ALSA: eight", kDevice, 8, 0));
        EXPECT_TRUE(manager.connect(&deck, &effect));
        EXPECT_TRUE(manager.connectSeekable(&deckSeek, &effectSeek));
        EXPECT_TRUE(manager.connect(&effect, &alsa));
        EXPECT_TRUE(manager.connect(&effect, &bus));
        EXPECT_TRUE(manager.connect(&effect, &eight));
        // Built last, when the nodes and connections already exist, so the overview has the
        // complete graph to show from the start.
        item = kestro::test::makeOverview(manager, gears, routing, pointer, nanoseconds, QSizeF(kWidth, kHeight));
        item->setSize(QSizeF(kWidth, kHeight));
    }
    ~KestroOverviewInputTest() override
    {
        // The overview goes first, so it does not have to follow the graph being taken apart. The
        // nodes are members and still exist while this body runs, so the manager lets go of them
        // before they are destroyed.
        item.reset();
        manager.unregisterSeekableItem(&deckSeek);
        manager.unregisterSeekableItem(&effectSeek);
        for (engine::DataReadAbs* node :
             std::vector<engine::DataReadAbs*>{&deck, &effect, &bus, &mono, &sampler, &alsa, &jack, &eight})
            manager.unregisterItem(node);
    }

    void settle()
    {
        // Queued events run first, so that a change they deliver is already known when the layout
        // is brought up to date.
        QCoreApplication::processEvents();
        item->layoutIfDirty();
    }
    // Finds a box by its node's address, through the node index stored in the entry. The reference
    // points into the graph's own entries, so look the box up again after a rebuild. An unknown
    // node fails the test and yields the first box, which needs a graph that is not empty.
    [[nodiscard]] const OverviewEntry& box(const void* plainNode) const
    {
        for (const OverviewEntry& entry : item->graph().entries()) {
            if (item->graph().nodes()[static_cast<size_t>(entry.node)].plainNode == plainNode)
                return entry;
        }
        ADD_FAILURE() << "no box";
        return item->graph().entries().front();
    }
    // Item points of a box's connectors (channel row for expanded boxes).
    [[nodiscard]] QPointF toItem(QPointF content) const
    {
        // The graph maps rectangles, so a point goes in as a rectangle of no size and comes back
        // as its top left corner.
        const QRectF r = item->graph().mapContentRectToItem(QRectF(content, QSizeF(0, 0)), QSizeF(kWidth, kHeight));
        return r.topLeft();
    }
    // The connector sits 17 units in from the left and top edges, and channel rows are 36 units
    // apart: channel 4 lies 17 + 4 * 36 = 161 units below the top of the box.
    [[nodiscard]] QPointF inputOf(const void* node, int channel = 0) const
    {
        const QRect& r = box(node).rect;
        return toItem(QPointF(r.left() + 17, r.top() + 17 + 36 * channel));
    }
    [[nodiscard]] QPointF outputOf(const void* node) const
    {
        const QRect& r = box(node).rect;
        // QRect::right() is left + width - 1, so subtracting 16 gives the same inset of 17 as on
        // the input side.
        return toItem(QPointF(r.right() - 16, r.top() + 17));
    }
    // The point (5, 495), near the bottom left corner. The tests count on no box lying there.
    [[nodiscard]] QPointF emptySpace() const { return QPointF(5, kHeight - 5); }

    // Goes straight to the item, past any window, so local, scene and global position can be the
    // same and no mouse grab is involved. As in real events, a move names no button but reports it
    // as held, and a release reports none held.
    void send(QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, at, at, type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
        QCoreApplication::sendEvent(item.get(), &event);
    }
    // The modifiers stay the same from press to release. The stop halfway gives the drag a move
    // away from both ends before it arrives.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, from, modifiers);
        send(QEvent::MouseMove, (from + to) / 2, modifiers);
        send(QEvent::MouseMove, to, modifiers);
        send(QEvent::MouseButtonRelease, to, modifiers);
    }
    void wheel(int delta)
    {
        QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(item.get(), &event);
    }
    void hover(QPointF at) { kestro::test::sendHover(item.get(), at); }

    // The order of these members matters: routing is built from the manager's address, and the
    // overview, declared last, is the first to be destroyed if it still exists.
    ConnectionManager manager;
    FakeGears gears;
    RecordingRouting routing{&manager};
    FakeScreenPointer pointer;
    int64_t nanoseconds = 100'000'000'000;
    engine::test::PassNode deck, effect, bus, mono, sampler, alsa, jack, eight;
    engine::test::SeekableRamp deckSeek, effectSeek;
    std::unique_ptr<KestroOverview> item;
};

using Call = RecordingRouting::Call;

TEST_F(KestroOverviewInputTest, ReleasesReRouteThroughTheManager)
{
    const void* d = &deck;
    const void* e = &effect;
    const void* b = &bus;
    const void* a = &alsa;
    const void* j = &jack;
    const void* m = &mono;
    const void* x = &eight;
    const void* p = &sampler;
    // Each case starts from the graph above; `expanded` expands the 8-channel device first.
    const struct
    {
        const char* name;
        // Positions are functions and not points, because they have to be worked out when the row
        // runs: an expanded box or a layout renewed by settle() can move the connectors.
        std::function<QPointF()> from;
        std::function<QPointF()> to;
        Qt::KeyboardModifiers modifiers;
        bool expanded;
        // The expected calls, in order. A drop on channel n of the expanded device takes n and n +
        // 1, so channel 4 gives {4, 5}; channel 7 is the last of 0 to 7 and gives {6, 7}. In the
        // refused row, bus to effect would close a loop with the existing effect to bus, the
        // manager says no, and a third call restores the old connection.
        std::vector<Call> calls;
    } cases[] = {
        {"a new wire from an input, dropped on an output", [&] { return inputOf(j); }, [&] { return outputOf(d); },
         Qt::NoModifier, false, {{"connect", d, j, {0, 1}, {0, 1}, true}}},
        {"a new wire from an output (Ctrl: a wire is there), dropped on an input", [&] { return outputOf(d); },
         [&] { return inputOf(j); }, Qt::ControlModifier, false, {{"connect", d, j, {0, 1}, {0, 1}, true}}},
        {"a moved target end", [&] { return inputOf(a); }, [&] { return inputOf(j); }, Qt::NoModifier, false,
         {{"disconnect", e, a, {}, {}, true}, {"connect", e, j, {0, 1}, {0, 1}, true}}},
        {"a moved source end", [&] { return outputOf(d); }, [&] { return outputOf(p); }, Qt::NoModifier, false,
         {{"disconnect", d, e, {}, {}, true}, {"connect", p, e, {0, 1}, {0, 1}, true}}},
        {"dropped back on its own connector", [&] { return inputOf(a); }, [&] { return inputOf(a); }, Qt::NoModifier,
         false, {}},
        {"the same box, another pair", [&] { return inputOf(x); }, [&] { return inputOf(x, 4); }, Qt::NoModifier, true,
         {{"disconnect", e, x, {}, {}, true}, {"connect", e, x, {0, 1}, {4, 5}, true}}},
        {"the last channel of an expanded box takes the pair ending there", [&] { return inputOf(x); },
         [&] { return inputOf(x, 7); }, Qt::NoModifier, true,
         {{"disconnect", e, x, {}, {}, true}, {"connect", e, x, {0, 1}, {6, 7}, true}}},
        {"an existing end dropped on empty space", [&] { return inputOf(a); }, [&] { return emptySpace(); },
         Qt::NoModifier, false, {{"disconnect", e, a, {}, {}, true}}},
        {"a new wire dropped on empty space", [&] { return inputOf(j); }, [&] { return emptySpace(); }, Qt::NoModifier,
         false, {}},
        {"a new wire dropped on its own node", [&] { return outputOf(b); }, [&] { return inputOf(b); },
         Qt::ControlModifier, false, {}},
        {"a drop on the mono node offers no pair", [&] { return outputOf(b); }, [&] { return inputOf(m); },
         Qt::ControlModifier, false, {}},
        {"a new wire from the mono node offers no pair", [&] { return outputOf(m); }, [&] { return inputOf(j); },
         Qt::NoModifier, false, {}},
        {"a refused move keeps the old connection", [&] { return outputOf(d); }, [&] { return outputOf(b); },
         Qt::NoModifier, false,
         {{"disconnect", d, e, {}, {}, true},
          {"connect", b, e, {0, 1}, {0, 1}, false},
          {"connect", d, e, {0, 1}, {0, 1}, true}}},
        {"a new seekable wire (Shift) on its own node", [&] { return outputOf(e); }, [&] { return inputOf(e); },
         Qt::ShiftModifier, false, {}},
        {"a seekable wire end (Shift) dropped on empty space", [&] { return inputOf(e); }, [&] { return emptySpace(); },
         Qt::ShiftModifier, false, {{"disconnectSeekable", &deckSeek, &effectSeek, {}, {}, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        routing.calls.clear();
        if (c.expanded)
            ASSERT_TRUE(item->graph().expandEntry(box(x).node));
        QSignalSpy updated(item.get(), &KestroOverview::connectionsUpdated);
        const size_t wiresBefore = item->graph().wires().size();
        drag(c.from(), c.to(), c.modifiers);
        EXPECT_EQ(routing.calls, c.calls);
        EXPECT_EQ(updated.size(), static_cast<qsizetype>(c.calls.size())) << "after every call, refused ones too";
        // A wire of -1 means that no drag is under way.
        EXPECT_EQ(item->drag().wire, -1);
        if (c.calls.empty())
            EXPECT_EQ(item->graph().wires().size(), wiresBefore) << "the wires snap back";
        // Put the graph back as it was.
        for (auto call = routing.calls.rbegin(); call != routing.calls.rend(); ++call) {
            // Undoing runs backwards and skips refused calls, which changed nothing. The order
            // matters for the refused move: backwards, the deck is disconnected and then connected
            // again; forwards it would end up disconnected. The manager is called directly,
            // because going through routing would append to the very list being walked.
            if (!call->result)
                continue;
            auto* s = static_cast<engine::DataReadAbs*>(const_cast<void*>(call->source));
            auto* t = static_cast<engine::DataReadAbs*>(const_cast<void*>(call->target));
            if (call->what == "connect")
                manager.disconnect(s, t);
            else if (call->what == "disconnect")
                manager.connect(s, t);
            else if (call->what == "disconnectSeekable")
                manager.connectSeekable(&deckSeek, &effectSeek);
        }
        // The next row reads its positions from the boxes, so the restored graph has to be laid
        // out first.
        settle();
    }
}

TEST_F(KestroOverviewInputTest, FreeEndSnapsWithinReach)
{
    send(QEvent::MouseButtonPress, inputOf(&alsa));
    // An assertion that stops the test, because the index is used on wires() below and -1 would be
    // out of range.
    ASSERT_NE(item->drag().wire, -1);
    EXPECT_TRUE(item->drag().existing);
    EXPECT_EQ(item->cursor().shape(), Qt::ClosedHandCursor);
    // Read once before the moves; the graph does not change while the drag lasts.
    const QPointF jackInput = inputOf(&jack);
    send(QEvent::MouseMove, jackInput + QPointF(19, 0));
    EXPECT_EQ(item->drag().dropNode, box(&jack).node) << "19 units away snaps";
    // A snapped end jumps to the middle of the connector, 17 units in from both edges, and does
    // not stay 19 units beside it.
    EXPECT_EQ(item->graph().wires()[static_cast<size_t>(item->drag().wire)].end, box(&jack).rect.topLeft() + QPoint(17, 17));
    send(QEvent::MouseMove, jackInput + QPointF(20, 0));
    EXPECT_EQ(item->drag().dropNode, -1) << "20 does not";
    // Out of reach, the end follows the pointer: 17 + 20 = 37 units from the left edge.
    EXPECT_EQ(item->graph().wires()[static_cast<size_t>(item->drag().wire)].end,
              box(&jack).rect.topLeft() + QPoint(37, 17));
    send(QEvent::MouseButtonRelease, jackInput + QPointF(20, 0));
    EXPECT_EQ(item->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(KestroOverviewInputTest, CtrlAndShiftChooseWhatAPressTakes)
{
    const QPointF echoInput = inputOf(&effect);
    // Presses and releases on the same connector, which changes no connection. The drag and its
    // wire are copied before the release, since that resets the drag; a press that takes nothing
    // yields an empty wire.
    const auto pressed = [&](Qt::KeyboardModifiers modifiers) {
        send(QEvent::MouseButtonPress, echoInput, modifiers);
        const OverviewDrag taken = item->drag();
        const OverviewWire wire = taken.wire == -1 ? OverviewWire{} : item->graph().wires()[static_cast<size_t>(taken.wire)];
        send(QEvent::MouseButtonRelease, echoInput, modifiers);
        settle();
        return std::make_pair(taken, wire);
    };
    auto [plain, plainWire] = pressed(Qt::NoModifier);
    EXPECT_TRUE(plain.existing);
    EXPECT_EQ(plainWire.plainSource, &deck) << "without Shift only plain wires";
    auto [seekable, seekableWire] = pressed(Qt::ShiftModifier);
    EXPECT_TRUE(seekable.existing);
    EXPECT_EQ(seekableWire.seekableSource, static_cast<const engine::DataReadSeekableAbs*>(&deckSeek));
    EXPECT_EQ(seekableWire.colour, QColor(255, 0, 0));
    auto [fresh, freshWire] = pressed(Qt::ControlModifier);
    EXPECT_FALSE(fresh.existing) << "Ctrl starts a new wire on a connector that has one";
    // A wire begun at an input has its target fixed, and it is the source end that follows the
    // pointer.
    EXPECT_EQ(freshWire.plainTarget, &effect);
    EXPECT_EQ(freshWire.colour, QColor(255, 255, 255));
    auto [red, redWire] = pressed(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(red.existing);
    EXPECT_EQ(redWire.seekableTarget, static_cast<const engine::DataReadSeekableAbs*>(&effectSeek));
    EXPECT_EQ(redWire.colour, QColor(255, 0, 0)) << "Shift draws new wires red";
    // Shift on a connector of a node without a seekable face: nothing.
    send(QEvent::MouseButtonPress, inputOf(&jack), Qt::ShiftModifier);
    // The press is used up by the connector: it takes no wire, and it does not fall through to
    // panning either.
    EXPECT_EQ(item->drag().wire, -1);
    EXPECT_FALSE(item->panning());
    send(QEvent::MouseButtonRelease, inputOf(&jack), Qt::ShiftModifier);
    EXPECT_TRUE(routing.calls.empty());
}

TEST_F(KestroOverviewInputTest, ClockSquarePanningZoomAndHoverCursor)
{
    const QRect& device = box(&jack).rect;
    // Aims 16 units in from the right edge and 18 below the top of the device's box.
    const QPointF clock = toItem(QPointF(device.right() - 28 + 12, device.top() + 6 + 12));
    send(QEvent::MouseButtonPress, clock);
    EXPECT_EQ(routing.toggled, std::vector<const void*>{&jack});
    EXPECT_FALSE(item->panning()) << "a toggled clock does not pan";
    send(QEvent::MouseButtonRelease, clock);

    // From here the routing refuses the toggle, and the same press has to be treated as the start
    // of a pan.
    routing.clocks = false;
    send(QEvent::MouseButtonPress, clock);
    EXPECT_TRUE(item->panning()) << "a clock that cannot be the master pans";
    send(QEvent::MouseButtonRelease, clock);
    EXPECT_FALSE(item->panning());

    send(QEvent::MouseButtonPress, emptySpace());
    EXPECT_TRUE(item->panning());
    send(QEvent::MouseMove, emptySpace() + QPointF(30, -12));
    send(QEvent::MouseMove, emptySpace() + QPointF(40, -20));
    // The pan is the distance from the press, not the sum of the moves, which would be 70 and -32.
    EXPECT_EQ(item->graph().panX, 40);
    EXPECT_EQ(item->graph().panY, -20);
    send(QEvent::MouseButtonRelease, emptySpace());
    send(QEvent::MouseButtonPress, emptySpace(), Qt::NoModifier, Qt::RightButton);
    EXPECT_FALSE(item->panning()) << "only the left button acts";
    send(QEvent::MouseButtonRelease, emptySpace(), Qt::NoModifier, Qt::RightButton);

    const struct
    {
        float from;
        int delta;
        // One notch of 120 takes 1.0 to 1.05 or 0.95. Twenty notches at once run into the limits
        // of 0.25 and 3.0, and a scale already at the lower limit stays there.
        float to;
    } zooms[] = {{1.0f, 120, 1.05f}, {1.0f, -120, 0.95f}, {1.0f, -2400, 0.25f}, {2.9f, 2400, 3.0f}, {0.25f, -120, 0.25f}};
    for (const auto& z : zooms) {
        // Set directly, so a row does not depend on the one before it.
        item->graph().scale = z.from;
        wheel(z.delta);
        EXPECT_FLOAT_EQ(item->graph().scale, z.to) << z.from << " by " << z.delta;
    }
    item->graph().scale = 1.0f;

    // The view is still panned by 40 and -20 here; inputOf() maps through the graph and so follows
    // the pan.
    hover(inputOf(&alsa));
    EXPECT_EQ(item->cursor().shape(), Qt::OpenHandCursor);
    // 17 and 0 are the numeric values of Qt::OpenHandCursor and Qt::ArrowCursor.
    EXPECT_EQ(item->hoverCursor(), 17);
    hover(emptySpace());
    EXPECT_EQ(item->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(item->hoverCursor(), 0);
}

TEST_F(KestroOverviewInputTest, GraphChangeDuringADragRebuildsAfterTheRelease)
{
    int rebuilds = 0;
    QObject::connect(item.get(), &KestroOverview::rebuilt, item.get(), [&] { ++rebuilds; });
    send(QEvent::MouseButtonPress, inputOf(&alsa));
    ASSERT_NE(item->drag().wire, -1);
    const size_t wires = item->graph().wires().size();
    // Changes the manager behind the overview's back while a wire is held. A rebuild now could
    // renumber the wires and leave the drag's index pointing at another one.
    ASSERT_TRUE(manager.connect(&mono, &jack));
    settle();
    EXPECT_EQ(rebuilds, 0) << "the drag keeps the graph it started on";
    EXPECT_EQ(item->graph().wires().size(), wires);
    send(QEvent::MouseMove, inputOf(&jack));
    send(QEvent::MouseButtonRelease, inputOf(&jack));
    settle();
    // At least one, since the drop changes a connection too and may cause a rebuild of its own.
    EXPECT_GE(rebuilds, 1);
    bool monoToJack = false;
    bool effectToJack = false;
    // Both wires have to be there: mono to jack comes from the change that waited, effect to jack
    // from the drop.
    for (const OverviewWire& wire : item->graph().wires()) {
        monoToJack = monoToJack || (wire.plainSource == &mono && wire.plainTarget == &jack);
        effectToJack = effectToJack || (wire.plainSource == &effect && wire.plainTarget == &jack);
    }
    EXPECT_TRUE(monoToJack);
    EXPECT_TRUE(effectToJack);

    // A drag that loses its grab (here: the layer is hidden mid-drag) changes nothing and lets a waiting rebuild run.
    routing.calls.clear();
    // Events sent straight to the item involve no grab, so this part needs a real window: the
    // press through it gives the item the mouse, and hiding the item takes it away.
    QQuickWindow window;
    window.resize(kWidth, kHeight);
    item->setParentItem(window.contentItem());
    window.show();
    const QPoint at = item->mapToScene(inputOf(&jack)).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_NE(item->drag().wire, -1);
    ASSERT_TRUE(manager.disconnect(&mono, &jack));
    settle();
    // Counted after settle(), so the increase checked below can only come from hiding the item.
    const int before = rebuilds;
    item->setVisible(false);
    EXPECT_EQ(item->drag().wire, -1);
    EXPECT_GT(rebuilds, before);
    EXPECT_TRUE(routing.calls.empty());
    // The late release must not act on the abandoned drag, or it could still change a connection.
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(routing.calls.empty());
    // The window is local to this test and the item outlives it, so the item is taken out of it
    // and gets its events directly again.
    item->setParentItem(nullptr);
    item->setVisible(true);

    // A resize in the middle of a drag lays the boxes out anew: the drag ends, and its release changes nothing.
    settle();
    send(QEvent::MouseButtonPress, inputOf(&alsa));
    ASSERT_NE(item->drag().wire, -1);
    // toItem() still maps for the old width of 1000 after this, so what follows uses only
    // emptySpace(), which does not depend on the mapping.
    item->setSize(QSizeF(kWidth + 100, kHeight));
    EXPECT_EQ(item->drag().wire, -1);
    send(QEvent::MouseMove, emptySpace());
    // With the drag still alive, this release on empty space would disconnect effect from alsa.
    send(QEvent::MouseButtonRelease, emptySpace());
    EXPECT_TRUE(routing.calls.empty());
}

} // namespace
