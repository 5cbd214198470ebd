// GearOptions: keeping the tables and the models in step with the connections of the sources.

#include "engine/ConnectionManager.h"
#include "workspace/GearOptions.h"
#include "workspace/GuiThreadCheck.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/OutputInternalListModel.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace
{
// Every kind of node a gear's source may be wired to or from.
constexpr int kListenedTypes = kTimelineStage | kBuiltInStage | kUserEffect | kInternalOutput | kOutputDevice;

// The source's first connection to `target`, whatever its flags (an effects unit disables the connections of the
// sources it does not mix, and they still count as routes).
const ItemConnection* outputTo(const ConnectionItem& item, const engine::DataReadAbs* target)
{
    const auto found = std::find_if(item.outputs.begin(), item.outputs.end(),
                                    [target](const ItemConnection& connection) { return connection.node == target; });
    return found != item.outputs.end() ? &*found : nullptr;
}
} // namespace

int GearOptions::typeMask()
{
    return kListenedTypes;
}

void GearOptions::itemsChanged(const std::vector<ConnectionItem>& plainItems, const std::vector<ConnectionItem>&,
                               int event)
{
    if (event != kItemsConnected && event != kItemsDisconnected)
        return;
    // The options' own calls (on the GUI thread) are in the tables already.
    if (QThread::currentThread() == guiThread_ && routingBusy_)
        return;
    {
        std::lock_guard<std::mutex> lock(sourcesLock_);
        const bool concernsSource =
            std::any_of(plainItems.begin(), plainItems.end(), [this](const ConnectionItem& item) {
                return std::find(audioSources_.begin(), audioSources_.end(), item.node) != audioSources_.end();
            });
        if (!concernsSource)
            return;
    }
    postResync();
}

// Any thread. Only the first call since the last pass posts one.
void GearOptions::postResync()
{
    {
        std::lock_guard<std::mutex> lock(sourcesLock_);
        if (resyncPosted_)
            return;
        resyncPosted_ = true;
    }
    QMetaObject::invokeMethod(this, "resync", Qt::QueuedConnection);
}

void GearOptions::resync()
{
    workspace::checkGuiThread(this, "GearOptions::resync");
    {
        // Changes from now on post another pass.
        std::lock_guard<std::mutex> lock(sourcesLock_);
        resyncPosted_ = false;
    }
    for (int source = 0; source < sourceCount(); ++source) {
        ConnectionItem item;
        // A source that is no longer registered has no connections.
        if (!connections_->copyItem(audioSources_[static_cast<size_t>(source)], item))
            item.node = audioSources_[static_cast<size_t>(source)];
        syncWithConnections(item, source);
    }
}

void GearOptions::syncWithConnections(const ConnectionItem& item, int source)
{
    if (routingBusy_)
        return;
    BusyScope busy(routingBusy_);
    const auto at = static_cast<size_t>(source);

    const int devices = std::min(externalRows(), static_cast<int>(externalRoutes_[at].size()));
    for (int row = 0; row < devices; ++row) {
        const QModelIndex cell = externalModel_->index(row, source);
        const ItemConnection* connection = outputTo(item, externalModel_->device(row)->node);
        if (connection == nullptr) {
            if (externalRoutes_[at][static_cast<size_t>(row)]) {
                externalRoutes_[at][static_cast<size_t>(row)] = false;
                externalModel_->setData(cell, false, OutputExternalListModel::SelectedRole);
            }
            continue;
        }
        if (!externalRoutes_[at][static_cast<size_t>(row)]) {
            externalRoutes_[at][static_cast<size_t>(row)] = true;
            externalModel_->setData(cell, true, OutputExternalListModel::SelectedRole);
        }
        // Each channel written that differs reconnects the source with the cell's channels.
        const std::vector<int>& channels = connection->destinationChannels;
        if (!channels.empty() &&
            externalModel_->data(cell, OutputExternalListModel::SelectedLeftChannelRole).toInt() != channels[0])
            externalModel_->setData(cell, channels[0], OutputExternalListModel::SelectedLeftChannelRole);
        if (channels.size() > 1 &&
            externalModel_->data(cell, OutputExternalListModel::SelectedRightChannelRole).toInt() != channels[1])
            externalModel_->setData(cell, channels[1], OutputExternalListModel::SelectedRightChannelRole);
    }

    const int outputs = std::min(internalModel_->rowCount(), static_cast<int>(internalRoutes_[at].size()));
    for (int row = 0; row < outputs; ++row) {
        const bool connected = outputTo(item, internalModel_->item(row)->node) != nullptr;
        int& entry = internalRoutes_[at][static_cast<size_t>(row)];
        if (connected && entry == -1) {
            entry = row;
            internalModel_->setSelectedOutput(row, source, true);
        } else if (!connected && entry != -1) {
            entry = -1;
            // Removed elsewhere: whoever removed it decides where the source goes, not returnToDevices().
            followedDeselections_.insert({row, source});
            internalModel_->setSelectedOutput(row, source, false);
        }
    }
}
