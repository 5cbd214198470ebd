// The routing overview's mouse input: dragging wires to re-route connections, panning, the wheel zoom, the master
// clock squares and the hover cursor. GUI thread; the handlers read the entries, nodes and wires under the outer lock.
#include "controls/KestroOverview.h"
#include "controls/OverviewRouting.h"

#include <QCursor>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace sw::application
{
namespace
{
// The reach is in content pixels and the test is strict, so the hit area is an open square 40
// wide. Channel rows sit 36 apart, so neighbouring squares overlap: with rows at 17 and 53,
// heights between 33 and 37 hit both, and the row searched first wins.
constexpr int kReach = 20;
constexpr float kMinimumScale = 0.25f;
constexpr float kMaximumScale = 3.0f;

bool within(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < kReach && std::abs(a.y() - b.y()) < kReach;
}
} // namespace

// What a release does to the engine, worked out from copies before the first call into the manager (whose
// notification may rebuild the nodes the drag read).
struct KestroOverview::Reroute
{
    // One connection as the routing calls need it. The flag picks the seekable or the plain calls;
    // the channel lists are copies, so they outlive the wire they came from.
    struct Connection
    {
        bool seekable = false;
        const void* source = nullptr;
        const void* target = nullptr;
        std::vector<int> sourceChannels;
        std::vector<int> destinationChannels;
    };
    // With both empty the engine is left alone. A removal by itself is a wire dropped on nothing,
    // a new connection by itself is a fresh wire, and both together move an existing wire.
    std::optional<Connection> remove;
    std::optional<Connection> make;
};

// The wires are searched in graph order and the source end before the target end, so the first
// match wins where ends overlap. sourceSide is written on a hit and keeps the caller's value
// otherwise.
int KestroOverview::wireEndAt(double itemX, double itemY, bool& sourceSide, int mode) const
{
    const QPointF point = graph_.mapToContent(QPointF(itemX, itemY), itemSize());
    const auto& wires = graph_.wires();
    for (int w = 0; w < static_cast<int>(wires.size()); ++w) {
        const OverviewWire& wire = wires[static_cast<size_t>(w)];
        // On an expanded box each channel point of the wire can be grabbed. On a collapsed box, or
        // with no box, the wire's single stored end counts.
        const auto hits = [&](const OverviewEntry* box, const std::vector<OverviewChannelPoint>& points, QPoint end) {
            if (box != nullptr && box->expanded)
                return std::any_of(points.begin(), points.end(),
                                   [&](const OverviewChannelPoint& p) { return within(point, p.point); });
            return within(point, end);
        };
        // Mode 0 rules out the seekable half and mode 1 the plain half; mode 2 accepts either. A
        // half without a node cannot be grabbed.
        const bool sourceKind = (mode != 1 && wire.plainSource != nullptr) || (mode != 0 && wire.seekableSource != nullptr);
        if (sourceKind && hits(graph_.entryOf(wire.sourceNode), wire.sourcePoints, wire.start)) {
            sourceSide = true;
            return w;
        }
        const bool targetKind = (mode != 1 && wire.plainTarget != nullptr) || (mode != 0 && wire.seekableTarget != nullptr);
        if (targetKind && hits(graph_.entryOf(wire.targetNode), wire.targetPoints, wire.end)) {
            sourceSide = false;
            return w;
        }
    }
    return -1;
}

// Boxes are searched in graph order. Within a box the plain connectors come before the seekable
// ones and inputs before outputs, and the first hit ends the search.
std::optional<OverviewConnector> KestroOverview::connectorAt(QPointF content, int side) const
{
    const bool inputs = side == 1 || side == 2;
    const bool outputs = side == 0 || side == 2;
    for (const OverviewEntry& entry : graph_.entries()) {
        const OverviewNode& node = graph_.nodes()[static_cast<size_t>(entry.node)];
        const QRect& r = entry.rect;
        const auto look = [&](bool input, int x, int channels) -> std::optional<OverviewConnector> {
            // A collapsed box has one connector for all its channels and offers channel 0. An
            // expanded one has a row per channel, so with no channels it offers nothing.
            const int rows = entry.expanded ? channels : 1;
            for (int i = 0; i < rows; ++i) {
                // This is the centre of a row, and it has to agree with the points wireLines()
                // draws to. Rows 0, 1 and 2 lie 17, 53 and 89 below the top of the box.
                const QPoint at(x, r.top() + 17 + 36 * i);
                if (!within(content, at))
                    continue;
                // The last channel of an expanded box offers the pair that ends there (a single channel has none).
                if (entry.expanded && i == channels - 1 && channels >= 2)
                    return OverviewConnector{entry.node, input, channels - 2, at - QPoint(0, 36)};
                return OverviewConnector{entry.node, input, i, at};
            }
            return std::nullopt;
        };
        std::optional<OverviewConnector> found;
        if (node.hasPlainItem) {
            if (inputs && node.plainHasInput)
                found = look(true, r.left() + 17, node.plainInputChannels);
            if (!found && outputs && node.plainHasOutput)
                found = look(false, r.right() - 16, node.plainOutputChannels);
        }
        // Seekable connectors are tried when the plain ones gave no hit. They have one row even on
        // an expanded box, so the channel is 0 here.
        if (!found && node.hasSeekableItem) {
            if (inputs && node.seekableHasInput && within(content, QPoint(r.left() + 17, r.top() + 17)))
                found = OverviewConnector{entry.node, true, 0, QPoint(r.left() + 17, r.top() + 17)};
            else if (outputs && node.seekableHasOutput && within(content, QPoint(r.right() - 16, r.top() + 17)))
                found = OverviewConnector{entry.node, false, 0, QPoint(r.right() - 16, r.top() + 17)};
        }
        if (found)
            return found;
    }
    return std::nullopt;
}

// This records the time of the change and asks for the whole item. It does not mark the cache as
// stale: a caller that altered something held in the cache sets cacheDirty_ itself or goes through
// setDrag().
void KestroOverview::repaintAfterChange()
{
    lastChange_ = now();
    emit graphicsUpdate(wholeItem());
}

// Tests the press against the clock square of each device that has a box. The search goes on after
// a hit, so overlapping squares are toggled together. The result is false when nothing was
// toggled, and the press then begins a pan.
bool KestroOverview::pressMasterClock(QPointF content)
{
    bool toggled = false;
    const auto& nodes = graph_.nodes();
    for (int n = 0; n < static_cast<int>(nodes.size()); ++n) {
        const OverviewEntry* box = graph_.entryOf(n);
        if (!nodes[static_cast<size_t>(n)].isDevice() || box == nullptr)
            continue;
        // The square is 24 by 24, with its left and top edges outside and its right and bottom
        // edges inside. For a box whose right() is 200 it covers x above 172 up to 196.
        const int left = box->rect.right() - 28;
        const int top = box->rect.top() + 6;
        if (left < content.x() && content.x() <= left + 24 && top < content.y() && content.y() <= top + 24) {
            int32_t isMaster = 0;
            // The new state returned here is not kept: drawEntry() asks the routing again when the
            // stale cache is redrawn.
            if (routing_->toggleMasterClock(nodes[static_cast<size_t>(n)].plainNode, isMaster)) {
                toggled = true;
                cacheDirty_ = true;
                repaintAfterChange();
            }
        }
    }
    return toggled;
}

// The press is offered to a wire end, then to a connector, then to the clock squares, and what is
// left pans. Wire ends sit on connectors, so testing connectors first would start a new wire where
// an existing one should be picked up.
void KestroOverview::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const QPointF at = event->position();
    lastMouseX_ = static_cast<int>(at.x());
    lastMouseY_ = static_cast<int>(at.y());
    if (event->button() != Qt::LeftButton)
        return;
    os::thread::ScopedCriticalSection outer(outerLock_);
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    const QPointF content = graph_.mapToContent(at, itemSize());
    bool sourceSide = false;
    // Control skips the wires, which lets a new wire start from a connector that already has one.
    // Shift looks for seekable wires in place of plain ones.
    const int grabbed =
        (event->modifiers() & Qt::ControlModifier) != 0 ? -1 : wireEndAt(at.x(), at.y(), sourceSide, shift ? 1 : 0);
    const std::optional<OverviewConnector> connector = connectorAt(content, 2);
    if (grabbed != -1) {
        // The free end starts on its own connector: a click without a move changes nothing.
        const OverviewWire& wire = graph_.wires()[static_cast<size_t>(grabbed)];
        const auto& points = sourceSide ? wire.sourcePoints : wire.targetPoints;
        // pairIndex selects the channel pair this wire stands for. Without channel points the end
        // counts as channel 0, as in planDrop(), so both sides compare the same number on release.
        const int channel = points.empty() ? 0 : points[static_cast<size_t>(wire.pairIndex)].channel;
        setDrag({grabbed, sourceSide, sourceSide ? wire.sourceNode : wire.targetNode, channel, true});
        setCursor(QCursor(Qt::ClosedHandCursor));
    } else if (connector) {
        const OverviewNode& node = graph_.nodes()[static_cast<size_t>(connector->node)];
        // connectorAt() does not say which kind of connector it found, so the node is checked for
        // the kind Shift asked for. Without it the press ends here and does not pan.
        if (shift ? !node.hasSeekableItem : !node.hasPlainItem)
            return;
        // A new wire gets a node at its fixed end only. freeEndIsStart() relies on the missing
        // half to tell which end follows the mouse.
        OverviewWire wire;
        wire.colour = shift ? QColor(255, 0, 0, 255) : QColor(255, 255, 255, 255);
        const std::vector<int> pair{connector->channel, connector->channel + 1};
        const QPoint p = connector->position;
        // The pair takes the connector's channel and the one below it: channel 2 gives 2 and 3,
        // the second point 36 lower.
        const std::vector<OverviewChannelPoint> points{{pair[0], p}, {pair[1], p + QPoint(0, 36)}};
        if (connector->input) {
            (shift ? wire.seekableTarget : wire.plainTarget) = shift ? node.seekableNode : node.plainNode;
            wire.targetNode = connector->node;
            wire.destinationChannels = pair;
            wire.targetPoints = points;
        } else {
            (shift ? wire.seekableSource : wire.plainSource) = shift ? node.seekableNode : node.plainNode;
            wire.sourceNode = connector->node;
            wire.sourceChannels = pair;
            wire.sourcePoints = points;
        }
        wire.start = wire.end = p;
        // The wire has to be in the graph before setDrag() looks it up by index. For a new wire
        // the second value names the fixed end, not the free one. With no drop node yet, a release
        // without a move connects nothing.
        setDrag({graph_.appendWire(std::move(wire)), !connector->input, -1, 0, false});
    } else if (!pressMasterClock(content)) {
        panning_ = true;
    }
}

