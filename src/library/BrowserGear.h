#pragma once

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapperCallbacks.h"
#include "engine/fx/EffectParameter.h"
#include "mappingui/DeviceListModelIf.h"
#include "workspace/Gear.h"

#include <QImage>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

class BrowserWindowIf;
class ConnectionManager;
class PreviewEngine;
class QQmlContext;
class QTimer;
class Library;
class TrackTableModel;

namespace engine::cache
{
class CacheSystem;
}

namespace engine::fx
{
class AudioEffectIf;
}

namespace engine::timeline
{
class PositionWrapper;
class TimelineItem;
} // namespace engine::timeline

// The backend of the library browser (gear type 3). It turns the controller actions of the music-library section
// into selection moves in its window, preview-player changes, a maximise of its window and the loading of the track
// table's selected tracks onto a deck; it keeps the preview player's volume and position; its slots edit collections
// and the library for the browser's QML; and it shows the MIDI learn of its window's buttons.
//
// Loading: "ACTION_LOAD_TO_DECK_n" and "ACTION_ADD_TO_DECK_n" (n = 0 .. 15) take the table's selected rows in the
// order the selection model gives them, keep the rows whose file exists (column 17, the path) and hand their URLs to
// the deck gear with type index n; a load empties that deck first, also when nothing is selected. No deck with that
// index: nothing happens.
//
// The preview: the gear owns a preview player in the engine (PreviewEngine: its timeline, the clip of the previewed
// track and the volume stage), made with the gear and released with it. loadClip puts a track on it, replacing the
// last; play, stop, seek and the volume act on it. It sounds in the headphones only: into the cue bus of the layout's
// mixer (with whatever is cued, at the mixer's headphone volume and mix), or without a mixer on the headphone
// channels of the default sound device ("appconfiguration/default_audio_headphones_left_channel" and "..._right_...",
// 2 and 3 when not set); with neither it stays silent and the content property "previewUnavailable" says why (the
// Preview button's tooltip). While a track is loaded a timer (kFollowMilliseconds) moves the clip's reader along,
// reports the play position (previewPositionChanged), stops at the track's end and redraws the waveform the image
// provider "previewwaveform" hands out when the analysis has drawn more of it.
//
// Content properties the preview writes besides the three of the controller actions: "previewTitle" (the previewed
// track, artist - title), "previewMessage" (why the last track could not be loaded; empty otherwise),
// "previewWaveform" (the image id, the gear's type index "/" a revision) and "previewUnavailable".
//
// Threads: handleAction and the learn callbacks run on a controller's device thread. The gear changes nothing there
// but ends a finished learn (which the mapper requires inside the call): everything else, the preview values
// included, is queued to the GUI thread and done there in arrival order (the loads and the maximise through the
// queued signal queuedActionChanged). The slots, the preview values and the window run on the GUI thread only;
// coverImage may be read from any thread.
class BrowserGear : public Gear,
                    public os::mapping::LearningStatusCallbackIf,
                    public os::mapping::ActionCallbackIf,
                    public MidilearnStateCallbackIf
{
    Q_OBJECT

  public:
    // Hands the URLs to the deck gear with that type index (emptying it first when `clear`); false when there is no
    // such deck. GUI thread.
    using DeckLoader = std::function<bool(int typeIndex, bool clear, const QList<QUrl>& urls)>;

    struct Services
    {
        // The library the slots edit; null: the root context's "library".
        Library* library = nullptr;
        // The controller list of the options; empty: the program's.
        DeviceListModelMaker makeDeviceListModel;
        // Where loads go; empty: the factory's deck gears.
        DeckLoader loadDeck;
        // The preview's graph and track cache; null: the process's.
        ConnectionManager* connections = nullptr;
        engine::cache::CacheSystem* cache = nullptr;
        // The mixer whose cue bus the preview plays into; empty: the factory's first mixer gear.
        std::function<Gear*()> findMixer;
    };

    static constexpr int kSection = 2; // the controllers' music-library section
    static constexpr double kStep = 0.05;
    // The most rows or collections one controller turn moves the selection by.
    static constexpr int kMaxMovesPerTurn = 256;
    // How often the preview's reader and position follow the playing track.
    static constexpr int kFollowMilliseconds = 40;
    // The waveform image's size.
    static constexpr int kWaveformWidth = 1024;
    static constexpr int kWaveformHeight = 64;

    BrowserGear(int typeIndex, GearFactory* factory, QQmlContext* rootContext, QObject* parent = nullptr);
    BrowserGear(int typeIndex, GearFactory* factory, QQmlContext* rootContext, QObject* parent, Services services);
    ~BrowserGear() override;

    [[nodiscard]] GearType gearType() const override { return GEARTYPE_BROWSER; }
    // The browser keeps no settings of its own (the window keeps the table's).
    void saveSettings() override {}
    void loadSettings() override {}
    // Makes the options (section 2) and restores the controller choice.
    void initialize() override;

    // Shown through the window face.
    void setMidiLearnButtonState(const QString& action, const QVariant& state) override;

    // A copy of the previewed track's cover; any thread.
    [[nodiscard]] QImage coverImage() const;
    void setCoverImage(const QImage& image);

    // The preview player (owned by the gear).
    [[nodiscard]] PreviewEngine& preview() const { return *preview_; }
    [[nodiscard]] double previewVolume() const;
    [[nodiscard]] double previewPosition() const { return previewPosition_; }

    // The window face the gear talks to; by default the gear's window when it implements BrowserWindowIf. Tests set
    // their own (borrowed; null returns to the default).
    void setWindowFace(BrowserWindowIf* face) { windowFace_ = face; }

    // The track table's selected rows whose files exist, as file URLs in selection order.
    [[nodiscard]] QList<QUrl> selectedTrackUrls() const;
    // The path of the first selected row (whether its file exists or not); empty without a selection.
    [[nodiscard]] QString selectedTrackPath() const;
    // Why the preview cannot sound (no mixer and no headphone channels); empty when it can. Chooses the route.
    QString routePreview();
    // One step of the timer (tests call it instead of waiting): reader, position report, end of track, waveform.
    void followPreview();

    // os::mapping::ActionCallbackIf (device thread).
    void handleAction(os::mapping::Control control) override;
    void midiActivity(os::mapping::MidiLayeredActionMessage) override {}
    // os::mapping::LearningStatusCallbackIf (device thread).
    void onLearningStatus(os::mapping::Mapper* mapper, os::mapping::LearnRecord* record) override;
    // MidilearnStateCallbackIf (device or GUI thread).
    void setLearnState(os::mapping::Control control, int state) override;
    void onMidilearnStateRangeClear(os::mapping::Actions, os::mapping::Actions) override {}

  signals:
    void previewPositionChanged(qint64 position);
    void queuedActionChanged(os::mapping::Actions actionP);

  public slots:
    TrackTableModel* trackTableModel() { return trackTableModel_; }
    void addTrack(QString path);
    void removeTrack(int track);
    // A plain top-level collection; the parent is not used.
    QModelIndex addCollection(QString name, int parent);
    QModelIndex addCollection(QString name);
    // The collection of the parent's child at that row; nothing when the parent or the child is invalid.
    void removeCollection(int position, QModelIndex parent);
    void removeCollection(int position);
    // The collection of a tree row (its id in role 33); nothing for an index without an id.
    void removeCollection(QModelIndex index);
    void addTrackToCollection(int track, int collection);
    void removeTrackFromCollection(int track, int collection);
    void createCollectionFromTracks(QList<QVariant> tracks, QString name);
    void createCollectionFromTracks(QList<QVariant> tracks);
    // False when the file could not be written.
    bool exportCollection(int id, QString path);
    // Empty when the collection was imported; otherwise why not.
    QString importCollection(QString path);
    void onMidiLearnButton(QString action) override;
    void onMidiLearnButtonCancel(QString action) override;
    void onMidiLearnButtonClear(QString action) override;
    // Puts the track on the preview player, replacing the last one, at its start; a playing preview goes on playing
    // with the new track. A track that cannot be loaded leaves no track and says why ("previewMessage").
    void loadClip(QString filenameP);
    // Starts the preview (without a track, the table's selected one is loaded first). Without a track, or with no
    // output to sound on, nothing plays and the window is not told otherwise.
    void play();
    void stop();
    // Clamps to 0 .. 1 and stores the position; with a clip, the engine jumps there.
    void seek(double relativePosition);
    void setPreviewVolume(double volume);
    void setWheelModeFromQml(QString action, QString mode);
    // The sensitivity is not used.
    void setWheelSensitivity(QString action, double sensitivity);
    void queuedAction(os::mapping::Actions actionP);
    void updatePreviewPosition(qint64 position);

  private:
    [[nodiscard]] BrowserWindowIf* windowFace() const;
    [[nodiscard]] Library* library() const;
    // Runs `work` on the GUI thread, queued behind everything queued before it.
    void onGuiThread(std::function<void()> work);
    void moveSelection(const char* method, int steps, const QVariant& argument);
    void changeVolume(double delta);
    void changePosition(double delta);
    void showValue(const QString& name, const QVariant& value);
    [[nodiscard]] Gear* findMixer() const;
    void showUnavailable(const QString& reason);
    void refreshWaveform();
    void loadSelection(int deck, bool clear);
    bool loadOntoDeck(int typeIndex, bool clear, const QList<QUrl>& urls);

    Services services_;
    QQmlContext* rootContext_ = nullptr;
    BrowserWindowIf* windowFace_ = nullptr;
    TrackTableModel* trackTableModel_ = nullptr;
    engine::timeline::PositionWrapper* previewTimeline_ = nullptr;
    engine::timeline::TimelineItem* previewClip_ = nullptr;
    mutable std::mutex coverLock_; // guards coverImage_
    QImage coverImage_;
    engine::fx::AudioEffectIf* volumeEffect_ = nullptr;
    EffectParameter volumeParameter_;
    double previewPosition_ = 0.0;
    std::unique_ptr<PreviewEngine> preview_;
    QTimer* follower_ = nullptr;
    qint64 reportedPosition_ = -1;
    int waveformRevision_ = 0;
    qint64 waveformDrawnAt_ = 0; // ms since epoch
    QString unavailable_;
};
