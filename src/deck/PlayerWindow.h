#pragma once

#include "deck/DeckActions.h"
#include "deck/PlayerWindowIf.h"
#include "deck/timeline/TimelineInterfaces.h"
#include "engine/timeline/TimelineContainerPositionCallbackIf.h"
#include "workspace/GearWindow.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>

class PlayerGear;
class QDropEvent;
class UtilityWindow;

namespace workspace
{
class Cliploader;
}

namespace sw::application
{
class Timeline;
}

// The window of a deck gear: shows player/Player.qml, binds its timeline view to the gear's timeline, shows the play
// position as elapsed time, opens the timeline's popup and the deck options, exports the timeline and turns the
// skin's actions into calls on the gear and the view (DeckActions.h).
//
// QML contract of the content: children "timelineObject" (the Timeline view), "timelineOverviewObject",
// "exportLayerObject", "exportAnalyzeLayerObject"; properties "playerTitle", "collectionIndicatorVisible"; methods
// "changeComponentValue", "setElapsedTime", "setMidiLearnButtonState", "setSmoothing".
//
// Threads: onTimelinePositionChange runs on the timeline's notification thread; it hands the position to the view
// and queues the elapsed text. Everything else runs on the GUI thread.
class PlayerWindow : public GearWindow,
                     public PlayerWindowIf,
                     public sw::application::TimelineCallbacksIf,
                     public engine::timeline::TimelineContainerPositionCallbackIf,
                     private DeckActionTarget
{
    Q_OBJECT

  public:
    static constexpr int64_t kElapsedIntervalMilliseconds = 33;
    // How far below the pointer the timeline popup's anchor sits.
    static constexpr int kPopupOffset = 68;

    // Milliseconds of a steady clock; the elapsed text's throttle reads it.
    using Clock = std::function<int64_t()>;
    // The export file dialog; returns the chosen path or an empty text.
    using ExportDialog = std::function<QString()>;

    PlayerWindow(WindowManager* windowManager, const QColor& colour);
    ~PlayerWindow() override;

    [[nodiscard]] GearType gearType() const override { return GEARTYPE_PLAYER; }
    void setColor(const QColor& colour) override;
    void changeComponentValue(const QString& name, const QVariant& value) override;
    void invokeContentMethod(const QString& method, const QVariant& value) override;
    void setButtonState(const QString& id, const QVariant& value) override;
    void saveSettings() override;
    void loadSettings() override;
    void releaseBackend() override;
    void bringToFrontAndToggleMaximized() override;

    // sw::application::TimelineCallbacksIf (GUI thread).
    void onDragEnter(QEvent*) override {}
    void onDragLeave(QEvent*) override {}
    void onDrop(QEvent*) override {}
    void onDragMove(QEvent*) override {}
    void setDragOverClips(bool over) override;
    void showContextMenu(int first, bool open, int x, int y) override;
    bool windowQuery(int query) override;
    QObject* openEffectPanel(const QString& id) override;
    void releaseEffectPanel(QObject* panel) override;

    // engine::timeline::TimelineContainerPositionCallbackIf (notification thread).
    void onTimelinePositionChange(int64_t position, bool jumped) override;

    [[nodiscard]] sw::application::Timeline* timeline() const { return timeline_.load(); }
    [[nodiscard]] QQuickItem* overview() const { return overview_; }
    [[nodiscard]] QQuickItem* timelinePopup() const { return timelinePopup_; }
    [[nodiscard]] int collectionId() const override { return collectionId_; }
    [[nodiscard]] PlayerGear* playerGear() const;
    // Whether a file drag is over the window, and over its timeline area (the Timeline and the strip above it).
    [[nodiscard]] bool isDragInWindow() const { return dragInWindow_; }
    [[nodiscard]] bool isDragInTimelineArea() const { return dragInTimelineArea_; }
    // The files of a drag that the deck can load (by extension), duplicates of unsupported ones removed.
    [[nodiscard]] static QList<QUrl> loadableUrls(const QList<QUrl>& urls);
    // Seams for tests.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setExportDialog(ExportDialog dialog) { exportDialog_ = std::move(dialog); }
    // The program's export dialog: a save dialog in the user's music folder.
    static QString askExportPathWithDialog();

  signals:
    // Declared for the skin; the window never emits it.
    void setMidiLearnState(QVariant target, QVariant state);
    void updateElapsed(qint64 elapsedP);

  public slots:
    void handleAction(const QString& id, const QVariant& value) override;
    void callGearFunction(const QString& function, const QVariant& value);
    void setPitch(double value) override;
    void setPitchRange(int value) override;
    void setLoopLength(const QString& length) override;
    void setTempo(double value) override;
    void setMidiLearnButtonState(const QString& button, const QVariant& state) override;
    void setEditMode(bool enabled) override;
    void setSnapToGrid(bool snapToGrid) override;
    bool getEditMode() const override;
    void onTimelineTitleChanged(const QString& title);
    void callUtilityWindowFunction(const QString& windowId, const QString& method, const QVariant& value) override;
    void onLoopingChange(bool looping, qint64 loopStart, qint64 loopStop);
    QString title() const override;
    void setTitle(const QString& title) override;
    void onUpdateElapsed(qint64 elapsed);
    void setSmoothing(double smoothing);
    void unloadCollection();
    // Shift, Ctrl and Alt reach the timeline view (its automation cursor and edit modes), whatever has the focus.
    void modifierKeyPressed(int key) override;
    void modifierKeyReleased(int key) override;

  protected:
    // File drags: handed to the window manager's clip loader for the Timeline, which shows them as preview clips.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The drag event's position in the Timeline's coordinates, and whether it lies in the timeline area.
    bool mapDrag(const QPointF& position, QPointF& mapped) const;
    void enterDrag(QDropEvent* event, const QPointF& mapped);
    void leaveDrag(const QPointF& mapped);
    [[nodiscard]] workspace::Cliploader* cliploader() const;

    // DeckActionTarget
    [[nodiscard]] bool hasDeckGear() const override;
    void callGear(const char* slot, const QVariant& argument) override;
    int saveTimelineAs(const QString& name) override;
    void saveTimeline(int collectionId) override;
    void callTimeline(TimelineOp op, const QVariant& first, const QVariant& second) override;
    void baseAction(const QString& id, const QVariant& value) override;
    void hideMenus() override;
    QString askExportPath() override;
    void openDeckOptions() override;
    void setCollectionId(int id) override { collectionId_ = id; }
    void setCollectionIndicatorVisible(bool visible) override;

    void detachBackend();
    // The view's tempo overlay from the deck's track tempo and pitch.
    void showTempoOnTimeline();
    [[nodiscard]] int overviewWaveformMode() const;

    std::atomic<sw::application::Timeline*> timeline_{nullptr};
    QPointer<QQuickItem> overview_;
    QPointer<QQuickItem> timelinePopup_;
    int64_t lastElapsedEmit_ = 0; // notification thread
    bool elapsedEmitted_ = false; // notification thread
    int collectionId_ = -1;
    double trackTempo_ = 0.0; // the tempo the deck's grid gives its track, as the gear last told it
    double pitch_ = 0.0;      // the deck's pitch in percent, as the gear last told it
    bool dragInWindow_ = false;
    bool dragInTimelineArea_ = false;
    QPointF lastDragPoint_;
    Clock clock_;
    ExportDialog exportDialog_;
};
