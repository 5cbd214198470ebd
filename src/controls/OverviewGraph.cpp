#include "controls/OverviewGraph.h"

#include <algorithm>

namespace sw::application
{
namespace
{
constexpr int kRow = 50;
constexpr int kBoxHeight = 36;
constexpr int kChannelStep = 36;

bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

QString toQString(const String& text)
{
    return QString::fromUtf8(text.c_str());
}

std::vector<OverviewChannelPoint> channelPoints(const std::vector<int>& channels, int x, int y)
{
    std::vector<OverviewChannelPoint> points;
    points.reserve(channels.size());
    for (int channel : channels)
        points.push_back({channel, QPoint(x, y + kChannelStep * channel)});
    return points;
}
} // namespace

int OverviewNode::singleFlags() const
{
    if (hasPlainItem)
        return plainTypeFlags;
    if (hasSeekableItem)
        return seekableTypeFlags;
    return 1;
}

QString OverviewNode::label() const
{
    if (hasPlainItem && !plainName.isEmpty())
        return plainName;
    return hasSeekableItem ? seekableName : plainName;
}

bool OverviewNode::hasInput() const
{
    return (hasPlainItem && plainHasInput) || (hasSeekableItem && seekableHasInput);
}

bool OverviewNode::hasOutput() const
{
    return (hasPlainItem && plainHasOutput) || (hasSeekableItem && seekableHasOutput);
}

QString OverviewEntry::text() const
{
    return gearIndex == -1 ? label : label + QLatin1Char(' ') + QString::number(gearIndex + 1);
}

OverviewGraph::OverviewGraph(TextWidth textWidth, OverviewGearLookup* gears)
    : textWidth_(std::move(textWidth))
    , gears_(gears)
{}

void OverviewGraph::rebuild(const std::vector<ConnectionItem>& plainItems,
                            const std::vector<ConnectionItem>& seekableItems)
{
    nodes_.clear();
    groups_.clear();
    entries_.clear();
    wires_.clear();
    auto nodeOfOwner = [this](const void* owner) -> OverviewNode* {
        for (OverviewNode& node : nodes_) {
            if (node.ownerKey == owner)
                return &node;
        }
        return nullptr;
    };
    for (const ConnectionItem& item : plainItems) {
        OverviewNode* node = nodeOfOwner(item.owner);
        if (node == nullptr) {
            node = &nodes_.emplace_back();
            node->ownerKey = item.owner;
            if (gears_ != nullptr) {
                OverviewGearInfo gear = gears_->find(item.node);
                node->gearIndex = gear.gearIndex;
                if (gear.gearIndex != -1 && gear.gear != nullptr) {
                    node->gear = gear.gear;
                    node->colour = gear.colour;
                }
            }
        }
        node->hasPlainItem = true;
        node->plainOutputs = item.outputs;
        node->plainInputs = item.inputs;
        node->plainOwner = item.owner;
        node->plainTypeFlags = item.typeFlags;
        node->plainInputChannels = item.inputChannels;
        node->plainOutputChannels = item.outputChannels;
        node->plainNode = item.node;
        node->plainHasInput = item.hasInput;
        node->plainHasOutput = item.hasOutput;
        node->plainName = toQString(item.name);
    }
    for (const ConnectionItem& item : seekableItems) {
        OverviewNode* node = nodeOfOwner(item.owner);
        if (node == nullptr) {
            node = &nodes_.emplace_back();
            node->ownerKey = item.owner;
        }
        node->hasSeekableItem = true;
        node->seekableInputs = item.inputs;
        node->seekableOutputs = item.outputs;
        node->seekableOwner = item.owner;
        node->seekableTypeFlags = item.typeFlags;
        node->seekableNode = item.seekableNode;
        node->seekableHasInput = item.hasInput;
        node->seekableHasOutput = item.hasOutput;
        node->seekableName = toQString(item.name);
    }
    for (int n = 0; n < static_cast<int>(nodes_.size()); ++n) {
        if (groupOf(n) == -1)
            groupFrom(n);
    }
    promoteHeads();
}

int OverviewGraph::resolve(const ItemConnection& connection, bool seekable) const
{
    const void* key =
        seekable ? static_cast<const void*>(connection.seekableNode) : static_cast<const void*>(connection.node);
    if (key == nullptr)
        return -1;
    for (int n = 0; n < static_cast<int>(nodes_.size()); ++n) {
        const OverviewNode& node = nodes_[n];
        if ((node.hasPlainItem && node.plainNode == key) || (node.hasSeekableItem && node.seekableNode == key))
            return n;
    }
    return -1;
}

int OverviewGraph::groupOf(int node) const
{
    for (int g = 0; g < static_cast<int>(groups_.size()); ++g) {
        if (groups_[g].head == node || contains(groups_[g].members, node))
            return g;
    }
    return -1;
}

bool OverviewGraph::eligible(int node) const
{
    int group = groupOf(node);
    return group == -1 || nodes_[groups_[group].head].ownerKey == nodes_[node].ownerKey;
}

bool OverviewGraph::findLoop(int node, const void* headKey, std::vector<int>& list) const
{
    const OverviewNode& current = nodes_[node];
    if (current.ownerKey == headKey)
        return true;
    if (contains(list, node))
        return false;
    list.push_back(node);
    auto follow = [&](const std::vector<ItemConnection>& inputs, bool seekable) {
        for (const ItemConnection& input : inputs) {
            if ((input.flags & ItemConnection::kDisabled) != 0)
                continue;
            int next = resolve(input, seekable);
            if (next != -1 && findLoop(next, headKey, list))
                return true;
        }
        return false;
    };
    return (current.hasPlainItem && follow(current.plainInputs, false)) ||
           (current.hasSeekableItem && follow(current.seekableInputs, true));
}

void OverviewGraph::groupFrom(int node)
{
    const OverviewNode& head = nodes_[node];
    auto tryInputs = [&](const std::vector<ItemConnection>& inputs, bool seekable) {
        for (const ItemConnection& input : inputs) {
            if ((input.flags & ItemConnection::kDisabled) != 0)
                continue;
            int start = resolve(input, seekable);
            if (start == -1 || groupOf(start) != -1)
                continue;
            std::vector<int> list;
            if (findLoop(start, head.ownerKey, list)) {
                groups_.push_back({std::move(list), node, false});
                return true;
            }
        }
        return false;
    };
    if (head.hasPlainItem && tryInputs(head.plainInputs, false))
        return;
    if (head.hasSeekableItem)
        tryInputs(head.seekableInputs, true);
}

void OverviewGraph::promoteHeads()
{
    for (int q = 0; q < static_cast<int>(nodes_.size()); ++q) {
        if (groupOf(q) != -1)
            continue;
        const OverviewNode& node = nodes_[q];
        auto visit = [&](const std::vector<ItemConnection>& connections, bool seekable) {
            for (const ItemConnection& connection : connections) {
                if ((connection.flags & ItemConnection::kDisabled) != 0)
                    continue;
                int s = resolve(connection, seekable);
                int g = s == -1 ? -1 : groupOf(s);
                if (g == -1)
                    continue;
                OverviewGroup& group = groups_[g];
                auto member = std::find(group.members.begin(), group.members.end(), s);
                if (member != group.members.end()) {
                    group.members.erase(member);
                    group.members.push_back(group.head);
                    group.head = s;
                }
            }
        };
        if (node.hasPlainItem) {
            visit(node.plainInputs, false);
            visit(node.plainOutputs, false);
        }
        if (node.hasSeekableItem) {
            visit(node.seekableInputs, true);
            visit(node.seekableOutputs, true);
        }
    }
}

std::vector<int> OverviewGraph::enabledTargets(int node, bool plain, bool seekable) const
{
    std::vector<int> targets;
    const OverviewNode& n = nodes_[node];
    auto add = [&](const std::vector<ItemConnection>& outputs, bool isSeekable) {
        for (const ItemConnection& output : outputs) {
            if ((output.flags & ItemConnection::kDisabled) != 0)
                continue;
            int target = resolve(output, isSeekable);
            if (target != -1 && eligible(target))
                targets.push_back(target);
        }
    };
    if (plain && n.hasPlainItem)
        add(n.plainOutputs, false);
    if (seekable && n.hasSeekableItem)
        add(n.seekableOutputs, true);
    return targets;
}

// The searches below keep the nodes of their current path and pass over a node met again, so they end on any
// graph, also on a loop that no group covers.
int OverviewGraph::chainDepth(int node, std::vector<int>& path) const
{
    path.push_back(node);
    int deepest = 0;
    for (int target : enabledTargets(node, true, true)) {
        if (!contains(path, target))
            deepest = std::max(deepest, chainDepth(target, path));
    }
    path.pop_back();
    return 1 + deepest;
}

int OverviewGraph::rowsAbove(int node, std::vector<int>& path)
{
    int rows = 0;
    int group = groupOf(node);
    if (group != -1 && !groups_[group].visited) {
        groups_[group].visited = true;
        rows = static_cast<int>(groups_[group].members.size());
    }
    path.push_back(node);
    for (int target : enabledTargets(node, true, true)) {
        if (!contains(path, target))
            rows = std::max(rows, rowsAbove(target, path));
    }
    path.pop_back();
    return rows;
}

void OverviewGraph::collectChain(int node, std::vector<int>& path, std::vector<int>& chain) const
{
    chain.push_back(node);
    path.push_back(node);
    for (int half = 0; half < 2; ++half) {
        int best = -1;
        int bestDepth = 0;
        for (int target : enabledTargets(node, half == 0, half == 1)) {
            if (contains(path, target))
                continue;
            std::vector<int> depthPath = path;
            int depth = chainDepth(target, depthPath);
            if (depth > bestDepth) {
                best = target;
                bestDepth = depth;
            }
        }
        if (best != -1)
            collectChain(best, path, chain);
    }
    path.pop_back();
}

int OverviewGraph::nextRoot(std::vector<int>& done) const
{
    for (int n = 0; n < static_cast<int>(nodes_.size()); ++n) {
        const OverviewNode& node = nodes_[n];
        if (contains(done, n))
            continue;
        bool hasInputs =
            (node.hasPlainItem && !node.plainInputs.empty()) || (node.hasSeekableItem && !node.seekableInputs.empty());
        if (hasInputs)
            continue;
        int group = groupOf(n);
        if (group != -1 && nodes_[groups_[group].head].ownerKey != node.ownerKey)
            continue;
        done.push_back(n);
        return n;
    }
    return -1;
}

bool OverviewGraph::hasEntry(const void* ownerKey) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const OverviewEntry& entry) { return nodes_[entry.node].ownerKey == ownerKey; });
}

