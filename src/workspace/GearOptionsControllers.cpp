// GearOptions: choosing the gear's controllers from the configured defaults and the saved choice, and saving it.

#include "os/file/LogFile.h"
#include "workspace/GearOptions.h"
#include "workspace/GearType.h"
#include "workspace/GuiThreadCheck.h"
#include "os/file/Settings.h"


#include <algorithm>
#include <map>

namespace
{
// Turns the configured defaults and the saved entries into two parallel lists, row indices and
// names, which the device list model applies; the model's resulting rows are then written back to
// the settings. A configured text passes from defaultControllers through chooseControllers to
// either the saved choice or a lookup by name, and both append to the caller's lists, so pairs add
// up over several defaults. Nothing is cached between calls: each lookup reads the settings group
// again, and saving reads the model rather than the lists. Applying a choice must therefore come
// before saving it.
constexpr char kLogPrefix[] = "GearOptions";

const QString kAnyMarker = QStringLiteral("{ANY}");
const QString kSearchPrefix = QStringLiteral("SEARCH:");
const QString kIndexKey = QStringLiteral("device_index_");
const QString kNameKey = QStringLiteral("device_name_");
const QString kSelectedKey = QStringLiteral("device_selected_");

// One saved entry of the "_controller" group.
struct SavedEntry
{
    int index = -1;
    QString name;
    bool selected = false;
};

// The entry number of a key "<prefix><n>" written as the number itself ("device_name_01" is no entry), else -1.
int entryNumber(const QString& key, const QString& prefix)
{
    if (!key.startsWith(prefix))
        return -1;
    const QString digits = key.mid(prefix.size());
    // An empty or overflowing suffix leaves ok false, "-1" fails the sign test, and "+1" parses as
    // 1 but prints back as "1", so each of them gives -1. Each entry number thus has exactly one
    // valid spelling.
    bool ok = false;
    const int number = digits.toInt(&ok);
    return ok && number >= 0 && QString::number(number) == digits ? number : -1;
}
} // namespace

QString GearOptions::controllerSettingsGroup() const
{
    // The section numbers of the mixer and the browser are swapped against their gear types, so the type is found by
    // the section rather than computed.
    for (GearType type : {GEARTYPE_PLAYER, GEARTYPE_MIXER, GEARTYPE_BROWSER, GEARTYPE_EFFECTS}) {
        if (controllerSection_ != 0 && toMappingSection(type) == controllerSection_)
            return gearSettingsGroup(type, typeIndex_);
    }
    // Reached with section 0 or a section that none of the four types maps to. The empty group
    // makes readSavedEntries return no entries and saveControllerSelection write nothing.
    return {};
}

namespace
{
// The saved entries by number, read from the gear's "_controller" group. An entry is known by its name key.
std::map<int, SavedEntry> readSavedEntries(const QString& group)
{
    // Ordered by number whatever order the keys arrive in, so entry 2 comes before entry 10.
    // findSavedController and savedControllerSelection rely on this to meet the lowest entry
    // first.
    std::map<int, SavedEntry> entries;
    if (group.isEmpty())
        return entries;
    os::file::Settings settings;
    settings.beginGroup(group);
    settings.beginGroup(group + QStringLiteral("_controller"));
    for (const QString& key : settings.childKeys()) {
        const int number = entryNumber(key, kNameKey);
        if (number < 0)
            continue;
        const QString suffix = QString::number(number);
        SavedEntry& entry = entries[number];
        entry.name = settings.value(key).toString();
        // Without its index the row is found by the name.
        entry.index = settings.value(kIndexKey + suffix, -1).toInt();
        entry.selected = settings.value(kSelectedKey + suffix, false).toBool();
    }
    return entries;
}
} // namespace

GearOptions::SavedController GearOptions::findSavedController(const QString& name) const
{
    // With two entries of one name, the lower one decides for both: if entry 0 is deselected and
    // entry 1 selected, the result is entry 0, and chooseControllerByName adds nothing.
    for (const auto& [number, entry] : readSavedEntries(controllerSettingsGroup())) {
        if (entry.name == name)
            return {true, number, entry.selected};
    }
    return {};
}

void GearOptions::savedControllerSelection(QList<int>& indices, QStringList& names) const
{
    for (const auto& [number, entry] : readSavedEntries(controllerSettingsGroup())) {
        if (!entry.selected)
            continue;
        indices.append(entry.index);
        names.append(entry.name);
    }
    // This tests the caller's lists, not just what was added here: a pair chosen by an earlier
    // default already rules out the fallback to a mapped controller.
    if (!indices.isEmpty())
        return;
    QList<int> mappedRows;
    QStringList mappedNames;
    deviceListModel_->listMappedDevices(mappedRows, mappedNames);
    if (!mappedRows.isEmpty() && !mappedNames.isEmpty()) {
        indices.append(mappedRows.first());
        names.append(mappedNames.first());
    }
}

void GearOptions::chooseControllerByName(const QString& name, QList<int>& indices, QStringList& names) const
{
    const SavedController saved = findSavedController(name);
    if (saved.found) {
        // A controller the user deselected stays deselected, even when the configuration names it.
        if (!saved.selected)
            return;
        // SavedController carries the entry's number but not its row, so the entries are read
        // again; at() counts on that entry still being there.
        const auto entries = readSavedEntries(controllerSettingsGroup());
        indices.append(entries.at(saved.entry).index);
        names.append(name);
        return;
    }
    if (deviceListModel_->rowNames().contains(name)) {
        indices.append(-1);
        names.append(name);
    }
}

