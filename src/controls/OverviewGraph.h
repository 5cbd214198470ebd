#pragma once

#include "engine/ConnectionItem.h"

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

namespace sw::application
{

// What the routing overview knows about the gear that owns an engine node.
struct OverviewGearInfo
{
    int gearIndex = -1;         // the gear's type index, -1 when no gear owns the node
    const void* gear = nullptr; // the owning gear when it has a window, else null
    QColor colour{0, 0, 0, 0};  // the gear window's colour; transparent black when none
};

// Finds the gear of an engine node. The program's lookup asks the gear registry; tests pass a fake.
class OverviewGearLookup
{
  public:
    virtual ~OverviewGearLookup() = default;
    virtual OverviewGearInfo find(const engine::DataReadAbs* node) = 0;
};

// One box-to-be: the plain and the seekable item of one owner merged.
struct OverviewNode
{
    bool hasPlainItem = false;
    bool hasSeekableItem = false;
    std::vector<ItemConnection> plainOutputs;
    std::vector<ItemConnection> plainInputs;
    std::vector<ItemConnection> seekableInputs;
    std::vector<ItemConnection> seekableOutputs;
    int gearIndex = -1;
    const void* gear = nullptr;
    const void* ownerKey = nullptr;
    const void* plainOwner = nullptr;
    const void* seekableOwner = nullptr;
    QColor colour{0, 0, 0, 0};
    int plainTypeFlags = 0;
    int seekableTypeFlags = 0;
    int plainInputChannels = 0;
    int plainOutputChannels = 0;
    int seekableInputChannels = 0;
    int seekableOutputChannels = 0;
    const void* plainNode = nullptr;
    const void* seekableNode = nullptr;
    bool plainHasInput = false;
    bool plainHasOutput = false;
    bool seekableHasInput = false;
    bool seekableHasOutput = false;
    QString plainName;
    QString seekableName;

    [[nodiscard]] int singleFlags() const;
    [[nodiscard]] bool isDevice() const { return hasPlainItem && (plainTypeFlags & kOutputDevice) != 0; }
    [[nodiscard]] QString label() const;
    [[nodiscard]] bool hasInput() const;
    [[nodiscard]] bool hasOutput() const;
    // The channels of one face's inputs or outputs (0 without that item).
    [[nodiscard]] int channels(bool seekable, bool inputs) const;
};

// A loop of nodes shown above its head (indices into the nodes).
struct OverviewGroup
{
    std::vector<int> members;
    int head = -1;
    bool visited = false;
};

// A box of the layout, in content pixels (inclusive corners).
struct OverviewEntry
{
    int node = -1;
    QRect rect;
    QString label;
    int kind = 0; // bit 0: has an input, bit 1: has an output
    QColor colour;
    int gearIndex = -1;
    bool expanded = false;

    // The label as shown: followed by the gear's number when a gear owns the node.
    [[nodiscard]] QString text() const;
};

struct OverviewChannelPoint
{
    int channel = 0;
    QPoint point;
};

// A drawn connection between two boxes.
struct OverviewWire
{
    QColor colour;
    const void* plainSource = nullptr;
    const void* plainTarget = nullptr;
    const void* seekableSource = nullptr;
    const void* seekableTarget = nullptr;
    int sourceNode = -1;
    int targetNode = -1;
    bool active = false;
    QPoint start;
    QPoint end;
    std::vector<int> sourceChannels;
    std::vector<int> destinationChannels;
    std::vector<OverviewChannelPoint> sourcePoints;
    std::vector<OverviewChannelPoint> targetPoints;
    int pairIndex = 0;
};

// The routing overview's model without any GUI: turns the connection manager's items into nodes merged per owner
// and loops grouped under their head, lays them out as boxes in columns and rows with the wires between them, and
// keeps the view (pan, zoom, expansion) that maps content pixels to the item. Not thread-safe: its owner locks.
class OverviewGraph
{
  public:
    using TextWidth = std::function<int(const QString&)>;

    OverviewGraph(TextWidth textWidth, OverviewGearLookup* gears);

    void setTextWidth(TextWidth textWidth) { textWidth_ = std::move(textWidth); }
    void setDeveloperMode(bool on) { developerMode_ = on; }
    [[nodiscard]] bool developerMode() const { return developerMode_; }

