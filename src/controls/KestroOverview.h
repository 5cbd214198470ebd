#pragma once

#include "controls/OverviewGraph.h"
#include "engine/ConnectionListener.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QQuickPaintedItem>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class ConnectionManager;
class QPainterPath;
class QTimer;

namespace sw::application
{
class OverviewRouting;
class ScreenPointer;

// A wire being dragged: the wire (index into the graph's wires), which end the press took, the connector under its
// free end and whether the wire existed before the press.
struct OverviewDrag
{
    int wire = -1;
    bool endIsSource = false;
    int dropNode = -1;
    int dropChannel = 0;
    bool existing = false;
};

// A connector under a point: its node, whether it is an input, the first channel of the pair it offers and its place
// in content pixels.
struct OverviewConnector
{
    int node = -1;
    bool input = false;
    int channel = 0;
    QPoint position;
};

// The routing overview (QML type "KestroOverview", IXO 1.0): every engine node the connection manager knows as a
// box in columns, wired as the audio flows. The model is OverviewGraph; this item follows the manager, keeps the
// font and the modes, runs the layout and paints: the boxes and idle wires once into a cache image, the live wires
// (solid, with dots flowing from source to target) over it every frame. A 33 ms tick keeps the dots moving with small
// repaints and expands a box the pointer rests on for two seconds.
//
// Threads: itemsChanged() arrives on whatever thread changed the graph while the manager holds its lock; it only
// emits the queued updateConnections(), so every rebuild runs on the GUI thread (and never under a caller's own
// connect). A rebuild takes the outer lock, then the inner one; the layout, painting, the tick and input take the
// outer lock. Painting and the tick ask the manager while holding the outer lock: no thread that holds the manager's
// lock waits for the outer lock.
class KestroOverview : public QQuickPaintedItem, public engine::ConnectionListener
{
    Q_OBJECT
    Q_PROPERTY(QFont font READ getFont WRITE setFont NOTIFY fontChangeSignal)
    Q_PROPERTY(bool allExpandable READ getAllExpandable WRITE setAllExpandable)
    Q_PROPERTY(bool developerMode READ getDeveloperMode WRITE setDeveloperMode)

  public:
    using Clock = std::function<HighResolutionTimestamp()>;

    // The manager defaults to the process-wide one; the gear lookup to the one installed for the program.
    explicit KestroOverview(QQuickItem* parent = nullptr);
    KestroOverview(ConnectionManager* manager, OverviewGearLookup* gears, QQuickItem* parent = nullptr);
    ~KestroOverview() override;

    // The lookup items made from QML use (the program installs one over the gear registry); null for none.
    static void setDefaultGearLookup(OverviewGearLookup* gears);

    void itemsChanged(const std::vector<ConnectionItem>& plainItems, const std::vector<ConnectionItem>& seekableItems,
                      int event) override;
    int typeMask() override { return 31; }

    // The frame: the dimmed background, the cache of boxes and idle wires, the live wires, the dragged wire and the
    // hover ring.
    void paint(QPainter* painter) override;

    [[nodiscard]] QFont getFont() const { return font_; }
    // Stores the font; the labels change size at the next layout.
    void setFont(const QFont& font);

    // A gear's window changed colour: its nodes take it at the next paint.
    void updateGearColor(const void* gear, const QColor& colour);
    // Runs the layout now when a rebuild asked for one (the paint does the same).
    void layoutIfDirty();

    // Seams. The routing defaults to one over the manager; the clock to HighResolutionTimestamp::now; the pointer to
    // the system one. All borrowed; GUI thread.
    void setRouting(OverviewRouting* routing);
    // Also restarts the item's own times (last paint, last change, hover start) on the new clock.
    void setClock(Clock clock);
    void setScreenPointer(ScreenPointer* pointer) { pointer_ = pointer; }

    // The model, for the painting and input code and for tests; GUI thread, under outerLock().
    [[nodiscard]] const OverviewGraph& graph() const { return graph_; }
    [[nodiscard]] OverviewGraph& graph() { return graph_; }
    [[nodiscard]] os::thread::CriticalSectionIf& outerLock() { return outerLock_; }
    [[nodiscard]] bool cacheDirty() const { return cacheDirty_; }
    // How often the cache was drawn anew.
    [[nodiscard]] int cacheRedraws() const { return cacheRedraws_; }
    [[nodiscard]] float dotPhase() const { return dotPhase_; }
    [[nodiscard]] QPoint lastMouse() const { return {lastMouseX_, lastMouseY_}; }
    // The drag in progress (set by the mouse handlers; tests may set it to see it drawn).
    [[nodiscard]] const OverviewDrag& drag() const { return drag_; }
    void setDrag(const OverviewDrag& drag);
    [[nodiscard]] QTimer* dotTimer() const { return dotTimer_; }

    // The nodes the hover rule wants expanded for the box under the pointer (that box's node first); empty before
    // the pointer rested there for two seconds. A box already expanded counts only with countExpanded. Caller holds
    // the outer lock.
    [[nodiscard]] std::vector<int> expansionCandidates(bool countExpanded);

    // Hit tests (caller holds the outer lock). The wire with an end within 20 of an item point: mode 0 plain wires,
    // 1 seekable wires, 2 both; sourceSide tells which end. -1 for none.
    [[nodiscard]] int wireEndAt(double itemX, double itemY, bool& sourceSide, int mode) const;
    // The first connector within 20 of a content point: side 1 inputs, 0 outputs, 2 both. On an expanded box the
    // last channel offers the pair that ends there.
    [[nodiscard]] std::optional<OverviewConnector> connectorAt(QPointF content, int side) const;
    // Input state, for tests.
    [[nodiscard]] bool panning() const { return panning_; }
    [[nodiscard]] int hoverCursor() const { return hoverCursor_; }

