// GearOptions: the routing text (writing and reading it) and the default device.

#include "common/JsonReader.h"
#include "common/JsonWriter.h"
#include "os/file/LogFile.h"
#include "os/file/Settings.h"
#include "workspace/GearOptions.h"
#include "workspace/GuiThreadCheck.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/OutputInternalListModel.h"

#include <algorithm>

namespace
{
constexpr int kInternalNameRole = 34; // OutputInternalListModel "name"
constexpr int kInternalUidRole = 36;  // OutputInternalListModel "uid"

const QString kAnyMarker = QStringLiteral("{ANY}");
const QString kSearchPrefix = QStringLiteral("SEARCH:");

// One routing object without blanks, members in ascending key order, texts unescaped (a nested map is written the
// same way).
void appendRoutingMap(const QVariantMap& map, QString& text)
{
    QString written;
    common::JsonWriter::serialize(map, written);
    text += written;
}

QString deviceName(const OutputExternalListModel& model, int row)
{
    return model.data(model.index(row, 0), OutputExternalListModel::NameRole).toString();
}
} // namespace

QString GearOptions::routingText() const
{
    if (audioSources_.empty())
        return {};
    const QStringList columns = externalModel_->getOutputNames();
    QString text = QStringLiteral("{ \"external\": [");
    for (int row = 0; row < externalModel_->rowCount(); ++row) {
        QVariantMap selections;
        for (int column = 0; column < columns.size(); ++column) {
            const auto refused = refusedRoutes_.find({row, column});
            if (refused != refusedRoutes_.end()) {
                // The device lacks the channels now: the route waits, as it was read, for a device that has them.
                selections.insert(columns[column], refused->second);
                continue;
            }
            const QModelIndex cell = externalModel_->index(row, column);
            const bool onlyStandingIn = row == fallbackRow_ && column == 0;
            selections.insert(
                columns[column],
                QVariantMap{{QStringLiteral("index"), column},
                            {QStringLiteral("selected"),
                             !onlyStandingIn && cell.data(OutputExternalListModel::SelectedRole).toBool()},
                            {QStringLiteral("selectedleft"),
                             cell.data(OutputExternalListModel::SelectedLeftChannelRole).toInt()},
                            {QStringLiteral("selectedright"),
                             cell.data(OutputExternalListModel::SelectedRightChannelRole).toInt()}});
        }
        if (row > 0)
            text += QLatin1Char(',');
        appendRoutingMap({{QStringLiteral("index"), row},
                          {QStringLiteral("name"), deviceName(*externalModel_, row)},
                          {QStringLiteral("selections"), selections}},
                         text);
    }
    // Devices absent now keep the routes the text gave them.
    for (qsizetype i = 0; i < absentRoutes_.size(); ++i) {
        if (externalModel_->rowCount() > 0 || i > 0)
            text += QLatin1Char(',');
        appendRoutingMap(absentRoutes_[i].toMap(), text);
    }
    text += QStringLiteral("], \"internal\": [");
    for (int row = 0; row < internalModel_->rowCount(); ++row) {
        QVariantMap selections;
        for (int column = 0; column < columns.size(); ++column) {
            selections.insert(columns[column],
                              QVariantMap{{QStringLiteral("index"), column},
                                          {QStringLiteral("selected"), internalModel_->isOutputSelected(row, column)}});
        }
        const QModelIndex first = internalModel_->index(row, 0);
        if (row > 0)
            text += QLatin1Char(',');
        // "uid": the uuid text of the gear that owns the output, or 0 without gear.
        appendRoutingMap({{QStringLiteral("index"), row},
                          {QStringLiteral("name"), first.data(kInternalNameRole).toString()},
                          {QStringLiteral("selections"), selections},
                          {QStringLiteral("uid"), first.data(kInternalUidRole)}},
                         text);
    }
    text += QLatin1Char(']');
    if (!extraRoutingInfo_.isEmpty()) {
        text += QStringLiteral(", \"extraInfo\":");
        appendRoutingMap(extraRoutingInfo_, text);
    }
    text += QLatin1Char('}');
    return text;
}