// While dragging, only the free end's position and the drop target change. The wire's node
// pointers stay as they were, because planDrop() reads the old connection from them.
void KestroOverview::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const QPointF at = event->position();
    os::thread::ScopedCriticalSection outer(outerLock_);
    if (drag_.wire != -1) {
        OverviewWire& wire = graph_.wire(drag_.wire);
        const bool freeStart = freeEndIsStart(drag_, wire);
        const QPointF content = graph_.mapToContent(at, itemSize());
        // A free start can land on outputs only and a free end on inputs only, so a wire cannot be
        // dropped the wrong way round.
        std::optional<OverviewConnector> connector = connectorAt(content, freeStart ? 0 : 1);
        // The node at the wire's other end takes no drop.
        if (connector && connector->node == (freeStart ? wire.targetNode : wire.sourceNode))
            connector.reset();
        // A reference into the graph's own wire: writing it moves the end that wireLines() uses
        // while no box is under the mouse.
        QPoint& freeEnd = freeStart ? wire.start : wire.end;
        if (connector) {
            freeEnd = connector->position;
            drag_.dropNode = connector->node;
            drag_.dropChannel = connector->channel;
        } else {
            freeEnd = content.toPoint();
            drag_.dropNode = -1;
            drag_.dropChannel = 0;
        }
        cacheDirty_ = true;
    } else if (panning_) {
        // The pan is kept in item pixels, since paint() adds it after scaling, so the content
        // follows the mouse one to one at any zoom. The previous position is needed here, hence
        // lastMouseX_ and lastMouseY_ are updated at the end.
        graph_.panY += static_cast<int>(at.y() - lastMouseY_);
        graph_.panX += static_cast<int>(at.x() - lastMouseX_);
        cacheDirty_ = true;
    } else {
        lastMouseX_ = static_cast<int>(at.x());
        lastMouseY_ = static_cast<int>(at.y());
        return;
    }
    repaintAfterChange();
    lastMouseX_ = static_cast<int>(at.x());
    lastMouseY_ = static_cast<int>(at.y());
}

