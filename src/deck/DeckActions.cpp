/*
 * Turns a skin action id and its value into calls on a DeckActionTarget. dispatch drops everything
 * without a deck gear, then offers the id to timelineCommands, which reports nothing back, so the
 * id goes on even when the timeline took it. Text values starting with "midi" then go straight to
 * baseAction; the rest go to deckAction, whose false sends them to baseAction too. The remaining
 * functions convert waveform modes, play positions, loop lengths and file endings or check a pitch
 * range, and depend on their arguments alone.
 */
#include "deck/DeckActions.h"

#include "deck/timeline/WaveformRendering.h"

#include <QDebug>
#include <QMetaType>
#include <QStringList>

#include <array>
#include <cstdlib>
#include <utility>

namespace deck_actions
{
namespace
{

using Op = DeckActionTarget::TimelineOp;

// Both prefixes also start with ACTION_TOGGLE, so timelineCommands must test them before its
// general ACTION_TOGGLE case; otherwise a lane id would be sent whole as ToggleEffect.
const QString kToggleEnabled = QStringLiteral("ACTION_TOGGLE_ENABLED_");
const QString kToggleParameterEnabled = QStringLiteral("ACTION_TOGGLE_PARAMETER_ENABLED_");

// The position in this array is the command number passed with ContextMenuCommand:
// ACTION_TIMELINE_ADDCUE sends 1. Reordering or inserting entries changes what the timeline
// receives.
constexpr std::array<const char*, 8> kContextCommands = {
    "ACTION_TIMELINE_PLAYFROMHERE",  "ACTION_TIMELINE_ADDCUE",        "ACTION_TIMELINE_EDITGRID",
    "ACTION_TIMELINE_STRETCHTOGRID", "ACTION_TIMELINE_RESETSTRETCH",  "ACTION_TIMELINE_EFFECTS",
    "ACTION_TIMELINE_SPLITCLIP",     "ACTION_TIMELINE_DELETECLIP",
};

// The press-and-release buttons: a press is a click, "up" the release.
constexpr std::array<const char*, 4> kUpButtons = {"ACTION_CUE", "ACTION_CUP", "ACTION_TIMELINE_CUE",
                                                   "ACTION_TIMELINE_CUP"};
// The release buttons appear here too, since deckAction tests the release first: ACTION_CUE with
// "up" becomes buttonUp, with any other value buttonClicked.
constexpr std::array<const char*, 11> kClickButtons = {
    "ACTION_PLAY",   "ACTION_CUE",      "ACTION_CUP",        "ACTION_TIMELINE_CUE", "ACTION_TIMELINE_CUP", "ACTION_LOOP",
    "ACTION_KEYLOCK", "ACTION_TAPTEMPO", "ACTION_SNAPTOGRID", "ACTION_SYNC",         "ACTION_MASTER",
};

// Gear slots taking the value in one form.
struct ValueRow
{
    const char* id;
    const char* slot;
    QMetaType::Type type;
};
constexpr std::array<ValueRow, 11> kValueRows = {{
    {"ACTION_PITCHBEND_INC", "setPitchBendUp", QMetaType::Bool},
    {"ACTION_PITCHBEND_DEC", "setPitchBendDown", QMetaType::Bool},
    {"ACTION_LOOP_LENGTH", "setLoopLength", QMetaType::QString},
    {"ACTION_SCRATCHLEARN_WHEELMODE", "applyWheelMode", QMetaType::QString},
    {"ACTION_LOOPLEARN_WHEELMODE", "applyLoopWheelMode", QMetaType::QString},
    {"ACTION_SCRATCH_SMOOTHING", "setScratchSmoothing", QMetaType::Double},
    {"ACTION_SCRATCH_SENSITIVITY_CHANGED", "setScratchSensitivity", QMetaType::Double},
    {"ACTION_SCRATCH_SPIN_CHANGED", "setScratchSpin", QMetaType::Double},
    {"ACTION_SCRATCH_START_TIME_CHANGED", "setScratchStartTime", QMetaType::Double},
    {"ACTION_PITCH_BEND_SENSITIVITY_CHANGED", "setPitchBendSensitivity", QMetaType::Double},
    {"ACTION_SET_LOOP_ROLL", "setLoopRollOn", QMetaType::Bool},
}};

template <std::size_t N> bool isOneOf(const QString& id, const std::array<const char*, N>& ids)
{
    for (const char* each : ids)
        if (id == QLatin1String(each))
            return true;
    return false;
}

QVariant converted(const QVariant& value, QMetaType::Type type)
{
    // A type without its own case becomes text, so a new type in kValueRows needs a case here. A
    // value that cannot be read as a number gives 0.0.
    switch (type) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
        return value.toDouble();
    default:
        return value.toString();
    }
}

// The timeline commands: automation lanes, the popup's commands, effect toggles.
void timelineCommands(DeckActionTarget& target, const QString& id)
{
    if (id.startsWith(kToggleEnabled)) {
        target.callTimeline(Op::ToggleAutomationLane, id.mid(kToggleEnabled.size()), QString());
        return;
    }
    if (id.startsWith(kToggleParameterEnabled)) {
        // ACTION_TOGGLE_PARAMETER_ENABLED_Echo_Depth splits into Echo and Depth, the effect and
        // the parameter. Any other number of parts makes no timeline call.
        const QStringList parts = id.mid(kToggleParameterEnabled.size()).split(QLatin1Char('_'));
        if (parts.size() == 2)
            target.callTimeline(Op::ToggleAutomationLane, parts.at(0), parts.at(1));
        return;
    }
    for (int i = 0; i < static_cast<int>(kContextCommands.size()); ++i) {
        if (id == QLatin1String(kContextCommands[i])) {
            target.hideMenus();
            target.callTimeline(Op::ContextMenuCommand, i);
            return;
        }
    }
    if (id.startsWith(QLatin1String("ACTION_TOGGLE")))
        target.callTimeline(Op::ToggleEffect, id);
}

void setWaveformMode(DeckActionTarget& target, Op op, const QVariant& value)
{
    // An unknown word gives -1, for which no call is made.
    const int mode = modeFromWord(value.toString());
    if (mode >= 0)
        target.callTimeline(op, mode);
}

// The skin's buttons and settings; false when the id is none of them.
bool deckAction(DeckActionTarget& target, const QString& id, const QVariant& value)
{
    const bool up = value.typeId() == QMetaType::QString && value.toString() == QLatin1String("up");
    if (up && isOneOf(id, kUpButtons)) {
        target.callGear("buttonUp", id);
        return true;
    }
    if (isOneOf(id, kClickButtons)) {
        target.callGear("buttonClicked", id);
        return true;
    }
    for (const ValueRow& row : kValueRows) {
        if (id == QLatin1String(row.id)) {
            target.callGear(row.slot, converted(value, row.type));
            return true;
        }
    }
    if (id == QLatin1String("ACTION_EDITMODE")) {
        target.hideMenus();
        target.callTimeline(Op::ToggleEditMode);
    } else if (id == QLatin1String("ACTION_PITCHBPMOVERLAY")) {
        target.hideMenus();
        target.callTimeline(Op::ToggleCaption);
    } else if (id == QLatin1String("ACTION_BPM")) {
        target.callGear("setTempo", value.toDouble());
        target.callTimeline(Op::SetTempo, value.toDouble());
    } else if (id == QLatin1String("ACTION_PITCH")) {
        // The gear takes a fraction and the timeline the percent: a value of 8 sends 0.08 to
        // setPitch and 8 to SetPitch.
        target.callGear("setPitch", value.toDouble() / 100.0);
        target.callTimeline(Op::SetPitch, value.toDouble());
    } else if (id == QLatin1String("ACTION_PITCHRANGE")) {
        // The invalid argument makes callGear use the slot without one.
        target.callGear("togglePitchRange", QVariant());
    } else if (id == QLatin1String("ACTION_SAVETIMELINE")) {
        target.hideMenus();
        // A negative id means the window has no collection yet, so the save becomes one under a
        // new name, with this action's value as that name. The call comes back into deckAction
        // with the other id, so it recurses only once.
        if (target.collectionId() < 0) {
            dispatch(target, QStringLiteral("ACTION_SAVE_NEW_TIMELINE"), value);
        } else {
            target.saveTimeline(target.collectionId());
            target.setCollectionIndicatorVisible(true);
        }
    } else if (id == QLatin1String("ACTION_SAVE_NEW_TIMELINE")) {
        target.hideMenus();
        QString name = value.toString();
        if (name.isEmpty())
            name = QStringLiteral("Saved timeline");
        // Within this branch the collection's id hides the action id of the same name.
        const int id = target.saveTimelineAs(name);
        // A save that made no collection changes neither the window's collection nor its indicator.
        if (id >= 0) {
            target.setCollectionId(id);
            target.setCollectionIndicatorVisible(true);
        }
    } else if (id == QLatin1String("ACTION_SAVE_TIMELINE_AS_WAV")) {
        target.hideMenus();
        const QString path = target.askExportPath();
        if (!path.isEmpty())
            target.callGear("exportTimeline", path);
    } else if (id == QLatin1String("ACTION_JOG_MODE_CHANGE")) {
        target.hideMenus();
        target.callGear("setJogMode", value.toBool());
    } else if (id == QLatin1String("ACTION_SCRATCHWHEEL_RESOLUTION")) {
        // Read as a double and then cut toward zero, so 512.9 is sent as 512.
        target.callGear("applyWheelSetting", static_cast<int>(value.toDouble()));
    } else if (id == QLatin1String("ACTION_LOOP_SENSITIVITY")) {
        qDebug().noquote() << "Unimplemented action: " << id << value.toFloat();
    } else if (id == QLatin1String("ACTION_REMOVE_UTILITY_WINDOW")) {
        // Both sides get this action. The branch ends in true, so dispatch does not call
        // baseAction a second time.
        target.callTimeline(Op::CloseEffectsPanel, value.toString());
        target.baseAction(id, value);
    } else if (id == QLatin1String("ACTION_DECK_OPTIONS")) {
        target.hideMenus();
        target.openDeckOptions();
    } else if (id == QLatin1String("ACTION_SET_OVERVIEW_WAVEFORM_MODE")) {
        setWaveformMode(target, Op::SetOverviewWaveformMode, value);
    } else if (id == QLatin1String("ACTION_SET_TIMELINE_WAVEFORM_MODE")) {
        setWaveformMode(target, Op::SetWaveformMode, value);
    } else if (id == QLatin1String("ACTION_SET_WAVEFORM_SATURATION")) {
        target.callTimeline(Op::SetWaveformSaturation, value.toFloat());
        target.callTimeline(Op::SetOverviewWaveformSaturation, value.toFloat());
    } else {
        return false;
    }
    return true;
}

} // namespace