    // Movement of the dots after `milliseconds`: one pixel per 35 ms along a spacing of 20.
    [[nodiscard]] static float advanceDotPhase(float phase, double milliseconds);
    // The horizontal reach of a wire's control points for ends `dx` apart: half the distance, within 55 to 200.
    [[nodiscard]] static double wireBend(double dx);
    // A wire's line: one cubic Bézier segment leaving the start and entering the end horizontally.
    [[nodiscard]] static QPainterPath wirePath(QPointF start, QPointF end);
    // The centres of the dots along a wire: one every 20 pixels of its length, moved on by the phase.
    [[nodiscard]] static std::vector<QPointF> wireDots(const QPainterPath& path, float phase);
    // Whether the free end of a dragged wire is its start (else its end).
    [[nodiscard]] static bool freeEndIsStart(const OverviewDrag& drag, const OverviewWire& wire);

  public slots:
    void updateConnectionsSlot();
    // The animation tick (every 33 ms): expansion and collapse on hover, and the repaint that moves the dots.
    void dotTimerSlot();
    void graphicsUpdateSlot(const QRectF& changeAreaP);
    [[nodiscard]] bool getAllExpandable() const { return allExpandable_; }
    void setAllExpandable(bool expandableP);
    [[nodiscard]] bool getDeveloperMode() const { return developerMode_; }
    void setDeveloperMode(bool developerModeP);

  signals:
    void updateConnections();
    void fontChangeSignal();
    void graphicsUpdate(const QRectF& changeAreaP);
    void connectionsUpdated();
    // Emitted on the GUI thread after every rebuild.
    void rebuilt();

  protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The press lost its grab without a release: the drag ends with nothing changed.
    void mouseUngrabEvent() override;

  private:
    // One line of a wire, in content pixels.
    struct WireLine
    {
        QPoint from;
        QPoint to;
    };

    void runLayout();
    [[nodiscard]] HighResolutionTimestamp now() const { return clock_(); }
    [[nodiscard]] QSizeF itemSize() const { return {width(), height()}; }
    [[nodiscard]] QRectF wholeItem() const { return {0, 0, width(), height()}; }
    [[nodiscard]] const OverviewEntry* hoveredEntry() const;
    // Which box an entry is across layouts: its node's owner; noBox() for no entry.
    [[nodiscard]] const void* identityOf(const OverviewEntry* entry) const;
    [[nodiscard]] static const void* noBox();

    // Painting (KestroOverviewPainting.cpp).
    bool sampleActivity(const HighResolutionTimestamp& now);
    void redrawCache();
    void drawEntry(const OverviewEntry& entry, QPainter* painter, const QRect& rect);
    void drawWire(QPainter* painter, QPointF start, QPointF end, bool active, const QColor& colour, bool withoutDots,
                  QPointF offset);
    [[nodiscard]] std::vector<WireLine> wireLines(int wire) const;
    [[nodiscard]] const QImage& backgroundFor(int kind, const QColor& colour);
    void drawHoverRing(QPainter* painter, const HighResolutionTimestamp& now);
    [[nodiscard]] QRectF computeWireArea() const;
    void requestRepaintForTick(bool changed);

    // Input (KestroOverviewInput.cpp).
    struct Reroute;
    [[nodiscard]] Reroute planDrop() const;
    bool carryOut(const Reroute& reroute);
    bool pressMasterClock(QPointF content);
    void repaintAfterChange();

    ConnectionManager* manager_;
    std::unique_ptr<OverviewRouting> ownRouting_;
    OverviewRouting* routing_;
    Clock clock_;
    ScreenPointer* pointer_;
    QFont font_;
    std::unique_ptr<QFontMetrics> fontMetrics_;
    os::thread::CriticalSection outerLock_;
    os::thread::CriticalSection innerLock_;
    OverviewGraph graph_;

    QImage backgroundIn_;
    QImage backgroundInOut_;
    QImage backgroundOut_;
    QImage connectorOutline_;
    QImage connectorCenter_;
    QImage masterClockIcon_;
    QImage masterClockIconFaint_;
    // Coloured backgrounds by kind and colour, made once each.
    std::map<std::pair<int, QRgb>, QImage> colouredBackgrounds_;
    QImage cache_;
    float cacheScale_ = 1.0f;
    int cacheRedraws_ = 0;

    bool layoutDirty_ = false;
    bool cacheDirty_ = true;
    bool allExpandable_ = false;
    bool developerMode_ = false;
    bool listening_ = false;
    bool panning_ = false;
    int hoverCursor_ = 0;
    int lastMouseX_ = 0;
    int lastMouseY_ = 0;
    float dotPhase_ = 0.0f;
    OverviewDrag drag_;
    bool rebuildAfterDrag_ = false;

    QTimer* dotTimer_ = nullptr;
    HighResolutionTimestamp lastPaint_;
    HighResolutionTimestamp lastChange_;
    HighResolutionTimestamp hoverStart_;
    // The boxes under the pointer (identityOf) the hover timer runs for and at the previous tick.
    const void* lastHoveredForExpansion_ = noBox();
    const void* lastHoveredForRepaint_ = noBox();
    QRectF wireArea_;
};

} // namespace sw::application
