/*
 * Shows a timeline's clips as a Qt Quick item and joins the parties around it: input events go to
 * the controller, the container's notifications refresh the clip views, and render() paints the
 * result layer by layer. The controller and the painting share one viewport, which holds the
 * visible range. Notifications can arrive on other threads, so work that belongs to the GUI thread
 * is posted there, and flags merge repeated position and repaint requests into one. Window
 * callbacks, hooks, retired views, waveform changes and the tempo edit target have separate locks.
 * The destructor detaches the container before the members go.
 */
#include "deck/timeline/Timeline.h"

#include "common/PostToThread.h"
#include "common/TextHelpers.h"
#include "deck/timeline/TimelinePaintMath.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/TempoRange.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace sw::application
{

namespace
{
// Skin images whose sizes the constructor reads for the hit test of the grid controls.
const char* const kEdgeImage = ":/data/materials/textures/skin/gridedit_beatmeasure_left_active.png";
const char* const kHalveImage = ":/data/materials/textures/skin/button_div2.png";
const char* const kDoubleImage = ":/data/materials/textures/skin/button_mul2.png";
const char* const kTempoBoxImage = ":/data/materials/textures/skin/background_gtextbox.png";

} // namespace

Timeline::Timeline(QQuickItem* parent)
    : Timeline(TimelineClock{}, parent)
{}

// An empty clock is replaced by the system's. The controller gets the same clock, so a test that
// passes its own drives both.
Timeline::Timeline(TimelineClock clock, QQuickItem* parent)
    : KestroAcceleratedItem(parent)
    , clock_(clock ? std::move(clock) : systemTimelineClock())
    , viewport_(-100000, 377818, 500, 250, false, 150, 0, true, 0, 1.0, 0)
    , clipViews_(*this)
{
    // The controller receives the address of viewport_, not a copy: what it scrolls or zooms is
    // what the next render() reads.
    controller_ = std::make_unique<TimelineController>(this, &viewport_, this, this, clock_);
    // The skin makes its pixmaps through this item; the functions capture `this` and must not be
    // called after the item is gone.
    skin_ = std::make_unique<TimelineSkin>(
        [this](const QString& path) { return loadPixmap(common::qStringToString(path)); },
        [this](int w, int h) { return createPixmap(w, h); });
    clipFont_ = QFont(QStringLiteral("Arial"), 8);
    clipFontMetrics_ = std::make_unique<QFontMetrics>(clipFont_);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    setAcceptHoverEvents(true);
    setActiveFocusOnTab(true);
    setFlag(ItemAcceptsDrops, true);
    viewport_.setPlayPosition(playPosition_, true);

    // Loaded for their sizes alone and dropped at the end of the constructor. An image that cannot
    // be loaded has width and height 0.
    QImage edge(QString::fromLatin1(kEdgeImage));
    QImage halve(QString::fromLatin1(kHalveImage));
    QImage twice(QString::fromLatin1(kDoubleImage));
    QImage tempoBox(QString::fromLatin1(kTempoBoxImage));
    gridHitSizes_ =
        GridHitSizes{edge.width(), halve.width(), halve.height(), twice.width(), twice.height(), tempoBox.height()};

    lastRepaint_ = clock_();
    // Draws the last position that applyPlayPosition() held back. Without the timer, a play
    // position that stops right after a throttled move would stay undrawn until something else
    // asks for a frame.
    animationTimer_ = new QTimer(this);
    animationTimer_->setInterval(kTimerMilliseconds);
    connect(animationTimer_, &QTimer::timeout, this, &Timeline::animationTimerFired, Qt::QueuedConnection);
    animationTimer_->start();
    // The export connections are queued, so the layers change from the event loop after the
    // emitting call has returned, even when the signal comes from the GUI thread.
    connect(this, &Timeline::exportProgressChangeSignal, this, &Timeline::exportProgressChangeSlot,
            Qt::QueuedConnection);
    connect(this, &Timeline::exportVisibleChangeSignal, this, &Timeline::exportVisibleChangeSlot, Qt::QueuedConnection);
    connect(this, &Timeline::exportAnalyzeProgressChangeSignal, this, &Timeline::exportAnalyzeProgressChangeSlot,
            Qt::QueuedConnection);
    connect(this, &Timeline::exportAnalyzeVisibleChangeSignal, this, &Timeline::exportAnalyzeVisibleChangeSlot,
            Qt::QueuedConnection);
}

Timeline::~Timeline()
{
    {
        // A preview being made on the clip loader's worker comes back to a view it leaves alone.
        std::lock_guard<std::mutex> lock(dragWork_->lock);
        dragWork_->gone = true;
    }
    animationTimer_->stop();
    // The previews go while the container is still attached; after setContainer(nullptr) this view
    // no longer holds a pointer to it.
    removeDragItems();
    // Takes the view out of the container's callback before the members that the notifications use
    // are destroyed.
    setContainer(nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
        callbacks_ = nullptr;
    }
    // Views retired on another thread may still be waiting for their posted call; they are
    // destroyed here instead.
    destroyRetiredViews();
    releaseSkin();
}

void Timeline::postToGui(std::function<void()> call)
{
    common::postToThread(this, std::move(call));
}

bool Timeline::onGuiThread() const
{
    return QThread::currentThread() == thread();
}

void Timeline::changedAndRepaint()
{
    // The mark tells render() that the contents differ. Code that emits updateGraphicsSignal alone
    // asks for a frame but leaves the mark as it is.
    viewport_.markChanged();
    repaintFromAnyThread();
}

void Timeline::repaintFromAnyThread()
{
    if (onGuiThread()) {
        emit updateGraphicsSignal();
        return;
    }
    // From another thread: one repaint request on its way at a time.
    if (!repaintPosted_.exchange(true))
        common::postToThread(this, [this] {
            // Cleared before the signal, so that a request made from here on posts again instead
            // of relying on a call that has already run.
            repaintPosted_.store(false);
            emit updateGraphicsSignal();
        });
}

// Runs the call at once on the GUI thread and posts it from any other. A direct call can therefore
// overtake one posted earlier, so a call whose order matters should read its value when it runs,
// as titleChanged() does.
template <class Emit> void Timeline::emitOnGuiThread(Emit emitSignal)
{
    if (onGuiThread())
        emitSignal();
    else
        common::postToThread(this, std::move(emitSignal));
}

void Timeline::callHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

// ---- attachment and the window's operations ------------------------------------------------------------------------

void Timeline::setContainer(engine::timeline::TimelineContainer* container)
{
    engine::timeline::TimelineContainer* old = container_.load();
    if (old == container)
        return;
    // The old container is told first, so that it stops reporting to a view that is about to
    // follow another one.
    if (old != nullptr)
        old->setVisualCallback(nullptr);
    container_.store(container);
    controller_->setContainer(container);
    clipViews_.setContainer(container);
    if (container == nullptr)
        return;
    // Looked up here and not in the constructor, because the QML children do not exist yet while
    // the item is being constructed. Stays null when the content has no such child; the tempo code
    // checks for that.
    bpmTextBox_ = findChild<QObject*>(QStringLiteral("bpmTextBoxObject"));
    // Registered after the controller and the clip views know the container, since a notification
    // refreshes the clip views and may come at once.
    container->setVisualCallback(this);
    // Reads the clips the container holds already, without waiting for its next notification.
    clipViews_.refresh(true);
    changedAndRepaint();
}

void Timeline::setCallbacks(TimelineCallbacksIf* callbacks)
{
    // The calls to the window below run under this lock, so once this returns no other thread is
    // still inside a call to the former receiver. It is recursive because a receiver may call back
    // into the view on the same thread.
    std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
    callbacks_ = callbacks;
}

void Timeline::setWaveformMode(int mode)
{
    if (mode == waveformMode_)
        return;
    waveformMode_ = mode;
    changedAndRepaint();
}

void Timeline::setWaveformSaturation(float saturation)
{
    if (saturation == waveformSaturation_)
        return;
    waveformSaturation_ = saturation;
    changedAndRepaint();
}

void Timeline::setDeckColor(const tools::IxoColor& color)
{
    deckColor_ = color;
    // The deck colour is kept opaque whatever alpha the caller passes.
    deckColor_.alpha() = 255;
    // The clip skins are made anew for the colour before the repaint that shows them.
    loadClipSkins();
    changedAndRepaint();
}

void Timeline::setContentsChangedHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hooksLock_);
    contentsChangedHook_ = std::move(hook);
}

