#pragma once

#include "controllers/mapping/MapperCallbacks.h"
#include "engine/ConnectionItem.h"
#include "engine/ConnectionListener.h"
#include "mappingui/DeviceListModelIf.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class ConnectionManager;
class OutputExternalListModel;
class OutputInternalListModel;
class QThread;
class SourceGearRegistry;

namespace engine
{
class DataReadAbs;
} // namespace engine

// A gear's audio routing: which sound devices (external outputs, on which device channels) and which other gears'
// inputs (internal outputs: the mixer, the effects units) each of the gear's sources plays to.
//
// The gear's sources are engine nodes registered with the connection manager (a deck's timeline, the mixer's master,
// AUX and headphone nodes, an effects unit's node); a source's position is its column in both output models. The
// options own an OutputExternalListModel and an OutputInternalListModel, turn the models' change signals into
// connections and disconnections, and keep two tables of what they connected: one bit per device row and one entry
// per internal row (-1 when not connected) for every source. An output index covers both kinds: with E the number of
// device rows, output o < E is device row o and o >= E is internal row o - E. A source feeds at most one internal
// output, and routing it there takes it off every device.
//
// The whole routing is written as one routing text, the JSON text a layout stores as the gear's output:
//
//   { "external": [{"index":0,"name":"ALSA: Speakers","selections":{"Master":{"index":0,"selected":true,
//   "selectedleft":0,"selectedright":1}}}], "internal": [{"index":0,"name":"Mixer","selections":{"Master":{"index":0,
//   "selected":false}},"uid":"{…}"}]}
//
// (one line, no other blanks), optionally followed by , "extraInfo":{…} before the closing brace. Reading a text
// finds devices by name and internal outputs by the uuid of the gear that owns them, and changes only the cells the
// text mentions. An empty text, or one that begins with "{ANY}", routes the first source to the configured default
// device ("appconfiguration/default_audio_N") on its channels 0 and 1.
//
// Threads: everything but itemsChanged() runs on the GUI thread, and the routes between gear sources and outputs are
// made on the GUI thread. The connection manager calls itemsChanged() on whatever thread changed the graph, under its
// lock; the options then only post one resynchronisation to the GUI thread, which reads the sources' connections
// from the manager again and brings the tables and the models in step with them.
//
// The options also own the gear's device list model: the controllers that drive the gear. They choose them when the
// gear starts (from the configured defaults "appconfiguration/default_control_N" and the choice saved at the last
// run), save the choice, pass the mapped actions on to the gear and forward the gear's lights, button states and
// MIDI-learn commands to the model, which hands them to the mapper of every selected controller. The choice is kept
// in the settings group of the gear type that belongs to the controller section and the type index, in a nested
// group named like it with "_controller" appended (for the first deck "GearTypePlayer_0/GearTypePlayer_0_controller/"),
// entry i (from 0, in the model's row order) under the keys "device_index_i", "device_name_i" and
// "device_selected_i". Options without a section (0) neither read nor save a choice.
class GearOptions : public QObject, public engine::ConnectionListener, public os::mapping::ActionCallbackIf
{
    Q_OBJECT
    Q_PROPERTY(
        QVariantMap extraRoutingInfo READ getExtraRoutingInfo WRITE setExtraRoutingInfo NOTIFY extraRoutingInfoChanged)

  public:
    // The callbacks are borrowed (null allowed). `firstSource` (may be null) becomes source 0. Devices and internal
    // outputs are listed from `connections` (the process-wide manager when null); the gears owning internal outputs
    // are looked up in `gears` (the process-wide registry when null). Both outlive the options. The device list model
    // comes from `makeDeviceListModel` (DeviceListModel::make when empty) with the two learn callbacks, the options
    // as the receiver of the mapped actions, the section and the type index.
    GearOptions(MidilearnStateCallbackIf* learnStateCallback,
                os::mapping::LearningStatusCallbackIf* learningStatusCallback,
                os::mapping::ActionCallbackIf* gearCallback, const QString& settingsGroup,
                engine::DataReadAbs* firstSource, int controllerSection, int typeIndex, const QString& gearUuid,
                ConnectionManager* connections = nullptr, SourceGearRegistry* gears = nullptr,
                const DeviceListModelMaker& makeDeviceListModel = {});
    // Saves the controller choice, deletes the device list model, stops listening and removes every connection the
    // options made.
    ~GearOptions() override;
    GearOptions(const GearOptions&) = delete;
    GearOptions& operator=(const GearOptions&) = delete;