void GearOptions::parseRoutingText(const QString& text)
{
    workspace::checkGuiThread(this, "GearOptions::parseRoutingText");
    if (audioSources_.empty())
        return;
    absentRoutes_.clear();
    refusedRoutes_.clear();
    fallbackRow_ = -1;
    if (text.isEmpty() || text.startsWith(kAnyMarker)) {
        applyDefaultRouting();
        return;
    }
    QVariantMap map;
    if (!common::JsonReader::parse(text, map))
        debugMessage("GearOptions", "Error reading routing string");

    bool deviceMissing = false;
    const auto external = map.constFind(QStringLiteral("external"));
    if (external != map.constEnd()) {
        if (external->toString() == QLatin1String("ANY"))
            applyDefaultRouting();
        else
            deviceMissing = applyExternalRouting(external->toList());
    }
    const auto internal = map.constFind(QStringLiteral("internal"));
    if (internal != map.constEnd())
        applyInternalRouting(internal->toList());
    const auto extra = map.constFind(QStringLiteral("extraInfo"));
    if (extra != map.constEnd())
        setExtraRoutingInfo(extra->toMap());

    // A layout from another machine names devices this one lacks: rather than stay silent, play on the default.
    if (deviceMissing && !hasRoute(0)) {
        // The stand-in does not replace a route that waits for its channels.
        const auto waiting = refusedRoutes_;
        applyDefaultRouting();
        refusedRoutes_ = waiting;
        const int row = defaultOutputRow();
        if (row < externalModel_->rowCount() && externalModel_->isOutputSelected(row, 0))
            fallbackRow_ = row;
    }
}

void GearOptions::applyDefaultRouting()
{
    const int row = defaultOutputRow();
    if (row >= externalModel_->rowCount())
        return;
    const QModelIndex cell = externalModel_->index(row, 0);
    externalModel_->setData(cell, 0, OutputExternalListModel::SelectedLeftChannelRole);
    externalModel_->setData(cell, 1, OutputExternalListModel::SelectedRightChannelRole);
    externalModel_->setData(cell, true, OutputExternalListModel::SelectedRole);

    // A gear with headphones (the mixer) plays them on the default device's configured headphone channels, as the
    // first-run setup says, where the device has them; elsewhere they stay unrouted.
    const int phones = static_cast<int>(externalModel_->getOutputNames().indexOf(QStringLiteral("Headphones")));
    if (phones <= 0 || phones >= externalModel_->columnCount())
        return;
    os::file::Settings settings;
    const int left =
        settings.value(QStringLiteral("appconfiguration/default_audio_headphones_left_channel"), 2).toInt();
    const int right =
        settings.value(QStringLiteral("appconfiguration/default_audio_headphones_right_channel"), 2 + 1).toInt();
    // Only on a device whose count is known: one that does not say is taken as stereo, as the setup takes it.
    const int count = externalModel_->channelCountOf(deviceName(*externalModel_, row));
    if (left < 0 || right < 0 || left >= count || right >= count)
        return;
    const QModelIndex headphones = externalModel_->index(row, phones);
    externalModel_->setData(headphones, left, OutputExternalListModel::SelectedLeftChannelRole);
    externalModel_->setData(headphones, right, OutputExternalListModel::SelectedRightChannelRole);
    externalModel_->setData(headphones, true, OutputExternalListModel::SelectedRole);
}

bool GearOptions::applyExternalRouting(const QVariantList& list)
{
    bool deviceMissing = false;
    for (const QVariant& element : list) {
        const QVariantMap entry = element.toMap();
        const QString name = entry.value(QStringLiteral("name")).toString();
        const int hint = entry.value(QStringLiteral("index")).toInt();
        bool listed = false;
        for (int row = 0; row < externalModel_->rowCount() && !listed; ++row)
            listed = deviceName(*externalModel_, row) == name;
        const bool keptAlready = std::any_of(absentRoutes_.cbegin(), absentRoutes_.cend(), [&name](const QVariant& e) {
            return e.toMap().value(QStringLiteral("name")).toString() == name;
        });
        if (!listed && !name.isEmpty() && !keptAlready)
            absentRoutes_.append(entry);
        const QVariantMap selections = entry.value(QStringLiteral("selections")).toMap();
        for (const QVariant& value : selections) {
            const QVariantMap member = value.toMap();
            const int column = member.value(QStringLiteral("index")).toInt();
            const bool selected = member.value(QStringLiteral("selected")).toBool();
            int row = -1;
            if (column >= 0 && column < externalModel_->columnCount()) {
                if (hint >= 0 && hint < externalModel_->rowCount() && deviceName(*externalModel_, hint) == name) {
                    row = hint;
                } else {
                    for (int candidate = 0; candidate < externalModel_->rowCount() && row < 0; ++candidate) {
                        if (deviceName(*externalModel_, candidate) == name)
                            row = candidate;
                    }
                }
            }
            // A device this machine does not have: its member is left out.
            if (row < 0) {
                deviceMissing = deviceMissing || (selected && column == 0);
                continue;
            }
            // Channels the device lacks (a layout saved against a larger interface, or a value no device has): the
            // member is left out whole, so the device's other routes play and this one stays as the cell had it.
            bool leftRead = false;
            bool rightRead = false;
            const int left = member.value(QStringLiteral("selectedleft"), 0).toInt(&leftRead);
            const int right = member.value(QStringLiteral("selectedright"), 0).toInt(&rightRead);
            if (!leftRead || !rightRead || !externalModel_->channelFits(row, left) ||
                !externalModel_->channelFits(row, right)) {
                log_message("GearOptions: ", "%s has no channels %d and %d: that route is left out", qPrintable(name),
                            left + 1, right + 1);
                // Kept as read for the next save, so that it plays again once the device has the channels.
                if (leftRead && rightRead && left >= 0 && right >= 0)
                    refusedRoutes_[{row, column}] = member;
                continue;
            }
            refusedRoutes_.erase({row, column});
            const QModelIndex cell = externalModel_->index(row, column);
            externalModel_->setData(cell, left, OutputExternalListModel::SelectedLeftChannelRole);
            externalModel_->setData(cell, right, OutputExternalListModel::SelectedRightChannelRole);
            externalModel_->setData(cell, selected, OutputExternalListModel::SelectedRole);
        }
    }
    return deviceMissing;
}