void Timeline::setPositionChangedHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hooksLock_);
    positionChangedHook_ = std::move(hook);
}

void Timeline::setWaveformChangedHook(std::function<void(engine::timeline::TimelineItem*)> hook)
{
    std::lock_guard<std::mutex> lock(hooksLock_);
    waveformChangedHook_ = std::move(hook);
}

void Timeline::setPlayPosition(int64_t position)
{
    // Stored before the flag is tested. If 1000, 1500 and 2000 arrive before the GUI thread gets
    // to run, one call is posted and it applies 2000; the positions between are skipped.
    pendingPosition_.store(position);
    if (!positionPosted_.exchange(true))
        common::postToThread(this, [this] { applyPlayPosition(); });
}

void Timeline::applyPlayPosition()
{
    // Cleared before the position is read. A position stored after the read then finds the flag
    // down and posts a new call; in the other order it could be lost.
    positionPosted_.store(false);
    const int64_t position = pendingPosition_.load();
    if (position == playPosition_)
        return;
    playPosition_ = position;
    controller_->setPlayPosition(position);
    viewport_.setPlayPosition(position, true);
    clipViews_.followPosition(position);

    // In the edit view a frame is worth drawing when the play marker reaches another visible
    // column. With start 0 and a zoom of 500, position 1200 lies in column 2; 1400 is still column
    // 2 and asks for nothing, 1600 is column 3 and does. Column 0, columns left of it and columns
    // beyond the width ask for no frame either, nor does a zoom of 0, which gives column 0.
    // Outside the edit view each new position counts.
    bool repaint = true;
    if (viewport_.editMode()) {
        const double zoom = viewport_.zoom();
        const int column =
            zoom != 0.0 ? static_cast<int>((static_cast<double>(position) - viewport_.start()) / zoom) : 0;
        if (column != playColumn_ && column > 0 && column < width())
            playColumn_ = column;
        else
            repaint = false;
    }
    if (repaint) {
        const HighResolutionTimestamp now = clock_();
        if (HighResolutionTimestamp::elapsedMilliseconds(lastRepaint_, now) > kPositionRepaintMilliseconds) {
            emit updateGraphicsSignal();
            lastRepaint_ = now;
        } else {
            // Too soon after the last frame: the request is remembered and animationTimerFired()
            // makes up for it.
            repaintPending_ = true;
        }
    }
    // The hook is copied under the lock and called outside it, so a hook may itself set hooks;
    // hooksLock_ is not recursive and would otherwise deadlock. The other hook calls follow the
    // same pattern.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(hooksLock_);
        hook = positionChangedHook_;
    }
    callHook(hook);
}

