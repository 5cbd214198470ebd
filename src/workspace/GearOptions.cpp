/*
 * Keeps the audio routes of a gear's sources in step with the outputs chosen in two models, one
 * for sound devices and one for other gears. A model's column is the index of the source, and its
 * signals end in connectAudio() or disconnectAudio(), which share one output numbering: device
 * rows first, gear rows after them. externalRoutes_ and internalRoutes_ record per source what is
 * wired, so repeated requests do nothing. A refused connection is taken back in both the table and
 * the model. Routing runs on the GUI thread.
 */
#include "workspace/GearOptions.h"

#include "engine/ConnectionManager.h"
#include "mappingui/DeviceListModel.h"
#include "os/file/LogFile.h"
#include "workspace/GuiThreadCheck.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/OutputInternalListModel.h"
#include "workspace/SourceGearRegistry.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace
{
constexpr char kLogPrefix[] = "GearOptions";
} // namespace

// Must run on the GUI thread, since the constructing thread is remembered as guiThread_. A null
// connection manager or registry is replaced by the shared instance, and an empty maker by
// DeviceListModel::make. The models are built and bound before the first route is made, because
// the routing methods read the models and the tables.
GearOptions::GearOptions(MidilearnStateCallbackIf* learnStateCallback,
                         os::mapping::LearningStatusCallbackIf* learningStatusCallback,
                         os::mapping::ActionCallbackIf* gearCallback, const QString& settingsGroup,
                         engine::DataReadAbs* firstSource, int controllerSection, int typeIndex,
                         const QString& gearUuid, ConnectionManager* connections, SourceGearRegistry* gears,
                         const DeviceListModelMaker& makeDeviceListModel)
    : connections_(connections != nullptr ? connections : ConnectionManager::instance())
    , gears_(gears != nullptr ? gears : SourceGearRegistry::instance())
    , guiThread_(QThread::currentThread())
    , learnStateCallback_(learnStateCallback)
    , learningStatusCallback_(learningStatusCallback)
    , gearCallback_(gearCallback)
    , settingsGroup_(settingsGroup)
    , controllerSection_(controllerSection)
    , typeIndex_(typeIndex)
    , gearUuid_(gearUuid)
{
    if (firstSource != nullptr)
        audioSources_.push_back(firstSource);

    const DeviceListModelMaker& maker = makeDeviceListModel ? makeDeviceListModel : DeviceListModel::make;
    deviceListModel_ = maker(learnStateCallback, this, learningStatusCallback, controllerSection, typeIndex);
    // Queued: the model may announce a change on a device thread, and the choice is saved on the GUI thread.
    connect(deviceListModel_, &DeviceListModelIf::selectionChanged, this, &GearOptions::controllerSelectionChanged,
            Qt::QueuedConnection);

    externalModel_ = new OutputExternalListModel(nullptr, connections_);
    // The table for source 0 is made even without a first source; addAudioSource() counts on that.
    externalRoutes_.emplace_back(static_cast<size_t>(externalModel_->rowCount()), false);
    const auto bindExternal = [this](const QMetaObject::Connection& connection) {
        if (!connection)
            debugMessage(kLogPrefix, "Could not bind OutputExternalListModel to GearOptions");
        // Kept so that the destructor can cut the link before it takes the routes down.
        modelConnections_.push_back(connection);
    };
    bindExternal(connect(externalModel_, &OutputExternalListModel::selectedOutputChanged, this,
                         &GearOptions::selectedExternalOutputChanged));
    bindExternal(
        connect(externalModel_, &OutputExternalListModel::leftChannelChanged, this, &GearOptions::leftChannelChanged));
    bindExternal(connect(externalModel_, &OutputExternalListModel::rightChannelChanged, this,
                         &GearOptions::rightChannelChanged));

    internalModel_ = new OutputInternalListModel(nullptr, firstSource, connections_, gears_);
    // One entry per gear output; -1 means not wired.
    internalRoutes_.emplace_back(static_cast<size_t>(internalModel_->rowCount()), -1);
    const auto bindInternal = [this](const QMetaObject::Connection& connection) {
        if (!connection)
            debugMessage(kLogPrefix, "Could not bind OutputInternalListModel to GearOptions");
        modelConnections_.push_back(connection);
    };
    // Queued: a selection clears the column's other rows first, and each change is acted on after the model is done.
    bindInternal(connect(internalModel_, &OutputInternalListModel::selectedOutputChanged, this,
                         &GearOptions::selectedInternalOutputChanged, Qt::QueuedConnection));
    // Unlike the selection, removals are not queued: the handler needs the row while the model
    // still has it, and the route tables must shrink together with the rows.
    bindInternal(connect(internalModel_, &OutputInternalListModel::aboutToRemoveOutput, this,
                         &GearOptions::aboutToRemoveInternalOutput));
    bindInternal(
        connect(internalModel_, &OutputInternalListModel::addedNewOutput, this, &GearOptions::addedNewInternalOutput));
    bindInternal(connect(internalModel_, &QAbstractItemModel::rowsRemoved, this, &GearOptions::internalRowsRemoved));

    if (firstSource != nullptr) {
        const int rows = externalModel_->rowCount();
        for (int row = 0; row < rows; ++row) {
            // Rows selected while the model was being built sent no signal to this object, so
            // their routes are made here.
            if (externalModel_->isOutputSelected(row, 0))
                connectAudio(row, 0);
        }
        for (int row = 0; row < internalModel_->rowCount(); ++row) {
            if (internalModel_->isOutputSelected(row, 0))
                connectAudio(rows + row, 0);
        }
        startListening();
    }
}