// Turns the drag into a plan without touching the engine. It needs drag_ and the wire intact, so
// it runs under the outer lock before the drag is cleared. An empty plan means that the existing
// connection stays.
KestroOverview::Reroute KestroOverview::planDrop() const
{
    Reroute plan;
    const OverviewWire& wire = graph_.wires()[static_cast<size_t>(drag_.wire)];
    const auto& nodes = graph_.nodes();
    const int s = wire.sourcePoints.empty() ? 0 : wire.sourcePoints[static_cast<size_t>(wire.pairIndex)].channel;
    const int t = wire.targetPoints.empty() ? 0 : wire.targetPoints[static_cast<size_t>(wire.pairIndex)].channel;
    const bool plainPair = wire.plainSource != nullptr && wire.plainTarget != nullptr;
    const bool seekablePair = wire.seekableSource != nullptr && wire.seekableTarget != nullptr;
    // The old connection keeps the wire's full channel lists, so carryOut() can restore it as it
    // was. The plain pair is preferred when the wire has both.
    Reroute::Connection old;
    old.seekable = !plainPair;
    old.source = plainPair ? wire.plainSource : wire.seekableSource;
    old.target = plainPair ? wire.plainTarget : wire.seekableTarget;
    old.sourceChannels = wire.sourceChannels;
    old.destinationChannels = wire.destinationChannels;

    // Dropped on nothing, an existing wire is disconnected and a new one is simply given up.
    if (drag_.dropNode == -1) {
        if (drag_.existing && (plainPair || seekablePair))
            plan.remove = old;
        return plan;
    }
    const OverviewNode& drop = nodes[static_cast<size_t>(drag_.dropNode)];
    const bool freeStart = freeEndIsStart(drag_, wire);
    // The half of the new connection: plain when the drop node has a plain face and the wire a plain fixed end.
    const void* fixedPlain = freeStart ? wire.plainTarget : wire.plainSource;
    const void* fixedSeekable = freeStart ? wire.seekableTarget : wire.seekableSource;
    bool seekable = false;
    if (drop.hasPlainItem && fixedPlain != nullptr)
        seekable = false;
    else if (drop.hasSeekableItem && fixedSeekable != nullptr)
        seekable = true;
    else
        return plan;
    const void* dropNode = seekable ? drop.seekableNode : drop.plainNode;
    const int fixedIndex = freeStart ? wire.targetNode : wire.sourceNode;
    if (fixedIndex < 0)
        return plan;
    const OverviewNode& fixed = nodes[static_cast<size_t>(fixedIndex)];

    Reroute::Connection made;
    made.seekable = seekable;
    // The fixed end keeps its own pair and the free end takes the drop's. With the source fixed at
    // channel 0 and a drop on channel 2, sources 0 and 1 go to destinations 2 and 3.
    if (freeStart) {
        made.source = dropNode;
        made.target = seekable ? fixedSeekable : fixedPlain;
        made.sourceChannels = {drag_.dropChannel, drag_.dropChannel + 1};
        made.destinationChannels = {t, t + 1};
    } else {
        made.source = seekable ? fixedSeekable : fixedPlain;
        made.target = dropNode;
        made.sourceChannels = {s, s + 1};
        made.destinationChannels = {drag_.dropChannel, drag_.dropChannel + 1};
    }
    // Every pair stays inside the channels of its side; a side with fewer than two channels offers none.
    const OverviewNode& source = freeStart ? drop : fixed;
    const OverviewNode& target = freeStart ? fixed : drop;
    // With 4 channels the first of a pair can be 0, 1 or 2; the pair 3 and 4 fails because 4 is
    // not below the count. Failing here, before the removal is planned, leaves the old connection
    // alone.
    if (made.sourceChannels[0] < 0 || made.sourceChannels[1] >= source.channels(seekable, false) ||
        made.destinationChannels[0] < 0 || made.destinationChannels[1] >= target.channels(seekable, true))
        return plan;

    if (drag_.existing) {
        const void* oldPlain = freeStart ? wire.plainSource : wire.plainTarget;
        const void* oldSeekable = freeStart ? wire.seekableSource : wire.seekableTarget;
        // The same node on another channel is still a move, so the node and the channel both have
        // to match for the drop to count as no change.
        const bool sameNode = (oldPlain != nullptr && drop.hasPlainItem && drop.plainNode == oldPlain) ||
                              (oldSeekable != nullptr && drop.hasSeekableItem && drop.seekableNode == oldSeekable);
        if (sameNode && drag_.dropChannel == (freeStart ? s : t))
            return plan; // dropped back where it was
        plan.remove = old;
    }
    plan.make = made;
    return plan;
}