int OverviewGraph::entryIndexOf(int node) const
{
    for (int e = 0; e < static_cast<int>(entries_.size()); ++e) {
        if (entries_[e].node == node)
            return e;
    }
    return -1;
}

const OverviewEntry* OverviewGraph::entryOf(int node) const
{
    int e = entryIndexOf(node);
    return e == -1 ? nullptr : &entries_[e];
}

void OverviewGraph::makeBox(int node, int x, int y, int kindOf)
{
    const OverviewNode& n = nodes_[node];
    const OverviewNode& k = nodes_[kindOf];
    OverviewEntry entry;
    entry.node = node;
    entry.rect = QRect(QPoint(x, y), QPoint(x + boxWidth_ - 1, y + kBoxHeight - 1));
    entry.label = n.label();
    entry.kind = (k.hasInput() ? 1 : 0) | (k.hasOutput() ? 2 : 0);
    entry.colour = n.colour;
    entry.gearIndex = n.gearIndex;
    entries_.push_back(entry);
}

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

void OverviewGraph::layout()
{
    panY -= expansionShift;
    expansionShift = 0;
    int widest = 0;
    for (const OverviewNode& node : nodes_)
        widest = std::max(widest, textWidth_(node.label()));
    boxWidth_ = widest + 80;
    columnStep_ = widest + 100;
    contentWidth_ = 0;
    entries_.clear();
    wires_.clear();
    for (OverviewGroup& group : groups_)
        group.visited = false;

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
        y += rowsAbove(root, path) * kRow;
        placeChain(root, y);
        y += kRow;
    }
    for (const OverviewGroup& group : groups_) {
        if (entryIndexOf(group.head) == -1) {
            y += rowsAbove(group.head, path) * kRow;
            placeChain(group.head, y);
            y += kRow;
        }
        int head = entryIndexOf(group.head);
        if (head == -1)
            continue;
        const QPoint topLeft = entries_[head].rect.topLeft();
        int memberY = topLeft.y();
        for (int member : group.members) {
            memberY -= kRow;
            makeBox(member, topLeft.x(), memberY, group.head);
        }
    }
    for (int n = 0; n < static_cast<int>(nodes_.size()); ++n) {
        if (hasEntry(nodes_[n].ownerKey))
            continue;
        placeChain(n, y);
        y += kRow;
    }
    contentHeight_ = std::max(contentHeight_, y);
    placeDevices(contentWidth_);
    sizeColumns();
    buildWires();
    if (!developerMode_)
        applyUserView();
}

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