void dispatch(DeckActionTarget& target, const QString& id, const QVariant& value)
{
    if (!target.hasDeckGear())
        return;
    timelineCommands(target, id);
    // A learn answer of the skin ("midilearn_selected", ...) is the base window's business whatever the button.
    if (value.typeId() == QMetaType::QString && value.toString().startsWith(QLatin1String("midi"))) {
        target.baseAction(id, value);
        return;
    }
    if (!deckAction(target, id, value))
        target.baseAction(id, value);
}

int modeFromWord(const QString& word)
{
    if (word == QLatin1String("Color"))
        return kModeColor;
    if (word == QLatin1String("Theme"))
        return kModeTheme;
    if (word == QLatin1String("Filled"))
        return kModeFilled;
    return -1;
}

// Not a full inverse of modeFromWord: the -1 of an unknown word comes back as "Theme".
QString wordFromMode(int mode)
{
    if (mode == kModeColor)
        return QStringLiteral("Color");
    if (mode == kModeFilled)
        return QStringLiteral("Filled");
    return QStringLiteral("Theme");
}

// The stored names are a separate vocabulary from the skin's words: modeFromWord gives -1 for
// "WAVEFORM_MODE_COLOR".
int modeFromSettingName(const QString& name)
{
    return sw::application::waveformModeFromName(name);
}

