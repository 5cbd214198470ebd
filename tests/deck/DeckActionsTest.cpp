// The deck window's dispatcher against a recording target: which gear slot, view operation or base action each skin,
// popup and options action becomes; and the deck window's texts (elapsed time, loop lengths, export formats, modes).
#include "deck/DeckActions.h"
#include "deck/DeckDrops.h"

#include <QMimeData>

#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Op = DeckActionTarget::TimelineOp;

// These words end up in the journal lines after "view ", so the expected lists below depend on
// their exact spelling. With no default label, a compiler that warns about unhandled enumerators
// can point at an Op added later; until it gets a case here it is journaled as an empty word.
QString opName(Op op)
{
    switch (op) {
    case Op::ToggleAutomationLane: return QStringLiteral("lane");
    case Op::ContextMenuCommand: return QStringLiteral("command");
    case Op::ToggleEffect: return QStringLiteral("effect");
    case Op::ToggleEditMode: return QStringLiteral("editMode");
    case Op::ToggleCaption: return QStringLiteral("caption");
    case Op::SetTempo: return QStringLiteral("tempo");
    case Op::SetPitch: return QStringLiteral("pitch");
    case Op::CloseEffectsPanel: return QStringLiteral("closePanel");
    case Op::SetWaveformMode: return QStringLiteral("mode");
    case Op::SetWaveformSaturation: return QStringLiteral("saturation");
    case Op::SetOverviewWaveformMode: return QStringLiteral("overviewMode");
    case Op::SetOverviewWaveformSaturation: return QStringLiteral("overviewSaturation");
    }
    return {};
}

// Writes type and value, so a test fails when a bool turns into an int or a double into a string.
// An invalid variant, meaning the argument was left out, adds nothing: "gear togglePitchRange". A
// valid but empty string still shows its type, which is why a lane line can end in " QString:".
QString text(const QVariant& value)
{
    if (!value.isValid())
        return {};
    return QStringLiteral(" ") + QString::fromLatin1(value.typeName()) + QLatin1Char(':') + value.toString();
}

// Every call becomes one line: "gear setPitch double:0.025", "view command int:3", "base ACTION_X bool:true", ...
class RecordingTarget : public DeckActionTarget
{
  public:
    bool deckGear = true;
    // -1 stands for a window that holds no collection yet.
    int collection = -1;
    // The id that saveTimelineAs hands back; a test sets it to -1 to play a save that made no
    // collection.
    int nextCollection = 7;
    // Left empty, it plays a file dialog that was closed without a choice.
    QString exportPath;
    QStringList lines;

    [[nodiscard]] bool hasDeckGear() const override { return deckGear; }
    void callGear(const char* slot, const QVariant& argument) override
    {
        lines << QStringLiteral("gear ") + QString::fromLatin1(slot) + text(argument);
    }
    // Only returns the new id and leaves the collection field alone, so an id that a test finds
    // there after a save has come through setCollectionId.
    int saveTimelineAs(const QString& name) override
    {
        lines << QStringLiteral("saveAs ") + name;
        return nextCollection;
    }
    void saveTimeline(int id) override { lines << QStringLiteral("save %1").arg(id); }
    void callTimeline(Op op, const QVariant& first, const QVariant& second) override
    {
        lines << QStringLiteral("view ") + opName(op) + text(first) + text(second);
    }
    void baseAction(const QString& id, const QVariant& value) override
    {
        lines << QStringLiteral("base ") + id + text(value);
    }
    void hideMenus() override { lines << QStringLiteral("hide"); }
    QString askExportPath() override
    {
        lines << QStringLiteral("dialog");
        return exportPath;
    }
    void openDeckOptions() override { lines << QStringLiteral("options"); }
    [[nodiscard]] int collectionId() const override { return collection; }
    // Writes no journal line, unlike its neighbours; tests have to check the collection field
    // itself.
    void setCollectionId(int id) override { collection = id; }
    void setCollectionIndicatorVisible(bool visible) override
    {
        // The bool is formatted as a number, hence "indicator 1" for shown.
        lines << QStringLiteral("indicator %1").arg(visible);
    }
};