    // Appends a source (a new column position, not connected anywhere). The first source starts the listening.
    void addAudioSource(engine::DataReadAbs* source);
    [[nodiscard]] int sourceCount() const { return static_cast<int>(audioSources_.size()); }

    // The routing text; empty for a gear without sources. The entries of the last text read that named devices this
    // machine does not list now (an interface unplugged) follow the present devices' entries unchanged, so saving
    // keeps them and they apply again when the device is back. A default device that plays only because those were
    // missing, and that nobody selected or deselected since, is written as not selected: it is chosen again while
    // they are missing, and not added to them when they return. Likewise a route the text gave on channels the
    // device does not have now (a narrower interface under the same name) is written as the text had it, until its
    // cell is changed, and applies when the device has those channels again.
    [[nodiscard]] QString routingText() const;
    // Applies a routing text (see above); a gear without sources ignores it. A text the JSON reader rejects applies
    // what the reader delivered before the error.
    void parseRoutingText(const QString& text);

    // Connects or disconnects source `source` to or from output `output` (see the output index above) and keeps the
    // tables; a connection the manager refuses leaves the cell deselected.
    void connectAudio(int output, int source);
    void disconnectAudio(int output, int source);

    // The default device row: the first of "appconfiguration/default_audio_0", "…_1", … (up to the first missing
    // number) that findOutputRow() finds, else row 0.
    [[nodiscard]] int defaultOutputRow() const;
    // The device row of a name: "SEARCH:" followed by comma-separated words picks the lowest row whose name contains
    // the most of them (case-sensitive; -1 when none contains any); any other text picks the lowest row of exactly
    // that name, or -1.
    [[nodiscard]] int findOutputRow(const QString& text) const;
    // The name of the default device row; empty without devices.
    [[nodiscard]] QString selectedExternalOutputName() const;

    [[nodiscard]] OutputExternalListModel* outputExternalListModel() const { return externalModel_; }
    [[nodiscard]] OutputInternalListModel* outputInternalListModel() const { return internalModel_; }
    [[nodiscard]] const QString& settingsGroup() const { return settingsGroup_; }
    [[nodiscard]] const QString& gearUuid() const { return gearUuid_; }
    [[nodiscard]] int controllerSection() const { return controllerSection_; }
    [[nodiscard]] int typeIndex() const { return typeIndex_; }

    // Controller choice (GUI thread). A choice is a pair of lists of equal length: row indices of the device list
    // model (-1: find the row by the name) and controller names. Every name comparison is exact and case-sensitive.
    //
    // At start: the choice of the configured defaults; without any, the saved choice or else the first mapped
    // controller. A choice found is applied to the model and saved; none changes nothing.
    void loadControllerSelection();
    // The controller the configuration chooses first: without defaults the first name of the saved choice (or of the
    // first mapped controller), else the first default name that a mapped controller carries, in row order, else the
    // first default name.
    [[nodiscard]] QString selectedControllerName() const;
    // Applies a choice to the model and saves the selection.
    void setSelectedControllers(const QList<int>& indices, const QStringList& names);
    // The pairs of every "appconfiguration/default_control_N" from 0 up to the first missing number.
    void defaultControllers(QList<int>& indices, QStringList& names) const;
    // Adds the pairs one configured text chooses: empty or exactly "{ANY}" the saved choice; "SEARCH:" followed by
    // comma-separated words the first connected row among those whose names contain the most words (none when no
    // name contains any); any other text (so is "{ANY}" followed by more) is a name.
    void chooseControllers(const QString& text, QList<int>& indices, QStringList& names) const;
    // Adds the pair of a name: its saved row when it was saved selected, nothing when it was saved deselected, and
    // (-1, name) when it was never saved and a row carries it.
    void chooseControllerByName(const QString& name, QList<int>& indices, QStringList& names) const;
    // Adds every saved entry that is selected; when the lists are still empty, the first mapped controller.
    void savedControllerSelection(QList<int>& indices, QStringList& names) const;
    struct SavedController
    {
        bool found = false;
        int entry = -1;
        bool selected = false; // false when the entry has no "device_selected_" key
    };
    // The lowest-numbered saved entry with that name.
    [[nodiscard]] SavedController findSavedController(const QString& name) const;
    // Replaces the saved choice by the model's rows; nothing without a section.
    void saveControllerSelection();
    // "GearTypePlayer_0" for the first deck: the group the choice is kept in (with "_controller" nested); empty
    // without a section.
    [[nodiscard]] QString controllerSettingsGroup() const;