// Works from the copies alone and is called without the outer lock. The removal comes first: the
// disconnect calls name two nodes and no channels, so after the connect they could not tell the
// old channels from the new ones.
bool KestroOverview::carryOut(const Reroute& reroute)
{
    bool changed = false;
    bool removed = false;
    if (reroute.remove) {
        const auto& c = *reroute.remove;
        removed = c.seekable ? routing_->disconnectSeekable(c.source, c.target) : routing_->disconnect(c.source, c.target);
        changed = changed || removed;
        emit connectionsUpdated();
    }
    if (reroute.make) {
        const auto& c = *reroute.make;
        const bool made = c.seekable
                              ? routing_->connectSeekableChannels(c.source, c.target, c.sourceChannels,
                                                                  c.destinationChannels)
                              : routing_->connectChannels(c.source, c.target, c.sourceChannels, c.destinationChannels);
        emit connectionsUpdated();
        changed = changed || made;
        // A move the manager refused leaves the connection where it was instead of losing it.
        if (!made && removed) {
            // The old connection comes back only if it was really removed above. The result stays
            // true in that case, since the engine was changed on the way.
            const auto& old = *reroute.remove;
            if (old.seekable)
                routing_->connectSeekableChannels(old.source, old.target, old.sourceChannels, old.destinationChannels);
            else
                routing_->connectChannels(old.source, old.target, old.sourceChannels, old.destinationChannels);
            emit connectionsUpdated();
        }
    }
    return changed;
}