void OverviewGraph::sizeColumns()
{
    int count = 1;
    for (const OverviewEntry& entry : entries_)
        count = std::max(count, entry.rect.left() / columnStep_ + 1);
    std::vector<int> widths(static_cast<size_t>(count), 0);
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

void OverviewGraph::updateWireEnds()
{
    for (OverviewWire& wire : wires_) {
        const OverviewEntry* source = entryOf(wire.sourceNode);
        const OverviewEntry* target = entryOf(wire.targetNode);
        if (source == nullptr || target == nullptr)
            continue;
        wire.start = QPoint(source->rect.right() - 16, source->rect.top() + 17);
        wire.end = QPoint(target->rect.left() + 17, target->rect.top() + 17);
        wire.sourcePoints = channelPoints(wire.sourceChannels, wire.start.x(), wire.start.y());
        wire.targetPoints = channelPoints(wire.destinationChannels, wire.end.x(), wire.end.y());
    }
}

void OverviewGraph::applyUserView()
{
    auto hidden = [this](const OverviewEntry& entry) {
        const OverviewNode& node = nodes_[entry.node];
        return (node.hasPlainItem && (node.plainTypeFlags & kTopLevelNode) == 0) ||
               (node.hasSeekableItem && (node.seekableTypeFlags & kTopLevelNode) == 0);
    };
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
    placeDevices(right + 20);
    contentWidth_ = right + deviceWidth + 20;
    contentHeight_ = bottom;
    updateWireEnds();
}

void OverviewGraph::placeDownstream(int from, int to, std::vector<int>& visited)
{
    if (contains(visited, from))
        return;
    visited.push_back(from);
    int fromEntry = entryIndexOf(from);
    int toEntry = entryIndexOf(to);
    if (fromEntry == -1 || toEntry == -1)
        return;
    if ((nodes_[to].singleFlags() & kOutputDevice) == 0) {
        const QRect& source = entries_[fromEntry].rect;
        entries_[toEntry].rect.moveTopLeft(QPoint(source.right() + 21, source.top()));
    }
    for (size_t w = 0; w < wires_.size(); ++w) {
        if (wires_[w].sourceNode == to)
            placeDownstream(to, wires_[w].targetNode, visited);
    }
}

bool OverviewGraph::updateGearColor(const void* gear, const QColor& colour)
{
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
    const int grow = (n.plainInputChannels - 1) * kChannelStep;
    entry.rect.setHeight(n.plainInputChannels * kChannelStep);
    entry.expanded = true;
    moveColumn(entry, grow);
    contentHeight_ += grow;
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
        if (node.plainNode != nullptr && (node.plainNode == draggedSource || node.plainNode == draggedTarget))
            continue;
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

QPointF OverviewGraph::mapToContent(QPointF itemPoint, QSizeF itemSize) const
{
    const double offsetX = itemSize.width() / 2 - contentWidth_ * scale / 2 + panX;
    const double offsetY = itemSize.height() / 2 - contentHeight_ * scale / 2 + panY;
    return {(itemPoint.x() - offsetX) / scale, (itemPoint.y() - offsetY) / scale};
}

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
        if (r.left() <= p.x() && p.x() < r.right() + 1 && r.top() <= p.y() && p.y() < r.bottom() + 1)
            return &entry;
    }
    return nullptr;
}

} // namespace sw::application
