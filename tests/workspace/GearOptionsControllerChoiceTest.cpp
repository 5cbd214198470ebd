// How the gear options choose their controllers at start from the configured defaults and the saved choice, which
// name they offer first, and how they save the choice.

#include "ControllerChoiceFixture.h"
#include "GuiApplication.h"

#include <QFile>

namespace kestro::test
{
namespace
{

using GearOptionsControllerChoiceTest = ControllerChoiceFixture;

// Rows: a name, then connected and mapped (both true unless said).
FakeDeviceListModel::Row row(const char* name, bool connected = true, bool mapped = true)
{
    // The fourth field is false in each row made here, so no case can set it.
    return {QString::fromUtf8(name), connected, mapped, false};
}

QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result.append(QString::fromUtf8(name));
    return result;
}

TEST_F(GearOptionsControllerChoiceTest, WithoutDefaultsOrSavedChoiceTheFirstMappedPresentRowIsSelected)
{
    struct Case
    {
        const char* what;
        std::vector<Row> rows;
        QStringList selected;
    };
    const Case cases[] = {
        {"a row without mappings is passed over", {row("Keys", true, false), row("Pads")}, names({"Pads"})},
        {"a row not connected is passed over", {row("Keys", false, true), row("Pads"), row("Deck")}, names({"Pads"})},
        {"no mapped row", {row("Keys", true, false)}, {}},
        {"no rows", {}, {}},
    };
    for (const Case& c : cases) {
        // Ends the options of the previous case before the settings are cleared. In the other
        // order their last save could land in the cleared settings, and this case would no longer
        // start without a saved choice.
        endRun();
        clearSettings();
        GearOptions& options = make(c.rows);
        options.loadControllerSelection();
        EXPECT_EQ(selection(), joined(c.selected)) << c.what;
        // Nothing found changes nothing.
        EXPECT_EQ(model->restoreCount(), c.selected.isEmpty() ? 0 : 1) << c.what;
    }
}

TEST_F(GearOptionsControllerChoiceTest, SearchDefaultTakesTheFirstConnectedRowOfTheBestScore)
{
    struct Case
    {
        const char* what;
        QStringList defaults;
        std::vector<Row> rows;
        QStringList selected;
    };
    // A row scores one point for each comma-separated word its name contains. With "SEARCH:Deck,B"
    // the name "Deck A" scores 1 and "Deck B" scores 2, so the later row wins. Connection is
    // looked at only among the rows that share the best score. If none of them is connected, the
    // search yields nothing and the next default gets its turn.
    const Case cases[] = {
        {"two connected rows contain the word: the lower",
         names({"SEARCH:Deck"}),
         {row("Pads"), row("Deck A"), row("Deck B")},
         names({"Deck A"})},
        {"the lower is not connected: the next of the same score",
         names({"SEARCH:Deck"}),
         {row("Deck A", false), row("Pads"), row("Deck B")},
         names({"Deck B"})},
        {"more words contained win", names({"SEARCH:Deck,B"}), {row("Deck A"), row("Deck B")}, names({"Deck B"})},
        {"none of the best connected: the next default",
         names({"SEARCH:Deck", "Pads"}),
         {row("Deck A", false), row("Deck B", false), row("Pads")},
         names({"Pads"})},
        // Without a choice from the defaults the first mapped row would be taken: these rows have no mappings.
        {"a lower score does not stand in for the best",
         names({"SEARCH:Deck,A"}),
         {row("Deck A", false), row("Deck B", true, false)},
         {}},
        {"no name contains a word", names({"SEARCH:Knob"}), {row("Deck A", true, false)}, {}},
        {"case-sensitive words", names({"SEARCH:deck"}), {row("Deck A", true, false)}, {}},
        {"an empty word is in every name", names({"SEARCH:"}), {row("Deck A", false), row("Pads")}, names({"Pads"})},
    };
    for (const Case& c : cases) {
        // The options of the previous case save their choice as they go.
        endRun();
        clearSettings();
        setDefaults(c.defaults);
        GearOptions& options = make(c.rows);
        options.loadControllerSelection();
        EXPECT_EQ(selection(), joined(c.selected)) << c.what;
    }
}

TEST_F(GearOptionsControllerChoiceTest, DefaultsKeepAControllerTheUserDeselectedAndSelectANewOne)
{
    // First run: two controllers chosen, then the user deselects the pads before the gear goes away.
    GearOptions& first = make({row("Deck A"), row("Pads")});
    // An index of -1 stands for no known row, so both controllers have to be found by their names.
    first.setSelectedControllers({-1, -1}, names({"Deck A", "Pads"}));
    ASSERT_EQ(selection(), "Deck A|Pads");
    // Row 1 is "Pads". Its entry stays in the settings with the selected flag off, which is a
    // different state from having no entry at all, and the second run depends on that difference.
    model->select(1, false);
    endRun();

    // The configuration names the pads and a controller never saved.
    setDefaults(names({"Pads", "Mixer X"}));
    GearOptions& second = make({row("Deck A"), row("Pads"), row("Mixer X")});
    second.loadControllerSelection();
    // "Pads" is configured but saved as deselected, so the default does not bring it back. "Mixer
    // X" has no saved entry, so the default selects it. "Deck A" was saved as selected, yet it
    // drops out because the configuration does not name it.
    EXPECT_EQ(selection(), joined(names({"Mixer X"})));
}

TEST_F(GearOptionsControllerChoiceTest, AnyRestoresExactlyTheSavedChoiceAndAnyWithMoreIsAName)
{
    struct Case
    {
        const char* defaultText;
        QStringList selected;
    };
    // An empty default acts like "{ANY}": the saved flags decide, so "Deck A" and "Deck C" return
    // and "Deck B" stays off. The marker counts only when it is the whole text. "{ANY}Pads" is
    // compared as a plain name and picks the fourth row, although that row has no saved entry.
    const Case cases[] = {
        {"{ANY}", names({"Deck A", "Deck C"})},
        {"", names({"Deck A", "Deck C"})},
        {"{ANY}Pads", names({"{ANY}Pads"})},
    };
    for (const Case& c : cases) {
        endRun();
        setSaved(
            {{QStringLiteral("Deck A"), true}, {QStringLiteral("Deck B"), false}, {QStringLiteral("Deck C"), true}});
        setDefaults({QString::fromUtf8(c.defaultText)});
        GearOptions& options = make({row("Deck A"), row("Deck B"), row("Deck C"), row("{ANY}Pads")});
        options.loadControllerSelection();
        EXPECT_EQ(selection(), joined(c.selected)) << c.defaultText;
    }
}

TEST_F(GearOptionsControllerChoiceTest, OneConfiguredOfFourSavedSelectsOnlyThatOneFromNowOn)
{
    const std::vector<Row> rows{row("A"), row("B"), row("C"), row("D")};
    setSaved({{QStringLiteral("A"), true},
              {QStringLiteral("B"), true},
              {QStringLiteral("C"), true},
              {QStringLiteral("D"), true}});
    setDefaults(names({"C"}));
    make(rows).loadControllerSelection();
    // All four are saved as selected, but a configured name narrows the choice to itself, so A, B
    // and D are dropped.
    EXPECT_EQ(selection(), joined(names({"C"})));

    // The choice was saved as it was applied: without the default the next start restores only that one.
    endRun();
    // With no defaults left, the result can come only from the saved flags. If narrowing to C had
    // not been saved, all four would return here. If the saved choice were ignored, the first
    // mapped row, A, would be taken.
    setDefaults({});
    make(rows).loadControllerSelection();
    EXPECT_EQ(selection(), joined(names({"C"})));
}

TEST_F(GearOptionsControllerChoiceTest, SelectedControllerNamePrefersAPresentDefaultInRowOrder)
{
    struct Case
    {
        const char* what;
        QStringList defaults;
        std::vector<std::pair<QString, bool>> saved;
        std::vector<Row> rows;
        const char* name;
    };
    // The order of preference shows in the cases. A default that is mapped wins, and among several
    // the lowest row does, so "Deck A" beats "Pads" although "Pads" is configured first. If no
    // default is mapped, the first configured name is still offered, even when no row has it, as
    // with "Gone". Without defaults a name saved as selected comes next, then the first mapped
    // row, and finally an empty string.
    const Case cases[] = {
        {"the first mapped row", {}, {}, {row("Keys", true, false), row("Pads")}, "Pads"},
        {"nothing at all", {}, {}, {row("Keys", true, false)}, ""},
        {"the saved choice",
         {},
         {{QStringLiteral("Gone"), false}, {QStringLiteral("Deck B"), true}},
         {row("Deck A"), row("Deck B")},
         "Deck B"},
        {"row order, not the order of the defaults",
         names({"Pads", "Deck A"}),
         {},
         {row("Deck A"), row("Pads")},
         "Deck A"},
        {"no default is mapped: the first default",
         names({"Deck A", "Pads"}),
         {},
         {row("Deck A", true, false), row("Pads", true, false)},
         "Deck A"},
        {"a saved default that is not present",
         names({"Gone"}),
         {{QStringLiteral("Gone"), true}},
         {row("Pads")},
         "Gone"},
    };
    for (const Case& c : cases) {
        endRun();
        setSaved(c.saved);
        setDefaults(c.defaults);
        EXPECT_EQ(make(c.rows).selectedControllerName(), QString::fromUtf8(c.name)) << c.what;
        // Asking for the name must not select anything. It is a query that can run before
        // loadControllerSelection() without disturbing the choice.
        EXPECT_TRUE(model->selectedNames().isEmpty()) << c.what;
    }
}

TEST_F(GearOptionsControllerChoiceTest, SavingNumbersFromZeroAndDropsEntriesOfALongerEarlierList)
{
    // Five old entries against a list of two rows: entries 2 to 4 have to disappear, or a later
    // start could restore controllers from the longer list.
    setSaved({{QStringLiteral("A"), true},
              {QStringLiteral("B"), true},
              {QStringLiteral("C"), true},
              {QStringLiteral("D"), true},
              {QStringLiteral("E"), true}});
    GearOptions& options = make({row("Pads"), row("Deck")});
    // Row 1 is the only one chosen, but both rows are written. The entry number follows the row,
    // so "Pads" becomes entry 0 with its flag off and "Deck" becomes entry 1.
    options.setSelectedControllers({1}, names({"Deck"}));

    QSettings settings;
    settings.beginGroup(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller"));
    QStringList keys = settings.childKeys();
    // The order of childKeys() is not something to rely on, so the keys are sorted to match the
    // alphabetical list below.
    keys.sort();
    EXPECT_EQ(keys, names({"device_index_0", "device_index_1", "device_name_0", "device_name_1", "device_selected_0",
                           "device_selected_1"}));
    EXPECT_EQ(settings.value(QStringLiteral("device_index_1")).toInt(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("device_name_0")).toString(), QStringLiteral("Pads"));
    EXPECT_FALSE(settings.value(QStringLiteral("device_selected_0")).toBool());
    EXPECT_TRUE(settings.value(QStringLiteral("device_selected_1")).toBool());
}

TEST_F(GearOptionsControllerChoiceTest, TheSavedChoiceIsOnDiskUnderTheGearGroup)
{
    make({row("Pad Two")}).setSelectedControllers({0}, names({"Pad Two"}));

    // QSettings objects on the same file share their values within a process, so this read proves
    // the key path but not that anything reached the disk. That is why the file itself is read
    // afterwards.
    const QSettings fresh;
    EXPECT_EQ(fresh.value(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller/device_name_0")).toString(),
              QStringLiteral("Pad Two"));
    // Written through to the file, not only kept in the process.
    QFile file(fresh.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << fresh.fileName().toStdString();
    EXPECT_TRUE(file.readAll().contains("Pad Two"));
}

TEST_F(GearOptionsControllerChoiceTest, ASelectionChangedInTheListIsSavedWithoutWaitingForTheEnd)
{
    GearOptions& options = make({row("Deck A"), row("Pads")});
    static_cast<void>(options);
    // The change goes straight to the model and not through setSelectedControllers(), so the
    // options have to notice it themselves. The run is not ended before the check, which rules out
    // a save made on closing.
    model->select(1, true);
    settle();
    const QSettings fresh;
    EXPECT_TRUE(fresh.value(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller/device_selected_1")).toBool());
    // The fallback is true, so this fails when the key is missing. It passes only if the
    // unselected row was written with an explicit false.
    EXPECT_FALSE(
        fresh.value(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller/device_selected_0"), true).toBool());
}

TEST_F(GearOptionsControllerChoiceTest, TheGroupFollowsTheSectionAndOptionsWithoutSectionSaveNothing)
{
    struct Case
    {
        int section;
        int typeIndex;
        const char* group;
    };
    // Sections 1 to 4 map to player, browser, mixer and effects in that order, and the type index
    // becomes the suffix, so section 1 with index 3 gives "GearTypePlayer_3". Sections 0 and 5 lie
    // just outside the range and give an empty group.
    const Case cases[] = {
        {1, 0, "GearTypePlayer_0"},
        {3, 0, "GearTypeMixer_0"},
        {2, 0, "GearTypeBrowser_0"},
        {4, 0, "GearTypeEffects_0"},
        {1, 3, "GearTypePlayer_3"},
        {0, 0, ""},
        {5, 0, ""},
    };
    for (const Case& c : cases) {
        clearSettings();
        // This group is removed by name before each case and again after the loop, so the case
        // with type index 3 neither inherits entries nor leaves any behind for other tests.
        QSettings().remove(QStringLiteral("GearTypePlayer_3"));
        GearOptions& options = make({row("Pads")}, c.section, c.typeIndex);
        EXPECT_EQ(options.controllerSettingsGroup(), QString::fromUtf8(c.group)) << c.section;
        options.setSelectedControllers({0}, names({"Pads"}));
        endRun();
        // The filter runs over the keys of all groups, so entries written under a wrong group show
        // up as well. Reading after endRun() also catches anything saved while the options go
        // away, which matters for the cases without a group.
        const QStringList written = QSettings().allKeys().filter(QStringLiteral("_controller/"));
        const QString group = QString::fromUtf8(c.group);
        const QStringList expected =
            group.isEmpty()
                ? QStringList{}
                : QStringList{group + QLatin1Char('/') + group + QStringLiteral("_controller/device_index_0"),
                              group + QLatin1Char('/') + group + QStringLiteral("_controller/device_name_0"),
                              group + QLatin1Char('/') + group + QStringLiteral("_controller/device_selected_0")};
        QStringList sorted = written;
        sorted.sort();
        EXPECT_EQ(sorted, expected) << c.section;
    }
    QSettings().remove(QStringLiteral("GearTypePlayer_3"));
}

TEST_F(GearOptionsControllerChoiceTest, SavedEntriesAreFoundByNameAndNumber)
{
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller"));
        settings.setValue(QStringLiteral("device_name_2"), QStringLiteral("Pads"));
        // Entry 2 has an index but no selected flag, while entry 5 repeats its name with the flag
        // set and no index.
        settings.setValue(QStringLiteral("device_index_2"), 4);
        settings.setValue(QStringLiteral("device_name_5"), QStringLiteral("Pads"));
        settings.setValue(QStringLiteral("device_selected_5"), true);
        settings.setValue(QStringLiteral("device_name_7"), QStringLiteral("Deck"));
        settings.setValue(QStringLiteral("device_selected_7"), true);
        // "07" would read as the number 7, but 7 is written "7", so this key must not count as an
        // entry.
        settings.setValue(QStringLiteral("device_name_07"), QStringLiteral("Knobs"));
    }
    GearOptions& options = make({row("Pads"), row("Deck"), row("Knobs")});
    // The lowest number wins; a missing selected flag is false.
    const GearOptions::SavedController pads = options.findSavedController(QStringLiteral("Pads"));
    EXPECT_TRUE(pads.found);
    EXPECT_EQ(pads.entry, 2);
    EXPECT_FALSE(pads.selected);
    // A number not written as itself names no entry.
    EXPECT_FALSE(options.findSavedController(QStringLiteral("Knobs")).found);

    QList<int> indices;
    QStringList chosen;
    // Unlike the lookup by name, this goes through the entries that are selected. "Pads" is
    // therefore listed because of entry 5, although findSavedController() stops at entry 2 and
    // reports it as not selected. The index 4 of entry 2 does not appear for the same reason.
    options.savedControllerSelection(indices, chosen);
    // Entries 5 and 7 have no index: their rows are found by the name.
    EXPECT_EQ(indices, (QList<int>{-1, -1}));
    EXPECT_EQ(chosen, names({"Pads", "Deck"}));
}

} // namespace
} // namespace kestro::test