void Timeline::animationTimerFired()
{
    if (!repaintPending_)
        return;
    const HighResolutionTimestamp now = clock_();
    // When too little time has passed the request stays pending and the next tick tries again.
    if (HighResolutionTimestamp::elapsedMilliseconds(lastRepaint_, now) > kPendingRepaintMilliseconds) {
        emit updateGraphicsSignal();
        lastRepaint_ = now;
        repaintPending_ = false;
    }
}

void Timeline::centreViewOn(int64_t position)
{
    controller_->centreOn(position);
}

void Timeline::setPitch(double pitch)
{
    controller_->setPitch(pitch);
    emit updateGraphicsSignal();
}

void Timeline::setTempo(double tempo)
{
    controller_->setTempo(tempo);
    emit updateGraphicsSignal();
}

void Timeline::setLooping(bool looping, int64_t loopStart, int64_t loopEnd)
{
    controller_->setLoop(looping, loopStart, loopEnd);
    emit updateGraphicsSignal();
}

void Timeline::setShowCaption(bool show)
{
    showCaption_ = show;
    emit updateGraphicsSignal();
}

// ---- properties ----------------------------------------------------------------------------------------------------

void Timeline::setClipFont(QFont fontP)
{
    if (fontP == clipFont_)
        return;
    clipFont_ = fontP;
    // The metrics describe one font, so they are rebuilt whenever it changes.
    clipFontMetrics_ = std::make_unique<QFontMetrics>(clipFont_);
    emit clipFontChanged();
}

void Timeline::setContainsMouse(bool containsP)
{
    containsMouse_ = containsP;
    emit containsMouseChanged();
}

void Timeline::setBpm(float bpm)
{
    // Not a tempo: refused. A tempo outside the usable range is bounded, so that the grid step stays one the beat
    // list can be built from.
    if (!std::isfinite(bpm) || bpm <= 0.0f)
        return;
    // The bounded value is kept even when no marker is being edited; bpmTextBoxDone() passes it on
    // to the beat generator.
    bpm_ = static_cast<float>(
        std::clamp(static_cast<double>(bpm), engine::cache::kLowestTempo, engine::cache::kHighestTempo));
    const GridMarkerRef target = bpmEditTarget();
    if (target.item == nullptr)
        return;
    // The change is made between beginEdit() and commit() because other threads may be reading the
    // marker list meanwhile.
    auto& anchors = target.item->beatGridAnchors();
    std::vector<engine::timeline::BeatGridAnchor>& edit = anchors.beginEdit();
    if (target.index >= 0 && target.index < static_cast<int>(edit.size())) {
        engine::timeline::BeatGridAnchor& marker = edit[static_cast<size_t>(target.index)];
        // Keeps the division below away from zero. A marker with length 4 and scale 1 gets a shift
        // of 60 * 4 / 120 = 2 at 120 BPM and of 4 at 60 BPM: half the tempo, twice the shift.
        if (marker.length > 0.0 && marker.scale > 0.0)
            marker.shift = 60.0 * marker.length / (static_cast<double>(bpm_) * marker.scale);
    }
    // Reached also when the index no longer fits the list, because the edit begun above has to be
    // closed.
    anchors.commit();
}

GridMarkerRef Timeline::bpmEditTarget() const
{
    // Handed out as a copy, since clipRemoved() may reset the target from another thread right
    // afterwards.
    std::lock_guard<std::mutex> lock(bpmLock_);
    return bpmEditTarget_;
}

