/*
 * Runs a deck's window, tying the QML player content and its Timeline view to the PlayerGear and
 * the engine container behind them. loadSettings makes that binding and detachBackend takes it
 * apart. In between, the container reports the play position here, setters pass values on to the
 * content or the view, and actions go to deck_actions::dispatch, which is handed this window to
 * work on. Drags are hit-tested against the timeline area and queued on the clip loader as enter,
 * move, leave and drop. The gear, the view, the overview strip and the window manager can each be
 * missing, so they are tested before use.
 */
#include "deck/PlayerWindow.h"

#include "common/PostToThread.h"
#include "controls/KestroOverview.h"
#include "deck/DeckDrops.h"
#include "deck/PlayerGear.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineOverview.h"
#include "engine/decoder/DecoderFactory.h"
#include "engine/timeline/TimelineContainer.h"
#include "library/TrackCollection.h"
#include "os/file/Settings.h"
#include "skin/ComponentCache.h"
#include "skin/IxoColor.h"
#include "workspace/Cliploader.h"
#include "workspace/ContextMenu.h"
#include "workspace/UtilityWindow.h"
#include "workspace/WindowManager.h"

#include <QDebug>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>

#include <chrono>

using sw::application::Timeline;

namespace
{

const QUrl kPlayerUrl(QStringLiteral("qrc:/data/components/player/Player.qml"));
const QUrl kPopupUrl(QStringLiteral("qrc:/data/components/player/TimelineMousePopup.qml"));

// QColor gives its channels as ints from 0 to 255, so the casts change the type and not the value;
// brace initialisation would reject the uncast ints.
sw::tools::IxoColor toIxoColor(const QColor& colour)
{
    return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
            static_cast<std::uint8_t>(colour.blue()), static_cast<std::uint8_t>(colour.alpha())};
}

// QML functions with untyped parameters show up in the meta-object as taking QVariant, so a QML
// setSmoothing(value) is found as "setSmoothing(QVariant)". A null object counts as having no
// method, which spares the callers a test of their own.
bool hasMethod(const QObject* object, const QByteArray& signature)
{
    return object != nullptr &&
           object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature.constData())) >= 0;
}

// A QML method taking QVariants; nothing when the object lacks it.
void invokeQml(QObject* object, const char* method, const QVariant& first)
{
    // invokeMethod prints a warning for a method it cannot find. Asking first lets a skin leave a
    // function out without filling the log.
    if (hasMethod(object, QByteArray(method) + "(QVariant)"))
        QMetaObject::invokeMethod(object, method, Q_ARG(QVariant, first));
}

void invokeQml(QObject* object, const char* method, const QVariant& first, const QVariant& second)
{
    // The signature includes the number of parameters, so a QML function of the same name with one
    // parameter is not taken for this one.
    if (hasMethod(object, QByteArray(method) + "(QVariant,QVariant)"))
        QMetaObject::invokeMethod(object, method, Q_ARG(QVariant, first), Q_ARG(QVariant, second));
}

// The steady clock does not jump when the system time is set. Its starting point is arbitrary, so
// a reading is good only for differences from another reading.
int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The popup is built once here and used again for each context menu. If that fails, timelinePopup_
// stays null and showContextMenu does nothing, while the rest of the window still works.
PlayerWindow::PlayerWindow(WindowManager* windowManager, const QColor& colour)
    : GearWindow(windowManager, kPlayerUrl, colour)
    , clock_(steadyMilliseconds)
    , exportDialog_(askExportPathWithDialog)
{
    // Queued, so that the QML text is set from this window's own event loop, whichever thread
    // reports the play position.
    connect(this, &PlayerWindow::updateElapsed, this, &PlayerWindow::onUpdateElapsed, Qt::QueuedConnection);
    QQmlEngine* engine = windowManager != nullptr ? windowManager->engine() : nullptr;
    QQmlComponent* component = engine != nullptr ? skin::ComponentCache::component(engine, kPopupUrl) : nullptr;
    // Only a component that exists has an error text to log. Without an engine there is none, and
    // the constructor ends without a message.
    if (component == nullptr || !component->isReady()) {
        if (component != nullptr)
            qWarning().noquote() << "The timeline popup could not be built:" << component->errorString();
        return;
    }
    QObject* object = component->create();
    // A root object that is not a QQuickItem casts to null. It is then still owned here, which is
    // why the plain object pointer is kept for the delete.
    timelinePopup_ = qobject_cast<QQuickItem*>(object);
    if (timelinePopup_ == nullptr) {
        delete object;
        return;
    }
    // Keeps the QML engine's garbage collector from deleting the popup, which the destructor
    // deletes itself.
    QQmlEngine::setObjectOwnership(timelinePopup_, QQmlEngine::CppOwnership);
    timelinePopup_->setVisible(false);
}

