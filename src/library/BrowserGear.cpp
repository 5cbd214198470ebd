/*
 * Runs the browser window's track preview, turns controller actions into moves and loads, and
 * passes the window's library requests on to the library. A preview goes from loadClip through
 * routePreview, which finds a headphone output, to play; from then on a timer calls followPreview
 * to report the position, redraw the waveform and rewind at the end. Controller actions enter at
 * handleAction, which touches neither window nor preview itself but queues the work for this
 * object's thread. MIDI learning runs from a learn button through GearOptions and back to
 * onLearningStatus. The window may be absent, so calls to it are guarded.
 */
#include "library/BrowserGear.h"

#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/MidiLearnState.h"
#include "controllers/mapping/WheelMode.h"
#include "engine/ConnectionManager.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/PositionEngine.h"
#include "engine/timeline/PositionWrapper.h"
#include "engine/timeline/TimelineItem.h"
#include "library/BrowserTreeItemModel.h"
#include "library/BrowserWindowIf.h"
#include "library/Library.h"
#include "library/LibraryTableBrowser.h"
#include "library/PreviewEngine.h"
#include "library/TrackColumns.h"
#include "os/file/Settings.h"
#include "workspace/GearFactory.h"
#include "workspace/GearOptions.h"
#include "workspace/GearWindow.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QQmlContext>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

using os::mapping::Actions;