void Timeline::showBpmTextBox(const GridMarkerRef& marker)
{
    if (marker.item == nullptr)
        return;
    double tempo = 0.0;
    {
        // The reader lives in its own block, so the marker list is released before the signal and
        // the text box run code that may edit it.
        DoubleBufferedVector<engine::timeline::BeatGridAnchor>::Reader reader(marker.item->beatGridAnchors());
        // The list may have become shorter since the marker was picked; an index outside it leaves
        // box and target untouched.
        if (marker.index < 0 || marker.index >= static_cast<int>(reader.list().size()))
            return;
        tempo = paint::markerTempo(reader.list()[static_cast<size_t>(marker.index)]);
    }
    {
        std::lock_guard<std::mutex> lock(bpmLock_);
        // Set before the box is filled, so that a setBpm() that comes from the box finds its
        // marker.
        bpmEditTarget_ = marker;
    }
    if (bpmTextBox_ == nullptr)
        return;
    bpm_ = static_cast<float>(tempo);
    emit clipBpmChanged(bpm_);
    // Six significant digits without trailing zeros: 128 gives "128", 127.456789 gives "127.457".
    const QString text = QString::number(static_cast<double>(bpm_), 'g', 6);
    bpmTextBox_->setProperty("visible", true);
    bpmTextBox_->setProperty("text", text);
    // Queued, so the QML method runs from the event loop after this method has set the properties.
    QMetaObject::invokeMethod(bpmTextBox_, "setBpmText", Qt::QueuedConnection, Q_ARG(QVariant, QVariant(text)));
}

void Timeline::bpmTextBoxDone()
{
    if (bpmTextBox_ != nullptr)
        bpmTextBox_->setProperty("visible", false);
    const GridMarkerRef target = bpmEditTarget();
    if (target.item == nullptr)
        return;
    // The cast gives null for a clip without a generator or with one of another kind; its beats
    // are then rebuilt from the markers alone.
    if (auto* beats = dynamic_cast<engine::cache::BeatGenerator*>(target.item->beatGenerator()))
        beats->setBpm(bpm_);
    // The marker's span follows the typed tempo (setBpm); the beats follow the marker.
    controller_->rebuildBeats(target.item);
    changedAndRepaint();
    // The target is forgotten last. A later setBpm() changes bpm_ and no marker until
    // showBpmTextBox() picks one again.
    std::lock_guard<std::mutex> lock(bpmLock_);
    bpmEditTarget_ = GridMarkerRef{};
}

// ---- export overlay ------------------------------------------------------------------------------------------------

void Timeline::exportProgressChangeSlot(float progress)
{
    // A value that arrives while no layer is set is dropped, not kept for later; the other three
    // slots do the same.
    if (exportLayer_ != nullptr)
        exportLayer_->setProperty("exportProgress", progress);
}

void Timeline::exportAnalyzeProgressChangeSlot(float progress)
{
    if (exportAnalyzeLayer_ != nullptr)
        exportAnalyzeLayer_->setProperty("exportAnalyzeProgress", progress);
}

void Timeline::exportVisibleChangeSlot(bool visible)
{
    if (exportLayer_ != nullptr)
        exportLayer_->setVisible(visible);
}

void Timeline::exportAnalyzeVisibleChangeSlot(bool visible)
{
    if (exportAnalyzeLayer_ != nullptr)
        exportAnalyzeLayer_->setVisible(visible);
}

// ---- grid markers and drag room ------------------------------------------------------------------------------------

int Timeline::findGridMarker(const std::vector<engine::timeline::BeatGridAnchor>& markers, int64_t position)
{
    // Finds the nearest marker on each side in one pass, so the list need not be sorted. A marker
    // exactly at the position counts as after. With markers at 100 and 500, position 300 gives
    // before = 0 and after = 1, while position 100 gives after = 0 and no before. Of markers at
    // the same place the first in the list is taken.
    int before = -1;
    int after = -1;
    for (int i = 0; i < static_cast<int>(markers.size()); ++i) {
        const int64_t start = markers[static_cast<size_t>(i)].position;
        if (start < position) {
            if (before < 0 || start > markers[static_cast<size_t>(before)].position)
                before = i;
        } else if (after < 0 || start < markers[static_cast<size_t>(after)].position) {
            after = i;
        }
    }
    // The marker before has precedence, but each side is accepted only if its own flag is set; if
    // neither qualifies the result is -1.
    if (before >= 0 && markers[static_cast<size_t>(before)].flagB != 0)
        return before;
    if (after >= 0 && markers[static_cast<size_t>(after)].flagA != 0)
        return after;
    return -1;
}

void Timeline::reserveDragRoom()
{
    // A copy is taken so that dragItemsLock_ is not held while the controller works.
    std::vector<engine::timeline::TimelineItem*> previews;
    {
        std::lock_guard<std::mutex> lock(dragItemsLock_);
        previews = dragItems_;
    }
    reserveDragRoom(previews);
}