// One table row: the action id and value that go in, and the complete journal that must come out.
// An empty list means that the action must cause no journaled call.
struct ActionCase
{
    const char* id;
    QVariant value;
    QStringList expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ActionCase. Without it a failing row would be reported as raw bytes instead of id and value.
void PrintTo(const ActionCase& c, std::ostream* out)
{
    *out << c.id << " " << c.value.toString().toStdString();
}

class DeckActionTable : public ::testing::TestWithParam<ActionCase>
{
};

// Each row gets a fresh target with deck gear, no collection and an empty export path. The whole
// list is compared, so a wrong order or one call too many fails just as a missing call does.
TEST_P(DeckActionTable, BecomesTheseCalls)
{
    const ActionCase& c = GetParam();
    RecordingTarget target;
    deck_actions::dispatch(target, QString::fromLatin1(c.id), c.value);
    EXPECT_EQ(target.lines, c.expected);
}

// The value a skin button sends on release; a press is given as a bool in these rows.
const QString kUp = QStringLiteral("up");

// Pitch arrives in percent: 2.5 reaches the gear as the fraction 0.025, while the view keeps 2.5.
// The tempo text "128.5" becomes a double for both. Pitch bend values become bools, so 0 ends the
// bend. The loop length stays text. ACTION_LOOP_SENSITIVITY is swallowed: its empty list says that
// it does not even reach the base, unlike ACTION_MAXIMIZE, which goes there unchanged.
INSTANTIATE_TEST_SUITE_P(
    SkinButtons, DeckActionTable,
    ::testing::Values(
        // The cue pairs: a press clicks, "up" releases; other buttons click whatever the value.
        ActionCase{"ACTION_CUE", kUp, {"gear buttonUp QString:ACTION_CUE"}},
        ActionCase{"ACTION_CUE", true, {"gear buttonClicked QString:ACTION_CUE"}},
        ActionCase{"ACTION_CUP", kUp, {"gear buttonUp QString:ACTION_CUP"}},
        ActionCase{"ACTION_TIMELINE_CUE", kUp, {"gear buttonUp QString:ACTION_TIMELINE_CUE"}},
        ActionCase{"ACTION_TIMELINE_CUP", true, {"gear buttonClicked QString:ACTION_TIMELINE_CUP"}},
        ActionCase{"ACTION_PLAY", kUp, {"gear buttonClicked QString:ACTION_PLAY"}},
        ActionCase{"ACTION_SYNC", false, {"gear buttonClicked QString:ACTION_SYNC"}},
        ActionCase{"ACTION_TAPTEMPO", true, {"gear buttonClicked QString:ACTION_TAPTEMPO"}},
        // A learn answer goes to the base whatever the button.
        ActionCase{"ACTION_PLAY", QStringLiteral("midilearn_selected"), {"base ACTION_PLAY QString:midilearn_selected"}},
        ActionCase{"ACTION_PITCH", 2.5, {"gear setPitch double:0.025", "view pitch double:2.5"}},
        ActionCase{"ACTION_BPM", QStringLiteral("128.5"), {"gear setTempo double:128.5", "view tempo double:128.5"}},
        ActionCase{"ACTION_PITCHBEND_INC", true, {"gear setPitchBendUp bool:true"}},
        ActionCase{"ACTION_PITCHBEND_DEC", 0, {"gear setPitchBendDown bool:false"}},
        ActionCase{"ACTION_PITCHRANGE", true, {"gear togglePitchRange"}},
        ActionCase{"ACTION_LOOP_LENGTH", QStringLiteral("1/4"), {"gear setLoopLength QString:1/4"}},
        ActionCase{"ACTION_EDITMODE", true, {"hide", "view editMode"}},
        ActionCase{"ACTION_PITCHBPMOVERLAY", true, {"hide", "view caption"}},
        ActionCase{"ACTION_DECK_OPTIONS", true, {"hide", "options"}},
        ActionCase{"ACTION_MAXIMIZE", true, {"base ACTION_MAXIMIZE bool:true"}},
        ActionCase{"ACTION_LOOP_SENSITIVITY", 0.4, {}}));

// The wheel resolution is cut to a whole number, not rounded: 3.9 gives 3. Waveform mode words
// must match in case, so "Filled" gives 2 and "filled" causes no call. One saturation value sets
// both the timeline and the overview, each as a float. Removing a utility window first tells the
// view to close its panel and then still goes on to the base with the same id.
INSTANTIATE_TEST_SUITE_P(
    OptionsWindow, DeckActionTable,
    ::testing::Values(
        ActionCase{"ACTION_JOG_MODE_CHANGE", 1, {"hide", "gear setJogMode bool:true"}},
        ActionCase{"ACTION_SCRATCH_SMOOTHING", 0.3, {"gear setScratchSmoothing double:0.3"}},
        ActionCase{"ACTION_SCRATCH_SENSITIVITY_CHANGED", 0.5, {"gear setScratchSensitivity double:0.5"}},
        ActionCase{"ACTION_SCRATCH_SPIN_CHANGED", 0.25, {"gear setScratchSpin double:0.25"}},
        ActionCase{"ACTION_SCRATCH_START_TIME_CHANGED", 0.1, {"gear setScratchStartTime double:0.1"}},
        ActionCase{"ACTION_PITCH_BEND_SENSITIVITY_CHANGED", 0.75, {"gear setPitchBendSensitivity double:0.75"}},
        ActionCase{"ACTION_SET_LOOP_ROLL", true, {"gear setLoopRollOn bool:true"}},
        ActionCase{"ACTION_SCRATCHLEARN_WHEELMODE", QStringLiteral("Jog"), {"gear applyWheelMode QString:Jog"}},
        ActionCase{"ACTION_LOOPLEARN_WHEELMODE", QStringLiteral("Loop"), {"gear applyLoopWheelMode QString:Loop"}},
        ActionCase{"ACTION_SCRATCHWHEEL_RESOLUTION", 3.9, {"gear applyWheelSetting int:3"}},
        ActionCase{"ACTION_SET_TIMELINE_WAVEFORM_MODE", QStringLiteral("Filled"), {"view mode int:2"}},
        ActionCase{"ACTION_SET_TIMELINE_WAVEFORM_MODE", QStringLiteral("filled"), {}},
        ActionCase{"ACTION_SET_OVERVIEW_WAVEFORM_MODE", QStringLiteral("Theme"), {"view overviewMode int:1"}},
        ActionCase{"ACTION_SET_OVERVIEW_WAVEFORM_MODE", QStringLiteral("Color"), {"view overviewMode int:0"}},
        ActionCase{"ACTION_SET_WAVEFORM_SATURATION", 0.5,
                   {"view saturation float:0.5", "view overviewSaturation float:0.5"}},
        ActionCase{"ACTION_REMOVE_UTILITY_WINDOW", QStringLiteral("{w}"),
                   {"view closePanel QString:{w}", "base ACTION_REMOVE_UTILITY_WINDOW QString:{w}"}}));

// Names are cut out of the action id. After the PARAMETER_ENABLED prefix exactly two parts must
// remain: "Delay_FB" gives Delay and FB, while "Delay" and "Delay_FB_X" leave only the base call.
// ACTION_TOGGLE_ is also the start of the two longer prefixes, so these must be recognised first,
// and an id with the wrong number of parts must not fall back to the effect toggle. Every row ends
// with the base call, after the view has had its turn.
INSTANTIATE_TEST_SUITE_P(
    TimelineCommands, DeckActionTable,
    ::testing::Values(
        ActionCase{"ACTION_TIMELINE_PLAYFROMHERE", true,
                   {"hide", "view command int:0", "base ACTION_TIMELINE_PLAYFROMHERE bool:true"}},
        ActionCase{"ACTION_TIMELINE_STRETCHTOGRID", true,
                   {"hide", "view command int:3", "base ACTION_TIMELINE_STRETCHTOGRID bool:true"}},
        ActionCase{"ACTION_TIMELINE_DELETECLIP", true,
                   {"hide", "view command int:7", "base ACTION_TIMELINE_DELETECLIP bool:true"}},
        ActionCase{"ACTION_TOGGLE_ENABLED_Delay", true,
                   {"view lane QString:Delay QString:", "base ACTION_TOGGLE_ENABLED_Delay bool:true"}},
        ActionCase{"ACTION_TOGGLE_PARAMETER_ENABLED_Delay_FB", true,
                   {"view lane QString:Delay QString:FB", "base ACTION_TOGGLE_PARAMETER_ENABLED_Delay_FB bool:true"}},
        ActionCase{"ACTION_TOGGLE_PARAMETER_ENABLED_Delay", true,
                   {"base ACTION_TOGGLE_PARAMETER_ENABLED_Delay bool:true"}},
        ActionCase{"ACTION_TOGGLE_PARAMETER_ENABLED_Delay_FB_X", true,
                   {"base ACTION_TOGGLE_PARAMETER_ENABLED_Delay_FB_X bool:true"}},
        ActionCase{"ACTION_TOGGLE_Echo", true,
                   {"view effect QString:ACTION_TOGGLE_Echo", "base ACTION_TOGGLE_Echo bool:true"}}));

// The gear check comes before all routing: even ACTION_MAXIMIZE, which needs nothing from the gear
// and otherwise goes straight to the base, must leave no line.
TEST(DeckActions, WithoutDeckGearEveryActionIsDropped)
{
    RecordingTarget target;
    target.deckGear = false;
    for (const char* id : {"ACTION_PLAY", "ACTION_TIMELINE_ADDCUE", "ACTION_MAXIMIZE", "ACTION_TOGGLE_Echo"})
        deck_actions::dispatch(target, QString::fromLatin1(id), true);
    EXPECT_TRUE(target.lines.isEmpty()) << target.lines.join(QLatin1Char('\n')).toStdString();
}

// With no collection, a plain save takes the save-as way, and the empty name becomes "Saved
// timeline". The menus are then hidden twice, where ACTION_SAVE_NEW_TIMELINE alone hides them
// once. The second save finds id 7 and writes into it. Asking for a new timeline goes through
// save-as even though a collection is already held.
TEST(DeckActions, SaveFirstMakesACollectionThenSavesIntoIt)
{
    RecordingTarget target;
    deck_actions::dispatch(target, QStringLiteral("ACTION_SAVETIMELINE"), QString());
    EXPECT_EQ(target.lines, QStringList({"hide", "hide", "saveAs Saved timeline", "indicator 1"}));
    EXPECT_EQ(target.collection, 7);
    // The target keeps its collection while the journal starts afresh, so the next list shows the
    // second dispatch alone.
    target.lines.clear();
    deck_actions::dispatch(target, QStringLiteral("ACTION_SAVETIMELINE"), QString());
    EXPECT_EQ(target.lines, QStringList({"hide", "save 7", "indicator 1"}));
    target.lines.clear();
    deck_actions::dispatch(target, QStringLiteral("ACTION_SAVE_NEW_TIMELINE"), QStringLiteral("Friday set"));
    EXPECT_EQ(target.lines, QStringList({"hide", "saveAs Friday set", "indicator 1"}));
}

// A returned -1 must neither show the indicator nor overwrite an id the window already has, or the
// next plain save would lose its collection.
TEST(DeckActions, ASaveThatMadeNoCollectionShowsNoIndicator)
{
    RecordingTarget target;
    target.nextCollection = -1;
    deck_actions::dispatch(target, QStringLiteral("ACTION_SAVE_NEW_TIMELINE"), QString());
    EXPECT_EQ(target.lines, QStringList({"hide", "saveAs Saved timeline"}));
    EXPECT_EQ(target.collection, -1);
    // A window that already holds a collection keeps it when a further save makes none.
    target.collection = 4;
    target.lines.clear();
    deck_actions::dispatch(target, QStringLiteral("ACTION_SAVE_NEW_TIMELINE"), QStringLiteral("Again"));
    EXPECT_EQ(target.lines, QStringList({"hide", "saveAs Again"}));
    EXPECT_EQ(target.collection, 4);
}

TEST(DeckDrops, ADroppedCollectionIdIsRememberedAndShown)
{
    // An empty lines list also stands for a refused drop: the expected return value is derived
    // from it. Text counts as an id when it is a decimal number, with blanks around it allowed, so
    // "0x1f" is refused.
    struct DropCase
    {
        const char* text; // null: a drag without text
        int collection;
        QStringList lines;
        // Files in the drop outrank a numeric text, because a folder name can look like an id.
        bool withFiles = false;
    };
    const std::vector<DropCase> cases = {
        {"12", 12, {"indicator 1"}},
        {" 7 ", 7, {"indicator 1"}},
        {"999", 999, {"indicator 1"}}, // whether or not such a collection exists
        {"Friday set", 3, {}},
        {"0x1f", 3, {}},
        {nullptr, 3, {}},
        {"2024", 3, {}, true}, // a folder named 2024 with its files
    };
    for (const DropCase& c : cases) {
        RecordingTarget target;
        // Differs from every id the accepted rows carry, so a refused drop shows up as an
        // unchanged 3.
        target.collection = 3;
        QMimeData mime;
        if (c.text != nullptr)
            mime.setText(QString::fromUtf8(c.text));
        if (c.withFiles)
            mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/music/2024/a.mp3"))});
        // A null text must not be streamed as a C string, hence the substitute word.
        EXPECT_EQ(deck_drops::applyCollectionDrop(target, &mime), !c.lines.isEmpty()) << (c.text ? c.text : "none");
        EXPECT_EQ(target.collection, c.collection) << (c.text ? c.text : "none");
        EXPECT_EQ(target.lines, c.lines) << (c.text ? c.text : "none");
    }
}

// The ending is matched in any case but the path keeps its spelling. The web address is left out
// despite its mp3 ending because it is no local file, and the repeated path is kept once, at its
// first place.
TEST(DeckDrops, OnlyAudioFilesOfADropCountOnceEach)
{
    const QList<QUrl> urls = {QUrl::fromLocalFile(QStringLiteral("/music/a.MP3")),
                              QUrl::fromLocalFile(QStringLiteral("/music/b.txt")),
                              QUrl(QStringLiteral("https://example.org/c.mp3")),
                              QUrl::fromLocalFile(QStringLiteral("/music/d.flac")),
                              QUrl::fromLocalFile(QStringLiteral("/music/a.MP3"))};
    EXPECT_EQ(deck_drops::audioPaths(urls), QStringList({"/music/a.MP3", "/music/d.flac"}));
}

TEST(DeckActions, ExportAsksForAFileAndExportsOnlyAChosenOne)
{
    RecordingTarget target;
    deck_actions::dispatch(target, QStringLiteral("ACTION_SAVE_TIMELINE_AS_WAV"), true);
    EXPECT_EQ(target.lines, QStringList({"hide", "dialog"}));
    target.lines.clear();
    // The chosen path must reach the gear with its upper-case ending untouched.
    target.exportPath = QStringLiteral("/music/Mix.MP3");
    deck_actions::dispatch(target, QStringLiteral("ACTION_SAVE_TIMELINE_AS_WAV"), true);
    EXPECT_EQ(target.lines, QStringList({"hide", "dialog", "gear exportTimeline QString:/music/Mix.MP3"}));
}

// Counts 44100 frames to the second, and the last field is milliseconds: the final row is 61
// minutes and 5 seconds plus 441 frames, which are 10 ms. Hours wrap after a day, so 25 hours read
// as 1:00:00:000. A negative position keeps its sign in front even when the hours are 0.
TEST(DeckTexts, ElapsedTimeWithinADay)
{
    // The LL suffix is needed: 20 hours are 3,175,200,000 frames, more than a 32-bit int holds.
    const std::vector<std::pair<int64_t, const char*>> cases = {
        {0, "0:00:00:000"},
        {44100, "0:00:01:000"},
        {-22050, "-0:00:00:500"},
        {20LL * 3600 * 44100, "20:00:00:000"},
        {25LL * 3600 * 44100, "1:00:00:000"},
        {(61LL * 60 + 5) * 44100 + 441, "1:01:05:010"},
    };
    for (const auto& [frames, expected] : cases)
        EXPECT_EQ(deck_actions::elapsedText(frames), QString::fromLatin1(expected)) << frames;
}

// The checked indices fit a table that doubles from 1/32 at 0 to 16 at 9, with 1/8 at 2. A length
// outside the table gives -1, which callers must not use as an index.
TEST(DeckTexts, TablesOfTheReadOuts)
{
    EXPECT_EQ(deck_actions::loopLengthIndex(QStringLiteral("1/32")), 0);
    EXPECT_EQ(deck_actions::loopLengthIndex(QStringLiteral("1/8")), 2);
    EXPECT_EQ(deck_actions::loopLengthIndex(QStringLiteral("16")), 9);
    EXPECT_EQ(deck_actions::loopLengthIndex(QStringLiteral("3")), -1);
    for (int range : {4, 8, 16, 32, 50})
        EXPECT_TRUE(deck_actions::isPitchRange(range)) << range;
    for (int range : {0, 12, 100})
        EXPECT_FALSE(deck_actions::isPitchRange(range)) << range;
}

TEST(DeckTexts, ExportFormatByEndingInAnyCase)
{
    // 0 means that the ending names no export format. The dot belongs to the ending, so a file
    // called just "mp3" gives 0 as well.
    const std::vector<std::pair<const char*, int>> cases = {
        {"a.wav", 1}, {"a.WAV", 1}, {"mix.mp3", 2}, {"Mix.MP3", 2}, {"a.aac", 3}, {"a.ogg", 4},
        {"a.wma", 5}, {"a.raw", 0}, {"a.flac", 0}, {"mp3", 0},
    };
    for (const auto& [path, format] : cases)
        EXPECT_EQ(deck_actions::exportFormat(QString::fromLatin1(path)), format) << path;
}

TEST(DeckTexts, WaveformModeWordsAndStoredNames)
{
    // Both spellings of a mode, the word shown and the name stored, must lead back to the same
    // number.
    for (int mode : {0, 1, 2}) {
        EXPECT_EQ(deck_actions::modeFromWord(deck_actions::wordFromMode(mode)), mode);
        EXPECT_EQ(deck_actions::modeFromSettingName(deck_actions::settingNameFromMode(mode)), mode);
    }
    // The two directions treat unknown input differently: a mode out of range is worded as Theme,
    // an unknown word gives -1 so that the caller can ignore it, and an unknown stored name falls
    // back to 0. "Filled" is a word and not a stored name, hence the 0.
    EXPECT_EQ(deck_actions::wordFromMode(7), QStringLiteral("Theme"));
    EXPECT_EQ(deck_actions::modeFromWord(QStringLiteral("filled")), -1);
    EXPECT_EQ(deck_actions::modeFromSettingName(QStringLiteral("Filled")), 0);
    EXPECT_EQ(deck_actions::modeFromSettingName(QStringLiteral("WAVEFORM_MODE_FILLED")), 2);
}

} // namespace