void KestroOverview::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton) {
        drag_.dropNode = -1;
        return;
    }
    // Empty means that no wire was dragged, for instance after a pan. A plan with nothing in it
    // still goes on, because the wire has to return to its boxes and the cursor has to be reset.
    std::optional<Reroute> reroute;
    {
        os::thread::ScopedCriticalSection outer(outerLock_);
        if (drag_.wire != -1)
            reroute = planDrop();
        // Clearing the drag comes after planDrop(), which reads it, and before the engine calls,
        // so a rebuild they cause finds no drag in progress.
        setDrag({});
        panning_ = false;
    }
    if (!reroute)
        return;
    // The plan holds copies: the manager's notifications may rebuild the nodes from here on.
    if (!carryOut(*reroute))
        runLayout(); // nothing changed: every wire back on its boxes
    setCursor(QCursor(Qt::ArrowCursor));
    {
        os::thread::ScopedCriticalSection outer(outerLock_);
        cacheDirty_ = true;
        repaintAfterChange();
    }
    // This comes last, with the drag cleared and the lock taken above released.
    if (rebuildAfterDrag_)
        updateConnectionsSlot();
}

void KestroOverview::mouseUngrabEvent()
{
    bool dragging = false;
    {
        os::thread::ScopedCriticalSection outer(outerLock_);
        dragging = drag_.wire != -1;
        setDrag({});
        panning_ = false;
    }
    // A pan that lost its grab has nothing to put back. For a drag, the layout returns the moved
    // end to its box, as nothing was sent to the engine.
    if (!dragging)
        return;
    runLayout();
    setCursor(QCursor(Qt::ArrowCursor));
    repaintAfterChange();
    if (rebuildAfterDrag_)
        updateConnectionsSlot();
}

void KestroOverview::wheelEvent(QWheelEvent* event)
{
    event->accept();
    os::thread::ScopedCriticalSection outer(outerLock_);
    // A wheel step reports 120, and each step adds 5 percent of the current scale: from 1.0, one
    // step forward gives 1.05 and one back 0.95. Steps that arrive in one event add up linearly,
    // so two give 1.10.
    const float notches = static_cast<float>(event->angleDelta().y()) / 120.0f;
    // Kept within 0.25 to 3: a large step back would make the scale zero or negative, a large one forward the cache
    // image huge.
    graph_.scale = std::clamp(graph_.scale + notches * (graph_.scale * 0.05f), kMinimumScale, kMaximumScale);
    // The cache is drawn at the current scale, so a zoom needs a new image and not just a new
    // position.
    cacheDirty_ = true;
    repaintAfterChange();
}

void KestroOverview::hoverMoveEvent(QHoverEvent* event)
{
    os::thread::ScopedCriticalSection outer(outerLock_);
    const QPointF at = event->position();
    bool sourceSide = false;
    // Either kind of wire counts here, although a press needs Shift for the seekable ones.
    // hoverCursor_ remembers the shape last set by hovering, so the cursor is set on a change and
    // not on each move.
    if (wireEndAt(at.x(), at.y(), sourceSide, 2) != -1) {
        if (hoverCursor_ != 17) {
            setCursor(QCursor(Qt::OpenHandCursor));
            hoverCursor_ = 17;
        }
    } else if (hoverCursor_ != 0) {
        setCursor(QCursor(Qt::ArrowCursor));
        hoverCursor_ = 0;
    }
    lastMouseX_ = static_cast<int>(at.x());
    lastMouseY_ = static_cast<int>(at.y());
}

} // namespace sw::application