void Timeline::reserveDragRoom(const std::vector<engine::timeline::TimelineItem*>& previews)
{
    int64_t total = 0;
    int highestRow = 0;
    for (engine::timeline::TimelineItem* item : previews) {
        // The lengths are added up as if the previews lay one behind the other, whatever their
        // rows.
        total += item->sourceLength();
        highestRow = std::max(highestRow, item->row());
    }
    controller_->fitEditView(total);
    // Rows count from 0, hence the + 1. If the clips reach row 1 and a preview lies on row 2, the
    // view gets max(2, 3) = 3 rows; without previews it gets at least one.
    controller_->setEditViewRows(static_cast<int>(std::max<int64_t>(clipViews_.maxRow() + 1, highestRow + 1)));
}

// ---- render --------------------------------------------------------------------------------------------------------

void Timeline::render()
{
    // 1. The skin images, once.
    loadSkin();
    // Records how far the frame got: 1 after the skin, 5 when the view and the dirty state are
    // settled, 19 when all layers are drawn.
    lastFrameSteps_ = 1;
    // 2. A refresh asked for by the controller.
    if (clipViewsDirty_.exchange(false))
        clipViews_.refresh(false);
    // 3. The item's size.
    controller_->setWidth(width());
    controller_->setHeight(height());
    // 4. The frame's own copy of the view.
    FrameContext frame;
    frame.view = viewport_;
    ensureRowSurfaces(frame.view);
    // 5. Whether the frame must be drawn afresh.
    const int count = viewport_.takeChange();
    // A frame counts as dirty unless takeChange() returns a negative number. A count above the
    // maximum is capped and the frame stays dirty. The checks below can turn a clean frame dirty,
    // not the other way round.
    frame.dirty = true;
    if (count > TimelineViewport::kMaxChangeCount) {
        viewport_.capChangeCount();
    } else if (count < 0) {
        viewport_.markChanged();
        frame.dirty = false;
    }
    // Compared with the last frame because the row surfaces show other clips once the rows scroll
    // or their number changes.
    if (frame.view.rowsVisible() != lastRowsVisible_ || frame.view.firstRow() != lastFirstRow_) {
        lastRowsVisible_ = frame.view.rowsVisible();
        lastFirstRow_ = frame.view.firstRow();
        frame.dirty = true;
    }
    if (takeWaveformChanges(frame))
        frame.dirty = true;
    lastFrameDirty_ = frame.dirty;
    lastFrameSteps_ = 5;
    // 6. Nothing to draw on before the item has a size.
    if (rowSurfaces_.empty())
        return;
    // 7. The frame's range.
    frame.zoom = frame.view.zoom();
    frame.start = frame.view.start();
    frame.end = frame.start + frame.view.width() * frame.zoom;
    // Guards the divisions. A start of 10000, a zoom of 500 and a width of 800 give an end of
    // 410000, first column 20 and 800 columns.
    if (frame.zoom > 0.0) {
        frame.firstColumn = static_cast<int64_t>(frame.start / frame.zoom);
        frame.columnCount = static_cast<int64_t>((frame.end - frame.start) / frame.zoom);
    }
    // 7-9. The columns scrolled since the last frame, the row surfaces (waveform strips and beat lines of the
    // invalidated columns) and their copy to the item.
    // The layers up to the cue markers change only with the view or the clips, not with the play position: they are
    // kept as one picture while they stay the same (KestroAcceleratedItem::beginKeptLayers).
    startKeptTexts();
    // What is drawn from here to endKeptLayers() may be shown again from the kept picture. A layer
    // that moves with the playback or the pointer must stay outside this pair, or it would freeze.
    beginKeptLayers();
    updateRowSurfaces(frame);
    // 10-16. The layers over them.
    drawLoopBand(frame);
    drawGridAndRuler(frame);
    drawClips(frame);
    drawLanes(frame);
    drawCueMarkers(frame);
    endKeptLayers();
    dropUnusedTexts();
    // The play marker and the layers after it are drawn over the kept picture in each frame. They
    // come last so that clips and lanes do not cover them.
    drawPlayMarker(frame);
    drawCaption(frame);
    // 17. The drop veil when a drop would replace the whole timeline, else the pointer line.
    drawDropOverlay(frame);
    // 18. The edge shades.
    drawEdgeShades(frame);
    // 19. The pointer's label, centred above the pointer.
    drawHoverLabel();
    lastFrameSteps_ = 19;
}

void Timeline::drawHoverLabel()
{
    // The pixmap for an empty text has no width and is skipped here.
    if (hoverLabel_ == nullptr || hoverLabel_->width() <= 0)
        return;
    const int w = hoverLabel_->width();
    const int h = hoverLabel_->height();
    // A label 60 pixels wide with the pointer at x = 200 starts at 170, and its top edge lies 22
    // pixels above the pointer.
    drawPixmap(hoverLabel_.get(), QRect(0, 0, w, h), QRect(pointerX_ - w / 2, pointerY_ - 22, w, h));
}