    // New nodes and groups from the items of both halves. The entries and wires of the last layout are cleared
    // with the old nodes; the next layout makes them anew.
    void rebuild(const std::vector<ConnectionItem>& plainItems, const std::vector<ConnectionItem>& seekableItems);
    // Boxes and wires for the current nodes (all collapsed).
    void layout();
    // Gives every node of `gear` the colour; true when a node changed.
    bool updateGearColor(const void* gear, const QColor& colour);

    // Entries whose node has a plain item and a colour take the node's colour and gear index (how a gear's new
    // colour reaches the boxes).
    void refreshEntryColours();

    // Shows one connector per input channel on the node's box.
    bool expandEntry(int node);
    // Collapses every expanded box whose node is not in `keep` and is no end of the dragged wire (plain nodes, null
    // for none). True when a box collapsed.
    bool collapseEntries(const std::vector<int>& keep, const void* draggedSource = nullptr,
                         const void* draggedTarget = nullptr);

    // Content space: the drawing is centred in the item, scaled and moved by the pan.
    [[nodiscard]] QPointF mapToContent(QPointF itemPoint, QSizeF itemSize) const;
    [[nodiscard]] QRectF mapContentRectToItem(const QRectF& rect, QSizeF itemSize) const;
    // The first box under an item point, or null.
    [[nodiscard]] const OverviewEntry* entryAt(QPointF itemPoint, QSizeF itemSize) const;

    [[nodiscard]] const std::vector<OverviewNode>& nodes() const { return nodes_; }
    [[nodiscard]] const std::vector<OverviewGroup>& groups() const { return groups_; }
    [[nodiscard]] const std::vector<OverviewEntry>& entries() const { return entries_; }
    [[nodiscard]] const std::vector<OverviewWire>& wires() const { return wires_; }
    [[nodiscard]] int contentWidth() const { return contentWidth_; }
    [[nodiscard]] int contentHeight() const { return contentHeight_; }
    // The first entry of a node, or null.
    [[nodiscard]] const OverviewEntry* entryOf(int node) const;
    // The node a connection leads to (by the engine node of its half), or -1.
    [[nodiscard]] int resolve(const ItemConnection& connection, bool seekable) const;

    // Wires of the current layout, changed while a wire is dragged; a wire appended for a drag lives until the next
    // layout.
    [[nodiscard]] OverviewWire& wire(int index) { return wires_[static_cast<size_t>(index)]; }
    int appendWire(OverviewWire wire);
    // Puts every wire's ends and channel points on its boxes; the free end of freeWire stays where it is.
    void updateWireEnds();

    int panX = 0;
    int panY = 0;
    float scale = 1.0f;
    int expansionShift = 0;
    // The dragged wire (index into the wires, -1 for none) and whether its free end is the start.
    int freeWire = -1;
    bool freeEndIsStart = false;

  private:
    [[nodiscard]] int groupOf(int node) const;
    [[nodiscard]] bool eligible(int node) const;
    [[nodiscard]] bool hasEntry(const void* ownerKey) const;
    [[nodiscard]] int entryIndexOf(int node) const;
    [[nodiscard]] std::vector<int> enabledTargets(int node, bool plain, bool seekable) const;
    bool findLoop(int node, const void* headKey, std::vector<int>& list) const;
    void groupFrom(int node);
    void promoteHeads();
    int chainDepth(int node, std::vector<int>& path) const;
    int rowsAbove(int node, std::vector<int>& path);
    void collectChain(int node, std::vector<int>& path, std::vector<int>& chain) const;
    int nextRoot(std::vector<int>& done) const;
    void makeBox(int node, int x, int y, int kindOf);
    void placeChain(int root, int y);
    void placeDevices(int x);
    void sizeColumns();
    void buildWires();
    void applyUserView();
    void placeDownstream(int from, int to, std::vector<int>& visited);
    void moveColumn(const OverviewEntry& from, int dy);

    TextWidth textWidth_;
    OverviewGearLookup* gears_;
    bool developerMode_ = false;
    std::vector<OverviewNode> nodes_;
    std::vector<OverviewGroup> groups_;
    std::vector<OverviewEntry> entries_;
    std::vector<OverviewWire> wires_;
    int contentWidth_ = 0;
    int contentHeight_ = 0;
    int boxWidth_ = 80;
    int columnStep_ = 100;
};

} // namespace sw::application
