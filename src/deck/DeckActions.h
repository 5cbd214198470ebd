#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

// The deck window's action dispatcher, apart from the window so that a recording target shows what an action does.
// The skin's buttons become calls on the deck gear, the timeline popup's entries and the view toggles calls on the
// timeline view, and everything else goes to the gear window's own handler. GUI thread only.

// What the dispatcher acts on. The deck window is the real one.
class DeckActionTarget
{
  public:
    // The timeline view's operations the dispatcher asks for.
    enum class TimelineOp
    {
        ToggleAutomationLane, // effect name, parameter name (empty for the effect itself)
        ContextMenuCommand,   // the command's number
        ToggleEffect,         // the whole action id
        ToggleEditMode,
        ToggleCaption,
        SetTempo,             // BPM
        SetPitch,             // percent
        CloseEffectsPanel,    // the panel's window id
        SetWaveformMode,      // 0 colour, 1 theme, 2 filled
        SetWaveformSaturation,
        SetOverviewWaveformMode,
        SetOverviewWaveformSaturation,
    };

    virtual ~DeckActionTarget() = default;
    // Whether the window's gear is a deck gear; actions are dropped without one.
    [[nodiscard]] virtual bool hasDeckGear() const = 0;
    // A slot of the deck gear (or of the gear base) with one argument, none when it is invalid.
    virtual void callGear(const char* slot, const QVariant& argument) = 0;
    // Saves into a new collection with that name; the collection's id, -1 when none was made.
    virtual int saveTimelineAs(const QString& name) = 0;
    virtual void saveTimeline(int collectionId) = 0;
    virtual void callTimeline(TimelineOp op, const QVariant& first = {}, const QVariant& second = {}) = 0;
    // The gear window's own handler.
    virtual void baseAction(const QString& id, const QVariant& value) = 0;
    virtual void hideMenus() = 0;
    // The export file chosen by the user; empty when cancelled.
    virtual QString askExportPath() = 0;
    virtual void openDeckOptions() = 0;
    [[nodiscard]] virtual int collectionId() const = 0;
    virtual void setCollectionId(int id) = 0;
    virtual void setCollectionIndicatorVisible(bool visible) = 0;
};

namespace deck_actions
{

inline constexpr int kModeColor = 0;
inline constexpr int kModeTheme = 1;
inline constexpr int kModeFilled = 2;

// Runs one action of the deck's skin, popup or options window.
void dispatch(DeckActionTarget& target, const QString& id, const QVariant& value);

// "Color" 0, "Theme" 1, "Filled" 2 (case-sensitive); -1 for any other word.
[[nodiscard]] int modeFromWord(const QString& word);
// 0 "Color", 2 "Filled", any other "Theme".
[[nodiscard]] QString wordFromMode(int mode);
// The stored names: "WAVEFORM_MODE_COLOR" 0, "WAVEFORM_MODE_THEME" 1, "WAVEFORM_MODE_FILLED" 2, any other text 0.
[[nodiscard]] int modeFromSettingName(const QString& name);
[[nodiscard]] QString settingNameFromMode(int mode);

// The play position as "h:mm:ss:mmm" within one day, "-" in front of a negative one (frames at 44,100 Hz).
[[nodiscard]] QString elapsedText(int64_t frames);
// The index of a loop length ("1/32" 0 .. "16" 9); -1 for any other text.
[[nodiscard]] int loopLengthIndex(const QString& length);
// Whether the pitch fader offers that range (4, 8, 16, 32, 50).
[[nodiscard]] bool isPitchRange(int range);
// The export format of a file name's ending, compared case-insensitively: ".wav" 1, ".mp3" 2, ".aac" 3, ".ogg" 4,
// ".wma" 5, any other 0 (raw floats).
[[nodiscard]] int exportFormat(const QString& path);

} // namespace deck_actions