// ---- hover label ---------------------------------------------------------------------------------------------------

void Timeline::showHoverText(const String& text)
{
    // Moving the pointer over the same spot asks for the same text again and again; the pixmap is
    // kept then. After hideHoverText() it is null, and the same text is built anew.
    if (hoverLabel_ != nullptr && text.compare(hoverText_) == 0)
        return;
    hoverText_ = text;
    hoverLabel_.reset();
    QFont font(QStringLiteral("Arial"), 9, QFont::Normal);
    const QString label = common::stringToQString(text);
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(label), metrics.height());
    ++hoverLabelBuilds_;
    if (size.isEmpty()) {
        // An empty pixmap and not null, so that the next call with the same empty text returns at
        // the test above.
        hoverLabel_ = createPixmap(0, 0);
        return;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the half-transparent background is blended over
    // what is there, so the image is cleared first.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is copied into the pixmap.
        QPainter painter(&image);
        const QRect whole(QPoint(0, 0), size);
        painter.fillRect(whole, QColor(0, 0, 0, 150));
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, 255));
        painter.drawText(whole, 0, label);
    }
    hoverLabel_ = createPixmap(size.width(), size.height());
    hoverLabel_->drawImage(image, image.rect(), image.rect());
}

void Timeline::hideHoverText()
{
    hoverLabel_.reset();
}

// ---- the controller's notifications --------------------------------------------------------------------------------

void Timeline::pointerMoved(float x, float y)
{
    // The exact position is recorded only while tracking is on; the whole-pixel position, which
    // places the hover label, follows each move.
    if (trackPointer_) {
        pointerXF_ = x;
        pointerYF_ = y;
    }
    pointerX_ = static_cast<int>(x);
    pointerY_ = static_cast<int>(y);
}

void Timeline::setBpmText(float bpm)
{
    if (bpmTextBox_ == nullptr)
        return;
    // Two fixed decimals, unlike showBpmTextBox(): 128 appears as "128.00".
    QMetaObject::invokeMethod(bpmTextBox_, "setBpmText", Qt::QueuedConnection,
                              Q_ARG(QVariant, QVariant(QString::number(static_cast<double>(bpm), 'f', 2))));
}

ClipViewList::List& Timeline::beginClipViewAccess(bool forWrite)
{
    return clipViews_.beginAccess(forWrite);
}

void Timeline::endClipViewAccess(bool wasWrite, bool markChanged, bool skipDeferred)
{
    clipViews_.endAccess(wasWrite, markChanged, skipDeferred);
}

// ---- the controller's requests -------------------------------------------------------------------------------------

void Timeline::requestRepaint()
{
    emit updateGraphicsSignal();
}

void Timeline::requestClipViewRefresh()
{
    // Raised before the frame is asked for, so that render() finds it. Several requests before the
    // next frame cost one refresh.
    clipViewsDirty_.store(true);
    emit updateGraphicsSignal();
}

void Timeline::showContextMenu(int kind, bool onClip, int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
    if (callbacks_ != nullptr)
        callbacks_->showContextMenu(kind, onClip, x, y);
}

bool Timeline::askWindow(int query)
{
    std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
    // Without a window the answer is false.
    return callbacks_ != nullptr && callbacks_->windowQuery(query);
}

bool Timeline::hitTestClip(engine::timeline::TimelineItem* item, int* x, int* y, ClipHit* out)
{
    ClipHit result;
    bool hit = false;
    // A preview is left out of the hit test while the drop would land inside a clip.
    if (item != nullptr && x != nullptr && y != nullptr && !(item->isPreview() && dropInsideClip_)) {
        const TimelineViewport view = viewport_;
        GridHitClip clip;
        clip.position = item->position();
        clip.sourceLength = item->sourceLength();
        clip.stretchRatio = item->stretchRatio();
        clip.row = item->row();
        clip.gridEdit = item->viewFlag(kFlagGridEdit) != 0;
        auto* beats = dynamic_cast<engine::cache::BeatGenerator*>(item->beatGenerator());
        // Without a beat generator the function stays empty, so the hit test must cope with a clip
        // that has no beats.
        if (beats != nullptr)
            clip.beatsInRange = [beats](double start, int width, double perColumn, std::vector<double>& columns,
                                        int& first) {
                return beats->beatsInRange(start, width, perColumn, columns, first);
            };
        const int64_t p = controller_->pointerToTimeline(*x, *y, false).position;
        // The clip description points into this reader's list, so the reader has to live until
        // hitTestGrid() has returned.
        DoubleBufferedVector<engine::timeline::BeatGridAnchor>::Reader reader(item->beatGridAnchors());
        clip.markers = &reader.list();
        hit = hitTestGrid(view, height(), clip, gridHitSizes_, *x, *y, p, result);
    }
    // Written on a miss as well: the caller then gets a default ClipHit and no left-over values.
    if (out != nullptr)
        *out = result;
    return hit;
}