    [[nodiscard]] DeviceListModelIf* deviceListModel() const { return deviceListModel_; }

    // os::mapping::ActionCallbackIf, called on a controller's device thread. A mapped action goes on to the gear on
    // that thread (the gear queues what touches the UI); without a gear it is dropped. Only fields set at
    // construction are read here.
    void handleAction(os::mapping::Control control) override;
    // Controller activity, on the device's thread: handed to midiActivityChanged on the GUI thread.
    void midiActivity(os::mapping::MidiLayeredActionMessage message) override;
    // Where midiActivityChanged hands the activity of every gear (the main window: its top-bar flag and activity
    // list). Set and read on the GUI thread; empty drops the activity.
    using ActivitySink = std::function<void(const os::mapping::MidiLayeredActionMessage&)>;
    static void setActivitySink(ActivitySink sink);

    // Forwarding to the device list model, on the caller's thread (GUI, a deck's notification thread or a device
    // thread). Action ids are those of os::mapping::Actions.
    //
    // The light value of an action in the gear's own section and type index.
    void sendActionValue(int action, int value);
    // A level 0..1 as the value level x 127 truncated, kept within 0..127 (NaN sends 0).
    void sendActionLevel(int action, double level);
    void setActionLight(int action, int section, int typeIndex, bool on);
    void setActionMode(int action, int value, int section, int typeIndex);
    void notifyDevices();
    // MIDI learn: start waiting for a control for the action (in the gear's section and type index), stop waiting,
    // drop every waiting record of the action once learnt, and remove the action's learnt controls.
    void startLearning(int action);
    void cancelLearning(int action, int section, int typeIndex);
    void endLearning(int action);
    // Drops every waiting record the gear started: MIDI learn was left, and no control may be learned from now on.
    void endAllLearning();
    void clearLearned(int action, int section, int typeIndex);

    // engine::ConnectionListener: any thread, under the manager's lock. A connection or disconnection of one of the
    // sources posts one resynchronisation (further ones ride on it until it runs).
    void itemsChanged(const std::vector<ConnectionItem>& plainItems, const std::vector<ConnectionItem>& seekableItems,
                      int event) override;
    int typeMask() override;

  signals:
    // The extra routing information changed (setExtraRoutingInfo with a different map).
    void extraRoutingInfoChanged();

  public slots:
    // Reached on the GUI thread from midiActivity: hands the message to the activity sink.
    void midiActivityChanged(os::mapping::MidiLayeredActionMessage message);
    void selectedExternalOutputChanged(int outputRowP, int outputColumnP, bool selectedP);
    // Arrives queued; acted on only while the cell still holds `selectedP` (a later change is queued behind it).
    void selectedInternalOutputChanged(int outputRowP, int outputColumnP, bool selectedP);
    // A channel change of a connected cell reconnects the source on the cell's new channels.
    void leftChannelChanged(int outputRowP, int outputColumnP, int channelNumberP);
    void rightChannelChanged(int outputRowP, int outputColumnP, int channelNumberP);
    // Disconnects every source from the internal row that is about to go; its entries leave the tables with the row.
    void aboutToRemoveInternalOutput(int outputIndexP);
    void addedNewInternalOutput(int outputIndexP);
    // A free map that travels in the routing text under "extraInfo" (the mixer keeps its signal order in it).
    void setExtraRoutingInfo(const QVariantMap& extraRoutingInfo);
    const QVariantMap& getExtraRoutingInfo() const { return extraRoutingInfo_; }