namespace
{

QString toQString(const String& text)
{
    return QString::fromUtf8(text.c_str());
}

String toString(const QString& text)
{
    return String(text.toUtf8().constData());
}

double clampUnit(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// Relies on the sixteen load actions having consecutive values in the enum; isAdd relies on the
// same for the add actions.
bool isLoad(int action)
{
    return action >= Actions::ACTION_LOAD_TO_DECK_0 && action <= Actions::ACTION_LOAD_TO_DECK_15;
}

// |steps| without overflow (INT_MIN has no int magnitude); moveSelection bounds it further.
int magnitude(int steps)
{
    return steps == INT_MIN ? INT_MAX : std::abs(steps);
}

bool isAdd(int action)
{
    return action >= Actions::ACTION_ADD_TO_DECK_0 && action <= Actions::ACTION_ADD_TO_DECK_15;
}

} // namespace

BrowserGear::BrowserGear(int typeIndex, GearFactory* factory, QQmlContext* rootContext, QObject* parent)
    : BrowserGear(typeIndex, factory, rootContext, parent, Services{})
{}

// preview_ is built from services_, so the class has to declare services_ first: members are
// initialised in the order of their declaration, not in the order of this list.
BrowserGear::BrowserGear(int typeIndex, GearFactory* factory, QQmlContext* rootContext, QObject* parent,
                         Services services)
    : Gear(typeIndex, factory, parent)
    , services_(std::move(services))
    , rootContext_(rootContext)
    , preview_(std::make_unique<PreviewEngine>(services_.connections, services_.cache))
{
    // Both pointers lead into preview_ and are valid only as long as it lives; the destructor
    // clears them before it frees preview_.
    previewTimeline_ = &preview_->timeline();
    volumeEffect_ = &preview_->volumeEffect();
    // The preview volume is a real number, half way up until it is changed (as the preview player shows it).
    volumeParameter_ = volumeEffect_->getParameter(String("Volume"));
    // The gear keeps this parameter as its own copy of the volume. Later changes edit the copy and
    // send it to the effect again, and previewVolume reads the copy, not the effect.
    volumeParameter_.nameM = String("Volume");
    volumeParameter_.hasIntM = false;
    volumeParameter_.hasDoubleM = true;
    volumeParameter_.doubleValueM = 0.5;
    volumeEffect_->setParameter(volumeParameter_);
    follower_ = new QTimer(this);
    follower_->setInterval(kFollowMilliseconds);
    connect(follower_, &QTimer::timeout, this, &BrowserGear::followPreview);
    // Queued, so a report is handled in a later turn of the event loop, when the clip may have
    // changed or a seek may have come in between; updatePreviewPosition allows for both.
    connect(this, &BrowserGear::previewPositionChanged, this, &BrowserGear::updatePreviewPosition,
            Qt::QueuedConnection);
    // The signal is emitted inside handleAction, on whichever thread calls it; the queued
    // connection moves the slot to this object's thread.
    connect(this, &BrowserGear::queuedActionChanged, this, &BrowserGear::queuedAction, Qt::QueuedConnection);
}

BrowserGear::~BrowserGear()
{
    // The options are detached before they are deleted, so that options() does not hand out a
    // dying object while the destructor runs.
    GearOptions* options = this->options();
    setOptions(nullptr);
    delete options;
    // The preview goes with the gear: silent, off its output, its clip released.
    follower_->stop();
    // stop, seek, followPreview and setPreviewVolume test these pointers for null, so they are
    // cleared before the object they point into goes.
    previewTimeline_ = nullptr;
    previewClip_ = nullptr;
    volumeEffect_ = nullptr;
    preview_.reset();
}

void BrowserGear::initialize()
{
    auto* options = new GearOptions(this, this, this, settingsGroupName(), nullptr, kSection, typeIndex(), uuid(),
                                    nullptr, nullptr, services_.makeDeviceListModel);
    setOptions(options);
    options->loadControllerSelection();
    // Routing once at the start lets the window show why the preview cannot sound before the user
    // presses play.
    showUnavailable(routePreview());
}

BrowserWindowIf* BrowserGear::windowFace() const
{
    // A face that was set explicitly wins over the gear's own window. The result is null when
    // there is no window or when it does not implement BrowserWindowIf.
    if (windowFace_ != nullptr)
        return windowFace_;
    return dynamic_cast<BrowserWindowIf*>(window());
}

Library* BrowserGear::library() const
{
    if (services_.library != nullptr)
        return services_.library;
    // Without an injected library it is looked up as the QML context property "library"; the cast
    // gives null when that property is unset or holds another type.
    return rootContext_ != nullptr
               ? qobject_cast<Library*>(rootContext_->contextProperty(QStringLiteral("library")).value<QObject*>())
               : nullptr;
}

void BrowserGear::onGuiThread(std::function<void()> work)
{
    // The work is queued even when the caller is already on this object's thread, so it has not
    // run when this returns. Qt drops calls still pending when the object is destroyed, so lambdas
    // that capture `this` do not outlive it.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// ---- preview ------------------------------------------------------------------------------------------------------

QImage BrowserGear::coverImage() const
{
    // The copy shares its pixels with coverImage_, so the lock is held just for a moment, not for
    // the copying of a whole picture.
    std::lock_guard<std::mutex> guard(coverLock_);
    return coverImage_;
}

void BrowserGear::setCoverImage(const QImage& image)
{
    std::lock_guard<std::mutex> guard(coverLock_);
    coverImage_ = image;
}

double BrowserGear::previewVolume() const
{
    return volumeParameter_.storedValue();
}

void BrowserGear::showValue(const QString& name, const QVariant& value)
{
    // Without a window the value is dropped, not stored for later.
    if (BrowserWindowIf* face = windowFace())
        face->setContentValue(name, value);
}

void BrowserGear::showUnavailable(const QString& reason)
{
    // An empty reason means that the preview has an output. play() reads the stored text to decide
    // whether it may start.
    unavailable_ = reason;
    showValue(QStringLiteral("previewUnavailable"), reason);
}

Gear* BrowserGear::findMixer() const
{
    // An injected finder has the last word: when it returns null, the factory is not asked.
    if (services_.findMixer)
        return services_.findMixer();
    return factory() != nullptr ? factory()->gearOfType(GEARTYPE_MIXER, 0) : nullptr;
}

QString BrowserGear::routePreview()
{
    // The layout's mixer: its cue bus, so that the preview joins what is cued on the headphones.
    if (Gear* mixer = findMixer()) {
        // A mixer without a cue input is treated like no mixer, and the search goes on to the
        // sound devices.
        if (engine::DataReadAbs* cue = mixer->headphoneCueInput()) {
            if (preview_->routeTo(cue))
                return {};
            // A mixer that has a cue input but cannot be connected ends the search with a message:
            // the preview does not fall back to a sound device while a mixer is in use.
            preview_->routeTo(nullptr);
            return QStringLiteral("The preview could not be connected to the mixer's headphones.");
        }
    }
    // No mixer: the headphone channels of the default sound device.
    ConnectionManager* connections =
        services_.connections != nullptr ? services_.connections : ConnectionManager::instance();
    // `chosen` will point into this vector, so the list must stay unchanged until the routing is
    // done.
    std::vector<ConnectionItem> devices;
    connections->listDevices(devices);
    if (devices.empty()) {
        preview_->routeTo(nullptr);
        return QStringLiteral("No sound output: the preview plays in the headphones, and there is neither a mixer "
                              "nor a sound device.");
    }
    os::file::Settings settings;
    settings.beginGroup(QStringLiteral("appconfiguration"));
    const ConnectionItem* chosen = nullptr;
    // The preferred devices are stored under numbered keys, read from 0 up to the first gap. The
    // first one that is present now wins: with "A" under 0 and "B" under 1, and just B connected,
    // B is chosen.
    for (int i = 0; chosen == nullptr && settings.contains(QStringLiteral("default_audio_%1").arg(i)); ++i) {
        const QString name = settings.value(QStringLiteral("default_audio_%1").arg(i)).toString();
        for (const ConnectionItem& device : devices)
            if (QString::fromUtf8(device.name.c_str()) == name) {
                chosen = &device;
                break;
            }
    }
    // None of the preferred devices is present, or none is stored, so the first device listed has
    // to do.
    if (chosen == nullptr)
        chosen = &devices.front();
    // The channels count from 0, so the defaults 2 and 3 are the third and fourth channel. On a
    // device with two channels the larger one, 3, is not below 2, and the message names channels 3
    // and 4; a device with four channels passes.
    const int left = settings.value(QStringLiteral("default_audio_headphones_left_channel"), 2).toInt();
    const int right = settings.value(QStringLiteral("default_audio_headphones_right_channel"), 2 + 1).toInt();
    const QString deviceName = QString::fromUtf8(chosen->name.c_str());
    if (left < 0 || right < 0 || std::max(left, right) >= chosen->inputChannels) {
        preview_->routeTo(nullptr);
        return QStringLiteral("No headphones: there is no mixer, and %1 has no channels %2 and %3 for them.")
            .arg(deviceName)
            .arg(left + 1)
            .arg(right + 1);
    }
    if (!preview_->routeTo(chosen->node, left, right))
        return QStringLiteral("The preview could not be connected to the headphones of %1.").arg(deviceName);
    // An empty text is the success result; callers hand it to showUnavailable, which also clears
    // an older message in the window.
    return {};
}

QString BrowserGear::selectedTrackPath() const
{
    BrowserWindowIf* face = windowFace();
    sw::application::LibraryTableBrowser* table = face != nullptr ? face->trackTable() : nullptr;
    QItemSelectionModel* selection = table != nullptr ? table->selectionModel() : nullptr;
    if (selection == nullptr)
        return {};
    // A selected row contributes one index per column, so the path column is picked out. With
    // several rows selected, the first path in the selection's order is taken.
    for (const QModelIndex& index : selection->selectedIndexes())
        if (index.column() == TRACKCOLUMN_PATH)
            return index.data(Qt::DisplayRole).toString();
    return {};
}

void BrowserGear::loadClip(QString filenameP)
{
    const QString error = preview_->load(filenameP);
    // Read again after a failed load too, so that previewClip_ agrees with what preview_ holds now
    // and does not point to the clip before it.
    previewClip_ = preview_->clip();
    previewPosition_ = 0.0;
    // No real position is -1, so the next followPreview reports the position even when the new
    // clip stands at 0.
    reportedPosition_ = -1;
    showValue(QStringLiteral("previewPosition"), 0.0);
    // Sent on success as well: the empty text removes the message of an earlier failed load.
    showValue(QStringLiteral("previewMessage"), error);
    if (!error.isEmpty()) {
        qWarning().noquote() << "preview:" << error;
        stop();
        follower_->stop();
        showValue(QStringLiteral("previewTitle"), QString());
        refreshWaveform();
        return;
    }
    showValue(QStringLiteral("previewTitle"), QString::fromUtf8(previewClip_->displayTitle().c_str()));
    // Loading does not start playback, but it already finds the output, so that the window can
    // show a problem at once.
    showUnavailable(routePreview());
    refreshWaveform();
    // The timer is needed before play as well, because followPreview also redraws the waveform
    // while the track is being decoded.
    follower_->start();
}

void BrowserGear::play()
{
    // A clip that is already loaded is kept whatever row is selected. The change to the selected
    // row is made by the controller's play action, in handleAction.
    if (previewClip_ == nullptr) {
        const QString path = selectedTrackPath();
        if (!path.isEmpty())
            loadClip(path);
    }
    // Without a track, or without an output to sound on, nothing plays and the window is not told otherwise.
    if (previewClip_ == nullptr || previewTimeline_ == nullptr)
        return;
    // The output is looked up again at each play, since the mixer or the sound devices may have
    // changed since the clip was loaded.
    showUnavailable(routePreview());
    if (!unavailable_.isEmpty())
        return;
    // As in seek, the reader is placed before the engine moves, here at the position from which
    // playback starts.
    preview_->placeReader(static_cast<int64_t>(previewTimeline_->engine().position(false)));
    previewTimeline_->engine().start();
    follower_->start();
    showValue(QStringLiteral("previewPlaybackOn"), true);
}

void BrowserGear::stop()
{
    if (previewTimeline_ != nullptr)
        previewTimeline_->engine().stop();
    // The follower timer is left running here, so a position changed while stopped still reaches
    // the window. A failed load stops the timer itself.
    showValue(QStringLiteral("previewPlaybackOn"), false);
}

void BrowserGear::seek(double relativePosition)
{
    // NaN would pass through the clamp, as its comparisons are all false, and converting it to an
    // integer below would be undefined; it counts as the start. The fraction is stored at once,
    // before the engine has jumped, so that changePosition can build on it.
    previewPosition_ = clampUnit(std::isnan(relativePosition) ? 0.0 : relativePosition);
    if (previewClip_ != nullptr && previewTimeline_ != nullptr) {
        // The fraction becomes a position in the clip: 0.25 of a length of 1000000 gives 250000.
        const auto target =
            static_cast<int64_t>(static_cast<double>(previewClip_->sourceLength()) * previewPosition_);
        // The reader goes first, so that the jump finds its audio decoding.
        preview_->placeReader(target);
        // The engine takes up the jump later. Until then pendingJumps() is not 0, which
        // updatePreviewPosition uses to leave the new previewPosition_ alone.
        previewTimeline_->engine().publishValue(target);
    }
}

void BrowserGear::followPreview()
{
    if (previewClip_ == nullptr || previewTimeline_ == nullptr)
        return;
    const int64_t position = preview_->follow();
    const int64_t length = preview_->length();
    // The test for playing keeps a stopped preview that was moved to the end from being rewound at
    // the next tick. A length of 0 does not count as reached.
    if (length > 0 && position >= length && previewTimeline_->engine().isPlaying()) {
        // The end of the track: the preview stops and goes back to the start.
        stop();
        seek(0.0);
        showValue(QStringLiteral("previewPosition"), 0.0);
    } else if (position != reportedPosition_) {
        // Only a changed position is reported, so a resting preview does not queue an event at
        // each tick.
        reportedPosition_ = position;
        emit previewPositionChanged(position);
    }
    // The analysis draws the waveform while the track is decoded: redrawn at most twice a second.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The time is tested first on purpose: asking for the change also takes it, and a change taken
    // before a redraw is due would be lost.
    if (now - waveformDrawnAt_ >= 500 && preview_->takeWaveformChange())
        refreshWaveform();
}

void BrowserGear::refreshWaveform()
{
    // Direct calls, as from loadClip, also restart the half second. The pending change is taken
    // before the image is drawn, so one that arrives during the drawing stays marked for the next
    // tick.
    waveformDrawnAt_ = QDateTime::currentMSecsSinceEpoch();
    (void)preview_->takeWaveformChange();
    setCoverImage(preview_->waveformImage(kWaveformWidth, kWaveformHeight, QColor(0x9a, 0xa3, 0xad)));
    // The counter makes each value sent to the window differ from the last one. With type index 0
    // the third drawing is "0/3" and the fourth "0/4"; an unchanged text would give the window no
    // sign that the image is new.
    ++waveformRevision_;
    showValue(QStringLiteral("previewWaveform"),
              previewClip_ != nullptr ? QStringLiteral("%1/%2").arg(typeIndex()).arg(waveformRevision_) : QString());
}

void BrowserGear::setPreviewVolume(double volume)
{
    // The volume is taken as it comes, without a clamp, and the window is not told; changeVolume
    // does both around this call.
    qDebug().noquote() << "set preview volume" << volume;
    volumeParameter_.doubleValueM = volume;
    volumeParameter_.hasDoubleM = true;
    if (volumeEffect_ != nullptr)
        volumeEffect_->setParameter(volumeParameter_);
}

void BrowserGear::changeVolume(double delta)
{
    // The sum is held between 0 and 1, so turning on past an end has no stored surplus: from 0.95,
    // a step of 0.1 gives 1.0, and the same step back gives 0.9.
    setPreviewVolume(clampUnit(previewVolume() + delta));
    showValue(QStringLiteral("previewVolume"), previewVolume());
}

void BrowserGear::changePosition(double delta)
{
    // Counts from previewPosition_, which seek updates immediately, so quick steps add up before
    // the engine has jumped: two steps of 0.1 from 0.4 reach 0.6.
    seek(clampUnit(previewPosition_ + delta));
    showValue(QStringLiteral("previewPosition"), previewPosition_);
}

void BrowserGear::updatePreviewPosition(qint64 position)
{
    if (previewClip_ == nullptr)
        return;
    // The length is that of the clip loaded now, and a length of 0 must not become the divisor
    // below.
    const int64_t length = previewClip_->sourceLength();
    if (length <= 0)
        return;
    // The controller's position steps go on from where the preview plays: the engine's position now, unless a jump
    // asked for since has not landed yet (a report queued before a seek must not undo it).
    if (previewTimeline_ != nullptr && previewTimeline_->engine().pendingJumps() == 0)
        previewPosition_ =
            clampUnit(previewTimeline_->engine().position(false) / static_cast<double>(length));
    if (BrowserWindowIf* face = windowFace())
        face->setPreviewPosition(static_cast<double>(position) / static_cast<double>(length));
}

// ---- controller actions -------------------------------------------------------------------------------------------

void BrowserGear::moveSelection(const char* method, int steps, const QVariant& argument)
{
    // The name is copied because the work runs after this method has returned. A negative count
    // becomes 0 below, so the direction has to be in the method's name.
    const QString name = QString::fromLatin1(method);
    // Each step is one call into the window on the GUI thread: a turn moves at most kMaxMovesPerTurn rows.
    steps = std::clamp(steps, 0, kMaxMovesPerTurn);
    // The window is looked up when the work runs, not when it is queued, so one that has closed in
    // between is noticed.
    onGuiThread([this, name, steps, argument] {
        if (BrowserWindowIf* face = windowFace())
            for (int i = 0; i < steps; ++i)
                face->invokeContentMethod(name, argument);
    });
}

void BrowserGear::handleAction(os::mapping::Control control)
{
    // Actions of buttons act on the press alone: the release arrives with isOn() false and ends
    // without effect. Turning controls are told by their relative steps further down.
    const int action = control.action();
    const bool on = control.isOn();
    if (isLoad(action))
        qDebug().noquote() << "load action" << toQString(os::mapping::actionName(action));
    // These actions do not go through onGuiThread but through the queued signal, which ends in
    // queuedAction.
    if (isLoad(action) || isAdd(action) || action == Actions::ACTION_MAXIMIZE) {
        if (on)
            emit queuedActionChanged(static_cast<Actions>(action));
        return;
    }
    const QString empty;
    const QVariant zero(0);
    switch (action) {
    case Actions::ACTION_COLLECTION_INC:
        if (on)
            moveSelection("selectNextCollection", 1, empty);
        return;
    case Actions::ACTION_COLLECTION_DEC:
        if (on)
            moveSelection("selectPreviousCollection", 1, empty);
        return;
    case Actions::ACTION_COLLECTION_EXPAND_COLLAPSE:
        if (on)
            moveSelection("toggleSelectedCollectionExpansion", 1, empty);
        return;
    case Actions::ACTION_TRACK_INC:
        if (on)
            moveSelection("selectNextTrack", 1, zero);
        return;
    case Actions::ACTION_TRACK_DEC:
        if (on)
            moveSelection("selectPreviousTrack", 1, zero);
        return;
    case Actions::ACTION_PREVIEW_PLAY:
        // The controller's preview play chooses the track too: the table's selected row when it is not the one
        // loaded.
        if (on)
            onGuiThread([this] {
                // While the preview plays, the button is a plain stop and the selection is not
                // looked at.
                if (previewTimeline_ != nullptr && previewTimeline_->engine().isPlaying()) {
                    stop();
                    return;
                }
                // A different selected track is loaded and played, the same one goes on from where
                // it stopped, and with nothing selected the loaded clip plays.
                const QString selected = selectedTrackPath();
                if (!selected.isEmpty() && selected != preview_->path()) {
                    loadClip(selected);
                    if (previewClip_ == nullptr)
                        return; // the message says why
                }
                play();
            });
        return;
    default:
        break;
    }
    // The actions below are either buttons that move by one fixed step or wheels that move by as
    // many steps as the control reports; a wheel that reports 0 does nothing.
    const int steps = control.relativeSteps(false);
    switch (action) {
    case Actions::ACTION_PREVIEW_VOL_INC:
    case Actions::ACTION_PREVIEW_VOL_DEC:
        if (on) {
            const double delta = action == Actions::ACTION_PREVIEW_VOL_INC ? kStep : -kStep;
            onGuiThread([this, delta] { changeVolume(delta); });
        }
        return;
    case Actions::ACTION_PREVIEW_POS_INC:
    case Actions::ACTION_PREVIEW_POS_DEC:
        if (on) {
            const double delta = action == Actions::ACTION_PREVIEW_POS_INC ? kStep : -kStep;
            onGuiThread([this, delta] { changePosition(delta); });
        }
        return;
    case Actions::ACTION_TRACK:
        // The sign chooses the method and the size how often it is called: -3 steps call
        // selectPreviousTrack three times, within the limit set in moveSelection.
        if (steps != 0)
            moveSelection(steps > 0 ? "selectNextTrack" : "selectPreviousTrack", magnitude(steps), zero);
        return;
    case Actions::ACTION_COLLECTION:
        if (steps != 0)
            moveSelection(steps > 0 ? "selectNextCollection" : "selectPreviousCollection", magnitude(steps), zero);
        return;
    case Actions::ACTION_PREVIEW_VOLUME:
        // The whole turn is applied as one change, so the value is clamped and shown once, not
        // once per step.
        if (steps != 0)
            onGuiThread([this, steps] { changeVolume(steps * kStep); });
        return;
    case Actions::ACTION_PREVIEW_POSITION:
        if (steps != 0)
            onGuiThread([this, steps] { changePosition(steps * kStep); });
        return;
    default:
        return;
    }
}

void BrowserGear::queuedAction(os::mapping::Actions actionP)
{
    // Runs on this object's thread through the queued connection, so the window and its selection
    // may be used directly.
    const int action = actionP;
    if (action == Actions::ACTION_MAXIMIZE) {
        if (BrowserWindowIf* face = windowFace())
            face->bringToFrontAndToggleMaximized();
        return;
    }
    if (!isLoad(action) && !isAdd(action))
        return;
    // "ACTION_LOAD_TO_DECK_3" names deck 3.
    const QString name = toQString(os::mapping::actionName(action));
    // The deck is the part after the last underscore, so "ACTION_ADD_TO_DECK_12" gives 12. An
    // action name that did not end in a number would give 0, which is also a real deck.
    const int deck = name.section(QLatin1Char('_'), -1).toInt();
    loadSelection(deck, isLoad(action));
}

void BrowserGear::loadSelection(int deck, bool clear)
{
    // Load replaces what the deck holds and add does not, which `clear` tells the receiver. An
    // empty selection is passed on as an empty list.
    const QList<QUrl> urls = selectedTrackUrls();
    if (services_.loadDeck)
        services_.loadDeck(deck, clear, urls);
    else
        loadOntoDeck(deck, clear, urls);
}

bool BrowserGear::loadOntoDeck(int typeIndex, bool clear, const QList<QUrl>& urls)
{
    // The parameter is the deck's index and hides this gear's own typeIndex(). Without a factory
    // or such a deck the result is false.
    Gear* deck = factory() != nullptr ? factory()->findGear(typeIndex, GEARTYPE_PLAYER) : nullptr;
    return deck != nullptr && deck->loadTracks(urls, clear);
}

QList<QUrl> BrowserGear::selectedTrackUrls() const
{
    QList<QUrl> urls;
    BrowserWindowIf* face = windowFace();
    sw::application::LibraryTableBrowser* table = face != nullptr ? face->trackTable() : nullptr;
    QItemSelectionModel* selection = table != nullptr ? table->selectionModel() : nullptr;
    if (selection == nullptr)
        return urls;
    // The urls follow the order of the selection model, which need not be the order of the rows in
    // the table.
    for (const QModelIndex& index : selection->selectedIndexes()) {
        if (index.column() != TRACKCOLUMN_PATH)
            continue;
        const QString path = index.data(Qt::DisplayRole).toString();
        // Tracks whose file is gone are left out, so there can be fewer urls than selected rows.
        if (!path.isEmpty() && QFile::exists(path))
            urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

// ---- wheel modes and MIDI learn -----------------------------------------------------------------------------------

void BrowserGear::setWheelModeFromQml(QString action, QString mode)
{
    qDebug() << "set wheel model";
    GearOptions* options = this->options();
    if (options == nullptr) {
        qDebug() << "gear options is null";
        return;
    }
    // The window names the selector, not the wheel, so its name is translated to the wheel's
    // action; other names leave the options untouched.
    int target = 0;
    if (action == QLatin1String("ACTION_SELECT_COLLECTION_WHEELMODE"))
        target = Actions::ACTION_COLLECTION;
    else if (action == QLatin1String("ACTION_SELECT_TRACK_WHEELMODE"))
        target = Actions::ACTION_TRACK;
    else
        return;
    options->setActionMode(target, os::mapping::wheelModeFromName(toString(mode)), toMappingSection(GEARTYPE_BROWSER),
                           typeIndex());
}

void BrowserGear::setWheelSensitivity(QString action, double sensitivity)
{
    Q_UNUSED(action);
    Q_UNUSED(sensitivity);
}

void BrowserGear::onMidiLearnButton(QString action)
{
    qDebug().noquote() << "on midi learn button" << action;
    if (action.isEmpty())
        return;
    // Starts a learn that ends in onLearningStatus when a control was learned, or in
    // onMidiLearnButtonCancel.
    if (GearOptions* options = this->options())
        options->startLearning(os::mapping::actionFromName(toString(action)));
}

void BrowserGear::onMidiLearnButtonCancel(QString action)
{
    if (action.isEmpty())
        return;
    if (GearOptions* options = this->options())
        options->cancelLearning(os::mapping::actionFromName(toString(action)), kSection, typeIndex());
}

void BrowserGear::onMidiLearnButtonClear(QString action)
{
    if (action.isEmpty())
        return;
    // Section and type index limit the clearing to the mapping of this browser gear.
    if (GearOptions* options = this->options())
        options->clearLearned(os::mapping::actionFromName(toString(action)), kSection, typeIndex());
}

void BrowserGear::setMidiLearnButtonState(const QString& action, const QVariant& state)
{
    if (BrowserWindowIf* face = windowFace())
        face->setMidiLearnButtonState(action, state);
}

void BrowserGear::setLearnState(os::mapping::Control control, int state)
{
    // The texts are made here, before the work is queued, so the lambda carries plain strings and
    // does not need the control later.
    const QString action = toQString(os::mapping::actionName(control.action()));
    const QString text = midiLearnStateText(state);
    onGuiThread([this, action, text] { setMidiLearnButtonState(action, text); });
}

void BrowserGear::onLearningStatus(os::mapping::Mapper* mapper, os::mapping::LearnRecord* record)
{
    Q_UNUSED(mapper);
    if (record == nullptr)
        return;
    // What the queued lambdas need is copied out of the record first: endLearning at the end of
    // this method destroys it, and they run after that.
    const int action = record->action;
    const os::mapping::Control learned = record->learnedControl();
    const QString actionText = toQString(os::mapping::actionName(action));
    onGuiThread([this, actionText] { setMidiLearnButtonState(actionText, QStringLiteral("set")); });
    // Each learned action shows as "set"; these three also send a detail of the learned control to
    // the window.
    switch (action) {
    case Actions::ACTION_TOUCH: {
        const QString message = toQString(learned.message().toString());
        onGuiThread([this, message] { setTouchInformation(message); });
        break;
    }
    case Actions::ACTION_TRACK: {
        const QString mode = toQString(os::mapping::wheelModeName(learned.wheelMode()));
        onGuiThread([this, mode] { setWheelMode(mode); });
        break;
    }
    case Actions::ACTION_SCRATCHWHEEL_RESOLUTION: {
        // The sum is negative when the wheel was turned backwards; its size alone is the
        // resolution, so -600 and 600 both give 600.
        const int resolution = std::abs(record->stepSum);
        onGuiThread([this, resolution] { setWheelResolution(resolution); });
        break;
    }
    default:
        break;
    }
    // The learn ends inside this call (the record goes with it).
    if (GearOptions* options = this->options())
        options->endLearning(action);
}

// ---- library slots ------------------------------------------------------------------------------------------------

void BrowserGear::addTrack(QString path)
{
    if (Library* lib = library())
        lib->addTrack(path);
}

void BrowserGear::removeTrack(int track)
{
    if (Library* lib = library())
        lib->removeTrack(track);
}

QModelIndex BrowserGear::addCollection(QString name, int parent)
{
    Q_UNUSED(parent);
    return addCollection(name);
}

QModelIndex BrowserGear::addCollection(QString name)
{
    Library* lib = library();
    return lib != nullptr ? lib->addCollection(name, false) : QModelIndex();
}

void BrowserGear::removeCollection(int position, QModelIndex parent)
{
    Library* lib = library();
    // The parent supplies the model in which the row is looked up, so without a valid parent there
    // is nothing to search.
    if (lib == nullptr || !parent.isValid())
        return;
    const QModelIndex child = parent.model()->index(position, 0, parent);
    if (!child.isValid())
        return;
    // The row is translated to the collection's id, because the library removes by id and not by
    // position.
    if (TrackCollection* collection = lib->collection(child))
        lib->removeCollection(collection->id());
}

void BrowserGear::removeCollection(int position)
{
    removeCollection(position, QModelIndex());
}

void BrowserGear::removeCollection(QModelIndex index)
{
    // An invalid index, or a tree row that is no collection, names nothing to remove.
    Library* lib = library();
    const QVariant id = index.isValid() ? index.data(BrowserTreeItemModel::kDataRole) : QVariant();
    bool isNumber = false;
    // toInt gives 0 for a missing id as well as for the id 0, so the flag decides whether there is
    // a number at all.
    const int collectionId = id.toInt(&isNumber);
    if (lib == nullptr || !isNumber)
        return;
    lib->removeCollection(collectionId);
}

void BrowserGear::addTrackToCollection(int track, int collection)
{
    if (Library* lib = library())
        lib->addTrackToCollection(lib->trackPersistentId(track), collection);
}

void BrowserGear::removeTrackFromCollection(int track, int collection)
{
    Library* lib = library();
    if (lib == nullptr)
        return;
    LibraryTrack* record = lib->track(track);
    // For a track number the library does not know, an empty id is passed on together with the
    // collection.
    lib->removeTrackFromCollection(record != nullptr ? lib->trackPersistentId(track) : QByteArray(), collection);
}

void BrowserGear::createCollectionFromTracks(QList<QVariant> tracks, QString name)
{
    if (Library* lib = library())
        lib->createCollectionFromTracks(tracks, name);
}

void BrowserGear::createCollectionFromTracks(QList<QVariant> tracks)
{
    createCollectionFromTracks(tracks, QStringLiteral("<Untitled>"));
}

bool BrowserGear::exportCollection(int id, QString path)
{
    Library* lib = library();
    return lib != nullptr && lib->exportCollection(id, path, false);
}

QString BrowserGear::importCollection(QString path)
{
    Library* lib = library();
    if (lib == nullptr)
        return QStringLiteral("There is no library to import the collection into.");
    // Starts empty and is returned as the import leaves it, so an empty text tells the caller that
    // no error was reported.
    QString error;
    lib->importCollection(path, &error);
    return error;
}
