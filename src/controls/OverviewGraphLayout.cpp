// The overview graph's layout: boxes in columns, devices, wires, the user view, expansion and content space.
#include "controls/OverviewGraph.h"
#include "controls/OverviewGraphDetail.h"

#include <algorithm>

namespace sw::application
{
using namespace overview_detail;

// Lays the chain that collectChain gathers from root along row y, one column step per box made. A
// node whose owner already has a box is skipped without advancing x, so no gap is left: with a
// step of 160 and the middle of three nodes already placed, the boxes go to 0 and 160 and the
// width becomes at least 320.
void OverviewGraph::placeChain(int root, int y)
{
    std::vector<int> path;
    std::vector<int> chain;
    collectChain(root, path, chain);
    int x = 0;
    for (int node : chain) {
        if (hasEntry(nodes_[node].ownerKey))
            continue;
        makeBox(node, x, y, node);
        x += columnStep_;
    }
    contentWidth_ = std::max(contentWidth_, x);
}

// Order matters here: devices get boxes first so that chains skip them, then come root chains,
// groups and leftovers. Only then is contentWidth_ known for placing devices, and wires need the
// final rectangles.
void OverviewGraph::layout()
{
    // All boxes come back collapsed, so the pan added by the last expandEntry is taken back.
    // collapseEntries zeroes the shift, so it is not subtracted twice.
    panY -= expansionShift;
    expansionShift = 0;
    int widest = 0;
    for (const OverviewNode& node : nodes_)
        widest = std::max(widest, textWidth_(node.label()));
    // The step is 20 more than the box width, which is the gap between columns. A widest label of
    // 60 gives 140 and 160. As widest starts at 0, the step is at least 100, and sizeColumns can
    // divide by it.
    boxWidth_ = widest + 80;
    columnStep_ = widest + 100;
    contentWidth_ = 0;
    entries_.clear();
    wires_.clear();
    // The index would point into the wires just cleared.
    freeWire = -1;
    for (OverviewGroup& group : groups_)
        group.visited = false;

    // Column 0 is only provisional for devices; placeDevices moves them to the right edge later.
    int rows = 0;
    for (int n = 0; n < static_cast<int>(nodes_.size()); ++n) {
        if (nodes_[n].isDevice() && !hasEntry(nodes_[n].ownerKey))
            makeBox(n, 0, kRow * rows++, n);
    }
    contentHeight_ = std::max(contentHeight_, rows * kRow);

    int y = 0;
    std::vector<int> done;
    std::vector<int> path;
    for (int root = nextRoot(done); root != -1; root = nextRoot(done)) {
        if (nodes_[root].ownerKey != nullptr && hasEntry(nodes_[root].ownerKey))
            continue;
        // The root's row moves down first to leave room for loop members stacked above the chain.
        // With y at 0 and two rows above, the chain goes to 100 and the next one starts from 150.
        y += rowsAbove(root, path) * kRow;
        placeChain(root, y);
        y += kRow;
    }
    for (const OverviewGroup& group : groups_) {
        // A head that no root chain reached gets a chain of its own; if it still has no box after
        // that, its members are left to the loop over the remaining nodes.
        if (entryIndexOf(group.head) == -1) {
            y += rowsAbove(group.head, path) * kRow;
            placeChain(group.head, y);
            y += kRow;
        }
        int head = entryIndexOf(group.head);
        if (head == -1)
            continue;
        const QPoint topLeft = entries_[head].rect.topLeft();
        // Members stack upwards from the head in its column: a head at 100 with two members puts
        // them at 50 and 0.
        int memberY = topLeft.y();
        for (int member : group.members) {
            memberY -= kRow;
            makeBox(member, topLeft.x(), memberY, group.head);
        }
    }
    // Catches nodes that neither a root chain nor a group placed. The check is repeated per node
    // because one placeChain call can place several of them.
    for (int n = 0; n < static_cast<int>(nodes_.size()); ++n) {
        if (hasEntry(nodes_[n].ownerKey))
            continue;
        placeChain(n, y);
        y += kRow;
    }
    contentHeight_ = std::max(contentHeight_, y);
    // contentWidth_ is a multiple of columnStep_ at this point, so sizeColumns recognises the
    // devices as a column of their own.
    placeDevices(contentWidth_);
    sizeColumns();
    buildWires();
    if (!developerMode_)
        applyUserView();
}

// Puts the devices in one column at x, in two passes: first those whose first plain input leads to
// a box take that box's row, then the others fill free rows from the top.
void OverviewGraph::placeDevices(int x)
{
    std::vector<int> devices;
    for (int e = 0; e < static_cast<int>(entries_.size()); ++e) {
        if ((nodes_[entries_[e].node].singleFlags() & kOutputDevice) != 0) {
            entries_[e].rect.moveLeft(x);
            devices.push_back(e);
        }
    }
    std::vector<int> aligned;
    auto occupied = [&](int row) {
        return std::any_of(aligned.begin(), aligned.end(), [&](int e) { return entries_[e].rect.top() == row; });
    };
    // Moves down row by row until no settled device has the same top. Two devices fed from a box
    // at 100 end up at 100 and 150.
    auto settle = [&](int e, int row) {
        while (occupied(row))
            row += kRow;
        entries_[e].rect.moveTop(row);
        aligned.push_back(e);
    };
    for (int e : devices) {
        const OverviewNode& node = nodes_[entries_[e].node];
        if (!node.hasPlainItem || node.plainInputs.empty())
            continue;
        int source = resolve(node.plainInputs.front(), false);
        if (source == -1 || nodes_[source].ownerKey == nullptr)
            continue;
        for (const OverviewEntry& entry : entries_) {
            if (nodes_[entry.node].ownerKey == nodes_[source].ownerKey) {
                settle(e, entry.rect.top());
                break;
            }
        }
    }
    // A device that took a free row counts as aligned, so the next one does not take the same row.
    for (int e : devices) {
        if (!contains(aligned, e))
            settle(e, 0);
    }
}

// Replaces the uniform column step by widths fitted to each column's widest text, measured with
// the gear number that layout() leaves out. With a step of 160 and texts of 40 and 100, the widths
// become 120 and 180, the lefts 0 and 140, and the content width 340.
void OverviewGraph::sizeColumns()
{
    int count = 1;
    for (const OverviewEntry& entry : entries_)
        count = std::max(count, entry.rect.left() / columnStep_ + 1);
    std::vector<int> widths(static_cast<size_t>(count), 0);
    // Columns are worked out before any box moves, because the division only holds for the uniform
    // step. A box off that grid keeps -1 and stays where it is.
    std::vector<int> column(entries_.size(), -1);
    for (size_t e = 0; e < entries_.size(); ++e) {
        if (entries_[e].rect.left() % columnStep_ == 0 && entries_[e].rect.left() >= 0)
            column[e] = entries_[e].rect.left() / columnStep_;
    }
    for (size_t e = 0; e < entries_.size(); ++e) {
        if (column[e] != -1)
            widths[column[e]] = std::max(widths[column[e]], textWidth_(entries_[e].text()));
    }
    int total = 0;
    std::vector<int> lefts(static_cast<size_t>(count), 0);
    for (int c = 0; c < count; ++c) {
        widths[c] += 80;
        lefts[c] = total;
        total += widths[c] + 20;
    }
    for (size_t e = 0; e < entries_.size(); ++e) {
        if (column[e] == -1)
            continue;
        entries_[e].rect.moveLeft(lefts[column[e]]);
        entries_[e].rect.setWidth(widths[column[e]]);
    }
    contentWidth_ = total;
}

// Makes the wires from the target side, since a node's inputs name their sources. An input is
// dropped when its source is not found, has no owner or has no box.
void OverviewGraph::buildWires()
{
    wires_.clear();
    for (const OverviewEntry& target : entries_) {
        const OverviewNode& node = nodes_[target.node];
        auto add = [&](const std::vector<ItemConnection>& inputs, bool seekable) {
            for (const ItemConnection& input : inputs) {
                int s = resolve(input, seekable);
                if (s == -1 || nodes_[s].ownerKey == nullptr || !hasEntry(nodes_[s].ownerKey))
                    continue;
                OverviewWire wire;
                wire.sourceNode = s;
                wire.targetNode = target.node;
                // Plain wires are white and seekable ones red. Only the pointers of the wire's own
                // half are filled, so the other pair stays null.
                wire.colour = seekable ? QColor(255, 0, 0, 255) : QColor(255, 255, 255, 255);
                if (seekable) {
                    wire.seekableSource = nodes_[s].seekableNode;
                    wire.seekableTarget = node.seekableNode;
                } else {
                    wire.plainSource = nodes_[s].plainNode;
                    wire.plainTarget = node.plainNode;
                }
                wire.sourceChannels = input.sourceChannels;
                wire.destinationChannels = input.destinationChannels;
                wires_.push_back(std::move(wire));
            }
        };
        if (node.hasPlainItem)
            add(node.plainInputs, false);
        if (node.hasSeekableItem)
            add(node.seekableInputs, true);
    }
    updateWireEnds();
}

// Must run after anything that moves or resizes boxes, as wires store absolute points. An end
// whose node has no box keeps its old position.
void OverviewGraph::updateWireEnds()
{
    for (int w = 0; w < static_cast<int>(wires_.size()); ++w) {
        OverviewWire& wire = wires_[static_cast<size_t>(w)];
        const bool dragged = w == freeWire;
        if (const OverviewEntry* source = entryOf(wire.sourceNode); source != nullptr && !(dragged && freeEndIsStart)) {
            // QRect::right() is left + width - 1, so both ends lie 17 pixels inside their box: a
            // box at 0 with width 120 starts its wire at x 103. Channel points go down from there,
            // channel 2 being 72 pixels lower.
            wire.start = QPoint(source->rect.right() - 16, source->rect.top() + 17);
            wire.sourcePoints = channelPoints(wire.sourceChannels, wire.start.x(), wire.start.y());
        }
        if (const OverviewEntry* target = entryOf(wire.targetNode); target != nullptr && !(dragged && !freeEndIsStart)) {
            wire.end = QPoint(target->rect.left() + 17, target->rect.top() + 17);
            wire.targetPoints = channelPoints(wire.destinationChannels, wire.end.x(), wire.end.y());
        }
    }
}

// The new wire's ends are not computed and freeWire is not set here. Growing the vector can
// invalidate references obtained from wire(), so callers should hold on to the index.
int OverviewGraph::appendWire(OverviewWire wire)
{
    wires_.push_back(std::move(wire));
    return static_cast<int>(wires_.size()) - 1;
}

void OverviewGraph::refreshEntryColours()
{
    for (OverviewEntry& entry : entries_) {
        const OverviewNode& node = nodes_[entry.node];
        // Transparent black stands for no colour, and such a node leaves its box as it is.
        if (node.hasPlainItem && node.colour != QColor(0, 0, 0, 0)) {
            entry.colour = node.colour;
            entry.gearIndex = node.gearIndex;
        }
    }
}

// Reduces the full layout to top-level nodes and packs them again: boxes without an incoming wire
// go to the left edge, and their targets follow to the right.
void OverviewGraph::applyUserView()
{
    // Each half that exists must be top level: a node with both items is hidden when just one of
    // them lacks the flag.
    auto hidden = [this](const OverviewEntry& entry) {
        const OverviewNode& node = nodes_[entry.node];
        return (node.hasPlainItem && (node.plainTypeFlags & kTopLevelNode) == 0) ||
               (node.hasSeekableItem && (node.seekableTypeFlags & kTopLevelNode) == 0);
    };
    // The node indices are noted before the entries are erased, because the wires of the hidden
    // nodes are found through them.
    std::vector<int> removed;
    for (const OverviewEntry& entry : entries_) {
        if (hidden(entry))
            removed.push_back(entry.node);
    }
    std::erase_if(entries_, hidden);
    std::erase_if(wires_, [&](const OverviewWire& wire) {
        return contains(removed, wire.sourceNode) || contains(removed, wire.targetNode);
    });

    auto isDevice = [this](const OverviewEntry& entry) {
        return (nodes_[entry.node].singleFlags() & kOutputDevice) != 0;
    };
    std::vector<int> sources;
    int y = 0;
    for (int e = 0; e < static_cast<int>(entries_.size()); ++e) {
        OverviewEntry& entry = entries_[e];
        // Tested on the remaining wires, so a node fed only by hidden ones moves to the left edge
        // as well.
        bool fed = std::any_of(wires_.begin(), wires_.end(),
                               [&](const OverviewWire& wire) { return wire.targetNode == entry.node; });
        if (isDevice(entry) || fed)
            continue;
        entry.rect.moveTopLeft(QPoint(0, y));
        y += kRow;
        sources.push_back(e);
    }
    for (int e : sources) {
        std::vector<int> visited;
        const int from = entries_[e].node;
        for (size_t w = 0; w < wires_.size(); ++w) {
            if (wires_[w].sourceNode == from)
                placeDownstream(from, wires_[w].targetNode, visited);
        }
    }

    int right = 0;
    int bottom = 0;
    for (const OverviewEntry& entry : entries_) {
        if (!isDevice(entry))
            right = std::max(right, entry.rect.left() + entry.rect.width());
        bottom = std::max(bottom, entry.rect.top() + entry.rect.height());
    }
    int deviceWidth = 0;
    for (OverviewEntry& entry : entries_) {
        if (isDevice(entry))
            deviceWidth = std::max(deviceWidth, entry.rect.width());
    }
    // Devices start 20 pixels right of the widest chain. With a right edge of 340 and a device
    // width of 120 they sit at 360, and the content is 480 wide.
    placeDevices(right + 20);
    contentWidth_ = right + deviceWidth + 20;
    contentHeight_ = bottom;
    updateWireEnds();
}

void OverviewGraph::placeDownstream(int from, int to, std::vector<int>& visited)
{
    // Ends the recursion on a loop: once a node has served as `from`, a later call from it returns
    // at once.
    if (contains(visited, from))
        return;
    visited.push_back(from);
    int fromEntry = entryIndexOf(from);
    int toEntry = entryIndexOf(to);
    if (fromEntry == -1 || toEntry == -1)
        return;
    if ((nodes_[to].singleFlags() & kOutputDevice) == 0) {
        const QRect& source = entries_[fromEntry].rect;
        // Because right() is inclusive, 21 leaves a gap of 20: a source at 0 with width 120 has
        // its right at 119 and the target goes to 140. Devices are left to placeDevices.
        entries_[toEntry].rect.moveTopLeft(QPoint(source.right() + 21, source.top()));
    }
    for (size_t w = 0; w < wires_.size(); ++w) {
        if (wires_[w].sourceNode == to)
            placeDownstream(to, wires_[w].targetNode, visited);
    }
}

bool OverviewGraph::updateGearColor(const void* gear, const QColor& colour)
{
    // Nodes without a gear window hold null too, so a null gear would match and recolour all of
    // them.
    if (gear == nullptr)
        return false;
    bool changed = false;
    for (OverviewNode& node : nodes_) {
        if (node.gear == gear) {
            node.colour = colour;
            changed = true;
        }
    }
    return changed;
}

// Shifts the boxes below `from` that share its exact left edge; boxes in other columns stay.
void OverviewGraph::moveColumn(const OverviewEntry& from, int dy)
{
    for (OverviewEntry& entry : entries_) {
        if (&entry != &from && entry.rect.left() == from.rect.left() && entry.rect.top() > from.rect.top())
            entry.rect.translate(0, dy);
    }
}

bool OverviewGraph::expandEntry(int node)
{
    if (node < 0 || node >= static_cast<int>(nodes_.size()))
        return false;
    const OverviewNode& n = nodes_[node];
    int e = entryIndexOf(node);
    // A box without input channels has no connectors to show.
    if (n.ownerKey == nullptr || !n.hasPlainItem || e == -1 || entries_[e].expanded || n.plainInputChannels < 1)
        return false;
    OverviewEntry& entry = entries_[e];
    // One channel already fits the collapsed height, so only the others add to it. Four channels
    // give a height of 144 and a growth of 108.
    const int grow = (n.plainInputChannels - 1) * kChannelStep;
    entry.rect.setHeight(n.plainInputChannels * kChannelStep);
    entry.expanded = true;
    moveColumn(entry, grow);
    contentHeight_ += grow;
    // The content is centred, so growth of 108 would lift its top by 54 at scale 1. Adding the
    // same amount to the pan keeps the boxes above in place on screen.
    const int shift = static_cast<int>(static_cast<float>(grow / 2) * scale);
    panY += shift;
    expansionShift = shift;
    updateWireEnds();
    return true;
}

bool OverviewGraph::collapseEntries(const std::vector<int>& keep, const void* draggedSource, const void* draggedTarget)
{
    bool collapsed = false;
    for (OverviewEntry& entry : entries_) {
        if (!entry.expanded || contains(keep, entry.node))
            continue;
        const OverviewNode& node = nodes_[entry.node];
        // The null check keeps nodes without a plain item from matching the null default of the
        // drag arguments.
        if (node.plainNode != nullptr && (node.plainNode == draggedSource || node.plainNode == draggedTarget))
            continue;
        // Recovers the growth from the current height, so it must be read before the height is
        // reset: 144 gives 108.
        const int shrink = (entry.rect.height() / kChannelStep - 1) * kChannelStep;
        entry.rect.setHeight(kBoxHeight);
        entry.expanded = false;
        moveColumn(entry, -shrink);
        contentHeight_ -= shrink;
        panY = static_cast<int>(static_cast<float>(panY) - static_cast<float>(shrink / 2) * scale);
        expansionShift = 0;
        collapsed = true;
    }
    if (collapsed)
        updateWireEnds();
    return collapsed;
}

// The offset is where the content's origin lies in the item; the pan is in item pixels and is not
// scaled. With an item width of 800, a content width of 300, scale 2 and no pan it is 100, so item
// x 160 maps to 30. The scale must not be zero.
QPointF OverviewGraph::mapToContent(QPointF itemPoint, QSizeF itemSize) const
{
    const double offsetX = itemSize.width() / 2 - contentWidth_ * scale / 2 + panX;
    const double offsetY = itemSize.height() / 2 - contentHeight_ * scale / 2 + panY;
    return {(itemPoint.x() - offsetX) / scale, (itemPoint.y() - offsetY) / scale};
}

// The inverse of mapToContent; both must use the same offsets, or hits and drawing drift apart.
QRectF OverviewGraph::mapContentRectToItem(const QRectF& rect, QSizeF itemSize) const
{
    const double offsetX = itemSize.width() / 2 - contentWidth_ * scale / 2 + panX;
    const double offsetY = itemSize.height() / 2 - contentHeight_ * scale / 2 + panY;
    return {offsetX + rect.x() * scale, offsetY + rect.y() * scale, rect.width() * scale, rect.height() * scale};
}

const OverviewEntry* OverviewGraph::entryAt(QPointF itemPoint, QSizeF itemSize) const
{
    const QPointF p = mapToContent(itemPoint, itemSize);
    for (const OverviewEntry& entry : entries_) {
        const QRect& r = entry.rect;
        // The + 1 covers the last pixel of the inclusive corners, so 119.5 still hits a box whose
        // right is 119.
        if (r.left() <= p.x() && p.x() < r.right() + 1 && r.top() <= p.y() && p.y() < r.bottom() + 1)
            return &entry;
    }
    return nullptr;
}

} // namespace sw::application