  private slots:
    // GUI thread: brings the tables and the models in step with the sources' connections in the manager.
    void resync();
    void internalRowsRemoved(const QModelIndex& parent, int first, int last);
    // The model changed its selection itself; arrives queued on the GUI thread.
    void controllerSelectionChanged();

  private:
    // Sets the flag for its lifetime and restores the previous value.
    class BusyScope
    {
      public:
        explicit BusyScope(bool& flag)
            : flag_(flag)
            , previous_(flag)
        {
            flag_ = true;
        }
        ~BusyScope() { flag_ = previous_; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

      private:
        bool& flag_;
        bool previous_;
    };

    [[nodiscard]] int externalRows() const;
    [[nodiscard]] bool validSource(int source) const;
    void connectExternal(int row, int source);
    void connectInternal(int row, int source);
    void reconnectOnChannelChange(int row, int column);
    void syncWithConnections(const ConnectionItem& item, int source);
    void postResync();
    void startListening();

    void applyDefaultRouting();
    // After a source stopped feeding a gear ("None (sound devices)"): when it feeds no gear and plays on no device,
    // it plays again on the devices it left for the gear, or on the default device's first two channels.
    void returnToDevices(int source);
    // Returns whether a selected member for source 0 named a device that no row carries. Entries naming such a
    // device are kept in absentRoutes_.
    bool applyExternalRouting(const QVariantList& list);
    void applyInternalRouting(const QVariantList& list);
    [[nodiscard]] bool hasRoute(int source) const;

    ConnectionManager* connections_;
    SourceGearRegistry* gears_;
    QThread* const guiThread_;
    MidilearnStateCallbackIf* learnStateCallback_;
    os::mapping::LearningStatusCallbackIf* learningStatusCallback_;
    os::mapping::ActionCallbackIf* const gearCallback_; // read on device threads
    QString settingsGroup_;
    int controllerSection_;
    int typeIndex_;
    QString gearUuid_;
    QVariantMap extraRoutingInfo_;
    QVariantList absentRoutes_; // "external" entries of the last text read whose device no row lists
    // (row, column) -> the member of the last text read that named channels the row's device lacks; written in the
    // cell's place until the cell changes.
    std::map<std::pair<int, int>, QVariantMap> refusedRoutes_;
    int fallbackRow_ = -1; // the row chosen only because the text's devices were missing; -1 none
    std::map<int, std::vector<int>> devicesBeforeGear_;  // per source: the device rows it left to feed a gear
    std::set<std::pair<int, int>> followedDeselections_; // (row, source) deselected because the graph lost the route

    OutputExternalListModel* externalModel_ = nullptr; // owned
    OutputInternalListModel* internalModel_ = nullptr; // owned
    DeviceListModelIf* deviceListModel_ = nullptr;     // owned
    std::vector<std::vector<bool>> externalRoutes_;    // per source: bit r = connected to device row r
    std::vector<std::vector<int>> internalRoutes_;     // per source: entry r = r when connected to internal row r
    bool routingBusy_ = false;
    bool listening_ = false;
    std::vector<QMetaObject::Connection> modelConnections_;

    // Written on the GUI thread under sourcesLock_, read by itemsChanged under it.
    std::vector<engine::DataReadAbs*> audioSources_;
    // Short lock between the listener and the GUI thread; taken inside the manager's lock, never held while the
    // manager is called.
    mutable std::mutex sourcesLock_;
    bool resyncPosted_ = false; // sourcesLock_
};
