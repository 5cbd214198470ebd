#pragma once

#include "controls/KestroAcceleratedItem.h"
#include "deck/timeline/TimelineClipViews.h"
#include "deck/timeline/TimelineClock.h"
#include "deck/timeline/TimelineCollections.h"
#include "deck/timeline/TimelineController.h"
#include "deck/timeline/TimelineHitTest.h"
#include "deck/timeline/TimelineInterfaces.h"
#include "deck/timeline/TimelineRefreshColumns.h"
#include "deck/timeline/TimelineSkin.h"
#include "deck/timeline/TimelineViewport.h"
#include "deck/timeline/WaveformRendering.h"
#include "engine/timeline/TimelineContainerVisualCallbackIf.h"
#include "skin/IxoColor.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPointer>
#include <QQuickItem>
#include <QSet>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Library;
class QTimer;

namespace sw::application
{

namespace paint
{
struct ClipParts;
}

// The drawn QML item "Timeline" that shows one deck's timeline: the clips of the deck's TimelineContainer in rows over
// time with their waveforms, beat grid, markers, loop band, play-position marker, lanes and the pointer's label.
//
// The item is the hub between its controller (pointer, wheel and zoom input turned into view changes and edits), its
// live viewport (the visible range), the deck's timeline (contents, waveform and export progress through the visual
// callback), the deck window (TimelineCallbacksIf) and the clip loader (DragInterceptIf).
//
// Threads:
// - GUI thread: QML, the 16 ms timer, render(), the controller, the window's calls.
// - setPlayPosition() may come from the deck window's position callback on the timeline's notification thread: it
//   stores the position and posts one coalesced call to the GUI thread, which applies it.
// - The visual callback runs on the timeline's notification thread: export progress only emits queued signals; a
//   contents change refreshes the clip views there (dropping every reference to removed clips before it returns); the
//   others only raise the repaint count. Views of removed clips are destroyed on the GUI thread.
class Timeline : public KestroAcceleratedItem,
                 public DragInterceptIf,
                 public TimelineControllerNotificationIf,
                 public TimelineControllerCallbackIf,
                 public engine::timeline::TimelineContainerVisualCallbackIf,
                 private TimelineClipViewsOwnerIf
{
    Q_OBJECT
    Q_PROPERTY(QFont clipFont READ getClipFont WRITE setClipFont NOTIFY clipFontChanged)
    Q_PROPERTY(float bpm READ bpm WRITE setBpm NOTIFY clipBpmChanged)
    Q_PROPERTY(bool containsMouse READ getContainsMouse WRITE setContainsMouse NOTIFY containsMouseChanged)

  public:
    static constexpr double kPositionRepaintMilliseconds = 33.0;
    static constexpr double kPendingRepaintMilliseconds = 100.0;
    static constexpr int kTimerMilliseconds = 16;
    static constexpr int kWaveformModeFilled = 2;

    explicit Timeline(QQuickItem* parent = nullptr);
    // For tests: the clock of the repaint throttle and of the controller's animations.
    Timeline(TimelineClock clock, QQuickItem* parent);
    ~Timeline() override;

    // ---- the deck window's operations (GUI thread) -----------------------------------------------------------------
    // Attaches the deck's timeline (its clips become clip views) or, with null, detaches it.
    void setContainer(engine::timeline::TimelineContainer* container);
    [[nodiscard]] engine::timeline::TimelineContainer* container() const { return container_.load(); }
    void setCallbacks(TimelineCallbacksIf* callbacks);
    void setWaveformMode(int mode);
    void setWaveformSaturation(float saturation);
    [[nodiscard]] int* waveformModeRef() { return &waveformMode_; }
    [[nodiscard]] float* waveformSaturationRef() { return &waveformSaturation_; }
    void setSnapToGrid(bool snap) { snapToGrid_ = snap; }
    void setEffectMenuParent(QObject* parent) { effectMenuParent_ = parent; }
    void setExportLayer(QQuickItem* layer) { exportLayer_ = layer; }
    void setExportAnalyzeLayer(QQuickItem* layer) { exportAnalyzeLayer_ = layer; }
    void setDeckColor(const tools::IxoColor& color);
    // Any thread: the newest play position, applied on the GUI thread (applyPlayPosition).
    void setPlayPosition(int64_t position);
    // GUI thread: moves the view to the position given last and repaints within the throttle.
    void applyPlayPosition();
    void centreViewOn(int64_t position);
    void setPitch(double pitch);
    void setTempo(double tempo);
    void setLooping(bool looping, int64_t loopStart, int64_t loopEnd);
    void setEditMode(bool on) { controller_->setEditMode(on); }
    // A command of the timeline's mouse popup (the deck window passes flag 0).
    void contextMenuCommand(int flag, int command);
    // A modifier key (Qt key code) pressed or let go while the pointer may rest on the view: the deck window passes
    // them on, whichever item has the keyboard focus.
    void keyPress(int key);
    void keyRelease(int key);
    [[nodiscard]] bool isEditMode() const { return controller_->isEditMode(); }
    // The overview strip's callbacks: after every contents change, after every play position.
    void setContentsChangedHook(std::function<void()> hook);
    void setPositionChangedHook(std::function<void()> hook);
    // After a clip's waveform grew (any thread); without it such a change counts as a contents change.
    void setWaveformChangedHook(std::function<void(engine::timeline::TimelineItem*)> hook);

    // ---- accessors --------------------------------------------------------------------------------------------------
    [[nodiscard]] ClipViewList* clipViewsRef() { return &clipViews_.list(); }
    [[nodiscard]] TimelineViewport* viewportRef() { return &viewport_; }
    [[nodiscard]] TimelineClipViews& clipViews() { return clipViews_; }
    [[nodiscard]] TimelineController& controller() { return *controller_; }
    void setShowCaption(bool show);
    [[nodiscard]] bool showCaptionEnabled() const { return showCaption_; }
    [[nodiscard]] QString title() const { return clipViews_.title(); }
    [[nodiscard]] int64_t playPosition() const { return playPosition_; }
    [[nodiscard]] bool isRepaintPending() const { return repaintPending_; }
    [[nodiscard]] const KestroPixmap* hoverLabel() const { return hoverLabel_.get(); }
    [[nodiscard]] int hoverLabelBuilds() const { return hoverLabelBuilds_; }
    // How often a clip's automation lanes were drawn afresh (not copied from their last picture).
    [[nodiscard]] int laneRenders() const { return laneRenders_; }
    [[nodiscard]] int rowSurfaceCount() const { return static_cast<int>(rowSurfaces_.size()); }
    // What the last render() decided: whether the frame was dirty, how far it got (the step it stopped after).
    [[nodiscard]] bool lastFrameDirty() const { return lastFrameDirty_; }
    [[nodiscard]] int lastFrameSteps() const { return lastFrameSteps_; }
    // The view columns the last frame redrew for waveform changes (none when it drew the whole view).
    [[nodiscard]] const std::vector<refresh::Columns>& lastRefreshedColumns() const { return refreshedColumns_; }
    [[nodiscard]] GridMarkerRef bpmEditTarget() const;
    [[nodiscard]] QObject* bpmTextBox() const { return bpmTextBox_; }
    // The skin images (loaded by the first render pass) and the deck colour they are tinted with.
    [[nodiscard]] const TimelineSkin& skin() const { return *skin_; }
    [[nodiscard]] const tools::IxoColor& deckColor() const { return deckColor_; }
    // Where a drop would land: inside a clip of the follow view (the whole timeline is replaced) and the clip it would
    // replace in the edit view (or null).
    void setDropTargets(bool insideClip, engine::timeline::TimelineItem* overlapClip);

    // The marker of the list a position belongs to: the one starting last before it when its end side is flagged,
    // else the one starting first at or after it when its start side is flagged; -1 for none.
    [[nodiscard]] static int findGridMarker(const std::vector<engine::timeline::BeatGridAnchor>& markers,
                                            int64_t position);
    // Makes the preview clip of a dragged file (on the clip loader's worker: it opens the track). Tests set their own.
    using ClipMaker = std::function<engine::timeline::TimelineItem*(const String& path, int row)>;
    void setClipMaker(ClipMaker maker);
    // The preview clips of the drag in progress, in creation order.
    [[nodiscard]] std::vector<engine::timeline::TimelineItem*> dragItems();
    [[nodiscard]] bool isDropInsideClip() const { return dropInsideClip_; }
    [[nodiscard]] engine::timeline::TimelineItem* dropOverlapClip() const { return dropOverlapClip_.load(); }
    // Room in the edit view for the preview clips of a drag.
    void reserveDragRoom();
    void reserveDragRoom(const std::vector<engine::timeline::TimelineItem*>& previews);

    // ---- clip effects: panels, the lane menu and the lanes (TimelineEffectsPanel.cpp) ------------------------------
    // Lanes on or off for a whole effect (empty parameter name) or one parameter, on the first clip showing lanes
    // that carries them; the lane menu's and the panel's models follow.
    void toggleAutomationLane(const QString& effectName, const QString& parameterName);
    // "ACTION_TOGGLE_<effect>": adds the effect to, or removes it from, every clip whose effects panel is open.
    void toggleEffectByAction(const QString& actionId);
    // Closes every clip view's effects panel but the one of `keep` (null: all of them).
    void closeOtherEffectsPanels(ClipView* keep);
    // Closes the effects panel whose window has that id; nothing for an id no panel has.
    void closeEffectsPanelById(const QString& windowId);
    // The lane button drawn under (x, y) on a clip showing its lanes: 14 add effects, 15 the lane menu, 16 close the
    // lanes; 0 for none (TimelinePainters.cpp).
    [[nodiscard]] int hitTestLaneButtons(ClipView* view, int x, int y);

    // ---- waveforms and row surfaces (TimelineWaveforms.cpp) --------------------------------------------------------
    // One invalidated range of the row surfaces: inclusive corners in surface pixels (rows 0 to surface height - 1).
    struct DirtyColumns
    {
        int x1 = 0;
        int y1 = 0;
        int x2 = 0;
        int y2 = 0;
    };
    // What a strip painter is asked for: the first column counted from the clip's origin, the column count, the
    // target height and the source frames per column.
    struct StripRequest
    {
        double first = 0.0;
        double count = 0.0;
        double height = 0.0;
        double framesPerColumn = 0.0;
    };
    // Whole columns the view moved since the last frame (negative: to the left); the item width when the frame is
    // dirty or the zoom or width changed (then `dirty` is set too). The fraction is carried to the next frame.
    int trackScroll(double viewStart, double zoom, bool& dirty, double itemWidth);
    // The ranges of the ring a scroll of `scrolledColumns` exposes, and the new ring offset.
    void computeDirtyColumns(int scrolledColumns, std::vector<DirtyColumns>& out);
    // The view columns a ring range shows: (first column, 0, width, height), empty when it shows none.
    [[nodiscard]] QRectF ringRangeColumns(const DirtyColumns& range, int scrolledColumns) const;
    // Copies the row surfaces onto the item (during a paint).
    void drawRowSurfaces(const TimelineViewport& view);
    // One clip's part of a ring range, in the line modes and in the filled mode.
    void drawClipStrip(ClipView* view, KestroPixmap* surface, const QPoint& target, const StripRequest& request);
    void drawFilledClipStrip(ClipView* view, KestroPixmap* surface, const QPoint& target, const StripRequest& request);
    // One clip's beat lines in a range, thinned to at least 15 columns apart, fading out towards 6,000 frames per
    // column.
    void paintBeatLines(ClipView* view, KestroPixmap* surface, const QRect& target, const StripRequest& segment,
                        double framesPerColumn);
    [[nodiscard]] int ringOffset() const { return ringOffset_; }
    [[nodiscard]] int rowSurfaceHeight() const { return rowSurfaceHeight_; }
    [[nodiscard]] const KestroPixmap* rowSurface(int index) const;

    // ---- KestroAcceleratedItem ----------------------------------------------------------------------------------
    void render() override;

    // ---- the track library (TimelineCollections.cpp) ------------------------------------------------------------
    // The library the captions and dropped collections come from; the QML context's "library" when none is set.
    // GUI thread.
    void setLibrary(Library* library);
    [[nodiscard]] Library* library() const;
    // A collection dragged in (loader worker): builds the clips interceptDragEnter read as previews and goes on as
    // a file drag does, keeping the clips' stored positions and spacing.
    void dragEnterCollection(int x, int y) override;
    // A dropped collection's clips, read from the library (GUI thread); the rows of a plain collection start at the
    // pointer's row in the edit view, else at row 0. Empty for an unknown collection.
    [[nodiscard]] std::vector<CollectionClip> readCollectionClips(int collectionId, float x, float y);
    // The clips are built from the descriptions (clip loader worker, never the GUI thread) and join the deck's
    // timeline as drag previews; the drag then goes on as for files. `stop` is asked before each clip (a leave
    // aborts the creation). Returns the previews made.
    std::vector<engine::timeline::TimelineItem*> createCollectionItems(const std::vector<CollectionClip>& clips,
                                                                       const std::function<bool()>& stop = {});
    // After a drop (GUI thread): the dropped clips that carry repeat lengths get their repeats, now that the clips
    // stand where they were dropped. A preview's repeats would neither follow it nor be previews themselves.
    void makeDroppedRepeats(const std::vector<engine::timeline::TimelineItem*>& dropped);

    // ---- DragInterceptIf (drag and drop of clips) ----------------------------------------------------------------
    void interceptDragEnter(int collectionId, int x, int y) override;
    void dragEnterUrls(const QList<QUrl>& urls, int x, int y) override;
    void dragMove(int x, int y) override;
    void dragLeave(int x, int y) override;
    void dragDrop(int x, int y) override;
    void abortDragItemCreation() override;
    // True while the worker opens a track for a preview: the view is forgotten by that call, which destroys the clip
    // it makes. Also on destruction.
    bool detachFromWorker() override;

    // ---- TimelineControllerNotificationIf --------------------------------------------------------------------------
    void pointerMoved(float x, float y) override;
    void setBpmText(float bpm) override;
    void stopPointerTracking() override { trackPointer_ = false; }
    void startPointerTracking() override { trackPointer_ = true; }
    ClipViewList::List& beginClipViewAccess(bool forWrite) override;
    void endClipViewAccess(bool wasWrite, bool markChanged, bool skipDeferred) override;
    void showHoverText(const String& text) override;
    void hideHoverText() override;

    // ---- TimelineControllerCallbackIf ----------------------------------------------------------------------------
    void requestRepaint() override;
    void requestClipViewRefresh() override;
    void showContextMenu(int kind, bool onClip, int x, int y) override;
    bool askWindow(int query) override;
    bool hitTestClip(engine::timeline::TimelineItem* item, int* x, int* y, ClipHit* out) override;
    bool hitTestGridButtons(ClipView* view, int* x, int* y, int* button) override;
    void showBpmTextBox(const GridMarkerRef& marker) override;
    void toggleEffectsPanel(ClipView* view) override;
    void onEffectsViewToggle(ClipView* view, int* x, int* y) override;
    void addEffectToClip(ClipView* view, const String& name) override;

    // ---- TimelineContainerVisualCallbackIf (the timeline's notification thread) ----------------------------------
    void onExportProgressChange(float progress) override;
    void onExportProgressVisibleChange(bool visible) override;
    void onExportAnalyzeProgressChange(float progress) override;
    void onExportAnalyzeProgressVisibleChange(bool visible) override;
    void onContentsChanged(bool wait) override;
    void onRefresh() override;
    void onItemWaveformChanged(engine::timeline::TimelineItem* item, int64_t position, int64_t frames) override;

    [[nodiscard]] float bpm() const { return bpm_; }
    // The tempo box's value: a tempo that is not a positive finite number is ignored, any other is bounded to
    // 20-999 BPM. While a marker is edited its span follows the tempo.
    void setBpm(float bpm);

  signals:
    void clipFontChanged();
    void clipBpmChanged(float bpmP);
    void onTitleChanged(QString titleP);
    void containsMouseChanged();
    void onFullReplace();
    void exportProgressChangeSignal(float progressP);
    void exportVisibleChangeSignal(bool visibleP);
    void exportAnalyzeProgressChangeSignal(float progressP);
    void exportAnalyzeVisibleChangeSignal(bool visibleP);

  public slots:
    void animationTimerFired();
    QFont getClipFont() const { return clipFont_; }
    void setClipFont(QFont fontP);
    void bpmTextBoxDone();
    void zoomPlusClicked() { controller_->zoomIn(); }
    void zoomResetClicked() { controller_->zoomReset(); }
    void zoomMinusClicked() { controller_->zoomOut(); }
    void exportProgressChangeSlot(float progress);
    void exportAnalyzeProgressChangeSlot(float progress);
    void exportVisibleChangeSlot(bool visible);
    void exportAnalyzeVisibleChangeSlot(bool visible);
    bool getContainsMouse() const { return containsMouse_; }
    void setContainsMouse(bool containsP);

  protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // TimelineClipViewsOwnerIf
    void enterDragLock() override;
    void leaveDragLock() override;
    void clipRemoved(engine::timeline::TimelineItem* item) override;
    void scrollBoundsChanged(int64_t lower, int64_t upper) override;
    void disposeClipViews(std::vector<ClipView*> views) override;
    void clipViewsRefreshed() override;
    void clipViewsMarked() override;
    void titleChanged(const QString& title) override;
    QString libraryTitle(const QString& path) override;

    // What every layer of a frame draws from: the frame's copy of the viewport, its zoom, its range, the first
    // visible pixel column (start / zoom), the visible column count, and whether the frame is drawn afresh.
    struct FrameContext
    {
        TimelineViewport view;
        double zoom = 0.0;
        double start = 0.0;
        double end = 0.0;
        int64_t firstColumn = 0;
        int64_t columnCount = 0;
        bool dirty = false;
    };
    void updateRowSurfaces(FrameContext& frame);
    void drawLoopBand(const FrameContext& frame);
    void drawGridAndRuler(const FrameContext& frame);
    void drawClips(const FrameContext& frame);
    void drawLanes(const FrameContext& frame);
    // The lanes of one clip view (TimelineEffectsPanel.cpp).
    void drawClipLanes(ClipView& view, const FrameContext& frame);
    // Releases a view's panel through the window and deletes its chain model. Callbacks lock held.
    void releasePanel(ClipView& view);
    void drawCueMarkers(const FrameContext& frame);
    void drawPlayMarker(const FrameContext& frame);
    void drawCaption(const FrameContext& frame);
    void drawDropOverlay(const FrameContext& frame);
    void drawEdgeShades(const FrameContext& frame);
    void drawHoverLabel();

    // The skin and the painters of the clips, markers, grid, ruler and tempo overlay (TimelinePainters.cpp).
    void loadSkin();
    void loadClipSkins();
    void releaseSkin();
    void drawClipButtons(const paint::ClipParts& parts, const QRect& clip);
    void drawClipToolbar(engine::timeline::TimelineItem& item, const QRect& clip, bool gridToolbar);
    // The index of the toolbar button drawn under (x, y) on the clip (the grid toolbar or the lanes' one); -1 for none.
    [[nodiscard]] int toolbarButtonAt(ClipView& view, int x, int y, bool gridToolbar);
    void drawClipCaption(ClipView& view, engine::timeline::TimelineItem& item, const QRect& clip);
    // "artist - title" of the path's track, or empty. The library is asked on the GUI thread; from another thread
    // the answer comes with a later repaint. A track the library lacks is named by its tags, which the library's
    // tag reader reads off the GUI thread (once per path): until they are read the answer is empty.
    [[nodiscard]] QString captionTitle(const QString& path);
    // The caption of the path as known now: the library's track, else the tags read for it (GUI thread). A path
    // whose tags were not asked for yet has them read.
    [[nodiscard]] QString knownCaptionTitle(const QString& path);
    // The tags read for the path arrive (GUI thread).
    void tagTitleRead(const QString& path, const QString& title);
    void forgetCaptionTitles();
    // On a change of the library's tracks: looks up the known captions again (once per turn) and redraws only when
    // one of them changed.
    void recheckCaptionTitles();
    void drawGridSegments(ClipView& view, const QRect& clip, const FrameContext& frame);
    void drawMarker(TimelineSkin::Image image, int glyph, int x, int top, int bottom, const QRect& clip);
    void drawRuler(const FrameContext& frame);
    void drawPointerLine(const FrameContext& frame);
    void buildOverlayGlyphs();
    void drawGlyphText(const QString& text, int rightX, int topY);
    void drawClipped(const KestroPixmap* surface, const QRect& target, const QRect& clip);
    [[nodiscard]] QRect itemRect() const;
    [[nodiscard]] int rowTop(const TimelineViewport& view, int row) const;

    void destroyRetiredViews();
    void ensureRowSurfaces(const TimelineViewport& frame);
    void clearDirtyColumns(const TimelineViewport& view, const std::vector<DirtyColumns>& ranges);
    // A run of ring columns and the (fractional) timeline column its first column shows.
    struct RingSegment
    {
        DirtyColumns range;
        double column = 0.0;
    };
    void paintClipStrips(const TimelineViewport& view, double zoom, const std::vector<RingSegment>& segments);
    // The waveform changes heard since the last frame, as the timeline spans that show them; true when they need the
    // whole view drawn afresh (too many, a clip with repeats, a change without a range). GUI thread.
    bool takeWaveformChanges(const FrameContext& frame);
    // Clears and draws again the ring columns that show the spans taken for this frame.
    void redrawChangedSpans(const FrameContext& frame);
    void loadRowBackgrounds();
    // Raises the repaint count and asks for a repaint; from another thread through one posted call at a time.
    void changedAndRepaint();
    // Asks for a repaint from any thread, as changedAndRepaint does, without raising the repaint count.
    void repaintFromAnyThread();
    // Emits on the GUI thread: at once there, else through a posted call.
    template <class Emit> void emitOnGuiThread(Emit emitSignal);
    [[nodiscard]] bool onGuiThread() const;
    void callHook(const std::function<void()>& hook);
    void postToGui(std::function<void()> call);

    // Drag and drop (TimelineDragDrop.cpp): the GUI thread's part of each drag call, posted in order by the worker.
    void guiDragEntered(int x, int y, bool first, bool collection = false);
    void guiDragMove(int x, int y);
    void guiDragLeave(int x, int y);
    void guiDragDrop(int x, int y);
    // The clip the previews are shown over, while the timeline still holds it; else null.
    [[nodiscard]] engine::timeline::TimelineItem* heldOverlapClip(engine::timeline::TimelineContainer& container) const;
    void placeDragItems(int x, int y, bool keepPositions);
    void layoutDragItems(const std::vector<engine::timeline::TimelineItem*>& items, int64_t p, int row, bool noSnap,
                         bool keepPositions);
    // Where a preview goes after `clip`: its end, or with snapping on a synced clip its last beat less `lead`'s first
    // beat offset.
    [[nodiscard]] int64_t followPosition(engine::timeline::TimelineItem* clip, engine::timeline::TimelineItem* lead);
    [[nodiscard]] int64_t leadBase(engine::timeline::TimelineItem* lead) const;
    // Removes and destroys the previews (GUI thread).
    void removeDragItems();
    // The end of a drag at a drop or a leave: the view the drag switched from, the controller's drag, the drop marks;
    // then the window's hint and a repaint.
    void endDrag(int x, int y);
    void settleDrag();
    void tellDragOverClips(bool over);
    TimelineClock clock_;
    std::atomic<engine::timeline::TimelineContainer*> container_{nullptr};
    std::recursive_mutex callbacksLock_;
    TimelineCallbacksIf* callbacks_ = nullptr; // callbacks lock

    TimelineViewport viewport_;
    TimelineClipViews clipViews_;
    std::unique_ptr<TimelineController> controller_;
    std::atomic<bool> clipViewsDirty_{false};
    std::mutex retiredLock_;
    std::vector<ClipView*> retiredViews_; // retired lock

    QFont clipFont_;
    std::unique_ptr<QFontMetrics> clipFontMetrics_;
    QFont painterFont_;
    tools::IxoColor deckColor_{49, 184, 207, 255};
    int waveformMode_ = kWaveformModeFilled;
    float waveformSaturation_ = 0.7f;
    std::vector<std::unique_ptr<KestroPixmap>> rowSurfaces_;
    int rowSurfaceHeight_ = 0;
    int rowSurfaceWidth_ = 0;
    int ringOffset_ = 0;
    double lastRowsVisible_ = 0.0;
    // The scroll tracker, the row backgrounds and the filled palette (TimelineWaveforms.cpp).
    double trackedZoom_ = 0.0;
    double trackedWidth_ = 0.0;
    double scrollColumn_ = 0.0;
    double scrollEndColumn_ = 0.0;
    std::unique_ptr<KestroPixmap> trackBackground_;
    std::unique_ptr<KestroPixmap> trackBackgroundBlack_;
    std::unique_ptr<KestroPixmap> clipBackground_;
    tools::IxoColor clipBackgroundColour_;
    std::unique_ptr<FilledPalette> filledPalette_;
    tools::IxoColor filledPaletteColour_;
    double lastFirstRow_ = 0.0;
    // Waveform changes: written by the timeline's notification thread, taken by the frame.
    struct WaveformChange
    {
        engine::timeline::TimelineItem* item = nullptr;
        int64_t position = 0;
        int64_t frames = 0;
    };
    static constexpr size_t kMaxWaveformChanges = 64;
    std::mutex waveformChangesLock_;
    std::vector<WaveformChange> waveformChanges_; // waveform changes lock
    bool waveformChangesOverflow_ = false;        // waveform changes lock
    std::vector<WaveformChange> takenChanges_;
    std::vector<refresh::Span> changedSpans_;
    std::vector<refresh::Columns> refreshedColumns_;
    bool lastFrameDirty_ = false;
    int lastFrameSteps_ = 0;

    std::unique_ptr<KestroPixmap> hoverLabel_;
    String hoverText_{""};
    int hoverLabelBuilds_ = 0;
    int laneRenders_ = 0;
    int pointerX_ = 0;
    int pointerY_ = 0;
    float pointerXF_ = -100.0f;
    float pointerYF_ = -100.0f;
    bool trackPointer_ = true;
    bool showCaption_ = false;

    QTimer* animationTimer_ = nullptr;
    std::atomic<int64_t> pendingPosition_{0};
    std::atomic<bool> positionPosted_{false};
    std::atomic<bool> repaintPosted_{false};
    int64_t playPosition_ = 0;
    int playColumn_ = 0;
    HighResolutionTimestamp lastRepaint_;
    bool repaintPending_ = false;

    QPointer<QObject> bpmTextBox_;
    mutable std::mutex bpmLock_;
    GridMarkerRef bpmEditTarget_; // bpm lock
    float bpm_ = 128.0f;
    QPointer<QQuickItem> exportLayer_;
    QPointer<QQuickItem> exportAnalyzeLayer_;
    QPointer<QObject> effectMenuParent_;

    QPointer<Library> library_;
    QPointer<QObject> watchedTrackModel_; // the library's track model, whose changes forget the caption titles
    std::mutex captionLock_;
    QHash<QString, QString> captionTitles_; // caption lock; an empty title: the library lacks the track
    QHash<QString, bool> captionLookups_;   // caption lock; lookups posted to the GUI thread
    bool captionRecheckPosted_ = false;     // GUI thread: a recheckCaptionTitles look is on its way
    QHash<QString, QString> tagTitles_;     // GUI thread: "artist - title" from the tags of tracks the library lacks
    QSet<QString> tagReads_;                // GUI thread: tag reads under way

    std::mutex dragItemsLock_;
    std::vector<engine::timeline::TimelineItem*> dragItems_; // drag items lock
    ClipMaker clipMaker_;                                    // drag items lock
    std::atomic<bool> abortDragItems_{false};
    // The worker's side of a preview being made: the view may go while a track is opened (its window closed), and
    // the call then comes back to a view it must not touch. `making` and `gone` under `lock`.
    struct DragWork
    {
        std::mutex lock;
        bool making = false;
        bool gone = false;
    };
    std::shared_ptr<DragWork> dragWork_{std::make_shared<DragWork>()};
    // Runs `make` (which must not touch the view) as a step the view can let go of: null, with the made clip
    // destroyed, when the view let go meanwhile. Worker thread.
    [[nodiscard]] static engine::timeline::TimelineItem*
    makeDetachable(const std::shared_ptr<DragWork>& work, const std::function<engine::timeline::TimelineItem*()>& make);
    std::vector<CollectionClip> pendingCollection_; // drag items lock: read by interceptDragEnter, built by the worker
    bool dragIsCollection_ = false;
    bool dragStartEditMode_ = false;
    bool dragSwitchedView_ = false;
    bool dragEnteredArea_ = false;
    bool dropInsideClip_ = false;
    bool snapToGrid_ = true;
    bool containsMouse_ = false;

    std::mutex hooksLock_;
    std::function<void()> contentsChangedHook_;                                // hooks lock
    std::function<void()> positionChangedHook_;                                // hooks lock
    std::function<void(engine::timeline::TimelineItem*)> waveformChangedHook_; // hooks lock

    GridHitSizes gridHitSizes_;

    std::unique_ptr<TimelineSkin> skin_;
    // Text surfaces kept from frame to frame, one per text a frame shows (ruler labels, grid markers' tempos): a text
    // shown in the last frame is not drawn again, and no surface is drawn into after a frame drew it on the item.
    struct KeptText
    {
        QString text;
        std::unique_ptr<KestroPixmap> surface;
        bool used = false;
    };
    // A surface of the size showing the text that this frame has not used yet; drawn afresh only when none shows it.
    [[nodiscard]] const KestroPixmap* keptText(std::vector<KeptText>& kept, const QString& text, const QSize& size,
                                               const QFont& font, const QColor& colour);
    // Before a frame: no kept text used yet; after it: the ones it did not use are let go.
    void startKeptTexts();
    void dropUnusedTexts();
    std::vector<KeptText> rulerTexts_;
    std::vector<KeptText> tempoTexts_;
    std::array<std::unique_ptr<KestroPixmap>, 14> overlayGlyphs_{};
    double overlayGlyphHeight_ = -1.0;
    std::atomic<engine::timeline::TimelineItem*> dropOverlapClip_{nullptr};
};

} // namespace sw::application