PlayerWindow::~PlayerWindow()
{
    // No drag call may reach the view once it goes: the loader waits for a call in flight.
    if (workspace::Cliploader* loader = cliploader(); loader != nullptr && timeline() != nullptr)
        loader->cancel(timeline());
    // Done while this is still a whole PlayerWindow: the container and the view hold a bare
    // pointer to it as their callback receiver.
    detachBackend();
    // Deleting null does nothing, so a popup that was never built needs no test.
    delete timelinePopup_.data();
}

// Null both when no gear is bound and when the gear is of another type. Callers treat the two
// cases alike.
PlayerGear* PlayerWindow::playerGear() const
{
    return qobject_cast<PlayerGear*>(gear());
}

// ---- binding ----------------------------------------------------------------------------------------------------

void PlayerWindow::loadSettings()
{
    PlayerGear* deck = playerGear();
    if (deck == nullptr)
        return;
    // UniqueConnection keeps a second call for the same gear from connecting again, which would
    // run the slot twice for one signal. The connection comes before showState so that a looping
    // change signalled from there is not missed.
    connect(deck, &PlayerGear::onLoopingChangeSignal, this, &PlayerWindow::onLoopingChange,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    setSmoothing(deck->getScratchSmoothing());
    // What the deck plays now, as the engine has it: a window bound to a deck that has been playing (a binding made
    // again after a release) shows it before any change comes.
    deck->showState();

    // findChild searches the whole tree under the content by objectName. A skin without a timeline
    // stops here, with the deck's state and smoothing already shown.
    Timeline* view = content() != nullptr ? content()->findChild<Timeline*>(QStringLiteral("timelineObject")) : nullptr;
    if (view == nullptr)
        return;
    engine::timeline::TimelineContainer* container = deck->timelineContainer();
    // Stored before the position callback is installed, so that the first position reported can
    // already find the view.
    timeline_.store(view);
    container->setPositionCallback(this);
    view->setCallbacks(this);
    // File drags reach the window (over the Timeline too), which routes them through the clip loader.
    view->setFlag(QQuickItem::ItemAcceptsDrops, false);
    view->setEffectMenuParent(this);
    view->setContainer(container);
    // Queued and unique like the looping connection: the title is copied to the content later, and
    // once per change even after a second binding.
    connect(view, &Timeline::onTitleChanged, this, &PlayerWindow::onTimelineTitleChanged,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(view, &Timeline::onFullReplace, this, &PlayerWindow::unloadCollection, Qt::UniqueConnection);
    view->setDeckColor(toIxoColor(color()));
    view->setExportLayer(content()->findChild<QQuickItem*>(QStringLiteral("exportLayerObject")));
    view->setExportAnalyzeLayer(content()->findChild<QQuickItem*>(QStringLiteral("exportAnalyzeLayerObject")));

    os::file::Settings settings;
    settings.beginGroup(deck->settingsGroupName());
    // One saturation setting serves both the view and the overview strip, with 0.7 standing in
    // when nothing has been saved.
    const float saturation = settings.value(QStringLiteral("timelineWaveformSaturation"), 0.7F).toFloat();
    overview_ = content()->findChild<QQuickItem*>(QStringLiteral("timelineOverviewObject"));
    if (overview_ != nullptr) {
        // The hooks hold guarded pointers because they may be called after the strip has been
        // deleted; the pointer then reads null. The queued calls let the strip refresh in its own
        // thread instead of inside the view's change.
        QPointer<QQuickItem> strip = overview_;
        view->setContentsChangedHook([strip] {
            if (strip != nullptr)
                QMetaObject::invokeMethod(strip, "refreshExtent", Qt::QueuedConnection);
        });
        view->setPositionChangedHook([strip] {
            if (strip != nullptr)
                QMetaObject::invokeMethod(strip, "playPositionChanged", Qt::QueuedConnection);
        });
        // The closer wiring needs the C++ type. Another kind of item under that object name still
        // gets the colour, mode and saturation properties below.
        if (auto* drawn = qobject_cast<sw::application::TimelineOverview*>(overview_)) {
            QPointer<sw::application::TimelineOverview> grown = drawn;
            view->setWaveformChangedHook([grown](engine::timeline::TimelineItem* item) {
                if (sw::application::TimelineOverview* target = grown.data())
                    common::postToThread(target, [target, item] { target->clipWaveformChanged(item); });
            });
            QPointer<Timeline> target = view;
            // This hook runs the other way from those above: the strip asks, and the view moves to
            // the position.
            drawn->setCentreViewHook([target](int64_t position) {
                if (target != nullptr)
                    target->centreViewOn(position);
            });
            drawn->setContainer(container);
            // The strip borrows the view's clip list and viewport by pointer and owns neither.
            // detachBackend sets both to null, so a new pointer lent here needs the same there.
            drawn->setClipViews(&view->clipViews());
            drawn->setViewport(view->viewportRef());
            // Comes last because the extent is to be worked out with the container, clips and
            // viewport already in place.
            drawn->refreshExtent();
        }
        overview_->setProperty("deckColor", color());
        overview_->setProperty(
            "waveformMode",
            deck_actions::modeFromSettingName(
                settings.value(QStringLiteral("overviewWaveformMode"), QStringLiteral("WAVEFORM_MODE_COLOR"))
                    .toString()));
        overview_->setProperty("waveformSaturation", saturation);
    }
    // Modes are stored by name and turned back into numbers here. With nothing saved, the view
    // starts filled while the strip starts in colour.
    view->setWaveformMode(deck_actions::modeFromSettingName(
        settings.value(QStringLiteral("timelineWaveformMode"), QStringLiteral("WAVEFORM_MODE_FILLED")).toString()));
    view->setWaveformSaturation(saturation);
    settings.endGroup();
}

void PlayerWindow::saveSettings()
{
    PlayerGear* deck = playerGear();
    if (deck == nullptr)
        return;
    os::file::Settings settings;
    settings.beginGroup(deck->settingsGroupName());
    // Without this test overviewWaveformMode() would return its fallback, and a window with no
    // strip would overwrite the user's saved choice with colour.
    if (overview_ != nullptr)
        settings.setValue(QStringLiteral("overviewWaveformMode"),
                          deck_actions::settingNameFromMode(overviewWaveformMode()));
    if (Timeline* view = timeline()) {
        settings.setValue(QStringLiteral("timelineWaveformMode"),
                          deck_actions::settingNameFromMode(*view->waveformModeRef()));
        // Taken from the view alone; loadSettings hands the same value to the strip.
        settings.setValue(QStringLiteral("timelineWaveformSaturation"), *view->waveformSaturationRef());
    }
    settings.endGroup();
}

// The property on the strip is the only copy of the mode. The fallback matches the default that
// loadSettings uses.
int PlayerWindow::overviewWaveformMode() const
{
    return overview_ != nullptr ? overview_->property("waveformMode").toInt() : deck_actions::kModeColor;
}

void PlayerWindow::releaseBackend()
{
    detachBackend();
}

// Can run twice, from releaseBackend and again from the destructor, so it looks up and tests each
// part afresh and takes no earlier state for granted.
void PlayerWindow::detachBackend()
{
    if (PlayerGear* deck = playerGear()) {
        if (engine::timeline::TimelineContainer* container = deck->timelineContainer()) {
            // Unloading comes before the callback is removed, so a position reported during it
            // still reaches this window.
            container->unload();
            container->setPositionCallback(nullptr);
        }
    }
    // The view itself is kept, since loadSettings may bind it again; only its ties to this window,
    // the container and the strip are undone.
    if (Timeline* view = timeline()) {
        view->setCallbacks(nullptr);
        view->setContainer(nullptr);
        view->setContentsChangedHook({});
        view->setPositionChangedHook({});
    }
    // Takes back the pointers lent in loadSettings, so that a strip that stays on screen no longer
    // reads through them.
    if (auto* drawn = qobject_cast<sw::application::TimelineOverview*>(overview_)) {
        drawn->setCentreViewHook({});
        drawn->setContainer(nullptr);
        drawn->setClipViews(nullptr);
        drawn->setViewport(nullptr);
    }
}

// ---- what the gear and the skin change --------------------------------------------------------------------------

void PlayerWindow::setColor(const QColor& colour)
{
    GearWindow::setColor(colour);
    // An invalid colour goes no further than the base class; the view, the strip and the routing
    // overview keep the last valid one.
    if (!colour.isValid())
        return;
    if (Timeline* view = timeline())
        view->setDeckColor(toIxoColor(colour));
    if (overview_ != nullptr)
        overview_->setProperty("deckColor", colour);
    if (windowManager() != nullptr && gear() != nullptr) {
        if (auto* routing = qobject_cast<sw::application::KestroOverview*>(windowManager()->overview()))
            routing->updateGearColor(gear(), colour);
    }
}

void PlayerWindow::changeComponentValue(const QString& name, const QVariant& value)
{
    invokeQml(content(), "changeComponentValue", name, value);
}

void PlayerWindow::invokeContentMethod(const QString& method, const QVariant& value)
{
    GearWindow::invokeContentMethod(method, value);
}

void PlayerWindow::setButtonState(const QString& id, const QVariant& value)
{
    GearWindow::setButtonState(id, value);
}

void PlayerWindow::bringToFrontAndToggleMaximized()
{
    if (windowManager() != nullptr)
        windowManager()->bringToFront(this);
    toggleMaximized();
}

// Ends in a method of the QML content, not of the gear; callGear is the one that reaches the gear.
void PlayerWindow::callGearFunction(const QString& function, const QVariant& value)
{
    invokeContentMethod(function, value);
}

// The pitch is remembered because the timeline's tempo is worked out from pitch and track tempo
// together, and either may change alone.
void PlayerWindow::setPitch(double value)
{
    pitch_ = value;
    changeComponentValue(QStringLiteral("pitch"), value);
    showTempoOnTimeline();
}

void PlayerWindow::showTempoOnTimeline()
{
    // The view's tempo overlay reads as the deck's header does: the tempo the deck plays at, and its pitch.
    if (Timeline* view = timeline()) {
        view->setPitch(pitch_);
        // pitch_ is a percentage: a track at 120 with pitch 5 shows 120 * 1.05 = 126, and with
        // pitch -50 it shows 60. trackTempo_ is left unpitched, so repeated pitch changes do not
        // add up.
        view->setTempo(trackTempo_ * (1.0 + pitch_ / 100.0));
    }
}

void PlayerWindow::setPitchRange(int value)
{
    // A range that isPitchRange rejects is dropped without a word, and the content keeps the one
    // it had.
    if (deck_actions::isPitchRange(value))
        changeComponentValue(QStringLiteral("pitchRange"), value);
}

void PlayerWindow::setLoopLength(const QString& length)
{
    // The content works with a position in the list of loop lengths. A negative index means the
    // text is not in that list, and nothing changes.
    const int index = deck_actions::loopLengthIndex(length);
    if (index >= 0 && content() != nullptr)
        changeComponentValue(QStringLiteral("loopLengthIndex"), index);
}

// The content gets the track's own tempo, while the timeline gets it with the pitch applied.
void PlayerWindow::setTempo(double value)
{
    trackTempo_ = value;
    changeComponentValue(QStringLiteral("tempo"), value);
    showTempoOnTimeline();
}

void PlayerWindow::setMidiLearnButtonState(const QString& button, const QVariant& state)
{
    invokeQml(content(), "setMidiLearnButtonState", button, state);
}

void PlayerWindow::setEditMode(bool enabled)
{
    if (Timeline* view = timeline())
        view->setEditMode(enabled);
}

void PlayerWindow::setSnapToGrid(bool snapToGrid)
{
    if (Timeline* view = timeline())
        view->setSnapToGrid(snapToGrid);
}

bool PlayerWindow::getEditMode() const
{
    const Timeline* view = timeline();
    return view != nullptr && view->isEditMode();
}

void PlayerWindow::modifierKeyPressed(int key)
{
    if (Timeline* view = timeline())
        view->keyPress(key);
}

void PlayerWindow::modifierKeyReleased(int key)
{
    if (Timeline* view = timeline())
        view->keyRelease(key);
}

// The title lives only in the content's playerTitle property, which title() reads back, so there
// is no second copy to keep in step.
void PlayerWindow::onTimelineTitleChanged(const QString& title)
{
    setContentProperty(QStringLiteral("playerTitle"), title);
}

void PlayerWindow::callUtilityWindowFunction(const QString& windowId, const QString& method, const QVariant& value)
{
    if (windowManager() == nullptr)
        return;
    UtilityWindow* window = windowManager()->utilityWindow(this, windowId);
    // The bytes from toUtf8() are a temporary that lasts until the whole call ends. Keeping
    // constData() in a variable beforehand would leave it dangling.
    if (window != nullptr && window->content() != nullptr)
        invokeQml(window->content(), method.toUtf8().constData(), value);
}

void PlayerWindow::onLoopingChange(bool looping, qint64 loopStart, qint64 loopStop)
{
    if (Timeline* view = timeline())
        view->setLooping(looping, loopStart, loopStop);
}

QString PlayerWindow::title() const
{
    return content() != nullptr ? contentProperty(QStringLiteral("playerTitle")).toString() : QString();
}

void PlayerWindow::setTitle(const QString& title)
{
    if (content() != nullptr)
        setContentProperty(QStringLiteral("playerTitle"), title);
}

void PlayerWindow::setSmoothing(double smoothing)
{
    invokeQml(content(), "setSmoothing", smoothing);
}

void PlayerWindow::unloadCollection()
{
    // -1 stands for no collection. The indicator is switched off along with it so that the two
    // agree.
    collectionId_ = -1;
    setContentProperty(QStringLiteral("collectionIndicatorVisible"), false);
}

// ---- play position ----------------------------------------------------------------------------------------------

void PlayerWindow::onTimelinePositionChange(int64_t position, bool /*jumped*/)
{
    // The view follows every position reported; only the elapsed text below is limited in rate.
    if (Timeline* view = timeline())
        view->setPlayPosition(position);
    const int64_t now = clock_();
    // elapsedEmitted_ lets the first position through whatever the clock reads. After that the gap
    // must be longer than the interval: a position exactly one interval after the last emit is
    // still held back, one millisecond later it goes out.
    if (elapsedEmitted_ && now - lastElapsedEmit_ <= kElapsedIntervalMilliseconds)
        return;
    elapsedEmitted_ = true;
    lastElapsedEmit_ = now;
    emit updateElapsed(position);
}

void PlayerWindow::onUpdateElapsed(qint64 elapsed)
{
    invokeQml(content(), "setElapsedTime", deck_actions::elapsedText(elapsed));
}

// ---- the timeline view's calls ----------------------------------------------------------------------------------

void PlayerWindow::setDragOverClips(bool over)
{
    if (overview_ != nullptr)
        overview_->setProperty("showAddHint", over);
}

void PlayerWindow::showContextMenu(int first, bool open, int x, int y)
{
    // Only an opening request with first equal to 0 is served, and only when the popup was built.
    if (first != 0 || !open || windowManager() == nullptr || timelinePopup_ == nullptr)
        return;
    windowManager()->hideContextMenus();
    const QPointF scenePoint = mapToScene(QPointF(x, y + kPopupOffset));
    // The anchor is a one by one rectangle written as text, with fractions cut off: a scene point
    // of 140.7, 260.2 becomes "140,260,1x1".
    timelinePopup_->setProperty(
        "anchor",
        QStringLiteral("%1,%2,1x1").arg(static_cast<int>(scenePoint.x())).arg(static_cast<int>(scenePoint.y())));
    auto* menu = new ContextMenu();
    menu->setAnchorItem(this);
    menu->setContent(timelinePopup_);
    menu->setPlacementMode(3);
    // A menu the window manager turns down is still owned here and has to be deleted; one it
    // accepts is not touched again.
    if (!windowManager()->showContextMenu(menu))
        delete menu;
}

// Only query 0 has an answer, namely whether a popup is open. Any other number gives false.
bool PlayerWindow::windowQuery(int query)
{
    return query == 0 && windowManager() != nullptr && windowManager()->isPopupOpen(QString());
}

QObject* PlayerWindow::openEffectPanel(const QString& id)
{
    return createUtilityWindow(id);
}

void PlayerWindow::releaseEffectPanel(QObject* panel)
{
    // Closed as its own close button closes it: off the workspace, and deleted once control is back in the event loop
    // (taking it off alone left it to live on, hidden, until the deck's window went).
    auto* window = qobject_cast<KavelWindow*>(panel);
    if (window == nullptr)
        return;
    // The id is copied before the window is closed, so the removal below does not have to read it
    // from the window again.
    const QString id = window->objectId();
    if (windowManager() != nullptr)
        windowManager()->closeUtilityWindow(this, id);
    removeChildWindowById(id);
}

// ---- actions ----------------------------------------------------------------------------------------------------

void PlayerWindow::handleAction(const QString& id, const QVariant& value)
{
    deck_actions::dispatch(*this, id, value);
}

bool PlayerWindow::hasDeckGear() const
{
    return playerGear() != nullptr;
}

void PlayerWindow::callGear(const char* slot, const QVariant& argument)
{
    PlayerGear* deck = playerGear();
    if (deck == nullptr)
        return;
    // Wrapped in a QByteArray so that == compares the text; two char pointers would be compared by
    // address.
    const QByteArray name(slot);
    // The wheel settings are the gear base's own functions.
    if (name == "applyWheelMode") {
        deck->applyWheelMode(argument.toString());
    } else if (name == "applyLoopWheelMode") {
        deck->applyLoopWheelMode(argument.toString());
    } else if (name == "applyWheelSetting") {
        int resolution = argument.toInt();
        deck->applyWheelSetting(resolution);
    } else if (!argument.isValid()) {
        // A direct call runs the slot before callGear returns, so a caller can read the gear's new
        // state straight away.
        QMetaObject::invokeMethod(deck, slot, Qt::DirectConnection);
    } else if (argument.typeId() == QMetaType::Bool) {
        QMetaObject::invokeMethod(deck, slot, Qt::DirectConnection, Q_ARG(bool, argument.toBool()));
    } else if (argument.typeId() == QMetaType::Double) {
        QMetaObject::invokeMethod(deck, slot, Qt::DirectConnection, Q_ARG(double, argument.toDouble()));
    } else {
        QMetaObject::invokeMethod(deck, slot, Qt::DirectConnection, Q_ARG(QString, argument.toString()));
    }
}

int PlayerWindow::saveTimelineAs(const QString& name)
{
    PlayerGear* deck = playerGear();
    // -1 when no gear is bound, the same number collectionId_ uses for no collection.
    return deck != nullptr ? deck->saveTimelineAs(name) : -1;
}

void PlayerWindow::saveTimeline(int collectionId)
{
    if (PlayerGear* deck = playerGear())
        deck->saveTimeline(collectionId);
}

// Each case tests the part it needs, the view or the strip, so an operation without its target
// does nothing. Only ToggleAutomationLane uses the second value.
void PlayerWindow::callTimeline(TimelineOp op, const QVariant& first, const QVariant& second)
{
    Timeline* view = timeline();
    switch (op) {
    case TimelineOp::ToggleEditMode:
        if (view != nullptr)
            view->setEditMode(!view->isEditMode());
        break;
    case TimelineOp::ToggleCaption:
        if (view != nullptr)
            view->setShowCaption(!view->showCaptionEnabled());
        break;
    // The number goes to the view as it comes, with no pitch applied and trackTempo_ unchanged.
    // The next setPitch or setTempo writes over it.
    case TimelineOp::SetTempo:
        if (view != nullptr)
            view->setTempo(first.toDouble());
        break;
    case TimelineOp::SetPitch:
        if (view != nullptr)
            view->setPitch(first.toDouble());
        break;
    case TimelineOp::SetWaveformMode:
        if (view != nullptr)
            view->setWaveformMode(first.toInt());
        break;
    case TimelineOp::SetWaveformSaturation:
        if (view != nullptr)
            view->setWaveformSaturation(first.toFloat());
        break;
    case TimelineOp::SetOverviewWaveformMode:
        if (overview_ != nullptr)
            overview_->setProperty("waveformMode", first.toInt());
        break;
    case TimelineOp::SetOverviewWaveformSaturation:
        if (overview_ != nullptr)
            overview_->setProperty("waveformSaturation", first.toFloat());
        break;
    case TimelineOp::ContextMenuCommand:
        if (view != nullptr)
            view->contextMenuCommand(0, first.toInt());
        break;
    case TimelineOp::ToggleAutomationLane:
        if (view != nullptr)
            view->toggleAutomationLane(first.toString(), second.toString());
        break;
    case TimelineOp::ToggleEffect:
        if (view != nullptr)
            view->toggleEffectByAction(first.toString());
        break;
    case TimelineOp::CloseEffectsPanel:
        if (view != nullptr)
            view->closeEffectsPanelById(first.toString());
        break;
    }
}

// The qualified call goes straight to the base class. An unqualified handleAction would come back
// through dispatch.
void PlayerWindow::baseAction(const QString& id, const QVariant& value)
{
    GearWindow::handleAction(id, value);
}

void PlayerWindow::hideMenus()
{
    if (windowManager() != nullptr)
        windowManager()->hideContextMenus();
}

// An empty result covers both a missing dialog function and a dialog the user cancelled, so
// callers need only one test.
QString PlayerWindow::askExportPath()
{
    return exportDialog_ ? exportDialog_() : QString();
}

QString PlayerWindow::askExportPathWithDialog()
{
    return QFileDialog::getSaveFileName(
        nullptr, QStringLiteral("Export Timeline As"), QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
        QStringLiteral("MP3 (*.mp3);;AAC (*.aac);;OGG (*.ogg);;WMA (*.wma);;WAV (*.wav);;"
                       "Raw 2 chan, 44.1khz, float(*.raw)"));
}

// Opens the options window, then fills it from the gear, the view and the strip. A setter the page
// does not have is skipped by invokeQml.
void PlayerWindow::openDeckOptions()
{
    UtilityWindow* window = createUtilityWindow(QStringLiteral("ACTION_DECK_OPTIONS"));
    PlayerGear* deck = playerGear();
    if (window == nullptr || window->content() == nullptr || deck == nullptr)
        return;
    QObject* options = window->content();
    const PlayerGear::ScratchSettings scratch = deck->scratchSettings();
    const Timeline* view = timeline();
    // The fallbacks without a view, filled and 0.7, match the defaults in loadSettings. The
    // const_cast is there because the Ref accessors are not const; the values are only read.
    const int timelineMode = view != nullptr ? *const_cast<Timeline*>(view)->waveformModeRef()
                                             : sw::application::Timeline::kWaveformModeFilled;
    const float saturation = view != nullptr ? *const_cast<Timeline*>(view)->waveformSaturationRef() : 0.7F;
    invokeQml(options, "setScratchSensitivity", scratch.sensitivity);
    invokeQml(options, "setScratchSpin", scratch.plateMass);
    invokeQml(options, "setScratchStartTime", scratch.startTime);
    invokeQml(options, "setPitchBendSensitivity", scratch.bendSensitivity);
    invokeQml(options, "setLoopRollOn", deck->isLoopRollOn());
    invokeQml(options, "setJogMode", deck->getJogMode() ? 1 : 0);
    // The page takes its modes as the words from wordFromMode, not as the names that are written
    // to the settings.
    invokeQml(options, "setOverviewWaveformMode", deck_actions::wordFromMode(overviewWaveformMode()));
    invokeQml(options, "setTimelineWaveformMode", deck_actions::wordFromMode(timelineMode));
    invokeQml(options, "setWaveformSaturation", saturation);
}

void PlayerWindow::setCollectionIndicatorVisible(bool visible)
{
    setContentProperty(QStringLiteral("collectionIndicatorVisible"), visible);
}

// ---- drag and drop ----------------------------------------------------------------------------------------------

workspace::Cliploader* PlayerWindow::cliploader() const
{
    return windowManager() != nullptr ? windowManager()->cliploader() : nullptr;
}

// Keeps the files whose extension the decoders support, in their given order and with any
// duplicates.
QList<QUrl> PlayerWindow::loadableUrls(const QList<QUrl>& urls)
{
    std::vector<String> extensions;
    engine::decoder::supportedAudioExtensions(extensions);
    QList<QUrl> kept;
    for (const QUrl& url : urls) {
        // The suffix is what follows the last dot, in lower case: "Mix.Final.MP3" gives "mp3". The
        // decoder's list is compared as it stands, so its entries must be lower case and without a
        // dot. A URL that is not a local file gives an empty suffix.
        const QString suffix = QFileInfo(QDir::toNativeSeparators(url.toLocalFile())).suffix().toLower();
        const bool supported = std::any_of(extensions.begin(), extensions.end(), [&suffix](const String& known) {
            return suffix == QString::fromUtf8(known.c_str());
        });
        if (supported)
            kept.append(url);
    }
    return kept;
}

// Writes the point in the view's coordinates even when it returns false, as callers use it for
// leaves too. Without a view, mapped is left as the caller made it.
bool PlayerWindow::mapDrag(const QPointF& position, QPointF& mapped) const
{
    Timeline* view = timeline();
    if (view == nullptr)
        return false;
    mapped = view->mapFromItem(this, position);
    // The overview strip above the view counts as part of the drop area, with 2 pixels more. With
    // a strip 40 high, y may go from -42 down to the view's height; without one, it starts at -2.
    const double strip = overview_ != nullptr ? overview_->height() + 2.0 : 2.0;
    return mapped.x() >= 0.0 && mapped.x() <= view->width() && mapped.y() <= view->height() && mapped.y() >= -strip;
}

void PlayerWindow::enterDrag(QDropEvent* event, const QPointF& mapped)
{
    // Set before the data is looked at, so that a later leave is sent for this enter whatever the
    // drag carries.
    dragInTimelineArea_ = true;
    const QMimeData* data = event->mimeData();
    if (data == nullptr)
        return;
    const int x = static_cast<int>(mapped.x());
    const int y = static_cast<int>(mapped.y());
    if (data->hasUrls() && !data->urls().isEmpty()) {
        event->acceptProposedAction();
        // The drag is accepted before its files are filtered, so the loader can be given an empty
        // list.
        if (workspace::Cliploader* loader = cliploader())
            loader->enqueueDragEnter(timeline(), loadableUrls(data->urls()), x, y);
    }
    // A collection of the library: its rows are read here, its clips made on the loader's worker.
    Timeline* view = timeline();
    PlayerGear* deck = playerGear();
    const TrackCollection* collection =
        deck_drops::draggedCollection(deck != nullptr ? deck->library() : nullptr, data);
    if (collection != nullptr && view != nullptr) {
        event->acceptProposedAction();
        view->interceptDragEnter(collection->id(), x, y);
        if (workspace::Cliploader* loader = cliploader())
            loader->enqueueDragEnterCollection(view, x, y);
    }
}

void PlayerWindow::leaveDrag(const QPointF& mapped)
{
    // A leave is queued only if an enter came before it, which keeps the loader's calls in pairs.
    // Both flags are then cleared, and a caller still over the window must set dragInWindow_
    // again.
    if (dragInTimelineArea_) {
        if (workspace::Cliploader* loader = cliploader())
            loader->enqueueDragLeave(timeline(), static_cast<int>(mapped.x()), static_cast<int>(mapped.y()));
    }
    dragInWindow_ = false;
    dragInTimelineArea_ = false;
}

// Two flags carry the drag's state: dragInWindow_ while it is over the window and
// dragInTimelineArea_ once enterDrag has run. Both are set afresh here, so nothing is left over
// from an earlier drag.
void PlayerWindow::dragEnterEvent(QDragEnterEvent* event)
{
    GearWindow::dragEnterEvent(event);
    QPointF mapped;
    const bool inside = mapDrag(event->position(), mapped);
    // Kept because a leave event has no position of its own; dragLeaveEvent passes this last point
    // on.
    lastDragPoint_ = mapped;
    dragInWindow_ = true;
    dragInTimelineArea_ = false;
    if (inside)
        enterDrag(event, mapped);
}

void PlayerWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // Accepted outside the timeline area as well, so that moves keep coming and the pointer can
    // still enter the area later.
    event->accept();
    QPointF mapped;
    const bool inside = mapDrag(event->position(), mapped);
    lastDragPoint_ = mapped;
    if (inside) {
        // Covers a drag that came into the window outside the area: its enter is sent now, ahead
        // of the first move.
        if (dragInWindow_ && !dragInTimelineArea_)
            enterDrag(event, mapped);
        event->acceptProposedAction();
        if (workspace::Cliploader* loader = cliploader())
            loader->enqueueDragMove(timeline(), static_cast<int>(mapped.x()), static_cast<int>(mapped.y()));
    } else if (dragInWindow_ && dragInTimelineArea_) {
        // Out of the timeline area but still over the window: one leave; the next move inside enters again.
        leaveDrag(mapped);
        // leaveDrag has just cleared this flag. Left false, it would block the enter on the next
        // move inside.
        dragInWindow_ = true;
    }
}

void PlayerWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    GearWindow::dragLeaveEvent(event);
    leaveDrag(lastDragPoint_);
}