// ---- the timeline's notifications ----------------------------------------------------------------------------------

void Timeline::onExportProgressChange(float progress)
{
    emitOnGuiThread([this, progress] { emit exportProgressChangeSignal(progress); });
}

void Timeline::onExportProgressVisibleChange(bool visible)
{
    emitOnGuiThread([this, visible] { emit exportVisibleChangeSignal(visible); });
}

void Timeline::onExportAnalyzeProgressChange(float progress)
{
    emitOnGuiThread([this, progress] { emit exportAnalyzeProgressChangeSignal(progress); });
}

void Timeline::onExportAnalyzeProgressVisibleChange(bool visible)
{
    emitOnGuiThread([this, visible] { emit exportAnalyzeVisibleChangeSignal(visible); });
}

void Timeline::onContentsChanged(bool wait)
{
    // Refreshes at once on the reporting thread, unlike requestClipViewRefresh(), which leaves the
    // work to the next frame.
    clipViews_.refresh(wait);
    changedAndRepaint();
}

void Timeline::onRefresh()
{
    // Repaints and tells the contents hook without reading the clips again.
    changedAndRepaint();
    clipViewsRefreshed();
}

void Timeline::onItemWaveformChanged(engine::timeline::TimelineItem* item, int64_t position, int64_t frames)
{
    // The next frame redraws only the columns that show the changed frames (TimelineWaveforms.cpp).
    {
        std::lock_guard<std::mutex> lock(waveformChangesLock_);
        // An analysis reports window after window: a change that meets the last one of its clip joins it.
        WaveformChange* last = waveformChanges_.empty() ? nullptr : &waveformChanges_.back();
        // Two ranges join when they overlap or touch. If the last change covers 0 to 1000, one at
        // 1000 with 500 frames extends it to 0 to 1500, while one at 1200 leaves a gap and becomes
        // an entry of its own. Just the last entry is compared, and a change without frames is not
        // joined.
        if (last != nullptr && last->item == item && last->frames > 0 && frames > 0 &&
            position <= last->position + last->frames && position + frames >= last->position) {
            const int64_t end = std::max(last->position + last->frames, position + frames);
            last->position = std::min(last->position, position);
            last->frames = end - last->position;
        } else if (waveformChanges_.size() < kMaxWaveformChanges) {
            waveformChanges_.push_back(WaveformChange{item, position, frames});
        } else {
            // The list is full: this change is not stored, and the flag records that the list is
            // incomplete.
            waveformChangesOverflow_ = true;
        }
    }
    repaintFromAnyThread();
    std::function<void(engine::timeline::TimelineItem*)> hook;
    {
        std::lock_guard<std::mutex> lock(hooksLock_);
        hook = waveformChangedHook_;
    }
    if (hook)
        hook(item); // the overview strip renders that clip again, not all of them
    else
        clipViewsRefreshed();
}

// ---- the clip views' owner -----------------------------------------------------------------------------------------

void Timeline::enterDragLock()
{
    controller_->dragLock().enter();
}

void Timeline::leaveDragLock()
{
    controller_->dragLock().leave();
}

void Timeline::clipRemoved(engine::timeline::TimelineItem* item)
{
    // The clip is about to go, so the places here that still name it let go of it: the
    // controller's drag, the drop overlap and the tempo edit.
    controller_->forgetDragItem(item);
    // A copy, because a failed exchange writes the current value into its first argument and
    // `item` is needed again below. The exchange clears the overlap only if it still names this
    // clip; another clip set meanwhile stays.
    engine::timeline::TimelineItem* overlap = item;
    dropOverlapClip_.compare_exchange_strong(overlap, nullptr);
    std::lock_guard<std::mutex> lock(bpmLock_);
    if (bpmEditTarget_.item == item)
        bpmEditTarget_ = GridMarkerRef{};
}

void Timeline::scrollBoundsChanged(int64_t lower, int64_t upper)
{
    // The controller is used on the GUI thread, so bounds found by a refresh on another thread
    // travel there by value.
    if (onGuiThread()) {
        controller_->setBounds(lower, upper);
        return;
    }
    common::postToThread(this, [this, lower, upper] { controller_->setBounds(lower, upper); });
}

void Timeline::disposeClipViews(std::vector<ClipView*> views)
{
    {
        // The views hold pixmaps and QObjects that must be destroyed on the GUI thread, so they
        // are parked here first. One call of destroyRetiredViews() takes all that wait; a call
        // posted later may find the list empty.
        std::lock_guard<std::mutex> lock(retiredLock_);
        retiredViews_.insert(retiredViews_.end(), views.begin(), views.end());
    }
    if (onGuiThread())
        destroyRetiredViews();
    else
        common::postToThread(this, [this] { destroyRetiredViews(); });
}

