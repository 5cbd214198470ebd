#pragma once

#include "os/mapping/MapperCallbacks.h"
#include "prisk/ConnectionItem.h"
#include "prisk/ConnectionListener.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>
#include <vector>

class ConnectionManager;
class OutputExternalListModel;
class OutputInternalListModel;
class QThread;
class SourceGearRegistry;

namespace prisk
{
class DataReadAbs;
} // namespace prisk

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
class GearOptions : public QObject, public prisk::ConnectionListener
{
    Q_OBJECT
    Q_PROPERTY(
        QVariantMap extraRoutingInfo READ getExtraRoutingInfo WRITE setExtraRoutingInfo NOTIFY extraRoutingInfoChanged)

  public:
    // The callbacks are borrowed (null allowed). `firstSource` (may be null) becomes source 0. Devices and internal
    // outputs are listed from `connections` (the process-wide manager when null); the gears owning internal outputs
    // are looked up in `gears` (the process-wide registry when null). Both outlive the options.
    GearOptions(MidilearnStateCallbackIf* learnStateCallback,
                os::mapping::LearningStatusCallbackIf* learningStatusCallback,
                os::mapping::ActionCallbackIf* gearCallback, const QString& settingsGroup,
                prisk::DataReadAbs* firstSource, int controllerSection, int typeIndex, const QString& gearUuid,
                ConnectionManager* connections = nullptr, SourceGearRegistry* gears = nullptr);
    // Stops listening and removes every connection the options made.
    ~GearOptions() override;
    GearOptions(const GearOptions&) = delete;
    GearOptions& operator=(const GearOptions&) = delete;

    // Appends a source (a new column position, not connected anywhere). The first source starts the listening.
    void addAudioSource(prisk::DataReadAbs* source);
    [[nodiscard]] int sourceCount() const { return static_cast<int>(audioSources_.size()); }

    // The routing text; empty for a gear without sources.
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

    // prisk::ConnectionListener: any thread, under the manager's lock. A connection or disconnection of one of the
    // sources posts one resynchronisation (further ones ride on it until it runs).
    void itemsChanged(const std::vector<ConnectionItem>& plainItems, const std::vector<ConnectionItem>& seekableItems,
                      int event) override;
    int typeMask() override;

  signals:
    // Declared for the property; never emitted.
    void extraRoutingInfoChanged();

  public slots:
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
    // Returns whether a selected member for source 0 named a device that no row carries.
    bool applyExternalRouting(const QVariantList& list);
    void applyInternalRouting(const QVariantList& list);
    [[nodiscard]] bool hasRoute(int source) const;

    ConnectionManager* connections_;
    SourceGearRegistry* gears_;
    QThread* const guiThread_;
    MidilearnStateCallbackIf* learnStateCallback_;
    os::mapping::LearningStatusCallbackIf* learningStatusCallback_;
    os::mapping::ActionCallbackIf* gearCallback_;
    QString settingsGroup_;
    int controllerSection_;
    int typeIndex_;
    QString gearUuid_;
    QVariantMap extraRoutingInfo_;

    OutputExternalListModel* externalModel_ = nullptr; // owned
    OutputInternalListModel* internalModel_ = nullptr; // owned
    std::vector<std::vector<bool>> externalRoutes_;    // per source: bit r = connected to device row r
    std::vector<std::vector<int>> internalRoutes_;     // per source: entry r = r when connected to internal row r
    bool routingBusy_ = false;
    bool listening_ = false;
    std::vector<QMetaObject::Connection> modelConnections_;

    // Written on the GUI thread under sourcesLock_, read by itemsChanged under it.
    std::vector<prisk::DataReadAbs*> audioSources_;
    // Short lock between the listener and the GUI thread; taken inside the manager's lock, never held while the
    // manager is called.
    mutable std::mutex sourcesLock_;
    bool resyncPosted_ = false; // sourcesLock_
};
