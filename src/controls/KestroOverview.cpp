/*
 * Keeps a graph of connected boxes in step with the connection manager and animates it on a timer.
 * A change notice is queued to updateConnectionsSlot, which fetches the items, rebuilds graph_ and
 * marks the layout dirty. Each tick opens boxes after a long hover, closes those no longer wanted
 * and asks for the smallest repaint that will do. Where both locks are taken, outerLock_ comes
 * before innerLock_. While a wire is dragged, rebuilds wait, because the drag refers to its wire
 * by index.
 */
#include "controls/KestroOverview.h"

#include "controls/OverviewRouting.h"
#include "controls/ScreenPointer.h"
#include "engine/ConnectionManager.h"
#include "os/file/LogFile.h"

#include <QHoverEvent>
#include <QPainter>
#include <QTimer>

#include <atomic>

namespace sw::application
{
namespace
{
// Read once by each construction through the one-argument constructor, so a lookup set later does
// not reach items that already exist.
std::atomic<OverviewGearLookup*> defaultGears{nullptr};

constexpr const char* kSkin = ":/data/materials/textures/skin/";
constexpr int kTickMilliseconds = 33;

QImage skinImage(const char* name)
{
    QImage image(QString::fromLatin1(kSkin) + QLatin1String(name));
    // A missing image is logged and stays null through the conversion; construction goes on.
    if (image.isNull())
        log_message("KestroOverview", (std::string("Could not load the overview image ") + name).c_str());
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The icon at 30 % on a transparent image of its size.
QImage faintCopy(const QImage& icon)
{
    QImage faint(icon.size(), QImage::Format_ARGB32_Premultiplied);
    faint.fill(Qt::transparent);
    QPainter painter(&faint);
    painter.setOpacity(0.3);
    painter.drawImage(0, 0, icon);
    return faint;
}

// Holds a lock for the length of a scope, so early returns release it too. Two of them in one
// scope unlock in reverse order. Copying is deleted because a copy would leave the lock a second
// time.
class Hold
{
  public:
    explicit Hold(os::thread::CriticalSectionIf& lock)
        : lock_(lock)
    {
        lock_.enter();
    }
    ~Hold() { lock_.leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    os::thread::CriticalSectionIf& lock_;
};
} // namespace

void KestroOverview::setDefaultGearLookup(OverviewGearLookup* gears)
{
    defaultGears.store(gears);
}

KestroOverview::KestroOverview(QQuickItem* parent)
    : KestroOverview(ConnectionManager::instance(), defaultGears.load(), parent)
{}

// The text-measuring callback reads fontMetrics_ at each call, so it follows the object that
// setFont puts there. The callback captures this, which ties graph_ to the life of the item.
KestroOverview::KestroOverview(ConnectionManager* manager, OverviewGearLookup* gears, QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , manager_(manager)
    , ownRouting_(std::make_unique<OverviewRouting>(manager))
    , routing_(ownRouting_.get())
    , clock_([] { return HighResolutionTimestamp::now(); })
    , pointer_(&ScreenPointer::system())
    , fontMetrics_(std::make_unique<QFontMetrics>(font_))
    , graph_([this](const QString& text) { return fontMetrics_->horizontalAdvance(text); }, gears)
    , backgroundIn_(skinImage("background_overview_item_in.png"))
    , backgroundInOut_(skinImage("background_overview_item_in+out.png"))
    , backgroundOut_(skinImage("background_overview_item_out.png"))
    , connectorOutline_(skinImage("icon_overview_connector_outline.png"))
    , connectorCenter_(skinImage("icon_overview_connector_center.png"))
    , masterClockIcon_(skinImage("icon_overview_masterclock.png"))
    , masterClockIconFaint_(faintCopy(masterClockIcon_))
{
    lastPaint_ = lastChange_ = hoverStart_ = now();
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    setAcceptHoverEvents(true);
    // Queued, so the rebuild runs on the item's own thread whichever thread the manager calls
    // itemsChanged from.
    if (!connect(this, &KestroOverview::updateConnections, this, &KestroOverview::updateConnectionsSlot,
                 Qt::QueuedConnection))
        log_message("KestroOverview", "Could not connect Overviews routing signals");
    if (!connect(this, &KestroOverview::graphicsUpdate, this, &KestroOverview::graphicsUpdateSlot,
                 Qt::QueuedConnection))
        log_message("KestroOverview", "Could not connect Overview graphics update signal");
    // Registered after the connections above, so that the first notice already has a slot to
    // reach. Without a manager the item lists stay empty.
    if (manager_ != nullptr && !listening_) {
        manager_->addListener(this);
        listening_ = true;
    }
    dotTimer_ = new QTimer(this);
    connect(dotTimer_, &QTimer::timeout, this, &KestroOverview::dotTimerSlot, Qt::QueuedConnection);
    dotTimer_->start(kTickMilliseconds);
}

KestroOverview::~KestroOverview()
{
    dotTimer_->stop();
    // First: once removeListener returns, no itemsChanged runs or starts (the manager calls under its lock).
    if (listening_) {
        manager_->removeListener(this);
        listening_ = false;
    }
}

void KestroOverview::itemsChanged(const std::vector<ConnectionItem>&, const std::vector<ConnectionItem>&, int)
{
    // The lists passed in are ignored: the slot asks the manager again and so works from the state
    // at the time it runs.
    emit updateConnections();
}

void KestroOverview::setRouting(OverviewRouting* routing)
{
    // A routing passed in stays the caller's and must outlive its use here; null goes back to the
    // item's own.
    routing_ = routing != nullptr ? routing : ownRouting_.get();
}

void KestroOverview::setClock(Clock clock)
{
    // The stamps are taken again because a time span between readings of two different clocks
    // would mean nothing.
    clock_ = std::move(clock);
    lastPaint_ = lastChange_ = hoverStart_ = now();
}

void KestroOverview::updateConnectionsSlot()
{
    // A drag works on the graph it started on; the rebuild follows the release.
    if (drag_.wire != -1) {
        rebuildAfterDrag_ = true;
        return;
    }
    rebuildAfterDrag_ = false;
    std::vector<ConnectionItem> plainItems;
    std::vector<ConnectionItem> seekableItems;
    // Fetched before either lock is taken, so the manager is not called while this item holds its
    // own locks.
    if (manager_ != nullptr)
        manager_->listItems(plainItems, seekableItems, typeMask());
    {
        Hold outer(outerLock_);
        Hold inner(innerLock_);
        graph_.rebuild(plainItems, seekableItems);
        // Layout is put off until layoutIfDirty, so several rebuilds in a row can share one. The
        // new lastChange_ makes the ticks of the next 200 ms repaint the whole item.
        layoutDirty_ = true;
        lastChange_ = now();
    }
    emit graphicsUpdate(QRectF(0, 0, width(), height()));
    emit rebuilt();
}

void KestroOverview::graphicsUpdateSlot(const QRectF& changeAreaP)
{
    // Rounds outwards so that no edge is cut: x from 10.4 to 15.6 becomes 10 to 16.
    update(changeAreaP.toAlignedRect());
}

void KestroOverview::setAllExpandable(bool expandableP)
{
    allExpandable_ = expandableP;
    updateConnectionsSlot();
}

void KestroOverview::setDeveloperMode(bool developerModeP)
{
    developerMode_ = developerModeP;
    {
        // The block ends before the rebuild, which takes outerLock_ itself.
        Hold outer(outerLock_);
        graph_.setDeveloperMode(developerModeP);
    }
    updateConnectionsSlot();
}

void KestroOverview::setFont(const QFont& font)
{
    Hold outer(outerLock_);
    font_ = font;
    fontMetrics_ = std::make_unique<QFontMetrics>(font_);
}

void KestroOverview::updateGearColor(const void* gear, const QColor& colour)
{
    Hold outer(outerLock_);
    Hold inner(innerLock_);
    if (graph_.updateGearColor(gear, colour))
        cacheDirty_ = true;
}

void KestroOverview::runLayout()
{
    Hold outer(outerLock_);
    // The layout replaces the wires a drag refers to (a resize in the middle of one): the drag ends unchanged.
    if (drag_.wire != -1) {
        setDrag({});
        // Queued, not called: outerLock_ is held here, and the slot must find the drag already
        // ended or it would put the rebuild off again.
        if (rebuildAfterDrag_)
            emit updateConnections();
    }
    graph_.layout();
    layoutDirty_ = false;
    cacheDirty_ = true;
}

void KestroOverview::layoutIfDirty()
{
    if (layoutDirty_)
        runLayout();
}

void KestroOverview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    runLayout();
}

const void* KestroOverview::noBox()
{
    // The address of this static serves as a key that no gear shares, so "no box" can be stored
    // and compared like a real one, and differs from null.
    static const char none = 0;
    return &none;
}

const void* KestroOverview::identityOf(const OverviewEntry* entry) const
{
    return entry == nullptr ? noBox() : graph_.nodes()[static_cast<size_t>(entry->node)].ownerKey;
}

const OverviewEntry* KestroOverview::hoveredEntry() const
{
    return graph_.entryAt(QPointF(lastMouseX_, lastMouseY_), itemSize());
}

// Returns the hovered box, always first, and its direct neighbours once the hover has lasted more
// than 2000 ms; otherwise nothing. With countExpanded false an already open box gives nothing,
// which suits opening; with true it still counts, which suits keeping boxes open. A call also
// restarts the hover time when the box under the pointer has changed. A neighbour joined by two
// connections is listed twice.
std::vector<int> KestroOverview::expansionCandidates(bool countExpanded)
{
    const OverviewEntry* hovered = hoveredEntry();
    const auto& nodes = graph_.nodes();
    if (!allExpandable_ && hovered != nullptr && !nodes[static_cast<size_t>(hovered->node)].isDevice())
        return {};
    const HighResolutionTimestamp stamp = now();
    const void* identity = identityOf(hovered);
    if (identity != lastHoveredForExpansion_) {
        hoverStart_ = stamp;
        lastHoveredForExpansion_ = identity;
    }
    if (HighResolutionTimestamp::elapsedMilliseconds(hoverStart_, stamp) <= 2000.0 || hovered == nullptr ||
        (hovered->expanded && !countExpanded))
        return {};
    std::vector<int> result{hovered->node};
    const OverviewNode& node = nodes[static_cast<size_t>(hovered->node)];
    for (const auto* connections : {&node.plainOutputs, &node.plainInputs}) {
        for (const ItemConnection& connection : *connections) {
            const int other = graph_.resolve(connection, false);
            if (other != -1 && (allExpandable_ || nodes[static_cast<size_t>(other)].isDevice()))
                result.push_back(other);
        }
    }
    return result;
}

void KestroOverview::dotTimerSlot()
{
    if (!isVisible())
        return;
    Hold outer(outerLock_);
    // Taken before boxes move, which does no harm: a tick that changes boxes repaints the whole
    // item and does not use this area.
    wireArea_ = computeWireArea();
    bool changed = false;
    if (const std::vector<int> wanted = expansionCandidates(false); !wanted.empty()) {
        const QRectF before = graph_.mapContentRectToItem(graph_.entryOf(wanted.front())->rect, itemSize());
        const QPoint pointer = pointer_->position();
        // The call stands left of the ||, so every box is expanded even after one has reported a
        // change.
        for (int node : wanted)
            changed = graph_.expandEntry(node) || changed;
        if (changed) {
            // Keep the pointer on the same spot of the box, which moved with the expansion.
            const QRectF after = graph_.mapContentRectToItem(graph_.entryOf(wanted.front())->rect, itemSize());
            // A box whose left edge goes from 100 to 80 takes a pointer at 300 to 280.
            pointer_->moveTo(QPoint(static_cast<int>(pointer.x() - before.x() + after.x()),
                                    static_cast<int>(pointer.y() - before.y() + after.y())));
            // The position is read back so that the stored mouse place shifts by the distance
            // really moved. Otherwise hoveredEntry below would test the old place.
            const QPoint moved = pointer_->position();
            lastMouseX_ += moved.x() - pointer.x();
            lastMouseY_ += moved.y() - pointer.y();
        }
    }
    std::vector<int> keep = expansionCandidates(true);
    const OverviewEntry* hovered = hoveredEntry();
    // Keeps the hovered box open before the two seconds are up as well, when the candidate list is
    // still empty.
    if (hovered != nullptr)
        keep.push_back(hovered->node);
    const void* draggedSource = nullptr;
    const void* draggedTarget = nullptr;
    if (drag_.wire != -1) {
        const OverviewWire& wire = graph_.wires()[static_cast<size_t>(drag_.wire)];
        draggedSource = wire.plainSource;
        draggedTarget = wire.plainTarget;
    }
    changed = graph_.collapseEntries(keep, draggedSource, draggedTarget) || changed;
    requestRepaintForTick(changed);
}

// With no change and the same hovered box, the repaint shrinks by steps: the whole item within 200
// ms of a change, then the wires joined with the hovered box, then that box alone, then nothing.
// Otherwise the cache is marked dirty and everything is repainted.
void KestroOverview::requestRepaintForTick(bool changed)
{
    const HighResolutionTimestamp stamp = now();
    const OverviewEntry* hovered = hoveredEntry();
    const void* identity = identityOf(hovered);
    if (!changed && identity == lastHoveredForRepaint_) {
        const QRectF box = hovered != nullptr ? graph_.mapContentRectToItem(hovered->rect, itemSize()) : QRectF();
        if (HighResolutionTimestamp::elapsedMilliseconds(lastChange_, stamp) <= 200.0)
            emit graphicsUpdate(wholeItem());
        else if (wireArea_.width() > 0 && wireArea_.height() > 0)
            emit graphicsUpdate(wireArea_.united(box));
        else if (hovered != nullptr)
            emit graphicsUpdate(box);
        return;
    }
    if (changed) {
        lastChange_ = stamp;
        // The boxes have moved, so the wire ends must be placed again before the next frame.
        graph_.updateWireEnds();
    } else {
        lastHoveredForRepaint_ = identity;
    }
    cacheDirty_ = true;
    emit graphicsUpdate(wholeItem());
}

QRectF KestroOverview::computeWireArea() const
{
    // Where the next frame draws the cache (the cache takes the content's size at that frame).
    const float scale = graph_.scale;
    // With width 400, content 300, scale 2 and no pan, the cache is 600 wide and imageX is -100. A
    // point at x 60 then lands at (-50 + 60) * 2 = 20.
    const int cacheWidth = static_cast<int>(graph_.contentWidth() * scale);
    const int cacheHeight = static_cast<int>(graph_.contentHeight() * scale);
    const int imageX = static_cast<int>(width() / 2 - cacheWidth / 2 + graph_.panX);
    const int imageY = static_cast<int>(height() / 2 - cacheHeight / 2 + graph_.panY);
    int minX = static_cast<int>(width());
    int minY = static_cast<int>(height());
    int maxX = 0;
    int maxY = 0;
    bool any = false;
    for (const OverviewWire& wire : graph_.wires()) {
        for (const auto* points : {&wire.sourcePoints, &wire.targetPoints}) {
            for (const OverviewChannelPoint& p : *points) {
                const int x = static_cast<int>((static_cast<int>(imageX / scale) + p.point.x()) * scale);
                const int y = static_cast<int>((static_cast<int>(imageY / scale) + p.point.y()) * scale);
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
                any = true;
            }
        }
    }
    // Without points the bounds still hold their starting values; the empty result tells
    // requestRepaintForTick that there are no wires to cover.
    if (!any)
        return {};
    // The margin is 15 px left and above, 30 px right and below: x from 20 to 80 gives a start of
    // 5 and a width of 105, ending at 110.
    return {static_cast<double>(minX - 15), static_cast<double>(minY - 15), static_cast<double>(maxX - minX + 45),
            static_cast<double>(maxY - minY + 45)};
}


} // namespace sw::application