void GearOptions::chooseControllers(const QString& text, QList<int>& indices, QStringList& names) const
{
    if (text.isEmpty() || text == kAnyMarker) {
        savedControllerSelection(indices, names);
        return;
    }
    if (!text.startsWith(kSearchPrefix)) {
        chooseControllerByName(text, indices, names);
        return;
    }
    // Every word counts, an empty one (contained in every name) and a repeated one included.
    const QStringList words = text.mid(kSearchPrefix.size()).split(QLatin1Char(','));
    const QStringList rows = deviceListModel_->rowNames();
    std::vector<int> scores;
    scores.reserve(static_cast<size_t>(rows.size()));
    for (const QString& name : rows) {
        scores.push_back(static_cast<int>(
            std::count_if(words.begin(), words.end(), [&name](const QString& word) { return name.contains(word); })));
    }
    // For "SEARCH:Deck,Two" the rows "Deck One" and "Deck Two" score 1 and 2, so best is 2 and
    // only the second row qualifies. If that row is not enabled, nothing is chosen; lower scores
    // are not tried. The empty check keeps max_element's end iterator from being dereferenced.
    const int best = scores.empty() ? 0 : *std::max_element(scores.begin(), scores.end());
    if (best == 0)
        return;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (scores[static_cast<size_t>(row)] == best && deviceListModel_->isDeviceEnabled(rows[row])) {
            // The match still passes through the saved choice, so a controller saved as deselected
            // adds nothing, and the search ends here without trying another row.
            chooseControllerByName(rows[row], indices, names);
            return;
        }
    }
}

void GearOptions::defaultControllers(QList<int>& indices, QStringList& names) const
{
    // The calls below open Settings objects of their own, so the group set here stays in force for
    // the next key.
    os::file::Settings settings;
    settings.beginGroup(QStringLiteral("appconfiguration"));
    for (int i = 0;; ++i) {
        const QString key = QStringLiteral("default_control_") + QString::number(i);
        if (!settings.contains(key))
            return;
        chooseControllers(settings.value(key).toString(), indices, names);
    }
}

void GearOptions::loadControllerSelection()
{
    workspace::checkGuiThread(this, "GearOptions::loadControllerSelection");
    QList<int> indices;
    QStringList names;
    defaultControllers(indices, names);
    // Also reached when defaults exist but add nothing, for example when the only one names a
    // controller saved as deselected.
    if (indices.isEmpty())
        chooseControllers(QString(), indices, names);
    if (indices.isEmpty())
        return;
    deviceListModel_->restoreSelection(indices, names);
    // Saving collects the rows from the model, so it has to follow restoreSelection; the other way
    // round it would store the previous selection.
    saveControllerSelection();
}

QString GearOptions::selectedControllerName() const
{
    QList<int> indices;
    QStringList defaults;
    defaultControllers(indices, defaults);
    if (defaults.isEmpty()) {
        chooseControllers(QString(), indices, defaults);
        return defaults.isEmpty() ? QString() : defaults.first();
    }
    QList<int> mappedRows;
    QStringList mappedNames;
    deviceListModel_->listMappedDevices(mappedRows, mappedNames);
    // Row order wins over the order of the defaults: with defaults B, A and mapped rows A, B the
    // result is A.
    for (const QString& name : mappedNames) {
        if (defaults.contains(name))
            return name;
    }
    return defaults.first();
}

void GearOptions::setSelectedControllers(const QList<int>& indices, const QStringList& names)
{
    workspace::checkGuiThread(this, "GearOptions::setSelectedControllers");
    deviceListModel_->restoreSelection(indices, names);
    saveControllerSelection();
}

void GearOptions::controllerSelectionChanged()
{
    // The change came from the model, so it is only saved and not applied back.
    saveControllerSelection();
}

void GearOptions::saveControllerSelection()
{
    const QString group = controllerSettingsGroup();
    if (group.isEmpty())
        return;
    QList<int> indices;
    QStringList names;
    QList<bool> selected;
    deviceListModel_->collectSelection(indices, names, selected);
    os::file::Settings settings;
    settings.beginGroup(group);
    // Both groups must be open before the removal, which clears the current group; with only the
    // outer one open it would take that group's other settings too.
    settings.beginGroup(group + QStringLiteral("_controller"));
    // Entries of an earlier, longer list go too.
    settings.remove(QString());
    // The shortest list sets the count, so no index runs past an end. Numbering restarts at 0:
    // five old entries and three rows now leave entries 0 to 2.
    const qsizetype count = std::min({indices.size(), names.size(), selected.size()});
    for (qsizetype i = 0; i < count; ++i) {
        const QString suffix = QString::number(i);
        settings.setValue(kIndexKey + suffix, indices[i]);
        settings.setValue(kNameKey + suffix, names[i]);
        settings.setValue(kSelectedKey + suffix, selected[i]);
    }
    settings.endGroup();
    settings.endGroup();
    // The store replaces its file in one step: a failed write leaves the previous choice.
    settings.sync();
    // Checked after sync, when a write error can show; a failure is only logged, and the model
    // keeps its selection.
    if (settings.status() != QSettings::NoError)
        log_message(kLogPrefix, "Could not save the controller choice of %s", qPrintable(group));
}