void Timeline::destroyRetiredViews()
{
    std::vector<ClipView*> views;
    {
        std::lock_guard<std::mutex> lock(retiredLock_);
        // The swap empties the shared list in one step, so the lock is not held while the window
        // is called and the views are deleted.
        views.swap(retiredViews_);
    }
    for (ClipView* view : views) {
        // The panel is a QPointer, null if it was never opened or is already gone. It is released
        // through the window before the view that refers to it is deleted.
        if (view->effectsPanel != nullptr) {
            std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
            if (callbacks_ != nullptr)
                callbacks_->releaseEffectPanel(view->effectsPanel);
        }
        delete view;
    }
}

void Timeline::clipViewsRefreshed()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(hooksLock_);
        hook = contentsChangedHook_;
    }
    callHook(hook);
}

void Timeline::clipViewsMarked()
{
    changedAndRepaint();
}

void Timeline::titleChanged(const QString& /*title*/)
{
    // The title is worked out on the notification thread and on this one: a change posted from the other thread
    // may arrive after a later one made here. Each announcement carries the title as it is when it is made, so the
    // last one to arrive names what the view names now.
    emitOnGuiThread([this] { emit onTitleChanged(clipViews_.title()); });
}

QString Timeline::libraryTitle(const QString& path)
{
    return captionTitle(path);
}

// ---- input ---------------------------------------------------------------------------------------------------------

void Timeline::mousePressEvent(QMouseEvent* event)
{
    // Takes the keyboard focus, so that key events reach the timeline after a click.
    forceActiveFocus(Qt::MouseFocusReason);
    controller_->mousePress(event->button(), event->position().x(), event->position().y(), event->modifiers());
    // Accepting the press makes Qt Quick send the moves and the release of this button here as
    // well.
    event->accept();
}

void Timeline::mouseMoveEvent(QMouseEvent* event)
{
    controller_->mouseMove(event->position().x(), event->position().y(), event->modifiers());
    event->accept();
}

void Timeline::mouseReleaseEvent(QMouseEvent* event)
{
    controller_->mouseRelease(event->button(), event->position().x(), event->position().y(), event->modifiers());
    event->accept();
}

void Timeline::hoverEnterEvent(QHoverEvent* event)
{
    setContainsMouse(true);
    controller_->hoverEnter(event->position().x(), event->position().y(), event->modifiers());
    event->accept();
}

void Timeline::hoverMoveEvent(QHoverEvent* event)
{
    controller_->hoverMove(event->position().x(), event->position().y(), event->modifiers());
    event->accept();
}

void Timeline::hoverLeaveEvent(QHoverEvent* event)
{
    setContainsMouse(false);
    controller_->hoverLeave(event->position().x(), event->position().y(), event->modifiers());
    event->accept();
}

void Timeline::keyPressEvent(QKeyEvent* event)
{
    controller_->keyPress(event->key(), event->modifiers());
    // Handled and still ignored, so that the event travels on to the parent items and their
    // shortcuts work too. The release does the same.
    event->ignore();
}

void Timeline::keyReleaseEvent(QKeyEvent* event)
{
    controller_->keyRelease(event->key(), event->modifiers());
    event->ignore();
}

void Timeline::keyPress(int key)
{
    // For keys that arrive without a Qt event, so the modifier state is put together here:
    // pressing Shift while Ctrl is held passes Ctrl and Shift.
    controller_->keyPress(key, controller_->modifiers() | TimelineController::modifierOfKey(key));
}

void Timeline::keyRelease(int key)
{
    // The released key is taken out of the state: with Ctrl and Shift held, releasing Shift passes
    // Ctrl alone.
    controller_->keyRelease(key, controller_->modifiers() & ~TimelineController::modifierOfKey(key));
}

void Timeline::contextMenuCommand(int flag, int command)
{
    controller_->contextMenuCommand(flag, command);
}

void Timeline::wheelEvent(QWheelEvent* event)
{
    // Only the vertical part counts; a sideways wheel or swipe arrives as 0.
    controller_->wheel(event->angleDelta().y());
    event->accept();
}

void Timeline::dragEnterEvent(QDragEnterEvent* event)
{
    // The four drag events are passed to the window as they are. Nothing is accepted or ignored
    // here; that is left to the receiver.
    std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
    if (callbacks_ != nullptr)
        callbacks_->onDragEnter(event);
}

void Timeline::dragMoveEvent(QDragMoveEvent* event)
{
    std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
    if (callbacks_ != nullptr)
        callbacks_->onDragMove(event);
}

void Timeline::dragLeaveEvent(QDragLeaveEvent* event)
{
    std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
    if (callbacks_ != nullptr)
        callbacks_->onDragLeave(event);
}

void Timeline::dropEvent(QDropEvent* event)
{
    // The event is valid only during this call, so a receiver that needs the dropped data later
    // has to copy it.
    std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
    if (callbacks_ != nullptr)
        callbacks_->onDrop(event);
}

} // namespace sw::application