// The order matters: the controller choice is saved while its model exists, the listener and the
// model signals are cut next, then the routes go, and the output models are deleted at the end.
GearOptions::~GearOptions()
{
    // The mappers go with the model, so no action arrives from a device thread after this.
    saveControllerSelection();
    delete deviceListModel_;
    deviceListModel_ = nullptr;
    // Waits for a listener call running on another thread; a resynchronisation still queued dies with the object.
    if (listening_)
        connections_->removeListener(this);
    for (const QMetaObject::Connection& connection : modelConnections_)
        disconnect(connection);
    // Signals are cut by now, but the models must still answer, because disconnectAudio() asks
    // them for the row count and the nodes.
    const int rows = externalRows();
    for (int source = 0; source < sourceCount(); ++source) {
        for (int row = 0; row < rows; ++row)
            disconnectAudio(row, source);
    }
    for (int source = 0; source < sourceCount(); ++source) {
        // The bound is the table's size, not the model's row count, so each recorded entry is
        // visited.
        const auto entries = static_cast<int>(internalRoutes_[static_cast<size_t>(source)].size());
        for (int row = 0; row < entries; ++row)
            disconnectAudio(rows + row, source);
    }
    delete internalModel_;
    delete externalModel_;
}

void GearOptions::addAudioSource(engine::DataReadAbs* source)
{
    workspace::checkGuiThread(this, "GearOptions::addAudioSource");
    {
        // The lock covers the append alone and is released before startListening() calls the
        // connection manager.
        std::lock_guard<std::mutex> lock(sourcesLock_);
        audioSources_.push_back(source);
    }
    // Every source has its tables; the first source is the one without a table of its own.
    if (audioSources_.size() > externalRoutes_.size()) {
        // Built without a first source, the object has 1 table and 0 sources: the first call makes
        // it 1 to 1 and adds nothing, the second makes it 2 to 1 and adds a table. New tables
        // start with nothing wired.
        externalRoutes_.emplace_back(static_cast<size_t>(externalModel_->rowCount()), false);
        internalRoutes_.emplace_back(static_cast<size_t>(internalModel_->rowCount()), -1);
    }
    startListening();
}

// Registers once, however many sources are added; the destructor relies on listening_ to know
// whether there is a listener to remove.
void GearOptions::startListening()
{
    if (listening_)
        return;
    listening_ = true;
    connections_->addListener(this);
}

int GearOptions::externalRows() const
{
    return externalModel_->rowCount();
}

