/*
 * Supplies the steps behind a dialog that picks a sound output and a controller. proposal() and
 * buttonsFor() provide what it shows; selectStoredController(), storeChoice() and applyToLayouts()
 * carry out the choice in the settings and the layouts. Routing is edited as text: each layout
 * item's JSON is parsed, its "external" list is changed by rewriteRouting(), and the result goes
 * back to the item and, in the current layout, to the live gear. The steps share no variables, so
 * what passes between them goes through arguments and the settings store.
 */
#include "app/InitialSetup.h"

#include "common/JsonReader.h"
#include "common/JsonWriter.h"
#include "common/TextHelpers.h"
#include "engine/ConnectionManager.h"
#include "os/file/Settings.h"
#include "workspace/Gear.h"
#include "workspace/GearOptions.h"
#include "workspace/GearType.h"
#include "workspace/GearWindow.h"
#include "workspace/Layout.h"
#include "workspace/LayoutItem.h"
#include "workspace/WindowManager.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <memory>
#include <vector>

namespace app::setup
{

namespace
{

constexpr int kStereo = 2;
const QString kSelectedAudio = QStringLiteral("initial_setup/selected_audio_device");
const QString kSelectedControl = QStringLiteral("initial_setup/selected_control_device");

// The number after the last "_" of a key.
int lastNumber(const QString& key)
{
    // "controller/device_name_12" gives 12; an ending that is not a number gives 0.
    return key.section(QLatin1Char('_'), -1).toInt();
}

// `map` with the selection and the channels of one output set; its other keys stay.
QVariantMap outputSelection(bool selected, int left, int right, QVariantMap map = {})
{
    // `map` is a by-value copy, so the caller's map is untouched and has to be replaced with the
    // returned one.
    map.insert(QStringLiteral("selected"), selected);
    map.insert(QStringLiteral("selectedleft"), left);
    map.insert(QStringLiteral("selectedright"), right);
    return map;
}

// The "Headphones" member of a mixer's entry: the mixer's third output (Master, AUX, Headphones) on the configured
// headphone channels; `map`'s other keys stay.
QVariantMap mixerHeadphones(bool selected, const Channels& channels, QVariantMap map = {})
{
    constexpr int kMixerHeadphonesOutput = 2;
    // An index that is already there is kept; a new member gets 2, the third output when counting
    // from 0.
    if (!map.contains(QStringLiteral("index")))
        map.insert(QStringLiteral("index"), kMixerHeadphonesOutput);
    return outputSelection(selected, channels.headphonesLeft, channels.headphonesRight, map);
}

// An entry of the "external" list feeds the master when its "selections" hold "Master" with "selected" true.
bool feedsMaster(const QVariant& entry)
{
    // A missing member or one of another type turns into an empty map and finally into false, so
    // incomplete entries need no checks of their own.
    const QVariantMap selections = entry.toMap().value(QStringLiteral("selections")).toMap();
    return selections.value(QStringLiteral("Master")).toMap().value(QStringLiteral("selected")).toBool();
}

} // namespace

Proposal proposal()
{
    os::file::Settings settings;
    Proposal result;
    // Testing for the key rather than for a non-empty text lets a stored empty name count as a
    // choice that defaults do not override.
    const bool storedAudio = settings.contains(kSelectedAudio);
    const bool storedControl = settings.contains(kSelectedControl);
    if (storedAudio)
        result.audioDevice = settings.value(kSelectedAudio).toString();
    if (storedControl)
        result.controlDevice = settings.value(kSelectedControl).toString();
    // The temporary options object is built just when a choice is missing, and it fills in that
    // one alone: a stored audio device stays even if the controller has to be proposed.
    if (!storedAudio || !storedControl) {
        // What a gear that belongs to no layout would choose by default.
        auto options = std::make_unique<GearOptions>(nullptr, nullptr, nullptr,
                                                     gearSettingsGroup(GEARTYPE_DUMMY, 0), nullptr, 0, 0, QString());
        if (!storedAudio)
            result.audioDevice = options->selectedExternalOutputName();
        if (!storedControl)
            result.controlDevice = options->selectedControllerName();
    }
    return result;
}

Buttons buttonsFor(const QString& origin)
{
    // The values follow the member order of Buttons: known, then the confirm text and its width,
    // then the cancel text and its width.
    if (origin == QLatin1String(kFromMenu))
        return {true, QStringLiteral("Write settings"), 120, QStringLiteral("Cancel"), 67};
    if (origin == QLatin1String(kFromStartup))
        return {true, QStringLiteral("Finish"), 67, QStringLiteral("Skip"), 67};
    return {};
}

Channels configuredChannels()
{
    os::file::Settings settings;
    settings.beginGroup(QStringLiteral("appconfiguration"));
    Channels channels;
    // The fallbacks apply to channels for which ConfigDeployer::applyConfiguration() found no
    // value. Channels count from 0, so 0 and 1 are the first stereo pair.
    channels.masterLeft = settings.value(QStringLiteral("default_audio_master_left_channel"), 0).toInt();
    channels.masterRight = settings.value(QStringLiteral("default_audio_master_right_channel"), 1).toInt();
    channels.headphonesLeft = settings.value(QStringLiteral("default_audio_headphones_left_channel"), 2).toInt();
    channels.headphonesRight = settings.value(QStringLiteral("default_audio_headphones_right_channel"), 3).toInt();
    return channels;
}

bool channelsFit(int left, int right, int deviceChannels)
{
    // Channels 2 and 3 fit a device with 4 channels but not one with 2, as 2 < 2 fails. An unknown
    // count of 0 is treated as 2, so 0 and 1 fit and 2 and 3 do not.
    const int count = deviceChannels > 0 ? deviceChannels : kStereo;
    return left >= 0 && right >= 0 && left < count && right < count;
}

int outputChannelCount(const QString& audioDevice, ConnectionManager* connections)
{
    std::vector<ConnectionItem> devices;
    (connections != nullptr ? connections : ConnectionManager::instance())->listDevices(devices);
    for (const ConnectionItem& device : devices) {
        // The first device with this name decides; a negative count becomes 0, the value for "not
        // known".
        if (common::stringToQString(device.name) == audioDevice)
            return std::max(device.inputChannels, 0);
    }
    return 0;
}

QString rewriteRouting(const QString& routing, int gearType, const QString& audioDevice, const Channels& channels,
                       int deviceChannels)
{
    const bool masterFits = channelsFit(channels.masterLeft, channels.masterRight, deviceChannels);
    const bool headphonesFit = channelsFit(channels.headphonesLeft, channels.headphonesRight, deviceChannels);
    QVariantMap map;
    if (!common::JsonReader::parse(routing, map))
        return {};
    QVariantList external = map.value(QStringLiteral("external")).toList();
    bool deviceListed = false;
    bool anyFeedsMaster = false;
    // This pass finishes before anything is changed, because the loop below overwrites the very
    // "selected" values that it reads.
    for (const QVariant& entry : external)
        anyFeedsMaster = anyFeedsMaster || feedsMaster(entry);
    if (anyFeedsMaster) {
        for (QVariant& entry : external) {
            QVariantMap fields = entry.toMap();
            // If A feeds the master and B is chosen, A's Master becomes unselected and B's
            // selected, provided that B has the channels. Both get the configured channel numbers,
            // and the other keys of their members stay.
            const bool chosen = fields.value(QStringLiteral("name")).toString() == audioDevice;
            deviceListed = deviceListed || chosen;
            QVariantMap selections = fields.value(QStringLiteral("selections")).toMap();
            if (selections.contains(QStringLiteral("Master")))
                selections.insert(QStringLiteral("Master"),
                                  outputSelection(chosen && masterFits, channels.masterLeft, channels.masterRight,
                                                  selections.value(QStringLiteral("Master")).toMap()));
            // A mixer's headphones follow the master: off on the other devices, and on the chosen one even when
            // its entry had no headphones member (they would otherwise be routed nowhere).
            if (gearType == GEARTYPE_MIXER && (chosen || selections.contains(QStringLiteral("Headphones"))))
                selections.insert(QStringLiteral("Headphones"),
                                  mixerHeadphones(chosen && headphonesFit, channels,
                                                  selections.value(QStringLiteral("Headphones")).toMap()));
            fields.insert(QStringLiteral("selections"), selections);
            // toMap() returned copies, so without writing them back the list would keep its old
            // selections.
            entry = fields;
        }
    }
    if (!deviceListed) {
        // With headphones on 2 and 3 and a stereo device, a mixer's new entry has Master selected
        // and Headphones present but unselected.
        QVariantMap master = outputSelection(masterFits, channels.masterLeft, channels.masterRight);
        master.insert(QStringLiteral("index"), 0);
        QVariantMap selections;
        selections.insert(QStringLiteral("Master"), master);
        if (gearType == GEARTYPE_MIXER)
            selections.insert(QStringLiteral("Headphones"), mixerHeadphones(headphonesFit, channels));
        QVariantMap entry;
        // The new entry's index is its position in the list: after two existing entries it gets 2.
        entry.insert(QStringLiteral("index"), static_cast<int>(external.size()));
        entry.insert(QStringLiteral("name"), audioDevice);
        entry.insert(QStringLiteral("selections"), selections);
        external.append(entry);
    }
    map.insert(QStringLiteral("external"), external);
    QString text;
    common::JsonWriter::serialize(map, text);
    return text;
}

int selectStoredController(const QString& controlDevice)
{
    os::file::Settings settings;
    const QStringList keys = settings.allKeys();
    int index = -1;
    for (const QString& key : keys) {
        if (key.contains(QLatin1String("controller/device_name_")) &&
            settings.value(key).toString() == controlDevice) {
            index = lastNumber(key);
            break;
        }
    }
    // Runs over every selection key, so the previous choice is cleared in the same pass. An index
    // of -1 equals none of the stored numbers, which sets them all to false.
    for (const QString& key : keys)
        if (key.contains(QLatin1String("controller/device_selected_")))
            settings.setValue(key, lastNumber(key) == index);
    return index;
}

void removeNumberedKeys(const QString& group, const QString& prefix)
{
    os::file::Settings settings;
    settings.beginGroup(group);
    for (int index = 0;; ++index) {
        // With 0, 1 and 3 stored, 0 and 1 are removed, the loop ends at 2, and 3 stays. Keys such
        // as "default_audio_master_left_channel" have no number right after the prefix and are not
        // touched.
        const QString key = prefix + QString::number(index);
        if (!settings.contains(key))
            return;
        settings.remove(key);
    }
}

void storeChoice(const QString& audioDevice, const QString& controlDevice)
{
    const QString group = QStringLiteral("appconfiguration");
    // The old lists have to go before the new entries are stored, or the new "_0" keys would be
    // removed with them. The channel settings in the same group survive, and applyToLayouts()
    // reads them through configuredChannels().
    removeNumberedKeys(group, QStringLiteral("default_audio_"));
    removeNumberedKeys(group, QStringLiteral("default_control_"));
    os::file::Settings settings;
    settings.setValue(QStringLiteral("appconfiguration/default_audio_0"), audioDevice);
    settings.setValue(QStringLiteral("appconfiguration/default_control_0"), controlDevice);
    settings.setValue(QStringLiteral("initial_setup/initial_setup_complete"), true);
    settings.setValue(kSelectedAudio, audioDevice);
    settings.setValue(kSelectedControl, controlDevice);
}

void applyToLayouts(WindowManager& windows, const QString& audioDevice, const QString& controlDevice,
                    int controllerIndex)
{
    Layout* current = windows.currentLayout();
    if (current != nullptr) {
        for (LayoutItem* item : current->items()) {
            // An item may have no window, and a window no gear; those items are passed over here,
            // but their stored routing is still rewritten below.
            Gear* gear = item->window() != nullptr ? item->window()->gear() : nullptr;
            if (gear != nullptr && gear->options() != nullptr)
                gear->options()->setSelectedControllers({controllerIndex}, {controlDevice});
        }
    }
    const Channels channels = configuredChannels();
    // Looked up once before the loops, so that every item is judged by the same channel count and
    // the devices are listed a single time.
    const int deviceChannels = outputChannelCount(audioDevice);
    for (int kind : {0, 1}) {
        for (Layout* layout : windows.layouts(kind)) {
            // Layouts are matched by id rather than by pointer, so a separate object for the same
            // layout would still count as the current one.
            const bool isCurrent = current != nullptr && layout->id() == current->id();
            for (LayoutItem* item : layout->items()) {
                // A gear routed into another gear keeps its routing.
                if (item->internalOutputSection())
                    continue;
                // A routing text that cannot be parsed comes back empty, and that empty text is
                // stored as well, which sends the item to the configured default output.
                const QString text =
                    rewriteRouting(item->output(), item->gearType(), audioDevice, channels, deviceChannels);
                Gear* gear = item->window() != nullptr ? item->window()->gear() : nullptr;
                if (isCurrent && gear != nullptr)
                    gear->setRoutingText(text);
                item->setOutput(text);
            }
            // Saving waits until the item loop is done, so one save per layout covers all of its
            // rewritten outputs.
            layout->save(true);
        }
    }
}

} // namespace app::setup
