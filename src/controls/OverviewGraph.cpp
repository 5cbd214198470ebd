/*
 * Builds a graph from two lists of connection items and answers the questions needed to lay it out
 * as boxes. rebuild() comes first: it joins the plain and the seekable item of one owner into one
 * node, collects feedback loops into groups, and then settles the groups' heads. The searches
 * follow enabled outputs and pass over group members other than the head. Groups and entries refer
 * to nodes by index, so an index holds only until the next rebuild().
 */
#include "controls/OverviewGraph.h"
#include "controls/OverviewGraphDetail.h"

#include <algorithm>

namespace sw::application
{
using namespace overview_detail;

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
    // The plain name wins unless it is empty; then the seekable name serves, if there is a
    // seekable item.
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

int OverviewNode::channels(bool seekable, bool inputs) const
{
    if (seekable)
        return !hasSeekableItem ? 0 : inputs ? seekableInputChannels : seekableOutputChannels;
    return !hasPlainItem ? 0 : inputs ? plainInputChannels : plainOutputChannels;
}

QString OverviewEntry::text() const
{
    // Indexes count from 0 and are shown from 1: index 0 with label "Delay" gives "Delay 1", while
    // -1 gives the bare label.
    return gearIndex == -1 ? label : label + QLatin1Char(' ') + QString::number(gearIndex + 1);
}

// gears may be null, and nodes then get no gear data. Otherwise it is used by each rebuild(), so
// it has to stay valid until the last one.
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
    freeWire = -1;
    auto nodeOfOwner = [this](const void* owner) -> OverviewNode* {
        for (OverviewNode& node : nodes_) {
            if (node.ownerKey == owner)
                return &node;
        }
        return nullptr;
    };
    // One node per owner: a second plain item of the same owner overwrites the first one's fields.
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
    // Runs after the plain items, so seekable-only nodes get the higher indexes and no gear
    // lookup.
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
        node->seekableInputChannels = item.inputChannels;
        node->seekableOutputChannels = item.outputChannels;
    }
    // Loops can be searched only now, as resolve() needs every node in place. Nodes already
    // grouped are skipped, so a loop is not found again from its members.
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
    // Without this test a null key would match a node whose own pointer is null.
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
    // Owners are unique among nodes, so this holds for an ungrouped node or the head itself; other
    // members are hidden.
    return group == -1 || nodes_[groups_[group].head].ownerKey == nodes_[node].ownerKey;
}

// Walks upstream depth first until it meets the head's owner. list is both the member list and the
// visited set that ends the search on any graph. Nodes of a branch that led nowhere stay in it: if
// head 0 is fed by 1, and 1 by 2 and then 0, list ends as {1, 2}.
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
            // A node that feeds itself succeeds at once with an empty list and becomes a group
            // without members. The first loop found ends the search, so one call adds at most one
            // group.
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

// eligible() lets only the head through, so a link from an ungrouped node to another member would
// be lost; that member therefore takes over as head. With head 0 and members {1, 2}, a link to 2
// gives head 2 and members {1, 0}. Of several such links to one group, the last visited decides.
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

// Yields one target per connection, so a node reached twice is listed twice. Disabled connections,
// unresolved ends and hidden group members are left out.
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
    // The result counts the nodes on the longest path, this one included: 1 for an end node, 3 for
    // 0 to 1 to 2 even if 0 also leads straight to 2.
    path.push_back(node);
    int deepest = 0;
    for (int target : enabledTargets(node, true, true)) {
        if (!contains(path, target))
            deepest = std::max(deepest, chainDepth(target, path));
    }
    // Taking the node off again lets a sibling branch pass through it, and hands path back as it
    // came.
    path.pop_back();
    return 1 + deepest;
}

// Takes the largest group ahead, not the sum: member counts of 2 and 3 along a path give 3. The
// visited mark makes a group count once, so earlier calls affect the result.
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

// Puts the node first, then the deepest chain from its plain outputs, then that from its seekable
// outputs. path holds only the nodes leading here, so a node reached through both halves enters
// chain twice.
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
            // Depth is at least 1, so the first target not on the path beats the starting 0; on a
            // tie the earlier one stays.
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

// Each call returns the lowest-numbered root not yet in done and records it there; -1 ends the
// sequence.
int OverviewGraph::nextRoot(std::vector<int>& done) const
{
    for (int n = 0; n < static_cast<int>(nodes_.size()); ++n) {
        const OverviewNode& node = nodes_[n];
        if (contains(done, n))
            continue;
        // Disabled or unresolved inputs count too: only empty input lists make a root.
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
    // QRect's second corner is inclusive, hence the -1: x = 10 and a width of 80 give columns 10
    // to 89.
    entry.rect = QRect(QPoint(x, y), QPoint(x + boxWidth_ - 1, y + kBoxHeight - 1));
    entry.label = n.label();
    // The value 1 marks inputs and 2 outputs, so both give 3 and neither 0. They are read from
    // kindOf, which may be another node than the one labelled.
    entry.kind = (k.hasInput() ? 1 : 0) | (k.hasOutput() ? 2 : 0);
    entry.colour = n.colour;
    entry.gearIndex = n.gearIndex;
    entries_.push_back(entry);
}

} // namespace sw::application