void PlayerWindow::dropEvent(QDropEvent* event)
{
    QPointF mapped;
    const bool inside = mapDrag(event->position(), mapped);
    lastDragPoint_ = mapped;
    // A drop outside the area ends the drag as a leave, and nothing is loaded.
    if (!inside) {
        leaveDrag(mapped);
        return;
    }
    if (!dragInWindow_)
        return;
    // A drop can come without a move inside the area first. The enter is then queued here, so the
    // loader meets it before the drop.
    if (!dragInTimelineArea_)
        enterDrag(event, mapped);
    if (event->mimeData() == nullptr)
        return;
    // Dropped files the library lacks join it (their tags are read in the background); a dropped collection is
    // remembered for the next save.
    if (event->mimeData()->hasUrls()) {
        PlayerGear* deck = playerGear();
        deck_drops::addDroppedFiles(deck != nullptr ? deck->library() : nullptr, event->mimeData()->urls(), this);
    }
    deck_drops::applyCollectionDrop(*this, event->mimeData());
    event->acceptProposedAction();
    // Queued after any enter and moves of the same drag, with the drop point in the view's
    // coordinates.
    if (workspace::Cliploader* loader = cliploader())
        loader->enqueueDrop(timeline(), static_cast<int>(mapped.x()), static_cast<int>(mapped.y()));
}