bool GearOptions::validSource(int source) const
{
    return source >= 0 && source < sourceCount();
}

// Splits the common output number. With 3 device rows, output 1 is device row 1 and output 4 is
// gear row 1. A negative output is ignored.
void GearOptions::connectAudio(int output, int source)
{
    workspace::checkGuiThread(this, "GearOptions::connectAudio");
    if (!validSource(source)) {
        debugMessage(kLogPrefix, "Source index out of range in GearOptions::connectAudio");
        return;
    }
    if (output < 0)
        return;
    const int rows = externalRows();
    if (output < rows)
        connectExternal(output, source);
    else
        connectInternal(output - rows, source);
}

void GearOptions::connectExternal(int row, int source)
{
    std::vector<bool>& bits = externalRoutes_[static_cast<size_t>(source)];
    // A row that is already wired is left alone, so changing channels needs a disconnect first, as
    // in reconnectOnChannelChange().
    if (row >= static_cast<int>(bits.size()) || bits[static_cast<size_t>(row)])
        return;
    const QModelIndex cell = externalModel_->index(row, source);
    // Channels 0 and 1 of the source go to the device channels chosen in this cell, for example 2
    // and 3.
    const std::vector<int> destination{
        externalModel_->data(cell, OutputExternalListModel::SelectedLeftChannelRole).toInt(),
        externalModel_->data(cell, OutputExternalListModel::SelectedRightChannelRole).toInt()};
    // Marked before the call, so that a nested request for the same route stops at the check
    // above.
    bits[static_cast<size_t>(row)] = true;
    bool connected = false;
    {
        BusyScope busy(routingBusy_);
        connected = connections_->connectChannels(audioSources_[static_cast<size_t>(source)],
                                                  externalModel_->device(row)->node, {0, 1}, destination);
    }
    if (!connected) {
        // A device that went away (or a source that cannot play) shows no route.
        externalRoutes_[static_cast<size_t>(source)][static_cast<size_t>(row)] = false;
        // The mark is cleared first: when this deselection comes back through
        // selectedExternalOutputChanged(), disconnectAudio() finds nothing wired and returns.
        externalModel_->setData(cell, false, OutputExternalListModel::SelectedRole);
    }
}

void GearOptions::connectInternal(int row, int source)
{
    const auto entries = static_cast<int>(internalRoutes_[static_cast<size_t>(source)].size());
    if (row >= entries || internalRoutes_[static_cast<size_t>(source)][static_cast<size_t>(row)] != -1)
        return;
    // A source that feeds another gear stops playing on the sound devices (remembered for when it stops feeding).
    const int rows = static_cast<int>(externalRoutes_[static_cast<size_t>(source)].size());
    std::vector<int> left;
    for (int device = 0; device < rows; ++device) {
        if (!externalRoutes_[static_cast<size_t>(source)][static_cast<size_t>(device)])
            continue;
        // Disconnecting first clears the mark, so the deselection on the next line has no route
        // left to take down.
        disconnectAudio(device, source);
        externalModel_->setData(externalModel_->index(device, source), false, OutputExternalListModel::SelectedRole);
        left.push_back(device);
    }
    // An empty list must not replace the memory. A source on devices 0 and 2 that picks a gear
    // remembers {0, 2}; picking a second gear finds no device wired, and {0, 2} stays.
    if (!left.empty())
        devicesBeforeGear_[source] = left;
    const ConnectionItem* target = internalModel_->item(row);
    // The stored number serves as a mark: the code compares it with -1 and nothing else. After a
    // removal shifts the entries it may differ from its position, so don't read it as a row.
    internalRoutes_[static_cast<size_t>(source)][static_cast<size_t>(row)] = row;
    bool connected = false;
    // An output that is no longer listed leaves connected false and is handled like a refusal.
    if (target != nullptr) {
        BusyScope busy(routingBusy_);
        connected = connections_->connect(audioSources_[static_cast<size_t>(source)], target->node);
    }
    if (!connected) {
        // Refused (a loop, or an output that went away): the cell shows no route.
        internalRoutes_[static_cast<size_t>(source)][static_cast<size_t>(row)] = -1;
        internalModel_->setSelectedOutput(row, source, false);
    }
}

