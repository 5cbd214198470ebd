#include "controls/KestroOverview.h"

#include "os/file/LogFile.h"
#include "prisk/ConnectionManager.h"

#include <atomic>

namespace sw::application
{
namespace
{
std::atomic<OverviewGearLookup*> defaultGears{nullptr};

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

KestroOverview::KestroOverview(ConnectionManager* manager, OverviewGearLookup* gears, QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , manager_(manager)
    , fontMetrics_(std::make_unique<QFontMetrics>(font_))
    , graph_([this](const QString& text) { return fontMetrics_->horizontalAdvance(text); }, gears)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    setAcceptHoverEvents(true);
    if (!connect(this, &KestroOverview::updateConnections, this, &KestroOverview::updateConnectionsSlot,
                 Qt::QueuedConnection))
        log_message("KestroOverview", "Could not connect Overviews routing signals");
    if (!connect(this, &KestroOverview::graphicsUpdate, this, &KestroOverview::graphicsUpdateSlot,
                 Qt::QueuedConnection))
        log_message("KestroOverview", "Could not connect Overview graphics update signal");
    if (manager_ != nullptr && !listening_) {
        manager_->addListener(this);
        listening_ = true;
    }
}

KestroOverview::~KestroOverview()
{
    // First: once removeListener returns, no itemsChanged runs or starts (the manager calls under its lock).
    if (listening_) {
        manager_->removeListener(this);
        listening_ = false;
    }
}

void KestroOverview::itemsChanged(const std::vector<ConnectionItem>&, const std::vector<ConnectionItem>&, int)
{
    emit updateConnections();
}

void KestroOverview::updateConnectionsSlot()
{
    std::vector<ConnectionItem> plainItems;
    std::vector<ConnectionItem> seekableItems;
    if (manager_ != nullptr)
        manager_->listItems(plainItems, seekableItems, typeMask());
    {
        Hold outer(outerLock_);
        Hold inner(innerLock_);
        graph_.rebuild(plainItems, seekableItems);
        layoutDirty_ = true;
    }
    emit graphicsUpdate(QRectF(0, 0, width(), height()));
    emit rebuilt();
}

void KestroOverview::graphicsUpdateSlot(const QRectF& changeAreaP)
{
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
    graph_.layout();
    layoutDirty_ = false;
    cacheDirty_ = true;
}

void KestroOverview::layoutIfDirty()
{
    if (layoutDirty_)
        runLayout();
}

void KestroOverview::paint(QPainter*)
{
    // The drawing of boxes and wires comes with the painting code; here the layout is brought up to date.
    layoutIfDirty();
}

void KestroOverview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    runLayout();
}

} // namespace sw::application