void GearOptions::applyInternalRouting(const QVariantList& list)
{
    for (const QVariant& element : list) {
        const QVariantMap entry = element.toMap();
        // Internal outputs are found by the gear that owns them; their names and rows differ between sessions.
        const QString uid = entry.value(QStringLiteral("uid")).toString();
        const QVariantMap selections = entry.value(QStringLiteral("selections")).toMap();
        for (const QVariant& value : selections) {
            const QVariantMap member = value.toMap();
            const int column = member.value(QStringLiteral("index")).toInt();
            const bool selected = member.value(QStringLiteral("selected")).toBool();
            for (int row = 0; row < internalModel_->rowCount(); ++row) {
                const QModelIndex cell = internalModel_->index(row, column);
                if (cell.isValid() && cell.data(kInternalUidRole).toString() == uid) {
                    internalModel_->setSelectedOutput(row, column, selected);
                    break;
                }
            }
        }
    }
}

bool GearOptions::hasRoute(int source) const
{
    if (!validSource(source))
        return false;
    const auto at = static_cast<size_t>(source);
    for (bool connected : externalRoutes_[at]) {
        if (connected)
            return true;
    }
    for (int row = 0; row < internalModel_->rowCount(); ++row) {
        // A selection whose queued change has not been acted on yet counts as well.
        if (internalModel_->isOutputSelected(row, source))
            return true;
    }
    return std::any_of(internalRoutes_[at].begin(), internalRoutes_[at].end(), [](int entry) { return entry != -1; });
}

int GearOptions::defaultOutputRow() const
{
    os::file::Settings settings;
    settings.beginGroup(QStringLiteral("appconfiguration"));
    for (int i = 0;; ++i) {
        const QString key = QStringLiteral("default_audio_") + QString::number(i);
        if (!settings.contains(key))
            return 0;
        const int row = findOutputRow(settings.value(key).toString());
        if (row != -1)
            return row;
    }
}

int GearOptions::findOutputRow(const QString& text) const
{
    const int rows = externalModel_->rowCount();
    if (text.startsWith(kSearchPrefix)) {
        // Every word counts, an empty one (contained in every name) and a repeated one included.
        const QStringList words = text.mid(kSearchPrefix.size()).split(QLatin1Char(','));
        int best = 0;
        int bestRow = -1;
        for (int row = 0; row < rows; ++row) {
            const QString name = deviceName(*externalModel_, row);
            const auto score = static_cast<int>(std::count_if(
                words.begin(), words.end(), [&name](const QString& word) { return name.contains(word); }));
            if (score > best) {
                best = score;
                bestRow = row;
            }
        }
        return bestRow;
    }
    for (int row = 0; row < rows; ++row) {
        if (deviceName(*externalModel_, row) == text)
            return row;
    }
    return -1;
}

QString GearOptions::selectedExternalOutputName() const
{
    if (externalModel_->rowCount() == 0)
        return {};
    return deviceName(*externalModel_, defaultOutputRow());
}