// Takes down one route without touching the selection in the models; callers that want the cell
// cleared do that themselves. A route that is not wired is ignored, so calling it twice is
// harmless.
void GearOptions::disconnectAudio(int output, int source)
{
    workspace::checkGuiThread(this, "GearOptions::disconnectAudio");
    if (!validSource(source)) {
        debugMessage(kLogPrefix, "Source index out of range in GearOptions::disconnectAudio");
        qDebug() << source;
        return;
    }
    if (output < 0)
        return;
    engine::DataReadAbs* node = audioSources_[static_cast<size_t>(source)];
    const int rows = externalRows();
    if (output < rows) {
        std::vector<bool>& bits = externalRoutes_[static_cast<size_t>(source)];
        if (output >= static_cast<int>(bits.size()) || !bits[static_cast<size_t>(output)])
            return;
        bits[static_cast<size_t>(output)] = false;
        BusyScope busy(routingBusy_);
        connections_->disconnect(node, externalModel_->device(output)->node);
        return;
    }
    const int row = output - rows;
    std::vector<int>& entries = internalRoutes_[static_cast<size_t>(source)];
    if (row >= static_cast<int>(entries.size()) || entries[static_cast<size_t>(row)] == -1)
        return;
    if (const ConnectionItem* target = internalModel_->item(row)) {
        BusyScope busy(routingBusy_);
        connections_->disconnect(node, target->node);
    }
    // Cleared even when the model has no item for the row, so the table does not keep a route that
    // cannot be looked up.
    internalRoutes_[static_cast<size_t>(source)][static_cast<size_t>(row)] = -1;
}

void GearOptions::selectedExternalOutputChanged(int outputRowP, int outputColumnP, bool selectedP)
{
    // Chosen or unchosen since it stood in for a missing device: from now on it is written as it is. So is a cell
    // whose route waited for channels the device lacks.
    if (outputRowP == fallbackRow_ && outputColumnP == 0)
        fallbackRow_ = -1;
    refusedRoutes_.erase({outputRowP, outputColumnP});
    if (selectedP)
        connectAudio(outputRowP, outputColumnP);
    else
        disconnectAudio(outputRowP, outputColumnP);
}

void GearOptions::selectedInternalOutputChanged(int outputRowP, int outputColumnP, bool selectedP)
{
    // The change arrives queued: when the cell says otherwise by now, a later change (already queued) wins, and a
    // row index from before a removal names another output.
    const bool followed = !selectedP && followedDeselections_.erase({outputRowP, outputColumnP}) > 0;
    // If a row is selected and deselected before the queue runs, the first call finds the cell
    // unselected and stops, and the second does the work. The followed mark is already used up by
    // then, so it cannot affect a later deselection.
    if (internalModel_->isOutputSelected(outputRowP, outputColumnP) != selectedP)
        return;
    const int output = externalRows() + outputRowP;
    if (selectedP) {
        connectAudio(output, outputColumnP);
    } else {
        disconnectAudio(output, outputColumnP);
        // A deselection listed in followedDeselections_ just drops the route; any other one may
        // send the source back to its sound devices.
        if (!followed)
            returnToDevices(outputColumnP);
    }
}