QString settingNameFromMode(int mode)
{
    return sw::application::waveformModeName(mode);
}

QString elapsedText(int64_t frames)
{
    constexpr int64_t kRate = 44100;
    constexpr int64_t kDayMs = 24LL * 3600 * 1000;
    const int64_t magnitude = frames < 0 ? -frames : frames;
    // Whole seconds and the remainder are scaled apart, so the full count is never multiplied by
    // 1000, which could overflow. 66150 frames give 1 * 1000 + 22050 * 1000 / 44100 = 1500 ms,
    // shown as 0:00:01:500. Fractions of a millisecond are dropped, and whole days fall away, so
    // 25 hours show as 1:00:00:000.
    const int64_t ms = (magnitude / kRate * 1000 + magnitude % kRate * 1000 / kRate) % kDayMs;
    // The sign comes from frames and not from ms: -1 frame is 0 ms and shows as -0:00:00:000.
    const QString pattern = frames < 0 ? QStringLiteral("-%1:%2:%3:%4") : QStringLiteral("%1:%2:%3:%4");
    return pattern.arg(ms / 3600000)
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

int loopLengthIndex(const QString& length)
{
    // The position is the result, so the order must stay: "1/4" gives 3 and "1" gives 5. The text
    // has to match exactly, without spaces around it.
    static const QStringList kLengths = {QStringLiteral("1/32"), QStringLiteral("1/16"), QStringLiteral("1/8"),
                                         QStringLiteral("1/4"),  QStringLiteral("1/2"),  QStringLiteral("1"),
                                         QStringLiteral("2"),    QStringLiteral("4"),    QStringLiteral("8"),
                                         QStringLiteral("16")};
    return static_cast<int>(kLengths.indexOf(length));
}

bool isPitchRange(int range)
{
    return range == 4 || range == 8 || range == 16 || range == 32 || range == 50;
}

int exportFormat(const QString& path)
{
    static const std::array<std::pair<const char*, int>, 5> kEndings = {
        {{".wav", 1}, {".mp3", 2}, {".aac", 3}, {".ogg", 4}, {".wma", 5}}};
    // None of the endings is the tail of another, so their order does not matter. Only the end of
    // the path counts: mix.WAV gives 1, mix.wav.bak gives 0.
    for (const auto& [ending, format] : kEndings)
        if (path.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return format;
    return 0;
}

} // namespace deck_actions