// Puts a source that feeds no gear any more back on sound devices: those remembered by
// connectInternal(), or else the default output. It does nothing while the source still feeds a
// gear, has one selected, or already plays on a device.
void GearOptions::returnToDevices(int source)
{
    if (!validSource(source) || source >= externalModel_->columnCount())
        return;
    const std::vector<int>& internal = internalRoutes_[static_cast<size_t>(source)];
    if (std::any_of(internal.begin(), internal.end(), [](int entry) { return entry != -1; }))
        return;
    // Another gear chosen meanwhile (its selection is still queued) keeps the source.
    for (int row = 0; row < internalModel_->rowCount(); ++row) {
        if (internalModel_->isOutputSelected(row, source))
            return;
    }
    const std::vector<bool>& bits = externalRoutes_[static_cast<size_t>(source)];
    if (std::any_of(bits.begin(), bits.end(), [](bool bit) { return bit; }))
        return;
    std::vector<int> rows;
    const auto remembered = devicesBeforeGear_.find(source);
    if (remembered != devicesBeforeGear_.end()) {
        rows = remembered->second;
        // The memory is used once; the next gear chosen records the devices afresh.
        devicesBeforeGear_.erase(remembered);
    }
    if (rows.empty()) {
        const int row = defaultOutputRow();
        // Also covers an empty device list, where no row can be selected.
        if (row >= externalModel_->rowCount())
            return;
        const QModelIndex cell = externalModel_->index(row, source);
        // The channels are set before the row is selected, because connectExternal() reads them
        // when the selection makes the route. Until then the row is not wired, so these changes
        // cause no reconnect.
        externalModel_->setData(cell, 0, OutputExternalListModel::SelectedLeftChannelRole);
        externalModel_->setData(cell, 1, OutputExternalListModel::SelectedRightChannelRole);
        rows.push_back(row);
    }
    // No direct connect is needed: the model's selection signal leads to connectAudio().
    // Remembered rows keep the channels their cells hold.
    for (int row : rows)
        externalModel_->setData(externalModel_->index(row, source), true, OutputExternalListModel::SelectedRole);
}

// The new channel number is ignored, since connectExternal() reads both channels from the model.
void GearOptions::leftChannelChanged(int outputRowP, int outputColumnP, int)
{
    refusedRoutes_.erase({outputRowP, outputColumnP});
    reconnectOnChannelChange(outputRowP, outputColumnP);
}

void GearOptions::rightChannelChanged(int outputRowP, int outputColumnP, int)
{
    refusedRoutes_.erase({outputRowP, outputColumnP});
    reconnectOnChannelChange(outputRowP, outputColumnP);
}

void GearOptions::reconnectOnChannelChange(int row, int column)
{
    if (!validSource(column) || row < 0)
        return;
    const std::vector<bool>& bits = externalRoutes_[static_cast<size_t>(column)];
    if (row >= static_cast<int>(bits.size()) || !bits[static_cast<size_t>(row)])
        return;
    // The route must go first: connectAudio() skips a wired row, and the device would keep the old
    // channels.
    disconnectAudio(row, column);
    connectAudio(row, column);
}

void GearOptions::aboutToRemoveInternalOutput(int outputIndexP)
{
    // The row is still in the model here; the tables drop its entries when the model removes it.
    const int columns = externalModel_->columnCount();
    for (int column = 0; column < columns; ++column) {
        if (validSource(column))
            disconnectAudio(externalRows() + outputIndexP, column);
    }
}

void GearOptions::internalRowsRemoved(const QModelIndex&, int first, int last)
{
    for (std::vector<int>& entries : internalRoutes_) {
        const auto size = static_cast<int>(entries.size());
        if (first >= size)
            continue;
        // With 5 entries, removing rows 1 to 2 erases two and moves the last two up to positions 1
        // and 2, matching the model's new row numbers. The end is capped at the table's size in
        // case the table is shorter than the model.
        entries.erase(entries.begin() + first, entries.begin() + std::min(last + 1, size));
    }
}

void GearOptions::addedNewInternalOutput(int)
{
    // Each source gets an unwired entry at the end. Without it connectInternal() would ignore the
    // new row as lying outside the table.
    for (std::vector<int>& entries : internalRoutes_)
        entries.push_back(-1);
    // A source may have been wired to the new output before the model listed it.
    postResync();
}

void GearOptions::setExtraRoutingInfo(const QVariantMap& extraRoutingInfo)
{
    // An equal map emits nothing, so a binding that writes the same value back does not cause
    // another round of signals.
    if (extraRoutingInfo_ == extraRoutingInfo)
        return;
    extraRoutingInfo_ = extraRoutingInfo;
    emit extraRoutingInfoChanged();
}
